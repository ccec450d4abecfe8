#include "housekeeping/housekeeping.h"

#include "program.h"

namespace torvimo {

void WireHousekeeping(Program& program) {
  program.form1.Command2.OnClick = [&program] { AutoFitColumns(program); };
  program.form1.Command4.OnClick = [&program] { CheckExcelProcesses(program); };
  program.form1.Command3.OnClick = [&program] { StartWindowlessExcel(program); };
}

}  // namespace torvimo
