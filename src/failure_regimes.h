// The three ways the program meets failures, each written once:
//  - trapped and answered by number: a plain try/catch of platform::AutomationError;
//  - skipped statement by statement: SkipFailure runs one step and swallows its failure,
//    giving its number (0 when it worked) for the code that judges afterwards;
//  - ended silently: EndSilently runs a whole handler and drops a failure that ends it.
// Only automation failures are met here; anything else is a fault and passes on.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/automation.h"

namespace torvimo {

template <typename Step>
int32_t SkipFailure(Step&& step) {
  try {
    std::forward<Step>(step)();
    return 0;
  } catch (const platform::AutomationError& e) {
    return e.number();
  }
}

template <typename Handler>
void EndSilently(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (const platform::AutomationError&) {
  }
}

}  // namespace torvimo
