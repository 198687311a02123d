// A panel on the CorvaneNetwork link: frames (SOF 0xDE, PID, LEN, routing
// lengths and blocks, payload, CRC-16/MODBUS low byte first) carrying the
// acknowledge layer (session, task, sequence, flags, PID) with the panel's
// families behind it: the programming token (000A), raw memory (0009), system
// control (0008), records (0007), boot loader frames to a bus device
// (0005), home automation (0025: one reply group per request message), the
// bus modules behind it (000D: begin, end, physical reads and writes, a
// read-all of three items) and multi-command blocks (0012: each block
// answered by one reply block, section by section; sections of 0017 and 001D
// deciphered and answered enciphered under the session key, types 1 and 238). Each request is answered with one push+ack (records reads may be
// split over two pushes); the host's acknowledges are counted.
//
// The panel also logs users in (PID 0001, both log-in versions, and the
// log-out): the password block and the answer are enciphered with the
// row-wise AES-256 of encryption types 1 and 238 under the password, the
// answer brings the session and its key. Headers must carry the session (0xFFFF
// before a log-in); PID 0024 frames carry the header enciphered under the
// session key, and the panel answers in the form it was asked in.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link.h"

namespace sim {

class TNetworkPanel {
 public:
  TNetworkPanel();

  // Serves one connection until it closes.
  void Serve(TLink& link);
  // Takes bytes as they come (buffer keeps a frame cut short) and gives the
  // reply frames, for a link that is not read here (the far end of a modem call).
  Bytes Feed(Bytes& buffer, const Bytes& data);
  // Connections being served now (a test waits for 0 before the server goes).
  std::atomic<int> Serving{0};
  // Ends Serve at its next pass (a link that is not closed under its reader).
  std::atomic<bool> StopServing{false};
  // The reply packets (payloads of the acknowledge layer) for one request
  // packet; empty when the packet needs no answer.
  std::vector<Bytes> Answer(const Bytes& packet);

  // One frame around a payload.
  static Bytes MakeFrame(uint16_t pid, const Bytes& payload);
  static uint16_t Crc(const uint8_t* data, size_t count);

  // Panel state (guarded by Lock).
  std::mutex Lock;
  Bytes Memory;                                   // raw memory, 64 KB
  std::map<uint32_t, std::map<uint16_t, Bytes>> Records;  // (type << 16 | number) -> identifier -> data
  bool TokenHeld = false;
  uint16_t TokenTime = 0;
  std::vector<Bytes> ControlCommands;             // system-control requests as they came
  // The next system-control answers with an error list announce two errors and carry one.
  int ShortErrorLists = 0;
  // The next system-control answer carries this command byte instead of the
  // request's (-1: the request's), with that command's layout.
  int ControlReplyCommand = -1;
  int Acknowledges = 0;
  int BadFrames = 0;
  // Records reads answer the first identifier in a push of its own.
  bool SplitReads = false;
  // Home-automation outputs switched, as (serial << 8 | output number).
  std::vector<uint64_t> SwitchedOutputs;
  // Each request first gets an acknowledge of its own, its answer then comes
  // as a push alone; while HoldPushes those pushes wait, and once it is
  // cleared they go out numbered per task (1, 2, ..., the last 0xFFFF).
  bool AcknowledgeFirst = false;
  bool HoldPushes = false;
  // The push that answers a packet carries that packet's sequence, as the
  // acknowledge layer numbers the packets of a task: the answers of a batch
  // go 1, 2, ... and the answer to its last packet carries the end mark
  // (0xFFFF, or bit 15 in the MSB mode the host chose).
  bool EchoSequences = false;
  // The answer to the next request comes late: it is held and goes out just
  // before the answer to the request after it, in the same send.
  bool LateNextAnswer = false;
  // The replies to one request go out in one send; with cuts, in several
  // sends cut at these offsets (a frame may end up split over two sends).
  std::vector<size_t> WriteCuts;
  // The answer to a family this panel does not serve (empty: none); called
  // under Lock.
  std::function<Bytes(uint16_t pid, const Bytes& body)> OtherFamily;
  // Bus modules behind PID 000D: serial number (8 bytes, first digits first)
  // -> its memory (256 bytes); a programming window open or not.
  std::map<std::array<uint8_t, 8>, Bytes> Modules;
  std::map<std::array<uint8_t, 8>, bool> ModuleOpen;
  // Multi-command blocks as they came (sections deciphered), and their count.
  std::vector<Bytes> MultiSections;
  int MultiBlocks = 0;
  // The enciphered reply sections get their last cipher byte flipped.
  bool GarbleSections = false;
  // A section of this PID is answered with this result byte (0: none).
  uint16_t FailSectionPID = 0;
  uint8_t FailSectionResult = 0;
  // The bus device behind PID 0005 answers only to this destination.
  uint16_t BootDestination = 0x0010;
  // The device behind the boot-loader frames: the reply frame to one request
  // frame (empty: no reply); unset, the frame comes back with its command's
  // top bit set. Called under Lock.
  std::function<Bytes(const Bytes& frame)> BootDevice;

  // The control family (frames of PID 0000, outside the acknowledge
  // layer): the identify command (0x01) is answered with 0x01 and this
  // module descriptor (empty: the command is refused as unsupported, 0x00
  // 0x84), the PID list command (0x02) with 0x02 and these PIDs as 16-bit
  // little-endian words; any other command is refused the same way.
  Bytes Descriptor;
  std::vector<uint16_t> ControlPIDs{0x0000, 0x0001, 0x0002, 0x0005, 0x0007, 0x0008, 0x0009, 0x000A};
  int Identifications = 0;  // identify commands answered
  // A module descriptor (44 bytes, no extra data): family and product as
  // 16-bit little-endian words, the 8 serial-number bytes, then boot,
  // firmware and hardware versions, application type 1, the compatibility
  // words and the production name.
  struct TDescriptor {
    uint16_t Family = 0;
    uint16_t Product = 0;
    std::array<uint8_t, 8> Serial{};
    std::array<uint8_t, 3> Boot{};
    std::array<uint8_t, 3> Firmware{};
    std::array<uint8_t, 2> Hardware{};
    uint16_t Compatibility = 1;
    uint16_t RadicalCompatibility = 1;
    std::string Name;
  };
  static Bytes MakeDescriptor(const TDescriptor& d);

  // Log-in: the user the panel knows and what a log-in gives. The password
  // block and the answer go enciphered with the row-wise AES-256 (types 1
  // and 238) or with plain AES-128 in ECB blocks (type 5), each under the
  // block's first 16 bytes; any other type is refused (0x80).
  std::string User = "installer";
  std::string Password = "5678";
  uint16_t NewSession = 0x1234;
  std::array<uint8_t, 16> NewKey{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
  uint8_t NewProfile = 3;
  Bytes NewProfileData;
  struct TLogin {
    int Version = 0;  // 1 or 2
    uint8_t Timeout = 0;
    uint8_t EncryptionType = 0;
    uint8_t ProfileID = 0;
    Bytes SourceAddress;
    uint16_t Compatibility = 0;
    uint16_t RadicalCompatibility = 0;
    std::string Name;
    uint8_t Answer = 0;
  };
  std::vector<TLogin> Logins;
  uint16_t Session = 0xFFFF;  // the open session (0xFFFF: none)
  int Refreshes = 0;          // session refreshes answered (the session is kept)
  uint8_t SessionType = 0;    // encryption type of the open session
  // Every acknowledge-layer packet the host sent, as it came.
  struct TPacket {
    uint16_t FramePID = 0;  // 0x0002 or 0x0024
    uint16_t Session = 0;
    uint16_t Task = 0;
    uint16_t Sequence = 0;
    uint8_t Flags = 0;
    uint16_t PID = 0;
    uint8_t Result = 0;  // the result byte of an acknowledge
  };
  std::vector<TPacket> Packets;
  int SessionMismatches = 0;  // headers of another session (rejected)
  int CipherFailures = 0;     // PID 0024 headers that did not decipher

  // The row-wise AES-256 of encryption types 1 and 238: the key padded to 32
  // bytes with 0xEE; whole 16-byte blocks in place.
  static void CvnEncrypt(const uint8_t* key, size_t keyLength, uint8_t* data, size_t count);
  static void CvnDecrypt(const uint8_t* key, size_t keyLength, uint8_t* data, size_t count);

 private:
  std::vector<Bytes> LoginAnswer(const Bytes& payload);
  Bytes ControlFamilyAnswer(const Bytes& payload);
  // The held pushes as frames, once they may go.
  std::vector<Bytes> ReleaseHeld();
  std::vector<Bytes> FHeld;
  Bytes FLate;
  std::vector<Bytes> ValidateAnswer(uint16_t framePid, const Bytes& packet);
};

}  // namespace sim
