#include "platform/windows/com_dispatch.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/windows/com_errors.h"
#include "platform/windows/win32_text.h"

namespace torvimo::platform::windows {

namespace {
// RPC_E_SERVERCALL_RETRYLATER is what a "retry later" answer gives when no message filter
// of ours handles it: the same busy server. Excel's own &H800AC472 says it cannot take
// object-model calls for a moment (a cell being edited, a dialog closing): busy too.
bool Rejected(HRESULT hr) {
  return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER || hr == kExcelNotReady;
}

HRESULT AsRejection(HRESULT hr) { return Rejected(hr) ? RPC_E_CALL_REJECTED : hr; }
}  // namespace

void PauseHandlingSentMessages(uint32_t milliseconds) {
  const uint64_t end = GetTickCount64() + milliseconds;
  for (;;) {
    // Sent messages are delivered inside PeekMessage; with only QS_SENDMESSAGE asked for,
    // nothing posted is taken off the queue.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    const uint64_t now = GetTickCount64();
    if (now >= end) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_SENDMESSAGE, 0);
  }
}

HRESULT ExcelNotReadyAsHResult(HRESULT hr, EXCEPINFO& info) {
  if (hr != DISP_E_EXCEPTION) return hr;
  if (info.pfnDeferredFillIn != nullptr) {
    info.pfnDeferredFillIn(&info);
    info.pfnDeferredFillIn = nullptr;
  }
  if (info.scode != kExcelNotReady) return hr;
  ClearExcepInfo(info);
  return kExcelNotReady;
}

HRESULT CallWithBusyRetry(BusyPolicy& policy, const std::function<HRESULT()>& call) {
  policy.filterGaveUp = false;
  HRESULT hr = call();
  if (!Rejected(hr)) return hr;
  // Wine never asks the message filter about a server that answers "retry later":
  // the rejection arrives here, and the call is repeated here for the busy timeout.
  for (;;) {
    const uint64_t start = policy.now();
    while (!policy.filterGaveUp) {
      const uint64_t waited = policy.now() - start;
      if (waited >= policy.busyTimeoutMs) break;
      const auto left = static_cast<uint32_t>(policy.busyTimeoutMs - waited);
      policy.sleep(std::min(policy.retryStepMs, left));
      hr = call();
      if (!Rejected(hr)) return hr;
    }
    if (policy.raiseError || !policy.keepWaiting || !policy.keepWaiting()) return AsRejection(hr);
    policy.filterGaveUp = false;
    hr = call();
    if (!Rejected(hr)) return hr;
  }
}

ComDispatch::ComDispatch(IDispatch* dispatch, BusyPolicyRef policy)
    : dispatch_(dispatch), policy_(std::move(policy)) {
  dispatch_->AddRef();
}

ComDispatch::~ComDispatch() { dispatch_->Release(); }

DispatchRef WrapDispatch(IDispatch* dispatch, const BusyPolicyRef& policy) {
  if (dispatch == nullptr) return nullptr;
  // One wrapper per COM object while it is held, so that objects compare by identity
  // as they do in COM (by their IUnknown) and on the simulated desktop. Automation
  // runs on the one user-interface thread.
  IUnknown* identity = nullptr;
  if (FAILED(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
      identity == nullptr)
    return std::make_shared<ComDispatch>(dispatch, policy);
  identity->Release();  // only its address is kept; the wrapper holds the object
  static std::unordered_map<IUnknown*, std::weak_ptr<ComDispatch>> wrappers;
  auto& slot = wrappers[identity];
  if (auto held = slot.lock()) return held;
  auto wrapper = std::make_shared<ComDispatch>(dispatch, policy);
  slot = wrapper;
  if (wrappers.size() > 256)
    std::erase_if(wrappers, [](const auto& entry) { return entry.second.expired(); });
  return wrapper;
}

namespace {

// The arguments of one call, last one first as IDispatch::Invoke wants them.
class Arguments {
 public:
  explicit Arguments(std::span<const Variant> args) : values_(args.size()) {
    for (VARIANT& v : values_) VariantInit(&v);
    for (size_t i = 0; i < args.size(); ++i) ToVARIANT(args[i], values_[args.size() - 1 - i]);
  }
  ~Arguments() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  VARIANT* data() { return values_.empty() ? nullptr : values_.data(); }
  UINT size() const { return static_cast<UINT>(values_.size()); }

 private:
  std::vector<VARIANT> values_;
};

class Result {
 public:
  Result() { VariantInit(&value_); }
  ~Result() { VariantClear(&value_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  VARIANT* get() { return &value_; }
  void Clear() { VariantClear(&value_); }

 private:
  VARIANT value_;
};

HRESULT InvokeOnce(IDispatch* dispatch, BusyPolicy& policy, DISPID id, WORD flags,
                   DISPPARAMS& params, Result* result, EXCEPINFO& info) {
  return CallWithBusyRetry(policy, [&] {
    ClearExcepInfo(info);
    if (result != nullptr) result->Clear();
    UINT badArgument = 0;
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                        result != nullptr ? result->get() : nullptr, &info,
                                        &badArgument);
    return ExcelNotReadyAsHResult(hr, info);
  });
}

}  // namespace

Variant ComDispatch::Invoke(std::string_view member, InvokeKind kind,
                            std::span<const Variant> args) {
  return InvokeId(MemberId(member), kind, args);
}

DISPID ComDispatch::MemberId(std::string_view member) {
  // An object's member ids stay the same for its lifetime: asked once per name, which
  // halves the round trips to an out-of-process Excel. Failures are not kept.
  std::string key(member);
  if (const auto known = memberIds_.find(key); known != memberIds_.end()) return known->second;
  std::wstring name = Utf8ToWide(member);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = CallWithBusyRetry(*policy_, [&] {
    return dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  });
  if (FAILED(hr)) ThrowHResult(hr);
  memberIds_.emplace(std::move(key), id);
  return id;
}

Variant ComDispatch::InvokeId(DISPID id, InvokeKind kind, std::span<const Variant> args) {
  Arguments arguments(args);
  DISPPARAMS params{arguments.data(), nullptr, arguments.size(), 0};
  EXCEPINFO info{};
  if (kind == InvokeKind::Put) {
    DISPID named = DISPID_PROPERTYPUT;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
    HRESULT hr = InvokeOnce(dispatch_, *policy_, id, DISPATCH_PROPERTYPUT, params, nullptr, info);
    // An object assigned to a property that only takes a reference (Set).
    if (FAILED(hr) && !args.empty() && args.back().IsObject()) {
      EXCEPINFO second{};
      const HRESULT byReference =
          InvokeOnce(dispatch_, *policy_, id, DISPATCH_PROPERTYPUTREF, params, nullptr, second);
      if (SUCCEEDED(byReference)) {
        ClearExcepInfo(info);
        return Variant();
      }
      ClearExcepInfo(second);
    }
    if (FAILED(hr)) ThrowInvokeFailure(hr, info);
    return Variant();
  }
  // Wine's WMI objects answer only when both flags are given, as late-bound callers do.
  Result result;
  const HRESULT hr = InvokeOnce(dispatch_, *policy_, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                params, &result, info);
  if (FAILED(hr)) ThrowInvokeFailure(hr, info);
  return FromVARIANT(*result.get(), policy_);
}

void ComDispatch::ForEachItem(const std::function<void(const Variant&)>& visit) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXCEPINFO info{};
  Result result;
  const HRESULT hr = InvokeOnce(dispatch_, *policy_, DISPID_NEWENUM,
                                DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, &result, info);
  if (FAILED(hr)) ThrowInvokeFailure(hr, info);

  IUnknown* unknown = nullptr;
  if (V_VT(result.get()) == VT_UNKNOWN) unknown = V_UNKNOWN(result.get());
  if (V_VT(result.get()) == VT_DISPATCH) unknown = V_DISPATCH(result.get());
  IEnumVARIANT* items = nullptr;
  if (unknown == nullptr ||
      FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items))) ||
      items == nullptr)
    throw AutomationError(err::kNoSuchMember);

  try {
    for (;;) {
      Result item;
      ULONG fetched = 0;
      const HRESULT next = CallWithBusyRetry(*policy_, [&] {
        item.Clear();
        fetched = 0;
        return items->Next(1, item.get(), &fetched);
      });
      if (FAILED(next)) ThrowHResult(next);
      if (next == S_FALSE || fetched == 0) break;
      visit(FromVARIANT(*item.get(), policy_));
    }
  } catch (...) {
    items->Release();
    throw;
  }
  items->Release();
}

std::vector<Variant> ComDispatch::Enumerate() {
  std::vector<Variant> all;
  ForEachItem([&](const Variant& item) { all.push_back(item); });
  return all;
}

}  // namespace torvimo::platform::windows
