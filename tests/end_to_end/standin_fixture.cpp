#include "standin_fixture.h"

#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace e2e {

std::string ToUtf8(const std::wstring& text) { return Utf8(text); }

namespace {

// Runs the stand-in with one switch (/regserver, /unregserver) and waits for it.
bool RunStandIn(const wchar_t* option) {
  const std::wstring exe = WindowsPath(STANDIN_EXCEL);
  std::wstring command = L"\"" + exe + L"\" " + option;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return false;
  const bool ended = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return ended && code == 0;
}

// Every EXCEL.EXE of the prefix, serving or on its way out: in a test prefix all are
// stand-ins of the tests, and one still quitting from the last scenario must not meet
// the next.
void EndEveryStandIn() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"EXCEL.EXE") != 0) continue;
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!p) continue;
    TerminateProcess(p, 1);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
  CloseHandle(snapshot);
}

}  // namespace

void EndToEnd::SetUp() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  desktop_ = DesktopFolder();
  ASSERT_FALSE(desktop_.empty());
  EndEveryStandIn();
  ASSERT_TRUE(RunStandIn(L"/regserver")) << "the stand-in did not register";
  standin::SetStandInStartFailures(0);
}

void EndToEnd::TearDown() {
  if (torvimo.Running()) torvimo.Close(10000);
  // Answer any question Excel still asks, so that its process can be ended cleanly.
  for (IDispatch* d : held_) d->Release();
  held_.clear();
  EndEveryStandIn();
  standin::SetStandInStartFailures(0);
  RunStandIn(L"/unregserver");
  for (const std::wstring& book : books_) DeleteFileW(DesktopPath(book).c_str());
  CoUninitialize();
}

std::wstring EndToEnd::BookName(const std::wstring& extension) {
  // Process ids come round again under Wine; the clock makes the name new.
  const std::wstring base = L"e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64() % 100000) + L"-" +
                            std::to_wstring(books_.size() + 1);
  const std::wstring file = extension.empty() ? base + L".xlsx" : base + extension;
  books_.push_back(file);
  DeleteFileW(DesktopPath(file).c_str());
  return extension.empty() ? base : file;
}

std::vector<standin::StandInInstance> EndToEnd::Instances() {
  std::vector<standin::StandInInstance> all;
  std::vector<uint32_t> pids;
  try {
    pids = standin::RunningStandInPids();
  } catch (...) {
    return all;
  }
  for (uint32_t pid : pids) {
    try {
      for (auto& instance : standin::ParseStandInState(standin::StandInState(pid)).instances)
        all.push_back(std::move(instance));
    } catch (...) {
      // An instance on its way out between the listing and the question.
    }
  }
  return all;
}

std::wstring EndToEnd::ExistingBook(const std::vector<standin::StandInCell>& cells) {
  const std::wstring file = BookName(L".xlsx");
  const std::string bytes = standin::StandInWorkbookBytes(51, cells);
  HANDLE f = CreateFileW(DesktopPath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  return file;
}

std::string EndToEnd::DescribeExcel() {
  std::string text;
  std::vector<uint32_t> pids;
  try {
    pids = standin::RunningStandInPids();
  } catch (const std::exception& e) {
    return std::string("(no list: ") + e.what() + ")";
  }
  text = std::to_string(pids.size()) + " stand-in(s) serving; EXCEL.EXE processes:";
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, L"EXCEL.EXE") == 0) text += " " + std::to_string(entry.th32ProcessID);
  CloseHandle(snapshot);
  for (uint32_t pid : pids) {
    try {
      for (const auto& i : standin::ParseStandInState(standin::StandInState(pid)).instances) {
        text += "\n  pid " + std::to_string(i.pid) + (i.visible ? " visible" : " hidden") +
                (i.quitting ? " quitting" : "") + ", " + std::to_string(i.windows.size()) +
                " window(s), books:";
        for (const auto& wb : i.workbooks) text += " " + wb.name;
        // The last calls that reached it, for a failure's message.
        const size_t from = i.calls.size() > 8 ? i.calls.size() - 8 : 0;
        for (size_t c = from; c < i.calls.size(); ++c) {
          text += "\n    " + i.calls[c].object + "." + i.calls[c].member + " " + i.calls[c].kind;
          for (const auto& a : i.calls[c].args) text += " " + a;
        }
      }
    } catch (const std::exception& e) {
      text += "\n  pid " + std::to_string(pid) + ": " + e.what();
    }
  }
  return text;
}

std::optional<standin::StandInInstance> EndToEnd::InstanceWithBook(const std::wstring& book,
                                                                   DWORD timeout_ms) {
  const std::string name = Utf8(book.find(L'.') == std::wstring::npos ? book + L".xlsx" : book);
  std::optional<standin::StandInInstance> found;
  WaitUntil(
      [&] {
        for (auto& instance : Instances())
          if (!instance.quitting && instance.Workbook(name)) {
            found = std::move(instance);
            return true;
          }
        return false;
      },
      timeout_ms, 100);
  return found;
}

bool EndToEnd::WaitForSheet(const std::wstring& book,
                            const std::function<bool(const standin::StandInSheet&)>& done,
                            DWORD timeout_ms) {
  const std::string name = Utf8(book.find(L'.') == std::wstring::npos ? book + L".xlsx" : book);
  return WaitUntil(
      [&] {
        for (auto& instance : Instances())
          if (const auto* wb = instance.Workbook(name))
            if (const auto* sheet = wb->ActiveSheet(); sheet && done(*sheet)) return true;
        return false;
      },
      timeout_ms, 100);
}

std::optional<MessageBoxSeen> EndToEnd::ExcelMessageBox() {
  std::vector<uint32_t> pids;
  try {
    pids = standin::RunningStandInPids();
  } catch (...) {
    return std::nullopt;
  }
  for (uint32_t pid : pids)
    for (HWND w : TopLevelWindows(pid, L"#32770"))
      if (IsWindowVisible(w)) {
        MessageBoxSeen seen;
        seen.hwnd = w;
        seen.title = TextOf(w);
        HWND text = GetDlgItem(w, 0xFFFF);
        seen.text = text ? TextOf(text) : L"";
        return seen;
      }
  return std::nullopt;
}

uint32_t EndToEnd::StartHiddenExcel() {
  std::vector<uint32_t> before = standin::RunningStandInPids();
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"Excel.Application", &clsid))) return 0;
  IDispatch* excel = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&excel))))
    return 0;
  held_.push_back(excel);
  uint32_t pid = 0;
  WaitUntil(
      [&] {
        for (uint32_t p : standin::RunningStandInPids())
          if (std::find(before.begin(), before.end(), p) == before.end()) pid = p;
        return pid != 0;
      },
      10000);
  return pid;
}

int EndToEnd::HwndReads() {
  int n = 0;
  for (const auto& instance : Instances())
    for (const auto& call : instance.calls)
      if (call.member == "Hwnd" && call.kind == "get") ++n;
  return n;
}

bool EndToEnd::StartPasting(const std::wstring& book, DWORD timeout_ms) {
  if (!torvimo.Type(torvimo.name, book)) return false;
  return PressStartForPasting(book, timeout_ms);
}

bool EndToEnd::PressStartForPasting(const std::wstring& book, DWORD timeout_ms) {
  const int reads = HwndReads();
  torvimo.Click(torvimo.start);
  const std::wstring file = book.find(L'.') == std::wstring::npos ? book + L".xlsx" : book;
  // The stand-ins are asked only once the status line is ready: a state read arriving
  // while a stand-in works through Torvimo's calls is a test's own disturbance.
  const bool on =
      WaitUntil(
          [&] {
            return torvimo.StatusText() == kReadyText + DesktopPath(file) &&
                   torvimo.Text(torvimo.start) == kPastingOn;
          },
          timeout_ms, 100) &&
      WaitUntil([&] { return HwndReads() > reads; }, 5000, 100);
  // The preparation ends with reading Excel's window handle; the paste loop then starts
  // and takes the clipboard's sequence number within moments. A copy before that would
  // count as content already there.
  if (on) Sleep(400);
  return on;
}

bool EndToEnd::CopyAndWaitForPaste(const std::wstring& book, const std::wstring& text) {
  int32_t row = 0, column = 0;
  if (!WaitForSheet(
          book,
          [&](const standin::StandInSheet& s) {
            row = s.activeRow;
            column = s.activeColumn;
            return true;
          },
          5000))
    return false;
  if (!CopyText(text)) return false;
  return WaitForSheet(book, [&](const standin::StandInSheet& s) {
    return s.activeRow != row || s.activeColumn != column;
  });
}

}  // namespace e2e
