// Reading copied text aloud: the clipboard-viewer hook, the read-aloud window and
// the read-aloud switch with its docking timer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/win32.h"

namespace torvimo {

class Program;

void WireReadAloud(Program& program);

// The clipboard-viewer hook (Module3). Its variables are program.viewer.
void StartClipboardViewer(Program& program, platform::Hwnd hwnd);
void StopClipboardViewer(Program& program);
platform::LResult ClipboardViewerProc(platform::Hwnd hwnd, uint32_t msg, platform::WParam wParam,
                                      platform::LParam lParam);

// The read-aloud window (Form3): its public operations and its handlers.
void OnClipboardChange(Program& program);
void Form3_StopSpeech(Program& program);
void Form3_Load(Program& program);
void Form3_Unload(Program& program);
void SwitchVoice(Program& program);         // Click of Command1
void ChangeRate(Program& program);          // Change (and Scroll) of HScroll1
void ChangeVolume(Program& program);        // Change (and Scroll) of HScroll2
// True for a text that holds nothing but spaces (U+0020 and the ideographic U+3000).
bool IsBlankText(std::string_view text);

// The read-aloud switch: the Click of Check3, and the Timer of Timer2.
void SwitchReadAloud(Program& program);
void DockReadAloudWindow(Program& program);

// SAPI's SpeechVoiceSpeakFlags.
inline constexpr int32_t SVSFlagsAsync = 1;
inline constexpr int32_t SVSFPurgeBeforeSpeak = 2;

}  // namespace torvimo
