// The read-aloud switch Check3 and the docking of the read-aloud window under the
// main window by Timer2.
#include <gtest/gtest.h>

#include "main_window/main_window.h"
#include "program_fixture.h"
#include "read_aloud/read_aloud.h"

namespace torvimo::platform {
// For the checks below, found by argument-dependent lookup.
inline bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace torvimo::platform

namespace torvimo {
namespace {

constexpr const char* kReadAloudHint = "クリップボードの内容をコピーして読み上げます。";
constexpr const char* kIntegerDescription = "小数点以下(四捨五入)カンマなしで貼り付けます。";

class ReadAloudSwitchTest : public ProgramFixture {
 protected:
  ReadAloudSwitchTest() { desktop.SetWindowsBuild(19045, 19045); }

  platform::Hwnd Form3Hwnd() { return form3().peer()->hwnd(); }
  bool HookInstalledOnForm3() {
    return form3().IsLoaded() && program().viewer.PrevWndProc != 0 &&
           program().viewer.ViewerHwnd == Form3Hwnd() && desktop.ClipboardViewer() == Form3Hwnd() &&
           WindowOf(form3())->wndproc == reinterpret_cast<std::intptr_t>(&ClipboardViewerProc);
  }
  // Where the docking timer puts the read-aloud window for the main window's place.
  platform::Rect Docked() {
    const platform::Rect main = OuterRect(form1());
    return platform::Rect{main.left, main.top + 125, main.left + 195, main.top + 125 + 93};
  }
};

TEST_F(ReadAloudSwitchTest, TickingShowsTheWindowBelowTheMainWindowAndStaysOnTopWithCheck4) {
  Start();
  ASSERT_TRUE(form1().Check4.Ticked());
  const platform::Rect main = OuterRect(form1());
  const platform::Rect before = OuterRect(form3());

  user().Click(form1().Check3);

  ASSERT_TRUE(form3().IsVisible());
  const platform::Rect placed = OuterRect(form3());
  const int32_t mainLeft = main.left * 15, mainWidth = (main.right - main.left) * 15;
  EXPECT_EQ(placed.left, (mainLeft + mainWidth - 4000) / 15);
  EXPECT_EQ(placed.top, (main.top * 15 + 1900) / 15);
  EXPECT_EQ(placed.right - placed.left, before.right - before.left);
  EXPECT_EQ(placed.bottom - placed.top, before.bottom - before.top);
  EXPECT_TRUE(IsTopMost(form3()));
  EXPECT_EQ(form1().Text2.Text(), kReadAloudHint);
  EXPECT_TRUE(form1().Timer2.Running());
  EXPECT_EQ(form1().Timer2.Interval(), 10u);

  desktop.RunFor(10);
  EXPECT_EQ(OuterRect(form3()), Docked());
}

TEST_F(ReadAloudSwitchTest, TickingWithCheck4UntickedShowsTheWindowNotTopmost) {
  Start();
  user().Click(form1().Check4);
  ASSERT_FALSE(form1().Check4.Ticked());

  user().Click(form1().Check3);
  EXPECT_TRUE(form3().IsVisible());
  EXPECT_FALSE(IsTopMost(form3()));
  EXPECT_FALSE(IsTopMost(form1()));
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最背面]");
  EXPECT_EQ(form1().Text2.Text(), kReadAloudHint);
}

TEST_F(ReadAloudSwitchTest, TheHintKeepsTheStatusLineColour) {
  Start();
  ShowRedStatus(program(), "赤");
  user().Click(form1().Check3);
  EXPECT_EQ(form1().Text2.Text(), kReadAloudHint);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
}

TEST_F(ReadAloudSwitchTest, UntickingLeavesTheWindowLoadedHiddenWithTheHookInstalled) {
  Start();
  user().Click(form1().Check3);
  const platform::Hwnd shownHwnd = Form3Hwnd();
  desktop.RunFor(50);

  user().Click(form1().Check3);

  ASSERT_TRUE(form3().IsLoaded());
  EXPECT_FALSE(form3().IsVisible());
  EXPECT_NE(Form3Hwnd(), shownHwnd);  // unloaded and loaded again
  EXPECT_TRUE(HookInstalledOnForm3());
  EXPECT_TRUE(IsTopMost(form3()));    // Check4 ticked: the closing topmost step
  EXPECT_FALSE(form1().Timer2.Enabled());
  EXPECT_EQ(form1().Text2.Text(), kIntegerDescription);

  // The timer no longer docks the hidden window.
  const platform::Rect hiddenAt = OuterRect(form3());
  user().DragWindow(form1(), 40, 40);
  desktop.RunFor(100);
  EXPECT_EQ(OuterRect(form3()), hiddenAt);
}

TEST_F(ReadAloudSwitchTest, UntickingWithTheHelpWindowOpenLeavesTheStatusLineAlone) {
  Start();
  user().Click(form1().Command10);
  ASSERT_EQ(form1().HelpShown, 1);
  user().Click(form1().Check3);
  ShowStatus(program(), "そのまま");

  user().Click(form1().Check3);
  EXPECT_EQ(form1().Text2.Text(), "そのまま");
  EXPECT_TRUE(form2().IsVisible());
}

TEST_F(ReadAloudSwitchTest, EitherBranchLoadsAClosedHelpWindowHidden) {
  Start();
  user().Click(form1().Command10);
  user().Click(form1().Command10);  // closes it: unloaded
  ASSERT_FALSE(form2().IsLoaded());

  user().Click(form1().Check3);
  EXPECT_TRUE(form2().IsLoaded());
  EXPECT_FALSE(form2().IsVisible());

  form2().Unload();
  user().Click(form1().Check3);
  EXPECT_TRUE(form2().IsLoaded());
  EXPECT_FALSE(form2().IsVisible());
}

TEST_F(ReadAloudSwitchTest, DockingFollowsADraggedMainWindowAtTheNextTick) {
  Start();
  user().Click(form1().Check3);
  desktop.RunFor(10);

  user().DragWindow(form1(), -300, 120);
  const platform::Rect before = OuterRect(form3());
  EXPECT_NE(before, Docked());
  desktop.RunFor(10);
  EXPECT_EQ(OuterRect(form3()), Docked());
}

TEST_F(ReadAloudSwitchTest, Timer2NeverFiresBeforeTheFirstSwitchOn) {
  Start();
  EXPECT_FALSE(form1().Timer2.Running());
  const platform::Rect at = OuterRect(form3());
  user().DragWindow(form1(), 10, 10);
  desktop.RunFor(1000);
  EXPECT_EQ(OuterRect(form3()), at);
}

TEST_F(ReadAloudSwitchTest, TheTimerNeverLoadsTheWindow) {
  Start();
  user().Click(form1().Check3);
  // Unloaded behind the switch's back: the timer keeps running and finds nothing.
  form1().Check3.OnClick = nullptr;
  form3().Unload();
  ASSERT_FALSE(form3().IsLoaded());
  ASSERT_TRUE(form1().Timer2.Running());
  desktop.RunFor(100);
  EXPECT_FALSE(form3().IsLoaded());
}

TEST_F(ReadAloudSwitchTest, TheCloseBoxEndsReadAloudAndTheWindowStaysUnloaded) {
  Start();
  user().Click(form1().Check3);
  const platform::Hwnd shownHwnd = Form3Hwnd();
  desktop.RunFor(50);

  user().ClickClose(form3());

  EXPECT_EQ(form1().Check3.Value(), 0);
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_EQ(desktop.Window(shownHwnd), nullptr);
  EXPECT_FALSE(form1().Timer2.Enabled());
  EXPECT_EQ(program().viewer.PrevWndProc, 0);
  EXPECT_EQ(desktop.ClipboardViewer(), 0);
  EXPECT_EQ(form1().Text2.Text(), kIntegerDescription);

  desktop.CopyText("もう届かない");
  desktop.RunFor(1000);
  EXPECT_FALSE(form3().IsLoaded());

  // The next switch-on loads it again, with the hook.
  user().Click(form1().Check3);
  EXPECT_TRUE(form3().IsVisible());
  EXPECT_TRUE(HookInstalledOnForm3());
}

}  // namespace
}  // namespace torvimo
