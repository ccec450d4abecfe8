#include "housekeeping/housekeeping.h"

#include "program.h"

namespace torvimo {

bool IsNumericText(const std::string&) { return false; }
void AutoFitColumns(Program&) {}

}  // namespace torvimo
