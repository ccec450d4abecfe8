#include "main_window/main_window.h"

#include "program.h"

namespace torvimo {

SettingsRead ReadSettingsFile(Program&) { return {}; }
bool WriteSettingsFile(Program&) { return false; }
std::string SettingsFilePath(Program& program) { return program.win32.ProgramFolder() + "\\Torvimo.dat"; }

}  // namespace torvimo
