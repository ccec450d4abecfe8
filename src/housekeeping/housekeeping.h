// Excel housekeeping: the column auto-fit and the Excel process check.
#pragma once

#include <cstdint>
#include <string>

namespace torvimo {

class Program;

void WireHousekeeping(Program& program);

bool IsNumericText(const std::string& text);
void AutoFitColumns(Program& program);           // Click of Command2

void CheckExcelProcesses(Program& program);      // Click of Command4
int32_t CountVisibleExcelWindows(Program& program);
int32_t CountExcelProcesses(Program& program);
int32_t TerminateExcelProcesses(Program& program);
void StartWindowlessExcel(Program& program);     // Click of Command3

}  // namespace torvimo
