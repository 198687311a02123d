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

}  // namespace platform
