#include "simulated/excel/excel_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/number_format.h"
#include "simulated/excel/excel_objects.h"

namespace torvimo::sim {

using platform::AutomationError;
using platform::Variant;
namespace err = platform::err;

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Column width in characters to points: whole pixels of a digit 8 pixels wide plus
// 5 pixels of margins, as the Japanese Excel's standard font gives them.
double WidthToPoints(double width) {
  if (width <= 0) return 0;
  const double pixels = width < 1 ? std::floor(width * 13 + 0.5) : std::floor(width * 8 + 0.5) + 5;
  return pixels * 0.75;
}

}  // namespace

// ---------------- sheet ----------------

const ExcelCell* ExcelSheet::Cell(int32_t row, int32_t column) const {
  auto it = cells.find({row, column});
  return it == cells.end() ? nullptr : &it->second;
}

ExcelCell& ExcelSheet::CellAt(int32_t row, int32_t column) { return cells[{row, column}]; }

void ExcelSheet::ClearCell(int32_t row, int32_t column) {
  auto it = cells.find({row, column});
  if (it == cells.end()) return;
  ExcelCell& cell = it->second;
  cell.value = Variant();
  cell.formula.clear();
  cell.apostrophe = false;
  if (cell.numberFormatLocal == kGeneralFormatLocal) cells.erase(it);
}

Variant ExcelSheet::Value(int32_t row, int32_t column) const {
  const ExcelCell* cell = Cell(row, column);
  if (!cell) return {};
  if (cell->value.kind() == Variant::Kind::Double && platform::IsDateFormat(cell->numberFormatLocal)) {
    const double serial = cell->value.AsDouble();
    if (serial >= 0 && serial < 2958466) return platform::DateValue{serial};
  }
  return cell->value;
}

std::string ExcelSheet::Format(int32_t row, int32_t column) const {
  const ExcelCell* cell = Cell(row, column);
  return cell ? cell->numberFormatLocal : kGeneralFormatLocal;
}

std::string ExcelSheet::Formula(int32_t row, int32_t column) const {
  const ExcelCell* cell = Cell(row, column);
  if (!cell) return "";
  if (!cell->formula.empty()) return cell->formula;
  const Variant& v = cell->value;
  switch (v.kind()) {
    case Variant::Kind::Empty: return "";
    case Variant::Kind::String: return v.AsString();
    case Variant::Kind::Boolean: return v.AsBool() ? "TRUE" : "FALSE";
    case Variant::Kind::Error: return platform::ErrorText(v.AsError().code);
    case Variant::Kind::Double: {
      const double number = v.AsDouble();
      const std::string& format = cell->numberFormatLocal;
      if (platform::IsDateFormat(format) && number >= 0 && number < 2958466) {
        const bool hasTime = number != std::floor(number);
        const bool hasDate = number >= 1;
        const char* f = hasDate && hasTime ? "yyyy/m/d h:mm:ss" : hasDate ? "yyyy/m/d" : "h:mm:ss";
        return platform::FormatValue(Variant(number), f);
      }
      if (format.find('%') != std::string::npos && !platform::IsGeneralFormat(format))
        return platform::FormatNumberText(number * 100) + "%";
      return platform::FormatNumberText(number);
    }
    default: return platform::ToText(v);
  }
}

std::string ExcelSheet::Text(int32_t row, int32_t column) const {
  const ExcelCell* cell = Cell(row, column);
  if (!cell) return "";
  return platform::CellDisplayText(Value(row, column), cell->numberFormatLocal, ColumnWidth(column));
}

int32_t ExcelSheet::LastRow(int32_t column) const {
  int32_t last = 0;
  for (const auto& [key, cell] : cells)
    if (key.second == column && !cell.value.IsEmpty()) last = std::max(last, key.first);
  return last;
}

double ExcelSheet::ColumnWidth(int32_t column) const {
  auto it = columnWidths.find(column);
  return it == columnWidths.end() ? standardWidth : it->second;
}

double ExcelSheet::ColumnWidthPoints(int32_t column) const { return WidthToPoints(ColumnWidth(column)); }

double ExcelSheet::RowHeight(int32_t row) const {
  auto it = rowHeights.find(row);
  return it == rowHeights.end() ? standardHeight : it->second;
}

double ExcelSheet::ColumnLeft(int32_t column) const {
  const double standard = WidthToPoints(standardWidth);
  double left = (column - 1) * standard;
  for (const auto& [c, width] : columnWidths)
    if (c < column) left += WidthToPoints(width) - standard;
  return left;
}

double ExcelSheet::RowTop(int32_t row) const {
  double top = (row - 1) * standardHeight;
  for (const auto& [r, height] : rowHeights)
    if (r < row) top += height - standardHeight;
  return top;
}

void ExcelSheet::AutoFitColumn(int32_t column) {
  double widest = 0;
  for (const auto& [key, cell] : cells) {
    if (key.second != column || cell.value.IsEmpty()) continue;
    const std::string shown = platform::CellDisplayText(Value(key.first, column), cell.numberFormatLocal, 255);
    widest = std::max(widest, platform::DisplayWidth(shown));
  }
  if (widest == 0) {
    columnWidths.erase(column);
    return;
  }
  columnWidths[column] = std::min(255.0, widest + 0.75);
}

ExcelWorkbook* ExcelInstance::Workbook(const std::string& name) {
  for (auto& book : workbooks)
    if (Lower(book->name) == Lower(name)) return book.get();
  return nullptr;
}

ExcelSheet* ExcelInstance::ActiveSheet() {
  return activeWorkbook ? &activeWorkbook->ActiveSheet() : nullptr;
}

// ---------------- model ----------------

ExcelModel::ExcelModel(ExcelEnvironment& environment) : environment_(environment) {}
ExcelModel::~ExcelModel() = default;

ExcelInstance& ExcelModel::StartInstance(InstanceOptions options) {
  auto instance = std::make_unique<ExcelInstance>();
  instance->id = nextId_++;
  instance->visible = options.visible;
  instance->registered = options.registerInRot;
  if (options.withWindow) {
    const auto started = environment_.StartExcelProcess(options.visible, "Excel");
    instance->pid = started.pid;
    instance->hwnd = started.hwnd;
  } else {
    instance->pid = environment_.StartWindowlessExcelProcess().pid;
  }
  instance->app = platform::Object(MakeApplicationObject(*this, *instance));
  instances_.push_back(std::move(instance));
  return *instances_.back();
}

platform::Object ExcelModel::CreateApplication() {
  if (!installed_) throw AutomationError(err::kCannotCreate);
  if (startFails_) throw AutomationError(err::kServerExecFailure);
  CheckBusyAndFaults("CreateObject", false);  // a new process is not busy
  InstanceOptions options;
  options.visible = false;
  return StartInstance(options).app;
}

platform::Object ExcelModel::ActiveApplication() {
  for (auto& instance : instances_)
    if (instance->registered && IsRunning(*instance)) return instance->app;
  return {};
}

platform::Object ExcelModel::AttachApplication() {
  platform::Object app = ActiveApplication();
  if (app.IsNothing()) throw AutomationError(err::kCannotCreate);
  CheckBusyAndFaults("GetActiveObject");
  return app;
}

std::vector<ExcelInstance*> ExcelModel::Instances() {
  std::vector<ExcelInstance*> running;
  for (auto& instance : instances_)
    if (IsRunning(*instance)) running.push_back(instance.get());
  return running;
}

ExcelInstance* ExcelModel::Instance(int id) {
  for (auto& instance : instances_)
    if (instance->id == id) return instance.get();
  return nullptr;
}

ExcelInstance* ExcelModel::InstanceByPid(uint32_t pid) {
  for (auto& instance : instances_)
    if (instance->pid == pid && IsRunning(*instance)) return instance.get();
  return nullptr;
}

void ExcelModel::InjectFault(const std::string& member, int32_t number, int count) {
  if (count == 0) return;
  faults_.push_back({Lower(member), number, count});
}

void ExcelModel::ClearFaults() { faults_.clear(); }

bool ExcelModel::IsRunning(const ExcelInstance& instance) {
  return !instance.quit && environment_.ProcessRunning(instance.pid);
}

void ExcelModel::BeforeCall(const ExcelInstance& instance, std::string_view member) {
  if (!IsRunning(instance)) throw AutomationError(err::kServerUnavailable);
  CheckBusyAndFaults(member);
}

void ExcelModel::CheckBusyAndFaults(std::string_view member, bool busyApplies) {
  if (busyApplies && environment_.Now() < busyUntil_) {
    const bool waited = busyWait_ && busyWait_(busyUntil_);
    if (!waited || environment_.Now() < busyUntil_) throw AutomationError(err::kCallRejected);
  }
  const std::string name = Lower(member);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->member != name) continue;
    const int32_t number = it->number;
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    throw AutomationError(number);
  }
}

void ExcelModel::SetTitlesWithoutExtension(bool without) {
  titlesWithoutExtension_ = without;
  for (auto& instance : instances_) UpdateTitle(*instance);
}

void ExcelModel::SetTitlesWithoutExtension(ExcelInstance& instance, bool without) {
  instance.titleWithoutExtension = without;
  UpdateTitle(instance);
}

std::string ExcelModel::WindowTitle(const ExcelInstance& instance) const {
  if (!instance.activeWorkbook) return "Excel";
  std::string name = instance.activeWorkbook->name;
  if (titlesWithoutExtension_ || instance.titleWithoutExtension) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name + " - Excel";
}

void ExcelModel::UpdateTitle(ExcelInstance& instance) {
  if (instance.hwnd != 0 && IsRunning(instance)) environment_.SetWindowTitle(instance.hwnd, WindowTitle(instance));
}

void ExcelModel::SetVisible(ExcelInstance& instance, bool visible) {
  instance.visible = visible;
  if (instance.hwnd != 0) environment_.SetWindowVisible(instance.hwnd, visible);
}

void ExcelModel::Quit(ExcelInstance& instance) {
  instance.quit = true;
  instance.workbooks.clear();
  instance.activeWorkbook.reset();
  environment_.EndProcess(instance.pid);
}

std::vector<int32_t> ExcelModel::ClipboardFormats() {
  const ExcelClipboard clip = environment_.Clipboard();
  std::vector<int32_t> formats;
  if (clip.text) {
    formats.push_back(xl::kClipboardText);
  }
  if (clip.picture) {
    formats.push_back(xl::kClipboardPicture);
    formats.push_back(xl::kClipboardBitmap);
  }
  for (int f : clip.otherFormats) formats.push_back(static_cast<int32_t>(f));
  return formats;
}

namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

const char* ExtensionOf(int32_t format) {
  switch (format) {
    case xl::kWorkbookDefault: return ".xlsx";
    case xl::kMacroEnabled: return ".xlsm";
    case xl::kBinary: return ".xlsb";
    case xl::kExcel8: return ".xls";
    default: return nullptr;
  }
}

}  // namespace

void ExcelModel::ActivateWorkbook(ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& workbook) {
  instance.activeWorkbook = workbook;
  UpdateTitle(instance);
}

std::shared_ptr<ExcelWorkbook> ExcelModel::OpenWorkbook(ExcelInstance& instance, const std::string& path) {
  for (auto& open : instance.workbooks) {
    if (SameText(open->fullName, path)) {
      ActivateWorkbook(instance, open);
      return open;
    }
  }
  if (!environment_.FileExists(path)) throw AutomationError(err::kExcelFailure, "'" + path + "' が見つかりません。");
  const std::optional<std::string> bytes = environment_.ReadFile(path);
  if (!bytes) throw AutomationError(err::kExcelFailure, "'" + path + "' にアクセスできません。");
  std::optional<DecodedWorkbook> decoded = DecodeWorkbookFile(*bytes);
  if (!decoded) throw AutomationError(err::kExcelFailure, "ファイル形式が正しくありません。");
  const std::string name = FileNameOf(path);
  for (auto& open : instance.workbooks)
    if (SameText(open->name, name)) throw AutomationError(err::kExcelFailure, "同じ名前のブックが開いています。");
  auto workbook = std::make_shared<ExcelWorkbook>();
  workbook->name = name;
  workbook->fullName = path;
  workbook->fileFormat = decoded->fileFormat;
  for (ExcelSheet& sheet : decoded->sheets) workbook->sheets.push_back(std::make_shared<ExcelSheet>(std::move(sheet)));
  if (workbook->sheets.empty()) workbook->sheets.push_back(std::make_shared<ExcelSheet>());
  instance.workbooks.push_back(workbook);
  ActivateWorkbook(instance, workbook);
  return workbook;
}

std::shared_ptr<ExcelWorkbook> ExcelModel::AddWorkbook(ExcelInstance& instance) {
  auto workbook = std::make_shared<ExcelWorkbook>();
  workbook->name = "Book" + std::to_string(instance.nextBookNumber++);
  workbook->fullName = workbook->name;
  workbook->sheets.push_back(std::make_shared<ExcelSheet>());
  instance.workbooks.push_back(workbook);
  ActivateWorkbook(instance, workbook);
  return workbook;
}

void ExcelModel::SaveWorkbookAs(ExcelInstance& instance, ExcelWorkbook& workbook, const std::string& path,
                                std::optional<int32_t> fileFormat) {
  std::string name = FileNameOf(path);
  int32_t format = xl::kWorkbookDefault;
  if (fileFormat) {
    format = *fileFormat;
    if (!ExtensionOf(format)) throw AutomationError(err::kExcelFailure, "このファイル形式では保存できません。");
  } else {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot));
    for (int32_t f : {xl::kWorkbookDefault, xl::kMacroEnabled, xl::kBinary, xl::kExcel8})
      if (ext == ExtensionOf(f)) format = f;
  }
  if (name.empty() || name.find_first_of("/:*?\"<>|") != std::string::npos ||
      path.find_first_of("*?\"<>|") != std::string::npos)
    throw AutomationError(err::kExcelFailure, "ファイル名が正しくありません。");
  std::string fullPath = path;
  if (name.find('.') == std::string::npos) {
    name += ExtensionOf(format);
    fullPath += ExtensionOf(format);
  }
  std::vector<ExcelSheet> sheets;
  for (const auto& sheet : workbook.sheets) sheets.push_back(*sheet);
  if (!environment_.WriteFile(fullPath, EncodeWorkbookFile(format, sheets)))
    throw AutomationError(err::kExcelFailure, "'" + fullPath + "' に保存できません。");
  workbook.name = name;
  workbook.fullName = fullPath;
  workbook.fileFormat = format;
  workbook.saved = true;
  UpdateTitle(instance);
}

void ExcelModel::CloseWorkbook(ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& workbook,
                               bool saveChanges) {
  if (saveChanges && workbook->fullName.find_first_of("\\/") != std::string::npos) {
    std::vector<ExcelSheet> sheets;
    for (const auto& sheet : workbook->sheets) sheets.push_back(*sheet);
    if (!environment_.WriteFile(workbook->fullName, EncodeWorkbookFile(workbook->fileFormat, sheets)))
      throw AutomationError(err::kExcelFailure);
  }
  auto& books = instance.workbooks;
  books.erase(std::remove(books.begin(), books.end(), workbook), books.end());
  if (instance.activeWorkbook == workbook) instance.activeWorkbook = books.empty() ? nullptr : books.back();
  UpdateTitle(instance);
}

// ---------------- workbook files ----------------
// A text file: a header line, then one line per item, fields separated by tabs,
// with tab, line break and backslash escaped.

namespace {

constexpr const char* kFileHeader = "TORVIMO-SIM-WORKBOOK 1";

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Number(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string ExcelModel::EncodeWorkbookFile(int32_t fileFormat, const std::vector<ExcelSheet>& sheets) {
  std::ostringstream out;
  out << kFileHeader << "\n" << "format\t" << fileFormat << "\n";
  const bool xls = fileFormat == xl::kExcel8;
  for (const ExcelSheet& sheet : sheets) {
    out << "sheet\t" << Escape(sheet.name) << "\t" << (xls ? 65536 : 1048576) << "\t" << (xls ? 256 : 16384) << "\n";
    for (const auto& [c, w] : sheet.columnWidths) out << "width\t" << c << "\t" << Number(w) << "\n";
    for (const auto& [r, h] : sheet.rowHeights) out << "height\t" << r << "\t" << Number(h) << "\n";
    for (const auto& [key, cell] : sheet.cells) {
      const Variant& v = cell.value;
      std::string kind, value;
      switch (v.kind()) {
        case Variant::Kind::Double: kind = "N"; value = Number(v.AsDouble()); break;
        case Variant::Kind::String: kind = "S"; value = Escape(v.AsString()); break;
        case Variant::Kind::Boolean: kind = "B"; value = v.AsBool() ? "1" : "0"; break;
        case Variant::Kind::Error: kind = "X"; value = std::to_string(v.AsError().code); break;
        default: kind = "E"; break;
      }
      out << "cell\t" << key.first << "\t" << key.second << "\t" << kind << "\t" << value << "\t"
          << Escape(cell.formula) << "\t" << Escape(cell.numberFormatLocal) << "\t" << (cell.apostrophe ? 1 : 0)
          << "\n";
    }
    for (const ExcelShape& s : sheet.shapes)
      out << "shape\t" << (s.picture ? 1 : 0) << "\t" << Number(s.left) << "\t" << Number(s.top) << "\t"
          << Number(s.width) << "\t" << Number(s.height) << "\t" << (s.lockAspectRatio ? 1 : 0) << "\t"
          << s.placement << "\n";
  }
  return out.str();
}

std::string ExcelModel::NewWorkbookFile(int32_t fileFormat) {
  return EncodeWorkbookFile(fileFormat, {ExcelSheet{}});
}

std::optional<ExcelModel::DecodedWorkbook> ExcelModel::DecodeWorkbookFile(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string line;
  if (!std::getline(in, line) || line != kFileHeader) return std::nullopt;
  DecodedWorkbook book;
  try {
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const std::vector<std::string> f = Split(line);
      if (f[0] == "format" && f.size() == 2) {
        book.fileFormat = std::stoi(f[1]);
      } else if (f[0] == "sheet" && f.size() == 4) {
        ExcelSheet sheet;
        sheet.name = Unescape(f[1]);
        sheet.rowCount = std::stoi(f[2]);
        sheet.columnCount = std::stoi(f[3]);
        book.sheets.push_back(std::move(sheet));
      } else if (book.sheets.empty()) {
        return std::nullopt;
      } else if (f[0] == "width" && f.size() == 3) {
        book.sheets.back().columnWidths[std::stoi(f[1])] = std::stod(f[2]);
      } else if (f[0] == "height" && f.size() == 3) {
        book.sheets.back().rowHeights[std::stoi(f[1])] = std::stod(f[2]);
      } else if (f[0] == "cell" && f.size() == 8) {
        ExcelCell cell;
        const std::string& kind = f[3];
        if (kind == "N") cell.value = std::stod(f[4]);
        else if (kind == "S") cell.value = Unescape(f[4]);
        else if (kind == "B") cell.value = f[4] == "1";
        else if (kind == "X") cell.value = platform::ErrorValue{std::stoi(f[4])};
        else if (kind != "E") return std::nullopt;
        cell.formula = Unescape(f[5]);
        cell.numberFormatLocal = Unescape(f[6]);
        cell.apostrophe = f[7] == "1";
        book.sheets.back().cells[{std::stoi(f[1]), std::stoi(f[2])}] = std::move(cell);
      } else if (f[0] == "shape" && f.size() == 8) {
        ExcelShape s;
        s.picture = f[1] == "1";
        s.left = std::stod(f[2]);
        s.top = std::stod(f[3]);
        s.width = std::stod(f[4]);
        s.height = std::stod(f[5]);
        s.lockAspectRatio = f[6] == "1";
        s.placement = std::stoi(f[7]);
        book.sheets.back().shapes.push_back(s);
      } else {
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;  // a number that does not read
  }
  if (book.sheets.empty()) return std::nullopt;
  return book;
}

}  // namespace torvimo::sim
