// The clipboard-viewer hook: joining and leaving the chain, subclassing, and what the
// replacement procedure does with each message.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "program_fixture.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {
namespace {

namespace w32 = platform::win32;
using Message = std::tuple<uint32_t, platform::WParam, platform::LParam>;

const std::intptr_t kHookProc = reinterpret_cast<std::intptr_t>(&ClipboardViewerProc);

class ClipboardViewerTest : public ProgramFixture {
 protected:
  ClipboardViewerTest() { desktop.SetWindowsBuild(19045, 19045); }

  // A window of another program whose own procedure logs what it gets.
  struct Viewer {
    platform::Hwnd hwnd = 0;
    std::vector<Message> got;
  };

  Viewer& NewViewer() {
    viewers_.push_back(std::make_unique<Viewer>());
    Viewer& v = *viewers_.back();
    v.hwnd = desktop.CreateWindow(other_pid(), "Viewer", "viewer", platform::Rect{0, 0, 100, 100}, false);
    desktop.Window(v.hwnd)->ownProc = [&v](uint32_t msg, platform::WParam w, platform::LParam l) {
      v.got.emplace_back(msg, w, l);
      return platform::LResult{0};
    };
    return v;
  }
  // The other program joins the chain with it; returns its next viewer.
  platform::Hwnd Join(Viewer& v) { return desktop.PlatformFor(other_pid()).win32.SetClipboardViewer(v.hwnd); }
  void Leave(Viewer& v, platform::Hwnd next) {
    desktop.PlatformFor(other_pid()).win32.ChangeClipboardChain(v.hwnd, next);
  }

  platform::Hwnd Form3Hwnd() { return form3().peer()->hwnd(); }
  platform::LResult SendToForm3(uint32_t msg, platform::WParam w, platform::LParam l) {
    return program().win32.SendMessageA(Form3Hwnd(), msg, w, l);
  }
  // Logs the read-aloud window's own procedure.
  std::vector<Message>& LogForm3OwnProc() {
    desktop.Window(Form3Hwnd())->ownProc = [this](uint32_t msg, platform::WParam w, platform::LParam l) {
      form3_own_.emplace_back(msg, w, l);
      return platform::LResult{msg == kPrivateMessage ? 1234 : 0};
    };
    return form3_own_;
  }

  // Builds the chain form3 -> w -> x, the hook reinstalled on top of the two viewers.
  void ChainOfThree(Viewer& w, Viewer& x) {
    StopClipboardViewer(program());
    Join(x);
    Join(w);
    StartClipboardViewer(program(), Form3Hwnd());
    w.got.clear();
    x.got.clear();
  }

  static constexpr uint32_t kPrivateMessage = 0x0400 + 7;

 private:
  sim::ProcessId other_pid() {
    if (other_pid_ == 0) other_pid_ = desktop.StartProcess("viewer.exe", "C:\\Tools\\viewer.exe");
    return other_pid_;
  }
  sim::ProcessId other_pid_ = 0;
  std::vector<std::unique_ptr<Viewer>> viewers_;
  std::vector<Message> form3_own_;
};

TEST_F(ClipboardViewerTest, StartUpInstallsTheHookOnTheReadAloudWindow) {
  Start();
  const ClipboardViewerState& v = program().viewer;
  ASSERT_TRUE(form3().IsLoaded());
  EXPECT_EQ(v.ViewerHwnd, Form3Hwnd());
  EXPECT_NE(v.PrevWndProc, 0);
  EXPECT_NE(v.PrevWndProc, kHookProc);
  EXPECT_EQ(v.NextViewerHwnd, 0);
  EXPECT_EQ(WindowOf(form3())->wndproc, kHookProc);
  EXPECT_EQ(desktop.ClipboardViewer(), Form3Hwnd());
}

TEST_F(ClipboardViewerTest, SecondStartChangesNothingWhateverTheHandle) {
  Start();
  Viewer& other = NewViewer();
  const ClipboardViewerState before = program().viewer;
  const std::intptr_t otherProc = desktop.Window(other.hwnd)->wndproc;

  StartClipboardViewer(program(), Form3Hwnd());
  StartClipboardViewer(program(), other.hwnd);

  const ClipboardViewerState& after = program().viewer;
  EXPECT_EQ(after.ViewerHwnd, before.ViewerHwnd);
  EXPECT_EQ(after.PrevWndProc, before.PrevWndProc);
  EXPECT_EQ(after.NextViewerHwnd, before.NextViewerHwnd);
  EXPECT_EQ(desktop.Window(other.hwnd)->wndproc, otherProc);
  EXPECT_EQ(desktop.ClipboardViewer(), Form3Hwnd());
  EXPECT_TRUE(other.got.empty());
}

TEST_F(ClipboardViewerTest, StopRestoresTheOwnProcedureThenLeavesTheChain) {
  Start();
  Viewer& w = NewViewer();
  Viewer& x = NewViewer();
  ChainOfThree(w, x);
  const std::intptr_t own = program().viewer.PrevWndProc;

  StopClipboardViewer(program());
  EXPECT_EQ(WindowOf(form3())->wndproc, own);
  EXPECT_EQ(desktop.ClipboardViewer(), w.hwnd);  // its place taken by its next viewer
  EXPECT_EQ(program().viewer.PrevWndProc, 0);
  EXPECT_EQ(program().viewer.NextViewerHwnd, 0);
  EXPECT_EQ(program().viewer.ViewerHwnd, Form3Hwnd());  // kept

  // Windows told the head, the leaving window itself, already back on its own procedure:
  // had it left first, the hook would have passed the change on to w.
  EXPECT_TRUE(w.got.empty());
  StopClipboardViewer(program());
  EXPECT_TRUE(w.got.empty());
  EXPECT_EQ(desktop.ClipboardViewer(), w.hwnd);
  EXPECT_EQ(WindowOf(form3())->wndproc, own);
}

TEST_F(ClipboardViewerTest, StopBeforeAnyInstallationDoesNothing) {
  // A program whose windows were never loaded, in a process of its own.
  const sim::ProcessId pid = desktop.StartProcess("torvimo.exe", desktop.ProgramFolder() + "\\torvimo.exe");
  Program fresh(desktop.PlatformFor(pid));
  Start();
  Viewer& w = NewViewer();
  StopClipboardViewer(program());
  Join(w);
  w.got.clear();

  StopClipboardViewer(fresh);
  EXPECT_TRUE(w.got.empty());
  EXPECT_EQ(desktop.ClipboardViewer(), w.hwnd);
  EXPECT_EQ(fresh.viewer.PrevWndProc, 0);
  EXPECT_EQ(fresh.viewer.ViewerHwnd, 0);
}

TEST_F(ClipboardViewerTest, InstallRemoveInstallUsesTheSecondHandle) {
  Start();
  Viewer& second = NewViewer();
  const std::intptr_t secondOwn = desktop.Window(second.hwnd)->wndproc;
  const std::intptr_t form3Own = program().viewer.PrevWndProc;

  StopClipboardViewer(program());
  StartClipboardViewer(program(), second.hwnd);

  EXPECT_EQ(program().viewer.ViewerHwnd, second.hwnd);
  EXPECT_EQ(program().viewer.PrevWndProc, secondOwn);
  EXPECT_EQ(desktop.Window(second.hwnd)->wndproc, kHookProc);
  EXPECT_EQ(WindowOf(form3())->wndproc, form3Own);
  EXPECT_EQ(desktop.ClipboardViewer(), second.hwnd);

  StopClipboardViewer(program());
  EXPECT_EQ(desktop.Window(second.hwnd)->wndproc, secondOwn);
  EXPECT_EQ(desktop.ClipboardViewer(), 0);
}

TEST_F(ClipboardViewerTest, ChainChangeNamingTheNextViewerTakesTheOneAfterIt) {
  Start();
  Viewer& w = NewViewer();
  Viewer& x = NewViewer();
  ChainOfThree(w, x);
  ASSERT_EQ(program().viewer.NextViewerHwnd, w.hwnd);

  Leave(w, x.hwnd);
  EXPECT_EQ(program().viewer.NextViewerHwnd, x.hwnd);
  EXPECT_TRUE(w.got.empty());
  EXPECT_TRUE(x.got.empty());

  // The last one leaving leaves no next viewer.
  EXPECT_EQ(SendToForm3(w32::WM_CHANGECBCHAIN, x.hwnd, 0), 0);
  EXPECT_EQ(program().viewer.NextViewerHwnd, 0);
  EXPECT_TRUE(x.got.empty());
}

TEST_F(ClipboardViewerTest, ChainChangeNamingAnotherWindowIsPassedOnOrDropped) {
  Start();
  Viewer& w = NewViewer();
  Viewer& x = NewViewer();
  ChainOfThree(w, x);

  Leave(x, 0);
  EXPECT_EQ(program().viewer.NextViewerHwnd, w.hwnd);
  EXPECT_EQ(w.got, (std::vector<Message>{{w32::WM_CHANGECBCHAIN, x.hwnd, 0}}));

  // With no next viewer the change goes nowhere, and the answer is still 0.
  StopClipboardViewer(program());
  Leave(w, 0);
  StartClipboardViewer(program(), Form3Hwnd());
  ASSERT_EQ(program().viewer.NextViewerHwnd, 0);
  w.got.clear();
  EXPECT_EQ(SendToForm3(w32::WM_CHANGECBCHAIN, x.hwnd, 0), 0);
  EXPECT_TRUE(w.got.empty());
}

TEST_F(ClipboardViewerTest, ClipboardChangeIsPassedOnUnchangedAndNeverReachesTheOwnProcedure) {
  Start();
  Viewer& w = NewViewer();
  Viewer& x = NewViewer();
  ChainOfThree(w, x);
  std::vector<Message>& own = LogForm3OwnProc();

  desktop.CopyText("abc");
  desktop.RunFor(1);
  EXPECT_EQ(w.got, (std::vector<Message>{{w32::WM_DRAWCLIPBOARD, 0, 0}}));
  EXPECT_TRUE(own.empty());

  EXPECT_EQ(SendToForm3(w32::WM_DRAWCLIPBOARD, 11, 22), 0);
  EXPECT_EQ(w.got.back(), (Message{w32::WM_DRAWCLIPBOARD, 11, 22}));
  EXPECT_TRUE(own.empty());
}

TEST_F(ClipboardViewerTest, NotificationWhileJoiningGoesToTheOwnProcedure) {
  Start();
  std::vector<Message>& own = LogForm3OwnProc();
  StopClipboardViewer(program());
  own.clear();

  StartClipboardViewer(program(), Form3Hwnd());
  // Windows tells a joining viewer at once, before its procedure is replaced.
  EXPECT_EQ(own, (std::vector<Message>{{w32::WM_DRAWCLIPBOARD, 0, 0}}));
}

TEST_F(ClipboardViewerTest, OtherMessagesReachTheOwnProcedureWithTheirResults) {
  Start();
  std::vector<Message>& own = LogForm3OwnProc();

  EXPECT_EQ(SendToForm3(kPrivateMessage, 5, 6), 1234);
  EXPECT_EQ(SendToForm3(0x0010 /* WM_CLOSE */, 0, 0), 0);
  EXPECT_EQ(own, (std::vector<Message>{{kPrivateMessage, 5, 6}, {0x0010, 0, 0}}));
}

TEST_F(ClipboardViewerTest, TwoCopiesInTheChainEachAnswerWithTheirOwnState) {
  desktop.InstallVoices({"Haruka"});
  Start();
  // A copy of another user: both read-aloud windows are in the chain, the second first.
  Program* second = desktop.StartProgram(desktop.ProgramFolder() + "\\torvimo.exe", "other");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->viewer.NextViewerHwnd, Form3Hwnd());
  user().Click(form1().Check3);
  desktop.speech().clear();

  desktop.CopyText("一度だけ");
  desktop.RunFor(1);

  ASSERT_EQ(desktop.speech().size(), 2u);  // the purge and the text, from the first copy
  EXPECT_EQ(desktop.speech().back().text, "一度だけ");
  EXPECT_EQ(program().viewer.NextViewerHwnd, 0);
}

}  // namespace
}  // namespace torvimo
