// The inside of the stand-in EXCEL.EXE: the simulated Excel model in a real Windows
// process, served over COM. One StandIn per process.
#pragma once

#include "platform/windows/win32_api.h"

#include <cstdint>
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
  platform::Hwnd CreateExcelWindow(uint32_t pid, bool visible, const std::string& title) override;
  void DestroyExcelWindow(platform::Hwnd hwnd) override;
  void SetWindowTitle(platform::Hwnd hwnd, const std::string& title) override;
  void SetWindowVisible(platform::Hwnd hwnd, bool visible) override;
  void EndProcess(uint32_t pid) override;
  bool ProcessRunning(uint32_t pid) override;
  sim::ExcelClipboard Clipboard() override;
  uint64_t Now() override;
  void At(uint64_t when, std::function<void()> action) override;
  void Wait(uint64_t milliseconds) override;
  std::optional<sim::ExcelAnswer> AnswerQuestion(const sim::ExcelQuestion& question) override;
  int32_t CurrentYear() override;
  bool FileExists(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  bool WriteFile(const std::string& path, const std::string& bytes) override;

  const std::vector<HWND>& windows() const { return windows_; }
  void SetEnded() { ended_ = true; }
  void DestroyWindows();
  void RepaintWindows();
  // Runs the actions whose moment has come.
  void RunDue();

 private:
  HWND MakeWindow(bool visible, const std::string& title);

  HINSTANCE module_;
  std::vector<HWND> windows_;
  std::multimap<uint64_t, std::function<void()>> due_;
  bool ended_ = false;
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
  const ServerObject* app() const { return app_; }

  // Calls on Excel's objects are rejected as busy while a prompt is up.
  bool PromptUp() const { return promptDepth_ > 0; }
  // A call of a client is being served (scheduled actions wait for its end).
  bool InCall() const { return callDepth_ > 0; }
  void EnterCall() { ++callDepth_; }
  void LeaveCall() { --callDepth_; }
  StandInPromptAnswer promptAnswer() const { return promptAnswer_; }
  void SetPromptAnswer(StandInPromptAnswer answer) { promptAnswer_ = answer; }

  // A question of Excel's with alerts on: a message box of ours, or the control's answer.
  std::optional<sim::ExcelAnswer> AskUser(const sim::ExcelQuestion& question);

  // The whole state, in the format of standin_control.h.
  std::string State();

  // Clients holding the Application they created count as a reference of the model's, so
  // that a quit Excel lingers while one still holds it. One that attached through the
  // running object table is not seen: such a client's quit Excel ends without waiting
  // for it (the stricter case).
  void AppConnectionsChanged();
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
  ServerObject* tableEntry_ = nullptr;  // the running object table's Application
  ServerObject* control_ = nullptr;  // likewise
  DWORD classCookie_ = 0;
  DWORD rotCookie_ = 0;
  DWORD controlCookie_ = 0;
  DWORD modelShare_ = 0;  // references given to the model for clients' connections
  int callDepth_ = 0;
  uint64_t startedAt_ = 0;
  bool byAutomation_ = false;
  bool startFails_ = false;
  bool ended_ = false;
  int promptDepth_ = 0;
  StandInPromptAnswer promptAnswer_ = StandInPromptAnswer::ShowMessageBox;
};

// "S:text", "L:3"... as the call log writes an argument.
std::string ArgumentField(const platform::Variant& value);


}  // namespace torvimo::standin
