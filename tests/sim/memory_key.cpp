/*
 * Plays the device end of a memory key protocol: bytes go in, answer blocks come out. Feed keeps
 * unfinished input between calls, cuts whole commands off its front and hands each one to Answer,
 * which checks the sum, then uses up a queued failure if there is one, and then acts on the
 * memory. Serve runs Feed over a link and can split an answer into several writes. Feed holds the
 * lock while Answer runs, so Answer takes none itself.
 */
#include "sim/memory_key.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {
// High byte first: 12 34 gives 0x1234.
uint16_t Word(const Bytes& c, size_t at) { return static_cast<uint16_t>(c[at] << 8 | c[at + 1]); }
}  // namespace

uint8_t TMemoryKey::Sum8(const uint8_t* data, size_t count) {
  uint8_t s = 0;
  for (size_t i = 0; i < count; ++i) s = static_cast<uint8_t>(s + data[i]);
  return s;
}

void TMemoryKey::FailNext(uint8_t code) {
  std::lock_guard g(Lock);
  FFail.push_back(code);
}

// The last byte is a placeholder that the sum of the others overwrites: 70 00 05 05 00 leaves as
// 70 00 05 05 7A.
Bytes TMemoryKey::Finish(Bytes answer) const {
  answer.back() = Sum8(answer.data(), answer.size() - 1);
  return answer;
}

Bytes TMemoryKey::Answer(const Bytes& c) {
  Commands.push_back(c);
  // A damaged command is refused before the failure queue is looked at, so it uses up no queued
  // code.
  if (Sum8(c.data(), c.size() - 1) != c.back()) {
    ++BadChecksums;
    return Error(0);
  }
  if (!FFail.empty()) {
    const uint8_t code = FFail.front();
    FFail.erase(FFail.begin());
    return Error(code);
  }
  switch (c[0]) {
    case 0x5F: {
      ++Connects;
      Bytes a(37, 0);
      a[0] = 0x5F;
      a[1] = 0x20;
      a[8] = static_cast<uint8_t>(MaxWrite >> 8);
      a[9] = static_cast<uint8_t>(MaxWrite);
      return Finish(a);
    }
    case 0x51: {
      ++Reads;
      const uint16_t start = Word(c, 4), size = Word(c, 6);
      // Six header bytes and the sum come on top of the data: 64 bytes read give 71, sent as 00
      // 47.
      const size_t length = size + 7u;
      Bytes a = {0x51, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x00, c[4], c[5]};
      for (size_t i = 0; i < size; ++i) a.push_back(start + i < Memory.size() ? Memory[start + i] : 0xFF);
      a.push_back(0);
      return Finish(a);
    }
    case 0x61: {
      const size_t n = c.size() - 7;
      if (n > MaxWrite) return Error(3);
      ++Writes;
      const uint16_t start = Word(c, 4);
      for (size_t i = 0; i < n && start + i < Memory.size(); ++i) Memory[start + i] = c[6 + i];
      return Finish({0x61, 0x00, 0x07, 0x00, c[4], c[5], 0x00});
    }
    case 0x70:
      ++Disconnects;
      return Finish({0x70, 0x00, 0x05, 0x05, 0x00});
    default:
      return Error(0);
  }
}

Bytes TMemoryKey::Feed(const Bytes& chunk) {
  std::lock_guard g(Lock);
  FInput.insert(FInput.end(), chunk.begin(), chunk.end());
  Bytes out;
  while (!FInput.empty()) {
    size_t n;
    switch (FInput[0]) {
      case 0x5F: n = 37; break;
      case 0x51: n = 9; break;
      case 0x70: n = 5; break;
      // Until the length field is in, 3 keeps the test below waiting. Lengths under 7 are raised
      // to 7, or the data count in Answer, size minus 7, would wrap.
      case 0x61: n = FInput.size() < 3 ? 3 : std::max<size_t>(Word(FInput, 1), 7); break;
      default:
        // Not a command start: dropped.
        FInput.erase(FInput.begin());
        continue;
    }
    if (FInput.size() < n) break;
    const Bytes command(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
    FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes a = Answer(command);
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

void TMemoryKey::Serve(TLink& link) {
  uint8_t buffer[256];
  while (!FStop) {
    const int n = link.Read(buffer, sizeof buffer, 50);
    if (n < 0) break;
    if (n == 0) continue;
    const Bytes answer = Feed(Bytes(buffer, buffer + n));
    size_t piece;
    {
      std::lock_guard g(Lock);
      piece = AnswerPiece;
    }
    // A step of 0 would never end the loop.
    if (piece == 0) piece = answer.size();
    for (size_t at = 0; at < answer.size(); at += piece) {
      const size_t count = std::min(piece, answer.size() - at);
      if (!link.Write(answer.data() + at, count)) return;
      // A pause, so that the host reads the rest separately.
      if (at + count < answer.size()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
}

}  // namespace sim
