#include "platform/number_format.h"

#include <gtest/gtest.h>

namespace torvimo::platform {
namespace {

struct Case {
  Variant value;
  const char* format;
  const char* expected;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValue(c.value, c.format), c.expected)
        << "value " << ToText(c.value) << " format " << c.format;
  }
}

TEST(NumberFormat, TheEightPastedNumberFormats) {
  ExpectAll({
      {12.5, "\\#,##0.###", "\\12.5"},
      {12.5, "#,##0.###", "12.5"},
      {12.5, "\\###0.###", "\\12.5"},
      {12.5, "###0.###", "12.5"},
      {12.5, "\\#,##0", "\\13"},
      {12.5, "#,##0", "13"},
      {12.5, "\\###0", "\\13"},
      {12.5, "###0", "13"},
      {2000.0, "\\#,##0.###", "\\2,000."},
      {2000.0, "#,##0.###", "2,000."},
      {2000.0, "\\###0.###", "\\2000."},
      {2000.0, "###0.###", "2000."},
      {2000.0, "\\#,##0", "\\2,000"},
      {2000.0, "#,##0", "2,000"},
      {2000.0, "\\###0", "\\2000"},
      {2000.0, "###0", "2000"},
      {2000.5, "#,##0.###", "2,000.5"},
      {2000.5, "#,##0", "2,001"},
      {2000.5, "###0", "2001"},
      {-1234.5, "\\#,##0.###", "-\\1,234.5"},
      {-1234.5, "#,##0", "-1,235"},
      {-1234.5, "###0", "-1235"},
      {-1234.5, "\\###0", "-\\1235"},
      {0.0, "#,##0.###", "0."},
      {0.0, "###0", "0"},
      {0.0, "\\#,##0", "\\0"},
      {1234567.0, "#,##0", "1,234,567"},
      {0.0005, "###0.###", "0.001"},
      {0.0004, "###0.###", "0."},
      {12.0, "###0.00", "12.00"},
      {int32_t{2000}, "#,##0", "2,000"},
      {int16_t{7}, "000", "007"},
  });
}

TEST(NumberFormat, RoundsHalvesAwayFromZeroOnTheDecimalValue) {
  ExpectAll({
      {2.5, "0", "3"},
      {3.5, "0", "4"},
      {-2.5, "0", "-3"},
      {2.675, "0.00", "2.68"},  // the binary double lies below 2.675
      {1.005, "0.00", "1.01"},
      {999.95, "#,##0.0", "1,000.0"},
      {0.125, "0.00", "0.13"},
  });
}

TEST(NumberFormat, PlaceholdersPercentScalingAndLiterals) {
  ExpectAll({
      {0.5, "0%", "50%"},
      {0.125, "0.0%", "12.5%"},
      {1234567.0, "#,##0,", "1,235"},
      {1234567.0, "0.0,,", "1.2"},
      {0.5, "#.##", ".5"},
      {0.5, "0.##", "0.5"},
      {0.0, "#,###", ""},
      {1.5, "0.0?", "1.5 "},
      {5.0, "??0", "  5"},
      {1234.0, "0\"円\"", "1234円"},
      {1234.0, "#,##0円", "1,234円"},
      {1234.0, "\\\\0", "\\1234"},
      {1234.0, "\\$0", "$1234"},
      {12.0, "0_)", "12 "},
      {12.0, "**0", "12"},
      {12.0, "[赤]0", "12"},
      {12.0, "[>10]0", "12"},
      {12.0, "[$￥-411]#,##0", "￥12"},
      {1234.0, "00-00", "12-34"},
      {15.0, "(0)", "(15)"},
      {1500.0, "0.00E+00", "1.50E+03"},
      {0.00015, "0.0E+0", "1.5E-4"},
      {9.999, "0.00E+00", "1.00E+01"},
      {12345.0, "##0.0E+0", "12.3E+3"},
  });
}

TEST(NumberFormat, SectionsChooseByValue) {
  const char* f = "#,##0;[赤]\\-#,##0;\"ゼロ\";\"文字:\"@";
  ExpectAll({
      {1234.0, f, "1,234"},
      {-1234.0, f, "\\-1,234"},
      {0.0, f, "ゼロ"},
      {"abc", f, "文字:abc"},
      {-5.0, "0;(0)", "(5)"},
      {0.0, "0;(0)", "0"},
      {-5.0, "0;;", ""},
      {"abc", "0;0", "abc"},
      {"abc", "@", "abc"},
      {"abc", "\"[\"@\"]\"", "[abc]"},
      {12.5, "@", "12.5"},
  });
}

TEST(NumberFormat, OtherKindsOfValue) {
  ExpectAll({
      {Variant(), "#,##0", ""},
      {true, "#,##0", "TRUE"},
      {false, "G/標準", "FALSE"},
      {ErrorValue{2042}, "0", "#N/A"},
      {ErrorValue{2029}, "G/標準", "#NAME?"},
      {"2,000", "#,##0", "2,000"},  // a cell shows a text as text
  });
  FormatOptions asNumber;
  asNumber.numericTextAsNumber = true;
  EXPECT_EQ(FormatValue(Variant("2,000"), "###0.00", asNumber), "2000.00");
  EXPECT_EQ(FormatValue(Variant("abc"), "###0.00", asNumber), "abc");
}

TEST(NumberFormat, GeneralShowsElevenCharacters) {
  ExpectAll({
      {12.5, "G/標準", "12.5"},
      {2000.0, "G/標準", "2000"},
      {-12.0, "G/標準", "-12"},
      {0.0, "G/標準", "0"},
      {12345678901.0, "G/標準", "12345678901"},
      {123456789012.0, "G/標準", "1.23457E+11"},
      {1234567.891234, "G/標準", "1234567.891"},
      {1.0 / 3.0, "G/標準", "0.333333333"},
      {0.0001234567891, "G/標準", "0.000123457"},
      {1e-10, "G/標準", "1E-10"},
      {1.23456789e-20, "G/標準", "1.23457E-20"},
      {1e100, "G/標準", "1E+100"},
      {9999999999.6, "G/標準", "10000000000"},
      {99999999999.6, "G/標準", "1E+11"},
      {12.5, "General", "12.5"},
      {12.5, "G/標準\"個\"", "12.5個"},
  });
}

TEST(NumberFormat, GeneralInFewerCharacters) {
  EXPECT_EQ(GeneralNumberText(123456.654321, 12), "123456.65432");
  EXPECT_EQ(GeneralNumberText(123456.654321, 8), "123456.7");
  EXPECT_EQ(GeneralNumberText(123456.654321, 6), "123457");
  EXPECT_EQ(GeneralNumberText(123456.654321, 5), "1E+05");
  EXPECT_EQ(GeneralNumberText(123456.654321, 4), "");
  EXPECT_EQ(GeneralNumberText(-1.5, 3), "-1.5");
}

TEST(NumberFormat, DatesAndTimes) {
  const DateValue christmas{46383.0};  // 2026-12-27, a Sunday
  const DateValue noonish{46383.0 + (12 * 3600 + 30 * 60 + 15) / 86400.0};
  ExpectAll({
      {christmas, "yyyy/m/d", "2026/12/27"},
      {christmas, "yy/mm/dd", "26/12/27"},
      {christmas, "yyyy\"年\"m\"月\"d\"日\"", "2026年12月27日"},
      {christmas, "m月d日", "12月27日"},
      {christmas, "mmm d, yyyy", "Dec 27, 2026"},
      {christmas, "mmmm", "December"},
      {christmas, "ddd dddd", "Sun Sunday"},
      {christmas, "aaa aaaa", "日 日曜日"},
      {christmas, "ggge年m月d日", "令和8年12月27日"},
      {46383.0, "yyyy/m/d", "2026/12/27"},  // a number under a date format
      {noonish, "h:mm", "12:30"},
      {noonish, "hh:mm:ss", "12:30:15"},
      {noonish, "h:mm AM/PM", "12:30 PM"},
      {noonish, "yyyy/m/d h:mm", "2026/12/27 12:30"},
      {DateValue{0.25}, "h:mm AM/PM", "6:00 AM"},
      {DateValue{0.25}, "午前/午後h時mm分", "午前6時00分"},
      {DateValue{1.5}, "[h]:mm", "36:00"},
      {DateValue{0.5 + 0.25 / 86400}, "h:mm:ss.00", "12:00:00.25"},
      {DateValue{(59.0 * 60 + 59.6) / 86400}, "h:mm:ss", "1:00:00"},
      {DateValue{0.5}, "m", "12"},  // alone, "m" is the month (of 1899/12)
  });
}

TEST(NumberFormat, FailsClearlyOnWhatItCannotApply) {
  const std::vector<std::pair<Variant, const char*>> failing = {
      {12.0, "0\"abc"},          // unbalanced quote
      {12.0, "[Red0"},           // unbalanced bracket
      {12.0, "0 xyz"},           // letters that are no code
      {12.0, "# ?/?"},           // fractions
      {-1.0, "yyyy/m/d"},        // a negative date
      {3e6, "yyyy/m/d"},         // beyond 9999/12/31
      {12.0, "0;0;0;@;0"},       // five sections
      {12.0, "yyyy 0"},          // digits in a date
  };
  for (const auto& [value, format] : failing) {
    EXPECT_THROW(FormatValue(value, format), NumberFormatError) << format;
  }
}

TEST(NumberFormat, CellTextUnderColumnWidth) {
  // A number that does not fit fills the width with "#"; a text overflows.
  EXPECT_EQ(CellDisplayText(2000.0, "#,##0", 8.38), "2,000");
  EXPECT_EQ(CellDisplayText(2000.0, "#,##0", 4), "####");
  EXPECT_EQ(CellDisplayText(2000.0, "#,##0", 5), "2,000");
  EXPECT_EQ(CellDisplayText(2000.0, "#,##0", 2.5), "##");
  EXPECT_EQ(CellDisplayText(1234567.891, "G/標準", 8.38), "1234568");
  EXPECT_EQ(CellDisplayText(12345678901.0, "G/標準", 8.38), "1.23E+10");
  EXPECT_EQ(CellDisplayText(12345678901.0, "G/標準", 3), "###");
  EXPECT_EQ(CellDisplayText(12345678901.0, "G/標準", 20), "12345678901");
  EXPECT_EQ(CellDisplayText(-12.5, "G/標準", 4), "-13");
  EXPECT_EQ(CellDisplayText("a long heading text", "G/標準", 2), "a long heading text");
  EXPECT_EQ(CellDisplayText(DateValue{46383.0}, "yyyy/m/d", 8.38), "########");
  EXPECT_EQ(CellDisplayText(DateValue{46383.0}, "yyyy/m/d", 10.5), "2026/12/27");
  EXPECT_EQ(CellDisplayText(-1.0, "yyyy/m/d", 10), "##########");
  EXPECT_EQ(CellDisplayText(12.0, "0 xyz", 8.38), "12");  // falls back to general
  EXPECT_EQ(CellDisplayText(Variant(), "#,##0", 8.38), "");
  EXPECT_EQ(CellDisplayText(true, "0", 8.38), "TRUE");
  EXPECT_EQ(CellDisplayText(2000.0, "#,##0", 0), "");
}

TEST(NumberFormat, DisplayWidthCountsFullWidthAsTwo) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("日本"), 4);
  EXPECT_EQ(DisplayWidth("ｱｲ"), 2);  // half-width katakana
  EXPECT_EQ(CellDisplayText(1234.0, "0\"円\"", 5), "#####");
  EXPECT_EQ(CellDisplayText(1234.0, "0\"円\"", 6), "1234円");
}

TEST(NumberFormat, RecognisesTheGeneralFormat) {
  EXPECT_TRUE(IsGeneralFormat("G/標準"));
  EXPECT_TRUE(IsGeneralFormat("GENERAL"));
  EXPECT_FALSE(IsGeneralFormat("0"));
  EXPECT_FALSE(IsGeneralFormat("G/標準;0"));
}

}  // namespace
}  // namespace torvimo::platform
