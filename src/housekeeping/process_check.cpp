#include "housekeeping/housekeeping.h"

#include "program.h"

namespace torvimo {

void CheckExcelProcesses(Program&) {}
int32_t CountVisibleExcelWindows(Program&) { return 0; }
int32_t CountExcelProcesses(Program&) { return 0; }
int32_t TerminateExcelProcesses(Program&) { return 0; }
void StartWindowlessExcel(Program&) {}

}  // namespace torvimo
