#include "main_window/form2.h"

namespace torvimo {

Form2::Form2(platform::WindowSystem& ui) : platform::Form(ui, "Form2") {}

void Form2::Design() {}

}  // namespace torvimo
