// The start/stop button, its error report and the cell-frame button.
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_internal.h"
#include "paste_fixture.h"

namespace torvimo::testing {
namespace {

namespace win32 = platform::win32;
using sim::Millis;

const std::string kExtensionText = "拡張子の形式は [xlsx] [xlsm] [xlsb] [xls] が使用できます。";

class StartStopTest : public PasteTest {
 protected:
  void PutWorkbook(const std::string& file, int32_t format = sim::xl::kWorkbookDefault) {
    desktop.files()[DesktopPath(file)] = sim::ExcelModel::NewWorkbookFile(format);
  }
  void Press() { user().Click(form1().Command5); }
  // The user stops pasting with a mouse press in the count box.
  void StopAfter(Millis delay) {
    desktop.After(delay, [this] { user().MouseDown(form1().Text1); });
  }
  void PressAfter(Millis delay) {
    desktop.After(delay, [this] { user().Click(form1().Command5); });
  }
  void CopyAfter(Millis delay, const std::string& text) {
    desktop.After(delay, [this, text] { desktop.CopyText(text); });
  }
  bool HasOpen(sim::ExcelInstance& excel, const std::string& name) {
    for (const auto& book : excel.workbooks)
      if (book->name == name) return true;
    return false;
  }
};

// ---- file-name checks ----

struct NameCase {
  const char* name;
  std::string typed;
  std::string file;  // the workbook it makes and opens; empty when refused
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class FileNameTest : public StartStopTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, NameIsTakenOrRefused) {
  const NameCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel(1, 1);
  form1().Text3.SetText(c.typed);
  form1().Text2.SetForeColour(kStatusRed);
  StopAfter(3000);

  Press();

  if (c.file.empty()) {
    EXPECT_EQ(form1().Text2.Text(), kExtensionText);
    EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
    EXPECT_EQ(values().StoppedByToggle, 0);
    EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
    EXPECT_EQ(desktop.files().count(DesktopPath(c.typed)), 0u);
    EXPECT_EQ(desktop.excel().Instances().size(), 1u);
  } else {
    EXPECT_NE(form1().Text2.Text(), kExtensionText);
    EXPECT_EQ(desktop.files().count(DesktopPath(c.file)), 1u) << c.file;
    EXPECT_TRUE(HasOpen(excel, c.file));
  }
  EXPECT_EQ(values().PasteActive, 0);
}

const NameCase kNameCases[] = {
    {"Plain", "book", "book.xlsx"},
    {"Xlsx", "book.xlsx", "book.xlsx"},
    {"TwoDotsXls", "a.b.xls", "a.b.xls"},
    {"BakXlsm", "book.bak.xlsm", "book.bak.xlsm"},
    {"OnlyExtension", ".xlsb", ".xlsb"},
    {"SpacesOnly", "   ", "   .xlsx"},
    {"UpperCase", "book.XLSX", ""},
    {"MixedCase", "book.Xlsm", ""},
    {"DotLast", "book.", ""},
    {"Csv", "book.csv", ""},
    {"BakAfterXlsx", "book.xlsx.bak", ""},
    {"DecimalInName", "report 1.5", ""},
};

INSTANTIATE_TEST_SUITE_P(Names, FileNameTest, ::testing::ValuesIn(kNameCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(StartStopTest, EmptyCountAndEmptyName) {
  StartExcel();
  form1().Text1.SetText("");
  form1().Text3.SetText("");
  form1().Text2.SetForeColour(kStatusRed);
  Press();
  EXPECT_EQ(form1().Text1.Text(), "1");
  EXPECT_EQ(form1().Text2.Text(), "ファイル名を記載してください  ↑");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
  EXPECT_TRUE(form1().Text3.HasFocus());
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
}

TEST_F(StartStopTest, SecondPressStopsAndBothClicksEnd) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  std::string captionWhilePasting;
  int32_t activeWhilePasting = -1;
  desktop.After(1000, [&] {
    captionWhilePasting = form1().Command5.Caption();
    activeWhilePasting = values().PasteActive;
  });
  PressAfter(2000);

  Press();

  EXPECT_EQ(captionWhilePasting, kPastingOnCaption);
  EXPECT_EQ(activeWhilePasting, 1);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(values().StoppedByToggle, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
  EXPECT_EQ(form1().Text2.Text(),
            "セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。" +
                DesktopPath("book.xlsx"));
  EXPECT_TRUE(HasOpen(excel, "book.xlsx"));
  EXPECT_EQ(values().ExcelHwnd, excel.hwnd);
}

// A copy made just before the stopping press is still pasted; the nested pass pastes nothing.
TEST_F(StartStopTest, CopyBeforeTheStoppingPressIsPasted) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  form1().Text1.SetText("3");
  CopyAfter(1900, "last");
  PressAfter(1950);
  Press();
  ASSERT_NE(excel.ActiveWorkbook(), nullptr);
  sim::ExcelSheet& sheet = excel.ActiveWorkbook()->ActiveSheet();
  ASSERT_NE(sheet.Cell(1, 1), nullptr);
  EXPECT_EQ(sheet.Cell(1, 1)->value, platform::Variant("last"));
  EXPECT_EQ(sheet.Cell(1, 2), nullptr);
}

// ---- the error report ----

struct ReportCase {
  const char* name;
  int32_t number;
  std::string titleHasBook;
  int32_t err91Before;
  int32_t processesEndedBefore;
  std::string typed;
  std::string wantText;  // "" : the text before stays
  int32_t wantErr91;
  std::string wantText4;
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportTest : public StartStopTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, TextAndCounts) {
  const ReportCase& c = GetParam();
  values().TitleHasBook = c.titleHasBook;
  values().Err91Count = c.err91Before;
  values().ExcelProcessesEnded = c.processesEndedBefore;
  form1().Text3.SetText(c.typed);
  form1().Text4.SetText("before");
  form1().Text2.SetForeColour(kStatusBlue);
  form1().Text2.SetText("earlier text");

  ReportPasteFailure(program(), c.number, desktop.DesktopFolder());

  EXPECT_EQ(form1().Text2.Text(), c.wantText.empty() ? "earlier text" : c.wantText);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(values().Err91Count, c.wantErr91);
  EXPECT_EQ(form1().Text4.Text(), c.wantText4);
  EXPECT_EQ(values().ExcelProcessesEnded, c.wantText.empty() || c.number == 91 || c.number == 1004
                                              ? c.processesEndedBefore
                                              : 0);
}

const std::string kRestartWithExcel = "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。";
const std::string kRestartOnly = "【本ソフト】を閉じて、【本ソフト】を再起動して下さい。";

const ReportCase kReportCases[] = {
    {"First91TitleHasBook", 91, "有り", 0, 0, "book",
     "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。1[C:\\Users\\user\\Desktop\\book.xlsx]", 1,
     "1"},
    {"First91TitleWithoutBook", 91, "無し", 0, 0, "book",
     "一度、Excelを閉じて、[貼り付け開始] →[ファイル名開く] → [貼り付け開始]順でボタンを押して下さい。", 0, "1"},
    {"First91BeforeAnyWorkbook", 91, "", 0, 0, "book", "", 1, "1"},
    {"Excel1004", 1004, "有り", 1, 0, "book.xlsm",
     "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。2[C:\\Users\\user\\Desktop\\book.xlsm]", 1,
     "before"},
    {"OtherNumber", 5, "有り", 0, 0, "book", kRestartWithExcel, 0, "before"},
    {"OtherNumberAfterProcessesEnded", 429, "有り", 0, 1, "book", kRestartOnly, 0, "before"},
    // The second 91 runs the check (nothing to end here) and gives the restart text.
    {"Second91", 91, "有り", 1, 0, "book", kRestartWithExcel, 0, "2"},
};

INSTANTIATE_TEST_SUITE_P(Failures, ReportTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Two 91 failures from the paste loop, the user letting the check end the processes
// or not.
class SecondFailure91Test : public StartStopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondFailure91Test, RunsTheProcessCheck) {
  const bool endThem = GetParam();
  sim::ExcelInstance& excel = StartExcel();
  desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  auto closeBooksAndCopy = [&](Millis at) {
    desktop.After(at, [this, &excel] {
      while (!excel.workbooks.empty()) desktop.excel().CloseWorkbook(excel, excel.workbooks.back(), false);
    });
    CopyAfter(at + 100, "x");
  };

  // First failure: the loop passes 91 up, pasting stays shown as on.
  closeBooksAndCopy(1000);
  Press();
  EXPECT_EQ(values().TitleHasBook, "有り");
  EXPECT_EQ(form1().Text2.Text(), "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。1[" +
                                      DesktopPath("book.xlsx") + "]");
  EXPECT_EQ(values().Err91Count, 1);
  EXPECT_EQ(form1().Text4.Text(), "1");
  EXPECT_EQ(values().PasteActive, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOnCaption);

  // Off with a single pass, then on again and a second failure.
  Press();
  EXPECT_EQ(values().PasteActive, 0);
  closeBooksAndCopy(1000);
  if (endThem) {
    user().WillAnswer(win32::IDYES);
    user().WillAnswer(win32::IDYES);
  }
  Press();

  EXPECT_EQ(values().Err91Count, 0);
  EXPECT_EQ(form1().Text4.Text(), "2");
  EXPECT_EQ(values().ExcelProcessesEnded, 0);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  if (endThem) {
    EXPECT_EQ(form1().Text2.Text(), kRestartOnly);
    EXPECT_EQ(desktop.messageBoxes().size(), 3u);
    EXPECT_TRUE(desktop.RunningProcesses("EXCEL.EXE").empty());
  } else {
    EXPECT_EQ(form1().Text2.Text(), kRestartWithExcel);
    EXPECT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_EQ(desktop.RunningProcesses("EXCEL.EXE").size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SecondFailure91Test, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "YesYes" : "No"; });

// Excel gone while pasting: the paste steps fail silently, the selection step ends the
// loop, and the report gives its general restart text.
TEST_F(StartStopTest, ExcelEndedWhilePastingIsReported) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  desktop.After(1000, [&] { desktop.EndProcess(excel.pid); });
  CopyAfter(1100, "x");
  Press();
  EXPECT_EQ(form1().Text2.Text(), "開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(values().PasteActive, 1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOnCaption);
  EXPECT_EQ(values().Err91Count, 0);
}

TEST_F(StartStopTest, Failure1004AfterA91KeepsTheCount) {
  values().TitleHasBook = "有り";
  form1().Text3.SetText("book");
  ReportPasteFailure(program(), 91, desktop.DesktopFolder());
  ReportPasteFailure(program(), 1004, desktop.DesktopFolder());
  EXPECT_EQ(values().Err91Count, 1);
  EXPECT_EQ(form1().Text4.Text(), "1");
  EXPECT_TRUE(desktop.messageBoxes().empty());
}

// The process check's box lets events run; a main window closed while the user reads
// it gets no restart text afterwards.
TEST_F(StartStopTest, MainWindowClosedDuringTheCheckOfASecond91GetsNoText) {
  desktop.excel().StartInstance({.visible = false, .registerInRot = false, .withWindow = false});
  values().TitleHasBook = "有り";
  values().Err91Count = 1;
  form1().Text3.SetText("book");
  user().WillAnswerAfter(win32::IDNO, 1000);
  std::string statusAtClose;
  desktop.After(500, [this, &statusAtClose] {
    user().ClickClose(form1());
    statusAtClose = form1().Text2.Text();
  });

  desktop.RunAsProgram(program(), [this] { ReportPasteFailure(program(), 91, desktop.DesktopFolder()); });

  ASSERT_EQ(desktop.messageBoxes().size(), 1u);
  EXPECT_TRUE(values().MainWindowClosed);
  EXPECT_EQ(form1().Text2.Text(), statusAtClose);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
}

// A "無し" report resets the count, so the next 91 is a first one again.
TEST_F(StartStopTest, TitleWithoutBookMakesTheNext91AFirstOne) {
  values().TitleHasBook = "無し";
  form1().Text3.SetText("book");
  ReportPasteFailure(program(), 91, desktop.DesktopFolder());
  ReportPasteFailure(program(), 91, desktop.DesktopFolder());
  EXPECT_EQ(values().Err91Count, 0);
  EXPECT_EQ(form1().Text2.Text(), texts::kRestartInOrder);
  EXPECT_EQ(form1().Text4.Text(), "1");
}

// ---- the cell-frame button ----

TEST_F(StartStopTest, CellFrameWithPastingOff) {
  StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  ShowPastingOnLook(program());
  RecordStatus();
  user().Click(form1().Command1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_TRUE(form1().Text3.HasFocus());
  EXPECT_EQ(statusTexts, std::vector<std::string>{"現在位置のセル枠を表示します。"});
  EXPECT_EQ(desktop.excel().Instances().front()->workbooks.size(), 1u);  // only its blank one
}

TEST_F(StartStopTest, CellFrameWhilePastingPreparesAgain) {
  sim::ExcelInstance& excel = StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  values().PasteActive = 1;
  ShowPastingOffLook(program());
  RecordStatus();
  user().Click(form1().Command1);
  EXPECT_EQ(form1().Command5.Caption(), kPastingOnCaption);
  EXPECT_TRUE(HasOpen(excel, "book.xlsx"));
  EXPECT_EQ(statusTexts, (std::vector<std::string>{texts::kCopyToPaste + DesktopPath("book.xlsx"),
                                                   "現在位置のセル枠を表示します。"}));
}

TEST_F(StartStopTest, CellFrameReportsAFailureOfThePreparation) {
  StartExcel();
  PutWorkbook("book.xlsx");
  form1().Text3.SetText("book");
  values().PasteActive = 1;
  desktop.excel().InjectFault("Open", 1004);
  user().Click(form1().Command1);
  EXPECT_EQ(form1().Text2.Text(), "開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。2[" +
                                      DesktopPath("book.xlsx") + "]");
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusRed);
}

}  // namespace
}  // namespace torvimo::testing
