// The clipboard-viewer hook: puts the read-aloud window into the clipboard-viewer
// chain and subclasses its window procedure, so that every clipboard change reaches
// OnClipboardChange. Its three variables live in program.viewer.
#include <map>

#include "failure_regimes.h"
#include "program.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {

namespace {
// A window procedure gets no context, so the hook keeps, for the window it is installed
// on, the program that installed it: entered by StartClipboardViewer, removed by
// StopClipboardViewer. On Windows one program runs per process and this holds at most
// one entry; the simulated desktop runs several copies in one process.
std::map<platform::Hwnd, Program*>& HookedWindows() {
  static std::map<platform::Hwnd, Program*> hooked;
  return hooked;
}
}  // namespace

void StartClipboardViewer(Program& program, platform::Hwnd hwnd) {
  ClipboardViewerState& v = program.viewer;
  if (v.PrevWndProc != 0) return;
  HookedWindows()[hwnd] = &program;
  v.ViewerHwnd = hwnd;
  // Join the chain first; only once the procedure is replaced is the hook installed.
  v.NextViewerHwnd = program.win32.SetClipboardViewer(hwnd);
  v.PrevWndProc = program.win32.SetWindowLongA(hwnd, platform::win32::GWL_WNDPROC,
                                               reinterpret_cast<std::intptr_t>(&ClipboardViewerProc));
}

void StopClipboardViewer(Program& program) {
  ClipboardViewerState& v = program.viewer;
  if (v.PrevWndProc == 0) return;
  // The window gets its own procedure back before it leaves the chain.
  program.win32.SetWindowLongA(v.ViewerHwnd, platform::win32::GWL_WNDPROC, v.PrevWndProc);
  program.win32.ChangeClipboardChain(v.ViewerHwnd, v.NextViewerHwnd);
  v.PrevWndProc = 0;
  v.NextViewerHwnd = 0;
  auto it = HookedWindows().find(v.ViewerHwnd);
  if (it != HookedWindows().end() && it->second == &program) HookedWindows().erase(it);
}

platform::LResult ClipboardViewerProc(platform::Hwnd hwnd, uint32_t msg, platform::WParam wParam,
                                      platform::LParam lParam) {
  auto it = HookedWindows().find(hwnd);
  if (it == HookedWindows().end()) return 0;
  Program* program = it->second;
  ClipboardViewerState& v = program->viewer;
  switch (msg) {
    case platform::win32::WM_DRAWCLIPBOARD:
      // Every step is skipped on failure: the notification is passed on regardless.
      SkipFailure([&] { program->ui.DoEvents(); });
      SkipFailure([&] { OnClipboardChange(*program); });
      if (v.NextViewerHwnd != 0) program->win32.SendMessageA(v.NextViewerHwnd, msg, wParam, lParam);
      return 0;
    case platform::win32::WM_CHANGECBCHAIN:
      if (static_cast<platform::Hwnd>(wParam) == v.NextViewerHwnd) {
        v.NextViewerHwnd = lParam;
      } else if (v.NextViewerHwnd != 0) {
        program->win32.SendMessageA(v.NextViewerHwnd, msg, wParam, lParam);
      }
      return 0;
    default:
      return program->win32.CallWindowProcA(v.PrevWndProc, hwnd, msg, wParam, lParam);
  }
}

}  // namespace torvimo
