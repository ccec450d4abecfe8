// Start-up of the real torvimo.exe under Wine: a copy in a folder of its own beside a
// Torvimo.dat, its main window found by its process, its status line read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32_api.h"
#include "win32_test_support.h"

namespace torvimo::testing {
namespace {

// TORVIMO_EXE is a Linux path; Wine reaches it through drive Z:.
std::wstring WindowsPath(const std::string& linuxPath) {
  std::wstring out = L"Z:";
  for (char c : linuxPath) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
  return out;
}

// A folder of its own with a copy of torvimo.exe, removed afterwards.
class ProgramCopy {
 public:
  ProgramCopy() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + UniqueName(L"torvimo_startup_");
    CreateDirectoryW(folder_.c_str(), nullptr);
    copied_ = CopyFileW(WindowsPath(TORVIMO_EXE).c_str(), Exe().c_str(), FALSE) != 0;
  }
  ~ProgramCopy() {
    DeleteFileW(Exe().c_str());
    DeleteFileW(Settings().c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  bool copied() const { return copied_; }
  std::wstring Exe() const { return folder_ + L"\\torvimo.exe"; }
  std::wstring Settings() const { return folder_ + L"\\Torvimo.dat"; }

  void WriteSettings(const std::string& bytes) const {
    HANDLE f = CreateFileW(Settings().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
  std::optional<std::string> ReadSettings() const {
    HANDLE f = CreateFileW(Settings().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(f);
    bytes.resize(read);
    return bytes;
  }

  // Starts the copy; the caller closes the handle.
  PROCESS_INFORMATION Start() const {
    std::wstring line = L"\"" + Exe() + L"\"";
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Exe().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.c_str(), &startup, &process)) {
      process.hProcess = nullptr;
    }
    if (process.hThread) CloseHandle(process.hThread);
    return process;
  }

 private:
  std::wstring folder_;
  bool copied_ = false;
};

struct Found {
  DWORD pid;
  std::wstring className;
  std::wstring title;
  std::vector<HWND> windows;
};

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[256];
  const int n = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  const int n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? n : 0);
  return text;
}

// The visible top-level windows of a process, with the given class and title if not empty.
std::vector<HWND> TopLevelWindows(DWORD pid, const std::wstring& className, const std::wstring& title) {
  Found found{pid, className, title, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        Found& f = *reinterpret_cast<Found*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != f.pid || !IsWindowVisible(hwnd)) return TRUE;
        if (!f.className.empty() && ClassOf(hwnd) != f.className) return TRUE;
        if (!f.title.empty() && TextOf(hwnd) != f.title) return TRUE;
        f.windows.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

constexpr DWORD kStartWait = 20000;
constexpr DWORD kExitWait = 20000;

HWND WaitForWindow(DWORD pid, const std::wstring& className, const std::wstring& title) {
  for (DWORD waited = 0; waited < kStartWait; waited += 50) {
    std::vector<HWND> w = TopLevelWindows(pid, className, title);
    if (!w.empty()) return w.front();
    Sleep(50);
  }
  return nullptr;
}

// A control's text: asked by message, since GetWindowText does not ask windows of
// other processes.
std::wstring ControlText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

// The main window's multi-line edit box: the status line.
std::optional<std::wstring> StatusLine(HWND main) {
  std::vector<HWND> edits;
  EnumChildWindows(
      main,
      [](HWND child, LPARAM param) -> BOOL {
        if (_wcsicmp(ClassOf(child).c_str(), L"Edit") == 0 &&
            (GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE) != 0)
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&edits));
  if (edits.size() != 1) return std::nullopt;
  return ControlText(edits.front());
}

// The status line once start-up has written it: the window shows before the last steps.
std::optional<std::wstring> SettledStatusLine(HANDLE process, HWND main) {
  WaitForInputIdle(process, kStartWait);
  std::optional<std::wstring> text;
  for (int i = 0; i < 100; ++i) {
    text = StatusLine(main);
    if (text && !text->empty()) break;
    Sleep(50);
  }
  return text;
}

// Ends a process that a failed test left behind.
struct ProcessGuard {
  HANDLE process = nullptr;
  ~ProcessGuard() {
    if (process == nullptr) return;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    CloseHandle(process);
  }
};

// Makes the Windows version that Wine reports to torvimo.exe the given one, for one test.
class WineVersionFor {
 public:
  explicit WineVersionFor(const wchar_t* version) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
    if (key_ == nullptr) return;
    RegSetValueExW(key_, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  }
  ~WineVersionFor() {
    if (key_ == nullptr) return;
    RegDeleteValueW(key_, L"Version");
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\torvimo.exe";
  HKEY key_ = nullptr;
};

TEST(StartUpUnderWine, OpensAtTheStoredPlaceAndSecondCopyEndsSilently) {
  ProgramCopy copy;
  ASSERT_TRUE(copy.copied());
  copy.WriteSettings("100,200,3,2,0\r\n");

  PROCESS_INFORMATION first = copy.Start();
  ProcessGuard firstGuard{first.hProcess};
  ASSERT_NE(first.hProcess, nullptr);
  HWND main = WaitForWindow(first.dwProcessId, L"", L"Torvimo");
  ASSERT_NE(main, nullptr);

  RECT r{};
  ASSERT_TRUE(GetWindowRect(main, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right - r.left, 268);
  EXPECT_EQ(r.bottom - r.top, 123);
  const std::optional<std::wstring> status = SettledStatusLine(first.hProcess, main);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, L"データを[数値データ]として貼り付けます。");
  // Not topmost: the file said 0.
  EXPECT_EQ(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  // A second copy from the same program file ends without a window or a message.
  PROCESS_INFORMATION second = copy.Start();
  ProcessGuard secondGuard{second.hProcess};
  ASSERT_NE(second.hProcess, nullptr);
  EXPECT_NE(WaitForExit(second.hProcess, kExitWait), -1);
  EXPECT_TRUE(TopLevelWindows(second.dwProcessId, L"", L"").empty());
  EXPECT_TRUE(IsWindow(main));
  EXPECT_TRUE(IsWindowVisible(main));

  // Closing writes the same settings back.
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_NE(WaitForExit(first.hProcess, kExitWait), -1);
  EXPECT_EQ(copy.ReadSettings(), "100,200,3,2,0\r\n");
}

TEST(StartUpUnderWine, RefusesWindows7AndLeavesTheSettingsFile) {
  ProgramCopy copy;
  ASSERT_TRUE(copy.copied());
  copy.WriteSettings("100,200,3,2,0\r\n");
  WineVersionFor windows7(L"win7");

  PROCESS_INFORMATION run = copy.Start();
  ProcessGuard guard{run.hProcess};
  ASSERT_NE(run.hProcess, nullptr);
  HWND box = WaitForWindow(run.dwProcessId, L"#32770", L"確認");
  ASSERT_NE(box, nullptr);
  // The message box's text is its static control with the id 0xFFFF.
  HWND text = GetDlgItem(box, 0xFFFF);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(ControlText(text), L"利用可能なWindowsは10/11です。");
  // The main window stands behind it.
  EXPECT_FALSE(TopLevelWindows(run.dwProcessId, L"", L"Torvimo").empty());

  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_NE(WaitForExit(run.hProcess, kExitWait), -1);
  EXPECT_EQ(copy.ReadSettings(), "100,200,3,2,0\r\n");
}

// The main window's button with this caption.
HWND ButtonOf(HWND main, const std::wstring& caption) {
  struct Search {
    std::wstring caption;
    HWND found = nullptr;
  } search{caption};
  EnumChildWindows(
      main,
      [](HWND child, LPARAM param) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(param);
        if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 && ControlText(child) == s.caption) {
          s.found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(StartUpUnderWine, WithoutSettingsTopMostThenHelpBesideTheMainWindow) {
  ProgramCopy copy;
  ASSERT_TRUE(copy.copied());

  PROCESS_INFORMATION run = copy.Start();
  ProcessGuard guard{run.hProcess};
  ASSERT_NE(run.hProcess, nullptr);
  HWND main = WaitForWindow(run.dwProcessId, L"", L"Torvimo");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(SettledStatusLine(run.hProcess, main), L"フォームが[最前面]になります。");
  EXPECT_NE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  ASSERT_EQ(TopLevelWindows(run.dwProcessId, L"", L"").size(), 1u);  // the others hidden

  HWND help = ButtonOf(main, L"使い方");
  ASSERT_NE(help, nullptr);
  SendMessageTimeoutW(help, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  std::vector<HWND> shown;
  for (DWORD waited = 0; waited < kStartWait && shown.size() < 2; waited += 50) {
    shown = TopLevelWindows(run.dwProcessId, L"", L"");
    if (shown.size() < 2) Sleep(50);
  }
  ASSERT_EQ(shown.size(), 2u);
  HWND helpWindow = shown[0] == main ? shown[1] : shown[0];
  RECT m{}, h{};
  GetWindowRect(main, &m);
  GetWindowRect(helpWindow, &h);
  EXPECT_EQ(h.left, m.left + 270);
  EXPECT_EQ(h.top, m.top);
  EXPECT_EQ(h.right - h.left, 537);
  EXPECT_EQ(h.bottom - h.top, 826);
  EXPECT_NE(GetWindowLongW(helpWindow, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetWindowLongW(helpWindow, GWL_STYLE) & WS_CAPTION, 0);  // borderless
  EXPECT_EQ(StatusLine(main), L"【 使い方 】 → [参考例] [各機能の説明] [注意点]");

  SendMessageTimeoutW(help, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
  EXPECT_FALSE(IsWindow(helpWindow));
  EXPECT_EQ(StatusLine(main), L"小数点以下(四捨五入)カンマなしで貼り付けます。");

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_NE(WaitForExit(run.hProcess, kExitWait), -1);
}

}  // namespace
}  // namespace torvimo::testing
