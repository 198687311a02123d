/*
 * Simulates an alarm panel's serial protocol in a fixed 37-byte form and a variable-length form,
 * over a direct line or a modem. Serve passes the bytes it reads to Feed, which gathers them in
 * FInput, asks CommandLength where the first command ends and gives each whole command to Answer.
 * Answer checks it and either replies itself or goes to FixedAnswer or VariableAnswer, and replies
 * get their checksum in Finish. Feed holds Lock while all of this runs, so the recorded commands,
 * counters and panel memory must be read under Lock from other threads while a link is served.
 */
#include "sim/legacy_panel.h"

#include <algorithm>

namespace sim {

namespace {
// The fixed form's block length; kShort is the length of the brief commands and answers used over
// a modem.
constexpr size_t kCommand = 37;
constexpr size_t kShort = 5;

// 0x72, 35 zeros and 0x72 again. The closing 0x72 is also the right 8-bit sum of the bytes before
// it, so the probe passes the direct line's check as an ordinary command.
bool IsProbe(const Bytes& c) {
  if (c.size() != kCommand || c[0] != 0x72 || c[36] != 0x72) return false;
  return std::all_of(c.begin() + 1, c.begin() + 36, [](uint8_t b) { return b == 0; });
}
}  // namespace

// Wraps at 256: F0 and 20 add up to 10.
uint8_t TLegacyPanel::Sum8(const uint8_t* data, size_t count) {
  uint8_t s = 0;
  for (size_t i = 0; i < count; ++i) s = static_cast<uint8_t>(s + data[i]);
  return s;
}

// Dallas/Maxim: reflected 0x31 (0x8C), initial 0, bytes least significant bit first.
uint8_t TLegacyPanel::Crc8(const uint8_t* data, size_t count) {
  uint8_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    // For the single byte 01 the eight steps give 8C, 46, 23, 9D, C2, 61, BC and 5E, so its CRC is
    // 5E.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
  }
  return crc;
}

Bytes TLegacyPanel::Greeting() {
  // Event-driven frame: SOF, PID 0x11, total length, checksum, flags,
  // sequence, task, destination 1, source 2, PID 0x0F with its modem byte,
  // then the greeting 06 00 00 FF FE.
  Bytes f = {0xDD, 0x11, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x02, 0x0F, 0x00, 0x06, 0x00, 0x00, 0xFF, 0xFE};
  f[2] = static_cast<uint8_t>(f.size());
  // Summed while bytes 4 and 5 are still zero but with the length already set. The 18 bytes add up
  // to 0x0315; XOR with the length 0x12 gives 0x0307, stored low byte first as 07 03.
  uint16_t sum = 0;
  for (uint8_t b : f) sum = static_cast<uint16_t>(sum + b);
  sum = static_cast<uint16_t>(sum ^ f.size());
  f[4] = static_cast<uint8_t>(sum);
  f[5] = static_cast<uint8_t>(sum >> 8);
  return f;
}

// Queues the code once for each of the next times commands. A command with a bad checksum, or a
// probe over a modem, is answered before the queue is looked at and does not use up an entry.
void TLegacyPanel::FailNext(uint8_t code, int times) {
  std::lock_guard g(Lock);
  for (int i = 0; i < times; ++i) FFailCodes.push_back(code);
}

// Overwrites the last byte with the checksum, so callers must leave a spare byte at the end. Over
// a modem the check is a CRC, and the fixed form gets two 0xFF bytes in front, added afterwards
// and so not covered by it. An empty answer stays empty.
Bytes TLegacyPanel::Finish(Bytes answer) const {
  if (answer.empty()) return answer;
  const size_t last = answer.size() - 1;
  answer[last] = OverModem ? Crc8(answer.data(), last) : Sum8(answer.data(), last);
  if (OverModem && !Variable) answer.insert(answer.begin(), {0xFF, 0xFF});
  return answer;
}

// Code 112 on the direct line in the fixed form gives 72 00 70 00 E2.
Bytes TLegacyPanel::ErrorAnswer(uint8_t code) const {
  return Finish({0x72, static_cast<uint8_t>(Variable ? 5 : 0), code, 0x00, 0x00});
}

Bytes TLegacyPanel::ConnectionAnswer() const {
  Bytes a(kCommand, 0);
  a[0] = ConnectionByte;
  a[4] = PravikProductID;
  a[5] = Firmware[0];
  a[6] = Firmware[1];
  a[8] = PanelId[0];
  a[9] = PanelId[1];
  return Finish(a);
}

// The layout depends on ConfirmationLength, which must leave room for the bytes written here. The
// 6-byte form holds 12 bits of the user number, so 0x123 becomes 01 23 in bytes 2 and 3; longer
// forms keep just its low byte in byte 3, and the 5-byte form names no user.
Bytes TLegacyPanel::Confirmation(bool installer, const TUser* user) const {
  Bytes a(static_cast<size_t>(ConfirmationLength), 0);
  a[0] = 0x10;
  // The variable form carries the answer's length.
  if (Variable) a[1] = static_cast<uint8_t>(ConfirmationLength);
  // 0xFF needs all three: a modem, LoginMarker and an installer log-in.
  const uint8_t marker = OverModem && LoginMarker && installer ? 0xFF : 0x00;
  if (ConfirmationLength == 5) {
    a[2] = a[3] = marker;
  } else if (ConfirmationLength == 6) {
    if (installer) {
      a[3] = a[4] = marker;
    } else if (user) {
      a[2] = static_cast<uint8_t>((user->Number >> 8) & 0x0F);
      a[3] = static_cast<uint8_t>(user->Number);
      a[4] = user->Options;
    }
  } else if (user) {
    a[3] = static_cast<uint8_t>(user->Number);
    a[4] = user->Options;
  }
  return Finish(a);
}

// Gives the length of the command at the front of the input. A result larger than the input tells
// Feed to wait for more bytes, so a command whose length cannot be known yet returns one that is
// not reached.
size_t TLegacyPanel::CommandLength(const Bytes& input) const {
  if (Variable) return VariableLength(input);
  if (input.empty()) return kCommand;
  const uint8_t c = input[0];
  if (c == 0x5F && input.size() < 2) return 2;
  // Tested ahead of the switch because these two are full blocks even over a modem, where the
  // other 0x50 and 0x70 commands have 5 bytes.
  if (c == 0x72 || (c == 0x5F && input[1] == 0x20)) return kCommand;
  switch (c & 0xF0) {
    case 0x60: {
      // Header, data, checksum: the block ends where its checksum holds (the
      // longest such block of what came, as the host sends one at a time).
      constexpr size_t kLongest = 4 + 64 + 1;
      // Tried from the longest down, so a shorter prefix whose checksum happens to match does not
      // cut the block.
      for (size_t n = std::min(input.size(), kLongest); n >= kShort; --n) {
        const uint8_t check = OverModem ? Crc8(input.data(), n - 1) : Sum8(input.data(), n - 1);
        if (check == input[n - 1]) return n;
      }
      // One more than what came means wait. At 69 bytes without a match the block is taken anyway,
      // and Answer refuses it for its checksum.
      return input.size() >= kLongest ? kLongest : input.size() + 1;
    }
    case 0xC0:
      if (input.size() < 3) return 3;
      // The length is high byte first and counts the whole command. The minimum of 3 makes Feed
      // remove at least the bytes just examined, even for a declared 0.
      return std::max<size_t>(static_cast<size_t>(input[1] << 8 | input[2]), 3);
    case 0x80:
      if (!OverModem) return kCommand;
      if (input.size() < 2) return 2;
      return std::max<size_t>(input[1], 2);
    case 0x40:
    case 0x50:
    case 0x70:
      // Over a modem the controls, reads and the disconnect are short commands.
      return OverModem ? kShort : kCommand;
    default:
      return kCommand;
  }
}

// Expects Lock to be held and at least 2 bytes, which CommandLength ensures. The order matters:
// the command is recorded first, so refused ones show up too, then come the modem probe, the
// checksum, the queued failures and the command itself.
Bytes TLegacyPanel::Answer(const Bytes& c) {
  Commands.push_back(c);
  // Ahead of the checksum test, because the probe's last byte is a sum while a modem line is
  // checked by CRC.
  if (OverModem && IsProbe(c)) {
    ++Probes;
    return ConnectionAnswer();
  }
  const size_t last = c.size() - 1;
  const uint8_t check = OverModem ? Crc8(c.data(), last) : Sum8(c.data(), last);
  if (check != c[last]) {
    ++BadChecksums;
    return ErrorAnswer(112);
  }
  if (!FFailCodes.empty()) {
    const uint8_t code = FFailCodes.front();
    FFailCodes.erase(FFailCodes.begin());
    return ErrorAnswer(code);
  }
  // The exceptions are the commands VariableLength takes as 37-byte blocks, so the code below can
  // read their high offsets. The two lists must stay in step.
  if (Variable && c[0] != 0x72 && !(c[0] == 0x5F && c[1] == 0x20) && (c[0] & 0xF0) != 0x00) return VariableAnswer(c);
  switch (c[0] & 0xF0) {
    case 0x70:
      if (c[0] == 0x72) {
        ++Identifies;
        // On a direct line the probe arrives here and counts both as an identify and as a probe.
        if (IsProbe(c)) ++Probes;
        Bytes a(kCommand, 0);
        a[0] = 0x72;
        a[1] = 0xFF;
        a[6] = FamilyID;
        a[7] = ProductID;
        std::copy(Firmware.begin(), Firmware.end(), a.begin() + 9);
        std::copy(Serial.begin(), Serial.end(), a.begin() + 12);
        std::copy(Hardware.begin(), Hardware.end(), a.begin() + 16);
        std::copy(Boot.begin(), Boot.end(), a.begin() + 18);
        return Finish(a);
      }
      if (c[0] == 0x70 && c[2] == 0x05) {
        ++Terminates;
        Bytes a(OverModem ? kShort : kCommand, 0);
        a[0] = 0x70;
        a[2] = 0x05;
        return Finish(a);
      }
      return ErrorAnswer(0);
    case 0x50:
      if (c[0] == 0x5F && c[1] == 0x20) {
        ++Connections;
        return ConnectionAnswer();
      }
      return FixedAnswer(c);
    case 0x30:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0x90:
    case 0xC0:
      return FixedAnswer(c);
    case 0x00: {
      ++Logins;
      // The forced refusal wins over every check. After it, a modem log-in must have 4 in byte 33;
      // then 0x55 in byte 13 selects a user by the three code bytes 14 to 16, and anything else is
      // an installer log-in judged by bytes 10 and 11.
      if (LogInRefusal != 0) return ErrorAnswer(LogInRefusal);
      if (OverModem && c[33] != 4) return ErrorAnswer(19);
      if (c[13] == 0x55) {
        auto it = Users.find({c[14], c[15], c[16]});
        if (it == Users.end()) return ErrorAnswer(1);
        return Confirmation(false, &it->second);
      }
      if (c[10] != Password[0] || c[11] != Password[1]) return ErrorAnswer(18);
      return Confirmation(true, nullptr);
    }
    default:
      return ErrorAnswer(0);
  }
}

// ---- The variable-length form --------------------------------------------------------------

namespace {

// Bytes of one record by record type.
size_t RecordSize(uint16_t type) {
  switch (type) {
    case 1: return 8;
    case 2: case 11: return 14;
    case 3: case 12: return 2;
    case 4: return 11;
    case 5: return 30;
    case 6: return 26;
    case 7: case 13: return 21;
    case 8: case 9: return 17;
    case 10: return 5;
    default: return 0;
  }
}

// High byte first: 01 2C is 300. The caller must have checked that both bytes exist.
uint16_t Word(const Bytes& c, size_t at) { return static_cast<uint16_t>(c[at] << 8 | c[at + 1]); }

// Call it when the answer has its full size, checksum byte included, and before Finish, since the
// checksum covers the length. The narrow form keeps the low 8 bits alone.
void PutLength(Bytes& a, bool wide) {
  if (wide) {
    a[1] = static_cast<uint8_t>(a.size() >> 8);
    a[2] = static_cast<uint8_t>(a.size());
  } else {
    a[1] = static_cast<uint8_t>(a.size());
  }
}

}  // namespace

// 0xC8 carries a two-byte length; the rest, apart from the 37-byte blocks, give it in byte 1. The
// minimum keeps a declared 0 from stalling Feed.
size_t TLegacyPanel::VariableLength(const Bytes& in) const {
  if (in.size() < 2) return 2;
  if (in[0] == 0x72 || (in[0] == 0x5F && in[1] == 0x20) || (in[0] & 0xF0) == 0x00) return kCommand;
  if (in[0] == 0xC8) return in.size() < 3 ? 3 : std::max<size_t>(Word(in, 1), 3);
  return std::max<size_t>(in[1], 2);
}

// The low four bits of center go into the first byte, so center 3 gives E3. The last fill byte
// gives way to the checksum.
Bytes TLegacyPanel::LiveEvent(uint8_t center, uint16_t id, uint8_t fill) const {
  Bytes a(kCommand, fill);
  a[0] = static_cast<uint8_t>(0xE0 | (center & 0x0F));
  a[1] = 0xFF;
  a[2] = static_cast<uint8_t>(id >> 8);
  a[3] = static_cast<uint8_t>(id);
  return Finish(a);
}

// Each case leaves byte 1 for the length and a last byte for the checksum, both filled in at the
// end. The 0xC0 group returns on its own because its length takes two bytes.
Bytes TLegacyPanel::VariableAnswer(const Bytes& c) {
  const size_t n = c.size();
  Bytes a;
  switch (c[0] & 0xF0) {
    case 0x30:
      a = {0x30, 0, 0, 0, 0, 0, 0};
      break;
    case 0x40:
      a = {0x40, 0, c[2], 0, 0, 0, 0};
      break;
    case 0x50: {
      if (n < 8) return ErrorAnswer(0);
      const size_t size = c[6];
      // With 0x80 in byte 2 the address is byte 5 times 64. Otherwise bit 0 of byte 2 selects the
      // upper 64 KiB and bytes 4 and 5 give the offset, which command 0x51 counts in units of 16:
      // 0x0200 means 0x2000 there. Reads past the end of Memory give 0.
      size_t at;
      if (c[2] == 0x80)
        at = static_cast<size_t>(c[5]) * 64;
      else
        at = static_cast<size_t>(c[2] & 1) * 0x10000 + (c[0] == 0x51 ? static_cast<size_t>(Word(c, 4)) << 4 : Word(c, 4));
      a = {0x50, 0, c[2], c[3], c[4], c[5]};
      for (size_t i = 0; i < size; ++i) a.push_back(at + i < Memory.size() ? Memory[at + i] : 0);
      a.push_back(0);
      break;
    }
    case 0x60: {
      if (n < 7) return ErrorAnswer(0);
      const size_t at = static_cast<size_t>(c[2] & 1) * 0x10000 + Word(c, 4);
      // Data runs from byte 6 up to the checksum; what would fall past the end of Memory is
      // dropped.
      for (size_t i = 6; i + 1 < n && at + i - 6 < Memory.size(); ++i) Memory[at + i - 6] = c[i];
      a = {0x60, 0, c[2], 0, c[4], c[5], 0};
      break;
    }
    case 0x70:
      if (n >= 3 && c[2] == 0x05) {
        ++Terminates;
        a = {0x70, 0, 0x05, 0};
        break;
      }
      return ErrorAnswer(0);
    case 0x80:
    case 0x90:
      // The copied length and checksum are overwritten below, so the echo keeps the request's
      // size.
      a = c;  // the pointers or user data echoed
      break;
    case 0xA0:
      switch (c[0]) {
        case 0xA0: case 0xA8: case 0xA4: case 0xAC: a = {0xA0, 0, 0, c[3], c[4], c[5], 0}; break;
        case 0xA5: a = {0xA0, 0, 0, c[3], 0, 0, c[6], 0}; break;
        case 0xA6: a = {0xA0, 0, 0, 0}; break;
        case 0xA7: a = {0xA0, 0, 0, c[3], c[4], c[5], c[6], c[7], 0}; break;
        default: a = {0xA0, 0, 0, c[3], 0, 0}; break;  // the display texts
      }
      break;
    case 0xB0:
      a = {0xB0, 0, 0, c[3], c[4], c[5], 0};
      break;
    case 0xC0:
      if (n < 5) return ErrorAnswer(0);
      if (c[3] == 5) a = {0xC0, 0, 0, 5, UpgradeResult, 0};
      else if (c[3] == 6) a = {0xC0, 0, 0, 6, 0};
      else return RecordTransferAnswer(c, true);
      PutLength(a, true);
      return Finish(a);
    case 0xD0:
      a = {0xD0, 0, c[2], c[3], 0, 0, 0};
      break;
    case 0xE0: {
      if (n < 8) return ErrorAnswer(0);
      // Three 12-byte events make 6 + 36 + 1 = 43 bytes. The event number wraps from 65535 to 0.
      const size_t record = c[3] == 1 ? 16 : 12;
      const uint16_t start = Word(c, 4);
      a = {0xE0, 0, 0, c[3], c[4], c[5]};
      for (uint16_t e = 0; e < c[6]; ++e)
        for (size_t j = 0; j < record; ++j) a.push_back(EventByte(static_cast<uint16_t>(start + e), static_cast<int>(j)));
      a.push_back(0);
      break;
    }
    default:
      return ErrorAnswer(0);
  }
  PutLength(a, false);
  return Finish(a);
}

// A type without an entry in Records is generated by RecordByte. Once it has one, stored bytes are
// used, with 0xFF for records or bytes that are not there.
Bytes TLegacyPanel::HeldRecords(uint16_t type, uint16_t first, uint16_t count) const {
  const size_t size = RecordSize(type);
  const auto held = Records.find(type);
  Bytes out;
  for (size_t r = 0; r < count; ++r) {
    const size_t index = first + r;
    for (size_t j = 0; j < size; ++j) {
      if (held == Records.end()) {
        out.push_back(RecordByte(type, static_cast<uint16_t>(index), static_cast<int>(j)));
      } else {
        const std::vector<Bytes>& records = held->second;
        out.push_back(index < records.size() && j < records[index].size() ? records[index][j] : 0xFF);
      }
    }
  }
  return out;
}

void TLegacyPanel::KeepRecords(uint16_t type, uint16_t first, uint16_t count, Bytes data) {
  // The records back to back, each as long as this panel keeps its records
  // of the type (what the block lacks of them is its zero fill).
  const size_t size = RecordSize(type);
  if (data.size() < count * size) data.resize(count * size, 0);
  // Creates the entry when missing, and from then on HeldRecords no longer generates this type. A
  // block starting at record 3 of an empty type leaves records 0 to 2 as 0xFF.
  std::vector<Bytes>& records = Records[type];
  if (records.size() < static_cast<size_t>(first) + count) records.resize(static_cast<size_t>(first) + count, Bytes(size, 0xFF));
  for (size_t r = 0; r < count; ++r)
    records[first + r].assign(data.begin() + static_cast<std::ptrdiff_t>(r * size),
                              data.begin() + static_cast<std::ptrdiff_t>((r + 1) * size));
}

// Serves both forms; sized selects an answer as long as its content instead of a 37-byte block.
// The 11-byte minimum is the ten header bytes and the checksum.
Bytes TLegacyPanel::RecordTransferAnswer(const Bytes& c, bool sized) {
  if (c.size() < 11) return ErrorAnswer(0);
  const uint8_t action = c[3];
  const uint16_t type = Word(c, 4), first = Word(c, 6), count = Word(c, 8);
  // The echo of the request's action, type, first record and count.
  Bytes a = {0xC0, 0, 0, action, c[4], c[5], c[6], c[7], c[8], c[9]};
  if (action == 3 || (action == 7 && sized)) {
    // Action 7 puts a count byte first, so its records start at byte 11 and not at 10.
    if (action == 7) a.push_back(static_cast<uint8_t>(count));
    Bytes records = HeldRecords(type, first, count);
    // The fixed block has room for 26 record bytes (10 to 35).
    if (!sized && records.size() > kCommand - 11) records.resize(kCommand - 11);
    a.insert(a.end(), records.begin(), records.end());
  } else if (action == 4) {
    // A download: the records from byte 10 to the checksum; the panel holds
    // them from here on.
    Bytes data(c.begin() + 10, c.end() - 1);
    // The block is kept as it came, before KeepRecords takes the data over and pads it.
    Downloads.push_back(data);
    KeepRecords(type, first, count, std::move(data));
  } else {
    return ErrorAnswer(0);
  }
  // The fixed block is 37 bytes (zero fill), the sized one ends after what
  // it carries; both give their length in bytes 1-2.
  if (sized) a.push_back(0);
  else a.resize(kCommand, 0);
  PutLength(a, true);
  return Finish(a);
}

// Answers that merely confirm are 5 bytes over a modem and 37 on a direct line; memory reads are
// 37 on both.
Bytes TLegacyPanel::FixedAnswer(const Bytes& c) {
  const size_t n = c.size();
  const size_t shortLength = OverModem ? kShort : kCommand;
  Bytes a;
  switch (c[0] & 0xF0) {
    case 0x30:
      if (n < 11) return ErrorAnswer(0);
      // Century and year come in separate bytes: 20 and 24 give 2024.
      Time = {c[4] * 100 + c[5], c[6], c[7], c[8], c[9]};
      a.assign(shortLength, 0);
      a[0] = 0x30;
      break;
    case 0x40:
      a.assign(shortLength, 0);
      a[0] = 0x40;
      a[2] = c[2];
      a[3] = c[3];
      break;
    case 0x50: {
      a.assign(kCommand, 0);
      a[0] = 0x50;
      a[2] = c[2];
      a[3] = c[3];
      // The 32 bytes fill 4 to 35 and leave 36 for the checksum. A high address byte of 0x80 reads
      // monitoring data instead of Memory.
      const size_t at = static_cast<size_t>(c[2] << 8 | c[3]);
      for (int j = 0; j < 32; ++j)
        a[4 + j] = c[2] == 0x80 ? MonitoringByte(c[3], j) : at + j < Memory.size() ? Memory[at + j] : 0;
      break;
    }
    case 0x60: {
      const size_t at = static_cast<size_t>(c[2] << 8 | c[3]);
      for (size_t i = 4; i + 1 < n && at + i - 4 < Memory.size(); ++i) Memory[at + i - 4] = c[i];
      a.assign(shortLength, 0);
      a[0] = 0x60;
      a[2] = c[2];
      a[3] = c[3];
      break;
    }
    case 0x80:
      if (n < 7) return ErrorAnswer(0);
      EventPointer = static_cast<uint16_t>(c[4] << 8 | c[5]);
      // Seven bytes on either line, with the length already in byte 1.
      a = {0x80, 0x07, 0, 0, c[4], c[5], 0};
      break;
    case 0x90:
      // Low byte first, unlike the event pointer above: 34 12 is 0x1234.
      Specials.push_back({c[2], static_cast<uint16_t>(c[5] << 8 | c[4])});
      a.assign(shortLength, 0);
      a[0] = 0x90;
      a[2] = c[2];
      break;
    case 0xC0:
      return RecordTransferAnswer(c, SizedRecordAnswers);
    default:
      return ErrorAnswer(0);
  }
  return Finish(a);
}

// Takes chunks cut at any point. An unfinished command stays in FInput for the next call, and
// several commands in one chunk get their answers joined in order.
Bytes TLegacyPanel::Feed(const Bytes& chunk) {
  std::lock_guard g(Lock);
  FInput.insert(FInput.end(), chunk.begin(), chunk.end());
  Bytes out;
  for (;;) {
    // Checked again before each command, so 0xFF bytes are dropped between commands and not inside
    // one. Over a modem they are kept as input.
    while (SkipWakeUp && !OverModem && !FInput.empty() && FInput.front() == 0xFF) {
      FInput.erase(FInput.begin());
      ++WakeUpBytes;
    }
    if (FInput.empty()) break;
    const size_t n = CommandLength(FInput);
    if (FInput.size() < n) break;
    const Bytes command(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
    FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes a = Answer(command);
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

// The 50 ms read time-out lets the loop notice FStop on a quiet line. A failed read or write ends
// it as well.
void TLegacyPanel::Serve(TLink& link) {
  uint8_t buffer[256];
  while (!FStop) {
    const int n = link.Read(buffer, sizeof buffer, 50);
    if (n < 0) break;
    if (n == 0) continue;
    const Bytes answer = Feed(Bytes(buffer, buffer + n));
    if (!answer.empty() && !link.Write(answer)) break;
  }
}

TServedLegacyPanel::~TServedLegacyPanel() { Stop(); }

// The stop request must come before the join, as Serve otherwise runs until its link fails. The
// destructor relies on this to end the thread before the members it uses are gone.
void TServedLegacyPanel::Stop() {
  Panel.Stop();
  if (FThread.joinable()) FThread.join();
}

// Call Stop before starting again: assigning to a std::thread that is still joinable terminates
// the program.
void TServedLegacyPanel::Start() {
  FThread = std::thread([this] { Panel.Serve(FLink); });
}

// Returns copies made under the panel's lock, so it can be called while the link is being served.
std::vector<Bytes> TServedLegacyPanel::Commands(uint8_t first) {
  std::lock_guard g(Panel.Lock);
  std::vector<Bytes> out;
  for (const Bytes& c : Panel.Commands)
    if (!c.empty() && c[0] == first) out.push_back(c);
  return out;
}

}  // namespace sim
