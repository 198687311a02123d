#include "ostrel/firmware/serialnumber.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace ostrel {
namespace {

TEST(SerialNumber, TextByLength) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t length;
    const char* text;
  } cases[] = {
      {{0x01, 200}, 2, "001200"},
      {{0x00, 0x07}, 2, "000007"},
      {{0x0A, 0x1B, 0x2C, 0x3D}, 4, "0A1B2C3D"},
      {{0x00, 0x00, 0x01, 0xFF}, 4, "000001FF"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0xab, 0x10}, 8, "DEADBEEF0001AB10"},
      {{1, 2, 3}, 3, ""},
      {{1, 2, 3, 4, 5, 6}, 6, ""},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    TSerialNumber sn;
    sn.SetValue(c.bytes.data(), c.length);
    EXPECT_EQ(sn.Text().str(), c.text) << c.length;
    const bool valid = *c.text != '\0';
    EXPECT_EQ(sn.Length(), valid ? c.length : 0);
    EXPECT_EQ(sn.Bytes(), valid ? c.bytes : std::vector<uint8_t>{});
  }
}

TEST(SerialNumber, InvalidLengthClearsAnEarlierValue) {
  const uint8_t b[] = {1, 2, 3, 4};
  TSerialNumber sn;
  sn.SetValue(b, 4);
  sn.SetValue(b, 3);
  EXPECT_EQ(sn.Length(), 0);
  EXPECT_TRUE(sn.Text().empty());
  EXPECT_TRUE(sn.Bytes().empty());
}

TEST(SerialNumber, GetByteAndAssign) {
  const uint8_t b[] = {0x12, 0x34};
  TSerialNumber sn;
  sn.SetValue(b, 2);
  EXPECT_EQ(sn.GetByte(1), 0x34);
  EXPECT_EQ(test::MessageOf([&] { sn.GetByte(2); }), "TSerialNumber index out of bounds");
  TSerialNumber copy;
  copy.Assign(sn);
  EXPECT_EQ(copy.Length(), 2);
  EXPECT_EQ(copy.Text().str(), "018052");
  EXPECT_EQ(copy.GetByte(0), 0x12);
}

}  // namespace
}  // namespace ostrel
