#include "sim/cms_operator.h"

#include <nettle/aes.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {

uint16_t TCmsOperator::Crc16Modbus(const uint8_t* data, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

Bytes TCmsOperator::Frame(const Bytes& payload) {
  const size_t length = payload.size() + 9;
  Bytes f = {0xDF, 0x2A, 0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0};
  f.insert(f.end(), payload.begin(), payload.end());
  const uint16_t crc = Crc16Modbus(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

Bytes TCmsOperator::LE(uint64_t value, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return b;
}

Bytes TCmsOperator::Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes TCmsOperator::LoginPayload(bool encrypted, uint8_t type, const std::string& name, const Bytes& data) {
  const Bytes block = Join({LE(name.size(), 4), Bytes(name.begin(), name.end())});
  return Join({{0, static_cast<uint8_t>(encrypted ? 1 : 0), type}, LE(block.size(), 2), block, data});
}

Bytes TCmsOperator::Body(uint8_t sub, const TToken& token, const Bytes& fields, const Bytes& data) {
  return Join({{sub}, Bytes(token.begin(), token.end()), fields, data});
}

void TCmsOperator::Encipher(const TToken& key, Bytes& data) {
  while (data.size() % 16) data.push_back(0xEE);
  aes128_ctx ctx;
  aes128_set_encrypt_key(&ctx, key.data());
  aes128_encrypt(&ctx, data.size(), data.data(), data.data());
}

bool TCmsOperator::Decipher(const TToken& key, Bytes& data) {
  if (data.empty() || data.size() % 16) return false;
  aes128_ctx ctx;
  aes128_set_decrypt_key(&ctx, key.data());
  aes128_decrypt(&ctx, data.size(), data.data(), data.data());
  return true;
}

TCmsOperator::TToken TCmsOperator::TextKey(const std::string& text) {
  TToken key;
  key.fill(0xEE);
  std::copy_n(text.begin(), std::min<size_t>(16, text.size()), key.begin());
  return key;
}

TCmsOperator::TToken TCmsOperator::GUIDKey(const std::string& guid) {
  std::string hex;
  for (char c : guid)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  TToken key{};
  for (size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return key;
}

bool TCmsOperator::SendRequest(uint8_t sub, const Bytes& fields, const Bytes& data) {
  Bytes body = Body(sub, Token, fields, data);
  if (FEncrypted) Encipher(SessionKey, body);
  return Send(body);
}

std::optional<Bytes> TCmsOperator::ReadPayload(int timeoutMs) {
  uint8_t buffer[2048];
  for (;;) {
    if (FPending.size() >= 5) {
      const size_t length = FPending[3] | (FPending[4] << 8);
      if (FPending[0] != 0xDF || length < 9) {
        ++BadFrames;
        FPending.clear();
        return std::nullopt;
      }
      if (FPending.size() >= length) {
        Bytes frame(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(length));
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(length));
        const uint16_t crc = static_cast<uint16_t>(frame[length - 2] | (frame[length - 1] << 8));
        if (crc != Crc16Modbus(frame.data(), length - 2) || frame[1] != 0x2A || frame[2] != 0) {
          ++BadFrames;
          return std::nullopt;
        }
        return Bytes(frame.begin() + 7, frame.end() - 2);
      }
    }
    const int n = FLink.Read(buffer, sizeof buffer, timeoutMs);
    if (n <= 0) return std::nullopt;
    FPending.insert(FPending.end(), buffer, buffer + n);
  }
}

bool TCmsOperator::ReadLoginReply(const std::string& password, uint32_t& result, int timeoutMs) {
  const std::optional<Bytes> p = ReadPayload(timeoutMs);
  if (!p || p->size() < 5 || (*p)[4] != 0) return false;
  result = static_cast<uint32_t>((*p)[0] | ((*p)[1] << 8) | ((*p)[2] << 16) | (static_cast<uint32_t>((*p)[3]) << 24));
  if (p->size() == 5) return true;
  Bytes block(p->begin() + 5, p->end());
  if (FEncrypted) {
    if (!Decipher(TextKey(password), block) || block.size() < 32) return false;
    std::copy_n(block.begin(), 16, Token.begin());
    std::copy_n(block.begin() + 16, 16, SessionKey.begin());
  } else {
    if (block.size() != 16) return false;
    std::copy_n(block.begin(), 16, Token.begin());
  }
  return true;
}

bool TCmsOperator::ReadReply(uint32_t& result, Bytes& body, int timeoutMs) {
  const std::optional<Bytes> p = ReadPayload(timeoutMs);
  if (!p || p->size() < 4) return false;
  result = static_cast<uint32_t>((*p)[0] | ((*p)[1] << 8) | ((*p)[2] << 16) | (static_cast<uint32_t>((*p)[3]) << 24));
  body.assign(p->begin() + 4, p->end());
  if (FEncrypted && !body.empty()) return Decipher(SessionKey, body);
  return true;
}

}  // namespace sim
