#include "simulated/excel/excel_model.h"

namespace torvimo::sim {

const ExcelCell* ExcelSheet::Cell(int32_t row, int32_t column) const {
  auto it = cells.find({row, column});
  return it == cells.end() ? nullptr : &it->second;
}
ExcelCell& ExcelSheet::CellAt(int32_t row, int32_t column) { return cells[{row, column}]; }
void ExcelSheet::ClearCell(int32_t row, int32_t column) { cells.erase({row, column}); }
std::string ExcelSheet::Text(int32_t, int32_t) const { return {}; }
double ExcelSheet::ColumnWidth(int32_t column) const {
  auto it = columnWidths.find(column);
  return it == columnWidths.end() ? standardWidth : it->second;
}
double ExcelSheet::ColumnWidthPoints(int32_t column) const { return ColumnWidth(column) * 6; }
double ExcelSheet::RowHeight(int32_t row) const {
  auto it = rowHeights.find(row);
  return it == rowHeights.end() ? standardHeight : it->second;
}
double ExcelSheet::ColumnLeft(int32_t) const { return 0; }
double ExcelSheet::RowTop(int32_t) const { return 0; }
void ExcelSheet::Enter(int32_t, int32_t, const std::string&) {}

ExcelSheet* ExcelInstance::ActiveSheet() {
  return activeWorkbook ? &activeWorkbook->ActiveSheet() : nullptr;
}

ExcelModel::ExcelModel(ExcelEnvironment& environment) : environment_(environment) {}
ExcelModel::~ExcelModel() = default;

platform::Object ExcelModel::CreateApplication() {
  throw platform::AutomationError(platform::err::kCannotCreate);
}
platform::Object ExcelModel::ActiveApplication() { return {}; }
ExcelInstance& ExcelModel::StartInstance(InstanceOptions) {
  instances_.push_back(std::make_unique<ExcelInstance>());
  return *instances_.back();
}
std::vector<ExcelInstance*> ExcelModel::Instances() { return {}; }
ExcelInstance* ExcelModel::Instance(int) { return nullptr; }
ExcelInstance* ExcelModel::InstanceByPid(uint32_t) { return nullptr; }
void ExcelModel::InjectFault(const std::string&, int32_t, int) {}
void ExcelModel::ClearFaults() { faults_.clear(); }
std::string ExcelModel::EncodeWorkbookFile(int32_t, const std::vector<ExcelSheet>&) { return {}; }
std::string ExcelModel::NewWorkbookFile(int32_t) { return {}; }
std::optional<ExcelModel::DecodedWorkbook> ExcelModel::DecodeWorkbookFile(const std::string&) {
  return std::nullopt;
}
void ExcelModel::BeforeCall(const ExcelInstance&, std::string_view) {}
std::string ExcelModel::WindowTitle(const ExcelInstance&) const { return "Excel"; }
void ExcelModel::UpdateTitle(ExcelInstance&) {}
bool ExcelModel::IsRunning(const ExcelInstance&) { return true; }

}  // namespace torvimo::sim
