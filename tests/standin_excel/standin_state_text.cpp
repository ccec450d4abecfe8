// The state text read back, and workbook files as the stand-in keeps them.
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "simulated/excel/excel_model.h"
#include "standin_control.h"
#include "standin_text.h"

namespace torvimo::standin {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

[[noreturn]] void Malformed(const std::string& line) {
  throw std::runtime_error("stand-in state: malformed line: " + line);
}

int32_t Int(const std::string& text, const std::string& line) {
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used != text.size()) Malformed(line);
    return static_cast<int32_t>(value);
  } catch (const std::logic_error&) {
    Malformed(line);
  }
}

uint64_t Unsigned(const std::string& text, const std::string& line) {
  try {
    size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used != text.size()) Malformed(line);
    return value;
  } catch (const std::logic_error&) {
    Malformed(line);
  }
}

double Real(const std::string& text, const std::string& line) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size()) Malformed(line);
    return value;
  } catch (const std::logic_error&) {
    Malformed(line);
  }
}

bool Flag(const std::string& text, const std::string& line) {
  if (text != "0" && text != "1") Malformed(line);
  return text == "1";
}

}  // namespace

const StandInCell* StandInSheet::Cell(int32_t row, int32_t column) const {
  for (const StandInCell& cell : cells)
    if (cell.row == row && cell.column == column) return &cell;
  return nullptr;
}

double StandInSheet::ColumnWidth(int32_t column) const {
  auto it = columnWidths.find(column);
  return it == columnWidths.end() ? standardWidth : it->second;
}

const StandInSheet* StandInWorkbook::ActiveSheet() const {
  for (const StandInSheet& sheet : sheets)
    if (sheet.active) return &sheet;
  return nullptr;
}

const StandInWorkbook* StandInInstance::Workbook(const std::string& name) const {
  for (const StandInWorkbook& book : workbooks)
    if (Lower(book.name) == Lower(name)) return &book;
  return nullptr;
}

const StandInWorkbook* StandInInstance::ActiveWorkbook() const {
  for (const StandInWorkbook& book : workbooks)
    if (book.active) return &book;
  return nullptr;
}

ParsedState ParseStandInState(const std::string& text) {
  ParsedState state;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitLine(line);
    const std::string& tag = f[0];
    auto need = [&](size_t count) {
      if (f.size() != count) Malformed(line);
    };
    auto instance = [&]() -> StandInInstance& {
      if (state.instances.empty()) Malformed(line);
      return state.instances.back();
    };
    auto book = [&]() -> StandInWorkbook& {
      if (instance().workbooks.empty()) Malformed(line);
      return instance().workbooks.back();
    };
    auto sheet = [&]() -> StandInSheet& {
      if (book().sheets.empty()) Malformed(line);
      return book().sheets.back();
    };
    if (tag == "standin") {
      need(2);
      StandInInstance item;
      item.pid = static_cast<uint32_t>(Unsigned(f[1], line));
      state.instances.push_back(std::move(item));
    } else if (tag == "instance") {
      need(6);
      StandInInstance& item = instance();
      item.visible = Flag(f[1], line);
      item.displayAlerts = Flag(f[2], line);
      item.quitting = Flag(f[3], line);
      item.inRunningObjectTable = Flag(f[4], line);
      item.hwnd = Unsigned(f[5], line);
    } else if (tag == "window") {
      need(4);
      instance().windows.push_back({Unsigned(f[1], line), Flag(f[2], line), f[3]});
    } else if (tag == "workbook") {
      need(7);
      StandInWorkbook item;
      item.name = f[1];
      item.fullName = f[2];
      item.saved = Flag(f[3], line);
      item.readOnly = Flag(f[4], line);
      item.fileFormat = Int(f[5], line);
      item.active = Flag(f[6], line);
      instance().workbooks.push_back(std::move(item));
    } else if (tag == "sheet") {
      need(6);
      StandInSheet item;
      item.name = f[1];
      item.active = Flag(f[2], line);
      item.standardWidth = Real(f[3], line);
      item.activeRow = Int(f[4], line);
      item.activeColumn = Int(f[5], line);
      book().sheets.push_back(std::move(item));
    } else if (tag == "width") {
      need(3);
      sheet().columnWidths[Int(f[1], line)] = Real(f[2], line);
    } else if (tag == "cell") {
      need(8);
      StandInCell cell{Int(f[1], line), Int(f[2], line), f[3], f[4], f[5], f[6], f[7]};
      if (cell.kind.size() != 1 || std::string("ENSBX").find(cell.kind) == std::string::npos) Malformed(line);
      sheet().cells.push_back(std::move(cell));
    } else if (tag == "shape") {
      need(6);
      sheet().shapes.push_back(
          {Flag(f[1], line), Real(f[2], line), Real(f[3], line), Real(f[4], line), Real(f[5], line)});
    } else if (tag == "call") {
      if (f.size() < 4) Malformed(line);
      StandInCall call{f[1], f[2], f[3], std::vector<std::string>(f.begin() + 4, f.end())};
      instance().calls.push_back(std::move(call));
    } else {
      Malformed(line);
    }
  }
  return state;
}

std::string StandInWorkbookBytes(int32_t fileFormat, const std::vector<StandInCell>& cells) {
  sim::ExcelSheet sheet;
  for (const StandInCell& given : cells) {
    sim::ExcelCell& cell = sheet.CellAt(given.row, given.column);
    if (given.kind == "N") cell.value = std::stod(given.value);
    else if (given.kind == "S") cell.value = given.value;
    else if (given.kind == "B") cell.value = given.value == "1";
    else if (given.kind == "X") cell.value = platform::ErrorValue{std::stoi(given.value)};
    cell.formula = given.formula;
    if (!given.numberFormatLocal.empty()) cell.numberFormatLocal = given.numberFormatLocal;
  }
  return sim::ExcelModel::EncodeWorkbookFile(fileFormat, {sheet});
}

std::optional<StandInWorkbook> ReadStandInWorkbookBytes(const std::string& bytes) {
  const auto decoded = sim::ExcelModel::DecodeWorkbookFile(bytes);
  if (!decoded) return std::nullopt;
  StandInWorkbook book;
  book.fileFormat = decoded->fileFormat;
  for (size_t i = 0; i < decoded->sheets.size(); ++i) {
    const sim::ExcelSheet& sheet = decoded->sheets[i];
    StandInSheet out;
    out.name = sheet.name;
    out.active = i == 0;
    out.standardWidth = sheet.standardWidth;
    out.columnWidths = sheet.columnWidths;
    for (const auto& [key, cell] : sheet.cells) {
      StandInCell item;
      item.row = key.first;
      item.column = key.second;
      switch (cell.value.kind()) {
        case platform::Variant::Kind::Double: item.kind = "N"; item.value = NumberField(cell.value.AsDouble()); break;
        case platform::Variant::Kind::String: item.kind = "S"; item.value = cell.value.AsString(); break;
        case platform::Variant::Kind::Boolean: item.kind = "B"; item.value = cell.value.AsBool() ? "1" : "0"; break;
        case platform::Variant::Kind::Error: item.kind = "X"; item.value = std::to_string(cell.value.AsError().code); break;
        default: break;
      }
      item.formula = cell.formula;
      item.numberFormatLocal = cell.numberFormatLocal;
      item.text = sheet.Text(key.first, key.second);
      out.cells.push_back(std::move(item));
    }
    for (const sim::ExcelShape& shape : sheet.shapes)
      out.shapes.push_back({shape.picture, shape.left, shape.top, shape.width, shape.height});
    book.sheets.push_back(std::move(out));
  }
  if (!book.sheets.empty()) book.sheets[0].active = true;
  return book;
}

}  // namespace torvimo::standin
