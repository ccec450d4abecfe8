// Excel's busy spells and failures, the process check and the column auto-fit, driven
// from outside: torvimo.exe under Wine against the stand-in Excel over real COM.
#include <windows.h>

#include "standin_fixture.h"

namespace e2e {
namespace {

// ---- a busy Excel when start is pressed ----
// Under Wine 8 the attach itself cannot be rejected (no message filter is asked, and a
// failed QueryInterface reaches the client as E_NOINTERFACE), so the preparation's retry
// of a rejected attach cannot be shown here; the in-process tests show it. What Wine
// shows: the attach works, the first call after it is rejected for the busy timeout and
// reaches the error report, no busy dialogue holds the program, and once Excel answers
// again the next two presses open the workbook and paste.

TEST_F(EndToEnd, BusyExcelAtThePressEndsInTheReportAndTheNextPressesOpenTheBook) {
  const std::wstring file = ExistingBook();
  const uint32_t running = StartHiddenExcel();
  ASSERT_NE(running, 0u);
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(torvimo.Type(torvimo.name, file));

  standin::StandInRejectCallsFor(running, 60000);
  torvimo.Click(torvimo.start);
  ASSERT_TRUE(torvimo.WaitForStatus(
      L"開いている【Excel】及び【本ソフト】を閉じて、【本ソフト】を再起動して下さい。", 15000))
      << ToUtf8(torvimo.StatusText());
  EXPECT_TRUE(WaitUntil([&] { return torvimo.StatusTextColour() == kStatusRed; }, 3000));
  EXPECT_EQ(torvimo.Text(torvimo.start), kPastingOn) << "the press's look stays";
  EXPECT_FALSE(torvimo.WaitForMessageBox(500).has_value()) << "a busy dialogue";
  for (const auto& instance : Instances()) EXPECT_TRUE(instance.workbooks.empty());

  standin::StandInRejectCallsFor(running, 0);
  torvimo.Click(torvimo.start);
  ASSERT_TRUE(torvimo.WaitForStatus(
      L"セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。" + DesktopPath(file),
      15000))
      << ToUtf8(torvimo.StatusText());
  EXPECT_TRUE(WaitUntil([&] { return torvimo.StatusTextColour() == kStatusBlue; }, 3000));
  ASSERT_TRUE(PressStartForPasting(file)) << ToUtf8(torvimo.StatusText());
  auto excel = InstanceWithBook(file);
  ASSERT_TRUE(excel.has_value()) << DescribeExcel();
  EXPECT_EQ(excel->pid, running) << "the running Excel was attached, none started";
  EXPECT_TRUE(excel->visible);
  ASSERT_TRUE(CopyAndWaitForPaste(file, L"待った"));
}

// ---- two failures of number 91 in a row: the process check over the stand-ins ----

TEST_F(EndToEnd, TwoFailures91InARowRunTheProcessCheckOverTheExcelProcesses) {
  const std::wstring file = ExistingBook();
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(StartPasting(file)) << ToUtf8(torvimo.StatusText());
  auto excel = InstanceWithBook(file);
  ASSERT_TRUE(excel.has_value());
  // Beside the visible Excel, one without a window.
  ASSERT_NE(StartHiddenExcel(), 0u);
  const std::wstring path = DesktopPath(file);

  // The selection step after a paste finds no active cell.
  standin::StandInInjectFault(excel->pid, "Select", 91, 1);
  ASSERT_TRUE(CopyText(L"一回目"));
  EXPECT_TRUE(torvimo.WaitForStatus(
      L"開いている[Excel]及び[本ソフト]を閉じて、本ソフトを再起動して下さい。1[" + path + L"]", 10000))
      << ToUtf8(torvimo.StatusText());
  EXPECT_EQ(torvimo.Text(torvimo.err91), L"1");
  EXPECT_EQ(torvimo.Text(torvimo.start), kPastingOn);

  // The order the restart texts name: a press stops, the next starts again.
  torvimo.Click(torvimo.start);
  ASSERT_TRUE(WaitUntil([&] { return torvimo.Text(torvimo.start) == kPastingOff; }, 15000));
  ASSERT_TRUE(PressStartForPasting(file)) << ToUtf8(torvimo.StatusText());

  standin::StandInInjectFault(excel->pid, "Select", 91, 1);
  ASSERT_TRUE(CopyText(L"二回目"));
  auto first = torvimo.WaitForMessageBox(15000);
  ASSERT_TRUE(first.has_value()) << "no process check";
  EXPECT_EQ(first->title, L"Excelプロセスの管理");
  EXPECT_NE(first->text.find(L"画面上のExcel数: 1 個\r\nタスクマネージャーのプロセス数: 2 個"),
            std::wstring::npos)
      << ToUtf8(first->text);
  EXPECT_NE(first->text.find(L"画面に見えない背景プロセス（ゾンビ）が 1 個あります。"), std::wstring::npos);
  ASSERT_TRUE(torvimo.Answer(*first, IDYES));
  auto last = torvimo.WaitForMessageBox(5000);
  ASSERT_TRUE(last.has_value());
  EXPECT_NE(last->text.find(L"【最終確認】"), std::wstring::npos) << ToUtf8(last->text);
  ASSERT_TRUE(torvimo.Answer(*last, IDYES));
  auto done = torvimo.WaitForMessageBox(20000);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->title, L"処理完了");
  // Wine has no Win32_Process.Terminate: the calls fail and both processes still count.
  EXPECT_EQ(done->text, L"すべてのExcelプロセスを 2 個完全に終了しました。\r\n【 本ソフト】を閉じて、本ソフトを再起動して下さい。");
  ASSERT_TRUE(torvimo.Answer(*done, IDOK));

  EXPECT_TRUE(torvimo.WaitForStatus(L"【本ソフト】を閉じて、【本ソフト】を再起動して下さい。", 5000))
      << ToUtf8(torvimo.StatusText());
  EXPECT_TRUE(WaitUntil([&] { return torvimo.StatusTextColour() == kStatusRed; }, 3000));
  EXPECT_EQ(torvimo.Text(torvimo.err91), L"2");
  // Both pastes landed before their selection failed.
  EXPECT_TRUE(WaitForSheet(file, [](const standin::StandInSheet& s) {
    const auto* a = s.Cell(1, 1);
    return a && a->value == "二回目";
  }));
}

// ---- the column auto-fit on a sheet filled by pasting ----

TEST_F(EndToEnd, AutoFitSizesColumnsByTheirNumbersAndGivesTheTextsBack) {
  torvimo.WriteSettings("100,100,2,1,1\r\n");
  const std::wstring book = ExistingBook();
  ASSERT_NE(StartHiddenExcel(), 0u);
  ASSERT_TRUE(torvimo.Start());
  ASSERT_TRUE(StartPasting(book)) << ToUtf8(torvimo.StatusText());
  const std::wstring heading = L"とても長い商品名の見出しです";
  ASSERT_TRUE(CopyAndWaitForPaste(book, heading));
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"1,234,567,890"));
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"12"));
  ASSERT_TRUE(CopyAndWaitForPaste(book, L"3"));
  torvimo.Click(torvimo.start);
  ASSERT_TRUE(WaitUntil([&] { return torvimo.Text(torvimo.start) == kPastingOff; }, 15000));

  torvimo.Click(torvimo.auto_fit);
  ASSERT_TRUE(torvimo.WaitForStatus(L"セル幅が自動調整されました。", 15000))
      << ToUtf8(torvimo.StatusText());
  auto excel = InstanceWithBook(book);
  ASSERT_TRUE(excel.has_value());
  const standin::StandInSheet* sheet = excel->Workbook(ToUtf8(book))->ActiveSheet();
  ASSERT_NE(sheet, nullptr);
  const standin::StandInCell* a1 = sheet->Cell(1, 1);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->kind, "S");
  EXPECT_EQ(a1->value, ToUtf8(heading)) << "the heading is back";
  EXPECT_EQ(a1->formula, "");
  // Column A is as wide as its number 12, not as its long heading; B as its long number.
  EXPECT_LT(sheet->ColumnWidth(1), sheet->standardWidth);
  EXPECT_GT(sheet->ColumnWidth(2), sheet->standardWidth);
  EXPECT_DOUBLE_EQ(sheet->ColumnWidth(3), sheet->standardWidth) << "an empty column stays";
  EXPECT_FALSE(ExcelMessageBox().has_value()) << "Excel asked a question";
}

}  // namespace
}  // namespace e2e
