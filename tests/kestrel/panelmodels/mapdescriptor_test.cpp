/*
 * Checks how descriptor text becomes addresses and masks, and which item ranges of such a field
 * fit the image. ParseDescriptor reads a pair count, a stride and then the pairs; AddressOf and
 * ItemsInImage work on the Value it gives. A refused text is matched with its error code and with
 * how far the parser got.
 */
#include "kestrel/panelmodels/mapdescriptor.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Numbers are decimal in spite of leading zeros: 0496 is 496. Items count from 1, so item 3 of a
// field at 15033 with stride 1 starts at 15033 + 2 * 1 = 15035.
TEST(MapDescriptor, Parses) {
  const TParsedDescriptor d = ParseDescriptor("001 002 0496 240");
  ASSERT_TRUE(d.Ok());
  EXPECT_EQ(d.Value.Pairs, 1);
  EXPECT_EQ(d.Value.Stride, 2u);
  EXPECT_EQ(d.Value.Address[0], 496u);
  EXPECT_EQ(d.Value.Mask[0], 240u);
  const TParsedDescriptor two = ParseDescriptor("002 001 15033 255 15034 255 99 99");  // extra tokens ignored
  ASSERT_TRUE(two.Ok());
  EXPECT_EQ(two.Value.Pairs, 2);
  EXPECT_EQ(two.Value.AddressOf(1, 0), 15033u);
  EXPECT_EQ(two.Value.AddressOf(1, 1), 15034u);
  EXPECT_EQ(two.Value.AddressOf(3, 0), 15035u);
  EXPECT_EQ(two.Value.AddressOf(3, 1), 15036u);
  EXPECT_TRUE(ParseDescriptor("\"001\" 001 3104 255").Ok());  // quotes are dropped by the splitter
  const TParsedDescriptor phone = ParseDescriptor(
      "016 000 15017 255 15018 255 15019 255 15020 255 15021 255 15022 255 15023 255 15024 255 15025 255 "
      "15026 255 15027 255 15028 255 15029 255 15030 255 15031 255 15032 255");
  ASSERT_TRUE(phone.Ok());
  EXPECT_EQ(phone.Value.Pairs, 16);
  EXPECT_EQ(phone.Value.AddressOf(5, 15), 15032u);  // stride 0: one item
}

TEST(MapDescriptor, Errors) {
  struct Case {
    const char* Text;
    TDescriptorError Error;
    // True once the first token was read as a number, even if that count is then refused: 017
    // gives true, x and -1 give false.
    bool CountRead;
  };
  // The count is judged before the number of tokens, so 017 gives PairCount although its pairs are
  // missing too. Two pairs need 2 + 2 * 2 = 6 tokens.
  const Case cases[] = {
      {"", TDescriptorError::Empty, false},
      {"x 001 3104 255", TDescriptorError::NotANumber, false},
      {"-1 001 3104 255", TDescriptorError::NotANumber, false},
      {"000 001", TDescriptorError::PairCount, true},
      {"017 001 1 1", TDescriptorError::PairCount, true},
      {"99999999999 1 1 1", TDescriptorError::PairCount, true},
      {"002 001 15033 255", TDescriptorError::MissingTokens, true},
      {"001", TDescriptorError::MissingTokens, true},
      {"001 x 3104 255", TDescriptorError::NotANumber, true},
      {"001 001 31O4 255", TDescriptorError::NotANumber, true},
      {"001  001 3104 255", TDescriptorError::NotANumber, true},  // an empty token
      {"001 001 131072 255", TDescriptorError::AddressRange, true},
      {"001 001 131071 256", TDescriptorError::MaskRange, true},
  };
  for (const Case& c : cases) {
    const TParsedDescriptor d = ParseDescriptor(c.Text);
    EXPECT_EQ(d.Error, c.Error) << c.Text;
    EXPECT_EQ(d.CountRead, c.CountRead) << c.Text;
    EXPECT_FALSE(d.Ok()) << c.Text;
  }
}

TEST(MapDescriptor, ItemsInImage) {
  const TMapDescriptor top = ParseDescriptor("001 128 0 255").Value;
  EXPECT_TRUE(ItemsInImage(top, 1, 1024));
  EXPECT_FALSE(ItemsInImage(top, 1, 1025));  // more items than a buffer holds
  EXPECT_FALSE(ItemsInImage(top, 0, 1));
  EXPECT_FALSE(ItemsInImage(top, 3, 2));
  const TMapDescriptor over = ParseDescriptor("001 129 0 255").Value;
  EXPECT_TRUE(ItemsInImage(over, 1, 1017));   // item 1017 at 1016 * 129 = 131064
  EXPECT_FALSE(ItemsInImage(over, 1, 1018));  // item 1018 at 131193, past the end
  // Item 1 adds no stride, so it fits however large the stride is; item 2 would start at
  // 4294967295.
  const TMapDescriptor wide = ParseDescriptor("001 4294967295 0 255").Value;
  EXPECT_TRUE(ItemsInImage(wide, 1, 1));
  EXPECT_FALSE(ItemsInImage(wide, 1, 2));
  // With stride 0 all 1024 items lie on the same two bytes, the last of the image.
  const TMapDescriptor last = ParseDescriptor("002 000 131070 255 131071 255").Value;
  EXPECT_TRUE(ItemsInImage(last, 1, 1024));
}

}  // namespace
}  // namespace kestrel
