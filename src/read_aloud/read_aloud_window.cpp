// The read-aloud window's procedures: its load and unload, the voice switch, the
// stop button, the sliders, and OnClipboardChange, which the clipboard-viewer hook
// calls on every clipboard change.
#include <string>

#include "failure_regimes.h"
#include "program.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {

using platform::Object;
using platform::Variant;

bool IsBlankText(std::string_view text) {
  constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000
  while (!text.empty()) {
    if (text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else {
      return false;
    }
  }
  return true;
}

void OnClipboardChange(Program& program) {
  if (program.form1.Check3.Value() == 0) return;
  if (!program.ui.ClipboardHasText()) return;
  const std::string text = program.ui.ClipboardText();
  if (IsBlankText(text)) return;
  const Object& voice = program.form3.SpeechVoice;
  voice.Call("Speak", {Variant(""), Variant(SVSFPurgeBeforeSpeak)});
  // Spoken as it came, leading and trailing spaces included.
  voice.Call("Speak", {Variant(text), Variant(SVSFlagsAsync)});
}

void Form3_StopSpeech(Program& program) {
  const Object& voice = program.form3.SpeechVoice;
  if (voice.IsNothing()) return;
  voice.Call("Speak", {Variant(""), Variant(SVSFPurgeBeforeSpeak)});
}

void Form3_Load(Program& program) {
  Form3& f = program.form3;
  // Each step is skipped on failure, so that a speech engine that cannot be made or
  // does not answer leaves a window without a voice but with the hook installed.
  SkipFailure([&] { f.SpeechVoice = program.automation.CreateObject("SAPI.SpVoice"); });
  f.VoiceList.clear();
  SkipFailure([&] {
    f.HScroll1.SetMin(-10);
    f.HScroll1.SetMax(10);
    f.HScroll1.SetValue(0);
    // The slider already stands at 0; the voice gets the rate it shows all the same.
    ChangeRate(program);
  });
  SkipFailure([&] {
    f.HScroll2.SetMin(0);
    f.HScroll2.SetMax(100);
    f.HScroll2.SetValue(100);  // from the design value 0: its Change sets the volume
  });
  SkipFailure([&] {
    const Object tokens = f.SpeechVoice.GetObject("GetVoices", {Variant(""), Variant("")});
    for (const Variant& token : tokens.Items()) f.VoiceList.push_back(platform::AsObject(token));
  });
  f.VoiceIndex = 1;
  SkipFailure([&] {
    if (!f.VoiceList.empty())
      f.Command1.SetCaption(platform::ToText(f.VoiceList.front().Call("GetDescription")));
  });
  StartClipboardViewer(program, f.hWnd());
}

void Form3_Unload(Program& program) {
  Form3& f = program.form3;
  // Unticking runs the read-aloud switch's off branch inside this unload.
  program.form1.Check3.SetValue(0);
  StopClipboardViewer(program);
  f.SpeechVoice.Release();
  f.VoiceList.clear();
}

void SwitchVoice(Program& program) {
  Form3& f = program.form3;
  if (f.VoiceList.empty() || f.SpeechVoice.IsNothing()) return;
  f.VoiceIndex = static_cast<int16_t>(f.VoiceIndex + 1);
  if (f.VoiceIndex < 1 || static_cast<size_t>(f.VoiceIndex) > f.VoiceList.size()) f.VoiceIndex = 1;
  const Object& token = f.VoiceList[static_cast<size_t>(f.VoiceIndex) - 1];
  f.SpeechVoice.Put("Voice", Variant(token.ref()));
  f.Command1.SetCaption(platform::ToText(token.Call("GetDescription")));
}

void ChangeRate(Program& program) {
  Form3& f = program.form3;
  if (f.SpeechVoice.IsNothing()) return;
  f.SpeechVoice.Put("Rate", Variant(static_cast<int32_t>(f.HScroll1.Value())));
}

void ChangeVolume(Program& program) {
  Form3& f = program.form3;
  if (f.SpeechVoice.IsNothing()) return;
  f.SpeechVoice.Put("Volume", Variant(static_cast<int32_t>(f.HScroll2.Value())));
}

}  // namespace torvimo
