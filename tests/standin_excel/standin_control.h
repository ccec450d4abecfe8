// Control of the stand-in EXCEL.EXE for tests that run under Wine: which stand-in
// processes serve now, their whole state, faults, busy spells, how prompts are answered,
// and starts that fail. Linked by test programs only (target `standin_control`).
//
// The stand-in (target `standin_excel`, build/windows/tests/standin_excel/EXCEL.EXE):
//   EXCEL.EXE /regserver     registers "Excel.Application" and "Excel.Application.16"
//                            (CLSID {00024500-0000-0000-C000-000000000046}) under
//                            HKEY_CLASSES_ROOT (Wine 8 reads no HKCU\Software\Classes there),
//                            LocalServer32 = this EXCEL.EXE with /automation
//   EXCEL.EXE /unregserver   removes that registration again
//   EXCEL.EXE /automation or -Embedding   what COM starts: one process per creation
//                            (REGCLS_SINGLEUSE), serving one instance of the simulated Excel
// Each process serves its instance through a generic IDispatch over the model's objects
// (Excel's own failures as DISP_E_EXCEPTION with scode 0x800A0000 | number, 1004 as
// 0x800A03EC; busy as RPC_E_CALL_REJECTED returned from Invoke; calls after Quit as
// RPC_S_SERVER_UNAVAILABLE). It enters the running object table as the model says and
// stays there until the process ends: after Quit and the last client reference, a little
// later, as the model says (a client holding the Application it created, or any object
// reached from it, keeps a quit Excel; one that only attached through the table does not:
// the stricter case, as the table's own connection hides it). Its windows have the class
// "XLMAIN", one per workbook as Excel 2013 and later has them, titled as Excel titles them
// ("book.xlsx - Excel"), and draw their workbook's active sheet: the cells as displayed,
// and the pictures as framed areas of their size.
// Workbooks are read from and written to the prefix's files (the Desktop of the Wine
// prefix, C:\users\<user>\Desktop). While a prompt is up (see StandInPromptAnswer) calls
// on Excel's objects are rejected as busy, as Excel rejects them during a modal dialog;
// the control object still answers.
//
// How it is reached: each process puts a control object in the running object table under
// the item moniker "!TorvimoStandInExcel:<pid>" (decimal pid). The functions below find
// it there; they join the calling thread to a single-threaded apartment when it has none.
// A pid with no control object (gone, or not a stand-in) makes them throw
// std::runtime_error; so do failures of the control calls themselves.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torvimo::standin {

// ---- the state, as StandInState gives it ----
//
// Text in UTF-8, one item per line, fields separated by a tab; within a field a backslash,
// tab, CR and LF are written "\\", "\t", "\r", "\n". Booleans are 0 or 1, numbers in C's
// "%.17g". Lines, in this order, each item's own lines following it:
//   standin  <pid>
//   instance <visible> <displayAlerts> <quitting> <inRunningObjectTable> <hwnd of Application.Hwnd>
//   window   <hwnd> <visible> <title>                       one per "XLMAIN" window of the process
//   workbook <name> <fullName> <saved> <readOnly> <fileFormat> <active>
//   sheet    <name> <active> <standardWidth> <activeRow> <activeColumn>
//   width    <column> <width in characters>                 columns not of the standard width
//   cell     <row> <column> <kind> <value> <formula> <numberFormatLocal> <text>
//   shape    <picture> <left> <top> <width> <height>       points
//   call     <object> <member> <get|put|method> <argument>...
// A cell's kind is E (empty), N (number; dates and times are numbers), S (text),
// B (truth value, value 1 or 0) or X (error value, value its CVErr number); formula is
// empty for a constant; text is what the cell shows (Range.Text). Each call line is one
// call that reached the simulated Excel, in order, from the model's own log: first the
// creation ("Excel.Application" "CreateObject"), then the member calls, the object named
// by its kind ("Application", "Workbooks", "Workbook", "Worksheet", "Range", "Shapes"...),
// each argument written as its kind and text: "E:", "S:text", "N:2.5", "L:3" (Long or
// Integer), "B:1", "D:<serial>", "X:<code>", "O:object" or "O:Nothing", "A:<count>".
// A workbook's hwnd is not listed; each workbook has its window among the window lines.

struct StandInCell {
  int32_t row = 0, column = 0;
  std::string kind = "E";  // E, N, S, B, X
  std::string value;
  std::string formula;
  std::string numberFormatLocal;
  std::string text;
};

struct StandInShape {
  bool picture = true;
  double left = 0, top = 0, width = 0, height = 0;
};

struct StandInSheet {
  std::string name;
  bool active = false;
  double standardWidth = 8.38;
  int32_t activeRow = 1, activeColumn = 1;
  std::map<int32_t, double> columnWidths;  // columns not of the standard width
  std::vector<StandInCell> cells;          // filled cells, by row then column
  std::vector<StandInShape> shapes;

  const StandInCell* Cell(int32_t row, int32_t column) const;  // nullptr when empty
  double ColumnWidth(int32_t column) const;
};

struct StandInWorkbook {
  std::string name, fullName;
  bool saved = true, readOnly = false, active = false;
  int32_t fileFormat = 51;
  std::vector<StandInSheet> sheets;

  const StandInSheet* ActiveSheet() const;
};

struct StandInWindow {
  uint64_t hwnd = 0;
  bool visible = false;
  std::string title;
};

struct StandInCall {
  std::string object, member, kind;  // kind: get, put, method
  std::vector<std::string> args;
};

struct StandInInstance {
  uint32_t pid = 0;
  bool visible = false, displayAlerts = true, quitting = false, inRunningObjectTable = false;
  uint64_t hwnd = 0;
  std::vector<StandInWindow> windows;
  std::vector<StandInWorkbook> workbooks;
  std::vector<StandInCall> calls;

  const StandInWorkbook* Workbook(const std::string& name) const;  // by name, any case
  const StandInWorkbook* ActiveWorkbook() const;
};

struct ParsedState {
  std::vector<StandInInstance> instances;  // one per "standin" line
};

// ---- what a prompt of the simulated Excel does ----
// With alerts on, Excel asks (reopen and discard changes, save changes on quit,
// overwrite an existing file, save in an old format, a book open elsewhere). By default
// the stand-in shows a real modal message box, owned by its window, captioned
// "Microsoft Excel" and holding the model's text of the question, so that a test from
// outside can find it (class "#32770" of the EXCEL.EXE process) and press a button:
// はい/いいえ (IDYES/IDNO) to reopen, replace; はい/いいえ/キャンセル to save changes;
// OK/キャンセル to go on in the old format, or open read-only. The box shows even when
// that Excel is hidden (a real hidden Excel's dialog could not be seen at all: the call
// would hang). The call that raised it returns once it is answered; meanwhile calls on
// Excel's objects are rejected as busy. Or the control answers every question at once.
enum class StandInPromptAnswer { ShowMessageBox, Yes, No, Cancel };

// ---- control ----
std::vector<uint32_t> RunningStandInPids();  // the EXCEL.EXE processes serving now, by pid
std::string StandInState(uint32_t pid);      // the whole state, in the format above
ParsedState ParseStandInState(const std::string& text);
// The next `count` calls of the member (on any object, name without regard to case) fail
// with the number; count < 0 for every call from now on. Faults and busy spells reach
// member calls only: a creation reaches a new process, and attaching cannot be rejected
// under Wine 8. Excel's message filter rejects the attach's QueryInterface for IDispatch
// while busy; Wine asks no filter, and a QueryInterface the server fails reaches the
// client as E_NOINTERFACE, not as RPC_E_CALL_REJECTED. So a busy stand-in is attached to
// and rejects the first member call.
void StandInInjectFault(uint32_t pid, const std::string& member, int32_t number, int count = 1);
// Every call on Excel's objects is rejected as busy for that long from now.
void StandInRejectCallsFor(uint32_t pid, uint32_t milliseconds);
void StandInAnswerPrompts(uint32_t pid, StandInPromptAnswer answer);
// The next `count` starts of EXCEL.EXE fail (creation gives CO_E_SERVER_EXEC_FAILURE,
// &H80080005); kept in HKCU\Software\Torvimo\StandInExcel "StartFailures" of the prefix,
// counted down by each start.
void SetStandInStartFailures(int count);

// ---- workbook files as the stand-in reads and writes them ----
// The bytes of a workbook file of that format (51 .xlsx, 52 .xlsm, 50 .xlsb, 56 .xls)
// with one sheet "Sheet1" holding the cells (kind, value, formula, numberFormatLocal of
// each are used; an empty numberFormatLocal is the general format).
std::string StandInWorkbookBytes(int32_t fileFormat, const std::vector<StandInCell>& cells);
// A workbook file's contents (name and fullName left empty); nullopt when not one.
std::optional<StandInWorkbook> ReadStandInWorkbookBytes(const std::string& bytes);

}  // namespace torvimo::standin
