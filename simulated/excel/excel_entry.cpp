// What a typed (or pasted) text becomes in a cell of the Japanese Excel.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/number_format.h"
#include "simulated/excel/excel_model.h"

namespace torvimo::sim {

namespace {

using platform::ErrorValue;
using platform::Variant;

struct Parsed {
  Variant value;
  std::string format;  // the format the entry implies, "" for none
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return text.substr(b, e - b);
}

std::string Decimals(int count) { return count > 0 ? "." + std::string(static_cast<size_t>(count), '0') : ""; }

// Numbers: [sign] [\] [sign] digits (with "," groups of three) [. digits] [E[sign]digits] [%]
std::optional<Parsed> ParseNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false, yen = false, signSeen = false;
  auto takeSign = [&] {
    if (!signSeen && i < text.size() && (text[i] == '-' || text[i] == '+')) {
      negative = text[i] == '-';
      signSeen = true;
      ++i;
    }
  };
  takeSign();
  if (i < text.size() && text[i] == '\\') {
    yen = true;
    ++i;
    takeSign();
  }
  std::string digits;
  bool grouped = false;
  size_t groupStart = i;
  while (i < text.size() && IsDigit(text[i])) digits += text[i++];
  if (i < text.size() && text[i] == ',') {
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    while (i < text.size() && text[i] == ',') {
      ++i;
      size_t n = 0;
      while (i < text.size() && IsDigit(text[i])) {
        digits += text[i++];
        ++n;
      }
      if (n != 3) return std::nullopt;
    }
    grouped = true;
  }
  (void)groupStart;
  std::string fraction;
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    ++i;
    while (i < text.size() && IsDigit(text[i])) fraction += text[i++];
  }
  if (digits.empty() && fraction.empty()) return std::nullopt;
  std::string exponent;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e') && !grouped && !yen) {
    size_t j = i + 1;
    std::string e;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) e += text[j++];
    size_t n = 0;
    while (j < text.size() && IsDigit(text[j])) {
      e += text[j++];
      ++n;
    }
    if (n == 0) return std::nullopt;
    exponent = e;
    i = j;
  }
  bool percent = false;
  if (i < text.size() && text[i] == '%' && !yen) {
    percent = true;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  std::string number = (digits.empty() ? "0" : digits) + (point ? "." + fraction : "");
  if (!exponent.empty()) number += "e" + exponent;
  double value = std::strtod(number.c_str(), nullptr);  // out of range gives HUGE_VAL
  if (!std::isfinite(value)) return std::nullopt;
  if (percent) value /= 100;
  if (negative) value = -value;
  const int decimals = static_cast<int>(fraction.size());
  Parsed p{value, ""};
  if (yen) {
    p.format = "\\#,##0" + Decimals(decimals);
  } else if (percent) {
    p.format = "0" + Decimals(decimals) + "%";
  } else if (!exponent.empty()) {
    p.format = "0.00E+00";
  } else if (grouped) {
    p.format = "#,##0" + Decimals(decimals);
  }
  return p;
}

bool ReadInt(const std::string& text, size_t& i, size_t minDigits, size_t maxDigits, int& out) {
  size_t n = 0;
  int value = 0;
  while (i < text.size() && IsDigit(text[i]) && n < maxDigits) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++n;
  }
  if (n < minDigits) return false;
  out = value;
  return true;
}

int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // serial of 1970-01-01 is 25569
}

bool ValidDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + ((m == 2 && leap) ? 1 : 0);
}

// h:mm[:ss] [AM|PM] from position i to the end.
std::optional<std::pair<double, std::string>> ParseTime(const std::string& text, size_t i) {
  int h = 0, m = 0, s = 0;
  if (!ReadInt(text, i, 1, 2, h) || i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  if (!ReadInt(text, i, 1, 2, m) || m > 59) return std::nullopt;
  bool seconds = false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!ReadInt(text, i, 1, 2, s) || s > 59) return std::nullopt;
    seconds = true;
  }
  bool twelve = false;
  if (i < text.size()) {
    std::string rest = Trim(text.substr(i));
    for (char& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (rest != "AM" && rest != "PM") return std::nullopt;
    if (h < 1 || h > 12) return std::nullopt;
    twelve = true;
    h = h % 12 + (rest == "PM" ? 12 : 0);
  }
  if (h > 23) return std::nullopt;
  std::string format = seconds ? "h:mm:ss" : "h:mm";
  if (twelve) format += " AM/PM";
  return std::make_pair((h * 3600 + m * 60 + s) / 86400.0, format);
}

// yyyy/m/d or yyyy-m-d, optionally followed by a time; or a time alone.
std::optional<Parsed> ParseDateTime(const std::string& text) {
  size_t i = 0;
  int y = 0, m = 0, d = 0;
  if (ReadInt(text, i, 4, 4, y) && i < text.size() && (text[i] == '/' || text[i] == '-')) {
    const char sep = text[i++];
    if (!ReadInt(text, i, 1, 2, m) || i >= text.size() || text[i] != sep) return std::nullopt;
    ++i;
    if (!ReadInt(text, i, 1, 2, d) || !ValidDate(y, m, d)) return std::nullopt;
    const auto serial = static_cast<double>(DaysFromCivil(y, m, d));
    if (i == text.size()) return Parsed{serial, "yyyy/m/d"};
    if (text[i] != ' ') return std::nullopt;
    while (i < text.size() && text[i] == ' ') ++i;
    auto time = ParseTime(text, i);
    if (!time) return std::nullopt;
    return Parsed{serial + time->first, "yyyy/m/d " + time->second};
  }
  auto time = ParseTime(text, 0);
  if (!time) return std::nullopt;
  return Parsed{time->first, time->second};
}

// "(100)": a number in parentheses is negative, as in accounting.
std::optional<Parsed> ParseParenthesised(const std::string& text) {
  if (text.size() < 3 || text.front() != '(' || text.back() != ')') return std::nullopt;
  const std::string inner = text.substr(1, text.size() - 2);
  if (inner.empty() || inner[0] == '-' || inner[0] == '+' || inner.back() == '%') return std::nullopt;
  std::optional<Parsed> p = ParseNumber(inner);
  if (!p) return std::nullopt;
  p->value = -p->value.AsDouble();
  return p;
}

// "1/2", "12-8", "1月2日": month and day of the current year, shown as "1月2日".
std::optional<Parsed> ParseMonthDay(const std::string& text, int year) {
  size_t i = 0;
  int m = 0, d = 0;
  if (!ReadInt(text, i, 1, 2, m) || i >= text.size()) return std::nullopt;
  static const std::string kMonth = "月", kDay = "日";
  bool kanji = false;
  if (text[i] == '/' || text[i] == '-') {
    ++i;
  } else if (text.compare(i, kMonth.size(), kMonth) == 0) {
    i += kMonth.size();
    kanji = true;
  } else {
    return std::nullopt;
  }
  if (!ReadInt(text, i, 1, 2, d)) return std::nullopt;
  if (kanji) {
    if (text.compare(i, kDay.size(), kDay) != 0) return std::nullopt;
    i += kDay.size();
  }
  if (i != text.size() || !ValidDate(year, m, d)) return std::nullopt;
  return Parsed{static_cast<double>(DaysFromCivil(year, m, d)), "m\"月\"d\"日\""};
}

std::optional<int32_t> ErrorLiteral(const std::string& text) {
  for (int32_t code : {2000, 2007, 2015, 2023, 2029, 2036, 2042})
    if (platform::ErrorText(code) == text) return code;
  return std::nullopt;
}

// ---------- formulas: numbers, cell references, + - * / ^, parentheses ----------

struct FormulaError {
  int32_t code;
};
struct FormulaSyntax {};

class FormulaParser {
 public:
  FormulaParser(const ExcelSheet& sheet, const std::string& text) : sheet_(sheet), text_(text) {}

  double Evaluate() {
    const double v = Expression();
    Skip();
    if (pos_ != text_.size()) throw FormulaSyntax{};
    if (!std::isfinite(v)) throw FormulaError{2036};  // #NUM!
    return v;
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool Take(char c) {
    Skip();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  double Expression() {
    double v = Term();
    for (;;) {
      if (Take('+')) v += Term();
      else if (Take('-')) v -= Term();
      else return v;
    }
  }
  double Term() {
    double v = Power();
    for (;;) {
      if (Take('*')) {
        v *= Power();
      } else if (Take('/')) {
        const double d = Power();
        if (d == 0) throw FormulaError{xl::kErrDiv0};
        v /= d;
      } else {
        return v;
      }
    }
  }
  double Power() {
    double v = Unary();
    while (Take('^')) v = std::pow(v, Unary());
    if (!std::isfinite(v)) throw FormulaError{2036};
    return v;
  }
  double Unary() {
    if (Take('-')) return -Unary();
    if (Take('+')) return Unary();
    return Primary();
  }
  double Primary() {
    Skip();
    if (Take('(')) {
      const double v = Expression();
      if (!Take(')')) throw FormulaSyntax{};
      return v;
    }
    if (pos_ >= text_.size()) throw FormulaSyntax{};
    const char c = text_[pos_];
    if (IsDigit(c) || c == '.') {
      size_t end = pos_;
      while (end < text_.size() && (IsDigit(text_[end]) || text_[end] == '.')) ++end;
      if (end < text_.size() && (text_[end] == 'E' || text_[end] == 'e')) {
        size_t e = end + 1;
        if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
        if (e < text_.size() && IsDigit(text_[e])) {
          end = e;
          while (end < text_.size() && IsDigit(text_[end])) ++end;
        }
      }
      const std::string number = text_.substr(pos_, end - pos_);
      if (number == "." || number.find('.') != number.rfind('.')) throw FormulaSyntax{};
      pos_ = end;
      return std::strtod(number.c_str(), nullptr);
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '$' || c == '_' ||
        static_cast<unsigned char>(c) >= 0x80) {
      size_t end = pos_;
      while (end < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '$' || text_[end] == '_' ||
              text_[end] == '.' || static_cast<unsigned char>(text_[end]) >= 0x80))
        ++end;
      const std::string name = text_.substr(pos_, end - pos_);
      pos_ = end;
      return Reference(name);
    }
    throw FormulaSyntax{};
  }
  double Reference(const std::string& name) {
    // A1, $A$1: the value of that cell; any other name is unknown.
    size_t i = 0;
    if (i < name.size() && name[i] == '$') ++i;
    int32_t column = 0;
    size_t letters = 0;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
      column = column * 26 + (std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
      ++i;
      ++letters;
    }
    if (i < name.size() && name[i] == '$') ++i;
    int32_t row = 0;
    size_t digits = 0;
    while (i < name.size() && IsDigit(name[i]) && digits < 8) {
      row = row * 10 + (name[i] - '0');
      ++i;
      ++digits;
    }
    if (letters == 0 || letters > 3 || digits == 0 || i != name.size() || row < 1 || row > sheet_.rowCount ||
        column < 1 || column > sheet_.columnCount)
      throw FormulaError{xl::kErrName};
    const ExcelCell* cell = sheet_.Cell(row, column);
    if (!cell) return 0;
    const Variant& v = cell->value;
    switch (v.kind()) {
      case Variant::Kind::Empty: return 0;
      case Variant::Kind::Double: return v.AsDouble();
      case Variant::Kind::Boolean: return v.AsBool() ? 1 : 0;
      case Variant::Kind::Error: throw FormulaError{v.AsError().code};
      default: {
        double parsed = 0;
        if (v.IsString() && platform::ParseLocaleNumber(v.AsString(), parsed)) return parsed;
        throw FormulaError{xl::kErrValue};
      }
    }
  }

  const ExcelSheet& sheet_;
  const std::string& text_;
  size_t pos_ = 0;
};

bool IsTextFormat(const std::string& format) { return format == "@"; }

}  // namespace

void ExcelSheet::Enter(int32_t row, int32_t column, const std::string& text) {
  if (text.empty()) {
    ClearCell(row, column);
    return;
  }
  ExcelCell& cell = CellAt(row, column);
  cell.formula.clear();
  cell.apostrophe = false;
  if (text[0] == '\'') {
    cell.value = text.substr(1);
    cell.apostrophe = true;
    return;
  }
  if (IsTextFormat(cell.numberFormatLocal)) {
    cell.value = text;
    return;
  }
  if (text[0] == '=' && text.size() > 1) {
    try {
      const double v = FormulaParser(*this, text.substr(1)).Evaluate();
      cell.value = v;
      cell.formula = text;
    } catch (const FormulaError& e) {
      cell.value = ErrorValue{e.code};
      cell.formula = text;
    } catch (const FormulaSyntax&) {
      cell.value = text;  // not a formula Excel would take: kept as typed
    }
    return;
  }
  const std::string trimmed = Trim(text);
  std::optional<Parsed> parsed = ParseNumber(trimmed);
  if (!parsed) parsed = ParseParenthesised(trimmed);
  if (!parsed) parsed = ParseDateTime(trimmed);
  if (!parsed) parsed = ParseMonthDay(trimmed, currentYear);
  if (parsed) {
    cell.value = parsed->value;
    const bool general = platform::IsGeneralFormat(cell.numberFormatLocal);
    const bool isDate = platform::IsDateFormat(parsed->format);
    if (!parsed->format.empty() && (general || (isDate && !platform::IsDateFormat(cell.numberFormatLocal))))
      cell.numberFormatLocal = parsed->format;
    return;
  }
  std::string upper;
  for (char c : trimmed) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "TRUE" || upper == "FALSE") {
    cell.value = upper == "TRUE";
    return;
  }
  if (auto error = ErrorLiteral(upper)) {
    cell.value = ErrorValue{*error};
    return;
  }
  cell.value = text;
}

}  // namespace torvimo::sim
