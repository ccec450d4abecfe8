// The control library: finds each stand-in's control object in the running object table.
#include "standin_control.h"

#include "platform/windows/win32_api.h"

#include <tlhelp32.h>

#include <cwctype>
#include <stdexcept>

#include "platform/windows/com_dispatch.h"
#include "platform/windows/com_errors.h"

namespace torvimo::standin {

namespace {

using platform::Object;
using platform::Variant;

// Shared with the server (standin_server.cpp); repeated here so that the library needs
// none of the server's parts.
const wchar_t kControlPrefix[] = L"TorvimoStandInExcel:";
const wchar_t kSettingsKey[] = L"Software\\Torvimo\\StandInExcel";
const wchar_t kStartFailures[] = L"StartFailures";

void JoinApartment() {
  // S_FALSE or a thread already in another apartment: either way COM is usable.
  static thread_local const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)joined;
}

IMoniker* ControlMoniker(uint32_t pid) {
  const std::wstring item = kControlPrefix + std::to_wstring(pid);
  IMoniker* moniker = nullptr;
  if (FAILED(CreateItemMoniker(L"!", item.c_str(), &moniker))) moniker = nullptr;
  return moniker;
}

bool ControlRunning(IRunningObjectTable* table, uint32_t pid) {
  IMoniker* moniker = ControlMoniker(pid);
  if (moniker == nullptr) return false;
  const bool running = table->IsRunning(moniker) == S_OK;
  moniker->Release();
  return running;
}

Object Control(uint32_t pid) {
  JoinApartment();
  IRunningObjectTable* table = nullptr;
  if (FAILED(GetRunningObjectTable(0, &table)) || table == nullptr)
    throw std::runtime_error("no running object table");
  IMoniker* moniker = ControlMoniker(pid);
  IUnknown* unknown = nullptr;
  // GetObjectW: the name Windows' GetObject macro gave the member in the headers.
  const HRESULT hr = moniker != nullptr ? table->GetObjectW(moniker, &unknown) : E_FAIL;
  if (moniker != nullptr) moniker->Release();
  table->Release();
  if (FAILED(hr) || unknown == nullptr)
    throw std::runtime_error("no stand-in Excel serves as process " + std::to_string(pid) + " (" +
                             std::to_string(static_cast<uint32_t>(hr)) + ")");
  IDispatch* dispatch = nullptr;
  const HRESULT queried = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  unknown->Release();
  if (FAILED(queried) || dispatch == nullptr) throw std::runtime_error("the stand-in's control has no IDispatch");
  auto policy = std::make_shared<platform::windows::BusyPolicy>();
  policy->raiseError = true;
  Object control(platform::windows::WrapDispatch(dispatch, policy));
  dispatch->Release();
  return control;
}

// A control call whose automation failure becomes the library's own.
template <typename F>
auto Checked(const char* what, F call) {
  try {
    return call();
  } catch (const platform::AutomationError& error) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(error.number()) + " " + error.what());
  }
}

}  // namespace

std::vector<uint32_t> RunningStandInPids() {
  JoinApartment();
  std::vector<uint32_t> pids;
  IRunningObjectTable* table = nullptr;
  if (FAILED(GetRunningObjectTable(0, &table)) || table == nullptr) return pids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      std::wstring name = entry.szExeFile;
      for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
      if (name == L"excel.exe" && ControlRunning(table, entry.th32ProcessID)) pids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
  }
  table->Release();
  return pids;
}

std::string StandInState(uint32_t pid) {
  const Object control = Control(pid);
  return Checked("State", [&] { return platform::ToText(control.Get("State")); });
}

void StandInInjectFault(uint32_t pid, const std::string& member, int32_t number, int count) {
  const Object control = Control(pid);
  Checked("InjectFault", [&] { return control.Call("InjectFault", {member, number, static_cast<int32_t>(count)}); });
}

void StandInRejectCallsFor(uint32_t pid, uint32_t milliseconds) {
  const Object control = Control(pid);
  Checked("RejectCallsFor", [&] { return control.Call("RejectCallsFor", {static_cast<int32_t>(milliseconds)}); });
}

void StandInAnswerPrompts(uint32_t pid, StandInPromptAnswer answer) {
  const Object control = Control(pid);
  Checked("AnswerPrompts", [&] { return control.Call("AnswerPrompts", {static_cast<int32_t>(answer)}); });
}

void SetStandInStartFailures(int count) {
  const DWORD value = static_cast<DWORD>(count < 0 ? 0 : count);
  if (RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kStartFailures, REG_DWORD, &value, sizeof value) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot set the stand-in's start failures");
}

}  // namespace torvimo::standin
