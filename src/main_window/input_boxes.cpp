// The count box, the file-name box and the status line.
#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "program.h"

namespace torvimo {

namespace {

// A mouse press in either input box stops pasting; a running paste loop ends after
// its current pass.
void StopPastingFromInputBox(Program& program) {
  program.values.PasteActive = 0;
  ShowPastingOffLook(program);
}

}  // namespace

void ConvertCountToHalfWidth(Program& program) {
  EndSilently([&program] {
    platform::TextBox& box = program.form1.Text1;
    std::string half = program.win32.ToHalfWidth(box.Text());
    if (half == box.Text()) return;
    box.SetText(std::move(half));
    // The caret after the replaced text, where the user's typing or paste left it.
    box.SetSelection(box.TextLength(), 0);
  });
}

void FilterCountKey(Program&, int16_t& keyAscii) {
  if (keyAscii < 49 || keyAscii > 57) keyAscii = 0;
}

void SelectCountAndStopPasting(Program& program) {
  EndSilently([&program] {
    platform::TextBox& box = program.form1.Text1;
    box.SetSelection(0, box.TextLength());
    StopPastingFromInputBox(program);
  });
}

void WireInputBoxes(Program& program) {
  Form1& f = program.form1;
  f.Text1.OnChange = [&program] { ConvertCountToHalfWidth(program); };
  f.Text1.OnKeyPress = [&program](int16_t& keyAscii) { FilterCountKey(program, keyAscii); };
  f.Text1.OnClick = [&program] { ShowStatus(program, "縦方向(1-9)毎に自動改行されます。"); };
  f.Text1.OnMouseDown = [&program](platform::MouseButton, int, int32_t, int32_t) {
    SelectCountAndStopPasting(program);
  };
  f.Text3.OnClick = [&program] {
    ShowStatus(program,
               "ファイル名を入力（拡張子なしの場合は自動で .xlsx "
               "になります）。既存ファイルがあれば開き、なければ新規作成します。");
  };
  f.Text3.OnMouseDown = [&program](platform::MouseButton, int, int32_t, int32_t) {
    EndSilently([&program] { StopPastingFromInputBox(program); });
  };
  f.Text2.OnMouseUp = [&program](platform::MouseButton, int, int32_t, int32_t) {
    program.form1.Text3.SetFocus();
  };
}

}  // namespace torvimo
