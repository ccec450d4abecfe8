#include "read_aloud/form3.h"

namespace torvimo {

Form3::Form3(platform::WindowSystem& ui) : platform::Form(ui, "Form3") {}

void Form3::Design() {}

}  // namespace torvimo
