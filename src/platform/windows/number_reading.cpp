// Text to number as VBA reads it: the system's own conversion, in the user's locale.
#include "platform/windows/win32_api.h"

#include <string>

#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"

namespace torvimo::platform::windows {

NumberReading ReadNumberWithVarR8FromStr(std::string_view text, double& out, uint32_t lcid) {
  // A NUL ends the text for the conversion, as it does in a BSTR handed to it.
  std::wstring wide = Utf8ToWide(text.substr(0, text.find('\0')));
  double value = 0;
  const HRESULT hr = VarR8FromStr(wide.data(), static_cast<LCID>(lcid), 0, &value);
  if (SUCCEEDED(hr)) {
    out = value;
    return NumberReading::Number;
  }
  return hr == DISP_E_OVERFLOW ? NumberReading::Overflow : NumberReading::NotANumber;
}

NumberReading ReadNumberWithVarR8FromStr(std::string_view text, double& out) {
  return ReadNumberWithVarR8FromStr(text, out, LOCALE_USER_DEFAULT);
}

}  // namespace torvimo::platform::windows
