// The field escaping of the stand-in's state text, shared by the server and the control.
#pragma once

#include <string>
#include <vector>

namespace torvimo::standin {

std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
std::string NumberField(double value);  // "%.17g"
// A line split at tabs, each field unescaped.
std::vector<std::string> SplitLine(const std::string& line);

}  // namespace torvimo::standin
