// The workbook preparation: the existing workbook opened, a missing one created, and
// the failures it answers itself or passes on.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_internal.h"
#include "paste_fixture.h"
#include "simulated/services/services.h"

namespace torvimo::testing {
namespace {

namespace err = platform::err;
using sim::Millis;

const std::string kWaitAndRetry = "少し待機してから再試行して下さい。";
const std::string kPastingOffHint = "セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。";

class PreparationTest : public PasteTest {
 protected:
  void PutWorkbook(const std::string& file, int32_t format = sim::xl::kWorkbookDefault) {
    desktop.files()[DesktopPath(file)] = sim::ExcelModel::NewWorkbookFile(format);
  }
  std::optional<int32_t> SavedFormat(const std::string& file) {
    auto it = desktop.files().find(DesktopPath(file));
    if (it == desktop.files().end()) return std::nullopt;
    auto decoded = sim::ExcelModel::DecodeWorkbookFile(it->second);
    if (!decoded) return -1;
    return decoded->fileFormat;
  }
  void Press() { user().Click(form1().Command5); }
  void StopAfter(Millis delay) {
    desktop.After(delay, [this] { user().MouseDown(form1().Text1); });
  }
  bool HasOpen(sim::ExcelInstance& excel, const std::string& name) {
    for (const auto& book : excel.workbooks)
      if (book->name == name) return true;
    return false;
  }
  // The preparation alone, as a press that switched pasting on runs it.
  void Prepare() {
    values().PasteActive = 1;
    ShowPastingOnLook(program());
    form1().Command8.Press();
  }
  // The busy settings that a first attach makes, as if one had run before.
  void BusySettingsOfAnEarlierAttach() {
    program().automation.SetServerBusyRaiseError(true);
    program().automation.SetServerBusyTimeout(1000);
  }
  // How many rejections of one call make the automation runtime give up on it.
  static int RejectionsPerFailedCall() { return static_cast<int>(1000 / sim::kBusyRetryStep) + 1; }
};

// ---- road A ----

TEST_F(PreparationTest, ExistingWorkbookOpensInTheRunningExcel) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  RecordStatus();

  Prepare();

  EXPECT_EQ(statusTexts, std::vector<std::string>{texts::kCopyToPaste + DesktopPath("book.xlsx")});
  EXPECT_TRUE(excel.visible);
  EXPECT_TRUE(HasOpen(excel, "book.xlsx"));
  EXPECT_EQ(values().ExcelHwnd, excel.hwnd);
  EXPECT_EQ(form1().Text6.Text(), std::to_string(excel.hwnd));
  EXPECT_EQ(form1().Text5.Text(), std::to_string(excel.pid));
  EXPECT_EQ(values().TitleHasBook, "有り");
  EXPECT_EQ(desktop.excel().Instances().size(), 1u);
}

TEST_F(PreparationTest, TitleWithoutExtensionGivesNo) {
  StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().SetTitlesWithoutExtension(true);
  Prepare();
  EXPECT_EQ(values().TitleHasBook, "無し");
}

TEST_F(PreparationTest, PastingOffLookShowsItsHint) {
  StartExcel();
  PutWorkbook("book.xlsm", sim::xl::kMacroEnabled);
  form1().Text3.SetText("book.xlsm");
  ShowPastingOffLook(program());
  form1().Command8.Press();
  EXPECT_EQ(form1().Text2.Text(), kPastingOffHint + DesktopPath("book.xlsm"));
}

// No Excel runs: a visible one with alerts off is started and opens the workbook.
TEST_F(PreparationTest, NoExcelRunningStartsAVisibleOne) {
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  ShowPastingOffLook(program());
  RecordStatus();

  form1().Command8.Press();

  EXPECT_EQ(statusTexts, (std::vector<std::string>{kPastingOffHint + DesktopPath("book.xlsx"),
                                                   texts::kCopyToPaste + DesktopPath("book.xlsx")}));
  ASSERT_EQ(desktop.excel().Instances().size(), 1u);
  sim::ExcelInstance& started = *desktop.excel().Instances().front();
  EXPECT_TRUE(started.visible);
  EXPECT_FALSE(started.displayAlerts);
  EXPECT_TRUE(HasOpen(started, "book.xlsx"));
  EXPECT_EQ(values().ExcelHwnd, started.hwnd);
}

// After the recovery failures go to the caller: here the report of the press.
TEST_F(PreparationTest, FailureAfterTheRecoveryReachesTheReport) {
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().InjectFault("Open", err::kExcelFailure);
  values().TitleHasBook = "有り";
  Press();
  EXPECT_EQ(form1().Text2.Text(), "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。2[" +
                                      DesktopPath("book.xlsx") + "]");
  EXPECT_EQ(values().PasteActive, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOnCaption);
}

TEST_F(PreparationTest, FirstAttachWaitsOncePerRun) {
  StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  Millis before = desktop.Now();
  Prepare();
  EXPECT_EQ(desktop.Now() - before, 800u);
  EXPECT_TRUE(values().FirstAttachDone);
  before = desktop.Now();
  Prepare();
  EXPECT_EQ(desktop.Now() - before, 0u);
}

TEST_F(PreparationTest, ClosingWithExistingWorkbookDoesNoExcelWork) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  values().Closing = 1;
  values().ExcelHwnd = 4242;
  values().TitleHasBook = "無し";
  const Millis before = desktop.Now();
  RecordStatus();

  Prepare();

  EXPECT_EQ(statusTexts, std::vector<std::string>{texts::kCopyToPaste + DesktopPath("book.xlsx")});
  EXPECT_EQ(desktop.Now(), before);
  EXPECT_FALSE(HasOpen(excel, "book.xlsx"));
  EXPECT_EQ(values().ExcelHwnd, 4242);
  EXPECT_EQ(values().TitleHasBook, "無し");
  EXPECT_FALSE(values().FirstAttachDone);
}

TEST_F(PreparationTest, ClosingWithMissingWorkbookStillCreatesIt) {
  StartExcel();
  form1().Text3.SetText("book");
  values().Closing = 1;
  RecordStatus();
  Prepare();
  EXPECT_EQ(SavedFormat("book.xlsx"), 51);
  EXPECT_EQ(CountStatus("デスクトップに[ book.xlsx ]を作成しました。"), 1u);
  EXPECT_EQ(CountStatus("お待ち下さい"), 1u);  // Command5 was pressed
}

// ---- road B ----

struct CreateCase {
  const char* name;
  std::string typed;
  std::string file;
  int32_t format;
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateTest : public PreparationTest, public ::testing::WithParamInterface<CreateCase> {};

// A press that switched pasting on: created by a hidden Excel, opened by the nested
// press, and pasting back on.
TEST_P(CreateTest, MissingWorkbookIsCreatedThenOpened) {
  const CreateCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel();
  form1().Text3.SetText(c.typed);
  RecordStatus();
  int32_t activeWhileLooping = -1;
  std::string captionWhileLooping;
  desktop.After(2000, [&] {
    activeWhileLooping = values().PasteActive;
    captionWhileLooping = form1().Command5.Caption();
  });
  StopAfter(2100);

  Press();

  EXPECT_EQ(SavedFormat(c.file), c.format);
  const std::string path = DesktopPath(c.file);
  const std::vector<std::string> expected = {
      "お待ち下さい",
      "ファイルは存在しません: " + path,
      "デスクトップに[ " + c.file + " ]を作成しました。",
      "お待ち下さい",
      kPastingOffHint + path,
      texts::kCopyToPaste + path,
  };
  EXPECT_EQ(std::vector<std::string>(statusTexts.begin(),
                                     statusTexts.begin() + std::min(statusTexts.size(), expected.size())),
            expected);
  EXPECT_EQ(activeWhileLooping, 1);
  EXPECT_EQ(captionWhileLooping, kPastingOnCaption);
  // The hidden Excel has quit; the user's one has the new workbook open.
  EXPECT_EQ(desktop.excel().Instances().size(), 1u);
  EXPECT_TRUE(HasOpen(excel, c.file));
  EXPECT_EQ(values().ExcelHwnd, excel.hwnd);
}

const CreateCase kCreateCases[] = {
    {"NoExtension", "book", "book.xlsx", 51},
    {"Xlsx", "book.xlsx", "book.xlsx", 51},
    {"MacroEnabled", "report.xlsm", "report.xlsm", 52},
    {"Binary", "data.xlsb", "data.xlsb", 50},
    {"Excel8", "old.xls", "old.xls", 56},
    {"TwoDots", "a.b.xls", "a.b.xls", 56},
};

INSTANTIATE_TEST_SUITE_P(Formats, CreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// From the cell-frame button: nothing saved, and the nested press refuses the name.
TEST_F(PreparationTest, UnknownExtensionIsNotSaved) {
  StartExcel();
  form1().Text3.SetText("notes.csv");
  values().PasteActive = 1;
  RecordStatus();

  user().Click(form1().Command1);

  EXPECT_FALSE(SavedFormat("notes.csv").has_value());
  desktop.RunFor(sim::kDefaultQuitDelay);  // the hidden Excel ends a while after its Quit
  EXPECT_EQ(desktop.excel().Instances().size(), 1u);
  EXPECT_EQ(statusTexts, (std::vector<std::string>{
                             "ファイルは存在しません: " + DesktopPath("notes.csv"),
                             "デスクトップに[ notes.csv ]を作成しました。",
                             "拡張子の形式は [xlsx] [xlsm] [xlsb] [xls] が使用できます。",
                             "現在位置のセル枠を表示します。",
                         }));
  EXPECT_EQ(values().StoppedByToggle, 0);
  EXPECT_EQ(values().PasteActive, 1);
}

TEST_F(PreparationTest, EmptyNameFromTheCellFrameButton) {
  StartExcel();
  form1().Text3.SetText("");
  values().PasteActive = 1;
  RecordStatus();

  user().Click(form1().Command1);

  EXPECT_EQ(statusTexts, (std::vector<std::string>{
                             "ファイルは存在しません: " + DesktopPath(".xlsx"),
                             "ファイル名を記載してください  ↑",
                             "現在位置のセル枠を表示します。",
                         }));
  desktop.RunFor(sim::kDefaultQuitDelay);
  EXPECT_EQ(desktop.excel().Instances().size(), 1u);
  EXPECT_EQ(desktop.files().count(DesktopPath(".xlsx")), 0u);
  EXPECT_TRUE(form1().Text3.HasFocus());
}

// A press that switched pasting off, for a workbook deleted while pasting: the nested
// press switches it on and runs until stopped.
TEST_F(PreparationTest, StoppingPressWithWorkbookGone) {
  StartExcel();
  form1().Text3.SetText("book");
  values().PasteActive = 1;
  ShowPastingOnLook(program());
  StopAfter(1500);
  Press();
  EXPECT_EQ(SavedFormat("book.xlsx"), 51);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(values().StoppedByToggle, 0);
}

TEST_F(PreparationTest, SaveAsRefusedLeavesTheHiddenExcelRunning) {
  StartExcel();
  form1().Text3.SetText("bo?ok");
  desktop.excel().InjectFault("SaveAs", err::kExcelFailure);
  StopAfter(1000);
  Press();
  // The press goes on into the loop after the red text; the text stays red.
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  ASSERT_EQ(desktop.excel().Instances().size(), 2u);
  sim::ExcelInstance& hidden = *desktop.excel().Instances().back();
  EXPECT_FALSE(hidden.visible);
  EXPECT_EQ(hidden.workbooks.size(), 1u);
  EXPECT_FALSE(SavedFormat("bo?ok.xlsx").has_value());
}

TEST_F(PreparationTest, SaveAsRefusedText) {
  StartExcel();
  form1().Text3.SetText("book");
  desktop.excel().InjectFault("SaveAs", err::kExcelFailure);
  Prepare();
  EXPECT_EQ(form1().Text2.Text(), "開いている[ book.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                                      DesktopPath("book.xlsx") + "]");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
}

TEST_F(PreparationTest, ExcelFailingToStart) {
  form1().Text3.SetText("book");
  values().Err91Count = 1;
  desktop.excel().SetStartFails(true);
  Prepare();
  EXPECT_EQ(form1().Text2.Text(), std::string(texts::kRestartInOrder) + "[" + DesktopPath("book.xlsx") + "]");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(values().Err91Count, 0);
  EXPECT_FALSE(SavedFormat("book.xlsx").has_value());
}

// ---- busy Excel ----

// Each busy failure below takes the runtime's 1000 ms of retrying; each retry of the
// preparation shows its text, lets events run and pauses 1000 ms. A text shown again is
// no change of the status line, so the retries are told by the clock.
TEST_F(PreparationTest, BusyDuringTheAttachIsRetriedFourTimes) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().RejectCallsUntil(desktop.Now() + 3600 * 1000);
  RecordStatus();
  const Millis before = desktop.Now();

  Prepare();

  // Five attaches, four pauses between them.
  EXPECT_EQ(desktop.Now() - before, 5 * 1000u + 4 * 1000u);
  EXPECT_EQ(statusTexts, (std::vector<std::string>{
                             texts::kCopyToPaste + DesktopPath("book.xlsx"),
                             kWaitAndRetry,
                             "開いている[ book.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                                 DesktopPath("book.xlsx") + "]",
                         }));
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_FALSE(HasOpen(excel, "book.xlsx"));
  EXPECT_FALSE(values().FirstAttachDone);
}

TEST_F(PreparationTest, BusyAttachThatClearsGoesOn) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().RejectCallsUntil(desktop.Now() + 3500);
  const Millis before = desktop.Now();
  Prepare();
  // Two failed attaches and their pauses, the third attach, the first attach's 800 ms.
  EXPECT_EQ(desktop.Now() - before, 2 * 1000u + 2 * 1000u + 800u);
  EXPECT_TRUE(HasOpen(excel, "book.xlsx"));
  EXPECT_EQ(form1().Text2.Text(), kWaitAndRetry);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
}

// The count is per run, whichever steps the rejections meet.
TEST_F(PreparationTest, BusyWhileAddingAndSavingEndsAtTheFifth) {
  StartExcel();
  form1().Text3.SetText("book");
  BusySettingsOfAnEarlierAttach();
  desktop.excel().InjectFault("Add", err::kCallRejected, 2 * RejectionsPerFailedCall());
  desktop.excel().InjectFault("SaveAs", err::kCallRejected, 3 * RejectionsPerFailedCall());
  RecordStatus();
  const Millis before = desktop.Now();

  Prepare();

  EXPECT_EQ(desktop.Now() - before, 5 * 1000u + 4 * 1000u);
  EXPECT_EQ(form1().Text2.Text(), "開いている[ book.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                                      DesktopPath("book.xlsx") + "]");
  EXPECT_FALSE(SavedFormat("book.xlsx").has_value());
  // The hidden Excel stays with its unsaved workbook.
  ASSERT_EQ(desktop.excel().Instances().size(), 2u);
  EXPECT_EQ(desktop.excel().Instances().back()->workbooks.size(), 1u);
}

TEST_F(PreparationTest, BusySaveRetriedFourTimesThenSaved) {
  StartExcel();
  form1().Text3.SetText("book");
  BusySettingsOfAnEarlierAttach();
  desktop.excel().InjectFault("SaveAs", err::kCallRejected, 4 * RejectionsPerFailedCall());
  RecordStatus();
  const Millis before = desktop.Now();
  Prepare();
  // Four failed saves and pauses; then the nested press waits 800 ms at its first
  // attach and makes its single pass of 500 ms.
  EXPECT_EQ(desktop.Now() - before, 4 * 1000u + 4 * 1000u + 800u + 500u);
  EXPECT_EQ(SavedFormat("book.xlsx"), 51);
  EXPECT_EQ(CountStatus("デスクトップに[ book.xlsx ]を作成しました。"), 1u);
  EXPECT_EQ(values().PasteActive, 1);
}

TEST_F(PreparationTest, BusyWhileOpeningReachesTheReport) {
  StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().InjectFault("Open", err::kCallRejected, -1);
  RecordStatus();
  StopAfter(100);
  Press();
  EXPECT_EQ(CountStatus(kWaitAndRetry), 0u);
  EXPECT_EQ(form1().Text2.Text(), "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
}

// Events run while the preparation waits out a busy Excel.
TEST_F(PreparationTest, InputBoxPressDuringTheRetryStopsPasting) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().RejectCallsUntil(desktop.Now() + 1500);
  // Due when the first attach has failed and events run.
  desktop.After(500, [this] { user().MouseDown(form1().Text3); });
  Prepare();
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_TRUE(HasOpen(excel, "book.xlsx"));
}

// ---- steps that the outcome alone does not show ----

// Road B's calls on its hidden Excel, in order: alerts off just around SaveAs, the
// workbook closed without saving, the process noted before the Quit.
TEST_F(PreparationTest, RoadBCallsItsHiddenExcelInThisOrder) {
  StartExcel();
  form1().Text3.SetText("old.xls");
  Prepare();
  int hidden = 0;
  for (const sim::ExcelCall& call : desktop.excel().Calls())
    if (call.member == "CreateObject") hidden = call.instance;
  ASSERT_NE(hidden, 0);
  std::vector<std::string> calls;
  for (const sim::ExcelCall& call : desktop.excel().Calls()) {
    if (call.instance != hidden) continue;
    std::string text = call.object + "." + call.member;
    for (const platform::Variant& arg : call.args) text += " " + platform::ToText(arg);
    calls.push_back(text);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "Excel.Application.CreateObject",
                       "Application.Workbooks",
                       "Workbooks.Add",
                       "Application.DisplayAlerts False",
                       "Workbook.SaveAs " + DesktopPath("old.xls") + " 56",
                       "Application.DisplayAlerts True",
                       "Workbook.Close False",
                       "Application.Hwnd",
                       "Application.Quit",
                   }));
  // Format 56's question was taken silently, with the alerts off.
  ASSERT_EQ(desktop.excel().Questions().size(), 1u);
  EXPECT_FALSE(desktop.excel().Questions().front().answered);
}

// An Excel that stands hidden in the running object table is shown before the workbook
// opens in it.
TEST_F(PreparationTest, AHiddenRunningExcelIsMadeVisible) {
  sim::ExcelInstance& hidden = desktop.excel().StartInstance({.visible = false});
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  Prepare();
  EXPECT_TRUE(hidden.visible);
  ASSERT_NE(hidden.Workbook("book.xlsx"), nullptr);
  EXPECT_TRUE(desktop.Window(hidden.Workbook("book.xlsx")->hwnd)->visible);
}

// A busy answer lets the pending events run first and then pauses: an event already due
// runs at the moment of the rejection, not a second later.
TEST_F(PreparationTest, TheBusyRetryLetsEventsRunBeforeItsPause) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().RejectCallsUntil(excel, desktop.Now() + 1500);
  const Millis start = desktop.Now();
  std::optional<Millis> ranAt;
  desktop.After(10, [&] { ranAt = desktop.Now(); });
  Prepare();
  // The attach is retried by the runtime for its 1000 ms, then rejected.
  ASSERT_TRUE(ranAt.has_value());
  EXPECT_EQ(*ranAt - start, 1000u);
  EXPECT_TRUE(HasOpen(excel, "book.xlsx"));
}

// A 91 at the attach: the recovery's text has the 91 in front, and its Excel opens the
// workbook after the first attach's 800 ms.
TEST_F(PreparationTest, Failure91AtTheAttachRecoversWithItsOwnText) {
  StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().InjectFault("GetActiveObject", err::kObjectMissing);
  RecordStatus();
  const Millis start = desktop.Now();
  Prepare();
  EXPECT_EQ(statusTexts, (std::vector<std::string>{texts::kCopyToPaste + DesktopPath("book.xlsx"),
                                                   "91" + std::string(texts::kCopyToPaste) + DesktopPath("book.xlsx")}));
  EXPECT_EQ(desktop.Now() - start, 800u) << "the first attach's wait after a recovery";
  ASSERT_EQ(desktop.excel().Instances().size(), 2u);
  sim::ExcelInstance& started = *desktop.excel().Instances().back();
  EXPECT_TRUE(started.visible);
  EXPECT_FALSE(started.displayAlerts);
  EXPECT_TRUE(HasOpen(started, "book.xlsx"));
}

// A recovery on road B: the hidden Excel cannot be made (429); a visible one with alerts
// off takes its place, creates the workbook and is told to quit; the nested press then
// starts its own Excel once that one has gone, and opens the workbook.
TEST_F(PreparationTest, ARecoveryOnRoadBCreatesTheWorkbookInTheRecoverysExcel) {
  form1().Text3.SetText("book");
  desktop.excel().InjectFault("CreateObject", err::kCannotCreate);
  RecordStatus();
  Prepare();
  EXPECT_EQ(statusTexts.at(1), texts::kCopyToPaste + DesktopPath("book.xlsx"));
  EXPECT_EQ(SavedFormat("book.xlsx"), 51);
  EXPECT_EQ(CountStatus("デスクトップに[ book.xlsx ]を作成しました。"), 1u);
  ASSERT_EQ(desktop.excel().Instances().size(), 1u);
  sim::ExcelInstance& opened = *desktop.excel().Instances().front();
  EXPECT_TRUE(HasOpen(opened, "book.xlsx"));
  EXPECT_EQ(values().PasteActive, 1);
  EXPECT_EQ(form1().Text2.Text(), texts::kCopyToPaste + DesktopPath("book.xlsx"));
}

// The recovery itself fails: Excel cannot start. The failure passes to the press's report.
TEST_F(PreparationTest, AFailureInsideTheRecoveryReachesTheReport) {
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.excel().SetStartFails(true);
  StopAfter(100);
  Press();
  EXPECT_EQ(form1().Text2.Text(), "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(values().PasteActive, 1);
}

// A workbook name that code page 932 lacks never shows in the ANSI title.
TEST_F(PreparationTest, ANameOutsideTheAnsiCodePageGivesNo) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("한글.xlsx");
  form1().Text3.SetText("한글");
  Prepare();
  EXPECT_TRUE(HasOpen(excel, "한글.xlsx"));
  EXPECT_EQ(values().TitleHasBook, "無し");
}

// FileExists failing counts as the file being there: road A, whose open then fails.
TEST_F(PreparationTest, AFailingFileExistsTakesRoadA) {
  StartExcel();
  form1().Text3.SetText("book");
  sim::Services& services = sim::ServicesOf(desktop);
  // The preparation's calls: the shell, its Desktop folder, the file-system object, FileExists.
  services.FailCall(services.AutomationCalls() + 4, 1004);
  RecordStatus();
  Prepare();
  EXPECT_EQ(CountStatus("ファイルは存在しません: " + DesktopPath("book.xlsx")), 0u);
  EXPECT_FALSE(SavedFormat("book.xlsx").has_value());
}

}  // namespace
}  // namespace torvimo::testing
