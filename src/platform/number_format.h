// Rendering a value under a number-format text as the Japanese locale writes it
// (NumberFormatLocal): digit placeholders, separators, percent, literals, sections,
// dates and times, and the general format "G/標準". Also the text a cell of a given
// column width shows. No knowledge of Excel's objects.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/variant.h"

namespace torvimo::platform {

// The local text of the general format.
inline constexpr std::string_view kGeneralFormat = "G/標準";

// A format text that the routine cannot apply to the value (an unknown code, an
// unbalanced quote or bracket, a negative number under a date format...).
class NumberFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct FormatOptions {
  // A text that reads as a number is formatted as that number (as a late-bound
  // Format call does); otherwise a text is shown as text (as a cell does).
  bool numericTextAsNumber = false;
  // Characters the general format may use for a number.
  int generalMaxChars = 11;
};

// The value under the format: numbers, dates (DateValue), texts, logical values,
// Empty (""), error values (#N/A...). Throws NumberFormatError when it cannot.
std::string FormatValue(const Variant& value, std::string_view format, FormatOptions options = {});

// The general format of a number in at most maxChars characters (the sign not
// counted): decimals dropped first, then exponent form; "" when nothing fits.
std::string GeneralNumberText(double value, int maxChars = 11);

// Whether the format text is the general format ("G/標準", "General", any case).
bool IsGeneralFormat(std::string_view format);

// Whether numbers under the format show as dates or times (its first section holds
// date or time codes). False for a format that cannot be read.
bool IsDateFormat(std::string_view format);

// How many columns of the standard font a text takes: 1 per half-width character,
// 2 per full-width one.
double DisplayWidth(std::string_view text);

// The text a cell shows under its format in a column columnWidth characters wide.
// A number that does not fit becomes a run of "#" filling the width (the general
// format first drops decimals and uses the exponent form); a text may overflow.
// A format that cannot be applied shows the value in the general format.
std::string CellDisplayText(const Variant& value, std::string_view format, double columnWidth);

// The text an error value shows (#N/A for 2042...).
std::string ErrorText(int32_t code);

}  // namespace torvimo::platform
