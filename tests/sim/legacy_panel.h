// An older panel on the legacy serial protocol (PID 0004), the device side:
// 37-byte commands with the checksum in the last byte (the 8-bit sum on a
// direct line, the Dallas/Maxim CRC-8 over a modem, where every answer is
// preceded by FF FF), the identification command 0x72 (the detection probe
// is one), the connection command 0x5F 0x20 and its 37-byte connection
// answer, the installer and end-user log-in built on that answer, the
// disconnect 0x70, and the five-byte error answer 72 00 code 00 sum. Over a
// modem it greets first (an event-driven frame carrying 06 00 00 FF FE) and
// answers the probe with its connection answer.
//
// The 37-byte form also takes the fixed-block commands: set time 0x30 (5 or
// 37-byte answer), controls 0x40 (echo of bytes 2-3), reads 0x50 (37 bytes:
// the address or, for 0x80, the monitoring block echoed in bytes 2-3, then 32
// bytes), writes 0x60 (header, data, checksum: the block ends where its
// checksum holds), the event pointer 0x80 (byte 1 gives the block's length;
// a 7-byte answer), special actions 0x90 and record transfers 0xC8 (bytes 1-2
// give the length; uploads answer 26 record bytes, a download's records, from
// byte 10 on, are kept and answered by later uploads; with SizedRecordAnswers
// the record-transfer answers take the variable form's layout instead). Over a
// modem the controls, reads and the disconnect are 5-byte commands and the
// short answers 5 bytes.
//
// With Variable set it speaks the variable-length form instead: identify,
// connect and log-in stay 37-byte commands, every other command and answer
// carries its length in byte 1 (bytes 1-2 for 0xC8 and 0xC0), the error answer
// is 72 05 code 00 sum, and it keeps a programming memory, buffered events and
// records to answer reads, writes and transfers from.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/link.h"

namespace sim {

class TLegacyPanel {
 public:
  struct TUser {
    uint16_t Number = 0;
    uint8_t Options = 0;
  };

  TLegacyPanel() = default;

  // The answers to what has come so far (commands may arrive in pieces).
  Bytes Feed(const Bytes& chunk);
  // Serves a link until it closes or Stop.
  void Serve(TLink& link);
  void Stop() { FStop = true; }

  // The greeting frame over a modem.
  static Bytes Greeting();
  // What a panel on the legacy line sends first once a call has reached it:
  // its connection answer (over a modem after FF FF, CRC-8 last).
  Bytes ConnectionGreeting() {
    std::lock_guard g(Lock);
    return ConnectionAnswer();
  }
  // The checksum of the first count bytes by the line's rule.
  static uint8_t Sum8(const uint8_t* data, size_t count);
  static uint8_t Crc8(const uint8_t* data, size_t count);

  // Identity (guarded by Lock; may change between sessions).
  std::mutex Lock;
  bool OverModem = false;
  uint8_t FamilyID = 171;
  uint8_t ProductID = 0x21;
  uint8_t PravikProductID = 9;
  std::array<uint8_t, 3> Firmware{4, 2, 17};
  std::array<uint8_t, 4> Serial{0x12, 0x34, 0xAB, 0xCD};
  std::array<uint8_t, 2> Hardware{1, 3};
  std::array<uint8_t, 3> Boot{2, 0, 5};
  std::array<uint8_t, 2> PanelId{0x12, 0x34};
  // The installer password as the log-in carries it (bytes 10 and 11).
  std::array<uint8_t, 2> Password{0x56, 0x78};
  // End-user codes (bytes 14-16 of the log-in) and who they are.
  std::map<std::array<uint8_t, 3>, TUser> Users;
  // Length of the log-in confirmation (5, 6 or 37).
  int ConfirmationLength = 37;
  // Over a modem an installer log-in confirmation carries FF FF.
  bool LoginMarker = true;
  // The first byte of the connection answer (command class 0).
  uint8_t ConnectionByte = 0x01;

  // The variable-length form and what it answers from (guarded by Lock).
  bool Variable = false;
  std::vector<uint8_t> Memory = std::vector<uint8_t>(0x20000, 0);
  // Answer to the next firmware-upgrade request (byte 4).
  uint8_t UpgradeResult = 0;
  // The live event a panel sends of itself: E0|center FF id(2) 32 data bytes sum.
  Bytes LiveEvent(uint8_t center, uint16_t id, uint8_t fill) const;
  // The byte j of event record i and of record i of a record type.
  static uint8_t EventByte(uint16_t index, int j) { return static_cast<uint8_t>(index * 7 + j); }
  static uint8_t RecordByte(uint16_t type, uint16_t index, int j) { return static_cast<uint8_t>(type * 31 + index * 5 + j); }
  // Records a record type holds instead of that pattern (guarded by Lock):
  // an upload answers from them, and a record past the end is all 0xFF (an
  // empty slot).
  std::map<uint16_t, std::vector<Bytes>> Records;
  // Record-transfer answers on the fixed-block line as long as what they
  // carry, their length in bytes 1-2 as every 0xC0 answer gives it: 11 bytes
  // for a download (c0 00 0b ...), 10 + the records + 1 for an upload (41 for
  // a user record), instead of the 37-byte block (guarded by Lock).
  bool SizedRecordAnswers = false;
  // The PC's wake-up on a direct line: 0xFF bytes before a command, which
  // no command starts with, are let go (guarded by Lock).
  bool SkipWakeUp = false;
  std::atomic<int> WakeUpBytes{0};

  // What the fixed-block commands left (guarded by Lock).
  struct TTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
  };
  TTime Time;
  uint16_t EventPointer = 0;
  struct TSpecial {
    uint8_t Action = 0;
    uint16_t Mask = 0;  // bytes 4 (low) and 5 (high)
  };
  std::vector<TSpecial> Specials;
  // The data of each record download (bytes 10 to the checksum); its
  // records go into Records.
  std::vector<Bytes> Downloads;
  // Byte j of monitoring block n.
  static uint8_t MonitoringByte(uint8_t block, int j) { return static_cast<uint8_t>(0xA0 + block * 3 + j); }

  // Faults: every log-in gets the error answer with this code (0: none);
  // the next command gets the error answer with the code of FailNext.
  uint8_t LogInRefusal = 0;
  void FailNext(uint8_t code, int times = 1);
  // Counters.
  std::atomic<int> Identifies{0};
  std::atomic<int> Connections{0};
  std::atomic<int> Logins{0};
  std::atomic<int> Terminates{0};
  std::atomic<int> Probes{0};
  std::atomic<int> BadChecksums{0};
  std::vector<Bytes> Commands;  // every whole command as it came (guarded by Lock)

 private:
  Bytes Answer(const Bytes& command);
  Bytes VariableAnswer(const Bytes& command);
  Bytes FixedAnswer(const Bytes& command);
  // The answer to a record transfer (0xC8): the 37-byte block, or sized by
  // what it carries.
  Bytes RecordTransferAnswer(const Bytes& command, bool sized);
  // The records of a type from first on, back to back: those it holds (0xFF
  // past them), or the pattern of RecordByte when it holds none.
  Bytes HeldRecords(uint16_t type, uint16_t first, uint16_t count) const;
  void KeepRecords(uint16_t type, uint16_t first, uint16_t count, Bytes data);
  size_t VariableLength(const Bytes& input) const;
  Bytes Finish(Bytes answer) const;
  Bytes ErrorAnswer(uint8_t code) const;
  Bytes ConnectionAnswer() const;
  Bytes Confirmation(bool installer, const TUser* user) const;
  size_t CommandLength(const Bytes& input) const;

  Bytes FInput;
  std::vector<uint8_t> FFailCodes;
  std::atomic<bool> FStop{false};
};

// A legacy panel serving a link on a thread of its own from Start until
// Stop (or it goes); set its fields before Start. A class that owns the link
// calls Stop in its own destructor, before the link goes.
class TServedLegacyPanel {
 public:
  explicit TServedLegacyPanel(TLink& link) : FLink(link) {}
  ~TServedLegacyPanel();
  TServedLegacyPanel(const TServedLegacyPanel&) = delete;
  TServedLegacyPanel& operator=(const TServedLegacyPanel&) = delete;
  void Start();
  void Stop();
  // The whole commands that came starting with this byte.
  std::vector<Bytes> Commands(uint8_t first);
  TLegacyPanel Panel;

 private:
  TLink& FLink;
  std::thread FThread;
};

}  // namespace sim
