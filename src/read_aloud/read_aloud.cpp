#include "read_aloud/read_aloud.h"

#include "program.h"

namespace torvimo {

void WireReadAloud(Program&) {}

void StartClipboardViewer(Program&, platform::Hwnd) {}
void StopClipboardViewer(Program&) {}
platform::LResult ClipboardViewerProc(platform::Hwnd, uint32_t, platform::WParam, platform::LParam) {
  return 0;
}
void OnClipboardChange(Program&) {}
void Form3_StopSpeech(Program&) {}

}  // namespace torvimo
