// The shutdown: the Unload of the main window. It never cancels the closing; a
// failing step ends its work silently and the window closes all the same.
#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "program.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {

void ShutDown(Program& program) {
  Form1& f1 = program.form1;
  ProgramValues& v = program.values;
  // A second close request while this runs is an unload of a form already unloading,
  // which the toolkit ignores, so the work below runs once.
  EndSilently([&] {
    f1.Timer1.SetEnabled(false);
    v.Closing = 1;
    if (v.PasteActive == 1) {
      ShowPastingOnLook(program);
      f1.Command5.Press();
      // A press stopped by the file-name checks leaves pasting on.
      if (v.PasteActive == 1) v.PasteActive = 0;
    }
    // Its unload unticks Check3, whose off branch runs inside that unload.
    program.form3.Unload();
    program.form2.Unload();
    if (!WriteSettingsFile(program)) return;
    f1.Timer2.SetEnabled(false);
    StopClipboardViewer(program);
  });
  // From here on the paste loop pastes nothing more and touches no control.
  v.MainWindowClosed = true;
}

}  // namespace torvimo
