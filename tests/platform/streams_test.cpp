/*
 * Pins the position rules of the memory streams: reads and writes move one cursor, which may be
 * set past the end. When data runs short, Read returns a smaller count, while ReadBuffer and
 * CopyFrom throw.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/streams.h"

using namespace platform;

TEST(MemoryStream, WriteReadSeekAndGrow) {
  TMemoryStream s;
  const char text[] = "abcdef";
  s.WriteBuffer(text, 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  s.SetPosition(10);
  s.WriteBuffer("x", 1);  // writing past the end zero-fills the gap
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Memory()[8], 0);
  s.SetPosition(2);
  char buf[4] = {};
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // Shrinking pulls the cursor back from 5 to the new end at 3.
  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Read(buf, 1), 0);
}

TEST(MemoryStream, ShortReadBufferRaisesReadError) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  s.SetPosition(1);
  char buf[2];
  EXPECT_THROW(s.ReadBuffer(buf, 2), EReadError);
  try {
    s.SetPosition(1);
    s.ReadBuffer(buf, 2);
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(MemoryStream, CopyFromZeroCopiesWholeSource) {
  TMemoryStream a, b;
  a.WriteBuffer("hello", 5);
  // A count of 0 starts from the beginning of the source, although its cursor stood at 5 after the
  // write.
  EXPECT_EQ(b.CopyFrom(a, 0), 5);
  EXPECT_EQ(std::memcmp(b.Memory(), "hello", 5), 0);
  a.SetPosition(1);
  TMemoryStream c;
  EXPECT_EQ(c.CopyFrom(a, 3), 3);
  EXPECT_EQ(std::memcmp(c.Memory(), "ell", 3), 0);
  a.SetPosition(4);
  // One byte remains after position 4, but 3 are asked for.
  EXPECT_THROW(c.CopyFrom(a, 3), EReadError);
}

TEST(CustomMemoryStream, ReadsOutsideBlockAndRefusesWrites) {
  const uint8_t data[] = {1, 2, 3};
  TCustomMemoryStream s(data, sizeof data);
  uint8_t b = 0;
  s.SetPosition(2);
  s.ReadBuffer(&b, 1);
  EXPECT_EQ(b, 3);
  EXPECT_THROW(s.WriteBuffer(&b, 1), EStreamError);
}
