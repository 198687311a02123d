/*
 * Exercises the panel model from raw descriptor access up to items, image binding and threads. A
 * read takes cells from the bound image into a buffer; a write takes staged cells and merges them
 * into the image under the field's masks. The write-through setters encode a value first, then
 * change image and item together or neither. Refused descriptors and ranges are reported through a
 * message callback, while an unbound model stays silent. Item pointers are used under Hold(),
 * whereas the accessors that take an item number are called without it.
 */
#include "kestrel/panelmodels/panelmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/lcdchars.h"

namespace kestrel {
namespace {

// Opens the accessor conventions to the tests, with a few accessors built on them.
class TTestPanel : public THalvardPanel_Ts {
 public:
  using THalvardPanel_Ts::ReadMergeWrite;
  using THalvardPanel_Ts::WriteThrough;

  // Out-of-range numbers need no check in these accessors: ItemGet then gives an empty value of
  // the getter's type, such as "" or znDisabled.
  std::string GetZoneSerialNoSection(int32_t n) const {
    return ItemGet(FZones, n, &THalvardZonesTs::ZoneSerialNoSection);
  }
  // Changes the item only, with no image bytes behind it. The result is false when n names no
  // item.
  bool SetZoneModule(int32_t n, const std::string& text) {
    return ItemSet(FZones, n, &THalvardZonesTs::SetZoneModule, text);
  }
  TZoneDefinitions GetZoneDefinition(int32_t n) const { return ItemGet(FZones, n, &THalvardZonesTs::ZoneDefinition); }
  // The definition sits in the high nibble, so znInstant, ordinal 4, is encoded as 0x40. A value
  // above 15 returns before anything is written, which leaves both image and item as they were.
  bool SetZoneDefinition(int32_t n, TZoneDefinitions value) {
    uint8_t byte = 0;
    if (!EncodeNibble(value, true, byte)) return false;
    const uint8_t bytes[] = {byte};
    return ItemWriteThrough(FZones, n, &THalvardZonesTs::SetZoneDefinition, value, "Map_Halvard_Zone_Definitions",
                            bytes);
  }
  // Uses the low nibble of the byte that also holds the zone definition, so 2 is encoded as 0x02.
  // The field's mask keeps the write away from the other nibble.
  bool SetZonePartitionNo(int32_t n, uint32_t value) {
    uint8_t byte = 0;
    if (!EncodeNibble(value, false, byte)) return false;
    const uint8_t bytes[] = {byte};
    return ItemWriteThrough(FZones, n, &THalvardZonesTs::SetZonePartitionNo, value, "Map_Halvard_Zone_Assignments",
                            bytes);
  }
  // The image gets the encoded label, padded or cut to 16 bytes, while the item's setter is handed
  // the text as the caller gave it.
  bool SetZoneLabel(int32_t n, const std::string& text) {
    const TLabelBytes bytes = EncodeLabel(text);
    return ItemWriteThrough(FZones, n, &THalvardZonesTs::SetZoneLabel, text, "Map_Halvard_FullZone_Labels", bytes);
  }
  std::string GetZoneLabel(int32_t n) const { return ItemGet(FZones, n, &THalvardZonesTs::ZoneLabel); }
};

// The holder is given raw pointers into the three vectors. Tests change bytes through the vectors
// afterwards and the model sees them, so the vectors must not be resized while a holder uses them.
struct TImages {
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Keep = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Device = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  TImages() { Holder.SetImages(File.data(), Keep.data(), Device.data()); }
};

class PanelModel : public ::testing::Test {
 protected:
  void SetUp() override {
    Model.SetEeprom(&Images.Holder);
    Model.SetDescriptorMessage([this](const std::string& text) { Messages.push_back(text); });
  }
  // Declared before Model, so the images are still there when the model is destroyed.
  TImages Images;
  TTestPanel Model;
  std::vector<std::string> Messages;
};

// The stride of 1 is smaller than the two pairs, so the items overlap: item i, pair p holds 33 +
// (i - 1) + p. The result of a read is the pair count, not the number of items.
TEST_F(PanelModel, ReadsItemsAtStrideAndMasks) {
  for (uint32_t a = 15033; a <= 15036; ++a) Images.File[a] = uint8_t(a - 15000);  // 33, 34, 35, 36
  EXPECT_EQ(Model.ReadMapItems("002 001 15033 255 15034 255", 1, 1), 2);
  EXPECT_EQ(Model.ReadCell(1, 0), 33);
  EXPECT_EQ(Model.ReadCell(1, 1), 34);
  EXPECT_EQ(Model.ReadMapItems("002 001 15033 255 15034 255", 1, 3), 2);
  const int expected[3][2] = {{33, 34}, {34, 35}, {35, 36}};
  for (int i = 1; i <= 3; ++i)
    for (int p = 0; p < 2; ++p) EXPECT_EQ(Model.ReadCell(i, p), expected[i - 1][p]) << i << "," << p;
  // These are the descriptor's own addresses, those of item 1, even after a read that ran to item
  // 3.
  EXPECT_EQ(Model.ReadAddress(0), 15033u);
  EXPECT_EQ(Model.ReadAddress(1), 15034u);
  EXPECT_EQ(Model.ReadMask(1), 255);
  // Bits stay in place under the mask.
  Images.File[497] = 0x55;
  EXPECT_EQ(Model.ReadMapItems(TsMemoryMap().Lookup("Map_Halvard_CbxZone_Options"), 1, 1), 1);
  // Of 0x55 only the bits under the mask are left, and they are not shifted down: the cell is
  // 0x10, not 1.
  EXPECT_EQ(Model.ReadCell(1, 0), 0x10);
  EXPECT_TRUE(Messages.empty());
}

// Zone 5 has its byte at 496 + 2 * (5 - 1) = 504. From 0x77, znFollow (3) replaces the high nibble
// and gives 0x37, partition 2 replaces the low one and gives 0x32, and znInstant (4) gives 0x42.
// Bytes 502 and 506 belong to zones 4 and 6.
TEST_F(PanelModel, NibbleFieldsOfOneByteAreWrittenIndependently) {
  Images.File[504] = 0x77;
  EXPECT_TRUE(Model.SetZoneDefinition(5, znFollow));
  EXPECT_EQ(Images.File[504], 0x37);
  EXPECT_TRUE(Model.SetZonePartitionNo(5, 2));
  EXPECT_EQ(Images.File[504], 0x32);
  EXPECT_TRUE(Model.SetZoneDefinition(5, znInstant));
  EXPECT_EQ(Images.File[504], 0x42);
  EXPECT_EQ(Images.File[502], 0);  // zone 4 untouched
  EXPECT_EQ(Images.File[506], 0);
  EXPECT_EQ(Model.GetZoneDefinition(5), znInstant);
}

TEST_F(PanelModel, ValuesAFieldCannotHoldAreRefused) {
  Images.File[496] = 0x21;
  EXPECT_FALSE(Model.SetZoneDefinition(1, znBurglary24Hrs2));  // ordinal 17 needs five bits
  EXPECT_FALSE(Model.SetZonePartitionNo(1, 16));
  EXPECT_EQ(Images.File[496], 0x21);
  // The item was never loaded, so it still has its default and not the 2 in the image's high
  // nibble. What matters is that the refused write did not put 17 there.
  EXPECT_EQ(Model.GetZoneDefinition(1), znDisabled);
  EXPECT_FALSE(Model.SetZoneDefinition(1, znFutureUse));  // 16
  EXPECT_TRUE(Model.SetZoneDefinition(1, znStayDelay2));  // 15, the last that fits
  EXPECT_EQ(Images.File[496], 0xF1);
}

TEST_F(PanelModel, EmptyDescriptorReportsAndReadsNothing) {
  Images.File[16] = 9;
  EXPECT_EQ(Model.ReadMapItems("", 1, 96), 0);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], ": 1, 96");
  // An unknown name looks up as an empty descriptor, so the message has nothing before its colon,
  // just as for the read above.
  EXPECT_FALSE(Model.WriteMapItems(TsMemoryMap().Lookup("no such field"), 1, 96));
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[1], ": 1, 96");
  EXPECT_EQ(Model.ReadCell(1, 0), 0);
}

// The first four cases fail in the descriptor itself, the last three only in the item range, which
// adds the note in brackets. In the sixth, item 1016 lies at 100 + 1015 * 129 = 131035 and would
// fit, but item 1017 lies at 131164, so the whole range is refused.
TEST_F(PanelModel, BadDescriptorsAndRangesAreRefusedWhole) {
  struct Case {
    const char* Descriptor;
    int32_t First, Last;
    const char* Message;
  };
  const Case cases[] = {
      {"002 001 0016 255 x 255", 1, 1, "002 001 0016 255 x 255: 1, 1"},
      {"017 001 16 255", 1, 1, "017 001 16 255: 1, 1"},
      {"002 001 16 255", 2, 2, "002 001 16 255: 2, 2"},
      {"001 001 131072 255", 1, 1, "001 001 131072 255: 1, 1"},
      {"001 128 0 255", 1, 1025, "001 128 0 255: 1, 1025 (items outside the image)"},
      {"001 129 100 255", 1016, 1017, "001 129 100 255: 1016, 1017 (items outside the image)"},
      {"001 001 16 255", 0, 1, "001 001 16 255: 0, 1 (items outside the image)"},
  };
  for (uint32_t a = 0; a < 64; ++a) Images.File[a] = 0xAB;
  for (const Case& c : cases) {
    Messages.clear();
    EXPECT_EQ(Model.ReadMapItems(c.Descriptor, c.First, c.Last), 0) << c.Descriptor;
    // Staged so that a write that wrongly went through would show up as 0x11 in the image.
    Model.StageCell(1, 0, 0x11);
    EXPECT_FALSE(Model.WriteMapItems(c.Descriptor, c.First, c.Last)) << c.Descriptor;
    // One message from the read and one from the write, with the same text.
    ASSERT_EQ(Messages.size(), 2u) << c.Descriptor;
    EXPECT_EQ(Messages[0], c.Message);
    EXPECT_EQ(Messages[1], c.Message);
  }
  // The staged 0x11 does not show here either, since staged cells and read cells are kept apart.
  // The first descriptor has a good first pair, whose 0xAB must not have been read before the bad
  // second pair was found.
  EXPECT_EQ(Model.ReadCell(1, 0), 0);  // no partial read
  for (uint32_t a = 0; a < 64; ++a) EXPECT_EQ(Images.File[a], 0xAB) << a;
  EXPECT_EQ(Images.File[131071], 0);
  // The last item a buffer holds, at the last byte of the image.
  Images.File[131071] = 0x5A;
  EXPECT_EQ(Model.ReadMapItems("001 000 131071 255", 1024, 1024), 1);
  EXPECT_EQ(Model.ReadCell(1024, 0), 0x5A);
  // An empty range reads nothing and gives the pair count.
  EXPECT_EQ(Model.ReadMapItems("002 001 16 255 17 255", 3, 2), 2);
}

// Address 1072 is both the first byte of zone 1's label and the whole of Map_Timing29. A label
// write there would destroy the timing, so it is refused as a whole, for image and item alike.
// Labels that cover no such byte are written normally, as those of zones 7 and 8 in the next test.
TEST_F(PanelModel, WritesIntoAnotherSettingsBytesAreRefused) {
  Images.File[1072] = 30;  // Map_Timing29, inside zone 1's label
  EXPECT_FALSE(Model.SetZoneLabel(1, "Front door"));
  EXPECT_EQ(Images.File[1072], 30);
  EXPECT_EQ(Model.GetZoneLabel(1), "");  // the item keeps its value too
  ASSERT_EQ(Messages.size(), 1u);
  // Only the end of the message is compared, because it starts with the label field's long
  // descriptor.
  EXPECT_NE(Messages[0].find(": 1, 1 (the bytes belong to another setting)"), std::string::npos);
  // Through the raw write as well.
  Model.StageCell(1, 0, 99);
  EXPECT_FALSE(Model.WriteMapItems(TsMemoryMap().Lookup("Map_Halvard_Zone_Labels"), 1, 1));
  EXPECT_EQ(Images.File[1072], 30);
  // The setting itself writes freely.
  EXPECT_TRUE(Model.WriteThrough("Map_Timing29", 1, std::vector<uint8_t>{45}));
  EXPECT_EQ(Images.File[1072], 45);
}

// Labels are 16 bytes apart, which puts zone 7 at 1168. A short text is filled up with LcdBlank,
// which decodes to a space, so reading back gives the padded text and not the original "AB". A
// text of 20 characters is cut after the sixteenth, P, and does not run into zone 9 at 1200.
TEST_F(PanelModel, LabelsPadWithBlanks) {
  EXPECT_TRUE(Model.SetZoneLabel(7, "AB"));
  const uint32_t at = 1072 + 6 * 16;
  EXPECT_EQ(Images.File[at], 'A');
  EXPECT_EQ(Images.File[at + 1], 'B');
  for (uint32_t k = 2; k < 16; ++k) EXPECT_EQ(Images.File[at + k], LcdBlank) << k;
  EXPECT_EQ(Model.ReadMapItems(TsMemoryMap().Lookup("Map_Halvard_FullZone_Labels"), 7, 7), 16);
  uint8_t bytes[16];
  for (int p = 0; p < 16; ++p) bytes[p] = Model.ReadCell(7, p);
  EXPECT_EQ(DecodeLabel(bytes), "AB" + std::string(14, ' '));
  EXPECT_TRUE(Model.SetZoneLabel(8, "ABCDEFGHIJKLMNOPQRST"));
  EXPECT_EQ(Images.File[1072 + 7 * 16 + 15], 'P');
  EXPECT_EQ(Images.File[1072 + 8 * 16], 0);  // zone 9 untouched
}

TEST_F(PanelModel, ReadMergeWriteKeepsTheOtherBits) {
  Images.File[13916 + 10 * 2 + 4] = 0x81;  // door 3, window A days: Sunday and holiday
  // The callback gets the door's ten bytes as they stand in the image and changes two; the others
  // are written back as read. Door 3 starts at 13916 + 2 * 10 = 13936, so its days byte is 13940
  // and must still be 0x81.
  EXPECT_TRUE(Model.ReadMergeWrite("Map_Halvard_AccessSchedulesForPrinting", 3,
                                   [](std::span<uint8_t> bytes) {
                                     ASSERT_EQ(bytes.size(), 10u);
                                     bytes[0] = 8;  // window A start 08:30
                                     bytes[1] = 30;
                                   }));
  EXPECT_EQ(Images.File[13936], 8);
  EXPECT_EQ(Images.File[13937], 30);
  EXPECT_EQ(Images.File[13940], 0x81);
}

TEST(PanelModelBinding, ImagesFollowEepromFile) {
  TImages images;
  TTestPanel model;
  EXPECT_EQ(model.Image(), nullptr);
  model.SetEepromFile(TEEpromFileType::eeDevice);  // no holder yet: not stored
  // The choice was dropped, not kept for later: the model still names eeFile and starts on the
  // file image once a holder is set.
  EXPECT_EQ(model.EepromFile(), TEEpromFileType::eeFile);
  model.SetEeprom(nullptr);
  EXPECT_EQ(model.Eeprom(), nullptr);
  model.SetEeprom(&images.Holder);
  EXPECT_EQ(model.Image(), images.File.data());
  model.SetEepromFile(TEEpromFileType::eeDevice);
  EXPECT_EQ(model.Image(), images.Device.data());
  model.SetEepromFile(TEEpromFileType::eeKeepFile);
  EXPECT_EQ(model.Image(), images.Keep.data());
  // Reads follow the image selected last, here the keep image.
  images.Keep[15033] = 7;
  EXPECT_EQ(model.ReadMapItems("001 001 15033 255", 1, 1), 1);
  EXPECT_EQ(model.ReadCell(1, 0), 7);
}

TEST(PanelModelBinding, DeviceModelWithoutFileImageStaysUnbound) {
  TImages images;
  // The model needs the file image to bind at all, even when the device image is the one chosen.
  // The choice of eeDevice is stored, but Image() stays null.
  images.Holder.SetImages(nullptr, images.Keep.data(), images.Device.data());
  TTestPanel model;
  std::vector<std::string> messages;
  model.SetDescriptorMessage([&](const std::string& text) { messages.push_back(text); });
  model.SetEeprom(&images.Holder);
  model.SetEepromFile(TEEpromFileType::eeDevice);
  EXPECT_EQ(model.EepromFile(), TEEpromFileType::eeDevice);
  EXPECT_EQ(model.Image(), nullptr);
  // Unbound: reads give 0, writes and byte stores do nothing, without a message.
  EXPECT_EQ(model.ReadMapItems("", 1, 96), 0);
  EXPECT_FALSE(model.WriteMapItems("001 001 15033 255", 1, 1));
  // A bound model reports an empty descriptor, so the silence shows that the missing image is
  // noticed before the descriptor is looked at.
  EXPECT_TRUE(messages.empty());
  // Once the owner sets the images, the next EepromFile write binds first.
  images.Holder.SetImages(images.File.data(), images.Keep.data(), images.Device.data());
  model.SetEepromFile(TEEpromFileType::eeDevice);
  EXPECT_EQ(model.Image(), images.Device.data());
}

// Works on the buffer it is given and needs no bound EEPROM. Bits under the mask come from the
// value and the rest stay: 0xF0 with 0x0A under 0x0F gives 0xFA, and clearing the bits of 0xC0
// then gives 0x3A.
TEST(PanelModelBinding, StoreImageByteMerges) {
  TTestPanel model;
  std::vector<uint8_t> image(EepromImageSize, 0xF0);
  model.StoreImageByte(image.data(), 10, 0x0A, 0x0F);
  EXPECT_EQ(image[10], 0xFA);
  model.StoreImageByte(image.data(), 10, 0x00, 0xC0);
  EXPECT_EQ(image[10], 0x3A);
  model.StoreImageByte(image.data(), EepromImageSize, 0xFF, 0xFF);  // outside: nothing
  model.StoreImageByte(nullptr, 10, 0xFF, 0xFF);
  EXPECT_EQ(image[10], 0x3A);
}

// Section numbers are derived from the item number: zone n has n and 100 + n, keyswitch n
// continues after the 96 zones with 96 + n and 196 + n, door n has 2200 + n, user n has 1000 + n
// and partition n has 3000 + 100 * n. Serial numbers do not all start alike: the keypad's is eight
// zeros, the door's is empty.
TEST(PanelModelItems, CapacitiesAndDefaults) {
  TTestPanel model;
  EXPECT_EQ(model.PanelType(), 2);
  EXPECT_EQ(model.ZoneCount(), 96);
  EXPECT_EQ(model.KeyswitchCount(), 32);
  EXPECT_EQ(model.PGMCount(), 3);
  EXPECT_EQ(model.DoorCount(), 32);
  EXPECT_EQ(model.UserCount(), 999);
  EXPECT_EQ(model.PartitionCount(), 8);
  EXPECT_EQ(model.SpecialReportCodeCount(), 99);
  EXPECT_EQ(model.GetModelNumber(), 128);
  model.SetModelNumber(128);
  EXPECT_EQ(model.GetModelNumber(), 128);
  model.SetModelNumber(77);
  EXPECT_EQ(model.GetModelNumber(), 77);

  auto hold = model.Hold();
  const THalvardZonesTs* z7 = model.Zone(7);
  ASSERT_NE(z7, nullptr);
  EXPECT_EQ(z7->ZoneNo(), 7);
  EXPECT_EQ(z7->ZoneSerialNoSection(), "007");
  EXPECT_EQ(z7->ZoneParametersSection(), "107");
  EXPECT_EQ(z7->ZoneSerialNo(), "00000000");
  EXPECT_EQ(z7->ZonePartitionNo(), 1u);
  EXPECT_EQ(z7->ZoneOptions(), TZoneOptions{znBypass});
  EXPECT_EQ(z7->ZoneDefinition(), znDisabled);
  EXPECT_EQ(z7->ZoneAlarmType(), znSteadyAlarm);
  EXPECT_EQ(z7->ZoneLabel(), "");
  EXPECT_EQ(z7->ZoneReportAlarmCodes(), "");
  EXPECT_EQ(model.Zone(96)->ZoneSerialNoSection(), "096");
  EXPECT_EQ(model.Zone(96)->ZoneParametersSection(), "196");
  const THalvardKeyswitchesTs* k1 = model.Keyswitch(1);
  EXPECT_EQ(k1->KeyswitchSerialNoSection(), "097");
  EXPECT_EQ(k1->KeyswitchParametersSection(), "197");
  EXPECT_EQ(model.Keyswitch(32)->KeyswitchSerialNoSection(), "128");
  EXPECT_EQ(model.Keyswitch(32)->KeyswitchParametersSection(), "228");
  EXPECT_EQ(k1->KeyswitchPartitionNo(), 1);
  EXPECT_EQ(k1->KeyswitchSerialNo(), "00000000");
  EXPECT_TRUE(k1->KeyswitchOptions().Empty());
  EXPECT_EQ(model.PGM(3)->PGMNo(), 3u);
  EXPECT_EQ(model.PGM(3)->PGMActivationDelay(), 0u);
  const THalvardDoorsTs* d32 = model.Door(32);
  EXPECT_EQ(d32->AccessDoorNo(), 32);
  EXPECT_EQ(d32->AccessDoorSection(), "2232");
  EXPECT_EQ(model.Door(1)->AccessDoorSection(), "2201");
  EXPECT_EQ(d32->AccessKeypadSerialNo(), "00000000");
  EXPECT_EQ(d32->DoorSerialNo(), "");
  EXPECT_FALSE(d32->CardActivatesDoorUnlockedSchedule());
  EXPECT_FALSE(d32->MissingAccessModule());
  for (uint32_t level = 0; level <= 16; ++level) EXPECT_EQ(d32->AccessLevel(level), 0);
  EXPECT_EQ(model.User(999)->UserSection(), "1999");
  EXPECT_EQ(model.User(1)->UserSection(), "1001");
  EXPECT_EQ(model.User(999)->UserNo(), 999);
  EXPECT_EQ(model.User(999)->UserCode(), "");
  EXPECT_EQ(model.User(999)->UserAccessArmingOption(), uaCardArmDisabled);
  EXPECT_EQ(model.Partition(8)->PartitionSection(), "3800");
  EXPECT_EQ(model.Partition(1)->PartitionSection(), "3100");
  EXPECT_EQ(model.Partition(8)->PartitionAutoArmTime(), 0);
  EXPECT_EQ(model.Partition(8)->PartitionExitDelay(), 0);
  ASSERT_NE(model.SystemOptions(), nullptr);
  EXPECT_TRUE(model.SystemOptions()->AccessOptions().Empty());
}

// Items run from 1 to the count, both included. Zone 0 would fall on address 494 and zone 97 on
// 688, bytes that are not zone definitions, so the image is bound here and searched for a stray
// write at the end.
TEST(PanelModelItems, ItemZeroAndCountPlusOneAreIgnored) {
  TImages images;
  TTestPanel model;
  model.SetEeprom(&images.Holder);
  EXPECT_EQ(model.Zone(0), nullptr);
  EXPECT_EQ(model.Zone(97), nullptr);
  EXPECT_EQ(model.User(1000), nullptr);
  EXPECT_EQ(model.Partition(9), nullptr);
  EXPECT_EQ(model.Door(-1), nullptr);
  EXPECT_EQ(model.GetZoneSerialNoSection(0), "");
  EXPECT_EQ(model.GetZoneSerialNoSection(97), "");
  EXPECT_EQ(model.GetZoneSerialNoSection(96), "096");
  EXPECT_FALSE(model.SetZoneModule(0, "x"));
  EXPECT_FALSE(model.SetZoneModule(97, "x"));
  EXPECT_TRUE(model.SetZoneModule(96, "x"));
  EXPECT_FALSE(model.SetZoneDefinition(0, znInstant));
  EXPECT_FALSE(model.SetZoneDefinition(97, znInstant));
  EXPECT_EQ(model.GetZoneDefinition(97), znDisabled);
  for (uint8_t b : images.File) ASSERT_EQ(b, 0);
}

// On this model the no-movement setters store nothing and the getters give empty values, so
// callers can use them without asking for the model type. The auto-arm exit delay behaves the same
// way.
TEST(PanelModelItems, WithoutNoMovementSchedulesEverythingIsEmpty) {
  TTestPanel model;
  model.LoadNoMovementSchedules();
  model.SetPartitionNoMovementSchedulesDaysA(1, TPDays{pdayMonday});
  EXPECT_TRUE(model.GetPartitionNoMovementSchedulesDaysA(1).Empty());
  model.SetPartitionNoMovementSchedulesStartTimeA(1, 0.5);
  EXPECT_EQ(model.GetPartitionNoMovementSchedulesStartTimeA(1), 0);
  EXPECT_EQ(model.GetPartitionNoMovementSchedulesEndTimeB(8), 0);
  EXPECT_TRUE(model.GetPartitionNoMovementSchedulesDaysB(2).Empty());
  model.SetPartitionAutoArmExitDelay(1, 45);
  EXPECT_EQ(model.GetPartitionAutoArmExitDelay(1), 0u);
  auto hold = model.Hold();
  EXPECT_EQ(model.Partition(1)->PartitionAutoArmExitDelay(), 0u);
  EXPECT_TRUE(model.Partition(1)->PartitionNoMovementSchedulesDaysA().Empty());
}

// A derived model changes capacities and creators; running the set-up again applies them.
class TSmallPanel : public TTestPanel {
 public:
  // While the base constructor runs, virtual calls do not reach the overrides below, so the set-up
  // must be run again from here. That is also why DoorsCreated ends at 1: the base class's own run
  // is not counted.
  TSmallPanel() { InitializeItems(); }
  int32_t DoorsCreated = 0;

 protected:
  void SetCapacities() override {
    // The base call comes first because it sets the standard capacities and would undo the smaller
    // ones. CreateDoors then fills the four slots that are left.
    THalvardPanel_Ts::SetCapacities();
    FDoors.resize(4);
    FUsers.resize(0);
  }
  void CreateDoors() override {
    ++DoorsCreated;
    THalvardPanel_Ts::CreateDoors();
  }
};

TEST(PanelModelItems, DerivedModelsRunTheirOwnSetUp) {
  TSmallPanel model;
  EXPECT_EQ(model.DoorCount(), 4);
  EXPECT_EQ(model.UserCount(), 0);
  EXPECT_EQ(model.DoorsCreated, 1);
  auto hold = model.Hold();
  EXPECT_EQ(model.Door(4)->AccessDoorSection(), "2204");
  EXPECT_EQ(model.Door(5), nullptr);
  EXPECT_EQ(model.User(1), nullptr);
}

// Each byte takes both nibbles from different threads, so reading, merging and storing it must be
// one step; otherwise one thread could put back an old nibble of the other. The extra reads and
// model numbers add traffic between the writes.
TEST(PanelModelThreads, SettersFromTwoThreads) {
  TImages images;
  TTestPanel model;
  model.SetEeprom(&images.Holder);
  // One thread writes the definitions, the other the partitions of the same
  // bytes, and reads them back; each byte must end with both nibbles.
  std::thread definitions([&] {
    for (int round = 0; round < 20; ++round)
      for (int32_t n = 1; n <= 96; ++n) {
        // The remainder keeps the ordinal within 0 to 15, so no write is refused and the last
        // round decides the result.
        model.SetZoneDefinition(n, TZoneDefinitions((n + round) % 16));
        model.SetModelNumber(round);
      }
  });
  std::thread partitions([&] {
    for (int round = 0; round < 20; ++round)
      for (int32_t n = 1; n <= 96; ++n) {
        model.SetZonePartitionNo(n, uint32_t((n + round) % 8 + 1));
        model.ReadMapItems(TsMemoryMap().Lookup("Map_Halvard_Zone_Definitions"), 1, 96);
        model.GetModelNumber();
      }
  });
  definitions.join();
  partitions.join();
  for (int32_t n = 1; n <= 96; ++n) {
    // Round 19 is the last. For zone 1, 20 % 16 = 4 and 20 % 8 + 1 = 5, so byte 496 must be 0x45.
    const uint8_t expected = uint8_t((((n + 19) % 16) << 4) | ((n + 19) % 8 + 1));
    EXPECT_EQ(images.File[size_t(496 + 2 * (n - 1))], expected) << n;
    EXPECT_EQ(model.GetZoneDefinition(n), TZoneDefinitions((n + 19) % 16)) << n;
  }
  EXPECT_EQ(model.GetModelNumber(), 19);
}

}  // namespace
}  // namespace kestrel
