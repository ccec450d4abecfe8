#include "paste/paste.h"

#include "program.h"

namespace torvimo {

void PrepareWorkbook(Program&) {}

}  // namespace torvimo
