// The system's own conversion of a text to a number (VarR8FromStr) in the Japanese
// locale, against the table the portable reader is held to.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "number_reading/vba_number_cases.h"
#include "platform/windows/win32_api.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::testing {
namespace {

using platform::NumberReading;
using platform::windows::ReadNumberWithVarR8FromStr;

const uint32_t kJapanese = MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), SORT_DEFAULT);

// Under Wine by how the test is run: its rows that Wine reads otherwise are passed over.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int Code(NumberReading r) { return static_cast<int>(r); }

TEST(VarR8FromStrInJapanese, ReadsWhatTheTableSays) {
  const bool wine = UnderWine();
  for (const VbaNumberCase& c : kVbaNumberCases) {
    const std::string text(c.text);
    if (wine && c.unlikeWine != nullptr) {
      std::printf("passed over under Wine: \"%s\": %s\n", text.c_str(), c.unlikeWine);
      continue;
    }
    double value = -999;
    const NumberReading reading = ReadNumberWithVarR8FromStr(text, value, kJapanese);
    EXPECT_EQ(Code(reading), Code(c.reading)) << "text: \"" << text << "\"";
    if (c.reading == NumberReading::Number && reading == NumberReading::Number) {
      EXPECT_DOUBLE_EQ(value, c.value) << "text: \"" << text << "\"";
    }
  }
}

// In the user's locale, put in place of the portable reader: what every locale reads alike.
TEST(VarR8FromStrInJapanese, TheUsersLocaleReadsPlainNumbersThroughTheSeam) {
  platform::UseLocaleNumberReader(&ReadNumberWithVarR8FromStr);
  double value = 0, ignored = 0;
  const bool plain = platform::ParseLocaleNumber("  -12 ", value);
  const double converted = platform::ToDouble(platform::Variant("(40)"));
  const bool word = platform::ParseLocaleNumber("abc", ignored);
  platform::UseLocaleNumberReader(nullptr);
  EXPECT_TRUE(plain);
  EXPECT_DOUBLE_EQ(value, -12);
  EXPECT_DOUBLE_EQ(converted, -40);
  EXPECT_FALSE(word);
}

}  // namespace
}  // namespace torvimo::testing
