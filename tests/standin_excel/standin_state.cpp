// The whole state of the stand-in as text (format in standin_control.h).
#include "standin_server.h"

#include "platform/windows/win32_text.h"

namespace torvimo::standin {

namespace {

using platform::Variant;

std::string Flag(bool value) { return value ? "1" : "0"; }

std::string WindowText(HWND window) {
  wchar_t buffer[512];
  const int length = GetWindowTextW(window, buffer, 512);
  return platform::windows::WideToUtf8({buffer, static_cast<size_t>(std::max(0, length))});
}

void CellLine(std::string& out, int32_t row, int32_t column, const sim::ExcelCell& cell, const sim::ExcelSheet& sheet) {
  std::string kind = "E", value;
  switch (cell.value.kind()) {
    case Variant::Kind::Double: kind = "N"; value = NumberField(cell.value.AsDouble()); break;
    case Variant::Kind::Long: kind = "N"; value = std::to_string(cell.value.AsLong()); break;
    case Variant::Kind::Integer: kind = "N"; value = std::to_string(cell.value.AsInteger()); break;
    case Variant::Kind::Date: kind = "N"; value = NumberField(cell.value.AsDate().serial); break;
    case Variant::Kind::String: kind = "S"; value = cell.value.AsString(); break;
    case Variant::Kind::Boolean: kind = "B"; value = Flag(cell.value.AsBool()); break;
    case Variant::Kind::Error: kind = "X"; value = std::to_string(cell.value.AsError().code); break;
    default: break;
  }
  out += "cell\t" + std::to_string(row) + "\t" + std::to_string(column) + "\t" + kind + "\t" + EscapeField(value) +
         "\t" + EscapeField(cell.formula) + "\t" + EscapeField(cell.numberFormatLocal) + "\t" +
         EscapeField(sheet.Text(row, column)) + "\n";
}

}  // namespace

std::string ArgumentField(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::Empty: return "E:";
    case Variant::Kind::Null: return "E:null";
    case Variant::Kind::Boolean: return std::string("B:") + Flag(value.AsBool());
    case Variant::Kind::Integer: return "L:" + std::to_string(value.AsInteger());
    case Variant::Kind::Long: return "L:" + std::to_string(value.AsLong());
    case Variant::Kind::Double: return "N:" + NumberField(value.AsDouble());
    case Variant::Kind::Date: return "D:" + NumberField(value.AsDate().serial);
    case Variant::Kind::String: return "S:" + value.AsString();
    case Variant::Kind::Error: return "X:" + std::to_string(value.AsError().code);
    case Variant::Kind::Object: return value.AsDispatch() ? "O:object" : "O:Nothing";
    case Variant::Kind::Array: return "A:" + std::to_string(value.AsArray().size());
  }
  return "E:";
}

std::string StandIn::State() {
  std::string out = "standin\t" + std::to_string(GetCurrentProcessId()) + "\n";
  sim::ExcelInstance& instance = *instance_;
  const bool quitting = instance.quit || instance.quitRequested;
  out += "instance\t" + Flag(instance.visible) + "\t" + Flag(instance.displayAlerts) + "\t" + Flag(quitting) + "\t" +
         Flag(rotCookie_ != 0) + "\t" + std::to_string(static_cast<uint64_t>(instance.hwnd)) + "\n";
  for (HWND window : environment_.windows())
    out += "window\t" + std::to_string(reinterpret_cast<uintptr_t>(window)) + "\t" +
           Flag(IsWindowVisible(window) != FALSE) + "\t" + EscapeField(WindowText(window)) + "\n";
  for (const auto& book : instance.workbooks) {
    out += "workbook\t" + EscapeField(book->name) + "\t" + EscapeField(book->fullName) + "\t" + Flag(book->saved) +
           "\t" + Flag(book->readOnly) + "\t" + std::to_string(book->fileFormat) + "\t" +
           Flag(instance.activeWorkbook == book) + "\n";
    for (size_t i = 0; i < book->sheets.size(); ++i) {
      const sim::ExcelSheet& sheet = *book->sheets[i];
      out += "sheet\t" + EscapeField(sheet.name) + "\t" + Flag(i == book->activeSheet) + "\t" +
             NumberField(sheet.standardWidth) + "\t" + std::to_string(sheet.activeRow) + "\t" +
             std::to_string(sheet.activeColumn) + "\n";
      for (const auto& [column, width] : sheet.columnWidths)
        out += "width\t" + std::to_string(column) + "\t" + NumberField(width) + "\n";
      for (const auto& [key, cell] : sheet.cells) CellLine(out, key.first, key.second, cell, sheet);
      for (const sim::ExcelShape& shape : sheet.shapes)
        out += "shape\t" + Flag(shape.picture) + "\t" + NumberField(shape.left) + "\t" + NumberField(shape.top) +
               "\t" + NumberField(shape.width) + "\t" + NumberField(shape.height) + "\n";
    }
  }
  for (const sim::ExcelCall& call : model_.Calls()) {
    out += "call\t" + EscapeField(call.object) + "\t" + EscapeField(call.member) + "\t" +
           (call.kind == platform::InvokeKind::Put      ? "put"
            : call.kind == platform::InvokeKind::Method ? "method"
                                                        : "get");
    for (const Variant& arg : call.args) out += "\t" + EscapeField(ArgumentField(arg));
    out += "\n";
  }
  return out;
}

}  // namespace torvimo::standin
