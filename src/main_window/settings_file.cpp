// Torvimo.dat beside the program: one line of five signed decimal numbers, "," between
// them and CR LF at the end. Replaced through a new file put in the old one's place, so
// that the file is always the old content or the new one.
#include <cmath>
#include <limits>

#include "failure_regimes.h"
#include "main_window/main_window.h"
#include "program.h"

namespace torvimo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The fields of the file as the reader sees them: each ends at a "," or at a line
// end (CR LF, CR or LF), the end of the file ends the last one. A separator at the
// very end of the file starts no field.
std::vector<std::string> SplitFields(const std::string& bytes, size_t wanted) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (fields.size() < wanted && i < bytes.size()) {
    size_t end = i;
    while (end < bytes.size() && bytes[end] != ',' && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    fields.push_back(bytes.substr(i, end - i));
    if (end < bytes.size()) {
      if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
      ++end;
    }
    i = end;
  }
  return fields;
}

std::string SettingsLine(int32_t left, int32_t top, int32_t count, int32_t mode, int32_t topMost) {
  return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(count) + "," +
         std::to_string(mode) + "," + std::to_string(topMost) + "\r\n";
}

}  // namespace

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view whole = text, fraction;
  if (size_t point = text.find('.'); point != std::string_view::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (char c : whole)
    if (!IsDigit(c)) return std::nullopt;
  for (char c : fraction)
    if (!IsDigit(c)) return std::nullopt;

  // Exact: whole part as an integer that stops growing once it is out of range anyway.
  constexpr int64_t kLimit = int64_t{1} << 32;
  int64_t value = 0;
  for (char c : whole) {
    value = value * 10 + (c - '0');
    if (value > kLimit) return std::nullopt;
  }
  // Halves to even, the way CLng rounds: look at the first fraction digit and whether
  // anything non-zero follows it.
  if (!fraction.empty()) {
    const int first = fraction.front() - '0';
    const bool restNonZero = fraction.substr(1).find_first_not_of('0') != std::string_view::npos;
    if (first > 5 || (first == 5 && (restNonZero || value % 2 == 1))) ++value;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string SettingsFilePath(Program& program) { return program.win32.ProgramFolder() + "\\Torvimo.dat"; }

SettingsRead ReadSettingsFile(Program& program) {
  SettingsRead read;
  std::optional<std::string> bytes;
  SkipFailure([&] { bytes = program.files.ReadFile(SettingsFilePath(program)); });
  if (!bytes) return read;

  // Fields 1 and 2 stay text; 3 to 5 are numbers, 0 when they are not.
  const std::vector<std::string> fields = SplitFields(*bytes, 5);
  auto number = [&fields](size_t i) { return ReadWholeNumber(fields[i]).value_or(0); };
  if (fields.size() > 0) read.left = fields[0];
  if (fields.size() > 1) read.top = fields[1];
  if (fields.size() > 2) read.count = number(2);
  if (fields.size() > 3) program.values.SavedPasteMode = number(3);
  if (fields.size() > 4) program.values.SavedTopMost = number(4);
  return read;
}

bool WriteSettingsFile(Program& program) {
  Form1& f = program.form1;
  try {
    platform::Rect rect;
    // Without the window's place the old file is the better record.
    if (!program.win32.GetWindowRect(f.hWnd(), rect)) return false;
    const std::optional<int32_t> count = ReadWholeNumber(f.Text1.Text());
    if (!count) return false;

    if (f.Check2.Ticked()) {
      if (const PasteModeInfo* row = FindPasteModeByCaption(f.Check2.Caption()))
        program.values.SavedPasteMode = static_cast<int32_t>(row->mode);
    }
    program.values.SavedTopMost = f.Check4.Ticked() ? 1 : 0;

    const std::string path = SettingsFilePath(program);
    const std::string fresh = path + ".new";
    const std::string line = SettingsLine(rect.left, rect.top, *count, program.values.SavedPasteMode,
                                          program.values.SavedTopMost);
    try {
      program.files.WriteNewFile(fresh, line);
      program.files.ReplaceFile(fresh, path);
    } catch (const platform::AutomationError&) {
      SkipFailure([&] { program.files.DeleteFile(fresh); });
      return false;
    }
    return true;
  } catch (const platform::AutomationError&) {
    return false;
  }
}

}  // namespace torvimo
