// platform::AutomationHost over COM: classes by ProgID, the running object table,
// monikers, and a message filter for busy servers.
#pragma once

#include "platform/automation.h"
#include "platform/windows/com_dispatch.h"

namespace torvimo::platform::windows {

class ComAutomationHost : public AutomationHost {
 public:
  // Joins the thread to a single-threaded apartment (kept for the life of the process:
  // objects handed out may be released late) and registers the message filter.
  ComAutomationHost();
  ~ComAutomationHost() override;
  ComAutomationHost(const ComAutomationHost&) = delete;
  ComAutomationHost& operator=(const ComAutomationHost&) = delete;

  Object CreateObject(std::string_view progId) override;
  Object GetActiveObject(std::string_view progId) override;
  Object GetMonikerObject(std::string_view moniker) override;
  void SetServerBusyRaiseError(bool raise) override;
  void SetServerBusyTimeout(uint32_t milliseconds) override;
  void SetRequestPendingTimeout(uint32_t milliseconds) override;

  const BusyPolicyRef& policy() const { return policy_; }

 private:
  BusyPolicyRef policy_;
  IMessageFilter* filter_ = nullptr;
  IMessageFilter* previousFilter_ = nullptr;
};

// The notice shown when the user presses a key or a mouse button while a call waits.
extern const wchar_t kBusyNoticeText[];

// The message filter the host registers, with one reference for the caller.
IMessageFilter* NewBusyMessageFilter(BusyPolicyRef policy);

}  // namespace torvimo::platform::windows
