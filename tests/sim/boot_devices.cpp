/*
 * Plays the device side of three boot loader protocols for tests of the host. Each Handle records
 * the request, checks its framing, takes a fault queued for that command, updates the simulated
 * flash and returns the reply; an empty reply means silence. Replies are closed by a byte sum or a
 * CRC, and a refusing fault seals the reply again after changing its status. The erase command
 * resets the flash and the running check state, so it has to come before the blocks and the final
 * check.
 */
#include "sim/boot_devices.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

uint8_t Sum(const uint8_t* d, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + d[i]);
  return s;
}

// Feeds one byte into a CRC-16, lowest bit first, with the reflected polynomial 0xA001.
uint16_t CrcStep(uint16_t crc, uint8_t v) {
  crc ^= v;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

// Starts at 0xFFFF. Run over data followed by its own CRC, low byte first, it gives 0, which the
// 1.2.0 device uses to check requests.
uint16_t Crc(const uint8_t* d, size_t n) {
  uint16_t c = 0xFFFF;
  for (size_t i = 0; i < n; ++i) c = CrcStep(c, d[i]);
  return c;
}

// Overwrites the last byte with the sum of those before it, so callers leave room for it: A5 06 00
// 34 00 gets DF. The frame must not be empty.
Bytes SumFrame(Bytes f) {
  f.back() = Sum(f.data(), f.size() - 1);
  return f;
}

Bytes Reply22(uint8_t code, uint8_t status) { return SumFrame({0xA5, 0x06, 0x00, code, status, 0}); }

Bytes Reply100(uint8_t command, uint8_t status) { return SumFrame({0xA5, 0x06, 0x00, command, status, 0}); }

}  // namespace

// Queues one entry per failure wanted; each entry is used up by one request.
void TBootDeviceBase::Fail(uint8_t command, TBootFault kind, int times, uint8_t status) {
  for (int i = 0; i < times; ++i) FFaults.push_back({command, kind, status});
}

// Takes the oldest fault queued for this command and leaves those for other commands in place. The
// entry is copied before erase, which invalidates the iterator.
std::optional<TBootFaultEntry> TBootDeviceBase::TakeFault(uint8_t command) {
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it)
    if (it->Command == command) {
      TBootFaultEntry f = *it;
      FFaults.erase(it);
      return f;
    }
  return std::nullopt;
}

Bytes TBootDeviceBase::ApplyFault(const std::optional<TBootFaultEntry>& fault, Bytes reply, size_t statusIndex) {
  if (!fault) return reply;
  switch (fault->Kind) {
    case TBootFault::Silent: return {};
    // Sealed again after the status change, so the host sees a valid frame that says no.
    case TBootFault::Refuse:
      if (reply.size() > statusIndex) reply[statusIndex] = fault->Status;
      Seal(reply);
      return reply;
    // Not sealed again: flipping bits in the last byte is what makes the check fail.
    case TBootFault::Corrupt:
      if (!reply.empty()) reply.back() ^= 0x5A;
      return reply;
  }
  return reply;
}

// Lets the first After answers pass and spoils the later ones: with After at 2 the third answer is
// the first one hit. Empty answers are not counted.
Bytes TAnswerFaultAfter::Apply(Bytes answer) {
  if (answer.empty()) return answer;
  if (Kind == TAnswerFault::None || Answered < After) {
    ++Answered;
    return answer;
  }
  // Answers of six bytes or fewer are already bare, so they pass and don't count as faulted.
  if (Kind == TAnswerFault::Bare && answer.size() <= 6) return answer;
  ++Faulted;
  switch (Kind) {
    case TAnswerFault::Silent: return {};
    case TAnswerFault::Short:
      // Cuts at least one byte: with ShortLength at 30, a 20-byte answer still shrinks to 19.
      answer.resize(std::min(answer.size() - 1, ShortLength));
      return answer;
    case TAnswerFault::Foreign: {
      // Picks a code that differs from the real one, in a frame that is otherwise valid.
      const uint8_t code = answer.size() > 3 && answer[3] == 0x34 ? 0x14 : 0x34;
      return SumFrame({answer[0], 0x06, 0x00, code, 0x00, 0x00});
    }
    case TAnswerFault::Bare: return SumFrame({answer[0], 0x06, 0x00, answer[3], 0x00, 0x00});
    case TAnswerFault::WrongSum:
      answer.back() = static_cast<uint8_t>(answer.back() + 1);
      return answer;
    case TAnswerFault::None: break;
  }
  return answer;
}

// ---- 2.2 ----------------------------------------------------------------------

void TBoot22Device::Seal(Bytes& reply) { reply = SumFrame(reply); }
void TBoot100Device::Seal(Bytes& reply) { reply = SumFrame(reply); }
// Replies to 0x73 end in a byte sum; the others end in a CRC, low byte first.
void TBoot120Device::Seal(Bytes& reply) {
  if (reply.size() < 3) return;
  if (reply[0] == 0x73) {
    reply = SumFrame(reply);
    return;
  }
  const uint16_t c = Crc(reply.data(), reply.size() - 2);
  reply[reply.size() - 2] = static_cast<uint8_t>(c);
  reply[reply.size() - 1] = static_cast<uint8_t>(c >> 8);
}

Bytes TBoot22Device::Handle(const Bytes& r) {
  Requests.push_back(r);
  if (r.size() < 5 || r[0] != 0xA5 || static_cast<size_t>(r[1] | (r[2] << 8)) != r.size() ||
      Sum(r.data(), r.size() - 1) != r.back()) {
    ++BadFrames;
    return {};
  }
  const uint8_t cmd = r[3];
  auto fault = TakeFault(cmd);
  switch (cmd) {
    case 0x30: {
      if (r.size() != 17 && r.size() != 15) break;
      // An unexpected block gets silence and doesn't count as a bad frame.
      if (ExpectedBlock && !std::equal(ExpectedBlock->begin(), ExpectedBlock->end(), r.begin() + 4)) return {};
      LastErase = r;
      Bytes reply(r.size() == 15 ? 14 : BaudCode ? 19 : 18, 0);
      reply[0] = 0xA5;
      reply[1] = static_cast<uint8_t>(reply.size());
      reply[3] = 0x34;
      reply[4] = EraseStatus;
      reply[5] = MaxBaudIndex;
      reply[6] = PacketCode;
      reply[10] = ReplyByte;
      reply[11] = EraseTime;
      reply[12] = WriteTime;
      reply[13] = EncryptionCode;
      if (BaudCode && reply.size() > 18) reply[17] = *BaudCode;
      // A corrupted reply still erases, because only the answer is spoiled; a silent or refusing
      // fault leaves the flash alone.
      if (EraseStatus == 0 && !(fault && fault->Kind != TBootFault::Corrupt)) {
        Flash.clear();
        Crc = 0xFFFF;
        ErasedPart = r.size() == 17 ? r[13] : 0;
        ErasedParts.push_back(ErasedPart);
        PartFlash[ErasedPart].clear();
      }
      return ApplyFault(fault, SumFrame(reply), 4);
    }
    case 0x36:
      if (r.size() != 13) break;
      // The host has to send back the byte it got in byte 10 of the erase reply.
      return ApplyFault(fault, Reply22(0x34, r[11] == ReplyByte ? 0 : 1), 4);
    case 0x40:
      if (r.size() != 6) break;
      BaudIndex = r[4];
      return {};
    case 0x11:
    case 0x31: {
      // Seven bytes surround the data: four of header, two of block index and the sum.
      if (static_cast<int>(r.size()) != BlockSize() + 7) break;
      // The running CRC covers the sum byte of each block, refused ones included, so a block sent
      // twice counts twice.
      Crc = CrcStep(Crc, r.back());  // every block heard, as the host counts them
      if (fault && fault->Kind != TBootFault::Corrupt) return ApplyFault(fault, Reply22(0x14, 0), 4);
      const uint32_t index = r[4] | (r[5] << 8);
      for (int j = 0; j < BlockSize(); ++j) {
        Flash[index * BlockSize() + j] = r[6 + j];
        if (ErasedPart >= 0) PartFlash[ErasedPart][index * BlockSize() + j] = r[6 + j];
      }
      if (cmd == 0x31) return {};
      return ApplyFault(fault, Reply22(0x14, 0), 4);
    }
    case 0x32:
      if (r.size() != 15) break;
      return ApplyFault(fault, Reply22(0x34, (r[12] | (r[13] << 8)) == Crc ? 0 : 1), 4);
    case 0x33:
      if (r.size() != 5) break;
      Exited = true;
      return {};
    default: break;
  }
  ++BadFrames;
  return {};
}

// ---- 1.0.0 --------------------------------------------------------------------

Bytes TBoot100Device::Handle(const Bytes& r) {
  Requests.push_back(r);
  // Block commands carry a two-byte length, low byte first; the others use byte 1 alone.
  const size_t length = r.size() > 2 && (r[3] == 0x11 || r[3] == 0xF1) ? (r[1] | (r[2] << 8)) : r.size() > 1 ? r[1] : 0;
  if (r.size() < 5 || r[0] != 0xA5 || length != r.size() || Sum(r.data(), r.size() - 1) != r.back()) {
    ++BadFrames;
    return {};
  }
  const uint8_t cmd = r[3];
  auto fault = TakeFault(cmd);
  switch (cmd) {
    case 0x21: return ApplyFault(fault, Reply100(0x21, EntrySeconds), 4);
    case 0x10:
    case 0xF0:
      // At any other line rate the device stays silent.
      if (Line != EraseBaud) return {};
      Erased = true;
      Flash.clear();
      Crc = 0xFFFF;
      return ApplyFault(fault, Reply100(cmd, 0), 4);
    case 0x11:
    case 0xF1: {
      const int size = cmd == 0x11 ? 128 : 256;
      if (Line != BlockBaud || static_cast<int>(r.size()) != size + 7) return {};
      // Returns before the write and the CRC step, so here a refused block is not counted, unlike
      // in 2.2.
      if (fault && fault->Kind != TBootFault::Corrupt) return ApplyFault(fault, Reply100(cmd, 0), 4);
      // The block index is high byte first here, again unlike 2.2.
      const uint32_t index = (r[4] << 8) | r[5];
      for (int j = 0; j < size; ++j) Flash[index * size + j] = r[6 + j];
      Crc = CrcStep(Crc, r.back());
      return ApplyFault(fault, Reply100(cmd, 0), 4);
    }
    case 0x12:
    case 0xF2:
      if (r.size() != 7) break;
      return ApplyFault(fault, Reply100(cmd, ((r[4] << 8) | r[5]) == Crc ? 0 : 1), 4);
    case 0x13:
    case 0xF3:
      Exited = true;
      return ApplyFault(fault, Reply100(cmd, 0), 4);
    default: break;
  }
  ++BadFrames;
  return {};
}

// ---- 1.2.0 --------------------------------------------------------------------

Bytes TBoot120Device::Frame(uint8_t command, const Bytes& body, size_t length) {
  // The command sits in byte 7, the body starts at byte 8 and is cut to leave two bytes for the
  // CRC: with length 11 there is room for one body byte.
  Bytes f(length, 0);
  f[0] = 0xA5;
  f[1] = 0xFF;
  f[2] = 0xFF;
  f[3] = static_cast<uint8_t>(length);
  f[7] = command;
  for (size_t i = 0; i < body.size() && 8 + i < length - 2; ++i) f[8 + i] = body[i];
  const uint16_t c = Crc(f.data(), length - 2);
  f[length - 2] = static_cast<uint8_t>(c);
  f[length - 1] = static_cast<uint8_t>(c >> 8);
  return f;
}

Bytes TBoot120Device::Handle(const Bytes& r) {
  Requests.push_back(r);
  if (r.size() == 9 && r[0] == 0x73) {
    if (Sum(r.data(), 8) != r[8]) {
      ++BadFrames;
      return {};
    }
    auto fault = TakeFault(0x73);
    return ApplyFault(fault, SumFrame({0x73, 0x09, 0, 0, 0, 0, 0, 0, 0}), 4);
  }
  if (r.size() < 10 || r[0] != 0xA5 || r[1] != 0xFF || r[2] != 0xFF || r[3] != r.size() ||
      Crc(r.data(), r.size()) != 0) {
    ++BadFrames;
    return {};
  }
  const uint8_t cmd = r[7];
  auto fault = TakeFault(cmd);
  switch (cmd) {
    case 0x80:
      if (Line != 9600) return {};
      Erased = true;
      Flash.clear();
      DataFrames = 0;
      return ApplyFault(fault, Frame(0x80, {0}, 11), 8);
    case 0x16: return ApplyFault(fault, Frame(0x16, {BaudAnswer, BaudProposal}, 12), 8);
    case 0x17: BaudIndex = r[8]; return {};
    case 0x82: {
      // The record has a marker, a kind byte, 16 data bytes from byte 10 and a line end, followed
      // by the CRC.
      if (r.size() != 30 || r[8] != 0x3B || r[26] != 0x0D || r[27] != 0x0A) break;
      if (fault && fault->Kind != TBootFault::Corrupt) return ApplyFault(fault, Frame(0x82, {0}, 11), 8);
      const uint8_t* p = r.data() + 10;
      if (r[9] == 0x33) {
        Description.assign(p, p + 16);
      } else if (r[9] == 0x59) {
        Start = (p[0] << 16) | (p[1] << 8) | p[2];
        End = (p[3] << 16) | (p[4] << 8) | p[5];
      } else if (r[9] == 0x87) {
        // The address comes from the count of frames and not from the record, so the range must be
        // set first and data must arrive in order.
        for (uint32_t k = 0; k < 16; ++k) Flash[Start + DataFrames * 16 + k] = p[k];
        ++DataFrames;
      } else {
        break;
      }
      return ApplyFault(fault, Frame(0x82, {0}, 11), 8);
    }
    case 0x83: {
      Checked = true;
      // End is inclusive: 0x1000 to 0x10FF is 256 bytes, so 16 data frames are complete.
      const bool complete = static_cast<uint32_t>(DataFrames) * 16 == End - Start + 1;
      return ApplyFault(fault, Frame(0x83, {static_cast<uint8_t>(complete ? 0 : 1)}, 11), 8);
    }
    default: break;
  }
  ++BadFrames;
  return {};
}

}  // namespace sim
