// Cutting a console-language image into flash blocks and packets.
#include "ostrel/programming/flashfragment.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

constexpr int32_t kPackets = 4;   // packets per block
constexpr int32_t kSize = 16;     // bytes per packet
constexpr int32_t kBlock = kPackets * kSize;

// An image of `blocks` erased blocks (plus `extra` bytes) and its
// languages. A language's start and size are in the layout's address unit,
// of which a packet takes two.
struct TImage {
  TConsoleLayout Layout;
  TImage(int32_t blocks, int32_t extra = 0) {
    const std::vector<uint8_t> erased(static_cast<size_t>(blocks * kBlock + extra), 0xFF);
    Layout.FImage.WriteBuffer(erased.data(), static_cast<int32_t>(erased.size()));
  }
  void AddLanguage(uint32_t firstPacket, uint32_t packets, bool chosen) {
    auto l = std::make_unique<TConsoleLanguage>();
    l->FStart = firstPacket * 2;
    l->FSize = static_cast<uint16_t>(packets * 2);
    l->FChosen = chosen ? 1 : 0;
    Layout.FLanguages.Add(std::move(l));
  }
  void Put(int32_t at, uint8_t value) { Layout.FImage.SetByte(at, value); }
  // A byte in packet e of block j.
  void Mark(int32_t block, int32_t packet, uint8_t value = 0x11) { Put(block * kBlock + packet * kSize + 3, value); }
};

std::vector<std::pair<int32_t, int32_t>> Runs(const TFlashBlockList& list) {
  std::vector<std::pair<int32_t, int32_t>> r;
  for (const auto& run : list.FBlockRuns) r.emplace_back(run.First, run.Count);
  return r;
}

std::vector<int32_t> PacketNumbers(const TFlashBlockList& list) {
  std::vector<int32_t> r;
  for (const auto& e : list.FPackets) r.push_back(e.PacketNumber);
  return r;
}

TEST(FlashFragment, AnErasedImageGivesNothing) {
  TImage image(6);
  TFlashBlockList list;
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.GetRunCount(), 0);
  EXPECT_EQ(list.GetPacketCount(), 0);
}

TEST(FlashFragment, AHalfBlockAtTheEndIsIgnored) {
  TImage image(2, kBlock / 2);
  image.AddLanguage(0, 3 * kPackets, true);
  for (int32_t j = 0; j < 2; ++j) image.Mark(j, 0);
  image.Put(2 * kBlock + 1, 0x22);  // data in the half block
  TFlashBlockList list;
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(Runs(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
  EXPECT_EQ(PacketNumbers(list), (std::vector<int32_t>{0, 4}));
}

TEST(FlashFragment, RunsFollowGapsInTheKeptBlocks) {
  TImage image(12);
  image.AddLanguage(0, 12 * kPackets, true);
  for (int32_t j : {3, 4, 5, 9}) image.Mark(j, 1);
  TFlashBlockList list;
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(Runs(list), (std::vector<std::pair<int32_t, int32_t>>{{3, 3}, {9, 1}}));
  ASSERT_EQ(list.GetPacketCount(), 4);
  // Sending order with block number, list index, packet number, index in block.
  const TFlashPacketEntry last = list.FPackets[3];
  EXPECT_EQ(last.BlockNumber, 9);
  EXPECT_EQ(last.BlockIndex, 3);
  EXPECT_EQ(last.PacketNumber, 9 * kPackets + 1);
  EXPECT_EQ(last.PacketIndex, 0);
  TFlashPacket* packet = list.PacketOf(last);
  EXPECT_EQ(packet->FNumber, 9 * kPackets + 1);
  ASSERT_EQ(packet->Size(), kSize);
  EXPECT_EQ(packet->GetByte(3), 0x11);
  EXPECT_EQ(packet->GetByte(0), 0xFF);
}

TEST(FlashFragment, PacketsOfUnchosenLanguagesAreDroppedAfterBlockZero) {
  TImage image(4);
  // Language 0 (chosen) covers blocks 0-1, language 1 (not chosen) blocks 2-3.
  image.AddLanguage(0, 2 * kPackets, true);
  image.AddLanguage(2 * kPackets, 2 * kPackets, false);
  image.Mark(0, 2);
  image.Mark(1, 3);
  image.Mark(2, 0);  // only the unchosen language: the block goes
  image.Mark(3, 1);
  TFlashBlockList list;
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(Runs(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
  EXPECT_EQ(PacketNumbers(list), (std::vector<int32_t>{2, 7}));
}

TEST(FlashFragment, BlockZeroIsNeverFilteredByLanguage) {
  TImage image(2);
  image.AddLanguage(kPackets, kPackets, true);  // nothing of block 0 belongs to a language
  image.Mark(0, 0);
  image.Mark(0, 3);
  image.Mark(1, 1);
  TFlashBlockList list;
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(PacketNumbers(list), (std::vector<int32_t>{0, 3, 5}));
  EXPECT_EQ(Runs(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
}

TEST(FlashFragment, LanguageBoundariesAreTakenAtPacketAddresses) {
  // A language that ends just before packet 6's address keeps packet 5; the
  // next language (not chosen) starts there; an address between the two
  // that no language covers drops its packet too.
  TImage image(2);
  auto l = std::make_unique<TConsoleLanguage>();
  l->FStart = 0;
  l->FSize = 12;  // addresses 0..11: packets 0..5
  l->FChosen = 1;
  image.Layout.FLanguages.Add(std::move(l));
  image.AddLanguage(6, 1, false);  // packet 6
  image.Mark(1, 1);  // packet 5
  image.Mark(1, 2);  // packet 6
  image.Mark(1, 3);  // packet 7: no language
  TFlashBlockList list;
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(PacketNumbers(list), (std::vector<int32_t>{5}));
}

TEST(FlashFragment, BadSizesReportFalse) {
  TImage image(2);
  image.Mark(0, 0);
  TFlashBlockList list;
  for (auto [p, s] : std::vector<std::pair<int32_t, int32_t>>{{0, kSize}, {kPackets, 0}, {-1, kSize}}) {
    EXPECT_FALSE(list.LoadFromStream(image.Layout, p, s));
    EXPECT_EQ(list.GetPacketCount(), 0);
  }
  ASSERT_TRUE(list.LoadFromStream(image.Layout, kPackets, kSize));
  EXPECT_EQ(list.GetPacketCount(), 1);
  // A later load starts from an empty list.
  TImage erased(2);
  ASSERT_TRUE(list.LoadFromStream(erased.Layout, kPackets, kSize));
  EXPECT_EQ(list.Count(), 0);
}

TEST(FlashFragment, ListAccessRaisesItsTexts) {
  TFlashBlockList blocks;
  TFlashPacketList packets;
  auto text = [](auto&& f) {
    try {
      f();
    } catch (const platform::Exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(text([&] { blocks.GetBlock(0); }), "TFlashBlockList.GetBlock error");
  EXPECT_EQ(text([&] { blocks.Add(nullptr); }), "TFlashBlockList.Add error");
  EXPECT_EQ(text([&] { packets.GetPacket(-1); }), "TFlashPacketList.GetPacket error");
  EXPECT_EQ(text([&] { packets.Add(nullptr); }), "TFlashPacketList.Add error");
  EXPECT_EQ(packets.Add(std::make_unique<TFlashPacket>()), 0);
  EXPECT_NE(packets.GetPacket(0), nullptr);
}

}  // namespace
}  // namespace ostrel
