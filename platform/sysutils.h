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

// Delphi Format: %[index:][-][width][.prec]type with d u e f g n m p s x;
// '*' takes width/precision from the arguments; %x prints upper case; a
// specifier that does not fit its argument raises EConvertError.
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

std::string IntToStr(int64_t value);
// Upper-case hex with at least `digits` digits (negative values print their
// 64-bit two's complement, as Delphi's Int64 overload does).
std::string IntToHex(int64_t value, int digits);

// Decimal, "$hex", "0xhex"/"0Xhex", optional leading '-'/'+', leading blanks
// allowed. StrToInt raises EConvertError "'<s>' is not a valid integer value"
// when the text is no integer or does not fit 32 bits.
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

// Shortest text that reads back as the same double (Delphi prints 15 digits;
// "0", "1.5", "1E20", "1E-5" forms, '.' as the decimal separator).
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
