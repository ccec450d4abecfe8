#include "main_window/form1.h"

#include "main_window/main_window.h"

namespace torvimo {

namespace {

using platform::Alignment;
using platform::Colour;
using platform::Font;

constexpr Colour kLightGreen = 0x00C0FFC0u;

Font Gothic(double size, bool bold = false) { return Font{"ＭＳ Ｐゴシック", size, bold, 128}; }

}  // namespace

Form1::Form1(platform::WindowSystem& ui) : platform::Form(ui, "Form1") {}

void Form1::Design() {
  SetCaption("Torvimo");
  SetBackColour(kLightGreen);
  SetBorder(platform::BorderStyle::FixedSingle);
  SetClientSize(3915, 1410);
  SetDesignPlace(12465, 3495);
  SetIcon("TORVIMO");
  HelpShown = 0;

  Text1.SetPlace(80, 80, 220, 280);
  Text1.SetText("1");
  Text1.SetAlignment(Alignment::Right);
  Text1.SetForeColour(0x0000C000u);
  Text1.SetFont(Gothic(9.75, true));
  Text1.SetHalfWidthInput(true);
  Text1.SetTabIndex(0);

  LabelColumns.SetPlace(320, 180, 170, 140);
  LabelColumns.SetCaption("列");
  LabelColumns.SetBackColour(kLightGreen);
  LabelColumns.SetFont(Gothic(8.25));
  LabelColumns.SetTabIndex(16);

  Label1.SetPlace(700, 185, 735, 135);
  Label1.SetCaption("ファイル名");
  Label1.SetBackColour(kLightGreen);
  Label1.SetFont(Gothic(8.25));
  Label1.SetTabIndex(17);

  Text3.SetPlace(1480, 70, 1455, 285);
  Text3.SetText("");
  Text3.SetAlignment(Alignment::Left);
  Text3.SetFont(Gothic(9.75));
  Text3.SetHalfWidthInput(true);
  Text3.SetTabIndex(4);

  // Too narrow for a caption: only the square shows.
  Check4.SetPlace(3000, 80, 150, 180);
  Check4.SetCaption("");
  Check4.SetValue(1);
  Check4.SetToolTip("フォーム[最前面]");
  Check4.SetTabIndex(10);

  Command10.SetPlace(3240, 120, 615, 255);
  Command10.SetCaption("使い方");
  Command10.SetGraphical(true);
  Command10.SetBackColour(kLightGreen);
  Command10.SetFont(Gothic(8.25));
  Command10.SetTabIndex(5);

  Text2.SetPlace(50, 400, 3855, 520);
  Text2.SetText("");
  Text2.SetForeColour(kStatusBlue);
  Text2.SetMultiLine(true);
  Text2.SetHorizontalScrollBar(true);
  Text2.SetLocked(false);
  Text2.SetTabIndex(3);

  Command1.SetPlace(40, 1000, 750, 270);
  Command1.SetCaption("");
  Command1.SetGraphical(true);
  Command1.SetBackColour(kLightGreen);
  Command1.SetPicture("CELLFRAME");
  Command1.SetTabIndex(6);

  Check3.SetPlace(840, 960, 705, 390);
  Check3.SetCaption("読上");
  Check3.SetValue(0);
  Check3.SetBackColour(kLightGreen);
  Check3.SetTabIndex(8);

  Command2.SetPlace(1560, 1040, 200, 200);
  Command2.SetCaption("");
  Command2.SetGraphical(true);
  Command2.SetBackColour(0x00FFFF00u);
  Command2.SetToolTip("列幅の自動調整");
  Command2.SetTabIndex(9);

  // Start-up gives it the pasting-off look again; the version message shows it too.
  Command5.SetPlace(1800, 960, 1100, 400);
  Command5.SetCaption(kPastingOffCaption);
  Command5.SetGraphical(true);
  Command5.SetBackColour(kPastingOffGreen);
  Command5.SetFont(Gothic(8.25));
  Command5.SetTabIndex(1);

  Check2.SetPlace(3000, 1000, 945, 300);
  Check2.SetCaption(PasteModeInfoOf(PasteMode::Integer).caption);
  Check2.SetValue(1);
  Check2.SetBackColour(kLightGreen);
  Check2.SetTabIndex(7);

  // Below the client area: out of view, used from code.
  Command8.SetPlace(0, 1440, 1455, 495);
  Command8.SetCaption("1.ファイル名を入力\r\n2.開始ボタン\u3000\u3000\u3000\u3000");
  Command8.SetGraphical(true);
  Command8.SetBackColour(0x00C0FFFFu);
  Command8.SetFont(Gothic(8.25));
  Command8.SetTabIndex(2);

  Command3.SetPlace(1560, 1440, 975, 495);
  Command3.SetCaption("ゾンビ発生");
  Command3.SetGraphical(true);
  Command3.SetBackColour(0x00FFFF80u);
  Command3.SetTabIndex(12);

  Command4.SetPlace(3000, 1440, 855, 495);
  Command4.SetCaption("ﾌﾟﾛｾｽ");
  Command4.SetGraphical(true);
  Command4.SetBackColour(0x00FFC0C0u);
  Command4.SetFont(Gothic(9.75));
  Command4.SetTabIndex(11);

  Text4.SetPlace(2640, 1560, 255, 270);
  Text4.SetText("0");
  Text4.SetAlignment(Alignment::Right);
  Text4.SetTabIndex(13);

  Label2.SetPlace(240, 2040, 735, 190);
  Label2.SetCaption("ハンドル");
  Label2.SetTabIndex(18);

  Text6.SetPlace(960, 2040, 975, 270);
  Text6.SetText("0");
  Text6.SetAlignment(Alignment::Right);
  Text6.SetTabIndex(14);

  Label3.SetPlace(2160, 2040, 280, 150);
  Label3.SetCaption("PID");
  Label3.SetTabIndex(19);

  Text5.SetPlace(2520, 2040, 855, 270);
  Text5.SetText("0");
  Text5.SetAlignment(Alignment::Right);
  Text5.SetTabIndex(15);

  // Both idle: Timer1 off, Timer2 on but without an interval, so neither ticks.
  Timer1.SetEnabled(false);
  Timer1.SetInterval(0);
  Timer2.SetEnabled(true);
  Timer2.SetInterval(0);
}

}  // namespace torvimo
