// A machine without Excel: torvimo.exe driven from outside ends its start press in the
// recovery's failure text, in red, and closes with its settings.
#include <gtest/gtest.h>

#include <string>

#include "outside_driver.h"

namespace {

using namespace e2e;

TEST(NoExcel, StartPressEndsInTheRecoveryFailureInRedAndTheWindowStillCloses) {
  Torvimo torvimo;
  ASSERT_TRUE(torvimo.Start());
  EXPECT_EQ(torvimo.StatusText(), L"フォームが[最前面]になります。");
  const std::wstring name = L"no-excel-" + std::to_wstring(GetTickCount64());
  ASSERT_TRUE(torvimo.Type(torvimo.name, name));
  torvimo.Click(torvimo.start);
  EXPECT_TRUE(torvimo.WaitForStatus(
      L"開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。", 20000))
      << Utf8(torvimo.StatusText());
  EXPECT_EQ(torvimo.Text(torvimo.start), L"     貼り付け     開始");
  EXPECT_EQ(torvimo.StatusTextColour(), RGB(238, 119, 119));
  EXPECT_FALSE(FileExists(DesktopFolder() + L"\\" + name + L".xlsx"));
  RECT outer;
  GetWindowRect(torvimo.main, &outer);
  EXPECT_EQ(torvimo.Close(), 0u);
  EXPECT_EQ(torvimo.Settings(),
            std::to_string(outer.left) + "," + std::to_string(outer.top) + ",1,1,1\r\n");
}

}  // namespace
