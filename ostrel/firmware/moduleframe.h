// The IP-module frame shared by the IP and GPRS connections: a 16-byte header
// (0xAA, payload length, kind, flags, command, argument, time-out, 0xEE fill)
// and a payload enciphered block by block under the session key.
//
// The link cipher is fixed by the module firmware: the key is the password
// (or the session key the module hands out) over a fixed fill, each block is
// enciphered on its own (ECB) and nothing authenticates a frame. It hides the
// payload from a passive listener only; it gives no integrity, so a changed or
// replayed frame is not detected here. It is kept for compatibility with the
// modules and lives only in this unit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ostrel/firmware/protocol.h"

namespace ostrel {

inline constexpr uint8_t kFrameStart = 0xAA;
inline constexpr int32_t kFrameHeaderSize = 16;
inline constexpr int32_t kFrameMaxPayload = 1024;
inline constexpr uint8_t kFrameFill = 0xEE;

// Header byte 4.
enum : uint8_t {
  kFlagEnciphered = 0x01,
  kFlagKeepAlive = 0x02,
  kFlagExchange2 = 0x04,
  kFlagAlways = 0x08,
};

// Module commands.
enum : uint8_t {
  mcPassThrough = 0,
  mcLogin = 240,
  mcKeepAliveRequest = 242,
  mcStartKeepAlive = 243,
  mcStopKeepAlive = 244,
  mcPassThroughSetup = 248,
  mcSetBaud = 250,
  mcLogout = 255,
};

// Results of the module links beyond the common ones.
enum : uint8_t {
  resSocketError = 21,
  resLoginFailed = 22,
  resLookupUnreachable = 23,
  resInvalidPassword = 59,
  resConnectedToPcSoftware = 60,
  resConnectedViaWebPage = 61,
  resLoginRefused = 62,
  resRefusalFrame = 63,
};

using TSessionKey = std::array<uint8_t, 16>;

// The key before log-in: the password's first 16 characters over the key fill.
TSessionKey PasswordKey(const std::string& password);
// The first 16 characters of a key text (fill where the text is shorter).
TSessionKey KeyFromText(const std::string& text);

struct TFrameHeader {
  uint8_t Command = 0;
  uint8_t Argument = 0;
  bool Enciphered = false;
  bool KeepAlive = false;
  bool Exchange2 = false;
  int32_t TimeoutMs = 1000;  // byte 7 = ms / 100 unless Exchange2 (then 1)
};

// frame := header + payload (count bytes, at most 65535).
void BuildModuleFrame(TComBuffer& frame, const uint8_t* payload, int64_t count, const TFrameHeader& header);

// Enciphers (pads with 0xEE to whole blocks first) or deciphers every block
// after the 16-byte header in place. A frame shorter than one block raises
// platform::Exception "TIPModuleConnector.DoCryptStream: Stream is too small...
// Aborting"; a deciphered frame whose length is not a multiple of 16 raises
// the stream's read error.
void CipherFrame(TComBuffer& frame, const TSessionKey& key, bool encipher);

// The 16-byte refusal frame AA 00 00 01 00 FE and ten 00 bytes.
bool IsRefusalFrame(const uint8_t* data, int64_t size);
const std::array<uint8_t, 16>& RefusalFrame();

// Declared payload length of a header (bytes 1-2, low first).
inline int32_t FramePayloadLength(const uint8_t* header) { return header[1] | (header[2] << 8); }
// Bytes that follow the header on the wire: the length, rounded up to whole
// blocks when the payload is enciphered.
int32_t FrameWireLength(const uint8_t* header);

// Checks and deciphers one received frame (header and the wire bytes after
// it, exactly): 3 when it is no whole frame or declares more than 1024 payload
// bytes, 63 for the refusal frame, else 2 with the declared payload from byte
// 16 on. The payload is deciphered in place when bit 0 of byte 4 is set.
uint8_t DecodeModuleFrame(TComBuffer& frame, const TSessionKey& key, bool redactDumps);

// Debug lines of a frame: "<label>: " and " XX" per byte, 16 a line. With
// redact only the header is shown (frames that carry a password or a key).
void DumpFrame(const std::string& label, const uint8_t* frame, int64_t size, bool redact);

}  // namespace ostrel
