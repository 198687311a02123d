// The RKT3 memory key, the device side: a 37-byte connect block 5F 20 (zeros,
// sum) answered with 37 bytes that carry the largest write it takes in bytes
// 8-9; reads 51 00 09 00 start(2) size(2) sum answered with 51, the answer's
// length (2), 00, the start echoed, the data and the sum; writes 61 length(2)
// 00 start(2) data sum answered with 61 00 07 00 start(2) sum; the disconnect
// 70 00 05 05 sum echoed. A damaged or unknown command, or a write longer
// than it takes, gets the error answer 70 00 05 code sum (code 0 command,
// 3 EEPROM write, 4 EEPROM read). Every block ends in the 8-bit sum.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/link.h"

namespace sim {

class TMemoryKey {
 public:
  TMemoryKey() = default;

  // The answers to what has come so far (commands may arrive in pieces).
  Bytes Feed(const Bytes& chunk);
  // Serves a link until it closes or Stop; answers go out in pieces of
  // AnswerPiece bytes when it is set, each piece a write of its own.
  void Serve(TLink& link);
  void Stop() { FStop = true; }
  static uint8_t Sum8(const uint8_t* data, size_t count);

  std::mutex Lock;  // guards what follows
  std::vector<uint8_t> Memory = std::vector<uint8_t>(0x10000, 0);
  uint16_t MaxWrite = 64;
  size_t AnswerPiece = 0;
  // The next command gets the error answer with this code.
  void FailNext(uint8_t code);
  std::vector<Bytes> Commands;

  std::atomic<int> Connects{0};
  std::atomic<int> Reads{0};
  std::atomic<int> Writes{0};
  std::atomic<int> Disconnects{0};
  std::atomic<int> BadChecksums{0};

 private:
  Bytes Answer(const Bytes& command);
  Bytes Finish(Bytes answer) const;
  Bytes Error(uint8_t code) const { return Finish({0x70, 0x00, 0x05, code, 0x00}); }

  Bytes FInput;
  std::vector<uint8_t> FFail;
  std::atomic<bool> FStop{false};
};

}  // namespace sim
