/*
 * Checks content, size and position together after each stream operation, since they must not
 * disturb one another: indexed access leaves the position alone, while filling and copying return
 * it to 0.
 */
#include "ostrel/firmware/bytestream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace ostrel {
namespace {

using test::MessageOf;

std::vector<uint8_t> Bytes(TByteStream& s) { return test::BytesOf(s); }

TEST(ByteStream, SizedStreamIsZeroFilledAtPositionZero) {
  TByteStream s(5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(Bytes(s), std::vector<uint8_t>(5, 0));
  TByteStream empty(0);
  EXPECT_EQ(empty.Size(), 0);
}

TEST(ByteStream, IndexedAccessKeepsPositionAndSize) {
  TByteStream s(4);
  s.SetPosition(2);
  s.SetByte(0, 0xAA);
  s.SetByte(3, 0x55);
  EXPECT_EQ(s.GetByte(0), 0xAA);
  EXPECT_EQ(s.GetByte(3), 0x55);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Size(), 4);
}

TEST(ByteStream, OutOfRangeIndexRaisesWithIndexAndSize) {
  struct Case {
    int64_t index;
    const char* read;
    const char* write;
  } cases[] = {
      {3, "TByteStream indexed read error: Idx:3, MemSize: 3", "TByteStream indexed write error: Idx:3, MemSize: 3"},
      {-1, "TByteStream indexed read error: Idx:-1, MemSize: 3", "TByteStream indexed write error: Idx:-1, MemSize: 3"},
      {1000000, "TByteStream indexed read error: Idx:1000000, MemSize: 3",
       "TByteStream indexed write error: Idx:1000000, MemSize: 3"},
  };
  for (const Case& c : cases) {
    // Index 3 is the first one past a three-byte stream. A refused write must neither grow the
    // stream nor change a byte.
    TByteStream s(3);
    EXPECT_EQ(MessageOf([&] { s.GetByte(c.index); }), c.read);
    EXPECT_EQ(MessageOf([&] { s.SetByte(c.index, 7); }), c.write);
    EXPECT_EQ(s.Size(), 3) << c.index;
    EXPECT_EQ(Bytes(s), std::vector<uint8_t>(3, 0)) << c.index;
  }
}

TEST(ByteStream, FillSetsEveryByteAndSeeksToStart) {
  TByteStream s(3);
  s.SetPosition(3);
  s.Fill(0xFF);
  EXPECT_EQ(Bytes(s), std::vector<uint8_t>(3, 0xFF));
  EXPECT_EQ(s.Position(), 0);
  TByteStream empty;
  // The position may stand beyond the end of an empty stream. Fill brings it back to 0 and adds no
  // bytes.
  empty.SetPosition(4);
  empty.Fill(1);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.Position(), 0);
}

// Valid places run from 0 to Size inclusive. The content grows as 1, then 1 3, then 1 2 3, then 0
// 1 2 3; with Size 4, place 5 is refused and nothing is added.
TEST(ByteStream, InsertByte) {
  TByteStream s;
  s.InsertByte(0, 1);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{1}));
  s.InsertByte(1, 3);  // at Size: appends
  s.InsertByte(1, 2);
  s.InsertByte(0, 0);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(MessageOf([&] { s.InsertByte(5, 9); }), "TByteStream insertion error");
  EXPECT_EQ(MessageOf([&] { s.InsertByte(-1, 9); }), "TByteStream insertion error");
  EXPECT_EQ(s.Size(), 4);
}

TEST(ByteStream, CopyFromStreamReplacesContentAndRewindsBoth) {
  platform::TMemoryStream src;
  const uint8_t data[] = {9, 8, 7};
  src.Write(data, 3);
  TByteStream s(10);
  s.SetPosition(5);
  // The source stands at 3 after its write, yet it is copied from its beginning. The ten-byte
  // target shrinks to the source's three bytes.
  s.CopyFromStream(src);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(src.Position(), 0);
  platform::TMemoryStream empty;
  s.CopyFromStream(empty);
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace
}  // namespace ostrel
