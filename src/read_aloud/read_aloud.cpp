#include "read_aloud/read_aloud.h"

#include "failure_regimes.h"
#include "program.h"

namespace torvimo {

namespace {
// The window's handlers have no failure handling of their own; a failing speech
// engine must not take the program down, so a handler that meets one just ends.
template <typename Handler>
std::function<void()> EndingSilently(Program& program, Handler handler) {
  return [&program, handler] { EndSilently([&] { handler(program); }); };
}
}  // namespace

void WireReadAloud(Program& program) {
  Form3& form3 = program.form3;
  form3.OnLoad = [&program] { Form3_Load(program); };
  form3.OnUnload = [&program] { Form3_Unload(program); };
  form3.Command1.OnClick = EndingSilently(program, SwitchVoice);
  form3.Command2.OnClick = EndingSilently(program, Form3_StopSpeech);
  form3.HScroll1.OnChange = EndingSilently(program, ChangeRate);
  form3.HScroll1.OnScroll = EndingSilently(program, ChangeRate);
  form3.HScroll2.OnChange = EndingSilently(program, ChangeVolume);
  form3.HScroll2.OnScroll = EndingSilently(program, ChangeVolume);

  program.form1.Check3.OnClick = [&program] { SwitchReadAloud(program); };
  program.form1.Timer2.OnTimer = [&program] { DockReadAloudWindow(program); };
}

}  // namespace torvimo
