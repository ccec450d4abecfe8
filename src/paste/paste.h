// The paste engine: the start/stop command with its error report, the workbook
// preparation, the paste loop and the number format of pasted text.
#pragma once

#include <cstdint>
#include <string>

namespace torvimo {

class Program;

void WirePaste(Program& program);

void TogglePasting(Program& program);                                        // Click of Command5
void ReportPasteFailure(Program& program, int32_t number, const std::string& desktopFolder);
void ShowCellFrame(Program& program);                                        // Click of Command1
void PrepareWorkbook(Program& program);                                      // Click of Command8
void WatchClipboardAndPaste(Program& program);
void FormatPastedNumber(Program& program);

}  // namespace torvimo
