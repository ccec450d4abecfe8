// Texts read as numbers the way VBA's own conversion reads them in the Japanese locale.
#include <gtest/gtest.h>

#include <string>

#include "number_reading/vba_number_cases.h"
#include "platform/automation.h"
#include "platform/variant.h"

namespace torvimo::testing {
namespace {

using platform::NumberReading;
using platform::Variant;

std::string Name(NumberReading r) {
  switch (r) {
    case NumberReading::Number: return "a number";
    case NumberReading::NotANumber: return "not a number";
    case NumberReading::Overflow: return "an overflow";
  }
  return "?";
}

TEST(VbaNumberReading, ReadsWhatTheJapaneseConversionReads) {
  for (const VbaNumberCase& c : kVbaNumberCases) {
    const std::string text(c.text);
    double value = -999;
    const NumberReading reading = platform::ReadLocaleNumber(text, value);
    EXPECT_EQ(Name(reading), Name(c.reading)) << "text: \"" << text << "\"";
    if (c.reading == NumberReading::Number && reading == NumberReading::Number) {
      EXPECT_DOUBLE_EQ(value, c.value) << "text: \"" << text << "\"";
    } else {
      EXPECT_EQ(value, -999) << "text: \"" << text << "\" left a value";
    }
  }
}

// Where Windows' reading is not known here and Wine's is lax (it reads all of these),
// the portable reader takes the stricter one: one sign, parenthesis and currency sign
// each, and nothing but blanks around "&H" and "&O".
TEST(VbaNumberReading, OddFormsThatWineTakesAreNotNumbers) {
  for (const char* text : {"(100))", "12￥￥", "-&H10", "(&H10)", "+-100", "5--"}) {
    double value = -999;
    EXPECT_EQ(Name(platform::ReadJapaneseNumber(text, value)), Name(NumberReading::NotANumber))
        << "text: \"" << text << "\"";
  }
}

// The Variant conversions that stand for CDbl and CLng read texts the same way and fail
// with VBA's numbers: 13 for a text that is no number, 6 for one out of range.
TEST(VbaNumberReading, VariantConversionsUseTheSameReader) {
  EXPECT_DOUBLE_EQ(platform::ToDouble(Variant("１２３")), 123);
  EXPECT_DOUBLE_EQ(platform::ToDouble(Variant("(1,234.5)")), -1234.5);
  EXPECT_EQ(platform::ToLong(Variant("100-")), -100);
  EXPECT_EQ(platform::ToLong(Variant("&O17")), 15);
  EXPECT_EQ(platform::ToLong(Variant("&HFFFFFFFF")), -1);
  EXPECT_EQ(platform::ToLong(Variant(" 2.5 ")), 2);
  struct Failure {
    const char* text;
    int32_t number;
  };
  for (const Failure& f : {Failure{"abc", platform::err::kTypeMismatch},
                           Failure{"1e400", platform::err::kOverflow},
                           Failure{"&H100000000", platform::err::kOverflow},
                           Failure{"3000000000", platform::err::kOverflow}}) {
    try {
      (void)platform::ToLong(Variant(f.text));
      ADD_FAILURE() << f.text << " read as a number";
    } catch (const platform::AutomationError& e) {
      EXPECT_EQ(e.number(), f.number) << f.text;
    }
  }
}

NumberReading EverythingIsSeven(std::string_view, double& out) {
  out = 7;
  return NumberReading::Number;
}

// The desktop's own conversion, once put in place, is the one every reading goes through.
TEST(VbaNumberReading, TheDesktopsConversionTakesThePortableOnesPlace) {
  platform::UseLocaleNumberReader(&EverythingIsSeven);
  double value = 0;
  const bool parsed = platform::ParseLocaleNumber("abc", value);
  const double converted = platform::ToDouble(Variant("xyz"));
  platform::UseLocaleNumberReader(nullptr);
  EXPECT_TRUE(parsed);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(converted, 7);
  EXPECT_FALSE(platform::ParseLocaleNumber("abc", value));
}

}  // namespace
}  // namespace torvimo::testing
