// Any copied text, pasted by the running loop in each paste mode: nothing escapes, the
// loop goes on pasting, and every copy lands in a cell of its own, row by row.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "robust_support.h"

namespace torvimo::robust {
namespace {

const char* const kCopies[] = {
    "1", "-0", "0.5", ".5", "5.", "1.", "-1,000.", "1,000.50", "12,345,678.9", "9999999999999999999",
    "1e400", "1E5", "-1e-5", "１２３", "１，０００", "￥1,500", "\\2,000", "\\-3", "￥", "\\", "$5", "50%",
    "1/0", "=1/0", "=A1", "=", "'", "'12", "TRUE", "false", "#N/A", "2026/1/5", "12:30", "1月2日", "abc",
    "りんご", "  ", "\u3000", "", "0x10", "&H10", "1,2,3", "2,00,0", "((1))", "(5)", "-", "+", "1-2",
    "😀", "é", "a\"b", "<b>", "1.2.3", "0000", "00.10", "1 000", "−5",
};

class ClipboardSweepTest : public ::testing::TestWithParam<int> {};

TEST_P(ClipboardSweepTest, EveryCopyLandsInACellOfItsOwn) {
  const int modeClicks = GetParam();  // Check2 clicks from 整数: 0 整数, 1 数値
  Session s;
  s.desktop.files()[s.DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);
  sim::ExcelInstance& excel = s.StartExcel();
  ASSERT_TRUE(s.Start());
  for (int i = 0; i < modeClicks; ++i) s.user().Click(s.form1().Check2);
  s.user().Click(s.form1().Text1);
  s.user().Type(s.form1().Text1, "3");
  s.user().Click(s.form1().Text3);
  s.user().Type(s.form1().Text3, "kakeibo");

  std::vector<std::string> copies(std::begin(kCopies), std::end(kCopies));
  copies.push_back(std::string(300, '9'));
  std::mt19937 random(7);
  const char* const pieces[] = {"1", ",", ".", "-", "\\", "￥", "0", "9", "e", "%", " ", "a", "(", ")", "５"};
  for (int i = 0; i < 60; ++i) {
    std::string text;
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) text += pieces[random() % std::size(pieces)];
    copies.push_back(text);
  }
  for (size_t i = 0; i < copies.size(); ++i)
    s.desktop.After(1000 + 1000 * static_cast<sim::Millis>(i), [&s, text = copies[i]] { s.desktop.CopyText(text); });
  const sim::Millis end = 1000 + 1000 * static_cast<sim::Millis>(copies.size()) + 500;
  s.desktop.After(end, [&] { s.user().Click(s.form1().Command5); });
  EXPECT_NO_THROW(s.user().Click(s.form1().Command5));

  EXPECT_EQ(s.values().PasteActive, 0);
  EXPECT_TRUE(IsProgramText(s.form1().Text2.Text())) << s.form1().Text2.Text();
  sim::ExcelWorkbook* book = excel.ActiveWorkbook();
  ASSERT_NE(book, nullptr);
  ASSERT_EQ(book->name, "kakeibo.xlsx");
  const sim::ExcelSheet& sheet = book->ActiveSheet();
  const auto pasted = static_cast<int32_t>(copies.size());
  EXPECT_EQ(sheet.activeRow, 1 + pasted / 3);
  EXPECT_EQ(sheet.activeColumn, 1 + pasted % 3);
  // Every copy but the empty one filled its cell.
  for (int32_t i = 0; i < pasted; ++i) {
    const sim::ExcelCell* cell = sheet.Cell(1 + i / 3, 1 + i % 3);
    if (copies[static_cast<size_t>(i)].empty()) continue;
    EXPECT_TRUE(cell != nullptr && !cell->value.IsEmpty()) << "copy " << i << " \"" << copies[static_cast<size_t>(i)] << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(robust, ClipboardSweepTest, ::testing::Values(0, 1),
                         [](const auto& modeInfo) { return std::string(modeInfo.param == 0 ? "Integer" : "Numeric"); });

}  // namespace
}  // namespace torvimo::robust
