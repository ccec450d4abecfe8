/*
 * Keeps simulated Excel instances with their workbooks, sheets and cells in memory, and turns an
 * automation call into a log entry, checks and a state change. BeforeCall is the gate: it logs,
 * ends instances whose time has come, then applies the running, busy, fault and quit checks. Open,
 * save, close and quit put their questions through Ask, which may block or throw, so they ask
 * before they alter the state the question is about. Window handles follow the active workbook
 * through UpdateTitle, which has to run after the workbook list or the active workbook changes.
 * Files pass through a line-based text format.
 */
#include "simulated/excel/excel_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

#include "platform/number_format.h"
#include "simulated/excel/excel_objects.h"
#include "simulated/excel/tab_fields.h"

namespace torvimo::sim {

using platform::AutomationError;
using platform::Variant;
namespace err = platform::err;

namespace {

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which the bytes of Japanese UTF-8 text are where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Column width in characters to points: whole pixels of a digit 8 pixels wide plus
// 5 pixels of margins, as the Japanese Excel's standard font gives them.
double WidthToPoints(double width) {
  // A width of 8.38 gives floor(67.04 + 0.5) + 5 = 72 pixels, or 54 points. Below one character
  // the margins shrink with the width at 13 pixels per character, so 0.5 gives 7 pixels; both
  // formulas meet at 13 pixels for a width of 1.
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

// operator[] adds an empty cell with the general format when there is none, so code that just
// looks should use Cell. References into the map stay valid while other cells are added.
ExcelCell& ExcelSheet::CellAt(int32_t row, int32_t column) { return cells[{row, column}]; }

void ExcelSheet::ClearCell(int32_t row, int32_t column) {
  auto it = cells.find({row, column});
  if (it == cells.end()) return;
  ExcelCell& cell = it->second;
  cell.value = Variant();
  cell.formula.clear();
  cell.apostrophe = false;
  // An empty cell with the general format equals no cell at all, so its entry goes. With another
  // format the entry stays with an Empty value, which is why code that looks for filled cells has
  // to test the value and not just the key.
  if (cell.numberFormatLocal == kGeneralFormatLocal) cells.erase(it);
}

Variant ExcelSheet::Value(int32_t row, int32_t column) const {
  const ExcelCell* cell = Cell(row, column);
  if (!cell) return {};
  // Dates are stored as plain doubles, and the format alone turns them into dates on reading. A
  // serial below 0 or from 2958466 up stays a number even under a date format; Formula applies the
  // same limits.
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
      // The constant is written back in a fixed form that ignores the cell's own date format. A
      // whole serial such as 2 shows the date alone, 0.5 the time alone, 1.5 both, and 0 counts as
      // a time because it has no date part.
      if (platform::IsDateFormat(format) && number >= 0 && number < 2958466) {
        const bool hasTime = number != std::floor(number);
        const bool hasDate = number >= 1;
        const char* f = hasDate && hasTime ? "yyyy/m/d h:mm:ss" : hasDate ? "yyyy/m/d" : "h:mm:ss";
        return platform::FormatValue(Variant(number), f);
      }
      // The stored value is the fraction, so 0.5 under a percent format reads back as "50%".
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
  // Takes the value through Value rather than from the cell, so that a serial under a date format
  // reaches the formatter as a date. The result depends on the column width and can change without
  // any change to the cell.
  return platform::CellDisplayText(Value(row, column), cell->numberFormatLocal, ColumnWidth(column));
}

int32_t ExcelSheet::LastRow(int32_t column) const {
  int32_t last = 0;
  // The whole map is scanned because its keys sort by row first, which leaves no contiguous range
  // for one column. Cells that hold just a format do not count as filled.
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
  // Starts as if each column before this one had the standard width, then adds the difference for
  // those that have their own. With column 1 at width 10 (85 pixels, 63.75 points), column 3
  // begins at 2 * 54 + 9.75 = 117.75 points. The cost depends on the number of stored widths, not
  // on the column number.
  double left = (column - 1) * standard;
  for (const auto& [c, width] : columnWidths)
    if (c < column) left += WidthToPoints(width) - standard;
  return left;
}

double ExcelSheet::RowTop(int32_t row) const {
  // Same scheme as ColumnLeft, already in points: with row 1 at 30 points, row 3 begins at 2 *
  // 18.75 + 11.25 = 48.75.
  double top = (row - 1) * standardHeight;
  for (const auto& [r, height] : rowHeights)
    if (r < row) top += height - standardHeight;
  return top;
}

void ExcelSheet::AutoFitColumn(int32_t column) {
  double widest = 0;
  for (const auto& [key, cell] : cells) {
    if (key.second != column || cell.value.IsEmpty()) continue;
    // Formats under a width of 255 instead of the current one; otherwise a narrow column would
    // influence the text that is being measured to widen it.
    const std::string shown = platform::CellDisplayText(Value(key.first, column), cell.numberFormatLocal, 255);
    widest = std::max(widest, platform::DisplayWidth(shown));
  }
  // Without a stored width ColumnWidth falls back to the standard one, so erasing the entry is the
  // reset.
  if (widest == 0) {
    columnWidths.erase(column);
    return;
  }
  // A widest text of 10 half-width characters gives 10.75; the cap keeps the result within 255.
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
// Released and the pending quit timers read this flag, so it turns false before the members are
// destroyed. alive_ is declared ahead of instances_ and therefore outlives them, which lets a
// release during their destruction still read it.
ExcelModel::~ExcelModel() { *alive_ = false; }

// Each instance sits behind a unique_ptr, so references to it stay valid while instances_ grows.
// Ending an instance just marks it and leaves it in the list, so ids remain resolvable and start
// order is kept.
ExcelInstance& ExcelModel::StartInstance(InstanceOptions options) {
  auto instance = std::make_unique<ExcelInstance>();
  instance->id = nextId_++;
  instance->visible = options.visible;
  instance->registered = options.registerInRot;
  if (options.withWindow) {
    const auto started = environment_.StartExcelProcess(options.visible, "Excel");
    instance->pid = started.pid;
    instance->hwnd = started.hwnd;
    // The main window starts out as the empty one, ready for the first workbook to take over. A
    // windowless instance keeps 0 for both handles.
    instance->emptyWindow = started.hwnd;
  } else {
    instance->pid = environment_.StartWindowlessExcelProcess().pid;
  }
  instance->app = platform::Object(MakeApplicationObject(*this, *instance));
  instances_.push_back(std::move(instance));
  return *instances_.back();
}

platform::Object ExcelModel::CreateApplication() {
  // Logged with instance 0 before the checks, so that a failed attempt shows up in the log too.
  LogCall(0, "Excel.Application", "CreateObject", platform::InvokeKind::Method, {});
  if (!installed_) throw AutomationError(err::kCannotCreate);
  if (startFails_) throw AutomationError(err::kServerExecFailure);
  CheckFaults("CreateObject");  // a new process is not busy
  InstanceOptions options;
  // Hidden, but still registered in the running object table by default, so AttachApplication can
  // find it later.
  options.visible = false;
  ExcelInstance& instance = StartInstance(options);
  // Fills in the id that did not exist when the call was logged. This relies on the last entry
  // still being that one, so nothing may be logged between the two points.
  calls_.back().instance = instance.id;
  return instance.app;
}

platform::Object ExcelModel::ActiveApplication() {
  EndDueInstances();
  for (auto& instance : instances_)
    if (instance->registered && IsRunning(*instance)) return instance->app;
  return {};
}

platform::Object ExcelModel::AttachApplication() {
  // The instance is looked up before logging so that the entry can carry its id. Comparing object
  // references leads back from the returned object to its instance; a failed attach is logged with
  // 0.
  platform::Object app = ActiveApplication();
  ExcelInstance* instance = nullptr;
  for (auto& i : instances_)
    if (!app.IsNothing() && i->app.ref() == app.ref()) instance = i.get();
  LogCall(instance ? instance->id : 0, "Excel.Application", "GetActiveObject", platform::InvokeKind::Method, {});
  if (app.IsNothing()) throw AutomationError(err::kCannotCreate);
  // The pointer is non-null here, because a non-empty app came out of instances_. Busy is checked
  // ahead of faults, so a rejected attach does not use up an injected fault.
  CheckBusy(*instance);
  CheckFaults("GetActiveObject");
  return app;
}

std::vector<ExcelInstance*> ExcelModel::Instances() {
  EndDueInstances();
  std::vector<ExcelInstance*> running;
  for (auto& instance : instances_)
    if (IsRunning(*instance)) running.push_back(instance.get());
  return running;
}

// Also finds instances that have ended, unlike InstanceByPid, which asks for a running one because
// a process id can be reused.
ExcelInstance* ExcelModel::Instance(int id) {
  for (auto& instance : instances_)
    if (instance->id == id) return instance.get();
  return nullptr;
}

ExcelInstance* ExcelModel::InstanceByPid(uint32_t pid) {
  EndDueInstances();
  for (auto& instance : instances_)
    if (instance->pid == pid && IsRunning(*instance)) return instance.get();
  return nullptr;
}

void ExcelModel::InjectFault(const std::string& member, int32_t number, int count, int skip) {
  // CheckFaults counts down positive counts alone, so a stored 0 would behave like a negative
  // count and fail every matching call.
  if (count == 0) return;
  faults_.push_back({Lower(member), number, count, skip});
}

void ExcelModel::ClearFaults() { faults_.clear(); }

void ExcelModel::RejectCallsUntil(uint64_t when) {
  for (auto& instance : instances_)
    if (IsRunning(*instance)) instance->busyUntil = when;
}

bool ExcelModel::IsRunning(const ExcelInstance& instance) {
  // The quit flag covers endings made by this model; the environment is asked as well because
  // something else may have ended the process.
  return !instance.quit && environment_.ProcessRunning(instance.pid);
}

void ExcelModel::LogCall(int instance, std::string_view object, std::string_view member,
                         platform::InvokeKind kind, std::span<const platform::Variant> args) {
  // The name views and the argument span belong to the caller, so the log keeps its own copies.
  calls_.push_back({instance, std::string(object), std::string(member), kind, {args.begin(), args.end()}});
}

// The order decides which error wins. Logging comes first so that failing calls are recorded, and
// due instances end before the running check so that a late call sees them gone. An ended instance
// reports itself unavailable rather than busy, and a busy rejection leaves the injected faults
// untouched.
void ExcelModel::BeforeCall(ExcelInstance& instance, std::string_view object, std::string_view member,
                            platform::InvokeKind kind, std::span<const platform::Variant> args) {
  LogCall(instance.id, object, member, kind, args);
  EndDueInstances();
  if (!IsRunning(instance)) throw AutomationError(err::kServerUnavailable);
  CheckBusy(instance);
  CheckFaults(member);
  // Told to quit, Excel cuts its objects off from their clients while its process goes
  // on for a moment. Whether it still serves a call then is not documented: it does not.
  if (instance.quitRequested) throw AutomationError(err::kDisconnected);
}

void ExcelModel::CheckBusy(ExcelInstance& instance) {
  // The end moment itself is free: a call at exactly busyUntil goes through.
  if (environment_.Now() >= instance.busyUntil) return;
  const bool waited = busyWait_ && busyWait_(instance.busyUntil);
  // The handler's word is not enough. If it returns true without having moved the clock to
  // busyUntil, the call is still rejected.
  if (!waited || environment_.Now() < instance.busyUntil) throw AutomationError(err::kCallRejected);
}

void ExcelModel::CheckFaults(std::string_view member) {
  const std::string name = Lower(member);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->member != name) continue;
    // A skipped call ends the search, so a later fault on the same member does not act on it. With
    // skip 1 and count 2 the first call passes, the second and third fail, and the fourth passes.
    if (it->skip > 0) {
      --it->skip;
      return;
    }
    // Copied out because erasing the fault invalidates the iterator. A negative count is not
    // counted down, so that fault stays until ClearFaults.
    const int32_t number = it->number;
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    throw AutomationError(number);
  }
}

void ExcelModel::Released(ExcelInstance& instance) {
  --instance.references;
  // The model's own Application object is the one reference left: nobody holds Excel.
  if (!*alive_ || !instance.quitRequested || instance.endsAt || instance.references > 1) return;
  const uint64_t when = environment_.Now() + quitDelay_;
  instance.endsAt = when;
  // The timer can fire after the model is gone, so the callback holds no ownership and touches the
  // model only if the flag still exists and is true.
  std::weak_ptr<bool> alive = alive_;
  environment_.At(when, [this, alive] {
    if (auto a = alive.lock(); a && *a) EndDueInstances();
  });
}

void ExcelModel::EndInstance(ExcelInstance& instance) {
  if (instance.quit) return;
  // Set first, so that a second call, including one made while the workbooks are being released,
  // returns at once.
  instance.quit = true;
  instance.workbooks.clear();
  instance.activeWorkbook.reset();
  environment_.EndProcess(instance.pid);
}

void ExcelModel::EndDueInstances() {
  const uint64_t now = environment_.Now();
  // Can be called as often as wanted. Lookups and BeforeCall run it themselves, so an overdue
  // instance is gone for them even if its timer has not fired yet.
  for (auto& instance : instances_)
    if (!instance->quit && instance->endsAt && now >= *instance->endsAt) EndInstance(*instance);
}

// Alerts off take the default at once and leave scripted answers for later questions. Otherwise
// the next scripted answer is used, and the environment is asked when none is queued. Each path
// records the question, and answered stays false for a silent default or a question nobody
// answers.
ExcelAnswer ExcelModel::Ask(ExcelInstance& instance, ExcelQuestionKind kind, const std::string& workbook,
                            const std::string& text, ExcelAnswer defaultAnswer) {
  ExcelQuestion question{kind, instance.id, workbook, text, environment_.Now(), defaultAnswer, false};
  if (!instance.displayAlerts) {
    questions_.push_back(question);
    return defaultAnswer;
  }
  if (answers_.empty()) {
    if (const std::optional<ExcelAnswer> answer = environment_.AnswerQuestion(question)) {
      question.answer = *answer;
      question.answered = true;
      questions_.push_back(question);
      return *answer;
    }
    // The box stays up for ever and the call never returns.
    questions_.push_back(question);
    environment_.Wait(std::numeric_limits<uint32_t>::max());
    throw ExcelQuestionUnanswered{question};
  }
  // Copied and taken off the queue before the wait, so that a further question raised while the
  // clock moves gets the following answer. With a reading time of 3000 the caller is held for 3000
  // virtual milliseconds, while askedAt keeps the moment before that.
  const Answer next = answers_.front();
  answers_.erase(answers_.begin());
  environment_.Wait(next.readingTime);
  question.answer = next.answer;
  question.answered = true;
  questions_.push_back(question);
  return next.answer;
}

void ExcelModel::SetTitlesWithoutExtension(bool without) {
  // The shared flag and the instance's own are combined with "or", so turning one off does not
  // bring the extension back while the other is on.
  titlesWithoutExtension_ = without;
  for (auto& instance : instances_) UpdateTitle(*instance);
}

void ExcelModel::SetTitlesWithoutExtension(ExcelInstance& instance, bool without) {
  instance.titleWithoutExtension = without;
  UpdateTitle(instance);
}

namespace {

std::string TitleFor(const ExcelWorkbook& book, bool withoutExtension) {
  std::string name = book.name;
  if (withoutExtension) {
    // Cuts at the last dot only, so "a.b.xlsx" becomes "a.b - Excel". A new "Book1" has no dot and
    // stays whole, and the read-only mark is added after the cut.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name + (book.readOnly ? "  [読み取り専用]" : "") + " - Excel";
}

}  // namespace

std::string ExcelModel::WindowTitle(const ExcelInstance& instance) const {
  if (!instance.activeWorkbook) return "Excel";
  return TitleFor(*instance.activeWorkbook, titlesWithoutExtension_ || instance.titleWithoutExtension);
}

void ExcelModel::UpdateTitle(ExcelInstance& instance) {
  if (!IsRunning(instance)) return;
  const bool without = titlesWithoutExtension_ || instance.titleWithoutExtension;
  for (const auto& book : instance.workbooks)
    if (book->hwnd != 0) environment_.SetWindowTitle(book->hwnd, TitleFor(*book, without));
  if (instance.emptyWindow != 0) environment_.SetWindowTitle(instance.emptyWindow, "Excel");
  // Besides the titles this sets the handle the instance reports, which is why activating, saving
  // and closing workbooks end here. With no workbook and no empty window it becomes 0.
  if (instance.activeWorkbook) instance.hwnd = instance.activeWorkbook->hwnd;
  else instance.hwnd = instance.emptyWindow;
}

void ExcelModel::SetVisible(ExcelInstance& instance, bool visible) {
  // The flag is stored as well as applied, because windows created later take their visibility
  // from it.
  instance.visible = visible;
  for (const auto& book : instance.workbooks)
    if (book->hwnd != 0) environment_.SetWindowVisible(book->hwnd, visible);
  if (instance.emptyWindow != 0) environment_.SetWindowVisible(instance.emptyWindow, visible);
}

// A workbook takes the empty main window when there is one, else gets a window of its own.
void ExcelModel::ShowWindowFor(ExcelInstance& instance, ExcelWorkbook& workbook) {
  // Has to run before the workbook joins instance.workbooks, since the emptiness test below is
  // about the other workbooks.
  if (instance.emptyWindow != 0) {
    workbook.hwnd = instance.emptyWindow;
    instance.emptyWindow = 0;
  } else if (instance.hwnd != 0 || !instance.workbooks.empty()) {
    workbook.hwnd = environment_.CreateExcelWindow(instance.pid, instance.visible, "Excel");
  }
}

// The last workbook's window stays as the empty main window.
void ExcelModel::CloseWindowOf(ExcelInstance& instance, ExcelWorkbook& workbook) {
  if (workbook.hwnd == 0) return;
  // Has to run after the workbook has left the list; otherwise the list would not be empty for the
  // last one and its window would be destroyed.
  if (instance.workbooks.empty()) instance.emptyWindow = workbook.hwnd;
  else environment_.DestroyExcelWindow(workbook.hwnd);
  workbook.hwnd = 0;
}

void ExcelModel::Quit(ExcelInstance& instance) {
  // All questions come before anything is closed. A cancel at the second workbook leaves both
  // open, though the first may already have been written. With alerts off the default is No, so
  // unsaved changes are dropped.
  for (const auto& book : instance.workbooks) {
    if (book->saved) continue;
    const ExcelAnswer answer =
        Ask(instance, ExcelQuestionKind::SaveChanges, book->name, "'" + book->name + "' への変更を保存しますか?",
            ExcelAnswer::No);
    // A book never saved would need the Save As dialog first: taken as cancelled.
    if (answer == ExcelAnswer::Cancel ||
        (answer == ExcelAnswer::Yes && book->fullName.find_first_of("\\/") == std::string::npos))
      return;  // Excel stays, nothing closed
    if (answer == ExcelAnswer::Yes) WriteWorkbook(*book, book->fullName, book->fileFormat);
  }
  // Must be set before the Released call at the end, which schedules the ending only for an
  // instance told to quit.
  instance.quitRequested = true;
  instance.visible = false;
  for (const auto& book : instance.workbooks)
    if (book->hwnd != 0) environment_.DestroyExcelWindow(book->hwnd);
  if (instance.emptyWindow != 0) environment_.DestroyExcelWindow(instance.emptyWindow);
  instance.emptyWindow = 0;
  instance.hwnd = 0;
  instance.workbooks.clear();
  instance.activeWorkbook.reset();
  environment_.QuitRequested(instance.pid);
  // With nobody else holding it, it ends some time from now.
  ++instance.references;
  // The added reference is given back at once, so the count is unchanged and the call merely runs
  // the end check. If just the model's own Application object is left, the count goes 1, 2, 1 and
  // the ending is scheduled now; otherwise the last client release does it.
  Released(instance);
}

std::vector<int32_t> ExcelModel::ClipboardFormats() {
  // One snapshot serves the whole list. A picture yields two entries, so text together with a
  // picture gives 0, 2, 9, followed by the other formats.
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
  // Accepts both separators. A path ending in one gives an empty name, which SaveWorkbookAs
  // refuses.
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Characters of a UTF-8 text (code points).
size_t Characters(const std::string& text) {
  size_t n = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so "あ.xls" counts 5 characters although it has 7
  // bytes.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// nullptr marks a format that cannot be saved, and SaveWorkbookAs uses that as its check. A new
// format also belongs in that method's list of extensions.
const char* ExtensionOf(int32_t format) {
  switch (format) {
    case xl::kWorkbookDefault: return ".xlsx";
    case xl::kMacroEnabled: return ".xlsm";
    case xl::kBinary: return ".xlsb";
    case xl::kExcel8: return ".xls";
    default: return nullptr;
  }
}

[[noreturn]] void PathTooLong(const std::string& path) {
  throw AutomationError(err::kExcelFailure, "'" + path + "' のパスが長すぎます。");
}

}  // namespace

void ExcelModel::ActivateWorkbook(ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& workbook) {
  instance.activeWorkbook = workbook;
  UpdateTitle(instance);
}

// The file is read and decoded, and every question settled, before any workbook changes, so a
// failed reopen leaves the old content as it was. A reload fills the existing ExcelWorkbook, so
// holders of the shared pointer see the new state, but its sheets are replaced by new objects.
std::shared_ptr<ExcelWorkbook> ExcelModel::OpenWorkbook(ExcelInstance& instance, const std::string& path) {
  if (Characters(path) > kMaxPathLength) PathTooLong(path);
  const std::string name = FileNameOf(path);
  std::shared_ptr<ExcelWorkbook> reopened;
  for (auto& open : instance.workbooks) {
    if (!SameText(open->fullName, path)) continue;
    if (open->saved) {
      ActivateWorkbook(instance, open);
      // Returns without touching the file, so a change or deletion on disk goes unnoticed for an
      // unchanged open workbook.
      return open;
    }
    // Not sure which answer Excel takes with alerts off: reopening, the one that loses
    // the changes, is the less forgiving.
    const ExcelAnswer answer =
        Ask(instance, ExcelQuestionKind::ReopenDiscard, open->name,
            "'" + open->name + "' は既に開いています。2 重に開くと、以前に行った変更は破棄されます。'" + open->name +
                "' を開き直しますか?",
            ExcelAnswer::Yes);
    if (answer != ExcelAnswer::Yes) throw AutomationError(err::kExcelFailure, "Workbooks クラスの Open メソッドが失敗しました。");
    reopened = open;
  }
  if (!environment_.FileExists(path)) throw AutomationError(err::kExcelFailure, "'" + path + "' が見つかりません。");
  const std::optional<std::string> bytes = environment_.ReadFile(path);
  if (!bytes) throw AutomationError(err::kExcelFailure, "'" + path + "' にアクセスできません。");
  std::optional<DecodedWorkbook> decoded = DecodeWorkbookFile(*bytes);
  if (!decoded) throw AutomationError(err::kExcelFailure, "ファイル形式が正しくありません。");
  // Names must be unique within an instance even when the folders differ. A reload skips the test
  // because it would match the workbook itself.
  if (!reopened)
    for (auto& open : instance.workbooks)
      if (SameText(open->name, name)) throw AutomationError(err::kExcelFailure, "同じ名前のブックが開いています。");
  bool elsewhere = false;
  for (auto& other : instances_) {
    if (other.get() == &instance || !IsRunning(*other)) continue;
    for (auto& open : other->workbooks) elsewhere = elsewhere || SameText(open->fullName, path);
  }
  if (elsewhere) {
    const ExcelAnswer answer =
        Ask(instance, ExcelQuestionKind::ReadOnlyNotice, name,
            "'" + name + "' は編集のためロックされています。[読み取り専用] を選んで読み取り専用で開いてください。",
            ExcelAnswer::Yes);
    // Just Cancel stops the opening; with Yes or No the workbook opens read-only.
    if (answer == ExcelAnswer::Cancel) throw AutomationError(err::kExcelFailure, "Workbooks クラスの Open メソッドが失敗しました。");
  }
  auto workbook = reopened ? reopened : std::make_shared<ExcelWorkbook>();
  workbook->name = name;
  workbook->fullName = path;
  workbook->fileFormat = decoded->fileFormat;
  workbook->readOnly = elsewhere;
  workbook->saved = true;
  workbook->sheets.clear();
  workbook->activeSheet = 0;
  for (ExcelSheet& sheet : decoded->sheets) workbook->sheets.push_back(std::make_shared<ExcelSheet>(std::move(sheet)));
  // ActiveSheet uses sheets.at(activeSheet) with index 0 after opening, so a workbook must have at
  // least one sheet.
  if (workbook->sheets.empty()) workbook->sheets.push_back(std::make_shared<ExcelSheet>());
  // The year is not part of the file and has to be set again after each load.
  for (auto& sheet : workbook->sheets) sheet->currentYear = environment_.CurrentYear();
  if (!reopened) {
    ShowWindowFor(instance, *workbook);
    instance.workbooks.push_back(workbook);
  }
  ActivateWorkbook(instance, workbook);
  return workbook;
}

std::shared_ptr<ExcelWorkbook> ExcelModel::AddWorkbook(ExcelInstance& instance) {
  auto workbook = std::make_shared<ExcelWorkbook>();
  workbook->name = "Book" + std::to_string(instance.nextBookNumber++);
  // A full name without a path separator is the sign of a workbook that was never saved; Quit and
  // CloseWorkbook test for it. The saved flag keeps its initial true, so an untouched new workbook
  // raises no question on Quit.
  workbook->fullName = workbook->name;
  workbook->sheets.push_back(std::make_shared<ExcelSheet>());
  workbook->sheets.back()->currentYear = environment_.CurrentYear();
  ShowWindowFor(instance, *workbook);
  instance.workbooks.push_back(workbook);
  ActivateWorkbook(instance, workbook);
  return workbook;
}

void ExcelModel::WriteWorkbook(ExcelWorkbook& workbook, const std::string& path, int32_t format) {
  std::vector<ExcelSheet> sheets;
  // The encoder takes sheets by value, so each one is copied out of its shared pointer.
  for (const auto& sheet : workbook.sheets) sheets.push_back(*sheet);
  if (!environment_.WriteFile(path, EncodeWorkbookFile(format, sheets)))
    throw AutomationError(err::kExcelFailure, "'" + path + "' に保存できません。");
  // Reached only after a successful write, so a failure leaves the workbook marked as it was.
  // Name, path and format are left to the caller.
  workbook.saved = true;
}

// The workbook keeps its old name, path and format until the write has succeeded, so any refusal
// on the way leaves it as it was.
void ExcelModel::SaveWorkbookAs(ExcelInstance& instance, ExcelWorkbook& workbook, const std::string& path,
                                std::optional<int32_t> fileFormat) {
  std::string name = FileNameOf(path);
  int32_t format = xl::kWorkbookDefault;
  if (fileFormat) {
    // A given format wins over the extension: "book.xls" with format 51 is written as 51 and keeps
    // its name. Without a given format the extension decides, and an unknown one such as ".txt"
    // falls back to 51.
    format = *fileFormat;
    if (!ExtensionOf(format)) throw AutomationError(err::kExcelFailure, "このファイル形式では保存できません。");
  } else {
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : Lower(name.substr(dot));
    for (int32_t f : {xl::kWorkbookDefault, xl::kMacroEnabled, xl::kBinary, xl::kExcel8})
      if (ext == ExtensionOf(f)) format = f;
  }
  // The colon is refused in the file name alone, because the full path needs one after the drive
  // letter.
  if (name.empty() || name.find_first_of("/:*?\"<>|") != std::string::npos ||
      path.find_first_of("*?\"<>|") != std::string::npos)
    throw AutomationError(err::kExcelFailure, "ファイル名が正しくありません。");
  std::string fullPath = path;
  // Looks at the name and not the path, so a dot in a folder name does not count. "C:\x\book" with
  // format 52 becomes "C:\x\book.xlsm".
  if (name.find('.') == std::string::npos) {
    name += ExtensionOf(format);
    fullPath += ExtensionOf(format);
  }
  // Measured after the extension is added: 214 characters plus ".xlsx" make 219 and are refused.
  if (Characters(fullPath) > kMaxPathLength) PathTooLong(fullPath);
  // Saving over its own file needs no replace question, but a read-only workbook may not do it.
  // Saving that workbook under another path is allowed and clears its read-only state.
  const bool ownFile = SameText(fullPath, workbook.fullName);
  if (ownFile && workbook.readOnly) throw AutomationError(err::kExcelFailure, "'" + name + "' は読み取り専用です。");
  // A file that another workbook holds open cannot be replaced (while it is there: the
  // simulated desktop lets a test delete it all the same).
  for (auto& other : instances_) {
    if (!environment_.FileExists(fullPath)) break;
    if (!IsRunning(*other)) continue;
    for (auto& open : other->workbooks)
      if (open.get() != &workbook && SameText(open->fullName, fullPath))
        throw AutomationError(err::kExcelFailure, "'" + name + "' は開いているため上書きできません。");
  }
  if (!ownFile && environment_.FileExists(fullPath)) {
    const ExcelAnswer answer = Ask(instance, ExcelQuestionKind::ReplaceFile, name,
                                   "この場所に '" + name + "' という名前のファイルが既にあります。置き換えますか?",
                                   ExcelAnswer::Yes);
    if (answer != ExcelAnswer::Yes) throw AutomationError(err::kExcelFailure, "Workbook クラスの SaveAs メソッドが失敗しました。");
  }
  // Comes after the replace question, so saving over a foreign file in this format uses two
  // answers, in that order.
  if (format == xl::kExcel8) {
    const ExcelAnswer answer =
        Ask(instance, ExcelQuestionKind::Compatibility, name,
            "互換性チェック: このブックの機能の一部は、以前のバージョンの Excel ではサポートされていません。続行しますか?",
            ExcelAnswer::Yes);
    if (answer != ExcelAnswer::Yes) throw AutomationError(err::kExcelFailure, "Workbook クラスの SaveAs メソッドが失敗しました。");
  }
  WriteWorkbook(workbook, fullPath, format);
  workbook.name = name;
  workbook.fullName = fullPath;
  workbook.fileFormat = format;
  workbook.readOnly = false;
  UpdateTitle(instance);
}

// Without saveChanges any changes are dropped and no question is asked here. The workbook argument
// should be the caller's own pointer, not an element of instance.workbooks, because the erase
// shifts those elements and the lines after it still use the argument.
void ExcelModel::CloseWorkbook(ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& workbook,
                               bool saveChanges) {
  if (saveChanges) {
    // A book that was never saved would need the Save As dialog.
    if (workbook->fullName.find_first_of("\\/") == std::string::npos || workbook->readOnly)
      throw AutomationError(err::kExcelFailure, "Workbook クラスの Close メソッドが失敗しました。");
    // Saving again in format 56 asks again about compatibility.
    if (workbook->fileFormat == xl::kExcel8 &&
        Ask(instance, ExcelQuestionKind::Compatibility, workbook->name,
            "互換性チェック: このブックの機能の一部は、以前のバージョンの Excel ではサポートされていません。続行しますか?",
            ExcelAnswer::Yes) != ExcelAnswer::Yes)
      throw AutomationError(err::kExcelFailure, "Workbook クラスの Close メソッドが失敗しました。");
    WriteWorkbook(*workbook, workbook->fullName, workbook->fileFormat);
  }
  auto& books = instance.workbooks;
  books.erase(std::remove(books.begin(), books.end(), workbook), books.end());
  CloseWindowOf(instance, *workbook);
  // When the active workbook closes, the last one in the list takes its place; closing another one
  // leaves the active workbook alone.
  if (instance.activeWorkbook == workbook) instance.activeWorkbook = books.empty() ? nullptr : books.back();
  UpdateTitle(instance);
}

// ---------------- workbook files ----------------
// A text file: a header line, then one line per item, fields separated by tabs,
// with tab, line break and backslash escaped.

namespace {
// The decoder compares this line exactly and then checks the number of fields per line, so a
// change of layout must be made in the encoder and the decoder together.
constexpr const char* kFileHeader = "TORVIMO-SIM-WORKBOOK 1";
}  // namespace

std::string ExcelModel::EncodeWorkbookFile(int32_t fileFormat, const std::vector<ExcelSheet>& sheets) {
  std::ostringstream out;
  out << kFileHeader << "\n" << "format\t" << fileFormat << "\n";
  const bool xls = fileFormat == xl::kExcel8;
  for (const ExcelSheet& sheet : sheets) {
    // The sheet line comes first because the lines after it attach to the latest sheet when
    // decoded. The grid size follows the file format, not the sheet's own counts. Selection,
    // active cell and standard sizes are not written, so a loaded sheet has their defaults.
    out << "sheet\t" << EscapeField(sheet.name) << "\t" << (xls ? 65536 : 1048576) << "\t" << (xls ? 256 : 16384) << "\n";
    for (const auto& [c, w] : sheet.columnWidths) out << "width\t" << c << "\t" << NumberField(w) << "\n";
    for (const auto& [r, h] : sheet.rowHeights) out << "height\t" << r << "\t" << NumberField(h) << "\n";
    for (const auto& [key, cell] : sheet.cells) {
      const Variant& v = cell.value;
      std::string kind, value;
      switch (v.kind()) {
        case Variant::Kind::Double: kind = "N"; value = NumberField(v.AsDouble()); break;
        case Variant::Kind::String: kind = "S"; value = EscapeField(v.AsString()); break;
        case Variant::Kind::Boolean: kind = "B"; value = v.AsBool() ? "1" : "0"; break;
        case Variant::Kind::Error: kind = "X"; value = std::to_string(v.AsError().code); break;
        // An empty cell that has a format is written too, so the format survives the round trip.
        default: kind = "E"; break;
      }
      // Eight fields, as the decoder expects. TRUE in row 2, column 3 with the general format
      // gives cell, 2, 3, B, 1, an empty formula, G/標準, 0.
      out << "cell\t" << key.first << "\t" << key.second << "\t" << kind << "\t" << value << "\t"
          << EscapeField(cell.formula) << "\t" << EscapeField(cell.numberFormatLocal) << "\t" << (cell.apostrophe ? 1 : 0)
          << "\n";
    }
    for (const ExcelShape& s : sheet.shapes)
      out << "shape\t" << (s.picture ? 1 : 0) << "\t" << NumberField(s.left) << "\t" << NumberField(s.top) << "\t"
          << NumberField(s.width) << "\t" << NumberField(s.height) << "\t" << (s.lockAspectRatio ? 1 : 0) << "\t"
          << s.placement << "\n";
  }
  return out.str();
}

std::string ExcelModel::NewWorkbookFile(int32_t fileFormat) {
  return EncodeWorkbookFile(fileFormat, {ExcelSheet{}});
}

// All or nothing: an unknown line, a wrong field count or an unreadable number refuses the whole
// file. Only the format line may come before the first sheet, and without one the default format
// stays.
std::optional<ExcelModel::DecodedWorkbook> ExcelModel::DecodeWorkbookFile(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string line;
  if (!std::getline(in, line) || line != kFileHeader) return std::nullopt;
  DecodedWorkbook book;
  try {
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const std::vector<std::string> f = SplitLine(line);
      if (f[0] == "format" && f.size() == 2) {
        book.fileFormat = std::stoi(f[1]);
      } else if (f[0] == "sheet" && f.size() == 4) {
        ExcelSheet sheet;
        sheet.name = f[1];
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
        else if (kind == "S") cell.value = f[4];
        else if (kind == "B") cell.value = f[4] == "1";
        else if (kind == "X") cell.value = platform::ErrorValue{std::stoi(f[4])};
        else if (kind != "E") return std::nullopt;
        cell.formula = f[5];
        cell.numberFormatLocal = f[6];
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
    // stoi and stod throw on text that is no number and on values out of range; both end up here.
    return std::nullopt;  // a number that does not read
  }
  if (book.sheets.empty()) return std::nullopt;
  return book;
}

}  // namespace torvimo::sim
