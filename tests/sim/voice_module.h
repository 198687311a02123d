// The plug-in voice module on its own link. It answers the identify request
// (37 bytes, 0x72) at the line rate it runs at, switches from 9600 to 38400
// on its bus-speed frame, and takes the audio frames: AB, 01 00 (FF FF for
// the bus speed), the frame length in bytes 3-4, FF, the command part, an FF
// pad byte and a 16-bit sum of everything before it. The command part, from
// byte 6 up to the pad, is scrambled; replies are scrambled the same way.
// The module keeps the site-ID recording and the message bank it received
// and answers the checksum queries with the 16-bit sum of them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/link.h"

namespace sim {

// The voice module's frame scrambler: a 19-byte key and seven permutations
// of the bit positions, one step per byte from byte 6 of a frame.
class TVoiceScrambler {
 public:
  static const uint8_t Key[19];
  static const uint8_t Permutation[7][8];
  // Bytes from..to (inclusive) of frame, from a fresh state.
  static void Scramble(Bytes& frame, size_t from, size_t to);
  static void Unscramble(Bytes& frame, size_t from, size_t to);
};

class TVoiceModuleDevice {
 public:
  // >0 the size of a whole request at the start of the input, 0 more bytes
  // needed, -1 not a request of this module.
  static int Match(const Bytes& input);
  // One whole request heard at the line rate; the reply (empty = none).
  Bytes Handle(const Bytes& request, int lineBaud);

  uint8_t Family = 0xA3;
  uint8_t Product = 22;
  int Baud = 9600;  // the rate the module listens at
  // The enter request of the bus-module steps (C0 00 05 k s).
  uint8_t EnterState = 0;
  int EnterRequests = 0;
  int IdentifyRequests = 0;
  int SpeedFrames = 0;      // the audio bus-speed frame
  int BootSpeedFrames = 0;  // A5 06 00 40 02 ED
  int ExitFrames = 0;       // A5 05 00 35 DF
  int Resets = 0;
  int SiteIdErases = 0;
  int MessageErases = 0;
  int BadFrames = 0;        // wrong length or sum
  int IgnoredAtWrongRate = 0;
  std::vector<uint8_t> Recording;        // the site-ID recording
  uint32_t RecordingLength = 0;          // as the first packet announced
  std::vector<int> SiteIdPackets;        // packet numbers in arrival order
  std::map<uint32_t, uint8_t> Messages;  // the message bank; missing bytes are erased (0xFF)
  std::vector<int> BinPackets;           // packet numbers in arrival order
  std::vector<size_t> BinFrameSizes;     // sizes of the packet frames
  // Faults: a packet frame (by arrival index) is damaged on the line, so
  // its sum does not hold; a byte of the recording or bank flips as it is
  // stored, after the frame passed its sum.
  int DamageFrame = -1;
  int FlipStoredByte = -1;
  // The bank's checksum (bytes 0 .. BankSize-1, erased bytes counted as 0xFF).
  uint32_t BankSize = 0;

  // A RIFF/WAVE file of 8-bit mono samples at 8000 Hz.
  static void WriteWav(const std::string& path, const Bytes& samples);

  uint16_t RecordingChecksum() const;
  uint16_t BankChecksum() const;

 private:
  Bytes Reply(uint8_t command, std::vector<uint8_t> fields, size_t size);
  Bytes Audio(Bytes frame);
  int FPacketFrames = 0;
  size_t FStoredBytes = 0;
};

}  // namespace sim
