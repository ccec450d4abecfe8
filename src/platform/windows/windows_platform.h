// The seam's Windows implementation, as WinMain puts it together.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace torvimo::platform::windows {

std::unique_ptr<Win32> MakeWin32();
std::unique_ptr<AutomationHost> MakeAutomationHost();
std::unique_ptr<FileSystem> MakeFileSystem();
std::unique_ptr<WindowSystem> MakeWindowSystem();

}  // namespace torvimo::platform::windows
