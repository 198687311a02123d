/*
 * Turns integers, booleans and floats into text and back, offers byte-wise string helpers, and
 * builds formatted strings from a list of tagged arguments. Integer conversions go through UDec,
 * UHex and ParseInt; the public functions around them pick the width and decide whether a failed
 * parse returns false, yields a default or throws EConvertError. Floats are expanded to 18 decimal
 * digits plus an exponent, rounded as text, then laid out in general, exponent or fixed style.
 * FormatV scans its format once from left to right and passes numeric fields to these same
 * helpers.
 */
#include "platform/sysutils.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

char UpChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LoChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Digits come out lowest first, so they are collected in buf and copied back in reverse. The loop
// runs at least once, which makes 0 print as "0". The largest 64-bit value has 20 digits and fits
// the buffer.
std::string UDec(uint64_t v) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  std::string r;
  while (n) r += buf[--n];
  return r;
}

// The digits argument is a minimum: UHex(255, 4) gives "00FF", while UHex(4096, 2) keeps all of
// "1000".
std::string UHex(uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  do {
    r.insert(r.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  if (digits > 0 && r.size() < static_cast<size_t>(digits)) r.insert(0, digits - r.size(), '0');
  return r;
}

std::string SDec(int64_t v) {
  // Negating after the cast to unsigned also works for the lowest int64_t, where -v would
  // overflow; the unsigned subtraction wraps to exactly 2^63.
  if (v < 0) return "-" + UDec(0 - static_cast<uint64_t>(v));
  return UDec(static_cast<uint64_t>(v));
}

// Delphi Val. bits = 32 or 64; result in `out` as two's complement of `bits`.
bool ParseInt(std::string_view s, int bits, int64_t& out) {
  // Blanks are skipped at the front only; a trailing blank reaches the digit loops and fails the
  // parse. The result is stored just before returning true, so a failed call leaves out unchanged.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  // The sign must come before the hex prefix: "-$10" gives -16, but "$-10" is rejected.
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Texts without digits, such as "", "-", "$" and "0x", fail here.
  if (i >= s.size()) return false;
  const uint64_t mask = bits == 64 ? ~uint64_t{0} : 0xFFFFFFFFull;
  uint64_t v = 0;
  if (hex) {
    for (; i < s.size(); ++i) {
      char c = UpChar(s[i]);
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      // Tested before the shift so that no set bit is pushed out of the type. With 32 bits, v is
      // 0x0FFFFFFF before the eighth digit of "$FFFFFFFF" and passes; a ninth digit would fail.
      if (v > (mask >> 4)) return false;
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (neg) v = (0 - v) & mask;
  } else {
    // The negative limit is one larger, so "-2147483648" fits 32 bits while "2147483648" does not.
    const uint64_t limit = bits == 64 ? (neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)
                                      : (neg ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c < '0' || c > '9') return false;
      uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests v * 10 + d > limit without computing the product, which could overflow. For 32 bits
      // and v = 214748364, a final 7 gives (2147483647 - 7) / 10 = 214748364 and passes; an 8
      // gives 214748363 and fails.
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
    }
    if (neg) v = (0 - v) & mask;
  }
  // Going through int32_t sign-extends bit 31, so 0xFFFFFFFF becomes -1 and not 4294967295.
  if (bits == 32) out = static_cast<int32_t>(static_cast<uint32_t>(v));
  else out = static_cast<int64_t>(v);
  return true;
}

[[noreturn]] void InvalidInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Decimal digits of |v| as Delphi's FloatToText sees them: 18 significant
// digits (v = d1.d2d3... * 10^exp), then rounded half away from zero.
void Digits18(long double v, std::string& digits, int& exp) {
  char buf[64];
  // One digit before the point and 17 after it make the 18. The sign is dropped here and added by
  // the callers. They must also filter out infinities and NaN first, since those print no digits.
  std::snprintf(buf, sizeof buf, "%.17Le", v < 0 ? -v : v);
  digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  exp = (*p == 'e') ? std::atoi(p + 1) : 0;
}

// Keeps `keep` significant digits of (digits, exp), rounding half up; keep may
// be 0 or negative (the value rounds to 0 or to one unit of the next place).
// Returns false when the result is zero.
bool RoundDigits(std::string& digits, int& exp, int keep) {
  // The value is less than a tenth of the last kept place, so rounding cannot reach it: 0.0004 to
  // two decimals has exp -4 and keep -1.
  if (keep < 0) {
    digits = "0";
    return false;
  }
  // Zeros fill up places beyond the known digits: 1E20 to two decimals asks for 21 + 2 = 23
  // digits.
  if (static_cast<size_t>(keep) >= digits.size()) {
    digits.append(keep - digits.size(), '0');
    return true;
  }
  // Read before the resize, which cuts this digit off.
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up) {
    // The carry turns trailing nines into zeros until another digit can take it. If all are nines,
    // "999" kept to two digits goes from "99" to "00" to "100", exp grows by one, and the pop
    // leaves "10".
    int k = keep - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      digits.insert(digits.begin(), '1');
      ++exp;
      // With keep 0 the new '1' is the whole result and must stay: 0.5 to no decimals becomes "1"
      // with exp 0.
      if (keep > 0) digits.pop_back();
    }
  }
  if (digits.empty()) {
    digits = "0";
    return false;
  }
  return true;
}

void Digits(long double v, int prec, std::string& digits, int& exp) {
  // RoundDigits' return value can be ignored: callers pass a prec of at least 1 and a non-zero v,
  // so the first digit is never 0.
  Digits18(v, digits, exp);
  RoundDigits(digits, exp, prec);
}

std::string NonFinite(long double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// Padding counts digits without the sign: ExpText(5, 3, true) gives "+005" and ExpText(-5, 0,
// false) gives "-5".
std::string ExpText(int e, int minDigits, bool plus) {
  std::string r = e < 0 ? "-" : (plus ? "+" : "");
  std::string d = UDec(static_cast<uint64_t>(e < 0 ? -e : e));
  if (d.size() < static_cast<size_t>(minDigits)) d.insert(0, minDigits - d.size(), '0');
  return r + d;
}

// Delphi ffGeneral with exponent digits 0.
std::string FloatGeneral(long double v, int prec) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (prec < 1) prec = 1;
  if (prec > 18) prec = 18;
  if (v == 0) return "0";
  std::string d;
  int e;
  Digits(v, prec, d, e);
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  std::string r = v < 0 ? "-" : "";
  // Computed after rounding, which may have raised e. For 1234.5, point is 4 and splits the digits
  // into "1234" and "5"; for 0.0001 it is -3, which puts three zeros before the "1".
  const int point = e + 1;  // digits before the decimal point
  if (point > prec || point < -3) {
    r += d[0];
    if (d.size() > 1) r += "." + d.substr(1);
    r += "E" + ExpText(e, 0, false);
  } else if (point <= 0) {
    r += "0." + std::string(-point, '0') + d;
  } else if (static_cast<size_t>(point) >= d.size()) {
    // Restores the integer zeros stripped above: 1200 arrives as "12" with point 4.
    r += d + std::string(point - d.size(), '0');
  } else {
    r += d.substr(0, point) + "." + d.substr(point);
  }
  return r;
}

std::string FloatExponent(long double v, int prec) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (prec < 1) prec = 1;
  if (prec > 18) prec = 18;
  std::string d;
  int e = 0;
  // Zero is given its digits directly and keeps exponent 0, so three digits print as "0.00E+000".
  if (v == 0) d.assign(prec, '0');
  else Digits(v, prec, d, e);
  std::string r = v < 0 ? "-" : "";
  r += d[0];
  // Trailing zeros stay, unlike in FloatGeneral, so the digit count always equals prec. 1234.5
  // with four digits gives "1.235E+003".
  if (d.size() > 1) r += "." + d.substr(1);
  return r + "E" + ExpText(e, 3, true);
}

std::string FloatFixed(long double v, int decimals, bool thousands) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  std::string d;
  int e = 0;
  bool nonZero = false;
  if (v != 0) {
    Digits18(v, d, e);
    // Keeps the e + 1 integer digits plus the decimals; for values below 1 this count can reach
    // zero or less, which RoundDigits handles.
    nonZero = RoundDigits(d, e, e + 1 + decimals);
  }
  // Integer part and fraction from the rounded digits.
  std::string ip, fp;
  if (!nonZero) {
    ip = "0";
    fp.assign(decimals, '0');
  } else {
    const int point = e + 1;
    std::string all = d;
    // For 0.05 with two decimals, d is "5" and point is -1; two zeros make "005", which splits
    // into "0" and "05".
    if (point <= 0) all.insert(0, -point + 1, '0');  // leading "0" before the point
    const size_t ipLen = point <= 0 ? 1 : static_cast<size_t>(point);
    // Makes up for the digit popped on a carry: 9.996 to two decimals rounds to "100" with point
    // 2, and one more zero gives "10" and "00".
    if (all.size() < ipLen + decimals) all.append(ipLen + decimals - all.size(), '0');
    ip = all.substr(0, ipLen);
    fp = all.substr(ipLen, decimals);
  }
  if (thousands) {
    std::string g;
    for (size_t k = 0; k < ip.size(); ++k) {
      // A comma goes wherever a multiple of three digits remains: in "1234567" that is before k =
      // 1 and k = 4.
      if (k && (ip.size() - k) % 3 == 0) g += ',';
      g += ip[k];
    }
    ip = g;
  }
  // The sign is dropped when nothing is left after rounding, so -0.001 to two decimals prints
  // "0.00".
  std::string r = (v < 0 && nonZero) ? "-" : "";
  r += ip;
  if (decimals > 0) r += "." + fp;
  return r;
}

}  // namespace

// ---- Integer and Boolean conversions --------------------------------------

std::string IntToStr(int32_t value) { return SDec(value); }
std::string IntToStr(int64_t value) { return SDec(value); }
std::string IntToStr(uint32_t value) { return UDec(value); }
std::string IntToStr(uint64_t value) { return UDec(value); }

// The cast to uint32_t comes first, because widening a negative int32_t directly would sign-extend
// it to 16 digits.
std::string IntToHex(int32_t value, int digits) { return UHex(static_cast<uint32_t>(value), digits); }
std::string IntToHex(int64_t value, int digits) { return UHex(static_cast<uint64_t>(value), digits); }
std::string IntToHex(uint32_t value, int digits) { return UHex(value, digits); }
std::string IntToHex(uint64_t value, int digits) { return UHex(value, digits); }

// On failure value keeps what it held before the call.
bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInt(s, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInt(s, 64, value); }

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!ParseInt(s, 64, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return ParseInt(s, 64, v) ? v : def;
}

bool TryStrToBool(std::string_view s, bool& value) {
  if (SameText(s, "True")) {
    value = true;
    return true;
  }
  if (SameText(s, "False")) {
    value = false;
    return true;
  }
  // Parsed with 64 bits, so hex forms and numbers beyond 32 bits count too; any non-zero value is
  // true, including the "-1" that BoolToStr writes.
  int64_t v;
  if (ParseInt(s, 64, v)) {
    value = v != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s) {
  bool b;
  if (!TryStrToBool(s, b)) throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
  return b;
}

bool StrToBoolDef(std::string_view s, bool def) {
  bool b;
  return TryStrToBool(s, b) ? b : def;
}

std::string BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? "True" : "False";
  return b ? "-1" : "0";
}

std::string FloatToStr(double value) { return FloatGeneral(value, 15); }

// ---- Strings ----------------------------------------------------------------

std::string TrimLeft(std::string_view s) {
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and would
  // be trimmed as blanks.
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

// The temporary from TrimRight lives until the full expression ends, so the view passed to
// TrimLeft stays valid.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpChar(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LoChar(c);
  return r;
}

// Folding to upper case affects the order as well as equality: '_' (0x5F) sorts after every
// letter. When one text is a prefix of the other, the shorter sorts first.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(UpChar(a[i]));
    int cb = static_cast<unsigned char>(UpChar(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match everywhere without advancing i, so the loop below would never
  // end.
  if (oldPattern.empty()) return std::string(s);
  const bool ic = flags & rfIgnoreCase;
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    bool match = s.size() - i >= oldPattern.size() &&
                 (ic ? SameText(s.substr(i, oldPattern.size()), oldPattern) : s.substr(i, oldPattern.size()) == oldPattern);
    // Scanning resumes after the matched text and never looks at the replacement, so replacing "a"
    // with "aa" terminates. Matches do not overlap: "aa" to "b" turns "aaa" into "ba".
    if (match) {
      r += newPattern;
      i += oldPattern.size();
      if (!(flags & rfReplaceAll)) {
        r += s.substr(i);
        return r;
      }
    } else {
      r += s[i++];
    }
  }
  return r;
}

// ---- Format -----------------------------------------------------------------

std::string FormatV(std::string_view format, std::span<const TVarRec> args) {
  auto invalid = [&]() -> EConvertError {
    return EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
  };
  // Shared by values and '*' entries, which are taken in order: "%*.*f" consumes width, precision,
  // then the number.
  size_t argIndex = 0;
  auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= args.size()) throw EConvertError("No argument for format '" + std::string(format) + "'");
    return args[argIndex++];
  };
  const size_t n = format.size();
  size_t i = 0;
  // Reads digits or '*'; returns false when neither is there.
  auto readNumber = [&](int64_t& v) -> bool {
    if (i < n && format[i] == '*') {
      ++i;
      const TVarRec& a = nextArg();
      if (a.kind == TVarRec::Kind::Int) v = a.i;
      else if (a.kind == TVarRec::Kind::UInt) v = static_cast<int64_t>(a.u);
      else throw invalid();
      return true;
    }
    if (i >= n || format[i] < '0' || format[i] > '9') return false;
    v = 0;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      // Stops v from growing past nine digits; further digits are consumed but ignored.
      if (v < 100000000) v = v * 10 + (format[i] - '0');
      ++i;
    }
    return true;
  };

  std::string out;
  while (i < n) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < n && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool left = false;
    int64_t width = 0, prec = -1, num = 0;
    if (i < n && format[i] == '-') {
      left = true;
      ++i;
    }
    bool haveNum = readNumber(num);
    if (!left && haveNum && i < n && format[i] == ':') {
      ++i;
      if (num < 0) throw invalid();
      // The index moves the running position, so later fields continue from it: "%1:d %d" prints
      // arguments 1 and 2, counted from 0.
      argIndex = static_cast<size_t>(num);
      haveNum = false;
      if (i < n && format[i] == '-') {
        left = true;
        ++i;
      }
      haveNum = readNumber(num);
    }
    if (haveNum) {
      width = num;
      // Reachable only through '*', since literal digits carry no sign; a negative width means
      // left alignment.
      if (width < 0) {
        left = true;
        width = -width;
      }
    }
    if (i < n && format[i] == '.') {
      ++i;
      prec = 0;
      // A lone '.' means precision 0, while a negative value from '*' restores the type's default.
      if (readNumber(num)) prec = num < 0 ? -1 : num;
    }
    // The format ended inside a field, as in "100%"; a literal percent sign at the end must be
    // doubled.
    if (i >= n) throw invalid();
    const char type = UpChar(format[i++]);
    std::string field;
    switch (type) {
      case 'D':
      case 'U':
      case 'X': {
        const TVarRec& a = nextArg();
        bool neg = false;
        uint64_t mag;
        if (a.kind == TVarRec::Kind::Int || a.kind == TVarRec::Kind::Bool) {
          if (type == 'D') {
            neg = a.i < 0;
            mag = neg ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
          } else {
            // A negative value prints as the two's complement of its width.
            mag = a.i >= INT32_MIN ? static_cast<uint32_t>(a.i) : static_cast<uint64_t>(a.i);
          }
        } else if (a.kind == TVarRec::Kind::UInt) {
          mag = a.u;
        } else {
          throw invalid();
        }
        field = type == 'X' ? UHex(mag, 0) : UDec(mag);
        // Zeros go in before the sign, so precision counts digits only: "%.4d" of -5 gives
        // "-0005".
        if (prec > 0 && field.size() < static_cast<size_t>(prec)) field.insert(0, prec - field.size(), '0');
        if (neg) field.insert(0, 1, '-');
        break;
      }
      case 'P': {
        const TVarRec& a = nextArg();
        if (a.kind != TVarRec::Kind::Pointer) throw invalid();
        field = UHex(reinterpret_cast<uintptr_t>(a.p), static_cast<int>(sizeof(void*) * 2));
        break;
      }
      case 'S': {
        const TVarRec& a = nextArg();
        if (a.kind == TVarRec::Kind::Str) field = std::string(a.s);
        else if (a.kind == TVarRec::Kind::Char) field = std::string(1, static_cast<char>(a.i));
        else throw invalid();
        if (prec >= 0 && field.size() > static_cast<size_t>(prec)) field.resize(prec);
        break;
      }
      case 'E':
      case 'F':
      case 'G':
      case 'N':
      case 'M': {
        const TVarRec& a = nextArg();
        // Integers are not converted, so passing 1 instead of 1.0 to "%f" throws.
        if (a.kind != TVarRec::Kind::Float) throw invalid();
        const long double v = a.f;
        switch (type) {
          case 'E': field = FloatExponent(v, prec < 0 ? 15 : static_cast<int>(prec)); break;
          case 'G': field = FloatGeneral(v, prec < 0 ? 15 : static_cast<int>(prec)); break;
          case 'F': field = FloatFixed(v, prec < 0 ? 2 : static_cast<int>(prec), false); break;
          case 'N': field = FloatFixed(v, prec < 0 ? 2 : static_cast<int>(prec), true); break;
          default: {
            // The magnitude is formatted first, and the parentheses depend on the rounded text:
            // -0.001 gives "$0.00", not "($0.00)". Non-finite values get no '$'.
            std::string body = FloatFixed(v < 0 ? -v : v, prec < 0 ? 2 : static_cast<int>(prec), true);
            if (!std::isfinite(v)) field = body;
            else if (v < 0 && body.find_first_not_of("0.,") != std::string::npos) field = "($" + body + ")";
            else field = "$" + body;
          }
        }
        break;
      }
      default:
        throw invalid();
    }
    // Width is a minimum; a longer field is never cut.
    if (field.size() < static_cast<size_t>(width)) {
      if (left) field.append(width - field.size(), ' ');
      else field.insert(0, width - field.size(), ' ');
    }
    out += field;
  }
  return out;
}

}  // namespace platform
