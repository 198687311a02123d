#include "kestrel/core/webencryption.h"

#include <cstring>
#include <limits>

#include "netmoor/core/crypto_utils.h"
#include "platform/hresult.h"
#include "platform/text.h"

namespace kestrel {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t HexPair(std::string_view s, size_t at) {
  const int hi = HexDigit(s[at]);
  const int lo = HexDigit(s[at + 1]);
  if (hi < 0 || lo < 0)
    throw platform::EConvertError("'$" + std::string(s.substr(at, 2)) + "' is not a valid integer value");
  return static_cast<uint8_t>(hi << 4 | lo);
}

}  // namespace

TWebKey WebKeyFromText(std::string_view keyText) {
  std::string digits;
  for (char c : keyText)
    if (c != '{' && c != '}' && c != '-') digits += c;
  TWebKey key{};
  if (digits.size() > 2 * key.size()) throw EWebEncryption("Key text holds more than 32 hexadecimal digits.");
  for (size_t i = 0; i < digits.size() / 2; ++i) key[i] = HexPair(digits, 2 * i);
  return key;
}

uint32_t WebCryptStream(int direction, const TWebKey& key, uint8_t encryptionType, platform::TMemoryStream& stream,
                        uint8_t padByte) {
  auto adapter = netmoor::SelectCryptoAdapter(encryptionType);
  if (!adapter) return encryptionType != 0 ? static_cast<uint32_t>(platform::E_INVALIDARG) : 0;
  adapter->SetKey(key.data(), static_cast<int32_t>(key.size()));
  adapter->SetPadByte(padByte);
  platform::TMemoryStream work;
  stream.SetPosition(0);
  work.LoadFromStream(stream);
  const uint32_t result = direction == 1 ? adapter->EncryptStream(&work) : adapter->DecryptStream(&work);
  stream.Clear();
  work.SetPosition(0);
  stream.LoadFromStream(work);
  stream.SetPosition(0);
  return result;
}

std::string WebStreamToHex(platform::TMemoryStream* stream) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  if (stream == nullptr) return hex;
  hex.reserve(static_cast<size_t>(stream->Size()) * 2);
  const uint8_t* p = stream->Memory();
  for (int64_t i = 0; i < stream->Size(); ++i) {
    hex += digits[p[i] >> 4];
    hex += digits[p[i] & 15];
  }
  return hex;
}

void WebHexToBuffer(std::string_view hex, uint8_t* buffer, size_t size) {
  if (hex.size() % 2 != 0) throw platform::Exception("UUDecode input string length must be a multiple of two.");
  for (size_t i = 0; i < size && 2 * i + 1 < hex.size(); ++i) buffer[i] = HexPair(hex, 2 * i);
}

void WebHexToStream(std::string_view hex, platform::TMemoryStream& stream) {
  stream.SetSize(static_cast<int64_t>(hex.size() / 2));
  WebHexToBuffer(hex, stream.Memory(), hex.size() / 2);
  stream.SetPosition(0);
}

std::u16string WebCryptText(std::u16string_view text, std::string_view keyText, bool encrypt) {
  const TWebKey key = WebKeyFromText(keyText);
  platform::TMemoryStream stream;
  if (encrypt) {
    const std::string bytes = platform::Utf16ToCp1252(text);
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw EWebEncryption("Query text too long.");
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    WebCryptStream(1, key, kWebEncryptionType, stream, kWebPadByte);
    stream.SetPosition(0);
    const std::string hex = WebStreamToHex(&stream);
    return std::u16string(hex.begin(), hex.end());
  }
  WebHexToStream(platform::Utf16ToCp1252(text), stream);
  WebCryptStream(0, key, kWebEncryptionType, stream, kWebPadByte);
  std::string plain(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  // The padding fills the last block only: at most 15 trailing pad bytes go,
  // a pad byte inside the text stays.
  size_t strip = 0;
  while (strip < 15 && strip < plain.size() && static_cast<uint8_t>(plain[plain.size() - 1 - strip]) == kWebPadByte)
    ++strip;
  plain.resize(plain.size() - strip);
  return platform::Cp1252ToUtf16(plain);
}

}  // namespace kestrel
