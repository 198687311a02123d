// Simulators of the loaders behind the language, language-set and
// audio-console procedures. Frames start with 0xC9 (a few with 0xA5), carry
// their total length in bytes 1-2 (low first), a command in byte 3 and an
// 8-bit sum last; replies are 0xC9 frames with a reply code in byte 3 and a
// status in byte 4. Each device checks every frame it hears, keeps a flash
// image (an address missing from the map reads as erased, 0xFF) and counts
// writes into cells that were not erased.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "sim/boot_devices.h"

namespace sim {

// >0 the size of a whole loader frame at the start of the input, 0 more
// bytes needed, -1 not a loader frame.
int LoaderFrameSize(const Bytes& input);

// The erase reply both loaders give (18 bytes).
struct TLoaderEraseReply {
  uint8_t Status = 0;
  uint8_t MaxBaudIndex = 4;
  uint8_t PacketCode = 0x0F;  // (code + 1) x 16 bytes a block
  uint8_t ReplyByte = 0x5A;
  uint8_t EraseTime = 1;
  uint8_t WriteTime = 3;
  uint8_t PacketsPerBlock = 4;  // byte 14 (audio console)
};

class TLoaderDeviceBase : public TBootDeviceBase {
 public:
  void Seal(Bytes& reply) override;

  TLoaderEraseReply Erase;
  int PacketSize() const { return (Erase.PacketCode + 1) * 16; }
  uint16_t Crc = 0xFFFF;   // over the sum bytes of the data frames heard
  int BaudIndex = -1;      // from the last 0x40 request
  int BaudRequests = 0;
  bool Exited = false;
  int DataFrames = 0;
  int Overwrites = 0;      // writes into cells that were not erased
  std::vector<Bytes> EraseRequests;  // every 0x30 request heard

 protected:
  // Checks start, length and sum; false counts a bad frame.
  bool Valid(const Bytes& r);
  void Write(uint32_t address, uint8_t value);
  Bytes Reply(uint8_t code, uint8_t status, size_t size = 6);
  Bytes EraseReply();
};

// The language loader of keypads and modules, and of graphic keypads (their
// language sets).
class TLanguageLoaderDevice : public TLoaderDeviceBase {
 public:
  Bytes Handle(const Bytes& request) override;

  uint8_t LcdId = 0x12;
  std::vector<uint8_t> LanguageIds{1, 2};  // byte 6 is their count, ids from byte 7
  std::optional<uint8_t> SetCode;          // byte 7 of a graphic keypad's reply
  // The loader erases by 64 KB pages (0x17); otherwise an erase request
  // with code 0x10 in byte 13 clears the whole memory and other codes leave
  // it (the loader erases that language's memory in place).
  bool PageErasing = false;
  std::vector<std::pair<int, int>> PageErases;  // (first page, count)
};

// The loader of a voice console: layout, language codes, erase by block
// runs, packet writes and reads.
class TAudioConsoleDevice : public TLoaderDeviceBase {
 public:
  struct TLanguage {
    uint8_t Id, Code, Major, Minor, Build;
  };
  Bytes Handle(const Bytes& request) override;

  uint8_t LayoutId = 7;
  std::vector<TLanguage> Languages{{1, 3, 1, 2, 0}, {2, 5, 1, 4, 0}};
  std::vector<std::pair<uint32_t, int>> BlockRunErases;  // (first block, count)
  int ReadRequests = 0;
  // Languages the layout reply carries (default: all).
  std::optional<size_t> ReportedLanguages;
};

}  // namespace sim
