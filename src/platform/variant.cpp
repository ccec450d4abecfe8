#include "platform/variant.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation.h"

namespace torvimo::platform {

bool Variant::IsNumber() const {
  switch (kind()) {
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Long:
    case Kind::Double:
      return true;
    default:
      return false;
  }
}

bool Variant::operator==(const Variant& other) const {
  if (kind() != other.kind()) return false;
  if (kind() == Kind::Array) return AsArray() == other.AsArray();
  return value_ == other.value_;
}

std::string FormatNumberText(double value) {
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  // %G writes at least two exponent digits already; keep them as they are (E-05, E+15).
  return s;
}

namespace {

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yy + (m <= 2 ? 1 : 0));
}

std::string FormatDate(double serial) {
  // OLE dates: day 0 is 1899-12-30; 1970-01-01 is day 25569.
  double days = std::floor(serial);
  double frac = std::fabs(serial - days);
  if (serial < 0) {
    // Negative dates count the day backwards, the time forwards.
    days = std::ceil(serial);
    frac = std::fabs(serial - days);
  }
  long seconds = std::lround(frac * 86400.0);
  if (seconds >= 86400) { seconds -= 86400; days += 1; }
  std::string out;
  char buf[64];
  if (days != 0) {
    int y; unsigned m, d;
    CivilFromDays(static_cast<int64_t>(days) - 25569, y, m, d);
    std::snprintf(buf, sizeof buf, "%04d/%02u/%02u", y, m, d);
    out = buf;
  }
  if (seconds != 0 || days == 0) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

double RoundHalfEven(double v) {
  double r = std::nearbyint(v);  // default rounding mode is to nearest, ties to even
  return r;
}

int32_t CheckedLong(double v) {
  double r = RoundHalfEven(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw AutomationError(err::kOverflow);
  return static_cast<int32_t>(r);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool ParseLocaleNumber(const std::string& text, double& out) {
  size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  while (n > i && IsBlank(text[n - 1])) --n;
  if (i >= n) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
    while (i < n && IsBlank(text[i])) ++i;
  }
  if (i < n && text[i] == '\\') ++i;  // the locale's currency sign
  if (i + 1 < n && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    i += 2;
    if (i >= n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
      char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<uint64_t>(digit);
      if (v > 0xFFFFFFFFull) return false;
    }
    // &H values are 32-bit: &HFFFFFFFF is -1.
    double d = v <= 0x7FFFFFFFull ? static_cast<double>(v)
                                  : static_cast<double>(static_cast<int64_t>(v) - 0x100000000ll);
    out = negative ? -d : d;
    return true;
  }
  std::string digits;
  bool any_digit = false;
  for (; i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == ','); ++i) {
    if (text[i] != ',') { digits += text[i]; any_digit = true; }
  }
  if (i < n && text[i] == '.') {
    digits += '.';
    ++i;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) { digits += text[i]; any_digit = true; }
  }
  if (!any_digit) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::string exp = "e";
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) exp += text[i++];
    bool exp_digit = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) { exp += text[i]; exp_digit = true; }
    if (!exp_digit) return false;
    digits += exp;
  }
  if (i != n) return false;
  char* end = nullptr;
  double v = std::strtod(digits.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

std::string ToText(const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Empty: return "";
    case K::Null: throw AutomationError(err::kInvalidNull);
    case K::Boolean: return v.AsBool() ? "True" : "False";
    case K::Integer: return std::to_string(v.AsInteger());
    case K::Long: return std::to_string(v.AsLong());
    case K::Double: return FormatNumberText(v.AsDouble());
    case K::Date: return FormatDate(v.AsDate().serial);
    case K::String: return v.AsString();
    default: throw AutomationError(err::kTypeMismatch);
  }
}

double ToDouble(const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Empty: return 0;
    case K::Null: throw AutomationError(err::kInvalidNull);
    case K::Boolean: return v.AsBool() ? -1 : 0;
    case K::Integer: return v.AsInteger();
    case K::Long: return v.AsLong();
    case K::Double: return v.AsDouble();
    case K::Date: return v.AsDate().serial;
    case K::String: {
      double d;
      if (!ParseLocaleNumber(v.AsString(), d)) throw AutomationError(err::kTypeMismatch);
      return d;
    }
    default: throw AutomationError(err::kTypeMismatch);
  }
}

int32_t ToLong(const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Integer: return v.AsInteger();
    case K::Long: return v.AsLong();
    default: return CheckedLong(ToDouble(v));
  }
}

bool ToBool(const Variant& v) {
  if (v.IsString()) {
    std::string s;
    for (char c : v.AsString()) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "true") return true;
    if (s == "false") return false;
  }
  return ToDouble(v) != 0;
}

}  // namespace torvimo::platform
