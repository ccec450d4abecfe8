// Top-level windows through the Win32 calls: z-order with the topmost band, the
// search by class and title, the ANSI title, messages and subclassing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated/desktop.h"

namespace torvimo::sim {
namespace {

namespace w32 = platform::win32;
using platform::LParam;
using platform::LResult;
using platform::WParam;

class WindowsTest : public ::testing::Test {
 protected:
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::Win32& win32 = d.PlatformFor(pid).win32;

  Hwnd Make(const std::string& title, const std::string& cls = "Plain") {
    return d.CreateWindow(pid, cls, title, Rect{10, 20, 110, 220}, true);
  }
  std::vector<std::string> Order() {
    std::vector<std::string> out;
    for (Hwnd h : d.TopLevelWindows()) out.push_back(d.Window(h)->title + (d.Window(h)->topmost ? "*" : ""));
    return out;
  }
};

TEST_F(WindowsTest, NewWindowsOpenOnTopOfTheOrdinaryBand) {
  Make("a");
  Hwnd b = Make("b");
  ASSERT_TRUE(win32.SetWindowPos(b, w32::HWND_TOPMOST, 0, 0, 0, 0, w32::SWP_NOSIZE | w32::SWP_NOMOVE));
  Make("c");
  EXPECT_EQ(Order(), (std::vector<std::string>{"b*", "c", "a"}));
}

TEST_F(WindowsTest, TopmostWindowsStayAboveTheOthers) {
  Hwnd a = Make("a"), b = Make("b"), c = Make("c");  // c b a
  const uint32_t keep = w32::SWP_NOSIZE | w32::SWP_NOMOVE;
  struct Step {
    Hwnd hwnd;
    Hwnd after;
    std::vector<std::string> order;
  } steps[] = {
      {a, w32::HWND_TOPMOST, {"a*", "c", "b"}},
      {b, w32::HWND_TOPMOST, {"b*", "a*", "c"}},
      {a, w32::HWND_TOPMOST, {"a*", "b*", "c"}},  // again: to the top of the band
      {c, 0, {"a*", "b*", "c"}},                  // HWND_TOP cannot lift it above the topmost
      {a, w32::HWND_NOTOPMOST, {"b*", "a", "c"}}, // to the top of the ordinary band
      {b, w32::HWND_NOTOPMOST, {"b", "a", "c"}},
      {b, w32::HWND_NOTOPMOST, {"b", "a", "c"}},  // twice changes nothing
      {b, c, {"a", "c", "b"}},                    // behind a given window
      {a, 1, {"c", "b", "a"}},                    // HWND_BOTTOM
      {c, w32::HWND_TOPMOST, {"c*", "b", "a"}},
      {c, 1, {"b", "a", "c"}},                    // the bottom is outside the topmost band
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(win32.SetWindowPos(s.hwnd, s.after, 0, 0, 0, 0, keep));
    EXPECT_EQ(Order(), s.order) << "after placing " << d.Window(s.hwnd)->title;
  }
}

TEST_F(WindowsTest, SetWindowPosHonoursNoSizeAndNoMove) {
  Hwnd a = Make("a");
  win32.SetWindowPos(a, w32::HWND_TOPMOST, 0, 0, 0, 0, w32::SWP_NOSIZE | w32::SWP_NOMOVE);
  Rect r{};
  ASSERT_TRUE(win32.GetWindowRect(a, r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
  win32.SetWindowPos(a, w32::HWND_TOPMOST, 5, 6, 0, 0, w32::SWP_NOSIZE);
  win32.GetWindowRect(a, r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 6);
  EXPECT_EQ(r.right - r.left, 100);
  win32.SetWindowPos(a, w32::HWND_TOPMOST, 0, 0, 30, 40, w32::SWP_NOMOVE);
  win32.GetWindowRect(a, r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 35);
  EXPECT_EQ(r.bottom, 46);
  constexpr uint32_t kNoZOrder = 0x0004, kShow = 0x0040, kHide = 0x0080;
  win32.SetWindowPos(a, w32::HWND_NOTOPMOST, 0, 0, 0, 0, 3 | kNoZOrder | kHide);
  EXPECT_TRUE(d.Window(a)->topmost);  // no z-order change asked for
  EXPECT_FALSE(win32.IsWindowVisible(a));
  win32.SetWindowPos(a, 0, 0, 0, 0, 0, 3 | kNoZOrder | kShow);
  EXPECT_TRUE(win32.IsWindowVisible(a));
  EXPECT_FALSE(win32.SetWindowPos(0x7777, w32::HWND_TOPMOST, 0, 0, 0, 0, 3));
  EXPECT_FALSE(win32.GetWindowRect(0x7777, r));
}

TEST_F(WindowsTest, MoveWindowAndForeground) {
  Hwnd a = Make("a");
  Make("b");
  EXPECT_TRUE(win32.MoveWindow(a, 1, 2, 30, 40, true));
  Rect r{};
  win32.GetWindowRect(a, r);
  EXPECT_EQ(r.right, 31);
  EXPECT_EQ(r.bottom, 42);
  EXPECT_TRUE(win32.SetForegroundWindow(a));
  EXPECT_TRUE(win32.SetForegroundWindow(a));
  EXPECT_EQ(d.Window(a)->foregroundCount, 2);
  EXPECT_EQ(d.ForegroundWindow(), a);
  EXPECT_EQ(d.TopLevelWindows().front(), a);
  d.DestroyWindow(a);
  EXPECT_FALSE(win32.SetForegroundWindow(a));
  EXPECT_FALSE(win32.IsWindowVisible(a));
}

// A settings file may ask for any 32-bit place; Windows keeps window coordinates in
// 16 bits and sizes at 0 or more, so edges and the docking sums after them stay small.
TEST_F(WindowsTest, PlacesFarOffTheScreenAreKeptInSixteenBits) {
  Hwnd a = Make("a");
  Rect r{};
  EXPECT_TRUE(win32.MoveWindow(a, 2147483647, -2147483647 - 1, 268, 123, true));
  win32.GetWindowRect(a, r);
  EXPECT_EQ(r.left, 32767);
  EXPECT_EQ(r.right, 32767 + 268);
  EXPECT_EQ(r.top, -32768);
  EXPECT_EQ(r.bottom, -32768 + 123);
  EXPECT_TRUE(win32.MoveWindow(a, 5, 6, -10, 2147483647, true));
  win32.GetWindowRect(a, r);
  EXPECT_EQ(r.right, 5);
  EXPECT_EQ(r.bottom, 6 + 32767);
  EXPECT_TRUE(win32.SetWindowPos(a, 0, 2147483647, 40000, 0, 0, w32::SWP_NOSIZE));
  win32.GetWindowRect(a, r);
  EXPECT_EQ(r.left, 32767);
  EXPECT_EQ(r.top, 32767);
  EXPECT_EQ(r.right - r.left, 0);
}

TEST_F(WindowsTest, FindWindowExWalksTheTopLevelWindowsInZOrder) {
  Hwnd x1 = Make("Book1 - Excel", "XLMAIN");
  Hwnd other = Make("Book1 - Excel", "Notepad");
  Hwnd x2 = Make("Book2 - Excel", "XLMAIN");
  d.Window(x1)->visible = false;  // hidden windows are found too
  // z-order now: x2, other, x1
  EXPECT_EQ(win32.FindWindowExA(0, 0, "XLMAIN", ""), x2);
  EXPECT_EQ(win32.FindWindowExA(0, x2, "XLMAIN", ""), x1);
  EXPECT_EQ(win32.FindWindowExA(0, x1, "XLMAIN", ""), 0);
  EXPECT_EQ(win32.FindWindowExA(0, 0, "xlmain", "book1 - excel"), x1);
  EXPECT_EQ(win32.FindWindowExA(0, 0, "", "Book1 - Excel"), other);
  EXPECT_EQ(win32.FindWindowExA(0, 0, "Nothing", ""), 0);
  EXPECT_EQ(win32.FindWindowExA(x2, 0, "XLMAIN", ""), 0);  // no child windows
  EXPECT_FALSE(win32.IsWindowVisible(x1));
  EXPECT_TRUE(win32.IsWindowVisible(x2));
  uint32_t owner = 0;
  EXPECT_NE(win32.GetWindowThreadProcessId(x2, owner), 0u);
  EXPECT_EQ(owner, pid);
  EXPECT_EQ(win32.GetWindowThreadProcessId(0x7777, owner), 0u);
  EXPECT_EQ(owner, 0u);
}

TEST_F(WindowsTest, GetWindowTextAKeepsWhatCodePage932Holds) {
  struct Case {
    const char* title;
    int32_t maxCount;
    const char* expected;
  } cases[] = {
      {"Book1.xlsx - Excel", 256, "Book1.xlsx - Excel"},
      {"請求書（案）.xlsx - Excel", 256, "請求書（案）.xlsx - Excel"},
      {"ｶﾀｶﾅ かな カナ　全角", 256, "ｶﾀｶﾅ かな カナ　全角"},
      {"「売上」・ー。、", 256, "「売上」・ー。、"},
      {"Café ü € 😀 한글", 256, "Caf? ? ? ? ??"},
      {"Book1 - Excel", 5, "Book"},
      {"売上表", 6, "売上"},   // 2 bytes each, 5 bytes of room
      {"売上表", 5, "売上"},
      {"ab売", 4, "ab"},      // a double-byte character that does not fit whole is left out
      {"abc", 1, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    Hwnd h = Make(c.title);
    EXPECT_EQ(win32.GetWindowTextA(h, c.maxCount), c.expected) << c.title << " / " << c.maxCount;
  }
  EXPECT_EQ(win32.GetWindowTextA(0x7777, 256), "");
}

// A window procedure that logs what it gets and answers with the message number.
std::vector<std::string>* gLog = nullptr;
std::intptr_t gPrev = 0;
platform::Win32* gWin32 = nullptr;
LResult HookProc(Hwnd hwnd, uint32_t msg, WParam w, LParam l) {
  gLog->push_back("hook " + std::to_string(msg));
  if (msg == 0x9999) return 7;
  return gWin32->CallWindowProcA(gPrev, hwnd, msg, w, l);
}

TEST_F(WindowsTest, SubclassingReplacesTheProcedureAndCallsThePreviousOne) {
  std::vector<std::string> log;
  gLog = &log;
  gWin32 = &win32;
  Hwnd h = Make("w");
  d.Window(h)->ownProc = [&](uint32_t msg, WParam, LParam) -> LResult {
    log.push_back("own " + std::to_string(msg));
    return 100 + msg;
  };
  EXPECT_EQ(win32.SendMessageA(h, 5, 0, 0), 105);
  gPrev = win32.SetWindowLongA(h, w32::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&HookProc));
  ASSERT_NE(gPrev, 0);
  EXPECT_EQ(win32.SendMessageA(h, 5, 0, 0), 105);
  EXPECT_EQ(win32.SendMessageA(h, 0x9999, 0, 0), 7);
  EXPECT_EQ(win32.SetWindowLongA(h, w32::GWL_WNDPROC, gPrev), reinterpret_cast<std::intptr_t>(&HookProc));
  EXPECT_EQ(win32.SendMessageA(h, 0x9999, 0, 0), 100 + 0x9999);
  EXPECT_EQ(log, (std::vector<std::string>{"own 5", "hook 5", "own 5", "hook 39321", "own 39321"}));
  EXPECT_EQ(win32.SendMessageA(0x7777, 5, 0, 0), 0);
}

TEST_F(WindowsTest, PostedMessagesAreLoggedAndDeliveredAtTheNextDoEvents) {
  Hwnd h = Make("w");
  std::vector<uint32_t> got;
  d.Window(h)->ownProc = [&](uint32_t msg, WParam, LParam) -> LResult {
    got.push_back(msg);
    return 0;
  };
  EXPECT_TRUE(win32.PostMessageA(h, w32::WM_KEYDOWN, w32::VK_ESCAPE, 0));
  EXPECT_TRUE(win32.PostMessageA(h, w32::WM_KEYUP, w32::VK_ESCAPE, 0));
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(d.Window(h)->posted.size(), 2u);
  EXPECT_EQ(d.Window(h)->posted[0], std::make_tuple(w32::WM_KEYDOWN, w32::VK_ESCAPE, LParam{0}));
  d.PlatformFor(pid).ui.DoEvents();
  EXPECT_EQ(got, (std::vector<uint32_t>{w32::WM_KEYDOWN, w32::WM_KEYUP}));
  EXPECT_FALSE(win32.PostMessageA(0x7777, 1, 0, 0));
}

TEST_F(WindowsTest, GetVersionExAGivesTheConfiguredBuild) {
  struct Case {
    uint32_t build, major, minor;
  } cases[] = {{9200, 6, 2}, {7601, 6, 1}, {9600, 6, 3}, {19045, 10, 0}, {22631, 10, 0}};
  for (const Case& c : cases) {
    d.SetWindowsBuild(c.build, std::nullopt);
    platform::OsVersionInfo info;
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(win32.GetVersionExA(info));
    EXPECT_EQ(info.dwBuildNumber, c.build);
    EXPECT_EQ(info.dwMajorVersion, c.major) << c.build;
    EXPECT_EQ(info.dwMinorVersion, c.minor) << c.build;
    EXPECT_EQ(info.dwPlatformId, 2u);
  }
  platform::OsVersionInfo wrong;
  wrong.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(win32.GetVersionExA(wrong));
}

TEST(WindowsDefaults, WindowsTenWithoutAManifest) {
  Desktop d;
  ProcessId pid = d.StartProcess("torvimo.exe", d.ProgramFolder() + "\\torvimo.exe");
  platform::OsVersionInfo info;
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(d.PlatformFor(pid).win32.GetVersionExA(info));
  EXPECT_EQ(info.dwBuildNumber, 9200u);
  EXPECT_EQ(d.WmiBuild(), 19045u);
  EXPECT_TRUE(d.WmiAvailable());
  EXPECT_FALSE(d.WmiQueryFails());
}

}  // namespace
}  // namespace torvimo::sim
