// The library's XXTEA variant (three-term mixing function) over byte arrays
// and streams with a 16-byte key. Results: 0 = nothing done, else the length
// of the data afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/streams.h"

namespace netmoor {

inline constexpr uint8_t XXTEAPadByte = 0xEE;

// Pads with 0xEE (to 8 bytes when shorter than 4, else by 4 - length mod 4,
// so 1 to 7 bytes) and enciphers; padCount is the bytes added.
int32_t XXTEAEncryptBytes(std::span<const uint8_t> key, std::vector<uint8_t>& data, uint8_t& padCount);

// Deciphers and cuts padCount bytes. Refused (0, data unchanged): a key that
// is not 16 bytes, data that is not whole 32-bit words or shorter than 8
// bytes, a pad count above 8 or not shorter than the data, and fill bytes
// that are not 0xEE after deciphering (a wrong key or pad count).
int32_t XXTEADecryptBytes(std::span<const uint8_t> key, std::vector<uint8_t>& data, uint8_t padCount);

// The whole input from its start (its position is restored) through the
// byte routine; on success the output is emptied and gets the result.
int32_t XXTEAEncryptStream(std::span<const uint8_t> key, platform::TStream* input, platform::TStream* output,
                           uint8_t& padCount);
int32_t XXTEADecryptStream(std::span<const uint8_t> key, platform::TStream* input, platform::TStream* output,
                           uint8_t padCount);

}  // namespace netmoor
