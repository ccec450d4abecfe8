// The simulated Excel: application instances, workbooks, sheets, cells, pictures,
// as automation objects. It knows nothing of the test harness: what it needs of the
// desktop around it comes through ExcelEnvironment.
//
// What it takes from the Japanese Excel: the standard column is 8.38 characters,
// 72 pixels (54 points; a digit 8 pixels wide plus 5 pixels of margins) and the
// standard row 18.75 points; pictures come in at 0.75 points per pixel; a cell's Text
// is the number-format engine's CellDisplayText under its column's width; entering a
// value never widens a column by itself. Calls on an instance that has ended fail with
// &H800706BA, calls on objects of a closed workbook, or on any object of an instance told
// to quit, with &H80010108.
//
// Where Excel is stricter than a simple model would be, this one follows Excel: a write
// marks its workbook changed; opening a changed open workbook asks to reopen it; with
// alerts on, SaveAs over a file, the old format 56 and Quit with changed workbooks ask
// first (the call blocks until the question is answered), with alerts off the default
// answer is taken; Quit ends the process only some time after the last reference to the
// instance has gone; a workbook open in one instance opens read-only in another; paths
// above 218 characters are refused; busy rejections belong to one instance; each
// workbook has its own "XLMAIN" window (Excel 2013 and later); every call is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation.h"
#include "platform/win32.h"

namespace torvimo::sim {

// What the clipboard holds, as Excel sees it.
struct ExcelClipboard {
  std::optional<std::string> text;             // plain text (UTF-8)
  std::optional<std::pair<int, int>> picture;  // a picture of width x height pixels
  std::vector<int> otherFormats;               // formats Excel cannot paste
};

// The questions Excel asks while its alerts are on. Each blocks the call that raised it
// until it is answered.
enum class ExcelQuestionKind {
  ReopenDiscard,   // the workbook is open and changed: reopen it and lose the changes?
  ReplaceFile,     // SaveAs over an existing file: replace it?
  Compatibility,   // SaveAs in format 56: some features may be lost, go on?
  SaveChanges,     // Quit (or a close without the argument) with a changed workbook
  ReadOnlyNotice,  // the file is in use by another Excel: open it read-only?
};
enum class ExcelAnswer { Yes, No, Cancel };

struct ExcelQuestion {
  ExcelQuestionKind kind = ExcelQuestionKind::ReopenDiscard;
  int instance = 0;       // the asking instance's id
  std::string workbook;   // the file or workbook name it is about
  std::string text;       // as Excel words it
  uint64_t askedAt = 0;
  ExcelAnswer answer = ExcelAnswer::Cancel;  // the default button until answered
  bool answered = false;  // false: taken silently (alerts off), or never answered
};

// What the simulated Excel needs of the desktop it runs on.
class ExcelEnvironment {
 public:
  struct StartedProcess {
    uint32_t pid = 0;
    platform::Hwnd hwnd = 0;  // the "XLMAIN" main window; 0 when started without one
  };
  virtual ~ExcelEnvironment() = default;

  // Starts an EXCEL.EXE process with its main window of class "XLMAIN", shown or hidden.
  virtual StartedProcess StartExcelProcess(bool visible, const std::string& title) = 0;
  // An EXCEL.EXE process without a main window (hwnd 0), such as one left over.
  virtual StartedProcess StartWindowlessExcelProcess() { return {StartExcelProcess(false, "").pid, 0}; }
  // Another "XLMAIN" window of a running Excel process: a further workbook's.
  virtual platform::Hwnd CreateExcelWindow(uint32_t pid, bool visible, const std::string& title) = 0;
  virtual void DestroyExcelWindow(platform::Hwnd hwnd) = 0;
  virtual void SetWindowTitle(platform::Hwnd hwnd, const std::string& title) = 0;
  virtual void SetWindowVisible(platform::Hwnd hwnd, bool visible) = 0;
  // Ends the process; its windows go with it.
  virtual void EndProcess(uint32_t pid) = 0;
  // The instance was told to Quit; the model ends the process itself once no reference
  // is left (EndProcess). An environment that counts its clients' references itself may
  // begin its own ending here.
  virtual void QuitRequested(uint32_t pid) { (void)pid; }
  // False once the process has ended, also when something else ended it.
  virtual bool ProcessRunning(uint32_t pid) = 0;

  virtual ExcelClipboard Clipboard() = 0;
  virtual uint64_t Now() = 0;  // virtual milliseconds
  // Runs the action at that virtual moment, outside any call (an Excel process ending).
  virtual void At(uint64_t when, std::function<void()> action) = 0;
  // A blocking wait inside a call: the clock moves on while Excel holds the caller (a
  // question on screen). A wait that cannot end (no answer coming) may throw.
  virtual void Wait(uint64_t milliseconds) = 0;
  // A question Excel puts up while no scripted answer waits (ExcelModel::WillAnswer): the
  // user's answer, or nullopt when no one will ever answer it (the call then never returns).
  virtual std::optional<ExcelAnswer> AnswerQuestion(const ExcelQuestion& question) {
    (void)question;
    return std::nullopt;
  }
  // The year a date typed without one ("1/2") falls in.
  virtual int32_t CurrentYear() { return 2026; }

  // Files by full path ("C:\Users\user\Desktop\book.xlsx").
  virtual bool FileExists(const std::string& path) = 0;
  // nullopt when missing or unreadable.
  virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
  // False when it cannot be written.
  virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
};

// xlFileFormat numbers the model knows.
namespace xl {
inline constexpr int32_t kWorkbookDefault = 51;  // .xlsx
inline constexpr int32_t kMacroEnabled = 52;     // .xlsm
inline constexpr int32_t kBinary = 50;           // .xlsb
inline constexpr int32_t kExcel8 = 56;           // .xls
inline constexpr int32_t kUp = -4162;            // xlUp
inline constexpr int32_t kDown = -4121;
inline constexpr int32_t kToLeft = -4159;
inline constexpr int32_t kToRight = -4161;
// xlClipboardFormat numbers.
inline constexpr int32_t kClipboardText = 0;
inline constexpr int32_t kClipboardPicture = 2;
inline constexpr int32_t kClipboardBitmap = 9;
inline constexpr int32_t kClipboardCsv = 5;
inline constexpr int32_t kClipboardRtf = 7;
inline constexpr int32_t kMoveAndSize = 1;  // xlPlacement
inline constexpr int32_t kMove = 2;
inline constexpr int32_t kFreeFloating = 3;
// Cell error values (CVErr numbers).
inline constexpr int32_t kErrDiv0 = 2007;
inline constexpr int32_t kErrValue = 2015;
inline constexpr int32_t kErrName = 2029;
inline constexpr int32_t kErrNA = 2042;
}  // namespace xl

// Paths Excel takes for SaveAs and Open, in characters.
inline constexpr size_t kMaxPathLength = 218;

// How long an Excel that was told to quit takes to end after its last reference has gone.
inline constexpr uint64_t kDefaultQuitDelay = 1500;

// Thrown out of a call whose question no one answers: the real call would never return.
struct ExcelQuestionUnanswered : std::runtime_error {
  explicit ExcelQuestionUnanswered(ExcelQuestion asked)
      : std::runtime_error("Excel asks and no one answers: " + asked.text), question(std::move(asked)) {}
  ExcelQuestion question;
};

// One call that reached the simulated Excel, in order: CreateObject and GetActiveObject
// of "Excel.Application" (object "Excel.Application"), then every member call.
struct ExcelCall {
  int instance = 0;     // 0 when no instance was reached (a failed attach)
  std::string object;   // "Application", "Workbooks", "Workbook", "Worksheet", "Range"...
  std::string member;   // as the caller spelt it
  platform::InvokeKind kind = platform::InvokeKind::Method;
  std::vector<platform::Variant> args;
};

inline constexpr const char* kGeneralFormatLocal = "G/標準";

struct ExcelCell {
  // Empty, Double, String, Boolean or Error. Dates and times are numbers; Value gives
  // them as dates when the cell's format is a date or time format.
  platform::Variant value;
  std::string formula;            // "=1+2" for a formula cell, else empty
  std::string numberFormatLocal = kGeneralFormatLocal;
  bool apostrophe = false;        // entered with a leading "'"
};

struct ExcelShape {
  bool picture = true;
  double left = 0, top = 0, width = 0, height = 0;  // points
  bool lockAspectRatio = true;
  int32_t placement = 2;  // xlMove
};

struct CellRange {
  int32_t row1 = 1, column1 = 1, row2 = 1, column2 = 1;
};

class ExcelSheet {
 public:
  std::string name = "Sheet1";
  int32_t rowCount = 1048576;
  int32_t columnCount = 16384;
  double standardWidth = 8.38;    // characters of the standard font
  double standardHeight = 18.75;  // points
  std::map<std::pair<int32_t, int32_t>, ExcelCell> cells;  // (row, column), filled cells only
  std::map<int32_t, double> columnWidths;                  // columns not of standard width
  std::map<int32_t, double> rowHeights;
  std::vector<ExcelShape> shapes;
  int32_t activeRow = 1, activeColumn = 1;
  CellRange selection;
  int selectedShape = 0;  // 1-based index of a selected picture, 0 when cells are selected
  int32_t currentYear = 2026;  // for dates typed without a year; the model sets it

  const ExcelCell* Cell(int32_t row, int32_t column) const;
  ExcelCell& CellAt(int32_t row, int32_t column);  // creates it
  // Empties the value and formula; the number format stays.
  void ClearCell(int32_t row, int32_t column);
  // As the Value property gives it (Empty for an empty cell; a date under a date format).
  platform::Variant Value(int32_t row, int32_t column) const;
  std::string Format(int32_t row, int32_t column) const;  // NumberFormatLocal
  // The Formula property: the formula, or the constant as text ("2000", "50%", "TRUE").
  std::string Formula(int32_t row, int32_t column) const;
  // What Excel shows: the value under the cell's format and its column's width.
  std::string Text(int32_t row, int32_t column) const;
  // The last filled row of the column, 0 when the column is empty.
  int32_t LastRow(int32_t column) const;
  double ColumnWidth(int32_t column) const;         // characters
  double ColumnWidthPoints(int32_t column) const;
  double RowHeight(int32_t row) const;              // points
  double ColumnLeft(int32_t column) const;          // points from the sheet's left edge
  double RowTop(int32_t row) const;
  // Typing a text into a cell, as the Japanese Excel reads it (also what Paste does per
  // field): numbers with separators, yen sign, percent, dates, times, TRUE/FALSE,
  // "=" formulas, "'" for text. A format the entry implies replaces the general format.
  void Enter(int32_t row, int32_t column, const std::string& text);
  // Fits the column's width to its widest shown text, in characters (full-width ones
  // count two) plus 0.75 for the margins; the standard width when it holds nothing.
  void AutoFitColumn(int32_t column);
};

class ExcelWorkbook {
 public:
  std::string name;      // "Book1", "book.xlsx"
  std::string fullName;  // the path once saved or opened, else the name
  int32_t fileFormat = xl::kWorkbookDefault;
  bool saved = true;     // false after any change since the last save or open
  bool readOnly = false; // opened while another Excel had it open
  platform::Hwnd hwnd = 0;  // its own "XLMAIN" window
  std::vector<std::shared_ptr<ExcelSheet>> sheets;
  size_t activeSheet = 0;
  ExcelSheet& ActiveSheet() { return *sheets.at(activeSheet); }
};

class ExcelModel;

class ExcelInstance {
 public:
  int id = 0;
  uint32_t pid = 0;
  // Application.Hwnd: the active workbook's window, or the empty main window while no
  // workbook is open; 0 once it was told to quit (its windows close at once).
  platform::Hwnd hwnd = 0;
  platform::Hwnd emptyWindow = 0;  // the main window shown while no workbook is open
  bool visible = false;
  bool displayAlerts = true;
  bool registered = true;  // in the running object table
  bool quit = false;       // the process has ended
  bool quitRequested = false;             // told to Quit; ends once unreferenced
  std::optional<uint64_t> endsAt;          // when the process ends, once that is known
  int references = 0;                      // live automation objects of this instance
  uint64_t busyUntil = 0;                  // rejects calls as busy until then
  bool titleWithoutExtension = false;  // see ExcelModel::SetTitlesWithoutExtension
  std::vector<std::shared_ptr<ExcelWorkbook>> workbooks;
  std::shared_ptr<ExcelWorkbook> activeWorkbook;
  int nextBookNumber = 1;
  platform::Object app;  // the Application object

  ExcelWorkbook* ActiveWorkbook() { return activeWorkbook.get(); }
  ExcelWorkbook* Workbook(const std::string& name);  // an open one by name, any case
  ExcelSheet* ActiveSheet();
};

struct InstanceOptions {
  bool visible = true;
  bool registerInRot = true;
  bool withWindow = true;
};

class ExcelModel {
 public:
  explicit ExcelModel(ExcelEnvironment& environment);
  ~ExcelModel();
  ExcelModel(const ExcelModel&) = delete;
  ExcelModel& operator=(const ExcelModel&) = delete;

  ExcelEnvironment& environment() { return environment_; }

  // ---- installation and start ----
  void SetInstalled(bool installed) { installed_ = installed; }
  bool Installed() const { return installed_; }
  // While on, starting an instance fails with &H80080005.
  void SetStartFails(bool fails) { startFails_ = fails; }

  // What a new "Excel.Application" gives: a new hidden Excel process. 429 when Excel
  // is not installed, &H80080005 when the start fails.
  platform::Object CreateApplication();
  // The instance the running object table gives (the first started of the registered
  // ones still running); Nothing when none.
  platform::Object ActiveApplication();
  // What GetActiveObject("Excel.Application") gives: that instance, 429 when none
  // runs. Busy rejections and faults injected on "GetActiveObject" hit it; faults on
  // "CreateObject" hit CreateApplication likewise.
  platform::Object AttachApplication();

  // An instance as the user starts it (visible, registered), or as options say.
  ExcelInstance& StartInstance(InstanceOptions options = {});
  std::vector<ExcelInstance*> Instances();  // running ones, in start order
  ExcelInstance* Instance(int id);
  ExcelInstance* InstanceByPid(uint32_t pid);
  platform::Object App(const ExcelInstance& instance) const { return instance.app; }
  // The instance's active sheet, nullptr without a workbook.
  ExcelSheet* ActiveSheet(ExcelInstance& instance) { return instance.ActiveSheet(); }

  // ---- what a test reads ----
  const std::vector<ExcelCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // The questions asked, answered ones and those taken silently with alerts off.
  const std::vector<ExcelQuestion>& Questions() const { return questions_; }
  // Answers for the next questions, in order, each after the user read it that long.
  void WillAnswer(ExcelAnswer answer, uint64_t readingTime = 0) { answers_.push_back({answer, readingTime}); }
  size_t PendingAnswers() const { return answers_.size(); }
  // How long a quit Excel lingers after its last reference has gone.
  void SetQuitDelay(uint64_t delay) { quitDelay_ = delay; }

  // ---- faults ----
  // The next `count` calls of the member (any object, name without regard to case)
  // fail with the number, after `skip` calls of it have gone through; count < 0 for
  // every call from then on.
  void InjectFault(const std::string& member, int32_t number, int count = 1, int skip = 0);
  void ClearFaults();
  // Every call of each instance running now is rejected as busy (&H80010001) until the
  // virtual moment; an instance started later is not busy.
  void RejectCallsUntil(uint64_t when);
  void RejectCallsUntil(ExcelInstance& instance, uint64_t when) { instance.busyUntil = when; }
  // What a caller does with a rejected call: given the moment the rejections end, it may
  // wait (moving the clock on) and return true to have the call go through, or return
  // false to fail it with &H80010001. Without one, a rejected call fails at once.
  void SetBusyWait(std::function<bool(uint64_t busyUntil)> wait) { busyWait_ = std::move(wait); }
  // Window titles without the file's extension ("book - Excel"), for every instance
  // or for one.
  void SetTitlesWithoutExtension(bool without);
  void SetTitlesWithoutExtension(ExcelInstance& instance, bool without);

  // ---- workbook files ----
  // The bytes of a workbook file of that format holding the sheets.
  static std::string EncodeWorkbookFile(int32_t fileFormat, const std::vector<ExcelSheet>& sheets);
  static std::string NewWorkbookFile(int32_t fileFormat);  // one empty sheet
  // nullopt when the bytes are no workbook file.
  struct DecodedWorkbook {
    int32_t fileFormat = xl::kWorkbookDefault;
    std::vector<ExcelSheet> sheets;
  };
  static std::optional<DecodedWorkbook> DecodeWorkbookFile(const std::string& bytes);

  // ---- used by the automation objects ----
  // Logs the call, checks the instance is alive (&H800706BA once it has ended), busy
  // rejections and injected faults.
  void BeforeCall(ExcelInstance& instance, std::string_view object, std::string_view member,
                  platform::InvokeKind kind, std::span<const platform::Variant> args);
  // An automation object of the instance was made or released.
  void Referenced(ExcelInstance& instance) { ++instance.references; }
  void Released(ExcelInstance& instance);
  // Asks the question when the instance's alerts are on and blocks until it is answered;
  // with alerts off gives the default answer.
  ExcelAnswer Ask(ExcelInstance& instance, ExcelQuestionKind kind, const std::string& workbook,
                  const std::string& text, ExcelAnswer defaultAnswer);
  // A write to the workbook: it is changed.
  static void Changed(ExcelWorkbook& workbook) { workbook.saved = false; }
  std::string WindowTitle(const ExcelInstance& instance) const;
  void UpdateTitle(ExcelInstance& instance);
  bool IsRunning(const ExcelInstance& instance);
  // Workbooks.Open: 1004 when the file is missing, unreadable or no workbook, the path is
  // too long, or another open workbook has the same name. An open unchanged one is
  // activated; an open changed one raises the reopen question (yes reloads it from the
  // file, no fails with 1004). Open in another instance: read-only, after a notice.
  std::shared_ptr<ExcelWorkbook> OpenWorkbook(ExcelInstance& instance, const std::string& path);
  std::shared_ptr<ExcelWorkbook> AddWorkbook(ExcelInstance& instance);  // "Book1", "Book2"...
  // SaveAs: 1004 for an unknown format, a name Windows refuses, a path too long, a file
  // open elsewhere, a read-only workbook over its own file, a failed write, or a
  // question answered no. Asks before replacing a file and before format 56.
  void SaveWorkbookAs(ExcelInstance& instance, ExcelWorkbook& workbook, const std::string& path,
                      std::optional<int32_t> fileFormat);
  void CloseWorkbook(ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& workbook, bool saveChanges);
  void ActivateWorkbook(ExcelInstance& instance, const std::shared_ptr<ExcelWorkbook>& workbook);
  // Asks about changed workbooks (with alerts on; cancel keeps Excel running), closes
  // every workbook and window, and leaves the process to end once unreferenced.
  void Quit(ExcelInstance& instance);
  // Ends the processes whose moment to end has come.
  void EndDueInstances();
  void SetVisible(ExcelInstance& instance, bool visible);
  // Application.ClipboardFormats for what the clipboard holds now.
  std::vector<int32_t> ClipboardFormats();

 private:
  struct Fault {
    std::string member;  // lower case
    int32_t number;
    int count;
    int skip;
  };
  ExcelEnvironment& environment_;
  bool installed_ = true;
  bool startFails_ = false;
  bool titlesWithoutExtension_ = false;
  std::function<bool(uint64_t)> busyWait_;
  void CheckBusy(ExcelInstance& instance);
  void CheckFaults(std::string_view member);
  void LogCall(int instance, std::string_view object, std::string_view member, platform::InvokeKind kind,
               std::span<const platform::Variant> args);
  void EndInstance(ExcelInstance& instance);
  void ShowWindowFor(ExcelInstance& instance, ExcelWorkbook& workbook);
  void CloseWindowOf(ExcelInstance& instance, ExcelWorkbook& workbook);
  void WriteWorkbook(ExcelWorkbook& workbook, const std::string& path, int32_t format);
  struct Answer {
    ExcelAnswer answer;
    uint64_t readingTime;
  };
  std::vector<ExcelCall> calls_;
  std::vector<ExcelQuestion> questions_;
  std::vector<Answer> answers_;
  uint64_t quitDelay_ = kDefaultQuitDelay;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<Fault> faults_;
  std::vector<std::unique_ptr<ExcelInstance>> instances_;
  int nextId_ = 1;
};

}  // namespace torvimo::sim
