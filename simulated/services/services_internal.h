// The inside of the desktop's automation services, shared by their source files.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation.h"
#include "simulated/services/services.h"

namespace torvimo::sim {

struct Services::Inner {
  std::map<ProcessId, BusySettings> busy;
  // Test classes: lower-case ProgID -> factory.
  std::map<std::string, std::function<platform::DispatchRef()>> classes;
  std::unique_ptr<ExcelEnvironment> excelEnvironment;
  // False once the desktop has gone; objects still held then fail.
  bool desktopAlive = true;
  int nextVoice = 1;
};

// The services of the desktop as a shared owner, for objects that keep them.
std::shared_ptr<Services> SharedServicesOf(Desktop& desktop);

// ---- names and arguments ----
std::string Lower(std::string_view text);
bool SameName(std::string_view a, std::string_view b);  // ASCII, without regard to case
// The argument at index; 449 (argument not optional) when it is missing.
const platform::Variant& Arg(std::span<const platform::Variant> args, size_t index);
bool HasArg(std::span<const platform::Variant> args, size_t index);
[[noreturn]] void NoSuchMember();
inline constexpr int32_t kArgumentNotOptional = 449;

// ---- the services' objects, before the host serves them ----
platform::DispatchRef MakeScriptShell(Desktop& desktop);
platform::DispatchRef MakeFileSystemObject(Desktop& desktop);
platform::DispatchRef MakeSpeechVoice(std::shared_ptr<Services> services);
platform::DispatchRef MakeWmiService(std::shared_ptr<Services> services);
// True for a moniker that names the local WMI namespace root\cimv2.
bool IsWmiMoniker(std::string_view moniker);
bool IsWmiNamespaceMoniker(std::string_view moniker);  // "winmgmts:" with any namespace

// The environment the desktop's Excel runs in.
std::unique_ptr<ExcelEnvironment> MakeExcelEnvironment(Desktop& desktop);

}  // namespace torvimo::sim
