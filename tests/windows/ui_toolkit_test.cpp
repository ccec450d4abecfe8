// The toolkit's Win32 backend against real Win32 (as Wine gives it): what a form and its
// controls show, and how the user's input comes back through the toolkit.
#include "platform/windows/ui.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {
namespace {

class TestForm : public Form {
 public:
  explicit TestForm(WindowSystem& ui) : Form(ui, "TestForm") {}

  TextBox Text1{*this, "Text1"};
  CheckBox Check1{*this, "Check1"};
  CommandButton Command1{*this, "Command1"};
  Label Label1{*this, "Label1"};
  TextBox Status{*this, "Status"};
  HScrollBar HScroll1{*this, "HScroll1"};
  Timer Timer1{*this, "Timer1"};

 protected:
  void Design() override {
    SetCaption("テスト");
    SetClientSize(3915, 1410);
    SetDesignPlace(1500, 1200);
    SetBackColour(Rgb(192, 255, 192));
    Text1.SetPlace(80, 80, 220, 280);
    Text1.SetText("1");
    Text1.SetAlignment(Alignment::Right);
    Text1.SetForeColour(Rgb(0, 192, 0));
    Text1.SetFont(Font{"ＭＳ Ｐゴシック", 9.75, true, 128});
    Text1.SetTabIndex(0);
    Check1.SetPlace(840, 960, 705, 390);
    Check1.SetCaption("読上");
    Check1.SetValue(0);
    Check1.SetTabIndex(2);
    Command1.SetPlace(1800, 960, 1100, 400);
    Command1.SetCaption("    ファイル名  開く");
    Command1.SetGraphical(true);
    Command1.SetBackColour(Rgb(0, 255, 0));
    Command1.SetTabIndex(1);
    Label1.SetPlace(700, 185, 735, 135);
    Label1.SetCaption("ファイル名");
    Label1.SetTabIndex(5);
    Status.SetPlace(50, 400, 3855, 520);
    Status.SetMultiLine(true);
    Status.SetHorizontalScrollBar(true);
    Status.SetForeColour(Rgb(0, 0, 255));
    Status.SetTabIndex(3);
    HScroll1.SetPlace(1460, 1040, 1335, 255);
    HScroll1.SetMin(-10);
    HScroll1.SetMax(10);
    HScroll1.SetValue(0);
    HScroll1.SetTabIndex(4);
    Timer1.SetInterval(0);
    Timer1.SetEnabled(false);
  }
};

// The help window's kind: no border, not in the task bar, one picture.
class BorderlessForm : public Form {
 public:
  explicit BorderlessForm(WindowSystem& ui) : Form(ui, "BorderlessForm") {}
  Image Image1{*this, "Image1"};

 protected:
  void Design() override {
    SetBorder(BorderStyle::None);
    SetShowInTaskbar(false);
    SetClientSize(537 * 15, 826 * 15);
    Image1.SetPlace(0, 0, 538 * 15, 826 * 15);
    Image1.SetPicture("HELP");
  }
};

HWND HwndOf(const Control& c) { return static_cast<ChildPeer*>(c.peer())->hwnd(); }
HWND HwndOf(Form& f) { return reinterpret_cast<HWND>(f.hWnd()); }

std::wstring TextOf(HWND hwnd) {
  wchar_t buffer[512] = {};
  GetWindowTextW(hwnd, buffer, 512);
  return buffer;
}

// Lets window messages run until done() holds or the time is up.
template <class Done>
bool PumpUntil(Done done, DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchOne(msg);
  }
  return true;
}

class ToolkitOnWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    form.Show();
    SetForegroundWindow(HwndOf(form));
  }
  void TearDown() override { form.Unload(); }

  std::unique_ptr<WindowSystem> ui = MakeWindowSystem();
  TestForm form{*ui};
};

TEST_F(ToolkitOnWin32, PlacesControlsInPixelsOfFifteenTwips) {
  struct Case {
    const Control* control;
    RECT expected;  // client pixels
  };
  const Case cases[] = {
      {&form.Text1, {5, 5, 5 + 14, 5 + 18}},
      {&form.Check1, {56, 64, 56 + 47, 64 + 26}},
      {&form.Command1, {120, 64, 120 + 73, 64 + 26}},
      {&form.Label1, {46, 12, 46 + 49, 12 + 9}},
      {&form.Status, {3, 26, 3 + 257, 26 + 34}},
      {&form.HScroll1, {97, 69, 97 + 89, 69 + 17}},
  };
  for (const Case& c : cases) {
    RECT r;
    GetWindowRect(HwndOf(*c.control), &r);
    MapWindowPoints(nullptr, HwndOf(form), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, c.expected.left) << c.control->name();
    EXPECT_EQ(r.top, c.expected.top) << c.control->name();
    EXPECT_EQ(r.right, c.expected.right) << c.control->name();
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.control->name();
  }
  RECT client;
  GetClientRect(HwndOf(form), &client);
  EXPECT_EQ(client.right, 261);
  EXPECT_EQ(client.bottom, 94);
  // The design place is the client area's corner; the frame lies around it.
  POINT corner{0, 0};
  ClientToScreen(HwndOf(form), &corner);
  EXPECT_EQ(corner.x, 100);
  EXPECT_EQ(corner.y, 80);
  RECT outer;
  GetWindowRect(HwndOf(form), &outer);
  EXPECT_LT(outer.left, 100);
  EXPECT_LT(outer.top, 80);
  EXPECT_EQ(form.Left(), outer.left * 15);
  EXPECT_EQ(form.Top(), outer.top * 15);
  EXPECT_EQ(TextOf(HwndOf(form)), L"テスト");
}

TEST_F(ToolkitOnWin32, FixedSingleBorderHasCloseBoxButNoSizingOrMinMax) {
  const LONG_PTR style = GetWindowLongPtrW(HwndOf(form), GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(IsWindowVisible(HwndOf(form)));
  form.Hide();
  EXPECT_FALSE(IsWindowVisible(HwndOf(form)));
}

TEST(BorderlessFormOnWin32, IsAPopupOutOfTheTaskBarAsLargeAsItsClientArea) {
  auto ui = MakeWindowSystem();
  BorderlessForm form(*ui);
  HWND window = HwndOf(form);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(IsWindowVisible(window));  // touching the handle loads it hidden
  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, 537);
  EXPECT_EQ(outer.bottom - outer.top, 826);
  form.Unload();
}

TEST_F(ToolkitOnWin32, TabMovesTheFocusInTabIndexOrder) {
  form.Text1.SetFocus();
  MSG tab{};
  tab.hwnd = HwndOf(form.Text1);
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  DispatchOne(tab);
  EXPECT_EQ(GetFocus(), HwndOf(form.Command1));
  EXPECT_EQ(form.ActiveControl(), &form.Command1);
  tab.hwnd = HwndOf(form.Command1);
  DispatchOne(tab);
  EXPECT_EQ(GetFocus(), HwndOf(form.Check1));
}

TEST_F(ToolkitOnWin32, CheckBoxClickFlipsValueAndRaisesClickOnce) {
  int clicks = 0;
  form.Check1.OnClick = [&] { ++clicks; };
  HWND box = HwndOf(form.Check1);
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form.Check1.Value(), 1);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(box, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(form.Check1.Value(), 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // From code: the box shows the value, and Click runs once.
  form.Check1.SetValue(1);
  EXPECT_EQ(clicks, 3);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(TextOf(box), L"読上");
}

TEST_F(ToolkitOnWin32, SetTextRaisesChangeOnceAndNotForTheSameText) {
  int changes = 0;
  form.Text1.OnChange = [&] { ++changes; };
  form.Text1.SetText("12");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(TextOf(HwndOf(form.Text1)), L"12");
  form.Text1.SetText("12");
  EXPECT_EQ(changes, 1);
  form.Text1.SetText("日本語");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(TextOf(HwndOf(form.Text1)), L"日本語");
}

TEST_F(ToolkitOnWin32, TypingRaisesChangeWithTheEditedText) {
  form.Text1.SetText("");
  std::vector<std::string> seen;
  form.Text1.OnChange = [&] { seen.push_back(form.Text1.Text()); };
  SendMessageW(HwndOf(form.Text1), WM_CHAR, L'7', 1);
  SendMessageW(HwndOf(form.Text1), WM_CHAR, 0x5B57, 1);  // 字
  EXPECT_EQ(seen, (std::vector<std::string>{"7", "7字"}));
  EXPECT_EQ(form.Text1.SelStart(), 2);
}

TEST_F(ToolkitOnWin32, ChangeHandlerCanReplaceTheTextWithoutLooping) {
  form.Text1.SetText("");
  int changes = 0;
  form.Text1.OnChange = [&] {
    ++changes;
    if (form.Text1.Text() == "x") form.Text1.SetText("y");
  };
  SendMessageW(HwndOf(form.Text1), WM_CHAR, L'x', 1);
  EXPECT_EQ(form.Text1.Text(), "y");
  EXPECT_EQ(TextOf(HwndOf(form.Text1)), L"y");
  EXPECT_EQ(changes, 2);
}

TEST_F(ToolkitOnWin32, KeyPressDiscardsOrReplacesTypedCharacters) {
  form.Text1.SetText("");
  std::vector<int16_t> pressed;
  form.Text1.OnKeyPress = [&](int16_t& key) {
    pressed.push_back(key);
    if (key == 'a') key = 'b';
    else if (key < '1' || key > '9') key = 0;
  };
  for (wchar_t c : std::wstring(L"1a0\b\x3042" L"2")) SendMessageW(HwndOf(form.Text1), WM_CHAR, c, 1);
  EXPECT_EQ(form.Text1.Text(), "1b2");
  EXPECT_EQ(TextOf(HwndOf(form.Text1)), L"1b2");
  EXPECT_EQ(pressed, (std::vector<int16_t>{'1', 'a', '0', 8, 0x3042, '2'}));
}

TEST_F(ToolkitOnWin32, TextBoxReportsMouseDownUpThenClickAndKeepsTheHandlersSelection) {
  form.Text1.SetText("123");
  std::vector<std::string> events;
  form.Text1.OnMouseDown = [&](MouseButton b, int, int32_t, int32_t) {
    events.push_back(b == MouseButton::Left ? "down" : "other down");
    form.Text1.SetSelection(0, form.Text1.TextLength());
  };
  form.Text1.OnMouseUp = [&](MouseButton b, int, int32_t, int32_t) {
    events.push_back(b == MouseButton::Left ? "up" : "other up");
  };
  form.Text1.OnClick = [&] { events.push_back("click"); };
  HWND box = HwndOf(form.Text1);
  SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageW(box, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "click"}));
  DWORD start = 9, end = 9;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(form.Text1.SelLength(), 3);
  // Another button raises no Click. (Not the right one here: its release opens the
  // edit control's context menu, which waits for the user.)
  events.clear();
  SendMessageW(box, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(3, 3));
  SendMessageW(box, WM_MBUTTONUP, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(events, (std::vector<std::string>{"other down", "other up"}));
}

TEST_F(ToolkitOnWin32, ButtonClickRaisesClickOnceAndMouseUp) {
  std::vector<std::string> events;
  form.Command1.OnClick = [&] { events.push_back("click"); };
  form.Command1.OnMouseUp = [&](MouseButton, int, int32_t, int32_t) { events.push_back("up"); };
  SendMessageW(HwndOf(form.Command1), BM_CLICK, 0, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"click", "up"}));
  EXPECT_EQ(TextOf(HwndOf(form.Command1)), L"    ファイル名  開く");
  EXPECT_TRUE(GetWindowLongPtrW(HwndOf(form.Command1), GWL_STYLE) & BS_OWNERDRAW);
}

// An owner-drawn button reports the second press of a double click as BN_DOUBLECLICKED.
TEST_F(ToolkitOnWin32, DoubleClickOnAGraphicalButtonIsTwoClicks) {
  std::vector<std::string> events;
  form.Command1.OnClick = [&] { events.push_back("click"); };
  form.Command1.OnMouseUp = [&](MouseButton, int, int32_t, int32_t) { events.push_back("up"); };
  HWND button = HwndOf(form.Command1);
  const LPARAM at = MAKELPARAM(5, 5);
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(button, WM_LBUTTONUP, 0, at);
  PostMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  PostMessageW(button, WM_LBUTTONUP, 0, at);
  ui->DoEvents();
  EXPECT_EQ(events, (std::vector<std::string>{"click", "up", "click", "up"}));
}

TEST_F(ToolkitOnWin32, ClickHandlerMayUnloadTheForm) {
  form.Command1.OnClick = [&] { form.Unload(); };
  HWND window = HwndOf(form);
  SendMessageW(HwndOf(form.Command1), BM_CLICK, 0, 0);
  EXPECT_FALSE(form.IsLoaded());
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(ToolkitOnWin32, TimerTicksWhileRunningAndStopsWhenDisabled) {
  int ticks = 0;
  form.Timer1.OnTimer = [&] { ++ticks; };
  form.Timer1.SetInterval(10);
  form.Timer1.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3000));
  form.Timer1.SetEnabled(false);
  const int stopped_at = ticks;
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, stopped_at);
}

TEST_F(ToolkitOnWin32, DoEventsRunsPostedMessages) {
  int clicks = 0;
  form.Command1.OnClick = [&] { ++clicks; };
  PostMessageW(HwndOf(form.Command1), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 0);
  ui->DoEvents();
  EXPECT_EQ(clicks, 1);
  // The close box: the form unloads, its Unload runs once, the window is gone.
  int unloads = 0;
  form.OnUnload = [&] { ++unloads; };
  HWND window = HwndOf(form);
  PostMessageW(window, WM_CLOSE, 0, 0);
  ui->DoEvents();
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(form.IsLoaded());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(form.Text1.peer(), nullptr);
}

// Another thread's message is handled inside the loop's wait; a close run there by
// DoEvents (a clipboard notification does that) ends the loop, with no posted message
// to wake it.
TEST_F(ToolkitOnWin32, TheLoopEndsWhenASentMessageClosesTheMainForm) {
  struct Closer {
    WindowSystem* ui;
    HWND form;
  } closer{ui.get(), HwndOf(form)};
  constexpr UINT kCloseInside = WM_APP + 1;
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg != kCloseInside) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto* c = reinterpret_cast<Closer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    PostMessageW(c->form, WM_CLOSE, 0, 0);
    c->ui->DoEvents();
    return 0;
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TorvimoTestCloser";
  RegisterClassW(&wc);
  HWND target = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  SetWindowLongPtrW(target, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&closer));
  int unloads = 0;
  form.OnUnload = [&] { ++unloads; };
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool woken = false;
  std::thread other([&, loop = GetCurrentThreadId()] {
    Sleep(200);  // the loop waits by now
    SendMessageW(target, kCloseInside, 0, 0);
    // A loop still waiting after this is woken, so that the test ends either way.
    if (WaitForSingleObject(ended, 5000) != WAIT_OBJECT_0) {
      woken = true;
      PostThreadMessageW(loop, WM_NULL, 0, 0);
    }
  });
  RunUntilUnloaded(form);
  SetEvent(ended);
  other.join();
  EXPECT_FALSE(woken) << "the loop went on waiting after the main form was closed";
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(form.IsLoaded());
  DestroyWindow(target);
  CloseHandle(ended);
}

// A stray quit closes the main window with its unload, as the session's end does, and
// does not stay in the queue to cut every later DoEvents short.
TEST_F(ToolkitOnWin32, AQuitInDoEventsClosesTheMainFormWithItsUnload) {
  BorderlessForm later(*ui);
  later.Load();  // loaded after the main form: not the one the quit closes
  int clicks = 0, unloads = 0;
  form.Command1.OnClick = [&] { ++clicks; };
  form.OnUnload = [&] { ++unloads; };
  PostMessageW(HwndOf(form.Command1), BM_CLICK, 0, 0);
  PostQuitMessage(3);
  ui->DoEvents();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(form.IsLoaded());
  EXPECT_TRUE(later.IsLoaded());
  EXPECT_EQ(QuitExitCode(), 3);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  later.Unload();
}

// A failure never crosses a window procedure: the handler ends, the program goes on.
TEST_F(ToolkitOnWin32, FailingHandlersEndQuietly) {
  int clicks = 0, ticks = 0;
  form.Command1.OnClick = [&] {
    ++clicks;
    throw AutomationError(91);
  };
  form.Text1.OnMouseDown = [](MouseButton, int, int32_t, int32_t) { throw std::runtime_error("x"); };
  form.Timer1.OnTimer = [&] {
    ++ticks;
    throw AutomationError(1004);
  };
  SendMessageW(HwndOf(form.Command1), BM_CLICK, 0, 0);
  SendMessageW(HwndOf(form.Command1), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 2);
  SendMessageW(HwndOf(form.Text1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  SendMessageW(HwndOf(form.Text1), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  form.Timer1.SetInterval(10);
  form.Timer1.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }, 3000));
  EXPECT_TRUE(form.IsLoaded());
}

// A press sent from another thread (another program, a clipboard viewer before ours)
// waits in SendMessage: DoEvents answers it before running pending events, so that Excel
// calls in them are not made inside an input-synchronous call.
TEST_F(ToolkitOnWin32, DoEventsInsideAMessageSentFromAnotherThreadReleasesTheSender) {
  HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool releasedBeforeTheHandlerEnded = false;
  form.Command1.OnClick = [&] {
    ui->DoEvents();
    releasedBeforeTheHandlerEnded = WaitForSingleObject(returned, 3000) == WAIT_OBJECT_0;
  };
  HWND button = HwndOf(form.Command1);
  std::thread sender([&] {
    SendMessageW(button, BM_CLICK, 0, 0);
    SetEvent(returned);
  });
  PumpUntil([&] { return WaitForSingleObject(returned, 0) == WAIT_OBJECT_0; }, 10000);
  sender.join();
  EXPECT_TRUE(releasedBeforeTheHandlerEnded);
  CloseHandle(returned);
}

// The session's end is the exception: once WM_ENDSESSION is answered Windows may end the
// process, so its sender waits until the unload (with the settings) is done.
TEST_F(ToolkitOnWin32, DoEventsWhileTheSessionEndsKeepsWindowsWaiting) {
  HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool releasedDuringTheUnload = true;
  form.OnUnload = [&] {
    ui->DoEvents();
    releasedDuringTheUnload = WaitForSingleObject(returned, 500) == WAIT_OBJECT_0;
  };
  HWND window = HwndOf(form);
  std::thread windows([&] {
    SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    SetEvent(returned);
  });
  PumpUntil([&] { return WaitForSingleObject(returned, 0) == WAIT_OBJECT_0; }, 10000);
  windows.join();
  EXPECT_FALSE(releasedDuringTheUnload);
  EXPECT_FALSE(form.IsLoaded());
  CloseHandle(returned);
}

TEST_F(ToolkitOnWin32, ReloadStartsFromTheDesign) {
  form.Text1.SetText("99");
  form.Check1.SetValue(1);
  form.Unload();
  form.Show();
  EXPECT_EQ(TextOf(HwndOf(form.Text1)), L"1");
  EXPECT_EQ(SendMessageW(HwndOf(form.Check1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(ToolkitOnWin32, ScrollBarMovesByOneAndRaisesChangeOrScroll) {
  int changes = 0, scrolls = 0;
  form.HScroll1.OnChange = [&] { ++changes; };
  form.HScroll1.OnScroll = [&] { ++scrolls; };
  HWND bar = HwndOf(form.HScroll1);
  auto send = [&](WORD code) { SendMessageW(HwndOf(form), WM_HSCROLL, code, reinterpret_cast<LPARAM>(bar)); };
  send(SB_LINERIGHT);
  EXPECT_EQ(form.HScroll1.Value(), 1);
  send(SB_PAGERIGHT);
  EXPECT_EQ(form.HScroll1.Value(), 2);
  send(SB_LEFT);
  EXPECT_EQ(form.HScroll1.Value(), -10);
  send(SB_LINELEFT);  // at the end already
  EXPECT_EQ(form.HScroll1.Value(), -10);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), -10);
  form.HScroll1.SetValue(5);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 5);
  int lo = 0, hi = 0;
  GetScrollRange(bar, SB_CTL, &lo, &hi);
  EXPECT_EQ(lo, -10);
  EXPECT_EQ(hi, 10);
}

TEST_F(ToolkitOnWin32, FontIsTheNamedJapaneseFontAtItsPixelSize) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(HwndOf(form.Text1), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -13);  // 9.75 points at 96 dpi
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(std::wstring(lf.lfFaceName), L"ＭＳ Ｐゴシック");
}

TEST_F(ToolkitOnWin32, ControlColoursComeFromTheToolkit) {
  HDC dc = GetDC(HwndOf(form.Text1));
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
      HwndOf(form), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(HwndOf(form.Text1))));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 192, 0));
  LOGBRUSH lb{};
  GetObjectW(brush, sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_WINDOW));
  // A new text colour (the status line turning red) is used from then on.
  form.Text1.SetForeColour(Rgb(238, 119, 119));
  SendMessageW(HwndOf(form), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(HwndOf(form.Text1)));
  EXPECT_EQ(GetTextColor(dc), RGB(238, 119, 119));
  ReleaseDC(HwndOf(form.Text1), dc);
}

TEST_F(ToolkitOnWin32, StatusLineIsMultiLineWithoutWrappingAndLockedIsReadOnly) {
  HWND status = HwndOf(form.Status);
  const LONG_PTR style = GetWindowLongPtrW(status, GWL_STYLE);
  EXPECT_TRUE(style & ES_MULTILINE);
  EXPECT_TRUE(style & ES_AUTOHSCROLL);
  EXPECT_TRUE(style & WS_HSCROLL);
  EXPECT_FALSE(style & ES_READONLY);
  form.Status.SetLocked(true);
  EXPECT_TRUE(GetWindowLongPtrW(status, GWL_STYLE) & ES_READONLY);
  SendMessageW(status, WM_CHAR, L'z', 1);
  EXPECT_EQ(form.Status.Text(), "");
  EXPECT_TRUE(GetWindowLongPtrW(HwndOf(form.Text1), GWL_STYLE) & ES_RIGHT);
}

TEST_F(ToolkitOnWin32, ToolTipFollowsTheControl) {
  form.Check1.SetToolTip("フォーム[最前面]");
  auto* window = dynamic_cast<FormWindow*>(form.peer());
  ASSERT_NE(window, nullptr);
  auto tip_text = [&] {
    wchar_t buffer[128] = {};
    TOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = HwndOf(form);
    info.uId = reinterpret_cast<UINT_PTR>(HwndOf(form.Check1));
    info.lpszText = buffer;
    SendMessageW(window->tooltip(), TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
    return std::wstring(buffer);
  };
  EXPECT_EQ(tip_text(), L"フォーム[最前面]");
  form.Check1.SetToolTip("フォーム[最背面]");
  EXPECT_EQ(tip_text(), L"フォーム[最背面]");
}

// The topmost box's steps: SetWindowPos with SWP_NOSIZE | SWP_NOMOVE on a shown form
// whose control has a tooltip.
TEST_F(ToolkitOnWin32, FormWithToolTipCanBeMadeTopmostAndBackAgain) {
  form.Check1.SetToolTip("フォーム[最前面]");
  HWND window = HwndOf(form);
  auto topmost = [&] { return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  EXPECT_TRUE(PumpUntil(topmost, 2000));
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  EXPECT_TRUE(PumpUntil([&] { return !topmost(); }, 2000));
}

TEST_F(ToolkitOnWin32, FocusFromCodeAndFromTheUser) {
  form.Text1.SetFocus();
  EXPECT_EQ(GetFocus(), HwndOf(form.Text1));
  SetFocus(HwndOf(form.Command1));
  EXPECT_EQ(form.ActiveControl(), &form.Command1);
}

TEST_F(ToolkitOnWin32, ClipboardGivesPlainText) {
  auto put = [](const char* text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (text != nullptr) {
      const size_t size = strlen(text) + 1;
      HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
      memcpy(GlobalLock(memory), text, size);
      GlobalUnlock(memory);
      SetClipboardData(CF_TEXT, memory);
    }
    CloseClipboard();
  };
  put("abc 123\r\nx");
  EXPECT_TRUE(ui->ClipboardHasText());
  EXPECT_EQ(ui->ClipboardText(), "abc 123\r\nx");
  put(nullptr);
  EXPECT_FALSE(ui->ClipboardHasText());
  EXPECT_EQ(ui->ClipboardText(), "");
}

// Puts the formats given, each as raw bytes, in one go.
void PutOnClipboard(const std::vector<std::pair<UINT, std::string>>& formats) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  for (const auto& [format, bytes] : formats) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    SetClipboardData(format, memory);
  }
  CloseClipboard();
}

std::string Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}
std::string Bytes(LCID lcid) { return std::string(reinterpret_cast<const char*>(&lcid), sizeof lcid); }

// A program that copies Unicode text only: Windows makes CF_TEXT from it, in the code page
// of CF_LOCALE, and the text reads back intact.
TEST_F(ToolkitOnWin32, UnicodeTextCopiedReadsBackThroughCfTextIntact) {
  const std::wstring japanese = L"売上　２，０００円\r\nｶﾀｶﾅ、ひらがな";
  PutOnClipboard({{CF_UNICODETEXT, Bytes(japanese)}});
  EXPECT_TRUE(ui->ClipboardHasText());
  EXPECT_EQ(ui->ClipboardText(), "売上　２，０００円\r\nｶﾀｶﾅ、ひらがな");
}

// CF_TEXT is read in the ANSI code page of CF_LOCALE when the clipboard names one, else
// in the system's (932 here).
TEST_F(ToolkitOnWin32, CfTextIsReadInTheCodePageOfCfLocale) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<LCID> locale;
    const char* text;
  } cases[] = {
      {"Western bytes, English locale", "Caf\xE9 \xA3" "5", 0x0409, "Café £5"},
      {"Japanese bytes, Japanese locale", "\x94\x84\x8F\xE3", 0x0411, "売上"},
      {"Japanese bytes, no locale named", "\x94\x84\x8F\xE3", std::nullopt, "売上"},
      {"Greek bytes, Greek locale", "\xE1\xE2\xE3", 0x0408, "αβγ"},
      // Hindi has no ANSI code page: the system's is used.
      {"Japanese bytes, a Unicode-only locale", "\x94\x84\x8F\xE3", 0x0439, "売上"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<UINT, std::string>> formats{{CF_TEXT, c.bytes + '\0'}};
    if (c.locale) formats.emplace_back(CF_LOCALE, Bytes(*c.locale));
    PutOnClipboard(formats);
    EXPECT_EQ(ui->ClipboardText(), c.text) << c.what;
  }
}

// The user answers the box from another thread, the way a person would.
TEST_F(ToolkitOnWin32, MessageBoxShowsTextAndTitleOverTheActiveFormAndReturnsTheAnswer) {
  struct Seen {
    std::wstring title, text;
    HWND owner = nullptr;
  } seen;
  std::thread user([&] {
    for (int i = 0; i < 100; ++i, Sleep(50)) {
      HWND box = FindWindowW(L"#32770", L"Excelプロセスの管理");
      if (box == nullptr) continue;
      seen.title = TextOf(box);
      seen.owner = GetWindow(box, GW_OWNER);
      EnumChildWindows(
          box,
          [](HWND child, LPARAM data) -> BOOL {
            if (GetDlgCtrlID(child) == 0xFFFF) *reinterpret_cast<std::wstring*>(data) = TextOf(child);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&seen.text));
      PostMessageW(box, WM_COMMAND, IDNO, 0);
      return;
    }
  });
  SetActiveWindow(HwndOf(form));
  const int answer = ui->MessageBox("終了しますか？", MB_YESNO | MB_ICONWARNING, "Excelプロセスの管理");
  user.join();
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(seen.title, L"Excelプロセスの管理");
  EXPECT_EQ(seen.text, L"終了しますか？");
  EXPECT_EQ(seen.owner, HwndOf(form));
}

// The main window's kind with its icon, loaded and unloaded again and again (the
// read-aloud window is, at every switch-off).
class IconForm : public Form {
 public:
  explicit IconForm(WindowSystem& ui) : Form(ui, "IconForm") {}
  Label Label1{*this, "Label1"};

 protected:
  void Design() override {
    SetCaption("アイコン");
    SetClientSize(3000, 1500);
    SetIcon("TORVIMO");
    Label1.SetPlace(100, 100, 1000, 200);
    Label1.SetCaption("ラベル");
  }
};

TEST(IconsOnWin32, EveryLoadSharesTheSameTwoIconsAndNothingPiles) {
  auto ui = MakeWindowSystem();
  IconForm form(*ui);
  auto icons = [&] {
    HWND window = HwndOf(form);
    return std::make_pair(SendMessageW(window, WM_GETICON, ICON_BIG, 0),
                          SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
  };
  const auto first = icons();
  ASSERT_NE(first.first, 0);
  ASSERT_NE(first.second, 0);
  EXPECT_NE(first.first, first.second);
  form.Unload();
  const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  for (int load = 0; load < 50; ++load) {
    EXPECT_EQ(icons(), first) << "load " << load;
    form.Unload();
  }
  // Wine answers 0 for both; on Windows the counts stay where they were.
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi);
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), user);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(first.first), &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

// The process check's boxes come up just after the paste loop brought Excel to the
// front: with no form of ours active, the main window owns the box, and it is in front.
TEST_F(ToolkitOnWin32, WithNoFormActiveTheMainWindowOwnsTheBoxInFront) {
  BorderlessForm later(*ui);
  later.Load();
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TorvimoTestOther";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, wc.lpszClassName, L"Excel", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               300, 300, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(other);
  SetActiveWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  struct Seen {
    HWND owner = nullptr;
    bool front = false;
  } seen;
  std::thread user([&] {
    for (int i = 0; i < 100; ++i, Sleep(50)) {
      HWND box = FindWindowW(L"#32770", L"処理完了");
      if (box == nullptr) continue;
      Sleep(100);
      seen.owner = GetWindow(box, GW_OWNER);
      seen.front = GetForegroundWindow() == box;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return;
    }
  });
  const int answer = ui->MessageBox("完了", MB_OK | MB_ICONINFORMATION, "処理完了");
  user.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(seen.owner, HwndOf(form));
  EXPECT_TRUE(seen.front);

  // With another form of ours active, that one owns the box.
  later.Show();
  SetForegroundWindow(HwndOf(later));
  SetActiveWindow(HwndOf(later));
  ASSERT_EQ(GetActiveWindow(), HwndOf(later));
  seen = Seen{};
  std::thread again([&] {
    for (int i = 0; i < 100; ++i, Sleep(50)) {
      HWND box = FindWindowW(L"#32770", L"処理完了");
      if (box == nullptr) continue;
      seen.owner = GetWindow(box, GW_OWNER);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return;
    }
  });
  ui->MessageBox("完了", MB_OK | MB_ICONINFORMATION, "処理完了");
  again.join();
  EXPECT_EQ(seen.owner, HwndOf(later));
  DestroyWindow(other);
  later.Unload();
}

// The main window closed while its box is up (the session ends, a close from outside):
// the box goes with its owner and answers, the program goes on.
TEST_F(ToolkitOnWin32, ABoxWhoseOwnerClosesMeanwhileEndsWithoutAYes) {
  int unloads = 0;
  form.OnUnload = [&] { ++unloads; };
  HWND window = HwndOf(form);
  HWND seenOwner = nullptr;
  std::thread closer([&] {
    for (int i = 0; i < 100; ++i, Sleep(50)) {
      HWND box = FindWindowW(L"#32770", L"Excelプロセスの管理");
      if (box == nullptr) continue;
      seenOwner = GetWindow(box, GW_OWNER);
      PostMessageW(window, WM_CLOSE, 0, 0);
      return;
    }
  });
  const int answer = ui->MessageBox("終了しますか？", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                                    "Excelプロセスの管理");
  closer.join();
  EXPECT_EQ(seenOwner, window);
  EXPECT_NE(answer, IDYES);
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(form.IsLoaded());
  EXPECT_EQ(FindWindowW(L"#32770", L"Excelプロセスの管理"), nullptr);
}

TEST_F(ToolkitOnWin32, PicturesAndIconComeFromTheResources) {
  for (const char* name : {"CELLFRAME", "SLIDER_LABELS", "HELP"}) {
    HBITMAP picture = PictureFor(name);
    ASSERT_NE(picture, nullptr) << name;
  }
  BITMAP bm{};
  GetObjectW(PictureFor("CELLFRAME"), sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 38);
  EXPECT_EQ(bm.bmHeight, 14);
  GetObjectW(PictureFor("SLIDER_LABELS"), sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 186);
  EXPECT_EQ(bm.bmHeight, 15);
  GetObjectW(PictureFor("HELP"), sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 538);
  EXPECT_EQ(bm.bmHeight, 826);
  EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), L"TORVIMO"), nullptr);
}

}  // namespace
}  // namespace torvimo::platform::windows
