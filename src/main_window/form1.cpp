#include "main_window/form1.h"

namespace torvimo {

Form1::Form1(platform::WindowSystem& ui) : platform::Form(ui, "Form1") {}

void Form1::Design() {}

}  // namespace torvimo
