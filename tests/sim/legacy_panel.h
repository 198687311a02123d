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

  // Faults: the next command gets the error answer with this code.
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

}  // namespace sim
