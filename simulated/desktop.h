// A simulated Windows desktop, deterministic, with its own clock: what the tests
// drive and check, and what Torvimo runs on under Linux.
//
// Time is virtual. Events (the scripted user's actions, copies, timer ticks,
// clipboard notifications) are queued at virtual moments. The program's DoEvents runs
// what is due; its Sleep moves the clock on and runs nothing. Between handlers, the
// test moves the clock itself with RunFor, as the message loop would. A handler that
// loops (the paste loop) does not return to the test: queue the test's later actions
// with At() first, and the loop's DoEvents runs them.
//
// Ending: a program that ends (WindowSystem::EndProgram, a file fault that kills it,
// its main window Form1 unloaded) loses its process, its windows and its pending
// events. End unwinds the program's code up to the outermost event of that process
// (a RunFor event, a user action, StartProgram, RunAsProcess) and stops there; a
// DoEvents inside the program lets it pass. The Program object stays until the desktop
// goes. A form loaded after its program ended still gets a window, so a test sees it.
//
// This header is the contract the tests rely on. It may grow; keep what stands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace torvimo {
class Program;
}

namespace torvimo::sim {

using platform::Hwnd;
using platform::Rect;
using ProcessId = uint32_t;
using Millis = uint64_t;

class Desktop;
class ExcelModel;  // simulated/excel/: the simulated Excel

// A top-level window of any process.
struct SimWindow {
  Hwnd hwnd = 0;
  ProcessId pid = 0;
  std::string className;
  std::string title;       // UTF-8; GetWindowTextA gives what code page 932 keeps of it
  Rect rect;               // outer rectangle, screen pixels
  bool visible = false;
  bool topmost = false;
  bool minimized = false;
  std::intptr_t wndproc = 0;                     // current window procedure (a WndProc)
  // What the window's original procedure does (nothing when empty). The original
  // procedure in wndproc is a real WndProc that calls this.
  std::function<platform::LResult(uint32_t, platform::WParam, platform::LParam)> ownProc;
  // PostMessage log; each posted message also reaches wndproc at the next DoEvents/RunFor.
  std::vector<std::tuple<uint32_t, platform::WParam, platform::LParam>> posted;
  int foregroundCount = 0;                       // SetForegroundWindow calls
};

struct SimProcess {
  ProcessId pid = 0;
  std::string imageName;    // "torvimo.exe", "EXCEL.EXE"
  std::string imagePath;    // full path of the program file
  std::string user = "user";
  bool running = true;
  bool refusesTerminate = false;
};

// What a message box showed, and what the scripted user answered.
struct ShownMessageBox {
  std::string text;
  uint32_t style = 0;
  std::string title;
  int answer = 0;
};

// One copy on the clipboard.
struct ClipboardContent {
  // The copied text (UTF-8 here). Read as format 1 (CF_TEXT) through the toolkit's
  // clipboard object it is the ANSI form: what code page 932 lacks reads "?".
  std::optional<std::string> text;
  std::optional<std::pair<int, int>> picture;  // a picture of width x height pixels
  std::vector<int> otherFormats;     // formats Excel cannot paste
};

// What the speech engine was asked to do.
struct SpeechCall {
  std::string text;
  int32_t flags = 0;
  std::string voice;  // description of the voice in use
  int32_t rate = 0;
  int32_t volume = 100;
};

// The scripted user. Each action happens "now" (its handlers run before the call
// returns) or is queued at a virtual moment with At(). An action on a form that is not
// loaded and shown, or on a hidden or disabled control, throws std::logic_error: the
// user cannot reach it, so the test has gone wrong.
class User {
 public:
  explicit User(Desktop& desktop) : desktop_(desktop) {}
  // A click with the left button: MouseDown, MouseUp, then the control's Click
  // (a check box flips first). Focus moves to the control where a click would move it.
  void Click(platform::Control& control);
  void MouseDown(platform::Control& control, platform::MouseButton button = platform::MouseButton::Left);
  void MouseUp(platform::Control& control, platform::MouseButton button = platform::MouseButton::Left);
  // Key presses into the box (the focus moves there first): each UTF-16 unit goes
  // through KeyPress; what it lets through goes in at the caret, replacing the
  // selection (Backspace, code 8, deletes; Enter breaks a multi-line box's line; other
  // control codes do nothing). A locked box raises KeyPress but takes nothing.
  void Type(platform::TextBox& box, const std::string& text);
  void PressBackspace(platform::TextBox& box);
  void PressDelete(platform::TextBox& box);  // no KeyPress: Delete makes no character
  // Paste from the box's context menu: no KeyPress, the text goes in at the caret (a
  // single-line box takes its first line; a locked box's menu item is greyed out).
  void PasteFromContextMenu(platform::TextBox& box, const std::string& text);
  // Scroll at up to ten positions on the way (not the last), then Change at the end.
  void DragThumb(platform::HScrollBar& bar, int value);
  void ClickClose(platform::Form& form);  // the close box; a borderless form has none
  void DragWindow(platform::Form& form, int dx, int dy); // moves the window by pixels
  // Answers for the next message boxes, in order; without one the box gets IDOK/IDNO.
  void WillAnswer(int answer) { WillAnswerAfter(answer, 0); }
  // The same after reading the box for a while: the box's modal loop runs what falls
  // due in that time (timers, clipboard notices, the test's At actions), as RunFor does.
  void WillAnswerAfter(int answer, Millis readingTime) {
    readingTimes_.resize(answers_.size());
    answers_.push_back(answer);
    readingTimes_.push_back(readingTime);
  }
  std::vector<int>& pendingAnswers() { return answers_; }
  // Takes the next answer and its reading time; false when none is queued.
  bool TakeAnswer(int& answer, Millis& readingTime);

 private:
  Desktop& desktop_;
  std::vector<int> answers_;
  std::vector<Millis> readingTimes_;  // beside answers_
};

class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // ---- the clock ----
  Millis Now() const;
  void At(Millis when, std::function<void()> action);       // queued at a virtual moment
  void After(Millis delay, std::function<void()> action);
  // Moves the clock on by ms, running every event as it falls due (the message loop).
  void RunFor(Millis ms);
  // Moves the clock on and runs nothing (the program's Sleep, a blocking call).
  void AdvanceClock(Millis ms);
  // A run that waits longer than this in virtual time fails the test instead of hanging:
  // a RunFor or Sleep that would take the clock past this moment (counted from the
  // desktop's creation, default 2 hours) throws SimulationTimeLimit and moves nothing.
  void SetTimeLimit(Millis limit);
  Millis TimeLimit() const;
  size_t PendingEvents() const;

  // ---- the program ----
  // Starts a copy of Torvimo in a new process (torvimo.exe in ProgramFolder()) and
  // runs its start-up. Returns nullptr when the copy ended during start-up.
  Program* StartProgram();
  // The same, from another program file or for another user (the single-instance test).
  Program* StartProgram(const std::string& imagePath, const std::string& user);
  Program& program();           // the first copy that is still running
  bool ProgramEnded() const;    // the first copy has ended
  platform::Platform& platformOf(Program& program);
  std::vector<Program*> Programs();             // every copy started, ended ones too
  ProcessId ProcessOf(const Program& program) const;
  // The platform a process's code sees (Win32, toolkit, files, automation), made on
  // first use; lets a test run forms of its own in a process from StartProcess.
  platform::Platform& PlatformFor(ProcessId pid);

  // Runs code as one of the process's window events, at top level: when the program
  // ends in it (End, a killed process), the run stops there and the process ends, as
  // for the events RunFor delivers and the user's actions. For a test that calls a
  // handler itself (a press from code, an Unload).
  void RunAsProcess(ProcessId pid, const std::function<void()>& code);
  void RunAsProgram(Program& program, const std::function<void()>& code);

  User& user();

  // ---- windows ----
  SimWindow* Window(Hwnd hwnd);
  std::vector<Hwnd> TopLevelWindows() const;   // in z-order, topmost first
  Hwnd CreateWindow(ProcessId pid, std::string className, std::string title, Rect rect, bool visible);
  void DestroyWindow(Hwnd hwnd);
  Rect ScreenRect() const;                     // the main screen
  Hwnd ForegroundWindow() const;               // the last SetForegroundWindow that worked

  // ---- the clipboard ----
  void CopyText(const std::string& text);
  void CopyPicture(int width, int height);
  void CopyOther(int format);                  // something neither text nor picture
  void Copy(ClipboardContent content);         // any content, e.g. Excel's copy of cells
  const ClipboardContent& Clipboard() const;
  uint32_t ClipboardSequence() const;
  Hwnd ClipboardViewer() const;                // the head of the viewer chain

  // ---- processes ----
  ProcessId StartProcess(const std::string& imageName, const std::string& imagePath);
  SimProcess* Process(ProcessId pid);
  std::vector<SimProcess*> RunningProcesses(const std::string& imageName);  // name in any case
  std::vector<SimProcess*> Processes();         // every process started, ended ones too
  // Ends the process at once, its windows with it; when its code is running (the call
  // comes from an event inside its DoEvents), that code unwinds as for End.
  void EndProcess(ProcessId pid);
  // Command lines StartProcessHidden accepts; others fail (53).
  void AcceptCommandLine(const std::string& commandLine, std::function<void()> whatItStarts);
  std::vector<std::string>& startedCommandLines();

  // ---- the system ----
  void SetWindowsBuild(uint32_t getVersionBuild, std::optional<uint32_t> wmiBuild);
  void SetWmiAvailable(bool available);        // false: the moniker fails
  void SetWmiQueryFails(bool fails);           // the moniker works, ExecQuery fails
  std::vector<ShownMessageBox>& messageBoxes();
  // What the services read: the build GetVersionExA gives (default 9200, as Windows 10
  // without a manifest), the BuildNumber of Win32_OperatingSystem (default 19045;
  // nullopt: no instance), whether the "winmgmts:" moniker works and ExecQuery fails.
  uint32_t GetVersionBuild() const;
  std::optional<uint32_t> WmiBuild() const;
  bool WmiAvailable() const;
  bool WmiQueryFails() const;

  // ---- files ----
  std::string ProgramFolder() const;           // "C:\Program Files\Torvimo"
  std::string DesktopFolder() const;           // "C:\Users\user\Desktop"
  // The environment variables of the processes; USERPROFILE is "C:\Users\user".
  std::map<std::string, std::string>& environment();
  // Full path -> bytes. Paths compare without regard to ASCII case, as on Windows.
  std::map<std::string, std::string>& files();
  // Fault injection for the file system: the n-th next primitive operation fails
  // (or kills the program, leaving what was written so far). 0 is the very next one;
  // every FileExists, ReadFile, WriteNewFile, ReplaceFile and DeleteFile is one.
  // Fail: AutomationError 75 (ReadFile gives nullopt), nothing changed. Kill:
  // WriteNewFile leaves the first bytesWrittenBeforeKill bytes, ReplaceFile and
  // DeleteFile do nothing, then the calling program's process ends at once.
  enum class FileFault { None, Fail, Kill };
  void InjectFileFault(int operationIndex, FileFault fault, size_t bytesWrittenBeforeKill = 0);
  int FileOperationCount() const;              // primitive operations so far
  void SetFileUnreadable(const std::string& path, bool unreadable);
  void SetFolderReadOnly(const std::string& folder, bool readOnly);  // writes fail (70)
  // Folders that exist: the program's folder, the Desktop, those added here and the
  // folder of every file; writing elsewhere fails (76).
  void AddFolder(const std::string& folder);

  // ---- speech ----
  // The installed voices, by description; the first is the engine's default.
  void InstallVoices(std::vector<std::string> descriptions);
  const std::vector<std::string>& Voices() const;
  std::vector<SpeechCall>& speech();

  // ---- Excel ----
  ExcelModel& excel();

 // The inside, for the desktop's own source files (simulated/desktop_impl.h).
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend class User;
};

// Raised through the program's code when a run exceeds the time limit.
struct SimulationTimeLimit {};

}  // namespace torvimo::sim
