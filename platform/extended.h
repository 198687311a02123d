// The 80-bit x87 extended float of the Delphi component-stream format, encoded
// and decoded portably (long double is never used).
// Layout, little-endian: bytes 0-7 the 64-bit mantissa with its explicit
// integer bit (bit 63), bytes 8-9 the 15-bit exponent (bias 16383) with the
// sign in the top bit. 1.0 = 00 00 00 00 00 00 00 80 FF 3F.
#pragma once

#include <cstdint>

namespace platform {

// Exact for every double (zeros keep their sign, subnormals are normalised,
// infinities stay infinities, NaN stays a quiet NaN with its payload).
void DoubleToExtended(double value, uint8_t out[10]);
// Rounds to nearest, ties to even. Values beyond the double range become
// +-infinity, values below its smallest subnormal become +-0; unnormal and
// denormal extended encodings are read by their value; a NaN stays a NaN.
double ExtendedToDouble(const uint8_t in[10]);

}  // namespace platform
