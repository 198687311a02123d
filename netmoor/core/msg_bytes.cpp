#include "netmoor/core/msg_bytes.h"

#include <algorithm>
#include <cstring>

#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t DecodePair(const std::string& text, size_t i) {
  const int hi = HexValue(text[i]);
  const int lo = HexValue(text[i + 1]);
  if (hi < 0 || lo < 0) throw platform::EConvertError("'" + text.substr(i, 2) + "' is not a valid hex value");
  return static_cast<uint8_t>(hi << 4 | lo);
}

void CheckEven(const std::string& text) {
  if (text.size() % 2 != 0)
    throw platform::EConvertError("MsgUUDecode input ansistring length must be a multiple of two.");
}

// Reads the whole stream from its start and puts the position back.
std::vector<uint8_t> WholeStream(platform::TStream& stream) {
  const int64_t pos = stream.Position();
  stream.SetPosition(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(pos);
  return bytes;
}

}  // namespace

bool IsStreamAtEnd(platform::TStream* stream) { return !stream || stream->Position() >= stream->Size(); }

bool IsStreamEmpty(platform::TStream* stream) { return !stream || stream->Size() == 0; }

void ByteArrayToStream(const TByteArray& bytes, platform::TMemoryStream& stream) {
  stream.Clear();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void StreamToByteArray(platform::TStream& stream, TByteArray& bytes) {
  stream.SetPosition(0);
  bytes = WholeStream(stream);
  stream.SetPosition(0);
}

void StringToByteArray(const std::string& text, int32_t length, TByteArray& bytes) {
  bytes.assign(static_cast<size_t>(std::max(length, 0)), 0);
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
}

std::string ZeroPadLeft(const std::string& text, int32_t n) {
  if (n <= 0) return {};
  const size_t want = static_cast<size_t>(n);
  if (text.size() >= want) return text.substr(text.size() - want);
  return std::string(want - text.size(), '0') + text;
}

std::string MsgUUEncode(const uint8_t* buffer, int32_t n) {
  std::string out;
  if (!buffer || n <= 0) return out;
  out.reserve(static_cast<size_t>(n) * 2);
  for (int32_t i = 0; i < n; ++i) {
    out += kHex[buffer[i] >> 4];
    out += kHex[buffer[i] & 0x0F];
  }
  return out;
}

int32_t MsgUUDecode(const std::string& text, uint8_t* buffer, int32_t n) {
  CheckEven(text);
  if (!buffer || n <= 0) return 0;
  const int32_t count = std::min<int32_t>(n, static_cast<int32_t>(text.size() / 2));
  for (int32_t i = 0; i < count; ++i) buffer[i] = DecodePair(text, static_cast<size_t>(i) * 2);
  return count;
}

void MsgUUDecode(const std::string& text, platform::TMemoryStream& stream) {
  CheckEven(text);
  stream.Clear();
  stream.SetSize(static_cast<int64_t>(text.size() / 2));
  for (size_t i = 0; i < text.size(); i += 2) stream.Memory()[i / 2] = DecodePair(text, i);
  stream.SetPosition(0);
}

std::string StreamToHexStr(platform::TStream& stream) {
  const auto bytes = WholeStream(stream);
  return MsgUUEncode(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string StreamToCharStr(platform::TStream& stream) {
  const auto bytes = WholeStream(stream);
  return std::string(bytes.begin(), bytes.end());
}

std::string StreamReadLString(platform::TStream& stream) {
  int32_t len = 0;
  if (stream.Read(&len, 4) != 4 || len <= 0) return {};
  if (len > stream.Size() - stream.Position()) return {};
  std::string s(static_cast<size_t>(len), '\0');
  if (stream.Read(s.data(), len) != len) return {};
  return s;
}

void MaskedHexToBytes(const std::string& text, uint8_t bytes[8], uint16_t& mask) {
  const std::string digits = text.size() > 16 ? text.substr(text.size() - 16) : text;
  const size_t supplied = digits.size();
  const std::string padded = std::string(16 - supplied, '0') + digits;
  mask = 0;
  for (int i = 0; i < 8; ++i) {
    int v[2];
    for (int k = 0; k < 2; ++k) {
      const char c = padded[static_cast<size_t>(2 * i + k)];
      v[k] = c == '#' ? 0 : HexValue(c);
      if (v[k] < 0) throw platform::EConvertError("'" + text + "' is not a valid hex value");
    }
    bytes[i] = static_cast<uint8_t>(v[0] << 4 | v[1]);
    // A byte counts as supplied when the text gave at least one of its digits.
    if (static_cast<size_t>(16 - 2 * i) <= supplied + 1) mask |= static_cast<uint16_t>(3u << (14 - 2 * i));
  }
}

void MaskedBytesToHex(const uint8_t bytes[8], uint16_t mask, std::string& text) {
  text.assign(16, '0');
  for (int i = 0; i < 8; ++i) {
    text[static_cast<size_t>(2 * i)] = kHex[bytes[i] >> 4];
    text[static_cast<size_t>(2 * i + 1)] = kHex[bytes[i] & 0x0F];
  }
  for (int k = 0; k < 16; ++k)
    if (!(mask & (1u << k))) text[static_cast<size_t>(k)] = '#';
}

uint32_t CopyMaskedBytes(platform::TCustomMemoryStream* destination, platform::TCustomMemoryStream* source,
                         platform::TCustomMemoryStream* mask, int32_t start) {
  if (!destination || !source || !mask || destination->Size() == 0) return static_cast<uint32_t>(platform::E_FAIL);
  const int64_t entries = mask->Size() / 4;
  for (int64_t i = 0; i < entries; ++i) {
    int32_t m;
    std::memcpy(&m, mask->Memory() + i * 4, 4);
    if (m != -1) continue;
    const int64_t from = start + i;
    if (i >= destination->Size() || from < 0 || from >= source->Size()) continue;
    destination->Memory()[i] = source->Memory()[from];
  }
  return 0;
}

}  // namespace netmoor
