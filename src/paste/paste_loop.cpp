#include "paste/paste.h"

#include "program.h"

namespace torvimo {

void WatchClipboardAndPaste(Program&) {}

}  // namespace torvimo
