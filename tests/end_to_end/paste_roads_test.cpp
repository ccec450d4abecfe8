// The paste engine's roads, driven from outside: torvimo.exe under Wine against the
// stand-in Excel over real COM, each road checked by what Excel holds afterwards.
#include <windows.h>

#include <ostream>

#include "standin_fixture.h"

namespace e2e {
namespace {

std::wstring Decimal(uint64_t n) { return std::to_wstring(n); }

const standin::StandInCell* CellOf(const standin::StandInSheet& sheet, int32_t row, int32_t column) {
  return sheet.Cell(row, column);
}

std::string KindAndText(const standin::StandInSheet& sheet, int32_t row, int32_t column) {
  const standin::StandInCell* c = CellOf(sheet, row, column);
  return c ? c->kind + ":" + c->value : "E:";
}

int CallsOf(const standin::StandInInstance& instance, const std::string& member) {
  int n = 0;
  for (const auto& call : instance.calls)
    if (_stricmp(call.member.c_str(), member.c_str()) == 0) ++n;
  return n;
}

// ---- a missing workbook, created in the format of its extension and opened ----

struct Creation {
  const wchar_t* extension;  // as typed after the name; empty: none (".xlsx" appended)
  int32_t fileFormat;
};

void PrintTo(const Creation& creation, std::ostream* out) {
  *out << "\"" << ToUtf8(creation.extension) << "\" as format " << creation.fileFormat;
}

class MissingWorkbook : public EndToEnd, public ::testing::WithParamInterface<Creation> {};

// The hidden Excel that created the workbook is told to quit just before the nested press
// attaches; the table may still hand it out, and its end meets the attach in any of the
// ways COM reports a server that has gone.
TEST_P(MissingWorkbook, IsCreatedInItsFormatOpenedFilledAndKeptOpenAfterStop) {
  ASSERT_TRUE(torvimo.Start());
  const std::wstring typed = BookName(GetParam().extension);
  const std::wstring file = typed.find(L'.') == std::wstring::npos ? typed + L".xlsx" : typed;
  const std::wstring path = DesktopPath(file);

  ASSERT_TRUE(StartPasting(typed)) << ToUtf8(torvimo.StatusText()) << "\n" << DescribeExcel();
  ASSERT_TRUE(FileExists(path));
  const auto saved = standin::ReadStandInWorkbookBytes(ReadFileBytes(path));
  ASSERT_TRUE(saved.has_value()) << "not a workbook file";
  EXPECT_EQ(saved->fileFormat, GetParam().fileFormat);

  // The hidden Excel that created it has gone; the visible one shows the workbook.
  EXPECT_TRUE(WaitUntil([&] { return Instances().size() == 1; }, 15000)) << DescribeExcel();
  auto excel = InstanceWithBook(file);
  ASSERT_TRUE(excel.has_value()) << DescribeExcel();
  EXPECT_TRUE(excel->visible);
  ASSERT_EQ(excel->windows.size(), 1u);
  EXPECT_EQ(excel->windows[0].title, ToUtf8(file) + " - Excel");
  EXPECT_TRUE(excel->windows[0].visible);
  EXPECT_EQ(torvimo.Text(torvimo.excel_hwnd), Decimal(excel->hwnd));
  EXPECT_EQ(torvimo.Text(torvimo.excel_pid), Decimal(excel->pid));

  ASSERT_TRUE(CopyAndWaitForPaste(typed, L"りんご"));
  EXPECT_TRUE(WaitForSheet(typed, [](const standin::StandInSheet& s) {
    return KindAndText(s, 1, 1) == "S:りんご" && s.activeRow == 2 && s.activeColumn == 1;
  }));

  torvimo.Click(torvimo.start);
  EXPECT_TRUE(torvimo.WaitForStatus(
      L"セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。" + path, 15000))
      << ToUtf8(torvimo.StatusText());
  EXPECT_EQ(torvimo.Text(torvimo.start), kPastingOff);
  EXPECT_FALSE(ExcelMessageBox().has_value()) << "Excel asked a question";
  excel = InstanceWithBook(file);
  ASSERT_TRUE(excel.has_value());
  const standin::StandInWorkbook* book = excel->Workbook(ToUtf8(file));
  ASSERT_TRUE(book && book->ActiveSheet());
  EXPECT_EQ(KindAndText(*book->ActiveSheet(), 1, 1), "S:りんご");
  EXPECT_FALSE(book->saved) << "Torvimo never saves the workbook it fills";
  EXPECT_EQ(CallsOf(*excel, "Open"), 1);
}

INSTANTIATE_TEST_SUITE_P(FourExtensions, MissingWorkbook,
                         ::testing::Values(Creation{L"", 51}, Creation{L".xlsm", 52},
                                           Creation{L".xlsb", 50}, Creation{L".xls", 56}),
                         [](const ::testing::TestParamInfo<Creation>& creation) {
                           const std::wstring e = creation.param.extension;
                           return e.empty() ? std::string("NoExtension") : ToUtf8(e.substr(1));
                         });

// ---- copies of text, numbers, a yen amount and pictures in both picture modes ----

TEST_F(EndToEnd, CopiesFillRowsAfterTheCountWithTheFormatsOfThePasteMode) {
  torvimo.WriteSettings("100,100,3,1,1\r\n");
  const std::wstring book = ExistingBook();
  ASSERT_NE(StartHiddenExcel(), 0u);
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(StartPasting(book)) << ToUtf8(torvimo.StatusText());

  ASSERT_TRUE(CopyAndWaitForPaste(book, L"りんご"));
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"1,234,567"));
  // A yen amount as Japanese Windows types it: the backslash is the yen sign there.
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"\\12,800"));
  // After three cells: back to the first column, one row down.
  ASSERT_TRUE(WaitForSheet(book, [](const standin::StandInSheet& s) {
    return s.activeRow == 2 && s.activeColumn == 1;
  }));
  EXPECT_EQ(torvimo.Text(torvimo.mode), L"整数");
  EXPECT_EQ(torvimo.StatusText(), L"小数点以下(四捨五入)カンマなしで貼り付けます。");

  // A picture at its own size on A2.
  int32_t row = 0, column = 0;
  ASSERT_TRUE(CopyPicture(40, 30, RGB(200, 30, 30)));
  ASSERT_TRUE(WaitForSheet(book, [](const standin::StandInSheet& s) {
    return s.shapes.size() == 1 && s.activeColumn == 2;
  }));
  EXPECT_TRUE(torvimo.WaitForStatus(L"画像を元のサイズのまま貼り付けます。", 3000));
  EXPECT_EQ(torvimo.Text(torvimo.mode), L"画像");

  // The paste-mode box moves on to the fitting picture mode while pasting runs.
  torvimo.Click(torvimo.mode);
  ASSERT_TRUE(torvimo.WaitForStatus(L"画像をセルサイズに合わせて縮小貼り付けます。", 3000));
  EXPECT_EQ(torvimo.Text(torvimo.mode), L"画像□");
  ASSERT_TRUE(CopyPicture(40, 30, RGB(30, 30, 200)));
  ASSERT_TRUE(WaitForSheet(book, [](const standin::StandInSheet& s) {
    return s.shapes.size() == 2 && s.activeColumn == 3;
  }));
  // The fitting variant formats text as numbers with their separators.
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"2,000.5"));
  EXPECT_TRUE(torvimo.WaitForStatus(L"データを[数値データ]として貼り付けます。", 3000));
  EXPECT_EQ(torvimo.Text(torvimo.mode), L"数値");

  torvimo.Click(torvimo.start);
  ASSERT_TRUE(WaitUntil([&] { return torvimo.Text(torvimo.start) == kPastingOff; }, 15000));

  auto excel = InstanceWithBook(book);
  ASSERT_TRUE(excel.has_value());
  const standin::StandInSheet* sheet = excel->Workbook(ToUtf8(book))->ActiveSheet();
  ASSERT_NE(sheet, nullptr);
  row = sheet->activeRow;
  column = sheet->activeColumn;
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 1);

  EXPECT_EQ(KindAndText(*sheet, 1, 1), "S:りんご");
  const standin::StandInCell* number = CellOf(*sheet, 1, 2);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->kind, "N");
  EXPECT_EQ(number->value, "1234567");
  EXPECT_EQ(number->numberFormatLocal, "###0");
  EXPECT_EQ(number->text, "1234567");
  const standin::StandInCell* yen = CellOf(*sheet, 1, 3);
  ASSERT_NE(yen, nullptr);
  EXPECT_EQ(yen->kind, "N");
  EXPECT_EQ(yen->value, "12800");
  EXPECT_EQ(yen->numberFormatLocal, "\\###0");
  const standin::StandInCell* decimals = CellOf(*sheet, 2, 3);
  ASSERT_NE(decimals, nullptr);
  EXPECT_EQ(decimals->kind, "N");
  EXPECT_EQ(decimals->value, "2000.5");
  EXPECT_EQ(decimals->numberFormatLocal, "#,##0.###");
  EXPECT_EQ(decimals->text, "2,000.5");

  // The first picture keeps its own 4:3 shape at A2; the second fills B2, beside it.
  ASSERT_EQ(sheet->shapes.size(), 2u);
  const standin::StandInShape& own = sheet->shapes[0];
  const standin::StandInShape& fitted = sheet->shapes[1];
  EXPECT_NEAR(own.width / own.height, 4.0 / 3.0, 0.01);
  EXPECT_DOUBLE_EQ(fitted.top, own.top);
  EXPECT_NEAR(fitted.left - own.left, fitted.width, 0.01) << "B2 begins where A2 ends";
  EXPECT_NE(fitted.width / fitted.height, own.width / own.height);
  EXPECT_GT(own.top, 0.0) << "row 2, not row 1";
}

// ---- an existing workbook with no Excel running ----

TEST_F(EndToEnd, ExistingWorkbookWithNoExcelRunningOpensInTheRecoverysVisibleExcel) {
  standin::StandInCell heading;
  heading.row = 5;
  heading.column = 2;
  heading.kind = "S";
  heading.value = "見出し";
  const std::wstring file = ExistingBook({heading});
  ASSERT_TRUE(Instances().empty());
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(StartPasting(file)) << ToUtf8(torvimo.StatusText());

  auto excel = InstanceWithBook(file);
  ASSERT_TRUE(excel.has_value());
  EXPECT_EQ(Instances().size(), 1u);
  EXPECT_TRUE(excel->visible);
  EXPECT_FALSE(excel->displayAlerts) << "the recovery's Excel has alerts off";
  EXPECT_EQ(torvimo.Text(torvimo.excel_pid), Decimal(excel->pid));
  EXPECT_EQ(torvimo.Text(torvimo.excel_hwnd), Decimal(excel->hwnd));

  ASSERT_TRUE(CopyAndWaitForPaste(file, L"42"));
  EXPECT_TRUE(WaitForSheet(file, [](const standin::StandInSheet& s) {
    return KindAndText(s, 1, 1) == "N:42" && KindAndText(s, 5, 2) == "S:見出し";
  }));
  EXPECT_EQ(torvimo.Close(), 0u);
}

// ---- the cell-frame button, stop and start again ----

TEST_F(EndToEnd, CellFrameStopAndStartAgainKeepEveryPastedCellWithoutAskingToReopen) {
  torvimo.WriteSettings("100,100,2,1,1\r\n");
  // Excel running already, with its alerts on: it would ask before reopening the book.
  const std::wstring book = ExistingBook();
  ASSERT_NE(StartHiddenExcel(), 0u);
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(StartPasting(book)) << ToUtf8(torvimo.StatusText());
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"一"));
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"二"));

  torvimo.Click(torvimo.cell_frame);
  EXPECT_TRUE(torvimo.WaitForStatus(L"現在位置のセル枠を表示します。", 10000))
      << ToUtf8(torvimo.StatusText());
  EXPECT_FALSE(ExcelMessageBox().has_value()) << "Excel asked a question";
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"三"));

  torvimo.Click(torvimo.start);
  ASSERT_TRUE(WaitUntil([&] { return torvimo.Text(torvimo.start) == kPastingOff; }, 15000));
  EXPECT_FALSE(ExcelMessageBox().has_value()) << "Excel asked a question";
  ASSERT_TRUE(PressStartForPasting(book)) << ToUtf8(torvimo.StatusText());
  EXPECT_FALSE(ExcelMessageBox().has_value()) << "Excel asked a question";
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"四"));

  auto excel = InstanceWithBook(book);
  ASSERT_TRUE(excel.has_value());
  const standin::StandInSheet* sheet = excel->Workbook(ToUtf8(book))->ActiveSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(KindAndText(*sheet, 1, 1), "S:一");
  EXPECT_EQ(KindAndText(*sheet, 1, 2), "S:二");
  EXPECT_EQ(KindAndText(*sheet, 2, 1), "S:三");
  EXPECT_EQ(KindAndText(*sheet, 2, 2), "S:四");
  EXPECT_EQ(CallsOf(*excel, "Open"), 1) << "an open workbook is used as it is";
}

// ---- closing the main window while pasting ----

TEST_F(EndToEnd, ClosingTheMainWindowWhilePastingStopsWritesTheSettingsAndExcelKeepsTheBook) {
  torvimo.WriteSettings("120,80,4,1,1\r\n");
  const std::wstring book = ExistingBook();
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(StartPasting(book)) << ToUtf8(torvimo.StatusText());
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"最後"));
  RECT outer;
  GetWindowRect(torvimo.main, &outer);

  EXPECT_EQ(torvimo.Close(), 0u);
  EXPECT_EQ(torvimo.Settings(),
            std::to_string(outer.left) + "," + std::to_string(outer.top) + ",4,1,1\r\n");
  // Excel still has the workbook open with its cell, unsaved.
  auto excel = InstanceWithBook(book);
  ASSERT_TRUE(excel.has_value());
  const standin::StandInWorkbook* wb = excel->Workbook(ToUtf8(book));
  ASSERT_TRUE(wb && wb->ActiveSheet());
  EXPECT_EQ(KindAndText(*wb->ActiveSheet(), 1, 1), "S:最後");
  EXPECT_FALSE(wb->saved) << "Torvimo never saves the workbook it fills";
  EXPECT_FALSE(ExcelMessageBox().has_value()) << "Excel asked a question";
}

}  // namespace
}  // namespace e2e
