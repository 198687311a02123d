// The growable arrays: checked access, deletion of a run, resizing and the
// COM-port array's search.
#include "kestrel/core/bytearray.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace {

using kestrel::TCOMPortArray;
using kestrel::TDynamicByteArray;

void Fill(TDynamicByteArray& a, const std::vector<uint8_t>& bytes) {
  a.SetSize(uint32_t(bytes.size()));
  for (uint32_t i = 0; i < bytes.size(); ++i) a.SetByte(i, bytes[i]);
}

std::vector<uint8_t> Bytes(const TDynamicByteArray& a) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < a.Size(); ++i) v.push_back(a.GetByte(i));
  return v;
}

void ExpectOutOfBounds(const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "TDynamicByteArray index out of bounds");
  }
}

TEST(DynamicByteArray, DeleteRemovesTheRunAndShrinks) {
  struct Case {
    uint32_t Index, Count;
    std::vector<uint8_t> Left;
  };
  for (const Case& c : std::vector<Case>{{0, 1, {7, 9}}, {1, 1, {5, 9}}, {2, 1, {5, 7}}, {0, 3, {}}, {1, 2, {5}}}) {
    TDynamicByteArray a;
    Fill(a, {5, 7, 9});
    a.Delete(c.Index, c.Count);
    EXPECT_EQ(Bytes(a), c.Left) << "Delete(" << c.Index << ", " << c.Count << ")";
  }
}

TEST(DynamicByteArray, RunsOutsideTheArrayAreRefusedAndChangeNothing) {
  struct Case {
    uint32_t Index, Count;
  };
  for (const Case& c : std::vector<Case>{{3, 1}, {2, 2}, {3, 0}, {1, 0xFFFFFFFFu}}) {
    TDynamicByteArray a;
    Fill(a, {5, 7, 9});
    ExpectOutOfBounds([&] { a.Delete(c.Index, c.Count); });
    EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{5, 7, 9})) << "Delete(" << c.Index << ", " << c.Count << ")";
  }
}

TEST(DynamicByteArray, AccessBeyondTheSizeIsRefused) {
  TDynamicByteArray a;
  ExpectOutOfBounds([&] { a.GetByte(0); });
  Fill(a, {1, 2});
  ExpectOutOfBounds([&] { a.GetByte(2); });
  ExpectOutOfBounds([&] { a.SetByte(2, 9); });
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{1, 2}));
}

TEST(DynamicByteArray, ResizingKeepsTheFirstBytes) {
  TDynamicByteArray a;
  Fill(a, {1, 2, 3, 4});
  a.SetSize(2);
  EXPECT_EQ(Bytes(a), (std::vector<uint8_t>{1, 2}));
  a.SetSize(3);
  EXPECT_EQ(a.GetByte(0), 1);
  EXPECT_EQ(a.GetByte(1), 2);
  a.SetSize(0);
  EXPECT_EQ(a.Size(), 0u);
  ExpectOutOfBounds([&] { a.GetByte(0); });
}

TEST(COMPortArray, FindsTheFirstPortAndKeepsPortsAboveByteRange) {
  TCOMPortArray ports;
  ports.SetSize(3);
  ports.SetPort(0, 3);
  ports.SetPort(1, 4);
  ports.SetPort(2, 3);
  EXPECT_EQ(ports.IndexOfPort(3), 0);
  EXPECT_EQ(ports.IndexOfPort(4), 1);
  EXPECT_EQ(ports.IndexOfPort(8), -1);

  ports.SetPort(1, 256);
  EXPECT_EQ(ports.GetPort(1), 256) << "COM256 stays COM256";
  EXPECT_EQ(ports.IndexOfPort(0), -1) << "and does not read as port 0 (automatic)";
  EXPECT_EQ(ports.IndexOfPort(256), 1);
  ports.Delete(0, 1);
  EXPECT_EQ(ports.GetPort(0), 256);
  EXPECT_EQ(ports.GetPort(1), 3);
}

}  // namespace
