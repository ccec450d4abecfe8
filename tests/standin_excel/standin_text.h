// The field escaping of the stand-in's state text, shared by the server and the control:
// the simulated Excel's own, as its workbook files use it.
#pragma once

#include "simulated/excel/tab_fields.h"

namespace torvimo::standin {

using sim::EscapeField;
using sim::NumberField;
using sim::SplitLine;
using sim::UnescapeField;

}  // namespace torvimo::standin
