// Byte-level checks of the update container found in review.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model_test_util.h"
#include "ostrel/firmware/cuf.h"
#include "platform/streams.h"

namespace ostrel {
namespace {

// Byte 67 of an update file is reserved and always written as 0, whatever
// the field holds (a container loaded from a file with another value, say).
TEST(CufReview, ReservedByteIsWrittenAsZero) {
  TFileCUF g;
  g.Reserved = 0x5A;
  g.VariantMajor = 2;
  auto mem = std::make_unique<platform::TMemoryStream>();
  platform::TMemoryStream* raw = mem.get();
  ASSERT_TRUE(g.SaveToStream(std::move(mem)));
  ASSERT_GT(raw->Size(), 69);
  const uint8_t* bytes = static_cast<const uint8_t*>(raw->Memory());
  EXPECT_EQ(bytes[67], 0);
  EXPECT_EQ(bytes[68], 2);
}

// An FPGA area always stores its three data blocks, whatever its empty flag
// says, so the directory lists where they lie.
TEST(CufReview, FPGAAreaMarkedEmptyStillListsItsBlocks) {
  TPartList parts;
  auto part = std::make_unique<TProcessor>();
  part->Clear();
  auto area = std::make_unique<TAreaFPGA>();
  area->Empty = 1;
  area->BlockInfo = {{100, 4}, {104, 8}, {112, 2}};
  part->Add(std::move(area));
  parts.Add(std::move(part));

  TFileCUF f;
  f.FillDirectory(parts);
  ASSERT_EQ(f.Directory.Count(), 1);
  const TSDHeaderPart* d = f.Directory.GetHeaderPart(0);
  ASSERT_EQ(d->Count(), 3);
  EXPECT_EQ(d->GetHeaderArea(0)->DataPosition, 100u);
  EXPECT_EQ(d->GetHeaderArea(0)->DataSize, 4u);
  EXPECT_EQ(d->GetHeaderArea(1)->DataPosition, 104u);
  EXPECT_EQ(d->GetHeaderArea(1)->DataSize, 8u);
  EXPECT_EQ(d->GetHeaderArea(2)->DataPosition, 112u);
  EXPECT_EQ(d->GetHeaderArea(2)->DataSize, 2u);
}

}  // namespace
}  // namespace ostrel
