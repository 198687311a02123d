#include "ostrel/programming/flashfragment.h"

#include <exception>

#include "platform/exception.h"

namespace ostrel {

TFlashPacket* TFlashPacketList::GetPacket(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TFlashPacketList.GetPacket error");
  return Items(index);
}

int32_t TFlashPacketList::Add(std::unique_ptr<TFlashPacket> packet) {
  if (!packet) throw platform::Exception("TFlashPacketList.Add error");
  return platform::TObjectList<TFlashPacket>::Add(std::move(packet));
}

TFlashBlock* TFlashBlockList::GetBlock(int32_t index) const {
  if (index < 0 || index >= Count()) throw platform::Exception("TFlashBlockList.GetBlock error");
  return Items(index);
}

int32_t TFlashBlockList::Add(std::unique_ptr<TFlashBlock> block) {
  if (!block) throw platform::Exception("TFlashBlockList.Add error");
  return platform::TObjectList<TFlashBlock>::Add(std::move(block));
}

TFlashPacket* TFlashBlockList::PacketOf(const TFlashPacketEntry& entry) const {
  return GetBlock(entry.BlockIndex)->GetPacket(entry.PacketIndex);
}

namespace {

bool AllErased(const uint8_t* data, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (data[i] != 0xFF) return false;
  return true;
}

}  // namespace

bool TFlashBlockList::LoadFromStream(TConsoleLayout& layout, int32_t packetsPerBlock, int32_t packetSize) {
  try {
    Clear();
    FBlockRuns.clear();
    FPackets.clear();
    if (packetsPerBlock < 1 || packetSize < 1) throw platform::Exception("TFlashBlockList.LoadFromStream error");
    const std::vector<uint8_t> image(layout.FImage.Memory(), layout.FImage.Memory() + layout.FImage.Size());
    const int64_t blockSize = static_cast<int64_t>(packetsPerBlock) * packetSize;
    const int64_t blocks = static_cast<int64_t>(image.size()) / blockSize;
    if (blocks * packetsPerBlock > INT32_MAX) throw platform::Exception("TFlashBlockList.LoadFromStream error");
    FPackets.reserve(static_cast<size_t>(image.size() / static_cast<size_t>(packetSize)));
    FBlockRuns.reserve(static_cast<size_t>(blocks));
    for (int32_t j = 0; j < blocks; ++j) {
      const uint8_t* block = image.data() + j * blockSize;
      if (AllErased(block, blockSize)) continue;
      auto created = std::make_unique<TFlashBlock>();
      created->FNumber = j;
      TFlashBlock* b = created.get();
      const int32_t blockIndex = Add(std::move(created));
      for (int32_t e = 0; e < packetsPerBlock; ++e) {
        const uint8_t* data = block + static_cast<int64_t>(e) * packetSize;
        if (AllErased(data, packetSize)) continue;
        const int32_t number = e + packetsPerBlock * j;
        if (j > 0) {
          const int32_t language = layout.IndexOfAddress(static_cast<uint32_t>(number) * 2);
          if (language < 0 || layout.FLanguages.GetLanguage(language)->FChosen == 0) continue;
        }
        auto packet = std::make_unique<TFlashPacket>();
        packet->FNumber = number;
        packet->WriteBuffer(data, packetSize);
        packet->Seek(0, platform::TSeekOrigin::soBeginning);
        const int32_t packetIndex = b->Add(std::move(packet));
        FPackets.push_back({j, blockIndex, number, packetIndex});
      }
      if (b->Count() == 0) Delete(blockIndex);
    }
    for (int32_t i = 0; i < Count(); ++i) {
      const int32_t number = Items(i)->FNumber;
      if (!FBlockRuns.empty() && FBlockRuns.back().First + FBlockRuns.back().Count == number)
        ++FBlockRuns.back().Count;
      else
        FBlockRuns.push_back({number, 1});
    }
    FPackets.shrink_to_fit();
    FBlockRuns.shrink_to_fit();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace ostrel
