#include "paste/paste.h"

#include "program.h"

namespace torvimo {

void FormatPastedNumber(Program&) {}

}  // namespace torvimo
