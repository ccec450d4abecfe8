// platform::Dispatch over a COM IDispatch, and the handling of servers that reject
// calls because they are busy.
#pragma once

#include "platform/windows/win32_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/automation.h"

namespace torvimo::platform::windows {

// Waits, delivering the messages that other threads and programs send to this thread's
// windows meanwhile (as a COM call's own wait does), and nothing posted: no click, key
// or timer of the user's runs inside the pause.
void PauseHandlingSentMessages(uint32_t milliseconds);

// How calls that a busy server rejects are treated; shared by the host, its message
// filter and every object reached through it.
struct BusyPolicy {
  bool raiseError = false;
  uint32_t busyTimeoutMs = 10000;
  uint32_t pendingTimeoutMs = 5000;
  uint32_t retryStepMs = 100;
  // How long the attach of Excel asks again while an Excel main window shows.
  uint32_t lateAttachMs = 3000;
  // The clock and the pause between attempts; replaceable so that tests need not wait.
  std::function<uint64_t()> now = [] { return GetTickCount64(); };
  std::function<void(uint32_t)> sleep = [](uint32_t ms) { PauseHandlingSentMessages(ms); };
  // With raise-error off, asked when the timeout has passed: true to go on waiting.
  std::function<bool()> keepWaiting;
  // Shown when the user presses a key or a mouse button while a call waits too long.
  std::function<void()> showBusyNotice;
  // Set by the message filter when it has already waited out the timeout of a call.
  bool filterGaveUp = false;
};
using BusyPolicyRef = std::shared_ptr<BusyPolicy>;

// Excel's answer while it cannot take object-model calls for a moment (VBA_E_IGNORE).
inline constexpr HRESULT kExcelNotReady = static_cast<HRESULT>(0x800AC472u);

// Excel gives &H800AC472 as Invoke's result or inside an automation exception; the
// exception form becomes the plain HRESULT (its strings freed) so both count as busy.
HRESULT ExcelNotReadyAsHResult(HRESULT hr, EXCEPINFO& info);

// Runs a COM call and repeats it while the server rejects it as busy (also Excel's
// &H800AC472), for the busy timeout; returns the last HRESULT, a lasting rejection as
// RPC_E_CALL_REJECTED.
HRESULT CallWithBusyRetry(BusyPolicy& policy, const std::function<HRESULT()>& call);

class ComDispatch : public Dispatch {
 public:
  // Takes a reference of its own on the object.
  ComDispatch(IDispatch* dispatch, BusyPolicyRef policy);
  ~ComDispatch() override;
  ComDispatch(const ComDispatch&) = delete;
  ComDispatch& operator=(const ComDispatch&) = delete;

  Variant Invoke(std::string_view member, InvokeKind kind, std::span<const Variant> args) override;
  std::vector<Variant> Enumerate() override;
  void ForEachItem(const std::function<void(const Variant&)>& visit) override;

  IDispatch* get() const { return dispatch_; }
  const BusyPolicyRef& policy() const { return policy_; }

 private:
  DISPID MemberId(std::string_view member);
  Variant InvokeId(DISPID id, InvokeKind kind, std::span<const Variant> args);

  IDispatch* dispatch_;
  BusyPolicyRef policy_;
  // Member ids by name as the caller spelled it.
  std::unordered_map<std::string, DISPID> memberIds_;
};

// Nothing for a null pointer.
DispatchRef WrapDispatch(IDispatch* dispatch, const BusyPolicyRef& policy);

// VARIANT <-> Variant. FromVARIANT does not clear its source; ToVARIANT fills a
// VARIANT that the caller clears.
Variant FromVARIANT(const VARIANT& value, const BusyPolicyRef& policy);
void ToVARIANT(const Variant& value, VARIANT& out);

}  // namespace torvimo::platform::windows
