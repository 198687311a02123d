#include "quillon/core/kv_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/exception.h"
#include "quillon/core/kv_utils.h"

namespace quillon {
namespace {

void Put(TKvStream& s, const std::vector<uint8_t>& bytes) {
  s.Clear();
  if (!bytes.empty()) s.WriteBuffer(bytes.data(), int32_t(bytes.size()));
}

std::vector<uint8_t> Bytes(TKvStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); }

std::vector<uint8_t> Range(int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(i));
  return v;
}

TEST(KvStream, ByteAccessAndRange) {
  TKvStream s;
  Put(s, {1, 2, 3});
  EXPECT_EQ(s.GetByte(2), 3);
  s.SetByte(0, 9);
  EXPECT_EQ(s.GetByte(0), 9);
  for (int64_t bad : {int64_t(3), int64_t(-1)}) {
    try {
      s.GetMemory(bad);
      ADD_FAILURE() << bad;
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), "TKvStream.GetMemory: Index Out Of Range");
    }
  }
  s.Fill(0xEE);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
  TKvStream empty;
  empty.Fill(1);
  EXPECT_EQ(empty.Size(), 0);
}

TEST(KvStream, CheckSums) {
  TKvStream s;
  std::vector<uint8_t> frame(37, 0);
  frame[0] = 0x5F;
  frame[1] = 0x20;
  frame[36] = 0xAA;
  Put(s, frame);
  EXPECT_EQ(s.CheckSum(true, 0, 35), 0x7F);
  EXPECT_EQ(s.CheckSumAll(true), 0x7F);
  EXPECT_EQ(s.CheckSumAll(false), ComputeCheckSum(frame.data(), false, 37));
  EXPECT_EQ(s.CheckSum(true, 5, 4), 0);
  Put(s, {0x42});
  EXPECT_EQ(s.CheckSum(true, 0, 10), 0x42);
  EXPECT_EQ(s.CheckSum(false, 0, 10), 0x42);
}

TEST(KvStream, CutStream) {
  TKvStream s;
  Put(s, Range(40));
  s.SetPosition(17);
  std::unique_ptr<TKvStream> cut = CutStream(s, 0, 37);
  EXPECT_EQ(Bytes(*cut), Range(37));
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{37, 38, 39}));
  EXPECT_EQ(cut->Position(), 0);
  EXPECT_EQ(s.Position(), 0);
  try {
    CutStream(s, 1, 3);
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "TKvStream: Failed to cut past end of file");
  }
  EXPECT_EQ(s.Size(), 3);
}

TEST(KvStream, DeleteBlock) {
  TKvStream s;
  Put(s, Range(10));
  DeleteBlock(s, 2, 3);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0, 1, 5, 6, 7, 8, 9}));
  DeleteBlock(s, 4, 3);  // ends at the end: only shortens
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0, 1, 5, 6}));
  EXPECT_EQ(s.Position(), 0);
  for (auto [pos, count] : {std::pair<int64_t, int64_t>{3, 2}, {-1, 1}, {0, -1}}) {
    try {
      DeleteBlock(s, pos, count);
      ADD_FAILURE() << pos << " " << count;
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), "TKvStream: Block bigger than stream");
    }
  }
}

TEST(KvStream, StreamBlockCount) {
  TKvStream s;
  Put(s, Range(33));
  EXPECT_EQ(StreamBlockCount(s, 16), 3);
  EXPECT_EQ(StreamBlockCount(s, 33), 1);
  EXPECT_THROW(StreamBlockCount(s, 0), platform::Exception);
}

TEST(KvPacket, Defaults) {
  const platform::TDateTime before = platform::Now();
  TKvPacket p;
  EXPECT_GE(p.CreationTime, before - 1e-6);
  EXPECT_EQ(p.SentTime, 0);
  EXPECT_EQ(p.ReceivedTime, 0);
  EXPECT_EQ(p.TimeOut, 1000);
  EXPECT_FALSE(p.Wrapped);
  EXPECT_FALSE(p.LiveEvent);
  EXPECT_EQ(p.DelayBefore, 0);
  TKvPacket q(0x21, 3, 0xEE);
  EXPECT_EQ(q.Command, 0x21);
  EXPECT_EQ(q.SubCommand, 3);
  EXPECT_EQ(q.Size(), 0);
}

std::unique_ptr<TKvPacket> Tagged(int32_t tag) {
  auto p = std::make_unique<TKvPacket>();
  p->Command = tag;
  return p;
}

TEST(KvPacketQueue, FifoAndPushFront) {
  TKvPacketQueue q;
  EXPECT_TRUE(q.IsEmpty());
  q.Push(Tagged(1));
  q.Push(Tagged(2));
  q.PushFront(Tagged(3));
  EXPECT_FALSE(q.IsEmpty());
  EXPECT_EQ(q.Count(), 3);
  EXPECT_EQ(platform::WaitForSingleObject(q.NotEmpty(), 0), platform::WAIT_OBJECT_0);
  std::vector<int32_t> order;
  while (!q.IsEmpty()) order.push_back(q.Pop()->Command);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(platform::WaitForSingleObject(q.NotEmpty(), 0), platform::WAIT_TIMEOUT);
  EXPECT_EQ(q.Pop(), nullptr);
}

TEST(KvPacketQueue, ClearAndDetach) {
  TKvPacketQueue q;
  q.Push(Tagged(1));
  q.Push(Tagged(2));
  auto all = q.Detach();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->Command, 1);
  EXPECT_TRUE(q.IsEmpty());
  q.Push(Tagged(5));
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Count(), 0);
  q.Push(Tagged(6));  // freed by the queue's destructor
}

}  // namespace
}  // namespace quillon
