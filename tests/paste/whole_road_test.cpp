// The whole road of pasting: the user types a name, presses start, copies five things
// in other programs, and presses stop.
#include <string>
#include <vector>

#include "main_window/main_window.h"
#include "paste/paste_internal.h"
#include "paste_fixture.h"

namespace torvimo::testing {
namespace {

using platform::Variant;

class WholeRoadTest : public PasteTest {};

TEST_F(WholeRoadTest, FiveCopiesBuildATable) {
  sim::ExcelInstance& excel = StartExcel();
  desktop.files()[DesktopPath("kakeibo.xlsx")] = sim::ExcelModel::NewWorkbookFile(51);

  // The user chooses three cells per row, the numeric mode and the workbook.
  user().Click(form1().Text1);
  user().Type(form1().Text1, "3");
  user().Click(form1().Check2);
  ASSERT_EQ(form1().Check2.Caption(), "数値");
  user().Click(form1().Text3);
  user().Type(form1().Text3, "kakeibo");
  RecordStatus();

  const std::string path = DesktopPath("kakeibo.xlsx");
  std::vector<std::string> looks;
  auto noteLook = [&](sim::Millis at) {
    desktop.After(at, [&] { looks.push_back(form1().Command5.Caption() + "|" + form1().Check2.Caption()); });
  };
  desktop.After(1000, [&] { desktop.CopyText("りんご"); });
  desktop.After(2000, [&] { desktop.CopyText("12,345"); });
  desktop.After(3000, [&] { desktop.CopyPicture(160, 120); });
  noteLook(3900);
  desktop.After(4000, [&] { desktop.CopyText("￥1,500"); });
  desktop.After(5000, [&] { desktop.CopyText("合計"); });
  noteLook(5900);
  desktop.After(6000, [&] { user().Click(form1().Command5); });

  user().Click(form1().Command5);

  // The sheet.
  sim::ExcelWorkbook* book = excel.ActiveWorkbook();
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->name, "kakeibo.xlsx");
  sim::ExcelSheet& sheet = book->ActiveSheet();
  auto value = [&](int32_t row, int32_t column) {
    const sim::ExcelCell* cell = sheet.Cell(row, column);
    return cell == nullptr ? Variant() : cell->value;
  };
  auto format = [&](int32_t row, int32_t column) {
    const sim::ExcelCell* cell = sheet.Cell(row, column);
    return cell == nullptr ? std::string() : cell->numberFormatLocal;
  };
  EXPECT_EQ(value(1, 1), Variant("りんご"));
  EXPECT_EQ(value(1, 2), Variant(12345.0));
  EXPECT_EQ(format(1, 2), "#,##0");
  EXPECT_EQ(sheet.Text(1, 2), "12,345");
  ASSERT_EQ(sheet.shapes.size(), 1u);
  EXPECT_DOUBLE_EQ(sheet.shapes[0].left, sheet.ColumnLeft(3));
  EXPECT_DOUBLE_EQ(sheet.shapes[0].top, sheet.RowTop(1));
  EXPECT_DOUBLE_EQ(sheet.shapes[0].width, sheet.ColumnWidthPoints(3));
  EXPECT_DOUBLE_EQ(sheet.shapes[0].height, sheet.RowHeight(1));
  EXPECT_EQ(value(2, 1), Variant(1500.0));
  EXPECT_EQ(value(2, 2), Variant("合計"));
  EXPECT_EQ(CellName(sheet.activeRow, sheet.activeColumn), "C2");

  // What the user saw.
  EXPECT_EQ(looks, (std::vector<std::string>{std::string(kPastingOnCaption) + "|画像\u25A1",
                                             std::string(kPastingOnCaption) + "|数値"}));
  EXPECT_EQ(form1().Command5.Caption(), kPastingOffCaption);
  EXPECT_EQ(form1().Command5.BackColour(), kPastingOffGreen);
  EXPECT_EQ(form1().Text2.ForeColour(), kStatusBlue);
  EXPECT_EQ(form1().Text2.Text(),
            "セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。" + path);
  ASSERT_GE(statusTexts.size(), 2u);
  EXPECT_EQ(statusTexts[0], "お待ち下さい");
  EXPECT_EQ(statusTexts[1], texts::kCopyToPaste + path);
  // A text shown again right after itself is no change of the status line.
  EXPECT_EQ(CountStatus("データを[数値データ]として貼り付けます。"), 2u);
  EXPECT_EQ(CountStatus("画像をセルサイズに合わせて縮小貼り付けます。"), 1u);
  EXPECT_EQ(values().PasteActive, 0);
  EXPECT_EQ(values().Err91Count, 0);
}

}  // namespace
}  // namespace torvimo::testing
