// Stand-ins for the Win32 functions, automation and files until their real Windows
// implementations land; they only let torvimo.exe link and start.
#include "platform/automation.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {
namespace {

class NoWin32 : public Win32 {
 public:
  bool GetWindowRect(Hwnd, Rect&) override { return false; }
  bool MoveWindow(Hwnd, int32_t, int32_t, int32_t, int32_t, bool) override { return false; }
  bool SetWindowPos(Hwnd, Hwnd, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return false; }
  bool SetForegroundWindow(Hwnd) override { return false; }
  bool PostMessageA(Hwnd, uint32_t, WParam, LParam) override { return false; }
  LResult SendMessageA(Hwnd, uint32_t, WParam, LParam) override { return 0; }
  std::string GetWindowTextA(Hwnd, int32_t) override { return {}; }
  uint32_t GetWindowThreadProcessId(Hwnd, uint32_t& pid) override { pid = 0; return 0; }
  Hwnd FindWindowExA(Hwnd, Hwnd, std::string_view, std::string_view) override { return 0; }
  bool IsWindowVisible(Hwnd) override { return false; }
  uint32_t GetClipboardSequenceNumber() override { return 0; }
  Hwnd SetClipboardViewer(Hwnd) override { return 0; }
  bool ChangeClipboardChain(Hwnd, Hwnd) override { return false; }
  std::intptr_t SetWindowLongA(Hwnd, int, std::intptr_t) override { return 0; }
  LResult CallWindowProcA(std::intptr_t, Hwnd, uint32_t, WParam, LParam) override { return 0; }
  bool GetVersionExA(OsVersionInfo& info) override {
    info.dwMajorVersion = 10;
    info.dwBuildNumber = 19045;
    return true;
  }
  void Sleep(uint32_t) override {}
  std::string ToHalfWidth(std::string_view text) override { return std::string(text); }
  std::string ProgramFolder() override { return "."; }
  bool IsAnotherInstanceRunning() override { return false; }
  void StartProcessHidden(std::string_view) override { throw AutomationError(53); }
};

class NoAutomation : public AutomationHost {
 public:
  Object CreateObject(std::string_view) override { throw AutomationError(429); }
  Object GetActiveObject(std::string_view) override { throw AutomationError(429); }
  Object GetMonikerObject(std::string_view) override { throw AutomationError(429); }
  void SetServerBusyRaiseError(bool) override {}
  void SetServerBusyTimeout(uint32_t) override {}
  void SetRequestPendingTimeout(uint32_t) override {}
};

class NoFiles : public FileSystem {
 public:
  bool FileExists(const std::string&) override { return false; }
  std::optional<std::string> ReadFile(const std::string&) override { return std::nullopt; }
  void WriteNewFile(const std::string&, const std::string&) override {}
  void ReplaceFile(const std::string&, const std::string&) override {}
  void DeleteFile(const std::string&) override {}
};

}  // namespace

std::unique_ptr<Win32> MakeWin32() { return std::make_unique<NoWin32>(); }
std::unique_ptr<AutomationHost> MakeAutomationHost() { return std::make_unique<NoAutomation>(); }
std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<NoFiles>(); }

}  // namespace torvimo::platform::windows
