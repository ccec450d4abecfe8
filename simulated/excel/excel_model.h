// The simulated Excel: application instances, workbooks, sheets, cells, pictures,
// as automation objects. It knows nothing of the test harness: what it needs of the
// desktop around it comes through ExcelEnvironment.
#pragma once

#include <memory>

#include "platform/automation.h"

namespace torvimo::sim {

// What the simulated Excel needs of the desktop it runs on (processes, windows, the
// clipboard, the clock, files). Filled in with the model.
class ExcelEnvironment {
 public:
  virtual ~ExcelEnvironment() = default;
};

class ExcelModel {
 public:
  explicit ExcelModel(ExcelEnvironment& environment) : environment_(environment) {}
  ~ExcelModel() = default;
  ExcelModel(const ExcelModel&) = delete;
  ExcelModel& operator=(const ExcelModel&) = delete;

 private:
  [[maybe_unused]] ExcelEnvironment& environment_;
};

}  // namespace torvimo::sim
