// What the start/stop command, the workbook preparation and the paste loop share.
#pragma once

#include <string>

#include "platform/automation.h"

namespace torvimo {

class Program;

// Once the main window has closed, nothing may paste or write to its controls.
bool MainWindowGone(const Program& program);

// The Desktop folder as the script host gives it ("WScript.Shell", SpecialFolders).
std::string DesktopFolderOf(const platform::Object& shell);
std::string TakeDesktopFolder(Program& program);

// The file-name box's text, with ".xlsx" behind it when it holds no ".".
std::string WorkbookFileName(const std::string& typed);
// The Desktop folder, "\" and the workbook's file name.
std::string WorkbookPath(const std::string& desktopFolder, const std::string& typed);

}  // namespace torvimo

namespace torvimo::texts {
inline constexpr const char* kEnterFileName = "ファイル名を記載してください  ↑";
inline constexpr const char* kCopyToPaste = "文字をコピーするとセルに貼り付けが出来ます。";
inline constexpr const char* kRestartInOrder =
    "一度、Excelを閉じて、[貼り付け開始] →[ファイル名開く] → [貼り付け開始]順でボタンを押して下さい。";
}  // namespace torvimo::texts
