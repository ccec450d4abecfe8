#include "platform/windows/win32_api.h"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/windows/win32_process.h"
#include "platform/windows/win32_subclass.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {

static_assert(sizeof(Hwnd) == sizeof(HWND));
static_assert(sizeof(WParam) == sizeof(WPARAM) && sizeof(LParam) == sizeof(LPARAM));
static_assert(sizeof(LResult) == sizeof(LRESULT));
static_assert(sizeof(WndProc) == sizeof(WNDPROC));
static_assert(sizeof(Rect) == sizeof(RECT) && offsetof(Rect, bottom) == offsetof(RECT, bottom));
static_assert(sizeof(OsVersionInfo) == sizeof(OSVERSIONINFOA));
static_assert(offsetof(OsVersionInfo, dwBuildNumber) == offsetof(OSVERSIONINFOA, dwBuildNumber));
static_assert(offsetof(OsVersionInfo, szCSDVersion) == offsetof(OSVERSIONINFOA, szCSDVersion));

namespace {

HWND H(Hwnd hwnd) { return reinterpret_cast<HWND>(hwnd); }
Hwnd Handle(HWND hwnd) { return reinterpret_cast<Hwnd>(hwnd); }

class Win32Platform : public Win32 {
 public:
  bool GetWindowRect(Hwnd hwnd, Rect& rect) override {
    RECT r{};
    if (!::GetWindowRect(H(hwnd), &r)) return false;
    rect = Rect{r.left, r.top, r.right, r.bottom};
    return true;
  }

  bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                  bool repaint) override {
    return ::MoveWindow(H(hwnd), x, y, width, height, repaint ? TRUE : FALSE) != FALSE;
  }

  bool SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    uint32_t flags) override {
    return ::SetWindowPos(H(hwnd), H(insertAfter), x, y, cx, cy, flags) != FALSE;
  }

  bool SetForegroundWindow(Hwnd hwnd) override { return ::SetForegroundWindow(H(hwnd)) != FALSE; }

  bool PostMessageA(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) override {
    return ::PostMessageA(H(hwnd), msg, wParam, lParam) != FALSE;
  }

  LResult SendMessageA(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg == WM_DRAWCLIPBOARD || msg == WM_CHANGECBCHAIN)
      return SendChainMessage(H(hwnd), msg, wParam, lParam);
    return ::SendMessageA(H(hwnd), msg, wParam, lParam);
  }

  std::string GetWindowTextA(Hwnd hwnd, int32_t maxCount) override {
    if (maxCount <= 0) return {};
    std::string buffer(static_cast<size_t>(maxCount), '\0');
    const int copied = ::GetWindowTextA(H(hwnd), buffer.data(), maxCount);
    buffer.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return AnsiToUtf8(buffer);
  }

  uint32_t GetWindowThreadProcessId(Hwnd hwnd, uint32_t& processId) override {
    DWORD process = 0;
    const DWORD thread = ::GetWindowThreadProcessId(H(hwnd), &process);
    processId = process;
    return thread;
  }

  Hwnd FindWindowExA(Hwnd parent, Hwnd childAfter, std::string_view className,
                     std::string_view windowName) override {
    const std::string ansiClass = Utf8ToAnsi(className);
    const std::string ansiName = Utf8ToAnsi(windowName);
    return Handle(::FindWindowExA(H(parent), H(childAfter),
                                  className.empty() ? nullptr : ansiClass.c_str(),
                                  windowName.empty() ? nullptr : ansiName.c_str()));
  }

  bool IsWindowVisible(Hwnd hwnd) override { return ::IsWindowVisible(H(hwnd)) != FALSE; }

  uint32_t GetClipboardSequenceNumber() override { return ::GetClipboardSequenceNumber(); }

  Hwnd SetClipboardViewer(Hwnd hwnd) override { return Handle(::SetClipboardViewer(H(hwnd))); }

  bool ChangeClipboardChain(Hwnd remove, Hwnd next) override {
    return ::ChangeClipboardChain(H(remove), H(next)) != FALSE;
  }

  // The pointer-sized call: SetWindowLongA would cut a 64-bit procedure address. The
  // wide forms are used so that the window's text messages pass through the new
  // procedure without a round trip through the ANSI code page. A window procedure goes
  // in through a noexcept trampoline.
  std::intptr_t SetWindowLongA(Hwnd hwnd, int index, std::intptr_t newLong) override {
    if (index == GWLP_WNDPROC) return ReplaceWindowProcedure(H(hwnd), newLong);
    return ::SetWindowLongPtrW(H(hwnd), index, newLong);
  }

  LResult CallWindowProcA(std::intptr_t prevProc, Hwnd hwnd, uint32_t msg, WParam wParam,
                          LParam lParam) override {
    return ::CallWindowProcW(reinterpret_cast<WNDPROC>(prevProc), H(hwnd), msg, wParam, lParam);
  }

  bool GetVersionExA(OsVersionInfo& info) override {
    return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
  }

  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }

  std::string ToHalfWidth(std::string_view text) override {
    const std::wstring wide = Utf8ToWide(text);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = LCMapStringEx(LOCALE_NAME_SYSTEM_DEFAULT, LCMAP_HALFWIDTH, wide.data(), size,
                                     nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return std::string(text);
    std::wstring half(static_cast<size_t>(length), L'\0');
    LCMapStringEx(LOCALE_NAME_SYSTEM_DEFAULT, LCMAP_HALFWIDTH, wide.data(), size, half.data(),
                  length, nullptr, nullptr, 0);
    return WideToUtf8(half);
  }

  std::string ProgramFolder() override {
    const std::wstring path = ModulePath();
    const size_t slash = path.find_last_of(L"\\/");
    return WideToUtf8(slash == std::wstring::npos ? std::wstring() : path.substr(0, slash));
  }

  bool IsAnotherInstanceRunning() override { return IsAnotherCopyRunning(); }

  void StartProcessHidden(std::string_view commandLine) override { StartHidden(commandLine); }
};

}  // namespace

std::unique_ptr<Win32> MakeWin32() { return std::make_unique<Win32Platform>(); }

}  // namespace torvimo::platform::windows
