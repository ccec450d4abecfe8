// How VBA's own conversion (VarR8FromStr) reads texts as numbers in the Japanese locale:
// one table for the portable reader on the simulated desktop and for the system's
// conversion under Wine (tests/windows). Where Wine's conversion is not Windows', the
// row says why, and the Wine test passes it over.
#pragma once

#include <string_view>

#include "platform/variant.h"

namespace torvimo::testing {

struct VbaNumberCase {
  std::string_view text;
  platform::NumberReading reading;
  double value = 0;                  // when it reads as a number
  const char* unlikeWine = nullptr;  // why Wine reads it otherwise
};

inline constexpr const char* kWineHasNoWideForms =
    "Wine does not read the wide characters of a Japanese locale as their narrow forms";
inline constexpr const char* kWineCurrencyIsFullWidthYen =
    "Wine's Japanese currency sign is the full-width \"￥\"; Windows' is \"¥\", which code "
    "page 932 writes as \"\\\"";

inline constexpr platform::NumberReading kNumber = platform::NumberReading::Number;
inline constexpr platform::NumberReading kNotANumber = platform::NumberReading::NotANumber;
inline constexpr platform::NumberReading kOverflow = platform::NumberReading::Overflow;

inline constexpr VbaNumberCase kVbaNumberCases[] = {
    {"123", kNumber, 123},
    {"000123", kNumber, 123},
    {"-0", kNumber, 0},
    // Full-width forms read as their ASCII ones.
    {"１２３", kNumber, 123, kWineHasNoWideForms},
    {"－５", kNumber, -5, kWineHasNoWideForms},
    {"１，０００．５", kNumber, 1000.5, kWineHasNoWideForms},
    {"（１００）", kNumber, -100, kWineHasNoWideForms},
    {"＆Ｈ１Ｆ", kNumber, 31, kWineHasNoWideForms},
    // Signs, before or after; parentheses for a negative number.
    {"+5", kNumber, 5},
    {"-5", kNumber, -5},
    {"- 5", kNumber, -5},
    {"100-", kNumber, -100},
    {"100+", kNumber, 100},
    {"100 -", kNumber, -100},
    {"1,000-", kNumber, -1000},
    {"(100)", kNumber, -100},
    {"( 100 )", kNumber, -100},
    {"(-100)", kNumber, -100},
    {"(100", kNotANumber},
    {"100)", kNotANumber},
    {"((100))", kNotANumber},
    {"((100)", kNotANumber},
    {"--5", kNotANumber},
    {"-5-", kNotANumber},
    // Hexadecimal and octal.
    {"&H1F", kNumber, 31},
    {"&h1f", kNumber, 31},
    {"&H7FFF", kNumber, 32767},
    {"&O17", kNumber, 15},
    {"&o17", kNumber, 15},
    {" &H10 ", kNumber, 16},
    {"&O8", kNotANumber},
    {"&HG", kNotANumber},
    {"&H", kNotANumber},
    {"&H 10", kNotANumber},
    {"&17", kNotANumber},
    {"&", kNotANumber},
    {"0x10", kNotANumber},
    // Blanks around, also the ideographic space; none inside.
    {" 12 ", kNumber, 12},
    {"\t12\t", kNumber, 12},
    {"\u300012\u3000", kNumber, 12},
    {"\u3000-12", kNumber, -12},
    {"1 000", kNotANumber},
    {"1, 000", kNotANumber},
    {"", kNotANumber},
    {" ", kNotANumber},
    {std::string_view("12\0abc", 6), kNumber, 12},  // a NUL ends the text
    // The locale's separators: "," groups, "." decimals.
    {"1,000", kNumber, 1000},
    {"2,00,0", kNumber, 2000},
    {"1,000,000", kNumber, 1000000},
    {"100,", kNumber, 100},
    {",100", kNotANumber},
    {"1,000.25", kNumber, 1000.25},
    {"1.5", kNumber, 1.5},
    {".5", kNumber, 0.5},
    {"5.", kNumber, 5},
    {"1.2.3", kNotANumber},
    {"1..5", kNotANumber},
    {".", kNotANumber},
    {",", kNotANumber},
    // Exponents.
    {"1e3", kNumber, 1000},
    {"1E+3", kNumber, 1000},
    {"1E-3", kNumber, 0.001},
    {"1.e3", kNumber, 1000},
    {"-1e3", kNumber, -1000},
    {"1e", kNotANumber},
    {"1e+", kNotANumber},
    {"1e3.5", kNotANumber},
    {"1e400", kOverflow},
    {"-1e400", kOverflow},
    // The currency sign, once, before or after.
    {"￥1,000", kNumber, 1000},
    {"￥-100", kNumber, -100},
    {"-￥100", kNumber, -100},
    {"(￥100)", kNumber, -100},
    {"100￥", kNumber, 100},
    {"￥ 100", kNumber, 100},
    {"\\1,000", kNumber, 1000, kWineCurrencyIsFullWidthYen},
    {"¥1,000", kNumber, 1000, kWineCurrencyIsFullWidthYen},
    {"￥￥100", kNotANumber},
    {"￥", kNotANumber},
    {"$100", kNotANumber},
    // Not numbers.
    {"100%", kNotANumber},
    {"abc", kNotANumber},
    {"12a", kNotANumber},
    {"TRUE", kNotANumber},
    {"2024/1/5", kNotANumber},
    {"12:30", kNotANumber},
    {"1月2日", kNotANumber},
    {"一二三", kNotANumber},
};

}  // namespace torvimo::testing
