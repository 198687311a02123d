// A central-station operator program on the control link of PID 002A: it
// frames its packets (start byte 0xDF, PID 002A, LEN = payload + 9, two zero
// bytes, payload, CRC-16/MODBUS of all before it), logs in with a name, reads
// the session token and key out of the key block of the reply (AES-128-ECB
// under the password, 0xEE fill), and sends requests of the session: the
// sub-command, the 16-byte token, the fields, enciphered under the session
// key while the session is. Multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/link.h"

namespace sim {

class TCmsOperator {
 public:
  using TToken = std::array<uint8_t, 16>;
  explicit TCmsOperator(TLink& link) : FLink(link) {}

  // ---- Building -----------------------------------------------------------------------------
  static Bytes Frame(const Bytes& payload);
  static uint16_t Crc16Modbus(const uint8_t* data, size_t count);
  // Value as `width` little-endian bytes.
  static Bytes LE(uint64_t value, int width);
  static Bytes Join(std::initializer_list<Bytes> parts);
  // 0, encrypted, type, N, then the name block (4-byte length, characters) and the data.
  static Bytes LoginPayload(bool encrypted, uint8_t type, const std::string& name, const Bytes& data);
  // Sub-command, token, the fields as given, the data.
  static Bytes Body(uint8_t sub, const TToken& token, const Bytes& fields, const Bytes& data = {});
  // AES-128-ECB over whole blocks after a 0xEE fill.
  static void Encipher(const TToken& key, Bytes& data);
  // False for bytes that are not whole blocks.
  static bool Decipher(const TToken& key, Bytes& data);
  // The key of a text (its bytes, 0xEE after a short one, cut after 16).
  static TToken TextKey(const std::string& text);
  // The key of a GUID text: its 32 hex digits as 16 bytes in the order written.
  static TToken GUIDKey(const std::string& guid);

  // ---- The session ----------------------------------------------------------------------------
  bool Send(const Bytes& payload) { return FLink.Write(Frame(payload)); }
  bool SendLogin(bool encrypted, uint8_t type, const std::string& name, const Bytes& data) {
    FEncrypted = encrypted;
    return Send(LoginPayload(encrypted, type, name, data));
  }
  // A request of the session (its body enciphered when the session is).
  bool SendRequest(uint8_t sub, const Bytes& fields, const Bytes& data = {});
  // The next frame's payload; nothing on time-out, close or a bad frame.
  std::optional<Bytes> ReadPayload(int timeoutMs);
  // The log-in reply: its result; a success with a key block opens the session.
  bool ReadLoginReply(const std::string& password, uint32_t& result, int timeoutMs);
  // A reply of the session: its result and its deciphered body.
  bool ReadReply(uint32_t& result, Bytes& body, int timeoutMs);

  TToken Token{};
  TToken SessionKey{};
  int BadFrames = 0;

 private:
  TLink& FLink;
  Bytes FPending;
  bool FEncrypted = true;
};

}  // namespace sim
