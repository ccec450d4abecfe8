// Text at the Windows edge: UTF-8 inside the program, UTF-16 for the wide calls,
// the system's ANSI code page where an ...A function is named.
#pragma once

#include <string>
#include <string_view>

namespace torvimo::platform::windows {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
// Characters the ANSI code page lacks become "?", as the ...A functions give them.
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

}  // namespace torvimo::platform::windows
