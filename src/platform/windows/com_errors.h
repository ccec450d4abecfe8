// HRESULTs and automation exceptions turned into the failure numbers a late-bound
// caller sees.
#pragma once

#include "platform/windows/win32_api.h"

#include <cstdint>

namespace torvimo::platform::windows {

inline constexpr int32_t kClassNotAutomation = 430;  // the object has no IDispatch
inline constexpr int32_t kArgumentNotOptional = 449;
inline constexpr int32_t kWrongArgumentCount = 450;

// The number for a failed call: 0x800Axxxx gives xxxx, the dispatch HRESULTs give
// their runtime numbers, any other HRESULT stays as it is.
int32_t AutomationNumber(HRESULT hr);

[[noreturn]] void ThrowHResult(HRESULT hr);
// A failed IDispatch::Invoke: DISP_E_EXCEPTION takes its number from the exception
// information, whose strings this frees.
[[noreturn]] void ThrowInvokeFailure(HRESULT hr, EXCEPINFO& info);
void ClearExcepInfo(EXCEPINFO& info);

}  // namespace torvimo::platform::windows
