#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvimo::testing {

namespace {
std::wstring Environment(const wchar_t* name) {
  wchar_t value[512];
  const DWORD length = GetEnvironmentVariableW(name, value, 512);
  return length > 0 && length < 512 ? std::wstring(value, length) : std::wstring();
}
}  // namespace

std::wstring TestProgramPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring UniqueName(const std::wstring& prefix) {
  static unsigned counter = 0;
  return prefix + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

HANDLE StartHelper(const std::wstring& program, const std::wstring& role,
                   const std::wstring& eventName) {
  SetEnvironmentVariableW(L"TORVIMO_TEST_ROLE", role.c_str());
  SetEnvironmentVariableW(L"TORVIMO_TEST_EVENT", eventName.c_str());
  std::wstring line = L"\"" + program + L"\" --gtest_filter=HelperProcess.*";
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(L"TORVIMO_TEST_ROLE", nullptr);
  SetEnvironmentVariableW(L"TORVIMO_TEST_EVENT", nullptr);
  if (!started) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

std::wstring HelperRole() { return Environment(L"TORVIMO_TEST_ROLE"); }
std::wstring HelperEvent() { return Environment(L"TORVIMO_TEST_EVENT"); }

long WaitForExit(HANDLE process, DWORD timeoutMs) {
  if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<long>(code);
}

}  // namespace torvimo::testing
