// Everything the system's own code uses of the desktop it runs on.
#pragma once

#include "platform/automation.h"
#include "platform/files.h"
#include "platform/toolkit.h"
#include "platform/win32.h"

namespace torvimo::platform {

struct Platform {
  Win32& win32;
  AutomationHost& automation;
  WindowSystem& ui;
  FileSystem& files;
};

}  // namespace torvimo::platform
