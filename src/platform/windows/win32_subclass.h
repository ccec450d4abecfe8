// Window procedures of the program's own, installed by SetWindowLongA, and the messages of
// the clipboard-viewer chain passed on to other programs' windows.
#pragma once

#include "platform/windows/win32_api.h"

#include <cstdint>

namespace torvimo::platform::windows {

// SetWindowLongA with GWL_WNDPROC. The program's procedure is not installed as it is: a
// C++ exception escaping a window procedure crosses Windows' own frames, which ends the
// process on x64, so the window gets a noexcept trampoline that calls it and answers 0
// when it throws. Returns the procedure replaced: Windows' previous procedure when the
// program's one goes in, the program's one when a procedure handed out earlier goes back.
std::intptr_t ReplaceWindowProcedure(HWND hwnd, std::intptr_t procedure);

// How long a chain message waits for the next viewer, another program's window, before
// the program goes on; a viewer that Windows sees as hung does not hold it up at all.
inline constexpr UINT kChainMessageTimeoutMs = 2000;

// A message of the chain (WM_DRAWCLIPBOARD, WM_CHANGECBCHAIN) passed on with
// SendMessageTimeoutW and SMTO_ABORTIFHUNG: still a sent message, so the next viewer has
// handled it when this returns, unless it does not answer; then 0. The program's one
// thread is never frozen by another program's viewer.
LRESULT SendChainMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace torvimo::platform::windows
