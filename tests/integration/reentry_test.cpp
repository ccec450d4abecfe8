// Handlers of different parts of the program running inside one another: the paste
// loop, the workbook preparation, the clipboard-viewer procedure and the process check's
// boxes all let pending window events run, and any click can be handled there.
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_internal.h"
#include "read_aloud/read_aloud.h"
#include "reentry_fixture.h"

namespace torvimo::testing {
namespace {

namespace win32 = platform::win32;
using sim::Millis;

const std::string kOffHint = "セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。";
const std::string kRestartOnly = "【本ソフト】を閉じて、【本ソフト】を再起動して下さい。";

// ---- presses inside the paste loop ----

// A mouse press in the count box clears the flag, and a press in the same pending
// events switches pasting on again: that press's own loop runs inside the first one
// until the user stops it, and the first call then ends too.
TEST_F(ReentryTest, PressAfterAMousePressNestsALoopThatTheNextPressEnds) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  CopyAt(1500, "一");
  At(2200, [this] {
    user().MouseDown(form1().Text1);
    user().Click(form1().Command5);
  });
  int32_t activeInside = -1;
  std::string captionInside;
  At(3300, [&] {
    activeInside = values().PasteActive;
    captionInside = form1().Command5.Caption();
  });
  CopyAt(3500, "二");
  At(4500, [this] { Press(); });
  RecordStatus();

  Press();  // returns once both loops have returned

  EXPECT_EQ(activeInside, 1);
  EXPECT_EQ(captionInside, kPastingOnCaption);
  // The nested call went on from where the outer one left the active cell. The outer
  // pass then finds the clipboard new against its own last look and pastes it once more.
  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=一", "B1=二", "C1=二"}));
  EXPECT_EQ(CellName(Sheet(xl).activeRow, Sheet(xl).activeColumn), "D1");
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(values().StoppedByToggle, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
  EXPECT_EQ(form1().Text2.Text(), "小数点以下(四捨五入)カンマなしで貼り付けます。");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);

  // Nothing is watching any more.
  desktop.CopyText("三");
  desktop.RunFor(2000);
  EXPECT_EQ(Pasted(xl).size(), 3u);
}

// The cell-frame button while pasting opens the workbook again and shows its hint; the
// loop goes on under it.
TEST_F(ReentryTest, CellFrameButtonInsideTheLoop) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  CopyAt(1500, "一");
  std::string statusAfterFrame, captionAfterFrame;
  At(2200, [&] {
    user().Click(form1().Command1);
    statusAfterFrame = form1().Text2.Text();
    captionAfterFrame = form1().Command5.Caption();
  });
  CopyAt(2600, "二");
  At(3500, [this] { Press(); });

  Press();

  EXPECT_EQ(statusAfterFrame, "現在位置のセル枠を表示します。");
  EXPECT_EQ(captionAfterFrame, kPastingOnCaption);
  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=一", "B1=二"}));
  EXPECT_EQ(xl.workbooks.size(), 2u);  // the user's blank one and book.xlsx, opened once
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
}

// The paste-mode box between a text and a picture: the picture is pasted in the new
// pair's picture member, fitted to its cell.
TEST_F(ReentryTest, PasteModeChangedBetweenATextAndAPicture) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  ASSERT_EQ(form1().Check2.Caption(), "整数");
  CopyAt(1500, "1,234");
  std::string captionAfterText;
  At(2100, [&] { captionAfterText = form1().Check2.Caption(); });
  At(2200, [this] { user().Click(form1().Check2); });
  At(2300, [this] { desktop.CopyPicture(160, 120); });
  std::string captionAfterPicture, statusAfterPicture;
  At(3200, [&] {
    captionAfterPicture = form1().Check2.Caption();
    statusAfterPicture = form1().Text2.Text();
  });
  At(3500, [this] { Press(); });

  Press();

  EXPECT_EQ(captionAfterText, "整数");
  EXPECT_EQ(captionAfterPicture, "画像\u25A1");
  EXPECT_EQ(statusAfterPicture, "画像をセルサイズに合わせて縮小貼り付けます。");
  sim::ExcelSheet& sheet = Sheet(xl);
  ASSERT_EQ(sheet.shapes.size(), 1u);
  EXPECT_DOUBLE_EQ(sheet.shapes[0].left, sheet.ColumnLeft(2));
  EXPECT_DOUBLE_EQ(sheet.shapes[0].width, sheet.ColumnWidthPoints(2));
  EXPECT_DOUBLE_EQ(sheet.shapes[0].height, sheet.RowHeight(1));
  EXPECT_EQ(platform::ToText(sheet.Cell(1, 1)->value), "1234");
  EXPECT_EQ(values().ModeVariant, 0);
}

// The auto-fit runs to its end inside the loop and the loop goes on.
TEST_F(ReentryTest, AutoFitInsideTheLoop) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  CopyAt(1500, "12345678901234");
  std::string statusAfterFit;
  At(2200, [&] {
    user().Click(form1().Command2);
    statusAfterFit = form1().Text2.Text();
  });
  CopyAt(2600, "二");
  At(3500, [this] { Press(); });

  Press();

  sim::ExcelSheet& sheet = Sheet(xl);
  EXPECT_GT(sheet.ColumnWidth(1), sheet.standardWidth);  // fitted to the long number
  EXPECT_EQ(sheet.ColumnWidth(2), sheet.standardWidth);  // "二" came after the fit
  EXPECT_FALSE(statusAfterFit.empty());
  EXPECT_EQ(Pasted(xl).size(), 2u);
  EXPECT_EQ(platform::ToText(sheet.Cell(1, 2)->value), "二");
  EXPECT_EQ(CellName(sheet.activeRow, sheet.activeColumn), "C1");
  EXPECT_TRUE(xl.visible);
  EXPECT_EQ(values().PasteActive, 0);
}

// ---- read-aloud inside the paste loop ----

// The read-aloud switch on, off and on again while copies arrive: every copy is pasted,
// only those made while it is on are spoken, the viewer stays in the chain, and the
// docking timer ticks only where the loop lets events run.
TEST_F(ReentryTest, ReadAloudSwitchedOnAndOffWhilePasting) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  std::vector<Millis> ticks;
  std::function<void()> dock = form1().Timer2.OnTimer;
  form1().Timer2.OnTimer = [&, dock] {
    ticks.push_back(desktop.Now());
    dock();
  };
  auto clickCheck3 = [this] { user().Click(form1().Check3); };
  At(1200, clickCheck3);
  CopyAt(1500, "一");
  At(2200, clickCheck3);
  CopyAt(2500, "二");
  At(3200, clickCheck3);
  CopyAt(3500, "三");
  bool hookedInside = false;
  At(4300, [&] {
    hookedInside = program().viewer.PrevWndProc != 0 && desktop.ClipboardViewer() == form3().hWnd();
  });
  At(4400, [this] { Press(); });
  const Millis start = desktop.Now();

  Press();
  const Millis end = desktop.Now();

  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=一", "B1=二", "C1=三"}));
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"一", "三"}));
  EXPECT_TRUE(hookedInside);
  EXPECT_EQ(form1().Check3.Value(), 1);
  EXPECT_TRUE(form3().IsVisible());
  EXPECT_TRUE(IsTopMost(form3()));
  EXPECT_EQ(desktop.ClipboardViewer(), form3().hWnd());
  EXPECT_EQ(program().viewer.ViewerHwnd, form3().hWnd());
  // While the loop ran, the 10 ms timer came once per pass at most.
  ASSERT_FALSE(ticks.empty());
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 500u) << i;
  EXPECT_LE(ticks.size(), (end - start) / 500 + 1);

  // Back in the message loop it ticks at its interval and docks the window.
  ticks.clear();
  user().DragWindow(form1(), 40, 0);
  desktop.RunFor(200);
  EXPECT_GE(ticks.size(), 15u);
  EXPECT_EQ(OuterRect(form3()).left, OuterRect(form1()).left);
}

// The read-aloud window's close box while pasting: read-aloud ends and the window
// stays closed and out of the chain; the loop goes on pasting.
TEST_F(ReentryTest, ReadAloudWindowClosedWhilePasting) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  user().Click(form1().Check3);
  desktop.speech().clear();
  At(1200, [this] { user().ClickClose(form3()); });
  CopyAt(1500, "一");
  At(2500, [this] { Press(); });

  Press();

  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=一"}));
  EXPECT_EQ(Spoken(), std::vector<std::string>{});
  EXPECT_EQ(form1().Check3.Value(), 0);
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_FALSE(form1().Timer2.Enabled());
  EXPECT_EQ(program().viewer.PrevWndProc, 0);
  EXPECT_EQ(desktop.ClipboardViewer(), 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(values().PasteActive, 0);
}

// ---- the main window closed inside other handlers ----

// Closed inside the paste loop, with the help window open and read-aloud on: the loop
// ends, everything closes, the settings are written, and nothing is pasted, spoken or
// shown after the close.
TEST_F(ReentryTest, MainWindowClosedInsideTheLoopWithHelpAndReadAloudOpen) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  user().Click(form1().Check3);
  user().Click(form1().Command10);
  ASSERT_TRUE(form2().IsVisible());
  desktop.speech().clear();
  const platform::Rect main = OuterRect(form1());
  CopyAt(1500, "読む");
  At(2500, [this] {
    desktop.CopyText("遅い");
    user().ClickClose(form1());
  });
  At(5000, [this] { desktop.CopyText("閉じた後"); });

  Press();
  desktop.RunFor(6000);

  // The copy made with the close is spoken in the shutdown's last pass, before the
  // read-aloud window goes, and not pasted: that pass started after it.
  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=読む"}));
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"読む", "遅い"}));
  ASSERT_FALSE(desktop.speech().empty());
  EXPECT_EQ(desktop.speech().back().flags, 2);  // the closing purge
  EXPECT_FALSE(form2().IsLoaded());
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_EQ(desktop.ClipboardViewer(), 0);
  EXPECT_EQ(program().viewer.PrevWndProc, 0);
  EXPECT_EQ(SettingsFile(), std::to_string(main.left) + "," + std::to_string(main.top) + ",3,1,1\r\n");
  for (platform::Hwnd hwnd : desktop.TopLevelWindows())
    EXPECT_NE(desktop.Window(hwnd)->pid, desktop.ProcessOf(program())) << desktop.Window(hwnd)->className;
  ExpectNothingTouchedAfterTheClose();
}

// Closed while the preparation waits out a busy Excel: the shutdown's own press runs
// inside the retry, and the run and the press around it end without retrying on.
TEST_F(ReentryTest, MainWindowClosedInsideTheBusyRetry) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  desktop.excel().RejectCallsUntil(desktop.Now() + 3600 * 1000);
  CloseAt(500);
  const Millis start = desktop.Now();

  Press();

  EXPECT_LT(desktop.Now() - start, 4000u);
  EXPECT_EQ(xl.Workbook("book.xlsx"), nullptr);
  EXPECT_EQ(values().Closing, 1);
  EXPECT_TRUE(SettingsFile().has_value());
  EXPECT_EQ(LookAtClose().caption, kPastingOffCaption);
  ExpectNothingTouchedAfterTheClose();
}

// Closed inside the busy retry of the preparation that the cell-frame button runs while
// pasting: the shutdown stops pasting, and the button shows nothing afterwards.
TEST_F(ReentryTest, MainWindowClosedInsideTheCellFrameButtonsBusyRetry) {
  ReadyToPaste("3");
  At(1200, [&] {
    desktop.excel().RejectCallsUntil(desktop.Now() + 3600 * 1000);
    desktop.After(500, [this] { user().ClickClose(form1()); });
    user().Click(form1().Command1);
  });

  Press();

  EXPECT_EQ(values().Closing, 1);
  EXPECT_TRUE(SettingsFile().has_value());
  EXPECT_NE(LookAtClose().status, "現在位置のセル枠を表示します。");
  ExpectNothingTouchedAfterTheClose();
}

// Closed while a missing workbook is created, in the single pass of the preparation's
// own press: the workbook is made, and pasting is not turned back on after the close.
TEST_F(ReentryTest, MainWindowClosedInsideTheCreationsOwnPress) {
  StartExcel();
  form1().Text1.SetText("3");
  form1().Text3.SetText("new");
  CloseAt(100);

  Press();

  EXPECT_EQ(desktop.files().count(DesktopPath("new.xlsx")), 1u);
  // The nested press had opened it with pasting off when the window closed.
  EXPECT_EQ(LookAtClose().status, kOffHint + DesktopPath("new.xlsx"));
  EXPECT_EQ(LookAtClose().caption, kPastingOffCaption);
  EXPECT_TRUE(SettingsFile().has_value());
  ExpectNothingTouchedAfterTheClose();
}

// Closed inside the clipboard-viewer procedure's pending events: the read-aloud window
// goes and leaves the chain under the procedure, which then speaks nothing and loads no
// window again; the viewer after it stays in the chain.
TEST_F(ReentryTest, MainWindowClosedInsideTheViewerProcedure) {
  std::vector<uint32_t> otherGot;
  const platform::Hwnd other = JoinOtherViewer([&](uint32_t msg) {
    otherGot.push_back(msg);
  });
  // Off and on again: the read-aloud window joins the chain anew, ahead of the other.
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  ASSERT_EQ(desktop.ClipboardViewer(), form3().hWnd());
  ASSERT_EQ(program().viewer.NextViewerHwnd, other);
  desktop.speech().clear();
  otherGot.clear();

  desktop.After(100, [this] {
    desktop.CopyText("閉じながら");
    // Queued behind the notification, so it runs in the procedure's pending events.
    desktop.After(0, [this] { user().ClickClose(form1()); });
  });
  desktop.RunFor(1000);

  EXPECT_EQ(Spoken(), std::vector<std::string>{});
  EXPECT_FALSE(form3().IsLoaded());
  EXPECT_EQ(desktop.ClipboardViewer(), other);
  EXPECT_TRUE(SettingsFile().has_value());
  ExpectNothingTouchedAfterTheClose();

  otherGot.clear();
  desktop.CopyText("後で");
  desktop.RunFor(10);
  EXPECT_EQ(otherGot, (std::vector<uint32_t>{win32::WM_DRAWCLIPBOARD}));
}

// The process check's boxes, reached from the error report at the second 91 while
// pasting, let events run while the user reads them; closing the main window then
// leaves the report's restart text unwritten.
TEST_F(ReentryTest, MainWindowClosedWhileTheProcessCheckOfTheErrorReportAsks) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  auto closeBooksAndCopy = [&](Millis at) {
    At(at, [this, &xl] {
      // The user closed every workbook.
      while (!xl.workbooks.empty()) desktop.excel().CloseWorkbook(xl, xl.workbooks.back(), false);
    });
    CopyAt(at + 100, "x");
  };
  closeBooksAndCopy(1000);
  Press();  // the first 91
  ASSERT_EQ(values().Err91Count, 1);
  Press();  // off
  ASSERT_EQ(values().PasteActive, 0);
  desktop.files()[DesktopPath("book.xlsx")] = sim::ExcelModel::NewWorkbookFile(sim::xl::kWorkbookDefault);
  closeBooksAndCopy(1000);
  // The first box is read for a while; the user closes the main window meanwhile.
  user().WillAnswerAfter(win32::IDNO, 1000);
  const size_t boxesBefore = desktop.messageBoxes().size();
  bool closedDuringTheBox = false;
  std::function<void()> closeDuringTheBox = [&] {
    closedDuringTheBox = true;
    user().ClickClose(form1());
  };
  // The box comes right after the failing pass; the reading time runs due events.
  At(1800, closeDuringTheBox);

  Press();  // the second 91

  EXPECT_TRUE(closedDuringTheBox);
  ASSERT_EQ(desktop.messageBoxes().size(), boxesBefore + 1);
  EXPECT_EQ(desktop.messageBoxes().back().title, "Excelプロセスの管理");
  EXPECT_EQ(desktop.RunningProcesses("EXCEL.EXE").size(), 2u);
  EXPECT_TRUE(SettingsFile().has_value());
  ExpectNothingTouchedAfterTheClose();
}

// The process check reached at the second 91 without a close: the restart text and the
// counts as the report leaves them, the loop's press keeping pasting shown as on.
TEST_F(ReentryTest, SecondFailure91WhilePastingRunsTheCheckWithEventsDuringItsBoxes) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  user().Click(form1().Check3);
  values().Err91Count = 1;
  At(1000, [this, &xl] {
    // The user closed every workbook.
    while (!xl.workbooks.empty()) desktop.excel().CloseWorkbook(xl, xl.workbooks.back(), false);
  });
  CopyAt(1100, "x");
  // Copied while the user reads the first box: spoken there.
  CopyAt(1900, "箱の間");
  user().WillAnswerAfter(win32::IDYES, 1000);
  user().WillAnswer(win32::IDYES);
  desktop.speech().clear();

  Press();

  EXPECT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_TRUE(desktop.RunningProcesses("EXCEL.EXE").empty());
  EXPECT_EQ(form1().Text2.Text(), kRestartOnly);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(values().Err91Count, 0);
  EXPECT_EQ(values().ExcelProcessesEnded, 0);
  EXPECT_EQ(values().PasteActive, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOnCaption);
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"x", "箱の間"}));
}

// The user's own process check, the main window closed while the first box is read:
// the check goes on to its end, and nothing of the main window is touched.
TEST_F(ReentryTest, MainWindowClosedWhileTheUsersProcessCheckAsks) {
  StartExcel();
  desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  user().WillAnswerAfter(win32::IDYES, 1000);
  user().WillAnswer(win32::IDYES);
  CloseAt(500);

  desktop.RunAsProgram(program(), [this] { form1().Command4.Press(); });

  // The user's two answers still count: every Excel process is ended.
  ASSERT_EQ(desktop.messageBoxes().size(), 3u);
  EXPECT_EQ(desktop.messageBoxes().front().title, "Excelプロセスの管理");
  EXPECT_EQ(desktop.messageBoxes().back().title, "処理完了");
  EXPECT_TRUE(desktop.RunningProcesses("EXCEL.EXE").empty());
  EXPECT_TRUE(SettingsFile().has_value());
  ExpectNothingTouchedAfterTheClose();
}

// Closing while the workbook was deleted: the shutdown's press creates it again and its
// own nested press turns pasting back on, so the shutdown stays in its press until two
// more presses end both loops; then it finishes and nothing is touched.
TEST_F(ReentryTest, ClosedWithTheWorkbookDeletedFinishesAfterTwoPresses) {
  ReadyToPaste("3");
  const std::string book = DesktopPath("book.xlsx");
  At(1200, [&] { desktop.files().erase(book); });
  CloseAt(1700);
  bool stillOpenBetween = false;
  At(4000, [&] {
    stillOpenBetween = !Closed() && form1().IsVisible() && values().PasteActive == 1;
    Press();
  });
  At(6500, [this] { Press(); });

  Press();

  EXPECT_TRUE(stillOpenBetween);
  EXPECT_EQ(desktop.files().count(book), 1u);
  EXPECT_TRUE(SettingsFile().has_value());
  ExpectNothingTouchedAfterTheClose();
}

// ---- inside the clipboard-viewer procedure ----

// A press of the start/stop button inside the viewer procedure's pending events: the
// whole paste session runs inside it, later notifications enter the procedure again,
// and only when the session ends does the first notification go on. What the first
// notification speaks then is the clipboard as it is by that time.
TEST_F(ReentryTest, PasteSessionInsideTheViewerProcedure) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  std::vector<std::string> otherSaw;
  const platform::Hwnd other = JoinOtherViewer([&](uint32_t msg) {
    if (msg == win32::WM_DRAWCLIPBOARD) otherSaw.push_back(desktop.Clipboard().text.value_or(""));
  });
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  user().Click(form1().Check3);  // on, with the read-aloud window ahead of the other viewer
  ASSERT_EQ(program().viewer.NextViewerHwnd, other);
  desktop.speech().clear();
  otherSaw.clear();  // its own join was told of the clipboard

  desktop.After(100, [this] {
    desktop.CopyText("一");
    desktop.After(0, [this] { Press(); });  // handled in the procedure's pending events
  });
  CopyAt(1600, "二");
  std::vector<std::string> otherSawWhilePasting;
  At(2500, [&] { otherSawWhilePasting = otherSaw; });
  At(3100, [this] { Press(); });
  desktop.RunFor(6000);

  // "一" was on the clipboard when the loop started: not pasted.
  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=二"}));
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"二", "二"}));
  EXPECT_EQ(otherSawWhilePasting, (std::vector<std::string>{"二"}));
  EXPECT_EQ(otherSaw, (std::vector<std::string>{"二", "二"}));
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(desktop.ClipboardViewer(), form3().hWnd());
  EXPECT_EQ(program().viewer.NextViewerHwnd, other);
}

// The main window closed inside a paste session that runs inside the viewer procedure:
// the read-aloud window goes two levels under the procedure's own call, which then
// neither speaks nor passes anything on; the other viewer stays in the chain.
TEST_F(ReentryTest, MainWindowClosedInsideAPasteSessionInsideTheViewerProcedure) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  int otherGot = 0;
  const platform::Hwnd other = JoinOtherViewer([&](uint32_t msg) {
    if (msg == win32::WM_DRAWCLIPBOARD) ++otherGot;
  });
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  desktop.speech().clear();
  otherGot = 0;

  desktop.After(100, [this] {
    desktop.CopyText("一");
    desktop.After(0, [this] { Press(); });
  });
  CopyAt(1600, "二");
  CloseAt(2600);
  desktop.RunFor(6000);

  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=二"}));
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"二"}));
  // "二" went on from the nested procedure; "一" never did, its window having gone.
  EXPECT_EQ(otherGot, 1);
  EXPECT_EQ(desktop.ClipboardViewer(), other);
  EXPECT_FALSE(form3().IsLoaded());
  ExpectNothingTouchedAfterTheClose();
}

// Read-aloud switched off inside the viewer procedure's pending events: the window
// leaves the chain and comes back, hidden, under the running procedure; the
// notification is still passed on once, to the viewer the new hook found.
TEST_F(ReentryTest, ReadAloudSwitchedOffInsideTheViewerProcedure) {
  int otherGot = 0;
  const platform::Hwnd other = JoinOtherViewer([&](uint32_t msg) {
    if (msg == win32::WM_DRAWCLIPBOARD) ++otherGot;
  });
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  user().Click(form1().Check3);
  const platform::Hwnd shown = form3().hWnd();
  desktop.speech().clear();
  otherGot = 0;

  desktop.After(100, [this] {
    desktop.CopyText("聞こえない");
    desktop.After(0, [this] { user().Click(form1().Check3); });
  });
  desktop.RunFor(1000);

  EXPECT_EQ(Spoken(), std::vector<std::string>{});
  EXPECT_EQ(otherGot, 1);
  EXPECT_EQ(form1().Check3.Value(), 0);
  ASSERT_TRUE(form3().IsLoaded());
  EXPECT_FALSE(form3().IsVisible());
  EXPECT_NE(form3().hWnd(), shown);
  EXPECT_EQ(desktop.Window(shown), nullptr);
  EXPECT_EQ(desktop.ClipboardViewer(), form3().hWnd());
  EXPECT_EQ(program().viewer.NextViewerHwnd, other);

  otherGot = 0;
  desktop.CopyText("次");
  desktop.RunFor(10);
  EXPECT_EQ(otherGot, 1);
}

// ---- inside the workbook preparation's busy retry ----

// A second press while the preparation waits out a busy Excel switches pasting off and
// runs a preparation of its own, with its own count of retries; both end with the
// general text, and pasting is off.
TEST_F(ReentryTest, SecondPressInsideTheBusyRetryHasItsOwnRetries) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  desktop.excel().RejectCallsUntil(desktop.Now() + 3600 * 1000);
  At(500, [this] { Press(); });
  const Millis start = desktop.Now();

  Press();

  // Outer: a failed attach, the nested press (five attaches, four pauses, one pass),
  // then its own four pauses and four attaches, and its one pass.
  EXPECT_EQ(desktop.Now() - start, 1000u + (9000u + 500u) + 8000u + 500u);
  EXPECT_EQ(xl.Workbook("book.xlsx"), nullptr);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(form1().Text2.Text(), "開いている[ book.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                                      DesktopPath("book.xlsx") + "]");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
}

// ---- the windows' steps inside the paste loop ----

// The help button and the topmost box inside the loop: the windows follow, the help
// window docks at the loop's pending events, and the loop goes on.
TEST_F(ReentryTest, HelpAndTopmostInsideTheLoop) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  user().Click(form1().Check3);
  std::vector<Millis> ticks;
  std::function<void()> dock = form1().Timer1.OnTimer;
  form1().Timer1.OnTimer = [&, dock] {
    ticks.push_back(desktop.Now());
    dock();
  };
  At(1200, [this] { user().Click(form1().Command10); });
  bool helpShown = false, topmostBefore = false;
  At(1700, [&] {
    helpShown = form2().IsVisible() && form1().HelpShown == 1;
    topmostBefore = IsTopMost(form1()) && IsTopMost(form2()) && IsTopMost(form3());
    user().Click(form1().Check4);
  });
  bool anyTopmostAfter = true;
  std::string statusAfter;
  int32_t helpOffset = 0;
  At(2000, [&] {
    helpOffset = OuterRect(form2()).left - OuterRect(form1()).right;
    user().DragWindow(form1(), 0, 60);
  });
  At(2300, [&] {
    anyTopmostAfter = IsTopMost(form1()) || IsTopMost(form2()) || IsTopMost(form3());
    statusAfter = form1().Text2.Text();
  });
  CopyAt(2500, "一");
  At(3500, [this] { Press(); });
  const Millis start = desktop.Now();

  Press();
  const Millis end = desktop.Now();

  EXPECT_TRUE(helpShown);
  EXPECT_TRUE(topmostBefore);
  EXPECT_FALSE(anyTopmostAfter);
  EXPECT_EQ(statusAfter, "フォームが[最背面]になります。");
  EXPECT_EQ(form1().Check4.ToolTip(), "フォーム[最背面]");
  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=一"}));
  ASSERT_FALSE(ticks.empty());
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 500u) << i;
  EXPECT_LE(ticks.size(), (end - start) / 500 + 1);
  // The help window followed the dragged main window.
  const platform::Rect main = OuterRect(form1());
  EXPECT_EQ(OuterRect(form2()).left - main.right, helpOffset);
  EXPECT_EQ(OuterRect(form2()).top, main.top);
}

// ---- the main window closed at the loop's other pending events ----

// Closed at the pending events of a paste in hand: the loop returns there, before the
// after-paste steps, so the active cell stays and nothing more is shown.
struct ClosePoint {
  const char* name;
  bool picture;  // else text
};
void PrintTo(const ClosePoint& c, std::ostream* os) { *os << c.name; }

class CloseInsideAPasteTest : public ReentryTest, public ::testing::WithParamInterface<ClosePoint> {};

TEST_P(CloseInsideAPasteTest, LoopReturnsThereWithoutTheStepsAfter) {
  const ClosePoint& c = GetParam();
  sim::ExcelInstance& xl = ReadyToPaste("3");
  if (c.picture) {
    user().Click(form1().Check2);
    user().Click(form1().Check2);
    user().Click(form1().Check2);  // 画像□: the fitting variant
    ASSERT_EQ(form1().Check2.Caption(), "画像\u25A1");
    // The status line's picture text comes before the 300 ms wait and its events.
    std::function<void()> before = form1().Text2.OnChange;
    form1().Text2.OnChange = [this, before] {
      if (before) before();
      if (form1().Text2.Text() == "画像をセルサイズに合わせて縮小貼り付けます。" && !Closed())
        desktop.After(0, [this] { user().ClickClose(form1()); });
    };
    At(1500, [this] { desktop.CopyPicture(100, 80); });
  } else {
    // The Esc key posted to Excel arrives at the new-content steps' pending events; the
    // window is the opened workbook's own.
    At(1400, [this] {
      desktop.Window(values().ExcelHwnd)->ownProc = [this](uint32_t msg, platform::WParam, platform::LParam) {
        if (msg == win32::WM_KEYUP && !Closed()) user().ClickClose(form1());
        return platform::LResult{0};
      };
    });
    CopyAt(1500, "一");
  }

  Press();

  sim::ExcelSheet& sheet = Sheet(xl);
  EXPECT_EQ(CellName(sheet.activeRow, sheet.activeColumn), "A1");
  if (c.picture) {
    EXPECT_EQ(sheet.shapes.size(), 1u);
  } else {
    EXPECT_EQ(Pasted(xl), std::vector<std::string>{});
  }
  EXPECT_TRUE(SettingsFile().has_value());
  ExpectNothingTouchedAfterTheClose();
}

const ClosePoint kClosePoints[] = {
    {"AfterTheEscKey", false},
    {"AfterAFittedPicture", true},
};

INSTANTIATE_TEST_SUITE_P(Points, CloseInsideAPasteTest, ::testing::ValuesIn(kClosePoints),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- two copies of the program ----

// Two copies of the program (two users) on one desktop, both in the viewer chain: one
// pastes, the other reads aloud; each copy answers with its own state, and when the
// reading one closes the pasting one stays in the chain.
TEST_F(ReentryTest, TwoCopiesInTheChainOnePastesTheOtherReads) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  Program* second = desktop.StartProgram(desktop.ProgramFolder() + "\\torvimo.exe", "other");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->viewer.NextViewerHwnd, form3().hWnd());
  user().Click(second->form1.Check3);
  desktop.speech().clear();
  CopyAt(1500, "両方");
  At(2300, [&] { user().ClickClose(second->form1); });
  CopyAt(2600, "一方");
  At(3500, [this] { Press(); });

  Press();

  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=両方", "B1=一方"}));
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"両方"}));
  EXPECT_TRUE(second->values.MainWindowClosed);
  EXPECT_EQ(desktop.ClipboardViewer(), form3().hWnd());
  EXPECT_EQ(program().viewer.NextViewerHwnd, 0);

  // The first copy still hears the clipboard.
  user().Click(form1().Check3);
  desktop.speech().clear();
  desktop.CopyText("まだ聞こえる");
  desktop.RunFor(10);
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"まだ聞こえる"}));
}

// The other way round: the older copy reads aloud and is closed while the newer one,
// ahead of it in the chain, pastes; the newer copy's procedure takes the chain change.
TEST_F(ReentryTest, TwoCopiesTheOlderClosedWhileTheNewerPastes) {
  sim::ExcelInstance& xl = ReadyToPaste("3");
  Program* second = desktop.StartProgram(desktop.ProgramFolder() + "\\torvimo.exe", "other");
  ASSERT_NE(second, nullptr);
  second->values.ExcelHwnd = xl.hwnd;
  second->form1.Text1.SetText("3");
  second->form1.Text3.SetText("book");
  user().Click(form1().Check3);
  desktop.speech().clear();
  CopyAt(1500, "両方");
  CloseAt(2300);
  CopyAt(2600, "一方");
  At(3500, [&] { user().Click(second->form1.Command5); });

  user().Click(second->form1.Command5);

  EXPECT_EQ(Pasted(xl), (std::vector<std::string>{"A1=両方", "B1=一方"}));
  EXPECT_EQ(Spoken(), (std::vector<std::string>{"両方"}));
  EXPECT_EQ(desktop.ClipboardViewer(), second->form3.hWnd());
  EXPECT_EQ(second->viewer.NextViewerHwnd, 0);
  EXPECT_EQ(second->values.PasteActive, 0);
  EXPECT_EQ(second->form1.Command5.Caption(), kPastingOffCaption);
  ExpectNothingTouchedAfterTheClose(true);  // the other copy pasted on
}

}  // namespace
}  // namespace torvimo::testing
