// Helpers of the stack tests: an independent CRC-16/MODBUS, frame building,
// and a fake child handler.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/stack/frame.h"

namespace stacktest {

using Bytes = std::vector<uint8_t>;

// Table-driven CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF), written
// apart from the library's bitwise one.
inline uint16_t ModbusCRC(const Bytes& data, size_t count) {
  // Built once, on the first call, and shared by later calls.
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i;
      // Eight shifts work one byte through the register, applying 0xA001 when the bit shifted out
      // is 1; entry 1 becomes 0xC0C1.
      for (int k = 0; k < 8; ++k) r = (r >> 1) ^ ((r & 1) ? 0xA001u : 0u);
      t[i] = static_cast<uint16_t>(r);
    }
    return t;
  }();
  uint16_t crc = 0xFFFF;
  // There is no bounds check, so count must not exceed data.size(). A count of 0 returns the
  // initial 0xFFFF.
  for (size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
  return crc;
}

inline Bytes Frame(uint16_t pid, const Bytes& payload, const Bytes& src = {}, const Bytes& dst = {}) {
  // The length field covers the whole frame: 7 header bytes, both addresses, the payload and 2 CRC
  // bytes. Three payload bytes without addresses give 12, sent as 0C 00.
  const size_t len = 9 + src.size() + dst.size() + payload.size();
  Bytes f = {0xDE,
             static_cast<uint8_t>(pid),
             static_cast<uint8_t>(pid >> 8),
             static_cast<uint8_t>(len),
             static_cast<uint8_t>(len >> 8),
             static_cast<uint8_t>(src.size()),
             static_cast<uint8_t>(dst.size())};
  f.insert(f.end(), src.begin(), src.end());
  f.insert(f.end(), dst.begin(), dst.end());
  f.insert(f.end(), payload.begin(), payload.end());
  // Taken before the CRC bytes are appended, so it covers everything from 0xDE to the last payload
  // byte; it then goes out low byte first.
  const uint16_t crc = ModbusCRC(f, f.size());
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

inline void Put(netmoor::TKvMemoryStream& s, const Bytes& b) {
  s.Clear();
  // An empty vector may have a null data(), so nothing is written and the stream stays cleared.
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  // Rewinds, so the code under test reads from the first byte.
  s.SetPosition(0);
}

// Copies the whole content from the start, whatever the stream's current position.
inline Bytes Get(netmoor::TKvMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// Each byte is followed by a space, the last one too: {0x0A, 0xFF} gives "0A FF ".
inline std::string Hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (uint8_t x : b) {
    out += d[x >> 4];
    out += d[x & 15];
    out += ' ';
  }
  return out;
}

// A child that records what reaches it and answers with fixed codes.
class TFakeChild : public netmoor::TPIDXXXX_Protocol, public netmoor::IKvLiveEventsProcessor {
 public:
  TFakeChild(netmoor::TPIDXXXX_Protocol_Config* config, uint16_t pid, uint32_t processResult = 0)
      : TPIDXXXX_Protocol(config), FResult(processResult) {
    PID = pid;
    CurrentPID = pid;
  }
  uint32_t Prepare(netmoor::TKvMemoryStream*, netmoor::TKvCustomMessage*) override {
    // The answer is the low byte of PID and a fixed 0xAB, so PID 0x0008 yields 08 AB and a test
    // can tell which child prepared it.
    FWorkStream->Clear();
    FWorkStream->WriteByte(static_cast<uint8_t>(PID));
    FWorkStream->WriteByte(0xAB);
    return 0;
  }
  uint32_t Process(netmoor::TKvMemoryStream* stream, netmoor::TKvCustomMessage*) override {
    Processed = Get(*stream);
    ++ProcessCalls;
    return FResult;
  }
  uint32_t ProcessLiveEvents(uint16_t pid, netmoor::TKvMemoryStream* stream, netmoor::TKvCustomMessage*) override {
    LivePID = pid;
    Processed = Get(*stream);
    return netmoor::S_CN_STACK_LIVE_EVENT;
  }
  // Holds the latest stream from either Process or ProcessLiveEvents; ProcessCalls counts the
  // former only, and LivePID stays 0 until the latter runs.
  Bytes Processed;
  int ProcessCalls = 0;
  uint16_t LivePID = 0;

 private:
  uint32_t FResult;
};

}  // namespace stacktest

namespace stacktest {
inline Bytes Cat2(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
}  // namespace stacktest
