// The automation services of the simulated desktop: the script host, the scripting
// runtime, WMI, the speech engine and Excel, reached through the simulated
// automation host.
#pragma once

#include <memory>

#include "platform/automation.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::sim {

// The automation host that a program running in process pid sees.
std::unique_ptr<platform::AutomationHost> MakeAutomationHost(Desktop& desktop, ProcessId pid);
// The desktop's Excel, with its environment served by the desktop.
std::unique_ptr<ExcelModel> MakeDesktopExcel(Desktop& desktop);

}  // namespace torvimo::sim
