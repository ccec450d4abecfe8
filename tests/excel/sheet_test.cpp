#include "excel_fixture.h"

namespace torvimo::sim::testing {
namespace {

TEST_F(ExcelTest, TextFollowsFormatAndColumnWidth) {
  const Object cell = Cell(1, 1);
  cell.Put("Value", 2000.0);
  cell.Put("NumberFormatLocal", "\\#,##0.###");
  EXPECT_EQ(cell.Get("Text"), Variant("\\2,000."));
  cell.Put("NumberFormatLocal", "###0");
  cell.Put("Value", 12.5);
  EXPECT_EQ(cell.Get("Text"), Variant("13"));
  EXPECT_EQ(cell.Get("Value"), Variant(12.5));  // only the display is rounded
  cell.Put("Value", 123456.0);
  cell.Put("NumberFormatLocal", "#,##0");
  app.GetObject("Columns", {int32_t{1}}).Put("ColumnWidth", 5.0);
  EXPECT_EQ(cell.Get("Text"), Variant("#####"));
  EXPECT_EQ(sheet().Text(1, 1), "#####");
  cell.Put("Value", "a heading longer than the column");
  EXPECT_EQ(cell.Get("Text"), Variant("a heading longer than the column"));
}

TEST_F(ExcelTest, GeneralNumbersShrinkToTheColumnBeforeTurningIntoHashes) {
  const Object cell = Cell(1, 1);
  cell.Put("Value", 1234567.891);
  EXPECT_EQ(cell.Get("Text"), Variant("1234568"));  // standard width 8.38
  app.GetObject("Columns", {int32_t{1}}).Put("ColumnWidth", 12.0);
  EXPECT_EQ(cell.Get("Text"), Variant("1234567.891"));
  app.GetObject("Columns", {int32_t{1}}).Put("ColumnWidth", 4.0);
  EXPECT_EQ(cell.Get("Text"), Variant("####"));
}

TEST_F(ExcelTest, OffsetAndSelectStayOnTheSheet) {
  SelectCell(2, 3);
  EXPECT_EQ(ActiveCell().GetObject("Offset", {int32_t{0}, int32_t{1}}).Get("Address"), Variant("$D$2"));
  ActiveCell().GetObject("Offset", {int32_t{1}, int32_t{-2}}).Call("Select");
  EXPECT_EQ(ActiveCell().Get("Row"), Variant(int32_t{3}));
  EXPECT_EQ(ActiveCell().Get("Column"), Variant(int32_t{1}));
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveCell().GetObject("Offset", {int32_t{0}, int32_t{-1}}));
  SelectCell(1, 5);
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveCell().GetObject("Offset", {int32_t{-1}, int32_t{0}}));
  SelectCell(1048576, 16384);
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveCell().GetObject("Offset", {int32_t{1}, int32_t{0}}));
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveCell().GetObject("Offset", {int32_t{0}, int32_t{1}}));
  EXPECT_FAILS_WITH(err::kExcelFailure, app.GetObject("Cells", {int32_t{0}, int32_t{1}}));
  // Offset(0, 0).Select shrinks a selected block to its active cell.
  SelectCell(4, 4);
  PasteText("a\tb\nc\td");
  ActiveCell().GetObject("Offset", {int32_t{0}, int32_t{0}}).Call("Select");
  EXPECT_EQ(app.GetObject("Selection").Get("Address"), Variant("$D$4"));
}

TEST_F(ExcelTest, SelectOnASheetThatIsNotActiveFails) {
  const Object book = app.GetObject("ActiveWorkbook");
  const Object first = book.GetObject("Worksheets", {int32_t{1}});
  book.GetObject("Worksheets").Call("Add");
  EXPECT_FAILS_WITH(err::kExcelFailure, first.GetObject("Cells", {int32_t{1}, int32_t{1}}).Call("Select"));
}

TEST_F(ExcelTest, EndUpFindsTheLastFilledRowOfAColumn) {
  const Object sheetObject = ActiveSheet();
  auto lastRow = [&](int32_t column) {
    const Variant rows = sheetObject.GetObject("Rows").Get("Count");
    return sheetObject.GetObject("Cells", {rows, column}).GetObject("End", {int16_t{xl::kUp}}).Get("Row");
  };
  EXPECT_EQ(lastRow(1), Variant(int32_t{1}));  // an empty column
  for (int32_t r : {1, 2, 3, 7}) sheet().Enter(r, 2, "1");
  EXPECT_EQ(lastRow(2), Variant(int32_t{7}));
  EXPECT_EQ(Cell(3, 2).GetObject("End", {int32_t{xl::kUp}}).Get("Row"), Variant(int32_t{1}));
  EXPECT_EQ(Cell(7, 2).GetObject("End", {int32_t{xl::kUp}}).Get("Row"), Variant(int32_t{3}));
  EXPECT_EQ(Cell(1, 2).GetObject("End", {int32_t{xl::kDown}}).Get("Row"), Variant(int32_t{3}));
  sheet().Enter(1, 3, "x");
  EXPECT_EQ(lastRow(3), Variant(int32_t{1}));
  Cell(9, 4).Put("NumberFormatLocal", "0.00");  // a format alone fills nothing
  EXPECT_EQ(lastRow(4), Variant(int32_t{1}));
}

TEST_F(ExcelTest, ColumnWidthsAndAutoFit) {
  const Object column = app.GetObject("Columns", {int32_t{2}});
  EXPECT_EQ(column.Get("ColumnWidth"), Variant(8.38));
  column.Put("ColumnWidth", int32_t{255});
  EXPECT_EQ(column.Get("ColumnWidth"), Variant(255.0));
  EXPECT_FAILS_WITH(err::kExcelFailure, column.Put("ColumnWidth", int32_t{256}));
  EXPECT_FAILS_WITH(err::kExcelFailure, column.Put("ColumnWidth", -1.0));
  sheet().Enter(1, 2, "2,000,000");
  sheet().Enter(2, 2, "12");
  column.Call("AutoFit");
  EXPECT_DOUBLE_EQ(sheet().ColumnWidth(2), 9.75);  // "2,000,000" and its margins
  EXPECT_EQ(column.Get("Count"), Variant(int32_t{1}));
  // A column with nothing in it goes back to the standard width.
  app.GetObject("Columns", {int32_t{3}}).Put("ColumnWidth", 30.0);
  Cell(1, 3).GetObject("EntireColumn").Call("AutoFit");
  EXPECT_DOUBLE_EQ(sheet().ColumnWidth(3), 8.38);
  EXPECT_FAILS_WITH(err::kExcelFailure, Cell(1, 2).Call("AutoFit"));  // cells are no columns
}

TEST_F(ExcelTest, CellGeometryInPoints) {
  EXPECT_EQ(Cell(1, 1).Get("Left"), Variant(0.0));
  EXPECT_EQ(Cell(1, 2).Get("Left"), Variant(54.0));  // 72 pixels
  EXPECT_EQ(Cell(3, 1).Get("Top"), Variant(37.5));
  EXPECT_EQ(Cell(1, 1).Get("Width"), Variant(54.0));
  EXPECT_EQ(Cell(1, 1).Get("Height"), Variant(18.75));
  app.GetObject("Columns", {int32_t{1}}).Put("ColumnWidth", 20.0);
  EXPECT_EQ(Cell(1, 2).Get("Left"), Variant(123.75));  // 165 pixels
  EXPECT_EQ(app.GetObject("Range", {"A1:B2"}).Get("Width"), Variant(177.75));
}

TEST_F(ExcelTest, PicturesArePastedAtTheActiveCellAtTheirOwnSize) {
  SelectCell(3, 2);
  env.CopyText("text");
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveSheet().GetObject("Pictures").Call("Paste"));
  env.CopyPicture(200, 100);
  ActiveSheet().GetObject("Pictures").Call("Paste");
  const Object shapes = ActiveSheet().GetObject("Shapes");
  ASSERT_EQ(shapes.Get("Count"), Variant(int32_t{1}));
  const Object shape = shapes.GetObject("Item", {shapes.Get("Count")});
  EXPECT_EQ(shape.Get("Left"), Variant(54.0));
  EXPECT_EQ(shape.Get("Top"), Variant(37.5));
  EXPECT_EQ(shape.Get("Width"), Variant(150.0));
  EXPECT_EQ(shape.Get("Height"), Variant(75.0));
  // With the aspect ratio locked, a new width keeps the proportions.
  shape.Put("Width", 75.0);
  EXPECT_EQ(shape.Get("Height"), Variant(37.5));
  shape.Put("LockAspectRatio", false);
  shape.Put("Placement", int32_t{xl::kMoveAndSize});
  shape.Put("Width", 54.0);
  shape.Put("Height", 18.75);
  EXPECT_EQ(sheet().shapes[0].width, 54.0);
  EXPECT_EQ(sheet().shapes[0].height, 18.75);
  EXPECT_EQ(sheet().shapes[0].placement, xl::kMoveAndSize);
  EXPECT_FAILS_WITH(err::kExcelFailure, shape.Put("Placement", int32_t{9}));
  EXPECT_FAILS_WITH(err::kExcelFailure, shapes.GetObject("Item", {int32_t{2}}));
  // Worksheet.Paste takes a picture too.
  ActiveSheet().Call("Paste");
  EXPECT_EQ(shapes.Get("Count"), Variant(int32_t{2}));
}

TEST_F(ExcelTest, RangeSelectionGivesTheCellsWhileAPictureIsSelected) {
  SelectCell(2, 2);
  env.CopyPicture(10, 10);
  ActiveSheet().GetObject("Pictures").Call("Paste");
  EXPECT_EQ(app.GetObject("Selection").Get("Width"), Variant(7.5));  // the picture
  const Object cells = app.GetObject("ActiveWindow").GetObject("RangeSelection");
  EXPECT_EQ(cells.Get("Address"), Variant("$B$2"));
  SelectCell(5, 5);
  cells.Call("Select");
  EXPECT_EQ(ActiveCell().Get("Address"), Variant("$B$2"));
}

TEST_F(ExcelTest, ColumnsByLetterAndRangeByAddress) {
  sheet().Enter(4, 3, "x");
  EXPECT_EQ(ActiveSheet().GetObject("Range", {"C4"}).Get("Value"), Variant("x"));
  EXPECT_EQ(ActiveSheet().GetObject("Columns", {"C"}).Get("Column"), Variant(int32_t{3}));
  EXPECT_EQ(ActiveSheet().GetObject("Cells", {int32_t{4}, "C"}).Get("Value"), Variant("x"));
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveSheet().GetObject("Range", {"nonsense!"}));
  EXPECT_EQ(ActiveSheet().GetObject("Rows").Get("Count"), Variant(int32_t{1048576}));
}

}  // namespace
}  // namespace torvimo::sim::testing
