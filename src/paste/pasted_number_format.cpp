#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "failure_regimes.h"
#include "paste/paste.h"
#include "program.h"

namespace torvimo {

using platform::Object;
using platform::Variant;

namespace {

constexpr const char* kFullWidthYen = "￥";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool EndsWithPoint(const std::string& text) { return !text.empty() && text.back() == '.'; }

std::string WithoutYenAndCommas(std::string text) {
  const std::string yen = kFullWidthYen;
  for (size_t at; (at = text.find(yen)) != std::string::npos;) text.erase(at, yen.size());
  std::erase(text, ',');
  return text;
}

// A logical value is neither a number nor empty here: TRUE and FALSE stay as Excel
// made them.
bool IsNumericValue(const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Empty:
    case K::Integer:
    case K::Long:
    case K::Double:
      return true;
    default:
      return false;
  }
}

// The number a value's text form gives when read with "." as decimal point, whatever
// the user's locale takes for one.
double WrittenBackNumber(const Variant& v) {
  if (v.IsEmpty()) return 0;
  const double d = platform::ToDouble(v);
  const std::string text = platform::FormatNumberText(d);
  double back = d;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
  return error == std::errc() && end == text.data() + text.size() ? back : d;
}

const char* VariantFormat(int comma, int point, int yen) {
  if (comma == 1 && point == 1) return yen == 1 ? "\\#,##0.###" : "#,##0.###";
  if (point == 1) return yen == 1 ? "\\###0.###" : "###0.###";
  if (comma == 1) return yen == 1 ? "\\#,##0" : "#,##0";
  return yen == 1 ? "\\###0" : "###0";
}

}  // namespace

// Runs under the paste loop's content trapping: each step that fails is skipped.
// Without the active cell's place or the cell's value nothing is written. A format or
// displayed text that cannot be read leaves the tests that need it out.
void FormatPastedNumber(Program& program) {
  ProgramValues& values = program.values;
  // 1. The target cell, read once.
  Object app;
  int32_t row = 0, column = 0;
  if (SkipFailure([&] {
        app = program.excel.Application();
        const Object cell = app.GetObject("ActiveCell");
        row = platform::ToLong(cell.Get("Row"));
        column = platform::ToLong(cell.Get("Column"));
      }) != 0) {
    return;
  }
  auto cell = [&] { return app.GetObject("Cells", {row, column}); };
  auto setFormat = [&](const char* format) {
    SkipFailure([&] { cell().Put("NumberFormatLocal", format); });
  };
  auto readText = [&]() -> std::optional<std::string> {
    std::optional<std::string> text;
    SkipFailure([&] { text = platform::ToText(cell().Get("Text")); });
    return text;
  };

  // 2. The cell's format; the flags start at 0.
  std::optional<std::string> format;
  SkipFailure([&] { format = platform::ToText(cell().Get("NumberFormatLocal")); });
  int comma = 0, point = 0, trailingPoint = 0;
  values.YenFormat = 0;

  // 3. Format tests.
  if (format) {
    if (Contains(*format, ",")) comma = 1;
    if (Contains(*format, ".")) point = 1;
    if (Contains(*format, "\\") || Contains(*format, kFullWidthYen)) values.YenFormat = 1;
  }

  // 4. The value and its tests; a "￥" in the value is no yen mark.
  Variant v;
  if (SkipFailure([&] { v = cell().Get("Value"); }) != 0) return;
  std::optional<std::string> valueText;
  SkipFailure([&] { valueText = platform::ToText(v); });
  if (valueText) {
    if (Contains(*valueText, ",")) comma = 1;
    if (Contains(*valueText, ".")) point = 1;
    if (Contains(*valueText, "\\")) values.YenFormat = 1;
  }

  // 5. Conversion as the locale reads numbers; a failure leaves V as read.
  if (valueText) {
    double number = 0;
    if (platform::ParseLocaleNumber(WithoutYenAndCommas(*valueText), number)) v = number;
  }

  // 6. Comma rule, for every value.
  if (comma == 1) setFormat("\\#,##0.###");

  // 7. Numeric test.
  if (!IsNumericValue(v)) return;

  // 8. Write-back, nothing rounded.
  SkipFailure([&] { cell().Put("Value", WrittenBackNumber(v)); });

  // 9. The display under the format that stands now.
  if (const auto text = readText(); text && EndsWithPoint(*text)) trailingPoint = 1;

  // 10. Format by variant.
  if (values.ModeVariant == 1) {
    setFormat(values.YenFormat == 1 ? "\\###0" : "###0");
    return;
  }
  setFormat(VariantFormat(comma, point, values.YenFormat));
  if (values.ModeVariant != 0 || values.YenFormat != 0) return;

  // 11. A display that is no number (a too narrow column), or one that ended with ".".
  {
    const auto text = readText();
    double ignored = 0;
    const bool notANumber = text && !platform::ParseLocaleNumber(*text, ignored);
    if (notANumber || trailingPoint == 1) setFormat("#,##0");
  }

  // 12. A display that ends with "." now.
  if (const auto text = readText(); text && EndsWithPoint(*text)) setFormat("###0");
}

}  // namespace torvimo
