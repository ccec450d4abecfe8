#include "main_window/form2.h"

namespace torvimo {

Form2::Form2(platform::WindowSystem& ui) : platform::Form(ui, "Form2") {}

void Form2::Design() {
  // Borderless and out of the task bar; the help button places it beside the main window.
  SetCaption("");
  SetBorder(platform::BorderStyle::None);
  SetShowInTaskbar(false);
  SetClientSize(537 * platform::kTwipsPerPixel, 826 * platform::kTwipsPerPixel);
  Image1.SetPlace(0, 0, 538 * platform::kTwipsPerPixel, 826 * platform::kTwipsPerPixel);
  Image1.SetPicture("HELP");
}

}  // namespace torvimo
