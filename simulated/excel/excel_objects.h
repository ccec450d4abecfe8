// The automation objects of the simulated Excel (inside the model only).
#pragma once

#include "platform/automation.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::sim {

platform::DispatchRef MakeApplicationObject(ExcelModel& model, ExcelInstance& instance);

}  // namespace torvimo::sim
