// A pasted text that Excel kept as text becomes a number when VBA's conversion in the
// Japanese locale reads it as one: full-width digits, a sign after the number,
// parentheses, octal and hexadecimal, blanks around.
#include <string>

#include "paste_fixture.h"

namespace torvimo::testing {
namespace {

using platform::Variant;

struct LocaleCase {
  const char* name;
  const char* text;  // what Excel kept in the cell
  int32_t modeVariant;
  std::string wantFormat;
  Variant wantValue;
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class PastedLocaleNumberTest : public PasteTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(PastedLocaleNumberTest, TextTheLocaleReadsAsANumberBecomesThatNumber) {
  const LocaleCase& c = GetParam();
  sim::ExcelInstance& excel = StartExcel(2, 3);
  sim::ExcelCell& cell = Sheet(excel).CellAt(2, 3);
  cell.value = Variant(c.text);
  program().values.ModeVariant = c.modeVariant;

  FormatPastedNumber(program());

  const sim::ExcelCell* after = Sheet(excel).Cell(2, 3);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->value, c.wantValue);
  EXPECT_EQ(after->numberFormatLocal, c.wantFormat);
}

const LocaleCase kLocaleCases[] = {
    {"FullWidthDigits", "１２３", 0, "###0", Variant(123.0)},
    {"FullWidthDigitsInteger", "１２３", 1, "###0", Variant(123.0)},
    {"FullWidthDecimals", "１２．５", 0, "###0", Variant(12.5)},
    {"TrailingMinus", "100-", 0, "###0", Variant(-100.0)},
    {"Parentheses", "(2,500)", 0, "#,##0", Variant(-2500.0)},
    {"Octal", "&O17", 1, "###0", Variant(15.0)},
    {"Hexadecimal", "&H1F", 0, "###0", Variant(31.0)},
    {"IdeographicBlanks", "\u3000４２\u3000", 0, "###0", Variant(42.0)},
    {"FullWidthYenAndTrailingMinus", "￥3,000-", 0, "#,##0", Variant(-3000.0)},
    // What the conversion does not read stays as it is.
    {"KanjiNumerals", "三百", 0, sim::kGeneralFormatLocal, Variant("三百")},
    {"Percent", "5%", 0, sim::kGeneralFormatLocal, Variant("5%")},
};

INSTANTIATE_TEST_SUITE_P(Cases, PastedLocaleNumberTest, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace torvimo::testing
