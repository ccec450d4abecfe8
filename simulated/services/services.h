// The automation services of the simulated desktop: the script host, the scripting
// runtime, WMI, the speech engine and Excel, reached through the simulated
// automation host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "simulated/desktop.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::sim {

// The automation host that a program running in process pid sees.
std::unique_ptr<platform::AutomationHost> MakeAutomationHost(Desktop& desktop, ProcessId pid);
// The desktop's Excel, with its environment served by the desktop.
std::unique_ptr<ExcelModel> MakeDesktopExcel(Desktop& desktop);

// The automation runtime's busy-server handling: a call rejected as busy is tried again
// every kBusyRetryStep of virtual time (a blocking wait) until the timeout has passed
// since the call began, then fails with &H80010001. With raise-error off the runtime's
// own default timeout applies; there is no busy dialogue to show, so the call then fails
// the same way.
inline constexpr Millis kDefaultBusyTimeout = 10000;
inline constexpr Millis kBusyRetryStep = 100;

// The speech engine speaks this long per character (code point) of a text.
inline constexpr Millis kSpeechMillisPerCharacter = 100;

// The two command lines that start a windowless Excel while Excel is installed.
inline constexpr const char* kEmbeddedExcelCommand = "excel.exe /embedded";
inline constexpr const char* kEmbeddedExcelFullCommand =
    "C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\EXCEL.EXE /embedded";
// The program file of every simulated Excel process.
inline constexpr const char* kExcelImagePath =
    "C:\\Program Files (x86)\\Microsoft Office\\root\\Office16\\EXCEL.EXE";

// WMI's failure numbers.
namespace wbem {
inline constexpr int32_t kFailed = static_cast<int32_t>(0x80041001u);         // WBEM_E_FAILED
inline constexpr int32_t kNotFound = static_cast<int32_t>(0x80041002u);       // WBEM_E_NOT_FOUND
inline constexpr int32_t kInvalidNamespace = static_cast<int32_t>(0x8004100Eu);
inline constexpr int32_t kInvalidClass = static_cast<int32_t>(0x80041010u);
inline constexpr int32_t kInvalidQuery = static_cast<int32_t>(0x80041017u);
}  // namespace wbem
inline constexpr int32_t kMonikerSyntax = static_cast<int32_t>(0x800401E4u);   // MK_E_SYNTAX

// The busy-server settings a process made, as they stand.
struct BusySettings {
  bool raiseError = false;
  std::optional<uint32_t> timeout;                // SetServerBusyTimeout; unset: the default
  std::optional<uint32_t> requestPendingTimeout;  // SetRequestPendingTimeout
};

// One call of the busy-server settings, in the order they were made.
struct BusySettingsCall {
  enum class Setting { RaiseError, Timeout, RequestPendingTimeout };
  ProcessId pid = 0;
  Setting setting = Setting::RaiseError;
  uint32_t value = 0;  // 1/0 for RaiseError
};

// A text the speech engine spoke or is speaking or has queued.
struct Utterance {
  int voice = 0;         // which SpVoice object (1, 2, ... in creation order)
  std::string text;
  Millis start = 0;
  Millis end = 0;        // when it ends (or ended); moved forward to a purge
  bool cutShort = false; // stopped by a purge or by its voice going away
};

// What the tests read and steer of a desktop's automation services. One per desktop;
// it starts with the desktop's first automation host or Excel, or with ServicesOf.
class Services {
 public:
  explicit Services(Desktop& desktop);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  Desktop& desktop() { return desktop_; }

  // ---- automation calls through the hosts ----
  // Every CreateObject, GetActiveObject and GetMonikerObject, every member call and every
  // For Each on an object that a host handed out, counted once however often it is
  // retried.
  uint64_t AutomationCalls() const { return calls_; }
  void ResetAutomationCalls() { calls_ = 0; }
  // When the call that AutomationCalls() counts as number `call` (1 is the first
  // counted) begins, before it reaches its server, the action runs, once; it may throw
  // to fail the call, or end a server so that the call finds it gone. nullopt: none.
  void OnCall(std::optional<uint64_t> call, std::function<void()> action) {
    hookCall_ = call;
    hook_ = std::move(action);
  }
  // That call fails with the number.
  void FailCall(std::optional<uint64_t> call, int32_t number) {
    OnCall(call, [number] { throw platform::AutomationError(number); });
  }
  // Attempts that a server rejected as busy and that were tried again.
  uint64_t BusyRetries() const { return busyRetries_; }
  BusySettings Busy(ProcessId pid) const;
  const std::vector<BusySettingsCall>& BusySettingsCalls() const { return busyCalls_; }

  // Classes beside the built-in ones, for tests: CreateObject of the ProgID (without
  // regard to case) gives what the factory makes, served like every other object.
  void RegisterClass(const std::string& progId, std::function<platform::DispatchRef()> factory);

  // ---- WMI ----
  // While on, Win32_Process.Terminate throws (WBEM_E_FAILED) instead of answering.
  void SetTerminateThrows(bool throws) { terminateThrows_ = throws; }
  // Stepping through a query's result set fails after this many items (none: never).
  void SetQuerySteppingFailsAfter(std::optional<size_t> items) { steppingFailsAfter_ = items; }
  std::optional<size_t> querySteppingFailsAfter() const { return steppingFailsAfter_; }

  // ---- speech ----
  // While on, every member of the speech objects fails with &H80004001, as Wine's does.
  void SetSpeechFails(bool fails) { speechFails_ = fails; }
  bool Speaking() const;
  std::optional<std::string> SpeakingText() const;  // what is being spoken now
  std::vector<std::string> SpeechQueue() const;     // being spoken, then waiting
  const std::vector<Utterance>& Utterances() const { return utterances_; }

  // ---- command lines ----
  // Whether StartProcessHidden takes one of the two embedded-Excel command lines
  // (while Excel is installed); on by default.
  void SetCommandLineAccepted(const std::string& commandLine, bool accepted);

  // ---- for the services' own objects ----
  struct Inner;
  Inner& inner() { return *inner_; }
  void CountCall() { ++calls_; }
  // Runs OnCall's action when the call just counted is its call.
  void RunCallHook() {
    if (!hookCall_ || *hookCall_ != calls_) return;
    hookCall_.reset();
    std::function<void()> action = std::move(hook_);
    hook_ = nullptr;
    if (action) action();
  }
  void CountBusyRetry() { ++busyRetries_; }
  void RecordBusySetting(ProcessId pid, BusySettingsCall::Setting setting, uint32_t value);
  bool terminateThrows() const { return terminateThrows_; }
  bool speechFails() const { return speechFails_; }
  bool commandLineAccepted(const std::string& commandLine) const;
  std::vector<Utterance>& utterances() { return utterances_; }

 private:
  Desktop& desktop_;
  std::unique_ptr<Inner> inner_;
  uint64_t calls_ = 0;
  std::optional<uint64_t> hookCall_;
  std::function<void()> hook_;
  uint64_t busyRetries_ = 0;
  std::vector<BusySettingsCall> busyCalls_;
  bool terminateThrows_ = false;
  std::optional<size_t> steppingFailsAfter_;
  bool speechFails_ = false;
  std::vector<std::string> refusedCommandLines_;
  std::vector<Utterance> utterances_;
};

// The services of the desktop, started on first use.
Services& ServicesOf(Desktop& desktop);

}  // namespace torvimo::sim
