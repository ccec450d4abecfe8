#include "platform/windows/com_errors.h"

#include <string>

#include "platform/automation.h"
#include "platform/windows/win32_text.h"

namespace torvimo::platform::windows {

int32_t AutomationNumber(HRESULT hr) {
  const auto code = static_cast<uint32_t>(hr);
  if ((code & 0xFFFF0000u) == 0x800A0000u) return static_cast<int32_t>(code & 0xFFFFu);
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME: return err::kNoSuchMember;
    case DISP_E_TYPEMISMATCH: return err::kTypeMismatch;
    case DISP_E_OVERFLOW: return err::kOverflow;
    case DISP_E_BADPARAMCOUNT: return kWrongArgumentCount;
    case DISP_E_PARAMNOTOPTIONAL: return kArgumentNotOptional;
    // A server process that ended under a call, or between calls, answers in several
    // ways; they all mean it has gone.
    case static_cast<HRESULT>(0x800706BEu):  // RPC_S_CALL_FAILED
    case static_cast<HRESULT>(0x800706BFu):  // RPC_S_CALL_FAILED_DNE
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE: return err::kServerUnavailable;
    default: return static_cast<int32_t>(hr);
  }
}

void ThrowHResult(HRESULT hr) { throw AutomationError(AutomationNumber(hr)); }

void ClearExcepInfo(EXCEPINFO& info) {
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  info = EXCEPINFO{};
}

void ThrowInvokeFailure(HRESULT hr, EXCEPINFO& info) {
  if (hr != DISP_E_EXCEPTION) {
    ClearExcepInfo(info);
    ThrowHResult(hr);
  }
  if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
  int32_t number = 0;
  if (info.scode != 0) {
    number = AutomationNumber(info.scode);
  } else if (info.wCode != 0) {
    number = info.wCode;
  } else {
    number = static_cast<int32_t>(DISP_E_EXCEPTION);
  }
  std::string description;
  if (info.bstrDescription != nullptr)
    description = WideToUtf8({info.bstrDescription, SysStringLen(info.bstrDescription)});
  ClearExcepInfo(info);
  if (description.empty()) throw AutomationError(number);
  throw AutomationError(number, description);
}

}  // namespace torvimo::platform::windows
