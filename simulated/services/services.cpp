// The services' state per desktop, and how it lives and dies with the desktop.
#include <algorithm>
#include <cctype>
#include <map>

#include "simulated/services/services_internal.h"

namespace torvimo::sim {

using platform::AutomationError;
using platform::Variant;

// ---- names and arguments ----

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

bool HasArg(std::span<const Variant> args, size_t index) {
  return index < args.size() && !args[index].IsEmpty();
}

const Variant& Arg(std::span<const Variant> args, size_t index) {
  if (index >= args.size()) throw AutomationError(kArgumentNotOptional, "Argument not optional");
  return args[index];
}

void NoSuchMember() { throw AutomationError(platform::err::kNoSuchMember); }

// ---- Services ----

Services::Services(Desktop& desktop) : desktop_(desktop), inner_(std::make_unique<Inner>()) {}
Services::~Services() = default;

BusySettings Services::Busy(ProcessId pid) const {
  auto it = inner_->busy.find(pid);
  return it == inner_->busy.end() ? BusySettings{} : it->second;
}

void Services::RecordBusySetting(ProcessId pid, BusySettingsCall::Setting setting, uint32_t value) {
  busyCalls_.push_back({pid, setting, value});
  BusySettings& s = inner_->busy[pid];
  switch (setting) {
    case BusySettingsCall::Setting::RaiseError: s.raiseError = value != 0; break;
    case BusySettingsCall::Setting::Timeout: s.timeout = value; break;
    case BusySettingsCall::Setting::RequestPendingTimeout: s.requestPendingTimeout = value; break;
  }
}

void Services::RegisterClass(const std::string& progId, std::function<platform::DispatchRef()> factory) {
  inner_->classes[Lower(progId)] = std::move(factory);
}

void Services::SetCommandLineAccepted(const std::string& commandLine, bool accepted) {
  auto& refused = refusedCommandLines_;
  refused.erase(std::remove(refused.begin(), refused.end(), commandLine), refused.end());
  if (!accepted) refused.push_back(commandLine);
}

bool Services::commandLineAccepted(const std::string& commandLine) const {
  return std::find(refusedCommandLines_.begin(), refusedCommandLines_.end(), commandLine) ==
         refusedCommandLines_.end();
}

namespace {

// Held by the desktop through the command lines it accepts, which it keeps to its end:
// when the last of them goes, the desktop has gone.
struct DesktopLife {
  std::weak_ptr<Services> services;
  ~DesktopLife() {
    if (auto s = services.lock()) s->inner().desktopAlive = false;
  }
};

struct Entry {
  std::weak_ptr<Services> services;
  std::weak_ptr<DesktopLife> life;
};

// Desktops are told apart by address; a new desktop at the address of one that has
// gone finds its entry expired and gets services of its own.
std::map<const Desktop*, Entry>& Registry() {
  static std::map<const Desktop*, Entry> registry;
  return registry;
}

void AcceptEmbeddedExcel(Desktop& desktop, const std::shared_ptr<Services>& services,
                         const std::shared_ptr<DesktopLife>& life, const std::string& commandLine) {
  desktop.AcceptCommandLine(commandLine, [services, life, commandLine] {
    Desktop& d = services->desktop();
    if (!services->commandLineAccepted(commandLine) || !d.excel().Installed())
      throw AutomationError(platform::err::kFileNotFound);
    InstanceOptions options;
    options.visible = false;
    options.registerInRot = false;  // an embedded Excel waits for a client; it is not in the table
    options.withWindow = true;
    d.excel().StartInstance(options);
  });
}

}  // namespace

std::shared_ptr<Services> SharedServicesOf(Desktop& desktop) {
  Entry& entry = Registry()[&desktop];
  auto services = entry.services.lock();
  if (services && !entry.life.expired()) return services;

  services = std::make_shared<Services>(desktop);
  auto life = std::make_shared<DesktopLife>();
  life->services = services;
  entry.services = services;
  entry.life = life;
  services->inner().excelEnvironment = MakeExcelEnvironment(desktop);
  AcceptEmbeddedExcel(desktop, services, life, kEmbeddedExcelCommand);
  AcceptEmbeddedExcel(desktop, services, life, kEmbeddedExcelFullCommand);
  return services;
}

Services& ServicesOf(Desktop& desktop) { return *SharedServicesOf(desktop); }

}  // namespace torvimo::sim
