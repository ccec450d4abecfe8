// The toolkit's rules as they come out through the simulated desktop's backend:
// form windows, loading on first touch, events raised from code, timers, message
// boxes and the end of a program.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "simulated/desktop.h"
#include "test_form.h"

namespace torvimo::sim {
namespace {

namespace w32 = platform::win32;

class ToolkitTest : public ::testing::Test {
 protected:
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  TestForm f{p.ui};

  void SetUp() override {
    f.OnLoad = [this] { ++f.loads; };
    f.OnUnload = [this] { ++f.unloads; };
  }
  SimWindow* WindowOfForm() { return f.IsLoaded() ? d.Window(f.peer()->hwnd()) : nullptr; }
};

TEST_F(ToolkitTest, AFormsWindowHasItsDesignSizePlaceAndCaption) {
  struct Case {
    platform::BorderStyle border;
    int32_t designLeft, designTop;
    Rect expected;
  } cases[] = {
      // The client area, 200 x 100, at the design place 100, 50; around it the frame of
      // Windows 10 at 96 dpi: 3 on every side and the caption of 23 above.
      {platform::BorderStyle::FixedSingle, 1500, 750, {97, 24, 303, 153}},
      {platform::BorderStyle::None, 1500, 750, {100, 50, 300, 150}},
  };
  for (const Case& c : cases) {
    f.border = c.border;
    f.designLeft = c.designLeft;
    f.designTop = c.designTop;
    f.Load();
    SimWindow* w = WindowOfForm();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->className, "ThunderRT6FormDC");
    EXPECT_EQ(w->title, "テスト");
    EXPECT_EQ(w->pid, pid);
    EXPECT_FALSE(w->visible);
    EXPECT_EQ(w->rect.left, c.expected.left);
    EXPECT_EQ(w->rect.top, c.expected.top);
    EXPECT_EQ(w->rect.right, c.expected.right);
    EXPECT_EQ(w->rect.bottom, c.expected.bottom);
    EXPECT_EQ(f.Width(), (c.expected.right - c.expected.left) * 15);
    f.Unload();
  }
}

TEST_F(ToolkitTest, WithoutADesignPlaceWindowsPlacesTheFormOnScreen) {
  f.designLeft = -1;
  f.designTop = -1;
  f.Show();
  Rect screen = d.ScreenRect();
  Rect r = WindowOfForm()->rect;
  EXPECT_GE(r.left, screen.left);
  EXPECT_GE(r.top, screen.top);
  EXPECT_LE(r.right, screen.right);
  EXPECT_LE(r.bottom, screen.bottom);
}

TEST_F(ToolkitTest, Win32AndTheToolkitShareTheFormsWindow) {
  f.Show();
  Hwnd h = f.hWnd();
  EXPECT_TRUE(p.win32.IsWindowVisible(h));
  EXPECT_TRUE(p.win32.MoveWindow(h, 300, 200, 268, 123, true));
  EXPECT_EQ(f.Left(), 300 * 15);
  EXPECT_EQ(f.Top(), 200 * 15);
  EXPECT_EQ(f.Height(), 123 * 15);
  f.Move(150 * 15, 60 * 15);
  Rect r{};
  p.win32.GetWindowRect(h, r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 150 + 268);
  f.SetCaption("別の題");
  EXPECT_EQ(p.win32.GetWindowTextA(h, 256), "別の題");
  EXPECT_EQ(p.win32.FindWindowExA(0, 0, "ThunderRT6FormDC", "別の題"), h);
  f.Hide();
  EXPECT_FALSE(p.win32.IsWindowVisible(h));
  EXPECT_TRUE(f.IsLoaded());
}

TEST_F(ToolkitTest, ShowingAFormBringsItToTheTopOfItsBand) {
  Hwnd other = d.CreateWindow(pid, "Other", "other", Rect{}, true);
  f.Load();
  d.CreateWindow(pid, "Other", "later", Rect{}, true);
  f.Show();
  EXPECT_EQ(d.TopLevelWindows().front(), f.hWnd());
  p.win32.SetWindowPos(other, w32::HWND_TOPMOST, 0, 0, 0, 0, 3);
  f.Hide();
  f.Show();
  EXPECT_EQ(d.TopLevelWindows()[0], other);
  EXPECT_EQ(d.TopLevelWindows()[1], f.hWnd());
}

TEST_F(ToolkitTest, TouchingAnUnloadedFormLoadsItHiddenFromItsDesign) {
  Hwnd first = f.hWnd();
  EXPECT_TRUE(f.IsLoaded());
  EXPECT_FALSE(f.IsVisible());
  EXPECT_EQ(f.loads, 1);
  ASSERT_NE(d.Window(first), nullptr);
  EXPECT_FALSE(d.Window(first)->visible);
  f.Text1.SetText("changed");
  f.Unload();
  EXPECT_EQ(d.Window(first), nullptr);  // the window is gone
  EXPECT_EQ(f.unloads, 1);
  (void)f.Left();  // touching it again loads it again
  EXPECT_EQ(f.loads, 2);
  EXPECT_NE(f.hWnd(), first);
  EXPECT_EQ(f.Text1.Text(), "1");
  f.Unload();
  f.Move(0, 0);
  EXPECT_EQ(f.loads, 3);
}

TEST_F(ToolkitTest, CheckBoxRaisesClickWhenItsValueChangesFromCodeOrUser) {
  int clicks = 0;
  f.Check1.OnClick = [&] { ++clicks; };
  f.Show();
  EXPECT_EQ(clicks, 0);  // the design value raises nothing
  EXPECT_TRUE(f.Check1.Ticked());
  f.Check1.SetValue(0);
  EXPECT_EQ(clicks, 1);
  f.Check1.SetValue(0);
  EXPECT_EQ(clicks, 1);
  d.user().Click(f.Check1);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(f.Check1.Ticked());
  d.user().Click(f.Check1);
  EXPECT_EQ(clicks, 3);
  EXPECT_FALSE(f.Check1.Ticked());
}

TEST_F(ToolkitTest, TextBoxRaisesChangeOnlyForADifferentText) {
  int changes = 0;
  f.Text1.OnChange = [&] { ++changes; };
  f.Show();
  f.Text1.SetText("1");
  EXPECT_EQ(changes, 0);
  f.Text1.SetText("2");
  EXPECT_EQ(changes, 1);
  f.Text1.SetText("2");
  EXPECT_EQ(changes, 1);
  d.user().PasteFromContextMenu(f.Text1, "");
  EXPECT_EQ(changes, 1);
}

TEST_F(ToolkitTest, LettingTheThumbGoRaisesChangeAlsoWhereTheDragEnded) {
  int scrolls = 0, changes = 0;
  f.HScroll1.OnScroll = [&] { ++scrolls; };
  f.HScroll1.OnChange = [&] { ++changes; };
  f.Show();
  f.HScroll1.UserScroll(3, true);
  f.HScroll1.UserScroll(4, true);
  f.HScroll1.UserScroll(4, false);  // released where the drag left it
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(changes, 1);
  f.HScroll1.UserScroll(4, false);  // an arrow at the end of the track: nothing moves
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(f.HScroll1.Value(), 4);
}

TEST_F(ToolkitTest, AnUnloadRequestInsideTheFormsOwnUnloadDoesNothing) {
  f.OnUnload = [this] {
    ++f.unloads;
    f.Unload();
  };
  f.Show();
  d.user().ClickClose(f);
  EXPECT_EQ(f.unloads, 1);
  EXPECT_FALSE(f.IsLoaded());
}

TEST_F(ToolkitTest, AFormClosesEvenWhenItsUnloadHandlerFails) {
  f.OnUnload = [] { throw std::runtime_error("handler fault"); };
  f.Show();
  EXPECT_THROW(f.Unload(), std::runtime_error);
  EXPECT_FALSE(f.IsLoaded());
  EXPECT_FALSE(f.IsUnloading());
}

TEST_F(ToolkitTest, TimersTickOnTheVirtualClockWhileTheFormIsLoaded) {
  std::vector<Millis> ticks;
  f.Timer1.OnTimer = [&] { ticks.push_back(d.Now()); };
  f.Show();
  f.Timer1.SetInterval(100);
  d.RunFor(350);
  EXPECT_EQ(ticks, (std::vector<Millis>{100, 200, 300}));
  f.Timer1.SetEnabled(false);
  d.RunFor(500);
  EXPECT_EQ(ticks.size(), 3u);
  f.Timer1.SetEnabled(true);  // counts afresh from now
  d.RunFor(150);
  EXPECT_EQ(ticks.back(), 950u);
  f.Timer1.SetInterval(0);
  d.RunFor(500);
  EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(ToolkitTest, ABusyProgramGetsOneTickForTheTimeItMissed) {
  int ticks = 0;
  f.Timer1.OnTimer = [&] { ++ticks; };
  f.Show();
  f.Timer1.SetInterval(10);
  p.win32.Sleep(500);
  EXPECT_EQ(ticks, 0);
  p.ui.DoEvents();
  EXPECT_EQ(ticks, 1);
  p.ui.DoEvents();
  EXPECT_EQ(ticks, 1);
  d.RunFor(30);
  EXPECT_EQ(ticks, 4);
}

TEST_F(ToolkitTest, TimersStopWhenTheFormUnloadsAndStartAgainWithTheNextLoad) {
  int ticks = 0;
  f.Timer1.OnTimer = [&] {
    ++ticks;
    if (ticks == 2) f.Unload();  // a tick may end its own form
  };
  f.Show();
  f.Timer1.SetInterval(10);
  d.RunFor(100);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(d.PendingEvents(), 0u);
  f.Show();  // the design leaves the interval at 0
  d.RunFor(100);
  EXPECT_EQ(ticks, 2);
  f.Timer1.SetInterval(50);
  d.RunFor(100);
  EXPECT_EQ(ticks, 4);  // the second tick unloads it once more
}

TEST_F(ToolkitTest, MessageBoxesAreRecordedAndAnsweredByTheUser) {
  d.user().WillAnswer(w32::IDYES);
  EXPECT_EQ(p.ui.MessageBox("続けますか", w32::MB_YESNO, "確認"), w32::IDYES);
  EXPECT_EQ(p.ui.MessageBox("続けますか", w32::MB_YESNO | w32::MB_ICONWARNING, "確認"), w32::IDNO);
  EXPECT_EQ(p.ui.MessageBox("終わりました", w32::MB_OK, "処理完了"), w32::IDOK);
  ASSERT_EQ(d.messageBoxes().size(), 3u);
  EXPECT_EQ(d.messageBoxes()[0].text, "続けますか");
  EXPECT_EQ(d.messageBoxes()[0].title, "確認");
  EXPECT_EQ(d.messageBoxes()[0].answer, w32::IDYES);
  EXPECT_EQ(d.messageBoxes()[1].style, w32::MB_YESNO | w32::MB_ICONWARNING);
  EXPECT_EQ(d.messageBoxes()[2].answer, w32::IDOK);
}

TEST_F(ToolkitTest, WhileTheUserReadsABoxItsModalLoopRunsEvents) {
  f.Show();
  int ticks = 0;
  f.Timer1.OnTimer = [&] { ++ticks; };
  f.Timer1.SetInterval(100);
  bool copied = false;
  d.At(400, [&] {
    copied = true;
    EXPECT_EQ(d.messageBoxes().size(), 1u);  // the box is up
  });
  d.user().WillAnswerAfter(w32::IDYES, 1000);
  d.user().pendingAnswers().push_back(w32::IDNO);  // answers put in directly wait no time
  EXPECT_EQ(p.ui.MessageBox("続けますか", w32::MB_YESNO, "確認"), w32::IDYES);
  EXPECT_EQ(d.Now(), 1000u);
  EXPECT_TRUE(copied);
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(p.ui.MessageBox("本当に", w32::MB_YESNO, "確認"), w32::IDNO);
  EXPECT_EQ(d.Now(), 1000u);
}

TEST_F(ToolkitTest, EndingTheProgramFromAnEventEndsItsProcessAndWindows) {
  f.Show();
  f.Timer1.SetInterval(10);
  int ticks = 0;
  f.Timer1.OnTimer = [&] { ++ticks; };
  Hwnd h = f.hWnd();
  d.At(25, [&] { f.Command1.Press(); });
  f.Command1.OnClick = [&] { p.ui.EndProgram(); };
  d.RunFor(100);  // the end stops at the event that caused it
  EXPECT_EQ(ticks, 2);
  EXPECT_FALSE(d.Process(pid)->running);
  EXPECT_EQ(d.Window(h), nullptr);
  EXPECT_TRUE(d.RunningProcesses("torvimo.exe").empty());
}

TEST_F(ToolkitTest, AnEndInsideDoEventsUnwindsTheHandlerThatCalledIt) {
  f.Show();
  std::vector<std::string> log;
  f.Command1.OnClick = [&] {
    log.push_back("press");
    p.ui.DoEvents();
    log.push_back("after DoEvents");  // never: the program has ended
  };
  f.Check1.OnClick = [&] {
    log.push_back("check");
    p.ui.EndProgram();
  };
  d.At(0, [&] { f.Check1.SetValue(0); });
  d.user().Click(f.Command1);
  EXPECT_EQ(log, (std::vector<std::string>{"press", "check"}));
  EXPECT_FALSE(d.Process(pid)->running);
}

TEST_F(ToolkitTest, AProcessKilledWhileItsCodeRunsStopsAtOnce) {
  f.Show();
  std::vector<std::string> log;
  f.Command1.OnClick = [&] {
    for (int pass = 0; pass < 5; ++pass) {
      log.push_back("pass " + std::to_string(pass));
      p.ui.DoEvents();
      p.win32.Sleep(500);
    }
  };
  d.At(1200, [&] { d.EndProcess(pid); });  // from outside, as the task manager does
  d.user().Click(f.Command1);
  EXPECT_EQ(log, (std::vector<std::string>{"pass 0", "pass 1", "pass 2", "pass 3"}));
  EXPECT_FALSE(d.Process(pid)->running);
  EXPECT_EQ(d.Now(), 1500u);
}

TEST_F(ToolkitTest, CodeRunAsTheProcessStopsAtItsEnd) {
  f.Show();
  bool after = false;
  d.RunAsProcess(pid, [&] {
    f.Unload();
    p.ui.EndProgram();
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_FALSE(d.Process(pid)->running);
  d.RunAsProcess(pid, [&] { after = true; });  // ordinary code just runs
  EXPECT_TRUE(after);
}

TEST_F(ToolkitTest, AnEndOfAnotherProcessInsideDoEventsEndsOnlyThatOne) {
  ProcessId other = d.StartProcess("torvimo.exe", "C:\\other\\torvimo.exe");
  platform::Platform& q = d.PlatformFor(other);
  TestForm g{q.ui, "Other"};
  g.Show();
  g.Command1.OnClick = [&] { q.ui.EndProgram(); };
  f.Show();
  bool after = false;
  f.Command1.OnClick = [&] {
    p.ui.DoEvents();
    after = true;
  };
  d.At(0, [&] { d.user().Click(g.Command1); });
  d.user().Click(f.Command1);
  EXPECT_TRUE(after);
  EXPECT_TRUE(d.Process(pid)->running);
  EXPECT_FALSE(d.Process(other)->running);
}

}  // namespace
}  // namespace torvimo::sim
