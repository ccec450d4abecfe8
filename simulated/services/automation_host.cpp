// The automation host a process sees: its class table, the running object table, the
// monikers, and the runtime's handling of servers that reject calls as busy. Every
// object it hands out, and every object reached from one, is served through a proxy
// that counts the call, retries busy rejections on the virtual clock and fails once
// the object's Excel process has gone.
#include <algorithm>
#include <unordered_map>

#include "simulated/services/services_internal.h"

namespace torvimo::sim {

using platform::AutomationError;
using platform::DispatchRef;
using platform::InvokeKind;
using platform::Object;
using platform::Variant;
namespace err = platform::err;

namespace {

class HostCore;

// An object as the client process holds it.
class Proxy final : public platform::Dispatch {
 public:
  Proxy(std::shared_ptr<HostCore> host, DispatchRef inner, ProcessId serverPid)
      : host_(std::move(host)), inner_(std::move(inner)), serverPid_(serverPid) {}

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override;
  std::vector<Variant> Enumerate() override;
  void ForEachItem(const std::function<void(const Variant&)>& visit) override;

  const DispatchRef& inner() const { return inner_; }

 private:
  std::shared_ptr<HostCore> host_;
  DispatchRef inner_;
  ProcessId serverPid_;  // the Excel process behind the object; 0 for in-process servers
};

// What the host's proxies share: the desktop, the client process and its settings.
class HostCore : public std::enable_shared_from_this<HostCore> {
 public:
  HostCore(std::shared_ptr<Services> services, ProcessId pid)
      : services_(std::move(services)), pid_(pid) {}

  Services& services() { return *services_; }
  Desktop& desktop() { return services_->desktop(); }
  ProcessId pid() const { return pid_; }

  // Counts a call and checks its server is there to answer it.
  void BeginCall(ProcessId serverPid) {
    if (!services_->inner().desktopAlive) throw AutomationError(err::kServerUnavailable);
    services_->CountCall();
    services_->RunCallHook();
    if (serverPid != 0) {
      const SimProcess* p = desktop().Process(serverPid);
      if (p == nullptr || !p->running) throw AutomationError(err::kServerUnavailable);
    }
  }

  // Runs one call, trying it again while the server rejects it as busy.
  template <typename Call>
  auto Retrying(Call&& call) -> decltype(call()) {
    const Millis start = desktop().Now();
    const BusySettings settings = services_->Busy(pid_);
    const Millis timeout =
        settings.raiseError ? settings.timeout.value_or(kDefaultBusyTimeout) : kDefaultBusyTimeout;
    for (;;) {
      try {
        return call();
      } catch (const AutomationError& e) {
        if (e.number() != err::kCallRejected) throw;
        const Millis waited = desktop().Now() - start;
        if (waited >= timeout) throw;
        services_->CountBusyRetry();
        desktop().AdvanceClock(std::min(kBusyRetryStep, timeout - waited));
      }
    }
  }

  // The proxy for an object handed to the client; the same proxy for the same object
  // while the client holds it, so that objects keep their identity.
  DispatchRef Serve(const DispatchRef& inner, ProcessId serverPid) {
    if (!inner) return inner;
    if (dynamic_cast<Proxy*>(inner.get()) != nullptr) return inner;
    auto it = proxies_.find(inner.get());
    if (it != proxies_.end()) {
      auto existing = it->second.lock();
      if (existing && static_cast<Proxy*>(existing.get())->inner() == inner) return existing;
    }
    if (proxies_.size() >= sweepAt_) Sweep();
    auto proxy = std::make_shared<Proxy>(shared_from_this(), inner, serverPid);
    proxies_[inner.get()] = proxy;
    return proxy;
  }

  Variant Serve(const Variant& value, ProcessId serverPid) {
    if (value.IsObject()) return Variant(Serve(value.AsDispatch(), serverPid));
    if (value.kind() == Variant::Kind::Array) {
      std::vector<Variant> items;
      items.reserve(value.AsArray().size());
      for (const Variant& item : value.AsArray()) items.push_back(Serve(item, serverPid));
      return Variant(std::move(items));
    }
    return value;
  }

  // What the server gets of an argument: the object itself, not the client's proxy.
  static Variant Unwrap(const Variant& value) {
    if (value.IsObject()) {
      if (auto* proxy = dynamic_cast<Proxy*>(value.AsDispatch().get())) return Variant(proxy->inner());
      return value;
    }
    if (value.kind() == Variant::Kind::Array) {
      std::vector<Variant> items;
      for (const Variant& item : value.AsArray()) items.push_back(Unwrap(item));
      return Variant(std::move(items));
    }
    return value;
  }

 private:
  void Sweep() {
    for (auto it = proxies_.begin(); it != proxies_.end();) {
      if (it->second.expired()) it = proxies_.erase(it);
      else ++it;
    }
    sweepAt_ = std::max<size_t>(64, proxies_.size() * 2);
  }

  std::shared_ptr<Services> services_;
  ProcessId pid_;
  std::unordered_map<const platform::Dispatch*, std::weak_ptr<platform::Dispatch>> proxies_;
  size_t sweepAt_ = 64;
};

Variant Proxy::Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) {
  host_->BeginCall(serverPid_);
  std::vector<Variant> inner_args;
  inner_args.reserve(args.size());
  for (const Variant& a : args) inner_args.push_back(HostCore::Unwrap(a));
  Variant result = host_->Retrying([&] { return inner_->Invoke(member, kind, inner_args); });
  return host_->Serve(result, serverPid_);
}

void Proxy::ForEachItem(const std::function<void(const Variant&)>& visit) {
  host_->BeginCall(serverPid_);
  inner_->ForEachItem([&](const Variant& item) { visit(host_->Serve(item, serverPid_)); });
}

std::vector<Variant> Proxy::Enumerate() {
  host_->BeginCall(serverPid_);
  std::vector<Variant> items = host_->Retrying([&] { return inner_->Enumerate(); });
  for (Variant& item : items) item = host_->Serve(item, serverPid_);
  return items;
}

bool IsExcelClass(std::string_view progId) {
  return SameName(progId, "Excel.Application") || SameName(progId, "Excel.Application.16");
}

// The Excel process behind an Application object of the model.
ProcessId ExcelProcessOf(ExcelModel& excel, const Object& app) {
  for (ExcelInstance* instance : excel.Instances())
    if (instance->app.ref() == app.ref()) return instance->pid;
  return 0;
}

class SimAutomationHost : public platform::AutomationHost {
 public:
  SimAutomationHost(std::shared_ptr<Services> services, ProcessId pid)
      : core_(std::make_shared<HostCore>(std::move(services), pid)) {}

  Object CreateObject(std::string_view progId) override {
    core_->BeginCall(0);
    Desktop& d = core_->desktop();
    if (IsExcelClass(progId)) {
      ExcelModel& excel = d.excel();
      if (!excel.Installed()) throw AutomationError(err::kCannotCreate);
      Object app = core_->Retrying([&] { return excel.CreateApplication(); });
      if (app.IsNothing()) throw AutomationError(err::kCannotCreate);
      return Object(core_->Serve(app.ref(), ExcelProcessOf(excel, app)));
    }
    DispatchRef made;
    if (SameName(progId, "WScript.Shell")) made = MakeScriptShell(d);
    else if (SameName(progId, "Scripting.FileSystemObject")) made = MakeFileSystemObject(d);
    else if (SameName(progId, "SAPI.SpVoice")) made = MakeSpeechVoice(SharedServicesOf(d));
    else {
      auto& classes = core_->services().inner().classes;
      auto it = classes.find(Lower(progId));
      if (it == classes.end() || !it->second) throw AutomationError(err::kCannotCreate);
      made = it->second();
    }
    if (!made) throw AutomationError(err::kCannotCreate);
    return Object(core_->Serve(made, 0));
  }

  Object GetActiveObject(std::string_view progId) override {
    core_->BeginCall(0);
    if (!IsExcelClass(progId)) throw AutomationError(err::kCannotCreate);
    ExcelModel& excel = core_->desktop().excel();
    if (!excel.Installed()) throw AutomationError(err::kCannotCreate);
    // 429 when no instance is registered; a busy one is retried like any call.
    Object app = core_->Retrying([&] { return excel.AttachApplication(); });
    if (app.IsNothing()) throw AutomationError(err::kCannotCreate);
    return Object(core_->Serve(app.ref(), ExcelProcessOf(excel, app)));
  }

  Object GetMonikerObject(std::string_view moniker) override {
    core_->BeginCall(0);
    if (!IsWmiNamespaceMoniker(moniker)) throw AutomationError(kMonikerSyntax);
    if (!core_->desktop().WmiAvailable()) throw AutomationError(wbem::kFailed);
    if (!IsWmiMoniker(moniker)) throw AutomationError(wbem::kInvalidNamespace);
    return Object(core_->Serve(MakeWmiService(SharedServicesOf(core_->desktop())), 0));
  }

  void SetServerBusyRaiseError(bool raise) override {
    core_->services().RecordBusySetting(core_->pid(), BusySettingsCall::Setting::RaiseError, raise ? 1 : 0);
  }
  void SetServerBusyTimeout(uint32_t milliseconds) override {
    core_->services().RecordBusySetting(core_->pid(), BusySettingsCall::Setting::Timeout, milliseconds);
  }
  void SetRequestPendingTimeout(uint32_t milliseconds) override {
    core_->services().RecordBusySetting(core_->pid(), BusySettingsCall::Setting::RequestPendingTimeout,
                                        milliseconds);
  }

 private:
  std::shared_ptr<HostCore> core_;
};

}  // namespace

std::unique_ptr<platform::AutomationHost> MakeAutomationHost(Desktop& desktop, ProcessId pid) {
  return std::make_unique<SimAutomationHost>(SharedServicesOf(desktop), pid);
}

}  // namespace torvimo::sim
