#include "platform/windows/win32_subclass.h"

#include <map>

namespace torvimo::platform::windows {
namespace {

struct Installed {
  WndProc procedure;      // the program's
  LONG_PTR previous = 0;  // the procedure the trampoline replaced
};

// One entry per window that has the trampoline; the UI thread alone touches it.
std::map<HWND, Installed>& InstalledProcedures() {
  static std::map<HWND, Installed> installed;
  return installed;
}

LRESULT CALLBACK Trampoline(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
  auto& installed = InstalledProcedures();
  const auto it = installed.find(hwnd);
  if (it == installed.end()) return DefWindowProcW(hwnd, msg, wParam, lParam);
  const WndProc procedure = it->second.procedure;
  LRESULT result = 0;
  try {
    result = procedure(reinterpret_cast<Hwnd>(hwnd), msg, wParam, lParam);
  } catch (...) {
    // Nothing may cross Windows' frames: the message is answered as handled.
    result = 0;
  }
  // The handle may come back for another window.
  if (msg == WM_NCDESTROY) installed.erase(hwnd);
  return result;
}

}  // namespace

std::intptr_t ReplaceWindowProcedure(HWND hwnd, std::intptr_t procedure) {
  auto& installed = InstalledProcedures();
  if (const auto it = installed.find(hwnd); it != installed.end()) {
    const auto current = reinterpret_cast<std::intptr_t>(it->second.procedure);
    if (procedure == it->second.previous) {
      // The window's own procedure back: the trampoline goes.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, procedure);
      installed.erase(it);
    } else {
      // Another of the program's procedures: the trampoline stays and calls it.
      it->second.procedure = reinterpret_cast<WndProc>(procedure);
    }
    return current;
  }
  // Entered first: a message may arrive as soon as the trampoline is in place.
  installed[hwnd] = Installed{reinterpret_cast<WndProc>(procedure), 0};
  const LONG_PTR previous =
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Trampoline));
  if (previous == 0) {
    installed.erase(hwnd);  // not a window of this process
    return 0;
  }
  installed[hwnd].previous = previous;
  return previous;
}

LRESULT SendChainMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(hwnd, msg, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                           kChainMessageTimeoutMs, &result))
    return 0;
  return static_cast<LRESULT>(result);
}

}  // namespace torvimo::platform::windows
