#include "main_window/main_window.h"

#include "program.h"

namespace torvimo {

void ShutDown(Program&) {}

}  // namespace torvimo
