/*
 * Checks a holder for a size, a list of read-only bytes and pointers to three images owned by the
 * caller: it starts without images, gives back the very pointers it was handed, by type or by
 * name, and keeps its own copy of the list.
 */
#include "kestrel/panelmodels/eeprom.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrel {
namespace {

TEST(PKEeprom, Defaults) {
  TPK_Eeprom holder;
  EXPECT_EQ(holder.Size(), 131072u);
  EXPECT_EQ(holder.ReadOnlyBytes().Count(), 0);
  EXPECT_EQ(holder.FileImage(), nullptr);
  EXPECT_EQ(holder.KeepImage(), nullptr);
  EXPECT_EQ(holder.DeviceImage(), nullptr);
  holder.SetSize(4096);
  EXPECT_EQ(holder.Size(), 4096u);
}

TEST(PKEeprom, ImagesInOrder) {
  std::vector<uint8_t> a(EepromImageSize), b(EepromImageSize), c(EepromImageSize);
  TPK_Eeprom holder;
  holder.SetImages(a.data(), b.data(), c.data());
  EXPECT_EQ(holder.Image(TEEpromFileType::eeFile), a.data());
  EXPECT_EQ(holder.Image(TEEpromFileType::eeKeepFile), b.data());
  EXPECT_EQ(holder.Image(TEEpromFileType::eeDevice), c.data());
  // A null argument clears the slot's earlier pointer, and the other slots still take theirs.
  holder.SetImages(nullptr, b.data(), c.data());
  EXPECT_EQ(holder.FileImage(), nullptr);
  EXPECT_EQ(holder.KeepImage(), b.data());
}

TEST(PKEeprom, ReadOnlyBytesIsACopy) {
  TPK_Eeprom holder;
  auto lines = std::make_unique<platform::TStringList>();
  lines->Add("15016");
  lines->Add("15033-15036");
  holder.SetReadOnlyBytes(*lines);
  // The source list is changed and later freed, and the holder must still give both original
  // lines.
  lines->Put(0, "changed");
  lines->Add("more");
  EXPECT_EQ(holder.ReadOnlyBytes().Count(), 2);
  EXPECT_EQ(holder.ReadOnlyBytes()[0], "15016");
  lines.reset();
  EXPECT_EQ(holder.ReadOnlyBytes()[1], "15033-15036");
  holder.SetReadOnlyBytes(holder.ReadOnlyBytes());  // assigning its own list keeps it
  EXPECT_EQ(holder.ReadOnlyBytes().Count(), 2);
}

}  // namespace
}  // namespace kestrel
