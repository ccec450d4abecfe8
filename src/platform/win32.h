// The user32/kernel32 calls the program makes, under their Win32 names and meanings,
// with handles as integers, plus the few system services around them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvimo::platform {

using Hwnd = std::intptr_t;
using LResult = std::intptr_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
// A window procedure; on x64 Windows there is a single calling convention.
using WndProc = LResult (*)(Hwnd, uint32_t, WParam, LParam);

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// OSVERSIONINFOA: 148 bytes, its size field set before the call.
struct OsVersionInfo {
  uint32_t dwOSVersionInfoSize = 0;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  char szCSDVersion[128] = {};
};
static_assert(sizeof(OsVersionInfo) == 148);

namespace win32 {
inline constexpr Hwnd HWND_TOPMOST = -1;
inline constexpr Hwnd HWND_NOTOPMOST = -2;
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr int GWL_WNDPROC = -4;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_DRAWCLIPBOARD = 0x0308;
inline constexpr uint32_t WM_CHANGECBCHAIN = 0x030D;
inline constexpr WParam VK_ESCAPE = 0x1B;
// MessageBox styles and answers.
inline constexpr uint32_t MB_OK = 0x0000;
inline constexpr uint32_t MB_YESNO = 0x0004;
inline constexpr uint32_t MB_ICONERROR = 0x0010;
inline constexpr uint32_t MB_ICONWARNING = 0x0030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x0040;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x0100;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
}  // namespace win32

class Win32 {
 public:
  virtual ~Win32() = default;

  // Windows. Results are what Win32 returns (nonzero for success).
  virtual bool GetWindowRect(Hwnd hwnd, Rect& rect) = 0;
  virtual bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                          bool repaint) = 0;
  virtual bool SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t cx,
                            int32_t cy, uint32_t flags) = 0;
  virtual bool SetForegroundWindow(Hwnd hwnd) = 0;
  virtual bool PostMessageA(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) = 0;
  virtual LResult SendMessageA(Hwnd hwnd, uint32_t msg, WParam wParam, LParam lParam) = 0;
  // The title as GetWindowTextA gives it into a buffer of maxCount characters, turned
  // from the system's ANSI code page into UTF-8: characters the code page lacks read "?".
  virtual std::string GetWindowTextA(Hwnd hwnd, int32_t maxCount) = 0;
  // Returns the thread id; the process id goes to processId.
  virtual uint32_t GetWindowThreadProcessId(Hwnd hwnd, uint32_t& processId) = 0;
  // className and windowName may be empty for "any".
  virtual Hwnd FindWindowExA(Hwnd parent, Hwnd childAfter, std::string_view className,
                             std::string_view windowName) = 0;
  virtual bool IsWindowVisible(Hwnd hwnd) = 0;

  // Clipboard and the clipboard-viewer chain; subclassing.
  virtual uint32_t GetClipboardSequenceNumber() = 0;
  virtual Hwnd SetClipboardViewer(Hwnd hwnd) = 0;
  virtual bool ChangeClipboardChain(Hwnd remove, Hwnd next) = 0;
  // With GWL_WNDPROC: replaces the window procedure and returns the old one.
  virtual std::intptr_t SetWindowLongA(Hwnd hwnd, int index, std::intptr_t newLong) = 0;
  virtual LResult CallWindowProcA(std::intptr_t prevProc, Hwnd hwnd, uint32_t msg, WParam wParam,
                                  LParam lParam) = 0;

  // System.
  virtual bool GetVersionExA(OsVersionInfo& info) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // The half-width form of a text in the system's locale (LCMapString, LCMAP_HALFWIDTH).
  virtual std::string ToHalfWidth(std::string_view text) = 0;
  // The folder of the program's executable file, without a final backslash.
  virtual std::string ProgramFolder() = 0;
  // True when another copy, started by the same user from the same program file, runs.
  // The first copy to ask becomes the one that the later ones see.
  virtual bool IsAnotherInstanceRunning() = 0;
  // Starts a command line with its window hidden; throws AutomationError when it cannot.
  virtual void StartProcessHidden(std::string_view commandLine) = 0;
};

}  // namespace torvimo::platform
