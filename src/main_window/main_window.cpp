#include "main_window/main_window.h"

#include "program.h"

namespace torvimo {

void WireMainWindow(Program& program) {
  program.form1.OnLoad = [&program] { StartUp(program); };
  program.form1.OnUnload = [&program] { ShutDown(program); };
}

void StartUp(Program&) {}
void ShowPasteModeDescription(Program&) {}
void ApplyTopMost(Program&) {}
void ApplyTopMostToWindows(Program&) {}

}  // namespace torvimo
