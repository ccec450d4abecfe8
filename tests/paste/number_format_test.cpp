// The number format that a pasted cell gets, by paste-mode variant and by what
// Excel made of the pasted text.
#include <optional>
#include <string>

#include "paste_fixture.h"

namespace torvimo::testing {
namespace {

using platform::DateValue;
using platform::Variant;

struct FormatCase {
  const char* name;
  Variant value;            // what the paste left in the cell
  std::string format;       // the cell's NumberFormatLocal after the paste
  int32_t modeVariant;
  std::string wantFormat;
  Variant wantValue;
  std::optional<std::string> wantText = std::nullopt;  // what Excel then shows
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }


class NumberFormatTest : public PasteTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(NumberFormatTest, CellGetsFormatAndNumber) {
  const FormatCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel(3, 2);
  sim::ExcelCell& cell = Sheet(excel).CellAt(3, 2);
  cell.value = c.value;
  cell.numberFormatLocal = c.format;
  program().values.ModeVariant = c.modeVariant;

  FormatPastedNumber(program());

  const sim::ExcelCell* after = Sheet(excel).Cell(3, 2);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->numberFormatLocal, c.wantFormat);
  EXPECT_EQ(after->value, c.wantValue);
  if (c.wantText) {
    EXPECT_EQ(Sheet(excel).Text(3, 2), *c.wantText);
  }
}

const FormatCase kFormatCases[] = {
    // Only the display is rounded in the Integer variant.
    {"HalfInGeneralInteger", 12.5, sim::kGeneralFormatLocal, 1, "###0", 12.5, "13"},
    {"HalfInGeneralNumeric", 12.5, sim::kGeneralFormatLocal, 0, "###0.###", 12.5, "12.5"},
    {"ThousandsNumeric", 2000.0, "#,##0", 0, "#,##0", 2000.0, "2,000"},
    {"ThousandsInteger", 2000.0, "#,##0", 1, "###0", 2000.0, "2000"},
    {"SeparatorAndDecimal", 2000.5, "#,##0.0", 0, "#,##0.###", 2000.5},
    // Step 10 writes "###0.###", which shows "12."; the last step takes the point away.
    {"WholeInTwoDecimals", 12.0, "0.00", 0, "###0", 12.0, "12"},
    {"YenNumeric", 2000.0, "\\#,##0", 0, "\\#,##0", 2000.0},
    {"YenInteger", 2000.0, "\\#,##0", 1, "\\###0", 2000.0},
    // A yen format is final, even though it shows a final ".".
    {"YenTwoDecimalsNumeric", 2000.0, "\\#,##0.00", 0, "\\#,##0.###", 2000.0},
    // A yen mark and a decimal point without a separator: the yen row without commas.
    {"YenDecimalsWithoutSeparator", 12.5, "\\0.0", 0, "\\###0.###", 12.5},
    {"CommasKeptAsText", "2,00,0", sim::kGeneralFormatLocal, 0, "#,##0", 2000.0, "2,000"},
    {"CommasKeptAsTextInteger", "2,00,0", sim::kGeneralFormatLocal, 1, "###0", 2000.0, "2000"},
    {"NameWithComma", "山田,太郎", sim::kGeneralFormatLocal, 0, "\\#,##0.###", "山田,太郎"},
    {"NameWithCommaInteger", "山田,太郎", sim::kGeneralFormatLocal, 1, "\\#,##0.###", "山田,太郎"},
    {"EmptyNumeric", Variant(), sim::kGeneralFormatLocal, 0, "###0", 0.0, "0"},
    {"EmptyInteger", Variant(), sim::kGeneralFormatLocal, 1, "###0", 0.0, "0"},
    {"Date", DateValue{46383}, "yyyy/m/d", 0, "yyyy/m/d", DateValue{46383}},
    {"DateWithCommaInFormat", DateValue{46383}, "mmm d, yyyy", 1, "\\#,##0.###", DateValue{46383}},
    // A full-width yen sign in the value is taken away but is no yen mark.
    {"FullWidthYenInText", "￥2,000", sim::kGeneralFormatLocal, 0, "#,##0", 2000.0},
    {"BackslashInText", "\\2000", sim::kGeneralFormatLocal, 0, "\\###0", 2000.0},
    {"NegativeDecimal", -0.25, sim::kGeneralFormatLocal, 0, "###0.###", -0.25},
    // Logical values are left as Excel made them.
    {"Logical", true, sim::kGeneralFormatLocal, 0, sim::kGeneralFormatLocal, true},
    {"PlainText", "abc", sim::kGeneralFormatLocal, 0, sim::kGeneralFormatLocal, "abc"},
    {"ErrorValue", platform::ErrorValue{2042}, sim::kGeneralFormatLocal, 0, sim::kGeneralFormatLocal,
     platform::ErrorValue{2042}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NumberFormatTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PasteTest, TooNarrowColumnGetsSeparatorFormat) {
  sim::ExcelInstance& excel = StartExcel(1, 1);
  Sheet(excel).columnWidths[1] = 2;
  sim::ExcelCell& cell = Sheet(excel).CellAt(1, 1);
  cell.value = 123456.75;
  program().values.ModeVariant = 0;

  FormatPastedNumber(program());

  EXPECT_EQ(Sheet(excel).Cell(1, 1)->numberFormatLocal, "#,##0");
  EXPECT_EQ(Sheet(excel).Cell(1, 1)->value, Variant(123456.75));
}

TEST_F(PasteTest, FormulaResultBecomesPlainNumber) {
  sim::ExcelInstance& excel = StartExcel(2, 2);
  sim::ExcelCell& cell = Sheet(excel).CellAt(2, 2);
  cell.formula = "=1+2";
  cell.value = 3.0;
  program().values.ModeVariant = 0;

  FormatPastedNumber(program());

  EXPECT_EQ(Sheet(excel).Cell(2, 2)->value, Variant(3.0));
  EXPECT_EQ(Sheet(excel).Cell(2, 2)->formula, "");
  EXPECT_EQ(Sheet(excel).Cell(2, 2)->numberFormatLocal, "###0");
}

// The step works on the cell that was active when it began, through Cells(row, column).
TEST_F(PasteTest, FormatGoesToTheActiveCellOnly) {
  sim::ExcelInstance& excel = StartExcel(4, 3);
  Sheet(excel).CellAt(4, 3).value = 2000.5;
  Sheet(excel).CellAt(1, 1).value = 7.0;
  program().values.ModeVariant = 0;

  FormatPastedNumber(program());

  EXPECT_EQ(Sheet(excel).Cell(4, 3)->numberFormatLocal, "###0.###");
  EXPECT_EQ(Sheet(excel).Cell(1, 1)->numberFormatLocal, sim::kGeneralFormatLocal);
}

TEST_F(PasteTest, UnreadableActiveCellOrValueWritesNothing) {
  for (const char* member : {"ActiveCell", "Value"}) {
    SCOPED_TRACE(member);
    sim::ExcelInstance& excel = StartExcel(1, 1);
    Sheet(excel).CellAt(1, 1).value = "2,00,0";
    desktop.excel().InjectFault(member, platform::err::kExcelFailure, 1);

    FormatPastedNumber(program());

    EXPECT_EQ(Sheet(excel).Cell(1, 1)->value, Variant("2,00,0"));
    EXPECT_EQ(Sheet(excel).Cell(1, 1)->numberFormatLocal, sim::kGeneralFormatLocal);
    desktop.excel().ClearFaults();
  }
}

// An unreadable format leaves out the tests on it; the rest still runs.
TEST_F(PasteTest, UnreadableFormatSkipsItsTests) {
  sim::ExcelInstance& excel = StartExcel(1, 1);
  sim::ExcelCell& cell = Sheet(excel).CellAt(1, 1);
  cell.value = 2000.0;
  cell.numberFormatLocal = "#,##0";
  desktop.excel().InjectFault("NumberFormatLocal", platform::err::kExcelFailure, 1);
  program().values.ModeVariant = 0;

  FormatPastedNumber(program());

  // Without the format's "," the whole number gets the plain format.
  EXPECT_EQ(Sheet(excel).Cell(1, 1)->numberFormatLocal, "###0");
  EXPECT_EQ(Sheet(excel).Cell(1, 1)->value, Variant(2000.0));
}

}  // namespace
}  // namespace torvimo::testing
