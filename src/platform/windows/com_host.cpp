#include "platform/windows/com_host.h"

#include "platform/windows/win32_api.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "platform/windows/com_errors.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {

const wchar_t kBusyNoticeText[] = L"Excelが応答していません。しばらくお待ちください。";

namespace {

const wchar_t kBusyNoticeTitle[] = L"Torvimo";
const wchar_t kBusyAskText[] =
    L"Excelが応答していません。\r\n[再試行] でもう少し待ち、[キャンセル] で操作を中止します。";

constexpr DWORD kFilterRetryDelayMs = 100;

class BusyMessageFilter : public IMessageFilter {
 public:
  explicit BusyMessageFilter(BusyPolicyRef policy) : policy_(std::move(policy)) {}
  virtual ~BusyMessageFilter() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }

  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed, DWORD rejectType) override {
    if (rejectType == SERVERCALL_RETRYLATER && elapsed < policy_->busyTimeoutMs)
      return kFilterRetryDelayMs;
    // The call now fails with RPC_E_CALL_REJECTED; the bridge must not wait again.
    policy_->filterGaveUp = true;
    return static_cast<DWORD>(-1);
  }

  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD elapsed, DWORD) override {
    if (elapsed >= policy_->pendingTimeoutMs && !showingNotice_ && TakeUserPress()) {
      showingNotice_ = true;
      if (policy_->showBusyNotice) policy_->showBusyNotice();
      showingNotice_ = false;
      return PENDINGMSG_WAITNOPROCESS;
    }
    return PENDINGMSG_WAITDEFPROCESS;
  }

 private:
  // Takes the waiting keyboard and mouse input off the queue; true when a key or a
  // mouse button was pressed.
  static bool TakeUserPress() {
    bool pressed = false;
    MSG message;
    const std::pair<UINT, UINT> ranges[] = {{WM_KEYFIRST, WM_KEYLAST},
                                            {WM_MOUSEFIRST, WM_MOUSELAST},
                                            {WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK}};
    for (const auto& [first, last] : ranges) {
      while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {
        switch (message.message) {
          case WM_KEYDOWN:
          case WM_SYSKEYDOWN:
          case WM_LBUTTONDOWN:
          case WM_RBUTTONDOWN:
          case WM_MBUTTONDOWN:
          case WM_NCLBUTTONDOWN:
          case WM_NCRBUTTONDOWN:
          case WM_NCMBUTTONDOWN: pressed = true; break;
          default: break;
        }
      }
    }
    return pressed;
  }

  BusyPolicyRef policy_;
  ULONG references_ = 1;
  bool showingNotice_ = false;
};

Object Wrap(IDispatch* dispatch, const BusyPolicyRef& policy) {
  Object object(WrapDispatch(dispatch, policy));
  dispatch->Release();
  return object;
}

bool ClassId(std::string_view progId, CLSID& clsid) {
  const std::wstring name = Utf8ToWide(progId);
  return SUCCEEDED(CLSIDFromProgID(name.c_str(), &clsid));
}

bool IsExcelApplication(std::string_view progId) {
  constexpr std::string_view kExcel = "excel.application";
  if (progId.size() < kExcel.size()) return false;
  for (size_t i = 0; i < kExcel.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(progId[i])) != kExcel[i]) return false;
  // "Excel.Application" or a versioned "Excel.Application.16".
  return progId.size() == kExcel.size() || progId[kExcel.size()] == '.';
}

// A visible top-level Excel main window. A hidden one (an Excel started "/embedded",
// as the windowless-Excel button starts one) is left out: it does not enter the table,
// and with such left-overs about every attach would wait in vain.
bool ExcelWindowShows() {
  for (HWND window = FindWindowExW(nullptr, nullptr, L"XLMAIN", nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, L"XLMAIN", nullptr))
    if (IsWindowVisible(window)) return true;
  return false;
}

// The IDispatch of an object reached some other way; 430 when it has none.
Object DispatchOf(IUnknown* unknown, const BusyPolicyRef& policy) {
  IDispatch* dispatch = nullptr;
  const HRESULT hr = CallWithBusyRetry(*policy, [&] {
    return unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  });
  unknown->Release();
  if (hr == E_NOINTERFACE) throw AutomationError(kClassNotAutomation);
  if (FAILED(hr)) ThrowHResult(hr);
  return Wrap(dispatch, policy);
}

}  // namespace

ComAutomationHost::ComAutomationHost() : policy_(std::make_shared<BusyPolicy>()) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  policy_->keepWaiting = [] {
    return MessageBoxW(nullptr, kBusyAskText, kBusyNoticeTitle,
                       MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND) ==
           IDRETRY;
  };
  policy_->showBusyNotice = [] {
    MessageBoxW(nullptr, kBusyNoticeText, kBusyNoticeTitle,
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND);
  };
  filter_ = NewBusyMessageFilter(policy_);
  if (FAILED(CoRegisterMessageFilter(filter_, &previousFilter_))) previousFilter_ = nullptr;
}

ComAutomationHost::~ComAutomationHost() {
  IMessageFilter* ours = nullptr;
  CoRegisterMessageFilter(previousFilter_, &ours);
  if (ours != nullptr) ours->Release();
  if (previousFilter_ != nullptr) previousFilter_->Release();
  filter_->Release();
}

IMessageFilter* NewBusyMessageFilter(BusyPolicyRef policy) {
  return new BusyMessageFilter(std::move(policy));
}

Object ComAutomationHost::CreateObject(std::string_view progId) {
  CLSID clsid;
  if (!ClassId(progId, clsid)) throw AutomationError(err::kCannotCreate);
  IUnknown* unknown = nullptr;
  const HRESULT hr =
      CallWithBusyRetry(*policy_, [&] {
        return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&unknown));
      });
  if (hr == CO_E_SERVER_EXEC_FAILURE || hr == RPC_E_CALL_REJECTED) ThrowHResult(hr);
  if (FAILED(hr) || unknown == nullptr) throw AutomationError(err::kCannotCreate);
  return DispatchOf(unknown, policy_);
}

Object ComAutomationHost::GetActiveObject(std::string_view progId) {
  CLSID clsid;
  if (!ClassId(progId, clsid)) throw AutomationError(err::kCannotCreate);
  IUnknown* unknown = nullptr;
  HRESULT hr = ::GetActiveObject(clsid, nullptr, &unknown);
  // Excel enters the running object table only a while after the user started it (once
  // it has lost the focus): while its main window shows, asking again for a moment
  // finds it, where 429 would have the caller start a second Excel. The pauses deliver
  // sent messages only, as a COM call's wait does: the callers let no events run here.
  if ((FAILED(hr) || unknown == nullptr) && IsExcelApplication(progId)) {
    const uint64_t start = policy_->now();
    while (ExcelWindowShows()) {
      const uint64_t waited = policy_->now() - start;
      if (waited >= policy_->lateAttachMs) break;
      policy_->sleep(static_cast<uint32_t>(
          std::min<uint64_t>(policy_->retryStepMs, policy_->lateAttachMs - waited)));
      unknown = nullptr;
      hr = ::GetActiveObject(clsid, nullptr, &unknown);
      if (SUCCEEDED(hr) && unknown != nullptr) break;
    }
  }
  if (FAILED(hr) || unknown == nullptr) throw AutomationError(err::kCannotCreate);
  return DispatchOf(unknown, policy_);
}

Object ComAutomationHost::GetMonikerObject(std::string_view moniker) {
  const std::wstring name = Utf8ToWide(moniker);
  IDispatch* dispatch = nullptr;
  const HRESULT hr = CallWithBusyRetry(*policy_, [&] {
    return CoGetObject(name.c_str(), nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  });
  if (SUCCEEDED(hr) && dispatch != nullptr) return Wrap(dispatch, policy_);
  switch (hr) {
    // A name that names no object: what a late-bound GetObject reports as "can't create".
    case MK_E_SYNTAX:
    case MK_E_NOOBJECT:
    case MK_E_CANTOPENFILE:
    case MK_E_UNAVAILABLE:
    case CO_E_CLASSSTRING:
    case REGDB_E_CLASSNOTREG: throw AutomationError(err::kCannotCreate);
    case E_NOINTERFACE: throw AutomationError(kClassNotAutomation);
    default: ThrowHResult(FAILED(hr) ? hr : E_POINTER);
  }
}

void ComAutomationHost::SetServerBusyRaiseError(bool raise) { policy_->raiseError = raise; }
void ComAutomationHost::SetServerBusyTimeout(uint32_t milliseconds) {
  policy_->busyTimeoutMs = milliseconds;
}
void ComAutomationHost::SetRequestPendingTimeout(uint32_t milliseconds) {
  policy_->pendingTimeoutMs = milliseconds;
}

std::unique_ptr<AutomationHost> MakeAutomationHost() {
  return std::make_unique<ComAutomationHost>();
}

}  // namespace torvimo::platform::windows
