// The main window as it is created, before start-up changes it.
#include <gtest/gtest.h>

#include "main_window/main_window.h"
#include "program_fixture.h"

namespace torvimo {
namespace {

class Layout : public ProgramFixture {
 protected:
  void SetUp() override { Start(); }
};

TEST_F(Layout, HiddenControlsLieBelowTheClientArea) {
  EXPECT_EQ(form1().ClientHeight(), 1410);
  for (platform::Control* c : {static_cast<platform::Control*>(&form1().Command8),
                               static_cast<platform::Control*>(&form1().Command3),
                               static_cast<platform::Control*>(&form1().Command4),
                               static_cast<platform::Control*>(&form1().Text4),
                               static_cast<platform::Control*>(&form1().Text5),
                               static_cast<platform::Control*>(&form1().Text6),
                               static_cast<platform::Control*>(&form1().Label2),
                               static_cast<platform::Control*>(&form1().Label3)}) {
    EXPECT_GE(c->Top(), 1440) << c->name();
  }
  for (platform::Control* c : form1().controls()) {
    if (c->Top() < 1440) {
      EXPECT_LE(c->Top() + c->Height(), 1410) << c->name();
    }
  }
  EXPECT_EQ(form1().Command8.Caption(),
            "1.ファイル名を入力\r\n2.開始ボタン\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80");
}

TEST_F(Layout, TabOrder) {
  const char* order[] = {"Text1",     "Command5", "Command8", "Text2",  "Text3",  "Command10",
                         "Command1",  "Check2",   "Check3",   "Command2", "Check4", "Command4",
                         "Command3",  "Text4",    "Text6",    "Text5"};
  for (int i = 0; i < static_cast<int>(std::size(order)); ++i) {
    platform::Control* c = form1().FindControl(order[i]);
    ASSERT_NE(c, nullptr) << order[i];
    EXPECT_EQ(c->TabIndex(), i) << order[i];
  }
}

TEST_F(Layout, TextBoxesOfTheWindow) {
  EXPECT_TRUE(form1().Text1.HalfWidthInput());
  EXPECT_TRUE(form1().Text3.HalfWidthInput());
  EXPECT_EQ(form1().Text1.GetAlignment(), platform::Alignment::Right);
  EXPECT_TRUE(form1().Text2.MultiLine());
  EXPECT_TRUE(form1().Text2.HorizontalScrollBar());
  for (platform::TextBox* box : {&form1().Text4, &form1().Text5, &form1().Text6}) {
    EXPECT_EQ(box->Text(), "0") << box->name();
    EXPECT_EQ(box->GetAlignment(), platform::Alignment::Right) << box->name();
  }
  EXPECT_EQ(form1().Text1.GetFont(), (platform::Font{"ＭＳ Ｐゴシック", 9.75, true, 128}));
}

TEST_F(Layout, TimersAreIdleUntilUsed) {
  EXPECT_FALSE(form1().Timer1.Enabled());
  EXPECT_TRUE(form1().Timer2.Enabled());
  EXPECT_EQ(form1().Timer2.Interval(), 0u);
  int ticks = 0;
  form1().Timer2.OnTimer = [&ticks] { ++ticks; };
  desktop.RunFor(1000);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace torvimo
