// Lines of tab-separated fields, with tab, line break and backslash escaped: the
// simulated Excel's workbook files, and the stand-in Excel's state text.
#pragma once

#include <string>
#include <vector>

namespace torvimo::sim {

std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
std::string NumberField(double value);  // "%.17g": read back as the same double
// A line split at tabs, each field unescaped.
std::vector<std::string> SplitLine(const std::string& line);

}  // namespace torvimo::sim
