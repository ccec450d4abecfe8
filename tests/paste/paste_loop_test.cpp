// The paste loop: what it pastes, where the active cell goes, and how its failures end.
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste_fixture.h"

namespace torvimo::testing {
namespace {

using platform::Variant;
using sim::Millis;

class PasteLoopTest : public PasteTest {
 protected:
  // The loop as a press that switched pasting on runs it, with the workbook named
  // "book"; pasting goes off at stopAfter ms from now.
  void RunLoop(Millis stopAfter) {
    program().form1.Text3.SetText("book");
    program().values.PasteActive = 1;
    desktop.After(stopAfter, [this] { program().values.PasteActive = 0; });
    WatchClipboardAndPaste(program());
  }
  void CopyTextAfter(Millis delay, const std::string& text) {
    desktop.After(delay, [this, text] { desktop.CopyText(text); });
  }
  std::string CellText(sim::ExcelInstance& excel, int32_t row, int32_t column) {
    const sim::ExcelCell* cell = Sheet(excel).Cell(row, column);
    return cell == nullptr ? std::string() : platform::ToText(cell->value);
  }
  std::string ActiveCell(sim::ExcelInstance& excel) {
    return CellName(Sheet(excel).activeRow, Sheet(excel).activeColumn);
  }
};

// ---- placement ----

struct PlacementCase {
  const char* name;
  std::string count;  // the count box
  int copies;
  std::vector<std::string> cells;  // where the copies land, in order (none: not checked)
  std::string endsOn;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }


class PlacementTest : public PasteLoopTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, CopiesFillRowByRow) {
  const PlacementCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText(c.count);
  for (int i = 0; i < c.copies; ++i) CopyTextAfter(750 + 1000 * i, "v" + std::to_string(i));

  RunLoop(1000 * c.copies + 600);

  EXPECT_EQ(program().values.CellsPerRow, std::stoi(c.count));
  for (size_t i = 0; i < c.cells.size(); ++i) {
    const auto [row, column] = CellPlace(c.cells[i]);
    EXPECT_EQ(CellText(excel, row, column), "v" + std::to_string(i)) << c.cells[i];
  }
  EXPECT_EQ(ActiveCell(excel), c.endsOn);
}

const PlacementCase kPlacementCases[] = {
    {"ThreePerRow", "3", 7, {"B2", "C2", "D2", "B3", "C3", "D3", "B4"}, "C4"},
    {"SixCopiesThreePerRowEndOnB4", "3", 6, {"B2", "C2", "D2", "B3", "C3", "D3"}, "B4"},
    {"OnePerRow", "1", 3, {"B2", "B3", "B4"}, "B5"},
    // Zero or below: the active cell never moves; the last copy stands in B2.
    {"Zero", "0", 3, {}, "B2"},
    {"Negative", "-2", 3, {}, "B2"},
    {"Twelve", "12", 13, {"B2", "C2", "D2", "E2", "F2", "G2", "H2", "I2", "J2", "K2", "L2", "M2", "B3"}, "C3"},
};

INSTANTIATE_TEST_SUITE_P(Counts, PlacementTest, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PasteLoopTest, CountOfZeroPastesEveryCopyIntoTheSameCell) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("0");
  CopyTextAfter(750, "first");
  CopyTextAfter(1750, "second");
  RunLoop(2600);
  EXPECT_EQ(CellText(excel, 2, 2), "second");
  EXPECT_EQ(CellText(excel, 2, 3), "");
  EXPECT_EQ(ActiveCell(excel), "B2");
}

// The wrap goes back from where the cell stands, not to a remembered column.
TEST_F(PasteLoopTest, WrapFollowsTheUserMovingTheActiveCell) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("2");
  CopyTextAfter(750, "a");
  desktop.After(1200, [&] { Activate(Sheet(excel), 2, 5); });  // the user clicks E2
  CopyTextAfter(1750, "b");
  RunLoop(2600);
  EXPECT_EQ(CellText(excel, 2, 2), "a");
  EXPECT_EQ(CellText(excel, 2, 5), "b");
  EXPECT_EQ(ActiveCell(excel), "D3");
}

// ---- what is pasted ----

TEST_F(PasteLoopTest, ContentOnTheClipboardAtTheStartIsNotPasted) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  desktop.CopyText("old");
  CopyTextAfter(1750, "old");  // the same text copied again is new content
  RunLoop(2600);
  EXPECT_EQ(CellText(excel, 2, 2), "old");
  EXPECT_EQ(CellText(excel, 2, 3), "");
  EXPECT_EQ(ActiveCell(excel), "C2");
}

TEST_F(PasteLoopTest, NothingCopiedNothingPasted) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  desktop.CopyText("old");
  RunLoop(2600);
  EXPECT_EQ(CellText(excel, 2, 2), "");
  EXPECT_EQ(ActiveCell(excel), "B2");
  EXPECT_TRUE(excel.ActiveSheet()->shapes.empty());
}

TEST_F(PasteLoopTest, TwoCopiesInOnePassArePastedOnceWithTheLater) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  CopyTextAfter(1100, "earlier");
  CopyTextAfter(1200, "later");
  RunLoop(2600);
  EXPECT_EQ(CellText(excel, 2, 2), "later");
  EXPECT_EQ(CellText(excel, 2, 3), "");
  EXPECT_EQ(ActiveCell(excel), "C2");
}

// Excel comes to the front and gets Esc pressed and released before each paste.
TEST_F(PasteLoopTest, ExcelGetsFocusAndEscBeforeAPaste) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  CopyTextAfter(750, "x");
  RunLoop(1100);
  sim::SimWindow* window = desktop.Window(excel.hwnd);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->foregroundCount, 1);
  using Posted = std::tuple<uint32_t, platform::WParam, platform::LParam>;
  const std::vector<Posted> esc = {{0x100, 0x1B, 0}, {0x101, 0x1B, 0}};
  EXPECT_EQ(window->posted, esc);
}

TEST_F(PasteLoopTest, PasteResetsTheCountOf91Failures) {
  StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  program().values.Err91Count = 1;
  program().form1.Text4.SetText("1");
  CopyTextAfter(750, "x");
  RunLoop(1100);
  EXPECT_EQ(program().values.Err91Count, 0);
  EXPECT_EQ(program().form1.Text4.Text(), "0");
}

TEST_F(PasteLoopTest, PastedNumberWithSeparatorsIsFormatted) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  program().values.ModeVariant = 0;
  CopyTextAfter(750, "2,000");
  CopyTextAfter(1750, "12.5");
  RunLoop(2600);
  ASSERT_NE(Sheet(excel).Cell(2, 2), nullptr);
  EXPECT_EQ(Sheet(excel).Cell(2, 2)->value, Variant(2000.0));
  EXPECT_EQ(Sheet(excel).Cell(2, 2)->numberFormatLocal, "#,##0");
  ASSERT_NE(Sheet(excel).Cell(2, 3), nullptr);
  EXPECT_EQ(Sheet(excel).Cell(2, 3)->value, Variant(12.5));
  EXPECT_EQ(Sheet(excel).Cell(2, 3)->numberFormatLocal, "###0.###");
}

// A text spread over several cells moves the active cell by one cell only.
TEST_F(PasteLoopTest, SpreadTextMovesOneCell) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  CopyTextAfter(750, "a\tb\r\nc\td");
  RunLoop(1100);
  EXPECT_EQ(CellText(excel, 2, 2), "a");
  EXPECT_EQ(CellText(excel, 3, 3), "d");
  EXPECT_EQ(ActiveCell(excel), "C2");
  EXPECT_EQ(Sheet(excel).selection.row1, Sheet(excel).selection.row2);
}

// ---- pictures ----

struct PictureCase {
  const char* name;
  std::string modeCaption;  // Check2 before
  int32_t modeVariant;
  bool fitted;
  std::string shownCaption;
  Millis loopTime;  // from the start to the return, pasting switched off at 1100
};
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }


class PictureTest : public PasteLoopTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, PictureIsPlacedOnTheActiveCell) {
  const PictureCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel(3, 3);
  program().form1.Text1.SetText("3");
  program().form1.Check2.SetCaption(c.modeCaption);
  program().values.ModeVariant = c.modeVariant;
  desktop.After(750, [this] { desktop.CopyPicture(200, 100); });
  const Millis start = desktop.Now();

  RunLoop(1100);

  EXPECT_EQ(desktop.Now() - start, c.loopTime);
  sim::ExcelSheet& sheet = Sheet(excel);
  ASSERT_EQ(sheet.shapes.size(), 1u);
  const sim::ExcelShape& shape = sheet.shapes[0];
  EXPECT_DOUBLE_EQ(shape.left, sheet.ColumnLeft(3));
  EXPECT_DOUBLE_EQ(shape.top, sheet.RowTop(3));
  if (c.fitted) {
    EXPECT_DOUBLE_EQ(shape.width, sheet.ColumnWidthPoints(3));
    EXPECT_DOUBLE_EQ(shape.height, sheet.RowHeight(3));
    EXPECT_FALSE(shape.lockAspectRatio);
    EXPECT_EQ(shape.placement, 1);
  } else {
    EXPECT_NE(shape.width, sheet.ColumnWidthPoints(3));
    EXPECT_TRUE(shape.lockAspectRatio);
  }
  EXPECT_EQ(program().form1.Check2.Caption(), c.shownCaption);
  EXPECT_EQ(program().form1.Text2.Text(), FindPasteModeByCaption(c.shownCaption)->description);
  EXPECT_EQ(program().values.ModeVariant, c.modeVariant);
  EXPECT_EQ(ActiveCell(excel), "D3");
}

const PictureCase kPictureCases[] = {
    // The switch-off at 1100 is seen where events next run: at the next pass, or in
    // the fitting variant after its 300 ms pause, one pass earlier.
    {"OwnSizeFromPicture", "画像", 1, false, "画像", 2000},
    {"OwnSizeFromInteger", "整数", 1, false, "画像", 2000},
    {"FittedFromNumeric", "数値", 0, true, "画像\u25A1", 1800},
    {"FittedFromFit", "画像\u25A1", 0, true, "画像\u25A1", 1800},
};

INSTANTIATE_TEST_SUITE_P(Variants, PictureTest, ::testing::ValuesIn(kPictureCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PasteLoopTest, TextAfterPictureShowsTheTextMemberOfThePair) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  program().form1.Check2.SetCaption("画像");
  program().values.ModeVariant = 1;
  CopyTextAfter(750, "abc");
  RunLoop(1100);
  EXPECT_EQ(program().form1.Check2.Caption(), "整数");
  EXPECT_EQ(program().form1.Text2.Text(), "小数点以下(四捨五入)カンマなしで貼り付けます。");

  desktop.After(750, [this] { desktop.CopyPicture(50, 50); });
  RunLoop(1100);
  EXPECT_EQ(program().form1.Check2.Caption(), "画像");
  EXPECT_EQ(program().form1.Text2.Text(), "画像を元のサイズのまま貼り付けます。");
  EXPECT_EQ(CellText(excel, 2, 2), "abc");
  EXPECT_EQ(Sheet(excel).shapes.size(), 1u);
}

// Two failed attempts 200 ms apart: no caption change, and one row up after the move.
TEST_F(PasteLoopTest, ContentExcelCannotPasteMovesUpARow) {
  sim::ExcelInstance& excel = StartExcel(5, 2);
  program().form1.Text1.SetText("3");
  program().form1.Check2.SetCaption("数値");
  program().values.ModeVariant = 0;
  program().form1.Text2.SetText("before");
  desktop.After(750, [this] { desktop.CopyOther(49350); });
  const Millis start = desktop.Now();

  RunLoop(1100);

  EXPECT_EQ(desktop.Now() - start, 1000u + 200 + 200 + 500);
  EXPECT_EQ(ActiveCell(excel), "C4");
  EXPECT_EQ(program().values.PictureFailed, 0);
  EXPECT_EQ(program().form1.Check2.Caption(), "数値");
  EXPECT_EQ(program().form1.Text2.Text(), "before");
  EXPECT_TRUE(Sheet(excel).shapes.empty());
}

TEST_F(PasteLoopTest, PictureFailingOnRowOneIsPassedUpAndRemembered) {
  sim::ExcelInstance& excel = StartExcel(1, 2);
  program().form1.Text1.SetText("3");
  desktop.After(750, [this] { desktop.CopyOther(49350); });
  try {
    RunLoop(1100);
    ADD_FAILURE() << "no failure passed up";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number(), platform::err::kExcelFailure);
  }
  EXPECT_EQ(program().values.PictureFailed, 1);
  EXPECT_EQ(ActiveCell(excel), "C1");

  // The next call's first paste also goes one row up.
  Activate(Sheet(excel), 3, 2);
  CopyTextAfter(750, "next");
  RunLoop(1100);
  EXPECT_EQ(CellText(excel, 3, 2), "next");
  EXPECT_EQ(ActiveCell(excel), "C2");
  EXPECT_EQ(program().values.PictureFailed, 0);
}

// A text paste that fails leaves the cell as it was, and the active cell moves on.
TEST_F(PasteLoopTest, AFailedTextPasteLeavesTheCellAndMovesOn) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  desktop.excel().InjectFault("Paste", platform::err::kExcelFailure);
  CopyTextAfter(750, "lost");
  CopyTextAfter(1250, "kept");
  RunLoop(1600);
  EXPECT_EQ(Sheet(excel).Cell(2, 2), nullptr);
  EXPECT_EQ(CellText(excel, 2, 3), "kept");
  EXPECT_EQ(ActiveCell(excel), "D2");
}

// A picture whose first paste fails is pasted by the second attempt 200 ms later.
TEST_F(PasteLoopTest, APictureThatFailsOnceIsPastedByTheSecondAttempt) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText("3");
  program().form1.Check2.SetCaption("画像");
  program().values.ModeVariant = 1;
  desktop.excel().InjectFault("Paste", platform::err::kExcelFailure);
  desktop.After(750, [this] { desktop.CopyPicture(40, 30); });
  const Millis start = desktop.Now();
  RunLoop(1100);
  ASSERT_EQ(Sheet(excel).shapes.size(), 1u);
  EXPECT_DOUBLE_EQ(Sheet(excel).shapes[0].left, Sheet(excel).ColumnLeft(2));
  EXPECT_EQ(program().values.PictureFailed, 0);
  EXPECT_EQ(ActiveCell(excel), "C2");
  EXPECT_EQ(desktop.Now() - start, 1000u + 200 + 500);
}

// The user moved the active cell left during a row: the wrap would go left of column A
// and fails with 1004, passed up; the pastes made stay.
TEST_F(PasteLoopTest, AWrapLeftOfColumnAIsPassedUp) {
  sim::ExcelInstance& excel = StartExcel(1, 1);
  program().form1.Text1.SetText("3");
  CopyTextAfter(750, "a");
  desktop.After(1100, [&] { Activate(Sheet(excel), 1, 1); });  // the user clicks A1
  CopyTextAfter(1250, "b");
  CopyTextAfter(1750, "c");
  try {
    RunLoop(2600);
    ADD_FAILURE() << "no failure passed up";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number(), platform::err::kExcelFailure);
  }
  EXPECT_EQ(CellText(excel, 1, 1), "b");
  EXPECT_EQ(CellText(excel, 1, 2), "c");
  EXPECT_EQ(ActiveCell(excel), "C1");
}

// ---- failures ----

struct CountBoxCase {
  const char* name;
  std::string count;
  std::string typedName;
  std::string wantStatus;
};
void PrintTo(const CountBoxCase& c, std::ostream* os) { *os << c.name; }


class CountBoxTest : public PasteLoopTest, public ::testing::WithParamInterface<CountBoxCase> {};

TEST_P(CountBoxTest, UnreadableCountEndsTheCallWithItsText) {
  const CountBoxCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel(2, 2);
  program().form1.Text1.SetText(c.count);
  program().form1.Text2.SetForeColour(kStatusBlue);
  CopyTextAfter(750, "x");
  program().values.PasteActive = 1;
  program().form1.Text3.SetText(c.typedName);
  const Millis start = desktop.Now();

  WatchClipboardAndPaste(program());

  EXPECT_EQ(desktop.Now(), start);
  EXPECT_EQ(program().form1.Text2.Text(), c.wantStatus);
  EXPECT_EQ(program().form1.Text2.ForeColour(), kStatusRed);
  EXPECT_EQ(program().values.PasteActive, 1);
  desktop.RunFor(1000);
  EXPECT_EQ(CellText(excel, 2, 2), "");
}

const CountBoxCase kCountBoxCases[] = {
    {"Letters", "abc", "book",
     "開いている[ book.xlsx ]を閉じてから[貼り付け開始]ボタンを押して下さい。S2-13 "
     "C:\\Users\\user\\Desktop\\book.xlsx"},
    {"TooLarge", "99999999999", "report.xlsm",
     "開いている[ report.xlsm ]を閉じてから[貼り付け開始]ボタンを押して下さい。S2-6 "
     "C:\\Users\\user\\Desktop\\report.xlsm"},
};

INSTANTIATE_TEST_SUITE_P(Texts, CountBoxTest, ::testing::ValuesIn(kCountBoxCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PasteLoopTest, NoActiveSheetFailsWith91AfterThePaste) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  while (!excel.workbooks.empty()) desktop.excel().CloseWorkbook(excel, excel.workbooks.back(), false);
  program().form1.Text1.SetText("3");
  program().values.Err91Count = 1;
  CopyTextAfter(750, "x");
  try {
    RunLoop(1100);
    ADD_FAILURE() << "no failure passed up";
  } catch (const platform::AutomationError& e) {
    EXPECT_EQ(e.number(), platform::err::kObjectMissing);
  }
  EXPECT_EQ(program().values.Err91Count, 1);
  EXPECT_EQ(program().values.PasteActive, 1);
}

// Closing the main window while the loop runs: the copy that arrived with it is not
// pasted and no control is written.
TEST_F(PasteLoopTest, MainWindowClosedEndsTheLoop) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  desktop.files()[DesktopPath("book.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  program().form1.Text1.SetText("3");
  CopyTextAfter(700, "late");
  desktop.After(800, [this] { desktop.user().ClickClose(program().form1); });
  const Millis start = desktop.Now();
  RunLoop(60000);
  EXPECT_TRUE(program().values.MainWindowClosed);
  EXPECT_TRUE(desktop.ProgramEnded());
  EXPECT_EQ(CellText(excel, 2, 2), "");
  // The shutdown's press made its single pass; the outer loop returned at once after.
  EXPECT_EQ(desktop.Now() - start, 1000u + 500u);
}

}  // namespace
}  // namespace torvimo::testing
