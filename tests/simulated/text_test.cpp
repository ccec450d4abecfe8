// The Japanese locale's half-width conversion.
#include <gtest/gtest.h>

#include "simulated/desktop.h"

namespace torvimo::sim {
namespace {

TEST(HalfWidth, FullWidthFormsBecomeTheirHalfWidthCounterparts) {
  Desktop d;
  platform::Win32& win32 = d.PlatformFor(d.StartProcess("torvimo.exe", "C:\\t\\torvimo.exe")).win32;
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"１２", "12"},
      {"ＡＢＣｘｙｚ！？＠～", "ABCxyz!?@~"},
      {"１　２", "1 2"},
      {"カタカナ", "ｶﾀｶﾅ"},
      {"ガギグゲゴ", "ｶﾞｷﾞｸﾞｹﾞｺﾞ"},
      {"パピプペポ", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
      {"ヴァイオリン", "ｳﾞｧｲｵﾘﾝ"},
      {"ッャュョヲ", "ｯｬｭｮｦ"},
      {"「テスト」、・ー。", "｢ﾃｽﾄ｣､･ｰ｡"},
      {"ひらがな漢字", "ひらがな漢字"},  // no half-width form: unchanged
      {"ヰヱヵヶ", "ヰヱヵヶ"},
      {"abc 123", "abc 123"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string once = win32.ToHalfWidth(c.in);
    EXPECT_EQ(once, c.out) << c.in;
    EXPECT_EQ(win32.ToHalfWidth(once), once) << "converting " << c.in << " again";
  }
}

}  // namespace
}  // namespace torvimo::sim
