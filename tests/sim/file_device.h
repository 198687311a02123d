// The file store of a newer device behind PID 002D and its boot loader's
// boot-update request behind PID 00A5, as the device answers them: a request
// payload in, the answer payloads out. A frame layer (the newer-device
// simulator) carries them; this class knows nothing of frames.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link.h"

namespace sim {

class TFileDevice {
 public:
  struct TFile {
    Bytes Data;
    uint32_t MaxSize = 0x10000;
    uint32_t HeaderSize = 0;
    uint32_t TimeStamp = 0x5E0F0000;
    uint8_t Options = 0;
  };
  // What one request gives: the answer payloads (PID 002D: answer byte,
  // transaction, result, ...; PID 00A5: a whole boot-loader packet) in the
  // order sent, and whether the link layer is to acknowledge the request
  // (the write-stream packets that get no answer of their own).
  struct TReply {
    std::vector<Bytes> Answers;
    bool Acknowledge = false;
  };

  // PID 002D request payload (after the encapsulated PID).
  TReply FileRequest(const Bytes& request);
  // PID 00A5 boot-loader packet (start byte first). A packet whose length or
  // sum is wrong gets no answer.
  TReply BootRequest(const Bytes& packet);

  // ---- State and faults (thread-safe) ----
  void PutFile(const std::string& name, const Bytes& data);
  bool HasFile(const std::string& name);
  Bytes FileData(const std::string& name);
  int OpenHandles();
  // The largest size the device takes for the file (made empty when new).
  void SetMaxSize(const std::string& name, uint32_t maxSize);
  // Result byte for every write and write-stream request (0 accepts).
  void RefuseWrites(uint8_t result);
  // The next `count` write-stream packets are answered busy (0x89) unwritten.
  void AnswerBusy(int count);
  // From the n-th write packet on (1 the first), the device takes each
  // packet but holds its answer: neither answer nor acknowledgement goes
  // back, as from a device still busy with the packet when the host stops.
  // 0 answers every packet.
  void HoldWriteAnswersFrom(int n);
  // The boot-update requests seen (whole packets) and the file each named.
  std::vector<Bytes> BootUpdates();
  // Result of a boot-update request whose file exists (one that names a
  // missing file gets 0x01).
  void SetBootResult(uint8_t result);
  // The next boot-loader answer goes out with its sum off by one.
  void CorruptNextBootSum();
  // Entries per file-list answer (the list then comes in pages).
  void SetListPage(int entries);
  // The last file-list answer goes out with its last `bytes` bytes of entries
  // dropped, its counts still announcing every file (an answer cut short).
  void CutList(size_t bytes);

  // The boot loader's identity in its answers.
  uint8_t MaxBaudRate = 0x07;
  uint8_t BufferCode = 0x3F;
  uint8_t BootVersion = 2, BootRevision = 1, BootBuild = 9;
  uint8_t BaudConnection = 0x04;

 private:
  struct TOpen {
    std::string Name;
    uint8_t Mode = 0;
  };
  Bytes Answer(uint8_t command, uint8_t transaction, uint8_t result);
  std::mutex FLock;
  std::map<std::string, TFile> FFiles;
  std::map<uint16_t, TOpen> FOpen;
  uint16_t FNextHandle = 0x0101;
  uint8_t FRefuseWrites = 0;
  int FBusy = 0;
  int FHoldFrom = 0;
  int FWritePackets = 0;
  uint8_t FBootResult = 0;
  int FListPage = 0;
  size_t FListCut = 0;
  bool FCorruptSum = false;
  std::vector<Bytes> FBootUpdates;
};

}  // namespace sim
