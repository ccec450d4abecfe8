#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace torvimo::platform {

namespace {

// ---------- decimal digits of a number ----------

// value = 0.digits x 10^exponent; digits without leading or trailing zeros ("" for 0).
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The number with 15 significant digits, as a spreadsheet keeps it.
Decimal ToDecimal(double magnitude) {
  Decimal d;
  if (magnitude == 0 || !std::isfinite(magnitude)) return d;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
  std::string text(buffer);
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
  d.exponent = std::atoi(text.c_str() + e + 1) + 1;
  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  d.digits = mantissa;
  return d;
}

// Rounded, halves away from zero, to `decimals` digits after the point.
Decimal RoundDecimal(Decimal d, int decimals) {
  const int keep = d.exponent + decimals;  // digits to keep
  if (keep >= static_cast<int>(d.digits.size())) return d;
  if (keep < 0) return {};
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  std::string kept = d.digits.substr(0, static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') {
      kept[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      ++d.exponent;
    } else {
      ++kept[static_cast<size_t>(i)];
    }
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  if (kept.empty()) return {};
  d.digits = kept;
  return d;
}

// Rounded to `significant` digits.
Decimal RoundSignificant(Decimal d, int significant) {
  if (d.digits.empty()) return d;
  return RoundDecimal(d, significant - d.exponent);
}

std::string IntegerDigits(const Decimal& d) {  // "" for a value below 1
  if (d.exponent <= 0) return "";
  std::string out = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exponent)));
  out.append(static_cast<size_t>(d.exponent) - out.size(), '0');
  return out;
}

std::string FractionDigits(const Decimal& d, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const int index = d.exponent + i;  // position in digits
    out += (index >= 0 && index < static_cast<int>(d.digits.size()))
               ? d.digits[static_cast<size_t>(index)]
               : '0';
  }
  return out;
}

double ToDouble(const Decimal& d) {
  if (d.digits.empty()) return 0;
  return std::strtod(("0." + d.digits + "e" + std::to_string(d.exponent)).c_str(), nullptr);
}

// ---------- the general format ----------

std::string ExponentText(const Decimal& d, int maxChars) {
  // d.ddddE+XX, fewer digits until it fits.
  const int exponent = d.exponent - 1;
  const int expDigits = std::abs(exponent) >= 100 ? 3 : 2;
  const int expLength = 2 + expDigits;
  const int mantissaChars = maxChars - expLength;
  if (mantissaChars < 1) return "";
  const int significant = mantissaChars >= 3 ? mantissaChars - 1 : 1;
  Decimal r = RoundSignificant(d, significant);
  if (r.exponent != d.exponent) return ExponentText(r, maxChars);  // carried into a new power
  std::string out(1, r.digits[0]);
  if (r.digits.size() > 1) out += "." + r.digits.substr(1);
  char exp[16];
  std::snprintf(exp, sizeof exp, "E%c%0*d", exponent < 0 ? '-' : '+', expDigits, std::abs(exponent));
  return out + exp;
}

std::string FixedText(const Decimal& d) {
  std::string whole = IntegerDigits(d);
  if (whole.empty()) whole = "0";
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  if (decimals == 0) return whole;
  return whole + "." + FractionDigits(d, decimals);
}

int SignificantShown(const Decimal& d) { return static_cast<int>(d.digits.size()); }

std::string GeneralMagnitude(double magnitude, int maxChars) {
  if (magnitude == 0) return "0";
  const Decimal d = ToDecimal(magnitude);
  if (d.exponent >= 1) {
    if (d.exponent > maxChars) return ExponentText(d, maxChars);
    const int decimals = std::max(0, maxChars - d.exponent - 1);
    const Decimal r = RoundDecimal(d, decimals);
    if (r.exponent > maxChars) return ExponentText(d, maxChars);
    return FixedText(r);
  }
  const int decimals = maxChars - 2;  // "0."
  const Decimal fixed = decimals > 0 ? RoundDecimal(d, decimals) : Decimal{};
  const std::string exponentForm = ExponentText(d, maxChars);
  if (fixed.digits.empty()) return exponentForm.empty() ? (decimals >= 0 ? "0" : "") : exponentForm;
  if (SignificantShown(fixed) < SignificantShown(d) && !exponentForm.empty()) {
    const Decimal inExp = RoundSignificant(d, std::max(1, maxChars - (std::abs(d.exponent - 1) >= 100 ? 5 : 4) - 1));
    if (SignificantShown(inExp) > SignificantShown(fixed)) return exponentForm;
  }
  return FixedText(fixed);
}

// ---------- UTF-8 ----------

size_t CharLength(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - i);
}

uint32_t CodePoint(std::string_view s, size_t i, size_t n) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (n == 1) return c;
  uint32_t cp = c & (0xFFu >> (n + 1));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return cp;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[at + i]) != Lower(prefix[i])) return false;
  return true;
}

// ---------- format sections ----------

enum class Tok { Literal, Digit, Point, Comma, Percent, Exponent, At, General, Date };

struct Token {
  Tok type;
  std::string text;  // Literal: the text; Digit: 0 # ?; Exponent: "+" or "-"; Date: the code
};

struct Section {
  std::vector<Token> tokens;
  bool isDate = false;
  bool isText = false;     // holds "@"
  bool hasDigits = false;  // digit placeholders
  bool hasGeneral = false;
  bool hasSlash = false;   // a fraction such as "# ?/?"
  bool twelveHour = false;
};

[[noreturn]] void Fail(const std::string& why) { throw NumberFormatError(why); }

void AddLiteral(Section& s, std::string text) {
  if (!s.tokens.empty() && s.tokens.back().type == Tok::Literal) {
    s.tokens.back().text += text;
  } else {
    s.tokens.push_back({Tok::Literal, std::move(text)});
  }
}

bool IsPlaceholder(char c) { return c == '0' || c == '#' || c == '?'; }

Section ParseSection(std::string_view f) {
  Section s;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"') {
      const size_t end = f.find('"', i + 1);
      if (end == std::string_view::npos) Fail("unbalanced quote in the number format");
      AddLiteral(s, std::string(f.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else if (c == '\\') {
      // The yen sign before a number (or at the end) is itself shown; before anything
      // else it escapes the next character.
      if (i + 1 >= f.size() || IsPlaceholder(f[i + 1]) || f[i + 1] == '-' || f[i + 1] == ',' ||
          f[i + 1] == '.' || f[i + 1] == ' ') {
        AddLiteral(s, "\\");
        ++i;
      } else {
        const size_t n = CharLength(f, i + 1);
        AddLiteral(s, std::string(f.substr(i + 1, n)));
        i += 1 + n;
      }
    } else if (c == '_') {
      if (i + 1 >= f.size()) Fail("\"_\" without a character");
      AddLiteral(s, " ");
      i += 1 + CharLength(f, i + 1);
    } else if (c == '*') {
      if (i + 1 >= f.size()) Fail("\"*\" without a character");
      i += 1 + CharLength(f, i + 1);  // the fill needs the cell; nothing shown
    } else if (c == '[') {
      const size_t end = f.find(']', i);
      if (end == std::string_view::npos) Fail("unbalanced bracket in the number format");
      std::string inner(f.substr(i + 1, end - i - 1));
      std::string lower;
      for (char ch : inner) lower += Lower(ch);
      if (!lower.empty() && lower.find_first_not_of(lower[0]) == std::string::npos &&
          (lower[0] == 'h' || lower[0] == 'm' || lower[0] == 's')) {
        s.tokens.push_back({Tok::Date, "[" + lower + "]"});
        s.isDate = true;
      } else if (!inner.empty() && inner[0] == '$') {
        const size_t dash = inner.find('-');
        AddLiteral(s, inner.substr(1, dash == std::string::npos ? std::string::npos : dash - 1));
      }  // colours, conditions and locales are not shown
      i = end + 1;
    } else if (IsPlaceholder(c)) {
      s.tokens.push_back({Tok::Digit, std::string(1, c)});
      s.hasDigits = true;
      ++i;
    } else if (c == '.') {
      s.tokens.push_back({Tok::Point, "."});
      ++i;
    } else if (c == ',') {
      s.tokens.push_back({Tok::Comma, ","});
      ++i;
    } else if (c == '%') {
      s.tokens.push_back({Tok::Percent, "%"});
      ++i;
    } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
      s.tokens.push_back({Tok::Exponent, std::string(1, f[i + 1])});
      i += 2;
    } else if (c == '@') {
      s.tokens.push_back({Tok::At, "@"});
      s.isText = true;
      ++i;
    } else if (f.substr(i).starts_with(kGeneralFormat) || StartsWithNoCase(f, i, "general")) {
      s.tokens.push_back({Tok::General, ""});
      s.hasGeneral = true;
      i += f.substr(i).starts_with(kGeneralFormat) ? kGeneralFormat.size() : 7;
    } else if (StartsWithNoCase(f, i, "am/pm")) {
      s.tokens.push_back({Tok::Date, c == 'a' ? "am/pm" : "AM/PM"});
      s.isDate = s.twelveHour = true;
      i += 5;
    } else if (StartsWithNoCase(f, i, "a/p")) {
      s.tokens.push_back({Tok::Date, c == 'a' ? "a/p" : "A/P"});
      s.isDate = s.twelveHour = true;
      i += 3;
    } else if (f.substr(i).starts_with("午前/午後")) {
      s.tokens.push_back({Tok::Date, "午前/午後"});
      s.isDate = s.twelveHour = true;
      i += std::string_view("午前/午後").size();
    } else if (std::string_view("yYmMdDhHsSaAgGe").find(c) != std::string_view::npos) {
      const char code = Lower(c);
      size_t n = 1;
      while (i + n < f.size() && Lower(f[i + n]) == code) ++n;
      if (code == 'a' && n < 3) Fail(std::string("unknown code \"") + c + "\" in the number format");
      s.tokens.push_back({Tok::Date, std::string(n, code)});
      s.isDate = true;
      i += n;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      Fail(std::string("unknown code \"") + c + "\" in the number format");
    } else {
      const size_t n = CharLength(f, i);
      if (c == '/') s.hasSlash = true;
      AddLiteral(s, std::string(f.substr(i, n)));
      i += n;
    }
  }
  if (s.isDate) {
    // "ss.00": fractions of a second. Other placeholders do not go with dates.
    std::vector<Token> tokens;
    for (size_t k = 0; k < s.tokens.size(); ++k) {
      const Token& t = s.tokens[k];
      if (t.type == Tok::Point && k + 1 < s.tokens.size() && s.tokens[k + 1].type == Tok::Digit &&
          s.tokens[k + 1].text == "0") {
        std::string code = ".";
        while (k + 1 < s.tokens.size() && s.tokens[k + 1].type == Tok::Digit && s.tokens[k + 1].text == "0") {
          code += '0';
          ++k;
        }
        tokens.push_back({Tok::Date, code});
      } else if (t.type == Tok::Digit || t.type == Tok::Exponent || t.type == Tok::Percent) {
        Fail("digit placeholders mixed with date codes");
      } else if (t.type == Tok::Point || t.type == Tok::Comma) {
        tokens.push_back({Tok::Literal, t.text});
      } else {
        tokens.push_back(t);
      }
    }
    s.tokens = std::move(tokens);
    s.hasDigits = false;
    // "m" after hours or before seconds is minutes.
    for (size_t k = 0; k < s.tokens.size(); ++k) {
      Token& t = s.tokens[k];
      if (t.type != Tok::Date || (t.text != "m" && t.text != "mm")) continue;
      bool minutes = false;
      for (size_t b = k; b-- > 0;) {
        if (s.tokens[b].type != Tok::Date) continue;
        minutes = s.tokens[b].text[0] == 'h' || s.tokens[b].text.starts_with("[h");
        break;
      }
      for (size_t a = k + 1; !minutes && a < s.tokens.size(); ++a) {
        if (s.tokens[a].type != Tok::Date) continue;
        minutes = s.tokens[a].text[0] == 's' || s.tokens[a].text.starts_with("[s");
        break;
      }
      if (minutes) t.text = t.text == "m" ? "n" : "nn";
    }
  }
  return s;
}

std::vector<Section> ParseFormat(std::string_view format) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  bool quoted = false;
  bool bracket = false;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      if (i + 1 < format.size()) i += CharLength(format, i + 1);
    } else if (c == ';') {
      parts.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted) Fail("unbalanced quote in the number format");
  if (bracket) Fail("unbalanced bracket in the number format");
  parts.push_back(format.substr(start));
  if (parts.size() > 4) Fail("more than four sections in the number format");
  std::vector<Section> sections;
  for (std::string_view part : parts) sections.push_back(ParseSection(part));
  return sections;
}

// ---------- numbers ----------

std::string RenderNumber(double value, const Section& s, bool withMinus, int generalMaxChars) {
  std::string out;
  if (withMinus && value < 0) out = "-";
  double x = std::fabs(value);

  if (!s.hasDigits) {
    for (const Token& t : s.tokens) {
      if (t.type == Tok::General) {
        out += GeneralMagnitude(x, generalMaxChars);
      } else if (t.type == Tok::Literal || t.type == Tok::Comma || t.type == Tok::Point) {
        out += t.text;
      } else if (t.type == Tok::Percent) {
        out += "%";
      }
    }
    return out;
  }
  if (s.hasSlash) Fail("fractions are not supported in the number format");

  // Where the placeholders stand: integer part, fraction part, exponent.
  const size_t n = s.tokens.size();
  int pointAt = -1, exponentAt = -1;
  for (size_t k = 0; k < n; ++k) {
    if (s.tokens[k].type == Tok::Point && pointAt < 0 && exponentAt < 0) pointAt = static_cast<int>(k);
    if (s.tokens[k].type == Tok::Exponent && exponentAt < 0) exponentAt = static_cast<int>(k);
  }
  const size_t numberEnd = exponentAt < 0 ? n : static_cast<size_t>(exponentAt);
  const size_t intEnd = pointAt < 0 ? numberEnd : static_cast<size_t>(pointAt);
  std::vector<size_t> intSlots, fracSlots, expSlots;
  for (size_t k = 0; k < n; ++k) {
    if (s.tokens[k].type != Tok::Digit) continue;
    if (k < intEnd) intSlots.push_back(k);
    else if (k < numberEnd) fracSlots.push_back(k);
    else expSlots.push_back(k);
  }
  // Commas: between integer placeholders they group; after the last placeholder of the
  // number they divide by 1000; with no placeholder before them they are shown.
  bool grouping = false;
  int scaling = 0;
  std::vector<bool> commaShown(n, false);
  const size_t lastNumberDigit = [&] {
    size_t last = 0;
    for (size_t k : intSlots) last = std::max(last, k);
    for (size_t k : fracSlots) last = std::max(last, k);
    return last;
  }();
  for (size_t k = 0; k < n; ++k) {
    if (s.tokens[k].type != Tok::Comma) continue;
    const bool digitBefore = !intSlots.empty() && intSlots.front() < k;
    if (k < intEnd && digitBefore && intSlots.back() > k) {
      grouping = true;
    } else if (digitBefore && k > lastNumberDigit && k < numberEnd) {
      ++scaling;
    } else {
      commaShown[k] = true;
    }
  }
  int percents = 0;
  for (const Token& t : s.tokens)
    if (t.type == Tok::Percent) ++percents;
  x = x * std::pow(100.0, percents) / std::pow(1000.0, scaling);

  const int decimals = static_cast<int>(fracSlots.size());
  int exponent = 0;
  Decimal d;
  if (exponentAt >= 0) {
    const int intCount = static_cast<int>(intSlots.size());
    bool allZero = true;
    for (size_t k : intSlots) allZero = allZero && s.tokens[k].text == "0";
    d = ToDecimal(x);
    for (int pass = 0; pass < 2 && !d.digits.empty(); ++pass) {
      int e = d.exponent - 1;  // power of the first digit
      if (intCount > 1 && !allZero) {
        e = static_cast<int>(std::floor(static_cast<double>(e) / intCount)) * intCount;
      } else if (intCount > 1) {
        e -= intCount - 1;
      }
      Decimal m = d;
      m.exponent -= e;
      const int wholeDigits = m.exponent;
      m = RoundDecimal(m, decimals);
      exponent = e;
      if (pass == 0 && m.exponent > wholeDigits) {
        d = ToDecimal(ToDouble(m) * std::pow(10.0, e));  // rounding carried into the next power
        continue;
      }
      d = m;
      break;
    }
  } else {
    d = RoundDecimal(ToDecimal(x), decimals);
  }
  const std::string whole = IntegerDigits(d);
  const std::string fraction = FractionDigits(d, decimals);

  // The integer part as shown: extra digits go in front of the first placeholder.
  std::vector<std::string> intShown(intSlots.size());
  std::string overflow;
  {
    const int length = static_cast<int>(whole.size());
    const int slots = static_cast<int>(intSlots.size());
    for (int t = 0; t < slots; ++t) {
      const int index = length - (slots - t);
      const char placeholder = s.tokens[intSlots[static_cast<size_t>(t)]].text[0];
      if (index >= 0) {
        intShown[static_cast<size_t>(t)] = std::string(1, whole[static_cast<size_t>(index)]);
      } else if (placeholder == '0') {
        intShown[static_cast<size_t>(t)] = "0";
      } else if (placeholder == '?') {
        intShown[static_cast<size_t>(t)] = " ";
      }
    }
    if (length > slots) overflow = whole.substr(0, static_cast<size_t>(length - slots));
  }
  int remaining = static_cast<int>(overflow.size());
  for (const std::string& shown : intShown) remaining += static_cast<int>(shown.size());

  // The fraction part: trailing zeros under "#" vanish, under "?" become spaces.
  int lastSignificant = -1;
  for (int k = 0; k < decimals; ++k)
    if (fraction[static_cast<size_t>(k)] != '0') lastSignificant = k;

  auto emitIntegerChars = [&](const std::string& chars) {
    for (char ch : chars) {
      out += ch;
      --remaining;
      if (grouping && remaining > 0 && remaining % 3 == 0) out += ',';
    }
  };

  size_t intIndex = 0, fracIndex = 0, expIndex = 0;
  std::string exponentDigits = std::to_string(std::abs(exponent));
  for (size_t k = 0; k < n; ++k) {
    const Token& t = s.tokens[k];
    switch (t.type) {
      case Tok::Digit:
        if (k < intEnd) {
          if (intIndex == 0) emitIntegerChars(overflow);
          emitIntegerChars(intShown[intIndex++]);
        } else if (k < numberEnd) {
          const int f = static_cast<int>(fracIndex++);
          if (f <= lastSignificant || t.text == "0") out += fraction[static_cast<size_t>(f)];
          else if (t.text == "?") out += ' ';
        } else {
          // Exponent digits: the placeholders give the least number of digits.
          const size_t slotsLeft = expSlots.size() - expIndex;
          if (expIndex == 0 && exponentDigits.size() > expSlots.size()) {
            out += exponentDigits.substr(0, exponentDigits.size() - expSlots.size());
            exponentDigits = exponentDigits.substr(exponentDigits.size() - expSlots.size());
          }
          if (slotsLeft <= exponentDigits.size()) {
            out += exponentDigits[exponentDigits.size() - slotsLeft];
          } else if (t.text == "0") {
            out += '0';
          } else if (t.text == "?") {
            out += ' ';
          }
          ++expIndex;
        }
        break;
      case Tok::Point:
        if (static_cast<int>(k) == pointAt) {
          if (intSlots.empty()) emitIntegerChars(whole);
          out += '.';
        } else {
          out += '.';
        }
        break;
      case Tok::Comma:
        if (commaShown[k]) out += ',';
        break;
      case Tok::Percent:
        out += '%';
        break;
      case Tok::Exponent:
        out += (exponent < 0) ? "E-" : (t.text == "+" ? "E+" : "E");
        break;
      case Tok::General:
        break;
      case Tok::Literal:
      case Tok::At:
      case Tok::Date:
        out += t.text;
        break;
    }
  }
  return out;
}

// ---------- dates ----------

struct CivilDate {
  int year, month, day, weekday;  // weekday 0 = Sunday
};

CivilDate FromSerial(int64_t days) {
  // Days since 1899-12-30 to a civil date (proleptic Gregorian).
  const int64_t z = days - 25569 + 719468;  // 1970-01-01 is serial 25569
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  const int weekday = static_cast<int>(((days % 7) + 7 + 6) % 7);  // serial 1 was a Sunday
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), weekday};
}

std::string Pad(int64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

struct Era {
  int year, month, day;
  const char* latin;
  const char* initial;
  const char* name;
};
constexpr Era kEras[] = {
    {2019, 5, 1, "R", "令", "令和"}, {1989, 1, 8, "H", "平", "平成"}, {1926, 12, 25, "S", "昭", "昭和"},
    {1912, 7, 30, "T", "大", "大正"}, {1868, 9, 8, "M", "明", "明治"},
};

const Era& EraOf(const CivilDate& c) {
  for (const Era& e : kEras) {
    if (c.year > e.year || (c.year == e.year && (c.month > e.month || (c.month == e.month && c.day >= e.day))))
      return e;
  }
  return kEras[std::size(kEras) - 1];
}

std::string RenderDate(double serial, const Section& s) {
  if (serial < 0) Fail("a negative number cannot be shown as a date or time");
  if (serial >= 2958466) Fail("the number is beyond the last date");
  int subDigits = 0;
  for (const Token& t : s.tokens)
    if (t.type == Tok::Date && t.text[0] == '.') subDigits = std::max(subDigits, static_cast<int>(t.text.size()) - 1);
  subDigits = std::min(subDigits, 3);
  const double unitsPerSecond = std::pow(10.0, subDigits);
  const auto units = static_cast<int64_t>(std::floor(serial * 86400.0 * unitsPerSecond + 0.5));
  const auto perDay = static_cast<int64_t>(86400.0 * unitsPerSecond);
  const int64_t days = units / perDay;
  const int64_t inDay = units % perDay;
  const auto perSecond = static_cast<int64_t>(unitsPerSecond);
  const int64_t seconds = inDay / perSecond;
  const int64_t sub = inDay % perSecond;
  const int64_t hour = seconds / 3600, minute = (seconds / 60) % 60, second = seconds % 60;
  const CivilDate c = FromSerial(days);
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* kJapaneseDays[] = {"日", "月", "火", "水", "木", "金", "土"};

  std::string out;
  for (const Token& t : s.tokens) {
    if (t.type != Tok::Date) {
      if (t.type == Tok::Literal) out += t.text;
      continue;
    }
    const std::string& code = t.text;
    const size_t len = code.size();
    if (code[0] == 'y') {
      out += len <= 2 ? Pad(c.year % 100, 2) : Pad(c.year, 4);
    } else if (code[0] == 'm') {
      if (len == 1) out += std::to_string(c.month);
      else if (len == 2) out += Pad(c.month, 2);
      else if (len == 3) out += std::string(kMonths[c.month - 1]).substr(0, 3);
      else if (len == 4) out += kMonths[c.month - 1];
      else out += kMonths[c.month - 1][0];
    } else if (code[0] == 'n') {
      out += len == 1 ? std::to_string(minute) : Pad(minute, 2);
    } else if (code[0] == 'd') {
      if (len == 1) out += std::to_string(c.day);
      else if (len == 2) out += Pad(c.day, 2);
      else if (len == 3) out += std::string(kDays[c.weekday]).substr(0, 3);
      else out += kDays[c.weekday];
    } else if (code[0] == 'a' && len >= 3 && code.find('/') == std::string::npos) {
      out += kJapaneseDays[c.weekday];
      if (len >= 4) out += "曜日";
    } else if (code[0] == 'h') {
      int64_t h = hour;
      if (s.twelveHour) {
        h %= 12;
        if (h == 0) h = 12;
      }
      out += len == 1 ? std::to_string(h) : Pad(h, 2);
    } else if (code[0] == 's') {
      out += len == 1 ? std::to_string(second) : Pad(second, 2);
    } else if (code[0] == '[') {
      const char unit = code[1];
      const size_t width = code.size() - 2;
      const int64_t total = unit == 'h' ? days * 24 + hour : unit == 'm' ? (days * 24 + hour) * 60 + minute
                                                                          : days * 86400 + seconds;
      out += Pad(total, static_cast<int>(width));
    } else if (code[0] == '.') {
      const std::string digits = Pad(sub, subDigits);
      out += "." + digits.substr(0, len - 1);
    } else if (code == "AM/PM" || code == "am/pm") {
      const bool pm = hour >= 12;
      out += code == "AM/PM" ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
    } else if (code == "A/P" || code == "a/p") {
      const bool pm = hour >= 12;
      out += code == "A/P" ? (pm ? "P" : "A") : (pm ? "p" : "a");
    } else if (code == "午前/午後") {
      out += hour >= 12 ? "午後" : "午前";
    } else if (code[0] == 'g') {
      const Era& e = EraOf(c);
      out += len == 1 ? e.latin : len == 2 ? e.initial : e.name;
    } else if (code[0] == 'e') {
      const Era& e = EraOf(c);
      const int year = c.year - e.year + 1;
      out += len == 1 ? std::to_string(year) : Pad(year, 2);
    } else {
      Fail("unknown date code \"" + code + "\"");
    }
  }
  return out;
}

std::string RenderText(const std::string& text, const Section& s) {
  std::string out;
  for (const Token& t : s.tokens) {
    if (t.type == Tok::At) out += text;
    else if (t.type == Tok::Literal) out += t.text;
  }
  return out;
}

bool NumberOf(const Variant& value, const FormatOptions& options, double& out) {
  switch (value.kind()) {
    case Variant::Kind::Integer: out = value.AsInteger(); return true;
    case Variant::Kind::Long: out = value.AsLong(); return true;
    case Variant::Kind::Double: out = value.AsDouble(); return true;
    case Variant::Kind::Date: out = value.AsDate().serial; return true;
    case Variant::Kind::String:
      return options.numericTextAsNumber && ParseLocaleNumber(value.AsString(), out);
    default: return false;
  }
}

std::string FormatNumber(double number, const std::vector<Section>& sections, int generalMaxChars) {
  if (!std::isfinite(number)) Fail("the number is not finite");
  const size_t count = sections.size();
  const Section* section = &sections[0];
  bool withMinus = true;
  if (number < 0 && count >= 2 && !sections[1].isText) {
    section = &sections[1];
    withMinus = false;
  } else if (number == 0 && count >= 3 && !sections[2].isText) {
    section = &sections[2];
  }
  if (section->isText) return GeneralNumberText(number, generalMaxChars);
  if (section->isDate) {
    if (number < 0 && !withMinus) return RenderDate(-number, *section);
    return RenderDate(number, *section);
  }
  return RenderNumber(number, *section, withMinus, generalMaxChars);
}

}  // namespace

std::string ErrorText(int32_t code) {
  switch (code) {
    case 2000: return "#NULL!";
    case 2007: return "#DIV/0!";
    case 2015: return "#VALUE!";
    case 2023: return "#REF!";
    case 2029: return "#NAME?";
    case 2036: return "#NUM!";
    case 2042: return "#N/A";
    case 2043: return "#GETTING_DATA";
    default: return "#N/A";
  }
}

bool IsGeneralFormat(std::string_view format) {
  if (format == kGeneralFormat) return true;
  return format.size() == 7 && StartsWithNoCase(format, 0, "general");
}

std::string GeneralNumberText(double value, int maxChars) {
  if (!std::isfinite(value)) return "";
  const std::string magnitude = GeneralMagnitude(std::fabs(value), maxChars);
  if (magnitude.empty()) return "";
  return (value < 0 && magnitude != "0") ? "-" + magnitude : magnitude;
}

std::string FormatValue(const Variant& value, std::string_view format, FormatOptions options) {
  switch (value.kind()) {
    case Variant::Kind::Empty:
    case Variant::Kind::Null: return "";
    case Variant::Kind::Boolean: return value.AsBool() ? "TRUE" : "FALSE";
    case Variant::Kind::Error: return ErrorText(value.AsError().code);
    case Variant::Kind::Object:
    case Variant::Kind::Array: Fail("an object or array has no formatted text");
    default: break;
  }
  const std::vector<Section> sections = ParseFormat(format);
  double number = 0;
  if (NumberOf(value, options, number)) return FormatNumber(number, sections, options.generalMaxChars);
  const std::string& text = value.AsString();
  if (sections.size() >= 4) return RenderText(text, sections[3]);
  if (sections[0].isText) return RenderText(text, sections[0]);
  return text;
}

bool IsDateFormat(std::string_view format) {
  try {
    return ParseFormat(format)[0].isDate;
  } catch (const NumberFormatError&) {
    return false;
  }
}

double DisplayWidth(std::string_view text) {
  double width = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i);
    const uint32_t cp = CodePoint(text, i, n);
    width += (cp < 0x1100 || (cp >= 0xFF61 && cp <= 0xFF9F)) ? 1 : 2;
    i += n;
  }
  return width;
}

std::string CellDisplayText(const Variant& value, std::string_view format, double columnWidth) {
  const int fits = static_cast<int>(std::floor(std::max(0.0, columnWidth) + 1e-9));
  const bool numeric = value.IsNumber() && value.kind() != Variant::Kind::Boolean;
  if (!numeric && value.kind() != Variant::Kind::Date) {
    try {
      return FormatValue(value, format);
    } catch (const NumberFormatError&) {
      return value.IsString() ? value.AsString() : ToText(value);
    }
  }
  if (fits == 0) return "";
  const std::string hashes(static_cast<size_t>(fits), '#');
  double number = 0;
  NumberOf(value, {}, number);
  FormatOptions options;
  options.generalMaxChars = std::min(11, number < 0 ? fits - 1 : fits);
  std::string text;
  try {
    if (IsGeneralFormat(format)) {
      text = options.generalMaxChars < 1 ? "" : GeneralNumberText(number, options.generalMaxChars);
      return text.empty() ? hashes : text;
    }
    text = FormatValue(value, format, options);
  } catch (const NumberFormatError&) {
    const bool dateLike = [&] {
      try {
        for (const auto& section : ParseFormat(format))
          if (section.isDate) return true;
      } catch (const NumberFormatError&) {
      }
      return false;
    }();
    if (dateLike) return hashes;  // a date format Excel cannot show for this number
    text = GeneralNumberText(number, std::max(1, options.generalMaxChars));
  }
  if (DisplayWidth(text) > fits) return hashes;
  return text;
}

}  // namespace torvimo::platform
