#include "main_window/main_window.h"
#include "program.h"

namespace torvimo {

void ShowPastingOnLook(Program& program) {
  program.form1.Command5.SetCaption(kPastingOnCaption);
  program.form1.Command5.SetBackColour(kPastingOnYellow);
}

void ShowPastingOffLook(Program& program) {
  program.form1.Command5.SetCaption(kPastingOffCaption);
  program.form1.Command5.SetBackColour(kPastingOffGreen);
}

void ShowStatus(Program& program, const std::string& text) { program.form1.Text2.SetText(text); }

void ShowRedStatus(Program& program, const std::string& text) {
  program.form1.Text2.SetForeColour(kStatusRed);
  program.form1.Text2.SetText(text);
}

}  // namespace torvimo
