#include "platform/variant.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/automation.h"
#include "platform/toolkit.h"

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

// The narrow form of a character: the conversion reads the Japanese locale's wide
// characters as their narrow ones (full-width ASCII forms, the ideographic space, the
// full-width yen sign).
char16_t Narrow(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFF01 + 0x21);
  if (c == 0x3000) return u' ';
  if (c == 0xFFE5) return 0x00A5;
  return c;
}

bool IsWhite(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The locale's currency sign: "¥", and "\", which code page 932 gives for it.
bool IsCurrency(char16_t c) { return c == 0x00A5 || c == u'\\'; }

int DigitValue(char16_t c, int shift) {
  int d = -1;
  if (c >= u'0' && c <= u'9') d = c - u'0';
  else if (shift == 4 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
  else if (shift == 4 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
  return d >= 0 && d < (1 << shift) ? d : -1;
}

LocaleNumberReader g_reader = nullptr;

}  // namespace

NumberReading ReadJapaneseNumber(std::string_view text, double& out) {
  std::u16string s = Utf8ToUtf16(text.substr(0, text.find('\0')));  // a NUL ends the text
  for (char16_t& c : s) c = Narrow(c);
  const size_t n = s.size();
  size_t i = 0;
  auto skipWhite = [&] { while (i < n && IsWhite(s[i])) ++i; };
  bool sign = false, minus = false, open = false, closed = false, currency = false;

  // Before the number: one sign, one "(" and one currency sign, in any order.
  for (;;) {
    skipWhite();
    if (i >= n) return NumberReading::NotANumber;
    const char16_t c = s[i];
    if ((c == u'+' || c == u'-') && !sign) {
      sign = true;
      minus = c == u'-';
    } else if (c == u'(' && !open) {
      open = true;
    } else if (IsCurrency(c) && !currency) {
      currency = true;
    } else {
      break;
    }
    ++i;
  }

  double value = 0;
  const bool radix = s[i] == u'&';
  if (radix) {
    // Hexadecimal or octal, nothing around it but blanks.
    if (sign || open || currency || i + 1 >= n) return NumberReading::NotANumber;
    const char16_t k = s[i + 1];
    const int shift = (k == u'H' || k == u'h') ? 4 : (k == u'O' || k == u'o') ? 3 : 0;
    if (shift == 0) return NumberReading::NotANumber;
    i += 2;
    uint64_t v = 0;
    bool any = false;
    for (int d; i < n && (d = DigitValue(s[i], shift)) >= 0; ++i) {
      v = (v << shift) | static_cast<uint64_t>(d);
      if (v > 0xFFFFFFFFull) return NumberReading::Overflow;
      any = true;
    }
    if (!any) return NumberReading::NotANumber;
    value = v <= 0x7FFFFFFFull ? static_cast<double>(v)
                               : static_cast<double>(static_cast<int64_t>(v) - 0x100000000ll);
  } else {
    std::string digits;
    bool any = false;
    for (; i < n && (IsDigit(s[i]) || (s[i] == u',' && any)); ++i) {
      if (s[i] == u',') continue;  // group separators anywhere after the first digit
      digits += static_cast<char>(s[i]);
      any = true;
    }
    if (i < n && s[i] == u'.') {
      digits += '.';
      for (++i; i < n && IsDigit(s[i]); ++i) {
        digits += static_cast<char>(s[i]);
        any = true;
      }
    }
    if (!any) return NumberReading::NotANumber;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
      digits += 'e';
      ++i;
      if (i < n && (s[i] == u'+' || s[i] == u'-')) digits += static_cast<char>(s[i++]);
      bool exponent = false;
      for (; i < n && IsDigit(s[i]); ++i) {
        digits += static_cast<char>(s[i]);
        exponent = true;
      }
      if (!exponent) return NumberReading::NotANumber;
    }
    value = std::strtod(digits.c_str(), nullptr);
    if (!std::isfinite(value)) return NumberReading::Overflow;  // a tiny one reads as 0
  }

  // After it: blanks, and the sign, ")" and currency sign not used before it.
  for (;;) {
    skipWhite();
    if (i >= n) break;
    const char16_t c = s[i];
    if ((c == u'+' || c == u'-') && !sign && !radix) {
      sign = true;
      minus = c == u'-';
    } else if (c == u')' && open && !closed) {
      closed = true;
    } else if (IsCurrency(c) && !currency && !radix) {
      currency = true;
    } else {
      return NumberReading::NotANumber;
    }
    ++i;
  }
  if (open != closed) return NumberReading::NotANumber;
  out = (minus || open) ? -value : value;
  return NumberReading::Number;
}

void UseLocaleNumberReader(LocaleNumberReader reader) { g_reader = reader; }

NumberReading ReadLocaleNumber(std::string_view text, double& out) {
  return g_reader != nullptr ? g_reader(text, out) : ReadJapaneseNumber(text, out);
}

bool ParseLocaleNumber(std::string_view text, double& out) {
  return ReadLocaleNumber(text, out) == NumberReading::Number;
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
      double d = 0;
      switch (ReadLocaleNumber(v.AsString(), d)) {
        case NumberReading::Number: return d;
        case NumberReading::Overflow: throw AutomationError(err::kOverflow);
        case NumberReading::NotANumber: break;
      }
      throw AutomationError(err::kTypeMismatch);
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
