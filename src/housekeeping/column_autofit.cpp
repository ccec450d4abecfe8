// The column auto-fit: fits columns A to E of the running Excel's active sheet to the
// numbers they hold. Text cells are emptied while their column is fitted and get
// their contents back afterwards.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <string>

#include "failure_regimes.h"
#include "housekeeping/housekeeping.h"
#include "main_window/main_window.h"
#include "platform/number_format.h"
#include "platform/toolkit.h"
#include "program.h"

namespace torvimo {

namespace {

using platform::AutomationError;
using platform::Object;
using platform::Variant;

constexpr int32_t kFirstColumn = 1;
constexpr int32_t kLastColumn = 5;
constexpr int16_t xlUp = -4162;
constexpr int32_t kWidthMargin = 4;

// A value's text with no number format applied.
std::string PlainText(const Variant& value) {
  if (value.kind() == Variant::Kind::Error) return "Error " + std::to_string(value.AsError().code);
  return platform::ToText(value);
}

// The value rendered under its cell's NumberFormatLocal text, a text that reads as a
// number formatted as that number; the plain text when the format cannot be applied.
std::string MeasuredText(const Variant& value, const std::string& format, std::string plain) {
  platform::FormatOptions options;
  options.numericTextAsNumber = true;
  try {
    return platform::FormatValue(value, format, options);
  } catch (const platform::NumberFormatError&) {
    return plain;
  } catch (const AutomationError&) {
    return plain;
  }
}

int32_t Utf16Length(const std::string& text) {
  return static_cast<int32_t>(platform::Utf8ToUtf16(text).size());
}

Object Cell(const Object& sheet, int32_t row, int32_t column) {
  return sheet.GetObject("Cells", {Variant(row), Variant(column)});
}

// Whether a text is made only of what Excel's reading of numbers, dates and times uses:
// digits (at least one), signs, separators, currency signs, "%", "E", AM/PM, month
// names, the letters and names of the Japanese eras, and 年月日時分秒. A text with any
// other word, such as "2024年度 第1四半期", stays text however it is written.
bool LooksLikeNumberOrDate(const std::u16string& text) {
  static const std::u16string_view kSigns = u" +-,./:()%$\\\u00A5\uFFE5\u20AC";
  static const std::u16string_view kWords[] = {
      u"明治", u"大正", u"昭和", u"平成", u"令和", u"元", u"年", u"月", u"日",
      u"時", u"分", u"秒", u"午前", u"午後"};
  static const std::string_view kLetterRuns[] = {
      "E", "A", "P", "AM", "PM", "M", "T", "S", "H", "R", "JAN", "FEB", "MAR", "APR", "MAY",
      "JUN", "JUL", "AUG", "SEP", "SEPT", "OCT", "NOV", "DEC", "JANUARY", "FEBRUARY", "MARCH",
      "APRIL", "JUNE", "JULY", "AUGUST", "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  bool digit = false;
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      digit = true;
      ++i;
    } else if (kSigns.find(c) != std::u16string_view::npos) {
      ++i;
    } else if (isLetter(c)) {
      std::string run;
      for (; i < text.size() && isLetter(text[i]); ++i)
        run += static_cast<char>(text[i] >= u'a' ? text[i] - u'a' + u'A' : text[i]);
      if (std::find(std::begin(kLetterRuns), std::end(kLetterRuns), run) == std::end(kLetterRuns))
        return false;
    } else {
      const auto word = std::find_if(std::begin(kWords), std::end(kWords), [&](std::u16string_view w) {
        return std::u16string_view(text).substr(i).starts_with(w);
      });
      if (word == std::end(kWords)) return false;
      i += word->size();
    }
  }
  return digit;
}

// Whether Excel might read a text, written bare to a cell not formatted as text, as
// anything else than that text: a number, a date or time (also "1月2日", "12-8"), a
// truth value, an error value or a formula. Erring towards yes costs only a prefix
// that the cell does not show.
bool MightNotStayText(const std::string& text) {
  // The Japanese Excel reads full-width forms ("＝１＋２", "－５") as their ASCII ones.
  std::u16string narrow = platform::Utf8ToUtf16(text);
  for (char16_t& c : narrow) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    if (c == 0x3000) c = u' ';
  }
  std::u16string_view rest(narrow);
  while (rest.starts_with(u' ')) rest.remove_prefix(1);
  for (const char16_t lead : {u'=', u'+', u'-', u'\'', u'@', u'#'})
    if (rest.starts_with(lead)) return true;
  while (rest.ends_with(u' ')) rest.remove_suffix(1);
  std::string upper;
  for (const char16_t c : rest)
    upper += c >= u'a' && c <= u'z' ? static_cast<char>(c - u'a' + u'A') : c < 0x80 ? static_cast<char>(c) : '?';
  if (upper == "TRUE" || upper == "FALSE") return true;
  return LooksLikeNumberOrDate(narrow);
}

// What brings a text cell back unchanged: its formula; a text constant behind an
// apostrophe whenever written bare it could read as something else (it keeps the
// apostrophe it had, and gains one only where it would change otherwise). In a cell
// formatted as text ("@") a text is written as it is: there it stays text. A prefix or
// format that cannot be read counts as none.
std::string SavedContent(const Object& cell, const Variant& value, const std::string& formula) {
  const bool textConstant = value.IsString() && formula == value.AsString();
  if (!textConstant) return formula;
  bool hadApostrophe = false;
  SkipFailure([&] { hadApostrophe = platform::ToText(cell.Get("PrefixCharacter")) == "'"; });
  bool textFormat = false;
  SkipFailure([&] { textFormat = platform::ToText(cell.Get("NumberFormatLocal")) == "@"; });
  // A leading apostrophe of the text itself would be taken for a prefix in any cell.
  const bool apostrophe = hadApostrophe || formula.starts_with('\'') ||
                          (!textFormat && MightNotStayText(formula));
  return apostrophe ? "'" + formula : formula;
}

// Fits one column. On a failure the text cells emptied so far get their contents
// back, each tried even when an earlier one fails, and the failure passes on.
void FitColumn(const Object& sheet, int32_t column) {
  int32_t longest = 0;
  const int32_t rowCount = platform::ToLong(sheet.GetObject("Rows").Get("count"));
  const int32_t lastRow = platform::ToLong(
      Cell(sheet, rowCount, column).GetObject("End", {Variant(xlUp)}).Get("row"));

  for (int32_t r = 1; r <= lastRow; ++r) {
    const Object cell = Cell(sheet, r, column);
    const Variant value = cell.Get("Value");
    if (value.IsEmpty()) continue;
    std::string text = PlainText(value);
    if (!IsNumericText(text)) continue;
    const std::string format = platform::ToText(cell.Get("NumberFormatLocal"));
    longest = std::max(longest, Utf16Length(MeasuredText(value, format, std::move(text))));
  }
  if (longest == 0) return;  // no numbers: the column stays as it is

  std::map<int32_t, std::string> saved;  // row -> content to write back
  try {
    for (int32_t r = 1; r <= lastRow; ++r) {
      const Object cell = Cell(sheet, r, column);
      const Variant value = cell.Get("Value");
      if (value.IsEmpty() || IsNumericText(PlainText(value))) continue;
      saved[r] = SavedContent(cell, value, platform::ToText(cell.Get("Formula")));
      cell.Put("Value", Variant(""));
    }
    const Object columnRange = sheet.GetObject("Columns", {Variant(column)});
    columnRange.Put("ColumnWidth", Variant(longest + kWidthMargin));
    columnRange.Call("AutoFit");
    while (!saved.empty()) {
      const auto entry = saved.begin();
      Cell(sheet, entry->first, column).Put("Formula", Variant(entry->second));
      saved.erase(entry);
    }
  } catch (const AutomationError&) {
    for (const auto& [row, content] : saved)
      SkipFailure([&] { Cell(sheet, row, column).Put("Formula", Variant(content)); });
    throw;
  }
}

// Shown in the status line's present colour, like every text of the auto-fit.
std::string FailureText(int32_t number) {
  char code[16];
  if (number < 0) {
    std::snprintf(code, sizeof code, "&H%08X", static_cast<unsigned>(number));
  } else {
    std::snprintf(code, sizeof code, "%d", number);
  }
  return std::string("Excelエラー（") + code + "）：[列幅の自動調整]を中断しました。";
}

}  // namespace

bool IsNumericText(const std::string& text) {
  // Every character an ASCII digit, comma, period or backslash; bytes of other
  // characters in UTF-8 all lie above 0x7F, so a byte test is a character test.
  for (const char ch : text) {
    const bool digit = ch >= '0' && ch <= '9';
    if (!digit && ch != ',' && ch != '.' && ch != '\\') return false;
  }
  return true;
}

void AutoFitColumns(Program& program) {
  Object app;
  SkipFailure([&] { app = program.automation.GetActiveObject("Excel.Application"); });
  if (app.IsNothing()) {
    ShowStatus(program, "Excel未検出：[列幅の自動調整]実行できません。");
    return;
  }
  try {
    const Variant sheetValue = app.Get("ActiveSheet");
    const Object sheet = sheetValue.IsObject() ? platform::AsObject(sheetValue) : Object();
    if (sheet.IsNothing()) {
      ShowStatus(program, "シート未検出：[列幅の自動調整]実行できません。");
      return;
    }
    const Variant selectionValue = app.GetObject("ActiveWindow").Get("RangeSelection");
    const Object selection =
        selectionValue.IsObject() ? platform::AsObject(selectionValue) : Object();
    for (int32_t c = kFirstColumn; c <= kLastColumn; ++c) FitColumn(sheet, c);
    if (!selection.IsNothing()) selection.Call("Select");
  } catch (const AutomationError& e) {
    ShowStatus(program, FailureText(e.number()));
    return;
  }
  SkipFailure([&] { app.Put("Visible", Variant(false)); });
  SkipFailure([&] { app.Put("Visible", Variant(true)); });
  ShowStatus(program, "セル幅が自動調整されました。");
}

}  // namespace torvimo
