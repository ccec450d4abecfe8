#include "excel_fixture.h"

namespace torvimo::sim::testing {
namespace {

using platform::DateValue;
using platform::ErrorValue;

struct PasteCase {
  const char* text;
  Variant value;
  const char* format;
  const char* shown;  // in a column of the standard width
};

TEST_F(ExcelTest, PastedTextIsReadAsTheJapaneseExcelReadsIt) {
  const std::vector<PasteCase> cases = {
      {"2000", 2000.0, "G/標準", "2000"},
      {"2,000", 2000.0, "#,##0", "2,000"},
      {"2,000.5", 2000.5, "#,##0.0", "2,000.5"},
      {"1,234,567", 1234567.0, "#,##0", "########"},  // nine characters in 8.38
      {"12.50", 12.5, "G/標準", "12.5"},
      {"-12", -12.0, "G/標準", "-12"},
      {"007", 7.0, "G/標準", "7"},
      {" 42 ", 42.0, "G/標準", "42"},
      {"\\2,000", 2000.0, "\\#,##0", "\\2,000"},
      {"\\2000", 2000.0, "\\#,##0", "\\2,000"},
      {"-\\2,000", -2000.0, "\\#,##0", "-\\2,000"},
      {"\\-2,000", -2000.0, "\\#,##0", "-\\2,000"},
      {"\\2,000.50", 2000.5, "\\#,##0.00", "########"},  // nine characters in 8.38
      {"50%", 0.5, "0%", "50%"},
      {"12.5%", 0.125, "0.0%", "12.5%"},
      {"1.5E+3", 1500.0, "0.00E+00", "1.50E+03"},
      {"2026/12/27", DateValue{46383.0}, "yyyy/m/d", "########"},  // ten characters in 8.38
      {"12:30", DateValue{0.5208333333333334}, "h:mm", "12:30"},
      {"12:30:15", DateValue{(12 * 3600 + 30 * 60 + 15) / 86400.0}, "h:mm:ss", "12:30:15"},
      {"TRUE", true, "G/標準", "TRUE"},
      {"false", false, "G/標準", "FALSE"},
      {"=1+2*3", 7.0, "G/標準", "7"},
      {"=(1+2)*3-4/2", 7.0, "G/標準", "7"},
      {"=1/0", ErrorValue{xl::kErrDiv0}, "G/標準", "#DIV/0!"},
      {"=SUM(1,2)", ErrorValue{xl::kErrName}, "G/標準", "#NAME?"},
      {"=foo", ErrorValue{xl::kErrName}, "G/標準", "#NAME?"},
      {"2,00,0", "2,00,0", "G/標準", "2,00,0"},
      {"20,00", "20,00", "G/標準", "20,00"},
      {"￥2,000", "￥2,000", "G/標準", "￥2,000"},
      {"１２", "１２", "G/標準", "１２"},
      {"2026/13/1", "2026/13/1", "G/標準", "2026/13/1"},
      {"山田, 太郎", "山田, 太郎", "G/標準", "山田, 太郎"},
      {"'2000", "2000", "G/標準", "2000"},
      {"#N/A", ErrorValue{xl::kErrNA}, "G/標準", "#N/A"},
  };
  for (const PasteCase& c : cases) {
    SelectCell(2, 2);
    PasteText(c.text);
    const Object cell = Cell(2, 2);
    EXPECT_EQ(cell.Get("Value"), c.value) << c.text;
    EXPECT_EQ(cell.Get("NumberFormatLocal"), Variant(c.format)) << c.text;
    EXPECT_EQ(cell.Get("Text"), Variant(c.shown)) << c.text;
    cell.Put("Value", "");
    cell.Put("NumberFormatLocal", "G/標準");
  }
}

TEST_F(ExcelTest, TabsAndLinesSpreadFromTheActiveCellAndTheBlockIsSelected) {
  SelectCell(3, 2);
  PasteText("a\tb\tc\r\n1\t2\n\tlast\r\n");
  EXPECT_EQ(sheet().Value(3, 2), Variant("a"));
  EXPECT_EQ(sheet().Value(3, 4), Variant("c"));
  EXPECT_EQ(sheet().Value(4, 2), Variant(1.0));
  EXPECT_EQ(sheet().Value(4, 3), Variant(2.0));
  EXPECT_TRUE(sheet().Value(5, 2).IsEmpty());
  EXPECT_EQ(sheet().Value(5, 3), Variant("last"));
  EXPECT_TRUE(sheet().Value(6, 2).IsEmpty());  // the final line break adds no row
  const Object selection = app.GetObject("Selection");
  EXPECT_EQ(selection.Get("Address"), Variant("$B$3:$D$5"));
  EXPECT_EQ(ActiveCell().Get("Address"), Variant("$B$3"));
}

TEST_F(ExcelTest, QuotedFieldsKeepTheirTabsAndLineBreaksInOneCell) {
  PasteText("\"two\nlines\"\t\"with \"\"quotes\"\"\"\nsaid \"hi\"\r\n\"unclosed\tx");
  EXPECT_EQ(sheet().Value(1, 1), Variant("two\nlines"));
  EXPECT_EQ(sheet().Value(1, 2), Variant("with \"quotes\""));
  EXPECT_EQ(sheet().Value(2, 1), Variant("said \"hi\""));
  EXPECT_EQ(sheet().Value(3, 1), Variant("\"unclosed"));
  EXPECT_EQ(sheet().Value(3, 2), Variant("x"));
  EXPECT_EQ(app.GetObject("Selection").Get("Address"), Variant("$A$1:$B$3"));
}

TEST_F(ExcelTest, PastingAnEmptyFirstFieldEmptiesTheActiveCell) {
  sheet().Enter(1, 1, "old");
  PasteText("\tx");
  EXPECT_TRUE(Cell(1, 1).Get("Value").IsEmpty());
  EXPECT_EQ(sheet().Value(1, 2), Variant("x"));
}

TEST_F(ExcelTest, PastingFailsWhenTheBlockLeavesTheSheetOrTheContentIsNoText) {
  SelectCell(1048576, 1);
  env.CopyText("a\nb");
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveSheet().Call("Paste"));
  EXPECT_TRUE(sheet().Value(1048576, 1).IsEmpty());
  env.CopyOther(49161);
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveSheet().Call("Paste"));
  env.clipboard = {};
  EXPECT_FAILS_WITH(err::kExcelFailure, ActiveSheet().Call("Paste"));
}

TEST_F(ExcelTest, AnImpliedFormatDoesNotReplaceAFormatTheCellHas) {
  Cell(1, 1).Put("NumberFormatLocal", "0.00");
  PasteText("2,000");
  EXPECT_EQ(Cell(1, 1).Get("NumberFormatLocal"), Variant("0.00"));
  EXPECT_EQ(Cell(1, 1).Get("Text"), Variant("2000.00"));
  Cell(1, 2).Put("NumberFormatLocal", "@");
  Cell(1, 2).Put("Value", "2000");
  EXPECT_EQ(Cell(1, 2).Get("Value"), Variant("2000"));
}

TEST_F(ExcelTest, FormulasReadOtherCells) {
  sheet().Enter(1, 1, "4");
  sheet().Enter(1, 2, "abc");
  Cell(2, 1).Put("Formula", "=A1*2+$A$1");
  EXPECT_EQ(Cell(2, 1).Get("Value"), Variant(12.0));
  EXPECT_EQ(Cell(2, 1).Get("Formula"), Variant("=A1*2+$A$1"));
  EXPECT_EQ(Cell(2, 1).Get("HasFormula"), Variant(true));
  Cell(2, 2).Put("Formula", "=B1+1");
  EXPECT_EQ(Cell(2, 2).Get("Value"), Variant(ErrorValue{xl::kErrValue}));
  Cell(2, 3).Put("Formula", "=C9+1");  // an empty cell counts 0
  EXPECT_EQ(Cell(2, 3).Get("Value"), Variant(1.0));
  Cell(2, 4).Put("Formula", "=1+");  // no formula: kept as typed
  EXPECT_EQ(Cell(2, 4).Get("Value"), Variant("=1+"));
}

TEST_F(ExcelTest, FormulaGivesConstantsAsTextAndAnApostropheKeepsText) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"2,000", "2000"}, {"50%", "50%"}, {"2026/12/27", "2026/12/27"}, {"12:30", "12:30:00"},
      {"TRUE", "TRUE"},  {"abc", "abc"}, {"'2026/12/27", "2026/12/27"}, {"=1+1", "=1+1"},
  };
  for (const auto& [typed, formula] : cases) {
    Cell(5, 5).Put("Formula", typed);
    EXPECT_EQ(Cell(5, 5).Get("Formula"), Variant(formula)) << typed;
    Cell(5, 5).Put("Value", "");
    Cell(5, 5).Put("NumberFormatLocal", "G/標準");
  }
  // Writing a saved text back with an apostrophe keeps its kind.
  Cell(6, 1).Put("Formula", "'12.5");
  EXPECT_EQ(Cell(6, 1).Get("Value"), Variant("12.5"));
  EXPECT_EQ(Cell(6, 1).Get("Formula"), Variant("12.5"));
  EXPECT_EQ(Cell(6, 1).Get("PrefixCharacter"), Variant("'"));
  Cell(6, 1).Put("Formula", "12.5");
  EXPECT_EQ(Cell(6, 1).Get("Value"), Variant(12.5));
}

TEST_F(ExcelTest, ValueWritesAndReads) {
  const Object cell = Cell(1, 1);
  cell.Put("Value", 12.5);
  EXPECT_EQ(cell.Get("Value"), Variant(12.5));
  cell.Put("Value", int32_t{7});
  EXPECT_EQ(cell.Get("Value"), Variant(7.0));
  cell.Put("Value", "2,000");  // a text is read as if typed
  EXPECT_EQ(cell.Get("Value"), Variant(2000.0));
  cell.Put("Value", "");
  EXPECT_TRUE(cell.Get("Value").IsEmpty());
  EXPECT_EQ(cell.Get("NumberFormatLocal"), Variant("#,##0"));  // the format stays
  cell.Put("Value", DateValue{46383.0});
  EXPECT_EQ(cell.Get("Value"), Variant(46383.0));  // not a date under "#,##0"
  cell.Put("NumberFormatLocal", "yyyy/m/d");
  EXPECT_EQ(cell.Get("Value"), Variant(DateValue{46383.0}));
  EXPECT_EQ(cell.Get("Value2"), Variant(46383.0));
  Cell(2, 1).Put("Value", DateValue{46383.0});
  EXPECT_EQ(Cell(2, 1).Get("NumberFormatLocal"), Variant("yyyy/m/d"));
}

}  // namespace
}  // namespace torvimo::sim::testing
