// Bootloader simulators of the three firmware-programming protocols. Each
// keeps a flash image, checks every frame it hears (start byte, length, sum
// or CRC), answers as the device would, and can refuse, stay silent or
// corrupt a reply on request. Handle takes one whole request frame and
// returns the reply bytes (empty = no reply); Line is the rate the host's
// line runs at.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "sim/link.h"

namespace sim {

enum class TBootFault { Silent, Refuse, Corrupt };

struct TBootFaultEntry {
  uint8_t Command;
  TBootFault Kind;
  uint8_t Status;  // for Refuse
};

class TBootDeviceBase {
 public:
  virtual ~TBootDeviceBase() = default;
  virtual Bytes Handle(const Bytes& request) = 0;

  // The next `times` requests with this command get the fault.
  void Fail(uint8_t command, TBootFault kind, int times = 1, uint8_t status = 1);

  std::vector<Bytes> Requests;  // every request heard, in order
  int BadFrames = 0;            // frames refused for start byte, length or checksum
  int Line = 9600;
  std::map<uint32_t, uint8_t> Flash;  // address -> byte

 protected:
  // The fault for a request with this command, if one is queued.
  std::optional<TBootFaultEntry> TakeFault(uint8_t command);
  Bytes ApplyFault(const std::optional<TBootFaultEntry>& fault, Bytes reply, size_t statusIndex);
  // Recomputes the checksum of a reply after a change.
  virtual void Seal(Bytes& reply) = 0;

 private:
  std::deque<TBootFaultEntry> FFaults;
};

// Protocol of versions 1.1.5 to 2.18.255: A5, length (2, low first),
// command, body, 8-bit sum.
class TBoot22Device : public TBootDeviceBase {
 public:
  Bytes Handle(const Bytes& request) override;
  void Seal(Bytes& reply) override;

  // Erase reply contents.
  uint8_t EraseStatus = 0;
  uint8_t MaxBaudIndex = 4;
  uint8_t PacketCode = 0x0F;  // (code + 1) x 16 bytes a block
  uint8_t ReplyByte = 0x5A;
  uint8_t EraseTime = 2;
  uint8_t WriteTime = 5;
  uint8_t EncryptionCode = 0xA6;
  std::optional<uint8_t> BaudCode;  // a 19-byte reply carrying it in byte 17
  // When set, erase requests whose bytes 4..11 differ are not answered.
  std::optional<std::array<uint8_t, 8>> ExpectedBlock;

  int BlockSize() const { return (PacketCode + 1) * 16; }
  uint16_t Crc = 0xFFFF;   // over the sum bytes of the blocks heard
  int BaudIndex = -1;      // from the 0x40 request
  bool Exited = false;
  Bytes LastErase;
  // The part number of the last erase (request byte 13 of the 17-byte form)
  // and every part's flash by that number, as written since its erase.
  int ErasedPart = -1;
  std::map<int, std::map<uint32_t, uint8_t>> PartFlash;
  std::vector<int> ErasedParts;  // every erase's part number, in order
};

// Protocol of versions 1.0.0 to 1.1.0: fixed 6-byte replies; low commands
// 0x10-0x13 with 128-byte blocks, high commands 0xF0-0xF3 with 256.
class TBoot100Device : public TBootDeviceBase {
 public:
  Bytes Handle(const Bytes& request) override;
  void Seal(Bytes& reply) override;

  uint8_t EntrySeconds = 2;  // byte 4 of the reply to the entry request
  bool Erased = false;
  bool Exited = false;
  uint16_t Crc = 0xFFFF;
  int EraseBaud = 9600;  // the erase is heard only at this rate
  int BlockBaud = 57600;
};

// Protocol of versions 1.2.0 and 1.3.0: A5 FF FF, length, 0 0 0, command,
// body, CRC-16 (low first); 30-byte write frames.
class TBoot120Device : public TBootDeviceBase {
 public:
  Bytes Handle(const Bytes& request) override;
  void Seal(Bytes& reply) override;

  uint8_t BaudAnswer = 0;  // 0 keep, 1 use BaudProposal, other refuse
  uint8_t BaudProposal = 4;
  int BaudIndex = -1;       // from the 0x17 frame
  bool Erased = false;
  Bytes Description;        // payload of frame kind 0x33
  uint32_t Start = 0, End = 0;
  int DataFrames = 0;
  bool Checked = false;
  static Bytes Frame(uint8_t command, const Bytes& body, size_t length);
};

// A device that goes wrong once it has answered `After` frames: from then on
// every answer it would give is withheld (Silent), cut to its first
// ShortLength bytes, fewer than its own length bytes announce (Short), or
// replaced by the answer to another command (Foreign): a whole 6-byte frame
// with the same start byte, another reply code in byte 3 (0x14, the block
// reply, for a 0x34 answer; 0x34 for any other) and status 0 in byte 4.
// Bare keeps the answer's reply code but gives it as that whole 6-byte
// frame with status 0, the form of the shorter answers with the same code,
// so that a longer answer (an erase or identify reply) lacks its settings;
// answers of 6 bytes or fewer go unchanged. WrongSum gives the answer whole
// with its last byte (the sum) changed. Requests without an answer are not
// counted.
enum class TAnswerFault { None, Silent, Short, Foreign, Bare, WrongSum };

struct TAnswerFaultAfter {
  TAnswerFault Kind = TAnswerFault::None;
  int After = 0;
  size_t ShortLength = 4;
  int Answered = 0;  // answers given whole so far
  int Faulted = 0;   // answers withheld or changed

  Bytes Apply(Bytes answer);
};

}  // namespace sim
