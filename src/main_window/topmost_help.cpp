// The topmost choice for the three windows, and the help window docked beside the
// main window.
#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "program.h"

namespace torvimo {

namespace {

using platform::win32::HWND_NOTOPMOST;
using platform::win32::HWND_TOPMOST;
using platform::win32::SWP_NOMOVE;
using platform::win32::SWP_NOSIZE;

constexpr uint32_t kKeepPlaceAndSize = SWP_NOSIZE | SWP_NOMOVE;
constexpr const char* kTopMostTip = "フォーム[最前面]";
constexpr const char* kNotTopMostTip = "フォーム[最背面]";

// Taking the handle loads a window that is not loaded, hidden. A window that fails to
// load (the read-aloud window's voice, say) keeps the others from being skipped.
void SetTopMost(Program& program, platform::Form& form, bool topMost) {
  SkipFailure([&] {
    program.win32.SetWindowPos(form.hWnd(), topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                               kKeepPlaceAndSize);
  });
}

void SetTopMostTip(Program& program, bool topMost) {
  program.form1.Check4.SetToolTip(topMost ? kTopMostTip : kNotTopMostTip);
}

void PlaceHelpWindow(Program& program) {
  platform::Rect main;
  program.win32.GetWindowRect(program.form1.hWnd(), main);
  program.win32.MoveWindow(program.form2.hWnd(), main.left + 270, main.top, 537, 826, true);
}

}  // namespace

void ApplyTopMostToWindows(Program& program) {
  // The box is read afresh before each step.
  const platform::CheckBox& box = program.form1.Check4;
  if (box.Ticked()) {
    SetTopMost(program, program.form1, true);
    SetTopMostTip(program, true);
  }
  if (box.Ticked()) SetTopMost(program, program.form2, true);
  if (box.Ticked()) SetTopMost(program, program.form3, true);
  if (!box.Ticked()) {
    SetTopMost(program, program.form1, false);
    SetTopMostTip(program, false);
  }
  if (!box.Ticked()) SetTopMost(program, program.form2, false);
  if (!box.Ticked()) SetTopMost(program, program.form3, false);
}

void ApplyTopMost(Program& program) {
  ApplyTopMostToWindows(program);
  if (program.form1.Check4.Ticked()) ShowStatus(program, "フォームが[最前面]になります。");
  if (!program.form1.Check4.Ticked()) ShowStatus(program, "フォームが[最背面]になります。");
}

void ToggleHelpWindow(Program& program) {
  Form1& f = program.form1;
  const bool topMost = f.Check4.Ticked();
  SetTopMost(program, program.form2, topMost);
  SetTopMostTip(program, topMost);

  f.HelpShown ^= 1;
  if (f.HelpShown == 1) {
    program.form2.Show();
    PlaceHelpWindow(program);
    f.Timer1.SetInterval(10);
    f.Timer1.SetEnabled(true);
    ShowStatus(program, "【 使い方 】 → [参考例] [各機能の説明] [注意点]");
  } else {
    program.form2.Unload();
    f.Timer1.SetEnabled(false);
    ShowPasteModeDescription(program);
  }
}

void DockHelpWindow(Program& program) {
  // A tick never loads the help window.
  if (!program.form2.IsLoaded()) return;
  PlaceHelpWindow(program);
}

}  // namespace torvimo
