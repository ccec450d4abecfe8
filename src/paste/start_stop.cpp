#include "paste/paste.h"

#include "program.h"

namespace torvimo {

void WirePaste(Program& program) {
  program.form1.Command5.OnClick = [&program] { TogglePasting(program); };
  program.form1.Command1.OnClick = [&program] { ShowCellFrame(program); };
  program.form1.Command8.OnClick = [&program] { PrepareWorkbook(program); };
}

void TogglePasting(Program&) {}
void ReportPasteFailure(Program&, int32_t, const std::string&) {}
void ShowCellFrame(Program&) {}

}  // namespace torvimo
