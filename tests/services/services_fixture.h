// A desktop with one process whose automation host the tests use as the program would.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/automation.h"
#include "simulated/desktop.h"
#include "simulated/services/services.h"

namespace torvimo::sim {

class ServicesTest : public ::testing::Test {
 protected:
  Desktop desktop;
  ProcessId pid = desktop.StartProcess("torvimo.exe", desktop.ProgramFolder() + "\\torvimo.exe");
  platform::AutomationHost& host = desktop.PlatformFor(pid).automation;
  Services& services = ServicesOf(desktop);
};

// The failure number of a step; 0 when it worked.
inline int32_t FailureOf(const std::function<void()>& step) {
  try {
    step();
    return 0;
  } catch (const platform::AutomationError& e) {
    return e.number();
  }
}

}  // namespace torvimo::sim
