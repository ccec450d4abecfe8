#include <cctype>
#include <optional>
#include <string>

#include "main_window/main_window.h"
#include "paste/paste.h"
#include "paste/paste_internal.h"
#include "program.h"

namespace torvimo {

using platform::AutomationError;
using platform::Object;
namespace err = platform::err;

namespace {

constexpr uint32_t kFirstAttachPause = 800;
constexpr uint32_t kBusyRetryPause = 1000;
constexpr uint32_t kBusyTimeout = 1000;
constexpr int kBusyRejectionsAnswered = 4;
// How long an attach waits, at most, for the Excel that road B told to quit to go.
constexpr uint32_t kQuitWaitStep = 100;
constexpr uint32_t kQuitWaitLimit = 5000;

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The process behind an Excel, through its window; 0 when it shows none.
uint32_t ExcelProcessOf(Program& program, const Object& excel) {
  const auto hwnd = static_cast<platform::Hwnd>(platform::ToLong(excel.Get("Hwnd")));
  uint32_t processId = 0;
  if (hwnd != 0) program.win32.GetWindowThreadProcessId(hwnd, processId);
  return processId;
}

// The running Excel. One that road B told to quit may still stand in the running
// object table: it is let go and the attach tried again once it has gone, bounded. An
// Excel without a window, or one that ends while asked, is on its way out too.
Object AttachRunningExcel(Program& program) {
  ProgramValues& values = program.values;
  for (uint32_t waited = 0;; waited += kQuitWaitStep) {
    Object excel;
    bool leaving = true;
    try {
      excel = program.automation.GetActiveObject("Excel.Application");
      if (values.QuitExcelProcess == 0) return excel;
      const uint32_t process = ExcelProcessOf(program, excel);
      leaving = process == 0 || process == values.QuitExcelProcess;
    } catch (const AutomationError& e) {
      if (e.number() == err::kCannotCreate) values.QuitExcelProcess = 0;  // gone, none left
      // The table can still hand out the dying Excel: it has cut its objects off, or its
      // end meets the attach itself or the look at its window.
      const bool goingAway = e.number() == err::kServerUnavailable || e.number() == err::kDisconnected;
      if (!goingAway || values.QuitExcelProcess == 0) throw;
    }
    if (!leaving) {
      values.QuitExcelProcess = 0;
      return excel;
    }
    excel.Release();
    if (waited >= kQuitWaitLimit) throw AutomationError(err::kServerUnavailable);
    program.win32.Sleep(kQuitWaitStep);
  }
}

// A workbook of that path already open in the Excel is activated and used as it is:
// opening it again would ask to throw its unsaved pastes away.
Object OpenWorkbookOnce(const Object& excel, const std::string& path) {
  const Object books = excel.GetObject("Workbooks");
  Object found;
  books.ForEach([&](const platform::Variant& item) {
    if (!found.IsNothing()) return;
    const Object book = platform::AsObject(item);
    if (SamePath(platform::ToText(book.Get("FullName")), path)) found = book;
  });
  if (found.IsNothing()) return books.GetObject("Open", {path});
  found.Call("Activate");
  return found;
}

// The Excel file format that SaveAs gets for an extension; none for any other.
std::optional<int32_t> FileFormatFor(const std::string& extension) {
  if (extension == "xlsx") return 51;  // xlOpenXMLWorkbook
  if (extension == "xlsm") return 52;  // xlOpenXMLWorkbookMacroEnabled
  if (extension == "xlsb") return 50;  // xlExcel12
  if (extension == "xls") return 56;   // xlExcel8
  return std::nullopt;
}

// One run of the preparation: its values, its references and its failure trap.
// Each numbered step runs through Step: while the trap is on a failure is answered by
// its number (a recovery goes on with the next step, a retry repeats the step, the
// other answers end the run); while it is off the failure passes to the caller.
class PreparationRun {
 public:
  explicit PreparationRun(Program& owner) : program(owner) {}

  // False when the run has ended.
  template <typename StepBody>
  bool Step(StepBody&& body) {
    for (;;) {
      if (!trap_on_) {
        body();
        return true;
      }
      try {
        body();
        return true;
      } catch (const AutomationError& e) {
        switch (AnswerFailure(e.number())) {
          case Answer::Retry: continue;
          case Answer::GoOn: return true;
          case Answer::End: return false;
        }
      }
    }
  }
  void TrapOff() { trap_on_ = false; }

  Program& program;
  std::string desktopFolder;
  std::string path;
  Object shell;
  Object fileSystem;
  Object excel;
  Object workbook;

 private:
  enum class Answer { Retry, GoOn, End };

  // The texts name the workbook as the file-name box reads now.
  std::string TypedName() const { return program.form1.Text3.Text(); }
  std::string FailurePath() const { return WorkbookPath(desktopFolder, TypedName()); }

  Answer AnswerFailure(int32_t number) {
    if (number == err::kObjectMissing || number == err::kCannotCreate) {
      Recover(number);
      return Answer::GoOn;
    }
    program.values.PressFailed = true;  // every answer below ends the run but the retry
    if (number == err::kServerExecFailure) {
      ShowRedStatus(program, std::string(texts::kRestartInOrder) + "[" + FailurePath() + "]");
      program.values.Err91Count = 0;
      return Answer::End;
    }
    if (number == err::kCallRejected && ++retries_ <= kBusyRejectionsAnswered) {
      ShowStatus(program, "少し待機してから再試行して下さい。");
      program.ui.DoEvents();
      if (MainWindowGone(program)) return Answer::End;
      program.win32.Sleep(kBusyRetryPause);
      program.values.PressFailed = false;
      return Answer::Retry;
    }
    ShowRedStatus(program, "開いている[ " + WorkbookFileName(TypedName()) +
                               " ]を閉じてから[貼り付け開始]ボタンを押して下さい。[" +
                               FailurePath() + "]");
    return Answer::End;
  }

  // A visible Excel of our own takes the place of the one that failed; from here on
  // failures go to the caller, also one of this recovery itself.
  void Recover(int32_t number) {
    ShowStatus(program, (number == err::kObjectMissing ? std::string("91") : std::string()) +
                            texts::kCopyToPaste + FailurePath());
    trap_on_ = false;
    excel = program.automation.CreateObject("Excel.Application");
    excel.Put("Visible", true);
    excel.Put("DisplayAlerts", false);
  }

  bool trap_on_ = true;
  int retries_ = 0;
};

// Road A: open the workbook in the running Excel, or in a new visible one.
void OpenExistingWorkbook(PreparationRun& run) {
  Program& program = run.program;
  Form1& form = program.form1;
  const platform::Colour look = form.Command5.BackColour();
  if (look == kPastingOffGreen) {
    ShowStatus(program, "セルに貼り付けは[ファイル名開く]ボタンを押して[貼り付け開始]ボタンにします。" + run.path);
  } else if (look == kPastingOnYellow) {
    ShowStatus(program, texts::kCopyToPaste + run.path);
  }
  if (program.values.Closing == 1) return;

  if (!run.Step([&] {
        program.automation.SetServerBusyRaiseError(true);
        program.automation.SetServerBusyTimeout(kBusyTimeout);
      })) {
    return;
  }
  if (!run.Step([&] { run.excel = AttachRunningExcel(program); })) {
    return;
  }
  if (!run.Step([&] {
        if (!program.values.FirstAttachDone) {
          program.win32.Sleep(kFirstAttachPause);
          program.values.FirstAttachDone = true;
        }
      })) {
    return;
  }

  // Excel is attached: failures from here on go to the caller.
  run.TrapOff();
  run.excel.Put("Visible", true);
  run.workbook = OpenWorkbookOnce(run.excel, run.path);
  const std::string bookName = platform::ToText(run.workbook.Get("Name"));
  program.values.ExcelHwnd = platform::ToLong(program.excel.Application().Get("Hwnd"));
  form.Text6.SetText(std::to_string(program.values.ExcelHwnd));
  uint32_t processId = 0;
  program.win32.GetWindowThreadProcessId(program.values.ExcelHwnd, processId);
  form.Text5.SetText(std::to_string(processId));
  const std::string title = program.win32.GetWindowTextA(program.values.ExcelHwnd, 255);
  program.values.TitleHasBook = title.find(bookName) != std::string::npos ? "有り" : "無し";
}

// Road B: a hidden Excel of its own creates the workbook, then a nested press opens it.
void CreateMissingWorkbook(PreparationRun& run) {
  Program& program = run.program;
  Form1& form = program.form1;
  ShowStatus(program, "ファイルは存在しません: " + run.path);
  run.path = run.desktopFolder + "\\" + form.Text3.Text();

  if (!run.Step([&] { run.excel = program.automation.CreateObject("Excel.Application"); })) return;
  if (!run.Step([&] { run.workbook = run.excel.GetObject("Workbooks").GetObject("Add"); })) return;
  if (form.Text3.Text().empty()) {
    ShowStatus(program, texts::kEnterFileName);
    form.Text3.SetFocus();
  } else {
    if (!run.Step([&] { run.excel.Put("DisplayAlerts", false); })) return;
    if (!run.Step([&] {
          const std::string typed = form.Text3.Text();
          const size_t dot = typed.rfind('.');
          if (dot == std::string::npos) {
            run.path = run.desktopFolder + "\\" + typed + ".xlsx";
            run.workbook.Call("SaveAs", {run.path, int32_t{51}});
          } else {
            run.path = run.desktopFolder + "\\" + typed;
            if (const auto format = FileFormatFor(typed.substr(dot + 1))) {
              run.workbook.Call("SaveAs", {run.path, *format});
            }
          }
        })) {
      return;
    }
    if (!run.Step([&] { run.excel.Put("DisplayAlerts", true); })) return;
  }
  if (!run.Step([&] { run.workbook.Call("Close", {false}); })) return;
  if (!run.Step([&] {
        const uint32_t process = ExcelProcessOf(program, run.excel);
        run.excel.Call("Quit");
        program.values.QuitExcelProcess = process;
        run.workbook.Release();
        run.excel.Release();
      })) {
    return;
  }

  if (form.Text2.Text() != texts::kEnterFileName) {
    form.Text3.SetFocus();
    ShowStatus(program, "デスクトップに[ " + WorkbookFileName(form.Text3.Text()) + " ]を作成しました。");
    form.Command5.Press();
  }
  if (MainWindowGone(program)) return;
  // The nested press switched pasting off again: it goes back on, unless it failed and
  // its own text tells so.
  if (program.values.StoppedByToggle == 1 && !program.values.PressFailed) {
    program.values.PasteActive = 1;
    ShowPastingOnLook(program);
    ShowStatus(program, texts::kCopyToPaste + run.path);
  }
}

}  // namespace

void PrepareWorkbook(Program& program) {
  PreparationRun run(program);
  if (!run.Step([&] { run.shell = program.automation.CreateObject("WScript.Shell"); })) return;
  if (!run.Step([&] { run.desktopFolder = DesktopFolderOf(run.shell); })) return;
  if (!run.Step([&] {
        run.fileSystem = program.automation.CreateObject("Scripting.FileSystemObject");
      })) {
    return;
  }
  run.path = WorkbookPath(run.desktopFolder, program.form1.Text3.Text());
  // A failure while the file is asked for counts as the test holding.
  bool exists = true;
  if (!run.Step([&] { exists = platform::ToBool(run.fileSystem.Get("FileExists", {run.path})); })) {
    return;
  }
  if (exists) {
    OpenExistingWorkbook(run);
  } else {
    CreateMissingWorkbook(run);
  }
}

}  // namespace torvimo
