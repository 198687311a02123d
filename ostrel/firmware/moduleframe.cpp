#include "ostrel/firmware/moduleframe.h"

#include <algorithm>
#include <span>

#include "ostrel/firmware/rijndael.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

TSessionKey PasswordKey(const std::string& password) {
  TSessionKey key;
  key.fill(RijndaelKeyFill);
  std::copy_n(password.begin(), std::min<size_t>(password.size(), key.size()), key.begin());
  return key;
}

TSessionKey KeyFromText(const std::string& text) { return PasswordKey(text); }

void BuildModuleFrame(TComBuffer& frame, const uint8_t* payload, int64_t count, const TFrameHeader& h) {
  count = std::clamp<int64_t>(count, 0, 0xFFFF);
  frame.Reset(kFrameHeaderSize + count, kFrameFill);
  uint8_t* f = frame.Memory();
  f[0] = kFrameStart;
  f[1] = static_cast<uint8_t>(count);
  f[2] = static_cast<uint8_t>(count >> 8);
  f[3] = h.Command == mcPassThrough ? 4 : 3;
  f[4] = static_cast<uint8_t>(kFlagAlways | (h.Enciphered ? kFlagEnciphered : 0) |
                              (h.KeepAlive ? kFlagKeepAlive : 0) | (h.Exchange2 ? kFlagExchange2 : 0));
  f[5] = h.Command;
  f[6] = h.Argument;
  f[7] = h.Exchange2 ? 1 : static_cast<uint8_t>(h.TimeoutMs / 100);
  if (count > 0) std::copy_n(payload, count, f + kFrameHeaderSize);
}

void CipherFrame(TComBuffer& frame, const TSessionKey& key, bool encipher) {
  int64_t size = frame.Size();
  if (size < kFrameHeaderSize)
    throw platform::Exception("TIPModuleConnector.DoCryptStream: Stream is too small... Aborting");
  if (encipher && size % 16 != 0) {
    const int64_t padded = (size + 15) / 16 * 16;
    frame.SetSize(padded);
    std::fill(frame.Memory() + size, frame.Memory() + padded, kFrameFill);
    size = padded;
  }
  for (int64_t at = kFrameHeaderSize; at < size; at += 16) {
    if (at + 16 > size) throw platform::EReadError("Stream read error");
    std::span<uint8_t, 16> block(frame.Memory() + at, 16);
    if (encipher)
      RijndaelEncryptBlock(key, block, 16);
    else
      RijndaelDecryptBlock(key, block, 16);
  }
}

const std::array<uint8_t, 16>& RefusalFrame() {
  static const std::array<uint8_t, 16> refusal = {0xAA, 0x00, 0x00, 0x01, 0x00, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return refusal;
}

bool IsRefusalFrame(const uint8_t* data, int64_t size) {
  return data && size == 16 && std::equal(RefusalFrame().begin(), RefusalFrame().end(), data);
}

int32_t FrameWireLength(const uint8_t* header) {
  const int32_t length = FramePayloadLength(header);
  return (header[4] & kFlagEnciphered) ? (length + 15) / 16 * 16 : length;
}

uint8_t DecodeModuleFrame(TComBuffer& frame, const TSessionKey& key, bool redactDumps) {
  if (frame.Size() < kFrameHeaderSize || frame.Memory()[0] != kFrameStart) return resFailure;
  const uint8_t* h = frame.Memory();
  if (FramePayloadLength(h) > kFrameMaxPayload || frame.Size() != kFrameHeaderSize + FrameWireLength(h))
    return resFailure;
  if (h[4] & kFlagEnciphered) {
    DumpFrame("DECRYPT(IN)", frame.Memory(), frame.Size(), redactDumps);
    CipherFrame(frame, key, false);
    DumpFrame("DECRYPT(OUT)", frame.Memory(), frame.Size(), redactDumps);
  }
  return IsRefusalFrame(frame.Memory(), frame.Size()) ? uint8_t{resRefusalFrame} : uint8_t{resSuccess};
}

void DumpFrame(const std::string& label, const uint8_t* frame, int64_t size, bool redact) {
  const int64_t shown = redact ? std::min<int64_t>(size, kFrameHeaderSize) : size;
  for (int64_t line = 0; line < shown || (line == 0 && shown == 0); line += 16) {
    std::string text = label + ": ";
    for (int64_t i = line; i < std::min<int64_t>(shown, line + 16); ++i) text += platform::Format(" %.2X", frame[i]);
    platform::OutputDebugString(text);
  }
  if (redact && size > shown)
    platform::OutputDebugString(label + ": " + platform::Format("(%d payload bytes not shown)", int(size - shown)));
}

}  // namespace ostrel
