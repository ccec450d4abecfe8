// The read-aloud switch (Click of Check3) and the docking of the read-aloud window
// under the main window (Timer of Timer2).
#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "program.h"
#include "read_aloud/read_aloud.h"

namespace torvimo {

namespace {
constexpr uint32_t kNoMoveNoSize = platform::win32::SWP_NOMOVE | platform::win32::SWP_NOSIZE;
constexpr uint32_t kDockInterval = 10;  // ms

void SwitchOn(Program& program) {
  Form1& f1 = program.form1;
  Form3& f3 = program.form3;
  f3.Show();  // loads it first when it is not loaded, which installs the hook
  f3.Move(f1.Left() + f1.Width() - 4000, f1.Top() + 1900);
  program.win32.SetWindowPos(f3.hWnd(), platform::win32::HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
  f1.Timer2.SetInterval(kDockInterval);
  f1.Timer2.SetEnabled(true);
  ShowStatus(program, "クリップボードの内容をコピーして読み上げます。");
}

void SwitchOff(Program& program) {
  Form1& f1 = program.form1;
  Form3& f3 = program.form3;
  program.win32.SetWindowPos(f3.hWnd(), platform::win32::HWND_NOTOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
  // An engine that refuses the purge must not keep the window up with read-aloud off.
  SkipFailure([&] { Form3_StopSpeech(program); });
  f1.Timer2.SetEnabled(false);
  f3.Hide();
  if (f1.HelpShown == 0) ShowPasteModeDescription(program);
  StopClipboardViewer(program);
  // Does nothing when this runs inside the window's own unload (its close box, or the
  // main window's unload): the window then stays unloaded.
  f3.Unload();
}
}  // namespace

void SwitchReadAloud(Program& program) {
  if (program.form1.Check3.Value() == 1) {
    SwitchOn(program);
  } else {
    SwitchOff(program);
  }
  // Touches the read-aloud window, and so loads it again, hidden, after the off branch.
  ApplyTopMostToWindows(program);
}

void DockReadAloudWindow(Program& program) {
  Form3& f3 = program.form3;
  if (!f3.IsLoaded()) return;  // the timer never loads it
  platform::Rect rect;
  program.win32.GetWindowRect(program.form1.hWnd(), rect);
  program.win32.MoveWindow(f3.hWnd(), rect.left, rect.top + 125, 195, 93, true);
}

}  // namespace torvimo
