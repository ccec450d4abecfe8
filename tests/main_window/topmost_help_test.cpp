// The topmost box and the help window.
#include <gtest/gtest.h>

#include "main_window/main_window.h"
#include "program_fixture.h"

namespace torvimo {
namespace {

class TopMostAndHelp : public ProgramFixture {
 protected:
  void SetUp() override {
    SetSettingsFile("100,200,3,1,1\r\n");
    Start();
  }
  void ExpectHelpDocked() {
    const platform::Rect main = OuterRect(form1());
    const platform::Rect help = OuterRect(form2());
    EXPECT_EQ(help.left, main.left + 270);
    EXPECT_EQ(help.top, main.top);
    EXPECT_EQ(help.right - help.left, 537);
    EXPECT_EQ(help.bottom - help.top, 826);
  }
};

TEST_F(TopMostAndHelp, HelpButtonOpensAndCloses) {
  user().Click(form1().Command10);
  EXPECT_EQ(form1().HelpShown, 1);
  EXPECT_TRUE(form2().IsVisible());
  EXPECT_TRUE(IsTopMost(form2()));
  ExpectHelpDocked();
  EXPECT_EQ(form1().Timer1.Interval(), 10u);
  EXPECT_TRUE(form1().Timer1.Running());
  EXPECT_EQ(form1().Text2.Text(), "【 使い方 】 → [参考例] [各機能の説明] [注意点]");
  EXPECT_TRUE(form1().Text3.HasFocus());

  user().Click(form1().Command10);
  EXPECT_EQ(form1().HelpShown, 0);
  EXPECT_FALSE(form2().IsLoaded());
  EXPECT_FALSE(form1().Timer1.Running());
  EXPECT_EQ(form1().Text2.Text(), "小数点以下(四捨五入)カンマなしで貼り付けます。");
  EXPECT_TRUE(form1().Text3.HasFocus());

  // The timer never brings it back.
  desktop.RunFor(100);
  EXPECT_FALSE(form2().IsLoaded());
}

TEST_F(TopMostAndHelp, HelpWindowIsBorderlessAndShowsTheSheet) {
  user().Click(form1().Command10);
  EXPECT_EQ(form2().Border(), platform::BorderStyle::None);
  EXPECT_FALSE(form2().ShowInTaskbar());
  EXPECT_EQ(form2().Image1.Picture(), "HELP");
  EXPECT_EQ(form2().Image1.Left(), 0);
  EXPECT_EQ(form2().Image1.Top(), 0);
}

TEST_F(TopMostAndHelp, HelpWindowFollowsTheDraggedMainWindow) {
  user().Click(form1().Command10);
  user().DragWindow(form1(), 150, -60);
  desktop.RunFor(10);
  ExpectHelpDocked();
  EXPECT_EQ(OuterRect(form2()).left, 100 + 150 + 270);
  EXPECT_EQ(OuterRect(form2()).top, 200 - 60);
}

TEST_F(TopMostAndHelp, HelpButtonGivesTheHelpWindowTheTopMostChoice) {
  user().Click(form1().Check4);  // unticked
  user().Click(form1().Command10);
  EXPECT_FALSE(IsTopMost(form2()));
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最背面]");
}

TEST_F(TopMostAndHelp, UntickingWithTheOtherWindowsOpen) {
  user().Click(form1().Command10);
  user().Click(form1().Check3);
  ASSERT_TRUE(form3().IsVisible());
  ASSERT_TRUE(IsTopMost(form1()));
  ASSERT_TRUE(IsTopMost(form3()));
  const platform::Rect main = OuterRect(form1()), help = OuterRect(form2()), aloud = OuterRect(form3());

  user().Click(form1().Check4);
  EXPECT_FALSE(IsTopMost(form1()));
  EXPECT_FALSE(IsTopMost(form2()));
  EXPECT_FALSE(IsTopMost(form3()));
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最背面]");
  EXPECT_EQ(form1().Text2.Text(), "フォームが[最背面]になります。");
  EXPECT_EQ(OuterRect(form1()).left, main.left);
  EXPECT_EQ(OuterRect(form2()).left, help.left);
  EXPECT_EQ(OuterRect(form3()).left, aloud.left);
  EXPECT_TRUE(form2().IsVisible());
  EXPECT_TRUE(form3().IsVisible());

  user().Click(form1().Check4);
  EXPECT_TRUE(IsTopMost(form1()));
  EXPECT_TRUE(IsTopMost(form2()));
  EXPECT_TRUE(IsTopMost(form3()));
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最前面]");
  EXPECT_EQ(form1().Text2.Text(), "フォームが[最前面]になります。");
}

TEST_F(TopMostAndHelp, TopMostBoxLoadsAClosedHelpWindowHidden) {
  user().Click(form1().Command10);
  user().Click(form1().Command10);
  ASSERT_FALSE(form2().IsLoaded());
  user().Click(form1().Check4);
  EXPECT_TRUE(form2().IsLoaded());
  EXPECT_FALSE(form2().IsVisible());
  EXPECT_FALSE(IsTopMost(form2()));
}

}  // namespace
}  // namespace torvimo
