// Reading copied text aloud: the clipboard-viewer hook, the read-aloud window and
// the read-aloud switch with its docking timer.
#pragma once

#include "platform/win32.h"

namespace torvimo {

class Program;

void WireReadAloud(Program& program);

void StartClipboardViewer(Program& program, platform::Hwnd hwnd);
void StopClipboardViewer(Program& program);
platform::LResult ClipboardViewerProc(platform::Hwnd hwnd, uint32_t msg, platform::WParam wParam,
                                      platform::LParam lParam);

void OnClipboardChange(Program& program);
void Form3_StopSpeech(Program& program);

}  // namespace torvimo
