#include "read_aloud/form3.h"

namespace torvimo {

namespace {
constexpr platform::Colour kLightGreen = 0x00C0FFC0u;

platform::Font ButtonFont() {
  platform::Font font;
  font.name = "ＭＳ Ｐゴシック";
  font.size = 8.25;
  font.charset = 128;
  return font;
}
}  // namespace

Form3::Form3(platform::WindowSystem& ui) : platform::Form(ui, "Form3") {}

void Form3::Design() {
  SetCaption("クリックボードの読み上げ");
  SetBackColour(kLightGreen);
  SetBorder(platform::BorderStyle::FixedSingle);
  SetClientSize(2820, 960);
  SetDesignPlace(-1, -1);  // Windows' default place; the read-aloud switch docks it
  SetIcon("TORVIMO");

  Picture1.SetPlace(50, 0, 2775, 255);
  Picture1.SetBorder(false);
  Picture1.SetBackColour(platform::kSystemWindowColour);
  Picture1.SetPicture("SLIDER_LABELS");
  Picture1.SetTabIndex(3);

  // Design values 0..32767 at 0; the load gives the sliders their ranges, and moving
  // the volume slider from 0 to 100 there is what sets the voice's volume.
  HScroll1.SetPlace(50, 250, 1335, 255);
  HScroll1.SetMin(0);
  HScroll1.SetMax(32767);
  HScroll1.SetValue(0);
  HScroll1.SetTabIndex(0);

  HScroll2.SetPlace(1460, 250, 1335, 255);
  HScroll2.SetMin(0);
  HScroll2.SetMax(32767);
  HScroll2.SetValue(0);
  HScroll2.SetTabIndex(1);

  Command2.SetPlace(720, 600, 1335, 300);
  Command2.SetCaption("読み上げ中止");
  Command2.SetFont(ButtonFont());
  Command2.SetTabIndex(4);

  // Below the client area, out of view.
  Command1.SetPlace(120, 1080, 2535, 440);
  Command1.SetCaption("Command1");
  Command1.SetFont(ButtonFont());
  Command1.SetTabIndex(2);

  SpeechVoice.Release();
  VoiceList.clear();
  VoiceIndex = 0;
}

}  // namespace torvimo
