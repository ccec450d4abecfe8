// The clipboard: its sequence number and content, and the clipboard-viewer chain
// with the messages Windows sends along it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "simulated/desktop.h"

namespace torvimo::sim {
namespace {

namespace w32 = platform::win32;
using platform::LParam;
using platform::LResult;
using platform::WParam;

TEST(Clipboard, EveryCopyReplacesTheContentAndRaisesTheSequenceNumber) {
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Platform& p = d.PlatformFor(pid);
  uint32_t last = p.win32.GetClipboardSequenceNumber();
  EXPECT_FALSE(p.ui.ClipboardHasText());

  d.CopyText("売上 100");
  EXPECT_GT(p.win32.GetClipboardSequenceNumber(), last);
  last = p.win32.GetClipboardSequenceNumber();
  EXPECT_EQ(last, d.ClipboardSequence());
  EXPECT_TRUE(p.ui.ClipboardHasText());
  EXPECT_EQ(p.ui.ClipboardText(), "売上 100");

  d.CopyText("Café 😀 売上");  // format 1 is the ANSI text
  EXPECT_EQ(p.ui.ClipboardText(), "Caf? ? 売上");
  EXPECT_EQ(*d.Clipboard().text, "Café 😀 売上");
  last = p.win32.GetClipboardSequenceNumber();

  d.CopyText("売上 100");  // the same text again is a new copy
  EXPECT_GT(p.win32.GetClipboardSequenceNumber(), last);
  last = p.win32.GetClipboardSequenceNumber();

  d.CopyPicture(40, 30);
  EXPECT_GT(p.win32.GetClipboardSequenceNumber(), last);
  EXPECT_FALSE(p.ui.ClipboardHasText());
  EXPECT_EQ(p.ui.ClipboardText(), "");
  ASSERT_TRUE(d.Clipboard().picture.has_value());
  EXPECT_EQ(*d.Clipboard().picture, std::make_pair(40, 30));

  d.CopyOther(49161);
  EXPECT_FALSE(d.Clipboard().picture.has_value());
  EXPECT_EQ(d.Clipboard().otherFormats, std::vector<int>{49161});
}

// Viewers that behave as the documentation asks: keep the next one, pass both
// messages on, and take the next one's place when it leaves.
class ViewerChainTest : public ::testing::Test {
 protected:
  Desktop d;
  ProcessId pid = d.StartProcess("viewer.exe", "C:\\viewer.exe");
  platform::Platform& p = d.PlatformFor(pid);
  std::map<Hwnd, std::string> names;
  std::map<Hwnd, Hwnd> next;
  std::vector<std::string> log;

  Hwnd Viewer(const std::string& name) {
    Hwnd h = d.CreateWindow(pid, "Viewer", name, Rect{}, false);
    names[h] = name;
    d.Window(h)->ownProc = [this, h](uint32_t msg, WParam w, LParam l) -> LResult {
      if (msg == w32::WM_DRAWCLIPBOARD) {
        log.push_back(names[h] + " draw");
        if (next[h] != 0) p.win32.SendMessageA(next[h], msg, w, l);
      } else if (msg == w32::WM_CHANGECBCHAIN) {
        log.push_back(names[h] + " chain " + Name(static_cast<Hwnd>(w)) + "->" + Name(l));
        if (static_cast<Hwnd>(w) == next[h]) next[h] = l;
        else if (next[h] != 0) p.win32.SendMessageA(next[h], msg, w, l);
      }
      return 0;
    };
    return h;
  }
  std::string Name(Hwnd h) { return h == 0 ? "0" : names[h]; }
  void Join(Hwnd h) { next[h] = p.win32.SetClipboardViewer(h); }
};

TEST_F(ViewerChainTest, MessagesTravelTheChain) {
  Hwnd a = Viewer("A"), b = Viewer("B"), c = Viewer("C");
  struct Step {
    const char* what;
    std::function<void()> action;
    std::vector<std::string> messages;
  } steps[] = {
      {"A joins", [&] { Join(a); }, {"A draw"}},
      {"B joins", [&] { Join(b); }, {"B draw"}},
      {"C joins", [&] { Join(c); }, {"C draw"}},
      {"a copy, not yet delivered", [&] { d.CopyText("x"); }, {}},
      {"the next DoEvents delivers it", [&] { p.ui.DoEvents(); }, {"C draw", "B draw", "A draw"}},
      {"B leaves; the head answers 0", [&] { EXPECT_FALSE(p.win32.ChangeClipboardChain(b, next[b])); },
       {"C chain B->A"}},
      {"a copy through RunFor", [&] { d.CopyText("y"); d.RunFor(1); }, {"C draw", "A draw"}},
      {"A, the last, leaves", [&] { p.win32.ChangeClipboardChain(a, next[a]); }, {"C chain A->0"}},
      {"two copies, two notices", [&] { d.CopyText("1"); d.CopyText("2"); p.ui.DoEvents(); },
       {"C draw", "C draw"}},
      {"the head leaves: nobody is told", [&] { EXPECT_TRUE(p.win32.ChangeClipboardChain(c, next[c])); }, {}},
      {"nobody is told of a copy", [&] { d.CopyText("z"); d.RunFor(1); }, {}},
  };
  for (Step& s : steps) {
    log.clear();
    s.action();
    EXPECT_EQ(log, s.messages) << s.what;
  }
  EXPECT_EQ(d.ClipboardViewer(), 0);
}

TEST_F(ViewerChainTest, JoiningReturnsTheOldHeadAndTheHeadFollowsLeaves) {
  Hwnd a = Viewer("A"), b = Viewer("B");
  EXPECT_EQ(p.win32.SetClipboardViewer(a), 0);
  EXPECT_EQ(p.win32.SetClipboardViewer(b), a);
  EXPECT_EQ(d.ClipboardViewer(), b);
  p.win32.ChangeClipboardChain(b, a);
  EXPECT_EQ(d.ClipboardViewer(), a);
  // A viewer window that goes away takes the head with it.
  d.DestroyWindow(a);
  EXPECT_EQ(d.ClipboardViewer(), 0);
  d.CopyText("x");
  d.RunFor(1);
}

TEST_F(ViewerChainTest, TheJoiningNoticeReachesTheProcedureOfThatMoment) {
  Hwnd a = Viewer("A");
  // A notice queued by a copy reaches the procedure the window has when it is delivered.
  d.CopyText("x");
  std::intptr_t own = d.Window(a)->wndproc;
  Join(a);
  EXPECT_EQ(log, std::vector<std::string>{"A draw"});
  static std::vector<std::string>* hookLog = nullptr;
  hookLog = &log;
  p.win32.SetWindowLongA(a, w32::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(+[](Hwnd, uint32_t msg, WParam, LParam) -> LResult {
    hookLog->push_back("hook " + std::to_string(msg));
    return 0;
  }));
  p.ui.DoEvents();
  EXPECT_EQ(log, (std::vector<std::string>{"A draw", "hook 776"}));
  p.win32.SetWindowLongA(a, w32::GWL_WNDPROC, own);
}

}  // namespace
}  // namespace torvimo::sim
