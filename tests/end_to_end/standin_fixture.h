// A scenario's world: the stand-in EXCEL.EXE registered as "Excel.Application" in the
// prefix, no Excel running, a copy of torvimo.exe in a folder of its own, and afterwards
// every stand-in process ended, the registration removed and the scenario's workbooks
// taken off the Desktop.
#pragma once

#include <gtest/gtest.h>
#include <ole2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outside_driver.h"
#include "standin_control.h"

namespace e2e {

namespace standin = torvimo::standin;

constexpr COLORREF kStatusRed = RGB(238, 119, 119);
constexpr COLORREF kStatusBlue = RGB(0, 0, 255);

inline const std::wstring kPastingOn = L"     貼り付け     開始";
inline const std::wstring kPastingOff = L"    ファイル名  開く";
inline const std::wstring kReadyText = L"文字をコピーするとセルに貼り付けが出来ます。";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A workbook name of this scenario (unique in the run), with the extension given; the
  // file is removed from the Desktop afterwards.
  std::wstring BookName(const std::wstring& extension);
  std::wstring DesktopPath(const std::wstring& file) const { return desktop_ + L"\\" + file; }
  // A new workbook name whose file is on the Desktop already, holding the cells.
  std::wstring ExistingBook(const std::vector<standin::StandInCell>& cells = {});

  // Every stand-in instance serving now, each with its state.
  std::vector<standin::StandInInstance> Instances();
  // The one instance that has the workbook open; waits for it (nullopt when none did).
  std::optional<standin::StandInInstance> InstanceWithBook(const std::wstring& book,
                                                           DWORD timeout_ms = 15000);
  // Until the active sheet of the instance holding `book` satisfies `done`.
  bool WaitForSheet(const std::wstring& book,
                    const std::function<bool(const standin::StandInSheet&)>& done,
                    DWORD timeout_ms = 10000);
  // What the stand-ins serving now hold, in short, for a failure's message.
  std::string DescribeExcel();
  // A message box of a stand-in process (a question Excel asks), if one shows now.
  std::optional<MessageBoxSeen> ExcelMessageBox();
  // Starts a hidden Excel as another program would (a creation over COM), kept until the
  // scenario ends; returns its process id (0 when it did not start).
  uint32_t StartHiddenExcel();

  // Types the name and presses start; waits for pasting to show as on with the ready text.
  bool StartPasting(const std::wstring& book, DWORD timeout_ms = 30000);
  // Presses start with the name already typed, as StartPasting.
  bool PressStartForPasting(const std::wstring& book, DWORD timeout_ms = 30000);
  // How often Excel's window handle was read over all instances (the preparation's A9).
  int HwndReads();
  // Copies text and waits for the active cell to move on (Excel's active cell changed).
  bool CopyAndWaitForPaste(const std::wstring& book, const std::wstring& text);

  Torvimo torvimo;
  std::wstring desktop_;
  std::vector<std::wstring> books_;
  std::vector<IDispatch*> held_;
};

std::string ToUtf8(const std::wstring& text);

}  // namespace e2e
