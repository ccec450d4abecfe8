// The inside of the simulated desktop, shared by its source files.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::sim {

// Unwinds a program's code when the program ends at once (End, or a killed process).
struct ProgramEndSignal {
  ProcessId pid = 0;
};

class SimWin32;
class SimWindowSystem;
class SimFileSystem;

// What a process needs to run the program's code: its own views of the desktop.
struct ProcessPlatform {
  std::unique_ptr<SimWin32> win32;
  std::unique_ptr<SimWindowSystem> ui;
  std::unique_ptr<SimFileSystem> files;
  std::unique_ptr<platform::AutomationHost> automation;
  std::unique_ptr<platform::Platform> platform;
  std::unique_ptr<Program> program;  // null for a process without Torvimo in it
  ~ProcessPlatform();
};

struct Desktop::Impl {
  explicit Impl(Desktop& d) : self(d) {}

  Desktop& self;

  // ---- clock and events ----
  struct Event {
    ProcessId owner = 0;  // 0: the test's own
    std::function<void()> action;
  };
  using EventKey = std::pair<Millis, uint64_t>;
  Millis now = 0;
  Millis limit = 2ull * 60 * 60 * 1000;
  uint64_t nextSeq = 1;
  std::map<EventKey, Event> events;

  EventKey Queue(Millis when, ProcessId owner, std::function<void()> action);
  void Cancel(const EventKey& key) { events.erase(key); }
  // Runs the events due at Now, also those they queue at Now (DoEvents).
  void RunDue();
  void CheckLimit(Millis until) const;

  // Runs the code of a process at top level or nested; an end of a process that is
  // not further down the stack stops here, one that is unwinds on.
  std::vector<ProcessId> running;
  template <typename F>
  void Dispatch(ProcessId owner, F&& f);
  void EndProgramProcess(ProcessId pid);

  // ---- processes ----
  ProcessId nextPid = 1000;
  std::map<ProcessId, SimProcess> processes;
  std::map<ProcessId, std::unique_ptr<ProcessPlatform>> platforms;
  std::vector<ProcessId> programPids;  // the copies of Torvimo, in start order
  // The single-instance mutexes: (user, lower-case image path) -> owner.
  std::map<std::pair<std::string, std::string>, ProcessId> instanceMutexes;
  std::vector<std::pair<std::string, std::function<void()>>> acceptedCommandLines;
  std::vector<std::string> startedCommandLines;
  ProcessPlatform& PlatformFor(ProcessId pid);
  bool Running(ProcessId pid) const;

  // ---- windows ----
  std::map<Hwnd, SimWindow> windows;
  std::vector<Hwnd> zorder;  // topmost first
  Hwnd foreground = 0;
  int cascade = 0;
  void Raise(Hwnd hwnd);  // to the top of its band
  void PlaceInBand(Hwnd hwnd, bool toTop);
  platform::LResult Send(Hwnd hwnd, uint32_t msg, platform::WParam w, platform::LParam l);

  // ---- clipboard ----
  ClipboardContent clipboard;
  uint32_t sequence = 1;
  Hwnd viewerHead = 0;
  void NewCopy(ClipboardContent content);

  // ---- system ----
  uint32_t getVersionBuild = 9200;
  std::optional<uint32_t> wmiBuild = 19045;
  bool wmiAvailable = true;
  bool wmiQueryFails = false;
  std::vector<ShownMessageBox> messageBoxes;
  std::map<std::string, std::string> environment{{"USERPROFILE", "C:\\Users\\user"}};
  std::vector<std::string> voices{"Microsoft Haruka Desktop - Japanese",
                                  "Microsoft Zira Desktop - English (United States)"};
  std::vector<SpeechCall> speech;

  // ---- files ----
  std::map<std::string, std::string> files;
  std::set<std::string> unreadable;      // lower-case paths
  std::set<std::string> readOnlyFolders; // lower-case folders
  std::set<std::string> folders;         // lower-case folders that exist
  struct PendingFault {
    int index = 0;
    FileFault fault = FileFault::None;
    size_t bytes = 0;
  };
  std::vector<PendingFault> faults;
  int fileOperations = 0;  // primitive operations so far

  std::unique_ptr<User> user;
  std::unique_ptr<ExcelModel> excel;
  bool destroying = false;
};

template <typename F>
void Desktop::Impl::Dispatch(ProcessId owner, F&& f) {
  running.push_back(owner);
  try {
    f();
  } catch (const ProgramEndSignal& end) {
    running.pop_back();
    for (ProcessId p : running)
      if (p == end.pid) throw;
    EndProgramProcess(end.pid);
    return;
  } catch (...) {
    running.pop_back();
    throw;
  }
  running.pop_back();
}

// The Win32 calls as a process sees them.
class SimWin32 : public platform::Win32 {
 public:
  SimWin32(Desktop::Impl& d, ProcessId pid) : d_(d), pid_(pid) {}
  bool GetWindowRect(Hwnd hwnd, Rect& rect) override;
  bool MoveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) override;
  bool SetWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    uint32_t flags) override;
  bool SetForegroundWindow(Hwnd hwnd) override;
  bool PostMessageA(Hwnd hwnd, uint32_t msg, platform::WParam wParam, platform::LParam lParam) override;
  platform::LResult SendMessageA(Hwnd hwnd, uint32_t msg, platform::WParam wParam,
                                 platform::LParam lParam) override;
  std::string GetWindowTextA(Hwnd hwnd, int32_t maxCount) override;
  uint32_t GetWindowThreadProcessId(Hwnd hwnd, uint32_t& processId) override;
  Hwnd FindWindowExA(Hwnd parent, Hwnd childAfter, std::string_view className,
                     std::string_view windowName) override;
  bool IsWindowVisible(Hwnd hwnd) override;
  uint32_t GetClipboardSequenceNumber() override;
  Hwnd SetClipboardViewer(Hwnd hwnd) override;
  bool ChangeClipboardChain(Hwnd remove, Hwnd next) override;
  std::intptr_t SetWindowLongA(Hwnd hwnd, int index, std::intptr_t newLong) override;
  platform::LResult CallWindowProcA(std::intptr_t prevProc, Hwnd hwnd, uint32_t msg,
                                    platform::WParam wParam, platform::LParam lParam) override;
  bool GetVersionExA(platform::OsVersionInfo& info) override;
  void Sleep(uint32_t milliseconds) override;
  std::string ToHalfWidth(std::string_view text) override;
  std::string ProgramFolder() override;
  bool IsAnotherInstanceRunning() override;
  void StartProcessHidden(std::string_view commandLine) override;

 private:
  Desktop::Impl& d_;
  ProcessId pid_;
};

// The window toolkit's backend for one process.
class SimWindowSystem : public platform::WindowSystem {
 public:
  SimWindowSystem(Desktop::Impl& d, ProcessId pid) : d_(d), pid_(pid) {}
  ~SimWindowSystem() override;
  std::unique_ptr<platform::FormPeer> CreateFormPeer(platform::Form& form) override;
  void TimerChanged(platform::Timer& timer) override;
  void DoEvents() override;
  int MessageBox(std::string_view text, uint32_t style, std::string_view title) override;
  bool ClipboardHasText() override;
  std::string ClipboardText() override;
  [[noreturn]] void EndProgram() override;

  // The form's window went away: its timers stop.
  void FormGone(platform::Form& form, Hwnd hwnd);
  void StopAllTimers();
  ProcessId pid() const { return pid_; }

 private:
  struct TimerState {
    platform::Form* form = nullptr;
    uint64_t generation = 0;
    bool scheduled = false;
    Desktop::Impl::EventKey key{};
  };
  void Schedule(platform::Timer& timer, TimerState& state);

  Desktop::Impl& d_;
  ProcessId pid_;
  std::map<platform::Timer*, TimerState> timers_;
};

// The file system as a process sees it; every call is one primitive operation that a
// fault can hit.
class SimFileSystem : public platform::FileSystem {
 public:
  SimFileSystem(Desktop::Impl& d, ProcessId pid) : d_(d), pid_(pid) {}
  bool FileExists(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  void WriteNewFile(const std::string& path, const std::string& bytes) override;
  void ReplaceFile(const std::string& source, const std::string& target) override;
  void DeleteFile(const std::string& path) override;

 private:
  // The fault due at this operation, if any; counts the operation.
  Desktop::Impl::PendingFault Next();
  std::map<std::string, std::string>::iterator Find(const std::string& path);
  void CheckWritable(const std::string& path);
  [[noreturn]] void Kill();

  Desktop::Impl& d_;
  ProcessId pid_;
};

// Text helpers (sim_win32.cpp).
std::string ToLower(std::string_view text);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::string AnsiLossy(std::string_view utf8);           // what the code page 932 keeps
size_t AnsiLength(std::u16string_view text);            // bytes in code page 932
std::string HalfWidth(std::string_view utf8);
std::string FolderOf(const std::string& path);          // up to the last backslash

}  // namespace torvimo::sim
