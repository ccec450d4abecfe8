// The value an automation call passes and returns: the kinds a COM VARIANT holds
// that Torvimo meets (Excel cells, WMI properties, speech tokens).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvimo::platform {

class Dispatch;
using DispatchRef = std::shared_ptr<Dispatch>;

struct NullValue {
  bool operator==(const NullValue&) const = default;
};

// An OLE date: days since 1899-12-30, the fraction being the time of day.
struct DateValue {
  double serial = 0;
  bool operator==(const DateValue&) const = default;
};

// A cell error such as #N/A (VT_ERROR with Excel's code, e.g. 2042).
struct ErrorValue {
  int32_t code = 0;
  bool operator==(const ErrorValue&) const = default;
};

class Variant {
 public:
  enum class Kind { Empty, Null, Boolean, Integer, Long, Double, Date, String, Error, Object, Array };

  Variant() = default;
  Variant(NullValue v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(DateValue v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(ErrorValue v) : value_(v) {}
  Variant(DispatchRef v) : value_(std::move(v)) {}
  Variant(std::vector<Variant> items)
      : value_(std::make_shared<const std::vector<Variant>>(std::move(items))) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool IsEmpty() const { return kind() == Kind::Empty; }
  bool IsNull() const { return kind() == Kind::Null; }
  bool IsObject() const { return kind() == Kind::Object; }
  bool IsString() const { return kind() == Kind::String; }
  // Boolean, Integer, Long or Double; not a date, not a text that reads as a number.
  bool IsNumber() const;

  bool AsBool() const { return std::get<bool>(value_); }
  int16_t AsInteger() const { return std::get<int16_t>(value_); }
  int32_t AsLong() const { return std::get<int32_t>(value_); }
  double AsDouble() const { return std::get<double>(value_); }
  DateValue AsDate() const { return std::get<DateValue>(value_); }
  const std::string& AsString() const { return std::get<std::string>(value_); }
  ErrorValue AsError() const { return std::get<ErrorValue>(value_); }
  const DispatchRef& AsDispatch() const { return std::get<DispatchRef>(value_); }
  const std::vector<Variant>& AsArray() const { return *std::get<ArrayRef>(value_); }

  // Same kind and same value; objects compare by identity.
  bool operator==(const Variant& other) const;

 private:
  using ArrayRef = std::shared_ptr<const std::vector<Variant>>;
  std::variant<std::monostate, NullValue, bool, int16_t, int32_t, double, DateValue, std::string,
               ErrorValue, DispatchRef, ArrayRef>
      value_;
};

// Conversions with the rules of late-bound automation callers (VBA's CStr, CLng, CDbl).
// Each throws AutomationError: 13 for a type mismatch, 6 for an overflow, 94 for Null.

// A number's text form: no thousands separators, at most 15 significant digits,
// "." as decimal point, exponent form outside 1E-5..1E15 (1.5E-05); True/False for
// logical values; a date as yyyy/mm/dd [h:mm:ss]; "" for Empty.
std::string ToText(const Variant& v);
// Whole number, halves rounded to even (2.5 -> 2, 3.5 -> 4); text is read as a number.
int32_t ToLong(const Variant& v);
double ToDouble(const Variant& v);
bool ToBool(const Variant& v);

// How a text reads as a number the VBA way (CDbl, CLng, IsNumeric).
enum class NumberReading { Number, NotANumber, Overflow };
using LocaleNumberReader = NumberReading (*)(std::string_view text, double& out);

// Reads a text as a number as VBA's own conversion reads it in the user's locale: the
// desktop's conversion when one was put in place (Windows: VarR8FromStr), else
// ReadJapaneseNumber. Every VBA-like conversion of the program goes through here.
NumberReading ReadLocaleNumber(std::string_view text, double& out);
// True when ReadLocaleNumber gives a number.
bool ParseLocaleNumber(std::string_view text, double& out);
// Puts the desktop's own conversion in place; nullptr goes back to ReadJapaneseNumber.
void UseLocaleNumberReader(LocaleNumberReader reader);

// That conversion's rules for the Japanese locale, portable: full-width forms read as
// their ASCII forms (digits, signs, "&H", blanks); blanks around; a sign before or
// after the number, or parentheses for a negative one; the currency sign ("\", "¥" or
// "￥") before or after; "," group separators after the first digit, "." as decimal
// point, an exponent; "&H" hexadecimal and "&O" octal (32-bit, &HFFFFFFFF is -1).
NumberReading ReadJapaneseNumber(std::string_view text, double& out);
// A number in the text form of ToText.
std::string FormatNumberText(double value);

}  // namespace torvimo::platform
