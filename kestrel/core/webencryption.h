// The enciphered query of the maker's web site: a query text enciphered with
// the maker's AES variant (type 1, pad byte 0xEE) under a 16-byte key read
// from a key text in GUID form, travelling as upper-case hexadecimal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/streams.h"

namespace kestrel {

class EWebEncryption : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

using TWebKey = std::array<uint8_t, 16>;

inline constexpr uint8_t kWebPadByte = 0xEE;
inline constexpr uint8_t kWebEncryptionType = 1;

// Removes every "{", "}" and "-", then reads the digits two a byte into the
// key (bytes past the digits stay 0). More than 32 digits would not fit the
// key: EWebEncryption; a pair that is not hexadecimal: EConvertError.
TWebKey WebKeyFromText(std::string_view keyText);

// Enciphers (direction 1) or deciphers (direction 0) the whole stream in place
// with the adapter of the encryption type; the enciphered form is padded with
// padByte to whole 16-byte blocks. An unknown type leaves the stream alone:
// E_INVALIDARG, or 0 for type 0. A stream to decipher that is not whole
// blocks stays as it is with the adapter's failure code.
uint32_t WebCryptStream(int direction, const TWebKey& key, uint8_t encryptionType, platform::TMemoryStream& stream,
                        uint8_t padByte);

// Each byte as two upper-case hexadecimal digits; nullptr gives "".
std::string WebStreamToHex(platform::TMemoryStream* stream);
// The stream becomes the bytes of the hexadecimal text, position at the start.
void WebHexToStream(std::string_view hex, platform::TMemoryStream& stream);
// An odd length raises "UUDecode input string length must be a multiple of
// two."; otherwise fills at most size bytes.
void WebHexToBuffer(std::string_view hex, uint8_t* buffer, size_t size);

// encrypt: the text (as code page 1252 bytes) enciphered, in hexadecimal;
// otherwise the hexadecimal text deciphered, without the trailing pad bytes.
std::u16string WebCryptText(std::u16string_view text, std::string_view keyText, bool encrypt);

}  // namespace kestrel
