#include "main_window/main_window.h"

#include "program.h"

namespace torvimo {

void WireMainWindow(Program& program) {
  Form1& f = program.form1;
  f.OnLoad = [&program] { StartUp(program); };
  f.OnUnload = [&program] { ShutDown(program); };
  WireInputBoxes(program);
  f.Check2.OnClick = [&program] { CyclePasteMode(program); };
  f.Check4.OnClick = [&program] { ApplyTopMost(program); };
  f.Command10.OnClick = [&program] { ToggleHelpWindow(program); };
  f.Command10.OnMouseUp = [&program](platform::MouseButton, int, int32_t, int32_t) {
    program.form1.Text3.SetFocus();
  };
  f.Timer1.OnTimer = [&program] { DockHelpWindow(program); };
}

}  // namespace torvimo
