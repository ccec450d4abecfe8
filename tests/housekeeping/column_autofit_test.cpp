// The column auto-fit and its numeric-text test.
#include <gtest/gtest.h>

#include <string>

#include "housekeeping/housekeeping.h"

namespace torvimo {
namespace {

TEST(IsNumericTextTest, OnlyAsciiDigitsCommasPeriodsAndBackslashesPass) {
  struct Case {
    const char* text;
    bool numeric;
  };
  const Case cases[] = {
      {"", true},
      {"0", true},
      {"1,234,567.89", true},
      {"1.2.3", true},
      {"\\1,200", true},           // the backslash Japanese fonts draw as the yen sign
      {",.\\", true},
      {"-5", false},
      {"+5", false},
      {"1 234", false},
      {" 12", false},
      {"１２", false},              // full-width digits
      {"￥1,200", false},           // full-width yen sign
      {"¥1200", false},            // U+00A5
      {"1E+20", false},
      {"1.5E-05", false},
      {"2024/01/05", false},
      {"12:30:00", false},
      {"True", false},
      {"12a", false},
      {"1\t2", false},
      {"1\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumericText(c.text), c.numeric) << "text: \"" << c.text << "\"";
}

}  // namespace
}  // namespace torvimo
