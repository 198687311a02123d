// A console-language image cut into flash blocks and packets: blocks and
// packets that hold only erased bytes, and packets of languages the user did
// not choose, are dropped; the runs of kept blocks tell what to erase and
// the packet sequence what to send in which order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ostrel/firmware/bytestream.h"
#include "ostrel/firmware/consolelayout.h"
#include "platform/lists.h"

namespace ostrel {

class TFlashPacket : public TByteStream {
 public:
  int32_t FNumber = 0;  // counted over the whole image from 0
};

class TFlashPacketList : public platform::TObjectList<TFlashPacket> {
 public:
  // Raises platform::Exception "TFlashPacketList.GetPacket error" outside the list.
  TFlashPacket* GetPacket(int32_t index) const;
  // A null packet raises "TFlashPacketList.Add error".
  int32_t Add(std::unique_ptr<TFlashPacket> packet);
};

class TFlashBlock : public TFlashPacketList {
 public:
  int32_t FNumber = 0;  // counted over the whole image from 0
};

// A run of consecutive kept block numbers.
struct TFlashBlockRun {
  int32_t First = 0;
  int32_t Count = 0;
};
using TFlashConsecutiveBlockSequence = std::vector<TFlashBlockRun>;

// One packet to send: its block's number and list index, its own number
// and its index in the block.
struct TFlashPacketEntry {
  int32_t BlockNumber = 0;
  int32_t BlockIndex = 0;
  int32_t PacketNumber = 0;
  int32_t PacketIndex = 0;
};
using TFlashPacketSequence = std::vector<TFlashPacketEntry>;

class TFlashBlockList : public platform::TObjectList<TFlashBlock> {
 public:
  // Raises "TFlashBlockList.GetBlock error" outside the list.
  TFlashBlock* GetBlock(int32_t index) const;
  // A null block raises "TFlashBlockList.Add error".
  int32_t Add(std::unique_ptr<TFlashBlock> block);
  int32_t GetRunCount() const { return static_cast<int32_t>(FBlockRuns.size()); }
  int32_t GetPacketCount() const { return static_cast<int32_t>(FPackets.size()); }
  // The packet of an entry of the sequence; raises like GetBlock/GetPacket.
  TFlashPacket* PacketOf(const TFlashPacketEntry& entry) const;

  // Cuts the layout's image into blocks of packetsPerBlock packets of
  // packetSize bytes; a trailing part shorter than a block is ignored.
  // Blocks after block 0 keep only packets of chosen languages. False on any
  // failure (a size below 1 included), the list as far as it was filled.
  bool LoadFromStream(TConsoleLayout& layout, int32_t packetsPerBlock, int32_t packetSize);

  TFlashConsecutiveBlockSequence FBlockRuns;
  TFlashPacketSequence FPackets;
};

}  // namespace ostrel
