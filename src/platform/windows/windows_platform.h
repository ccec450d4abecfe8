// The seam's Windows implementation, as WinMain puts it together.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace torvimo::platform::windows {

std::unique_ptr<Win32> MakeWin32();
std::unique_ptr<AutomationHost> MakeAutomationHost();
std::unique_ptr<FileSystem> MakeFileSystem();
std::unique_ptr<WindowSystem> MakeWindowSystem();

// VBA's own conversion of a text to a number: VarR8FromStr in the user's locale
// (LOCALE_USER_DEFAULT), or in the locale given. WinMain puts the first in place of the
// portable reader (UseLocaleNumberReader).
NumberReading ReadNumberWithVarR8FromStr(std::string_view text, double& out);
NumberReading ReadNumberWithVarR8FromStr(std::string_view text, double& out, uint32_t lcid);

}  // namespace torvimo::platform::windows
