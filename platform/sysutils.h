// Formatting and conversions with Delphi semantics (Format, IntToStr, StrToInt…).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/exception.h"

namespace platform {

// One argument of Format: an integer, a float, a text, a character or a pointer.
struct TVarRec {
  enum class Kind { Int, UInt, Float, Str, Char, Pointer, Bool };
  Kind kind;
  int64_t i = 0;
  uint64_t u = 0;
  long double f = 0;
  std::string_view s;
  const void* p = nullptr;

  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char>)
  TVarRec(T v) : kind(Kind::Int), i(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  TVarRec(T v) : kind(Kind::UInt), u(v) {}
  TVarRec(bool v) : kind(Kind::Bool), i(v ? 1 : 0) {}
  TVarRec(char c) : kind(Kind::Char), i(static_cast<unsigned char>(c)) {}
  TVarRec(float v) : kind(Kind::Float), f(v) {}
  TVarRec(double v) : kind(Kind::Float), f(v) {}
  TVarRec(long double v) : kind(Kind::Float), f(v) {}
  TVarRec(const char* v) : kind(Kind::Str), s(v ? v : "") {}
  TVarRec(const std::string& v) : kind(Kind::Str), s(v) {}
  TVarRec(std::string_view v) : kind(Kind::Str), s(v) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  TVarRec(T* v) : kind(Kind::Pointer), p(v) {}
  TVarRec(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}
};

// Delphi Format: %[index:][-][width][.prec]type with d u e f g n m p s x
// (type letters in either case); '*' takes index/width/precision from the
// arguments; "%%" is a '%'. Delphi differences from printf kept here: %x prints
// upper case; precision on d/u/x is a minimum digit count ("%.d" of 0 = "0",
// "%0.4d" = width 0, 4 digits); there is no '0' flag; %p prints
// 2*sizeof(void*) upper-case hex digits; %s precision cuts the text.
// A Bool argument is accepted by d/u/x as 0/1 (C++ has no Ord()); any other
// mismatch raises EConvertError "Format '<fmt>' invalid or incompatible with
// argument", and a missing argument "No argument for format '<fmt>'".
// Floats: %f/%n/%m default 2 decimals (%n with ',' thousands, %m as "$1,234.50"
// / "($1.00)"), %e "-d.dddE+ddd" with 15 digits by default, %g as FloatToStr
// with the given precision.
std::string FormatV(std::string_view format, std::span<const TVarRec> args);

template <class... Args>
std::string Format(std::string_view format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatV(format, {});
  } else {
    const TVarRec a[] = {TVarRec(args)...};
    return FormatV(format, a);
  }
}

// ---- Integer and Boolean conversions ------------------------------------

std::string IntToStr(int32_t value);
std::string IntToStr(int64_t value);
std::string IntToStr(uint32_t value);
std::string IntToStr(uint64_t value);
// Upper-case hex with at least `digits` digits. A negative value prints the
// two's complement of its own width, as Delphi's Integer and Int64 overloads
// do: IntToHex(int32_t(-1), 2) = "FFFFFFFF", IntToHex(int64_t(-1), 2) = 16 F.
std::string IntToHex(int32_t value, int digits);
std::string IntToHex(int64_t value, int digits);
std::string IntToHex(uint32_t value, int digits);
std::string IntToHex(uint64_t value, int digits);

// Delphi Val rules: leading blanks, optional '-'/'+', then decimal digits or
// hex after "$", "0x"/"0X" or "x"/"X". Decimal must fit the type; hex may use
// all bits ("$FFFFFFFF" = -1 for 32 bits). Nothing may follow the digits.
// StrToInt/StrToInt64 raise EConvertError "'<s>' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
bool TryStrToInt(std::string_view s, int32_t& value);
int64_t StrToInt64(std::string_view s);
int64_t StrToInt64Def(std::string_view s, int64_t def);
bool TryStrToInt64(std::string_view s, int64_t& value);

// "True"/"False" (any case) and integers (0 = false); EConvertError
// "'<s>' is not a valid boolean value" otherwise.
bool StrToBool(std::string_view s);
bool StrToBoolDef(std::string_view s, bool def);
bool TryStrToBool(std::string_view s, bool& value);
// useBoolStrs: "True"/"False"; otherwise "-1"/"0" as in Delphi.
std::string BoolToStr(bool b, bool useBoolStrs = false);

// Delphi FloatToStr: 15 significant digits, trailing zeros removed, fixed
// unless the exponent is >= 15 or < -4 ("1E20", "1E-5"); '.' as separator;
// "NAN", "INF", "-INF".
std::string FloatToStr(double value);

// ---- Strings (ASCII, byte-wise; 1252 bytes >= 0x80 are left alone) ------

// Cut characters <= ' ' (control characters and blank) at the ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// <0, 0, >0; CompareText ignores ASCII case, CompareStr compares bytes.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

}  // namespace platform
