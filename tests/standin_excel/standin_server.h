// The inside of the stand-in EXCEL.EXE: the simulated Excel model in a real Windows
// process, served over COM. One StandIn per process.
#pragma once

#include "platform/windows/win32_api.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simulated/excel/excel_model.h"
#include "standin_control.h"
#include "standin_text.h"

namespace torvimo::standin {

// {00024500-0000-0000-C000-000000000046}: Excel.Application's class.
extern const CLSID kExcelApplicationClass;
extern const wchar_t kExcelApplicationClassText[];
// Where SetStandInStartFailures keeps its count (under HKEY_CURRENT_USER).
extern const wchar_t kStandInSettingsKey[];
extern const wchar_t kStartFailuresValue[];
// The prefix of the control object's item moniker; the pid follows in decimal.
extern const wchar_t kControlMonikerPrefix[];

// The model's environment: this process, its "XLMAIN" windows, the real clipboard, the
// real clock, the files of the Windows file system.
class WindowsExcelEnvironment : public sim::ExcelEnvironment {
 public:
  explicit WindowsExcelEnvironment(HINSTANCE module);
  ~WindowsExcelEnvironment() override;

  StartedProcess StartExcelProcess(bool visible, const std::string& title) override;
  StartedProcess StartWindowlessExcelProcess() override;
  void SetWindowTitle(platform::Hwnd hwnd, const std::string& title) override;
  void SetWindowVisible(platform::Hwnd hwnd, bool visible) override;
  void EndProcess(uint32_t pid) override;
  bool ProcessRunning(uint32_t pid) override;
  sim::ExcelClipboard Clipboard() override;
  uint64_t Now() override;
  bool FileExists(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  bool WriteFile(const std::string& path, const std::string& bytes) override;
  platform::Hwnd CreateExcelWindow(uint32_t pid, bool visible, const std::string& title) override;
  void DestroyExcelWindow(platform::Hwnd hwnd) override;
  void At(uint64_t when, std::function<void()> action) override;
  void Wait(uint64_t milliseconds) override;
  // Its windows hide at once, and the process ends once COM's clients have let go.
  void QuitRequested(uint32_t pid) override { EndProcess(pid); }
  // Until the stand-in puts up boxes of its own, a question takes its default button.
  std::optional<sim::ExcelAnswer> AnswerQuestion(const sim::ExcelQuestion& question) override {
    return question.answer;
  }
  // Runs what At queued and is due now; the timer calls it.
  void RunDueActions();

  const std::vector<HWND>& windows() const { return windows_; }
  bool endRequested() const { return endRequested_; }
  void SetEnded() { ended_ = true; }
  void DestroyWindows();
  void RepaintWindows();

 private:
  HINSTANCE module_;
  std::vector<HWND> windows_;
  bool endRequested_ = false;
  bool ended_ = false;
  std::multimap<uint64_t, std::function<void()>> due_;
};

// Registers the "XLMAIN" window class; its windows draw the active sheet of the
// instance the StandIn serves.
void RegisterMainWindowClass(HINSTANCE module);

class ServerObject;

class StandIn {
 public:
  StandIn(HINSTANCE module, bool startedByAutomation, bool windowless);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // Serves until the process is to end; the process' exit code.
  int Run(bool startFails);

  sim::ExcelModel& model() { return model_; }
  WindowsExcelEnvironment& environment() { return environment_; }
  sim::ExcelInstance* instance() { return instance_; }

  // Calls on Excel's objects are rejected as busy while a prompt is up.
  bool PromptUp() const { return promptDepth_ > 0; }
  StandInPromptAnswer promptAnswer() const { return promptAnswer_; }
  void SetPromptAnswer(StandInPromptAnswer answer) { promptAnswer_ = answer; }

  // The call log.
  void LogCall(const std::string& object, const std::string& member, platform::InvokeKind kind,
               const std::vector<platform::Variant>& args);
  const std::deque<std::string>& callLog() const { return calls_; }

  // The whole state, in the format of standin_control.h.
  std::string State();

  // Live Excel objects handed out; the process may end once only the server's own
  // reference on the Application is left.
  void ObjectsChanged();
  bool inRunningObjectTable() const { return rotCookie_ != 0; }
  void EndNow();  // the exit timer's way out
  // The close box of an "XLMAIN" window: Excel is told to quit.
  void CloseByUser();
  void OnTimer();

  static StandIn* current;

 private:
  void RegisterControl();
  void Revoke();

  HINSTANCE module_;
  WindowsExcelEnvironment environment_;
  sim::ExcelModel model_;
  sim::ExcelInstance* instance_ = nullptr;
  ServerObject* app_ = nullptr;      // one reference of the server's own
  ServerObject* control_ = nullptr;  // likewise
  DWORD classCookie_ = 0;
  DWORD rotCookie_ = 0;
  DWORD tableConnections_ = 0;  // the running object table's own share
  DWORD controlCookie_ = 0;
  bool exitScheduled_ = false;
  uint64_t exitAt_ = 0;
  uint64_t startedAt_ = 0;
  bool byAutomation_ = false;
  bool startFails_ = false;
  bool ended_ = false;
  int promptDepth_ = 0;
  StandInPromptAnswer promptAnswer_ = StandInPromptAnswer::ShowMessageBox;
  std::deque<std::string> calls_;
};

// "S:text", "L:3"... as the call log writes an argument.
std::string ArgumentField(const platform::Variant& value);

}  // namespace torvimo::standin
