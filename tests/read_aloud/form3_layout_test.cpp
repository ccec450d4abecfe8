// The read-aloud window as every load makes it.
#include <gtest/gtest.h>

#include "program_fixture.h"

namespace torvimo {
namespace {

class Form3Layout : public ProgramFixture {
 protected:
  void SetUp() override {
    desktop.SetWindowsBuild(19045, 19045);
    Start();
  }
};

TEST_F(Form3Layout, TheWindowAndItsControls) {
  Form3& f = form3();
  EXPECT_EQ(f.Caption(), "クリックボードの読み上げ");
  EXPECT_EQ(f.BackColour(), 0x00C0FFC0u);
  EXPECT_EQ(f.Border(), platform::BorderStyle::FixedSingle);
  EXPECT_EQ(f.ClientWidth(), 2820);
  EXPECT_EQ(f.ClientHeight(), 960);
  EXPECT_FALSE(f.Icon().empty());

  struct Place {
    platform::Control* control;
    int32_t left, top, width, height;
    int tab;
  };
  const Place places[] = {
      {&f.HScroll1, 50, 250, 1335, 255, 0}, {&f.HScroll2, 1460, 250, 1335, 255, 1},
      {&f.Command1, 120, 1080, 2535, 440, 2}, {&f.Picture1, 50, 0, 2775, 255, 3},
      {&f.Command2, 720, 600, 1335, 300, 4},
  };
  for (const Place& p : places) {
    EXPECT_EQ(p.control->Left(), p.left) << p.control->name();
    EXPECT_EQ(p.control->Top(), p.top) << p.control->name();
    EXPECT_EQ(p.control->Width(), p.width) << p.control->name();
    EXPECT_EQ(p.control->Height(), p.height) << p.control->name();
    EXPECT_EQ(p.control->TabIndex(), p.tab) << p.control->name();
  }
  // The voice switch lies below the client area, out of view.
  EXPECT_GT(f.Command1.Top(), f.ClientHeight());

  const platform::Font buttons{"ＭＳ Ｐゴシック", 8.25, false, 128};
  EXPECT_EQ(f.Command2.Caption(), "読み上げ中止");
  EXPECT_EQ(f.Command2.GetFont(), buttons);
  EXPECT_EQ(f.Command1.GetFont(), buttons);
  EXPECT_FALSE(f.Picture1.Border());
  EXPECT_EQ(f.Picture1.BackColour(), platform::kSystemWindowColour);
  EXPECT_FALSE(f.Picture1.Picture().empty());
}

}  // namespace
}  // namespace torvimo
