#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel {
namespace {

struct TAccessorFixture : ::testing::Test {
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Other = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  THalvardPanel_Ts Model;
  void SetUp() override {
    Holder.SetImages(File.data(), Other.data(), Other.data());
    Model.SetEeprom(&Holder);
  }
};

struct TByteCase {
  const char* Name;
  std::function<bool(THalvardPanel_Ts&)> Set;
  uint32_t Address;
  uint8_t Before;
  uint8_t After;
};

TEST_F(TAccessorFixture, ByteExactVectors) {
  const TByteCase cases[] = {
      {"definition keeps the partition nibble", [](auto& m) { return m.SetZoneDefinition(5, znFollow); }, 504, 0x07,
       0x37},
      {"partition keeps the definition nibble", [](auto& m) { return m.SetZonePartitionNo(5, 2); }, 504, 0x47, 0x42},
      {"options under mask 207", [](auto& m) { return m.SetZoneOptions(1, TZoneOptions{znBypass, znSentrazone}); },
       497, 0x30, 0x72},
      {"silent alarm bits 4 and 5", [](auto& m) { return m.SetZoneAlarmType(2, znSilentAlarm); }, 499, 0xEF, 0xDF},
      {"keyswitch 32 definition", [](auto& m) { return m.SetKeyswitchDefinition(32, ksPGM); }, 2926, 0x05, 0x35},
      {"keyswitch options cleared keep arming bits", [](auto& m) { return m.SetKeyswitchOptions(3, TKeyswitchOptions{}); },
       2865 + 4, 0xFF, 0xE0},
      {"keyswitch arm/disarm wins", [](auto& m) { return m.SetKeyswitchOptions(1, TKeyswitchOptions{ksArmDisarm, ksArmOnly}); },
       2865, 0x00, 0x08},
      {"keyswitch instant", [](auto& m) { return m.SetKeyswitchArmingOptions(1, ksInstant); }, 2865, 0x1F, 0x9F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    File[c.Address] = c.Before;
    EXPECT_TRUE(c.Set(Model));
    EXPECT_EQ(int(File[c.Address]), int(c.After));
  }
}

TEST_F(TAccessorFixture, SerialNumbersAndRoundTrip) {
  EXPECT_TRUE(Model.SetZoneSerialNo(1, "1A2B3C4D"));
  EXPECT_EQ(File[16], 26);
  EXPECT_EQ(File[17], 43);
  EXPECT_EQ(File[18], 60);
  EXPECT_EQ(File[19], 77);
  EXPECT_TRUE(Model.SetKeyswitchSerialNo(1, "01020304"));
  EXPECT_EQ(File[2704], 1);
  EXPECT_EQ(File[2707], 4);
  EXPECT_TRUE(Model.SetZoneLabel(7, "Back door"));
  EXPECT_FALSE(Model.SetZoneLabel(7, "Back door"));  // unchanged: nothing written
  EXPECT_TRUE(Model.SetZoneInputNo(7, 12));
  EXPECT_TRUE(Model.SetZoneDefinition(7, znBurglary24Hrs));
  EXPECT_TRUE(Model.SetZonePartitionNo(7, 4));
  EXPECT_TRUE(Model.SetZoneOptions(7, TZoneOptions{znForce, znDelayBeforeTransmission}));
  EXPECT_TRUE(Model.SetZoneAlarmType(7, znReportOnly));
  EXPECT_TRUE(Model.SetZoneReportAlarmCodes(7, "3C"));
  EXPECT_TRUE(Model.SetKeyswitchInputNo(2, 200));
  EXPECT_TRUE(Model.SetKeyswitchPartitionNo(2, 8));
  EXPECT_TRUE(Model.SetKeyswitchArmingOptions(2, ksForce));

  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadAll();
  EXPECT_EQ(fresh.GetZoneSerialNo(1), "1A2B3C4D");
  EXPECT_EQ(fresh.GetKeyswitchSerialNo(1), "01020304");
  EXPECT_EQ(fresh.GetZoneLabel(7).substr(0, 9), "Back door");
  EXPECT_EQ(fresh.GetZoneInputNo(7), 12);
  EXPECT_EQ(fresh.GetZoneDefinition(7), znBurglary24Hrs);
  EXPECT_EQ(fresh.GetZonePartitionNo(7), 4u);
  EXPECT_EQ(fresh.GetZoneOptions(7), (TZoneOptions{znForce, znDelayBeforeTransmission}));
  EXPECT_EQ(fresh.GetZoneAlarmType(7), znReportOnly);
  EXPECT_EQ(fresh.GetZoneReportAlarmCodes(7), "3C");
  EXPECT_EQ(fresh.GetKeyswitchInputNo(2), 200);
  EXPECT_EQ(fresh.GetKeyswitchPartitionNo(2), 8);
  EXPECT_EQ(fresh.GetKeyswitchArmingOptions(2), ksForce);
}

TEST_F(TAccessorFixture, ValuesTheFieldCannotHoldAreRefused) {
  const std::vector<uint8_t> before = File;
  EXPECT_FALSE(Model.SetZoneDefinition(1, znBurglary24Hrs2));  // ordinal 16 has no nibble
  EXPECT_FALSE(Model.SetZonePartitionNo(1, 16));
  EXPECT_FALSE(Model.SetZoneInputNo(1, 256));
  EXPECT_FALSE(Model.SetZoneInputNo(1, -1));
  EXPECT_FALSE(Model.SetZoneReportAlarmCodes(1, "XYZ"));
  EXPECT_FALSE(Model.SetZoneInputNo(97, 1));
  EXPECT_FALSE(Model.SetKeyswitchPartitionNo(1, -2));
  EXPECT_EQ(File, before);
  EXPECT_EQ(Model.GetZoneDefinition(1), znDisabled);
  EXPECT_EQ(Model.GetZoneInputNo(0), 0);
  EXPECT_EQ(Model.GetZoneReportAlarmCodes(1), "");
}

TEST_F(TAccessorFixture, ObjectOnlyFieldsLeaveTheImage) {
  const std::vector<uint8_t> before = File;
  EXPECT_TRUE(Model.SetZoneModule(1, "M1"));
  EXPECT_TRUE(Model.SetKeyswitchArmingCodes(1, "AA"));
  EXPECT_TRUE(Model.SetPGMActivationEvent(3, 77));
  EXPECT_TRUE(Model.SetPGMOptions(1, TPGMOptions{pgmMinutes}));
  EXPECT_FALSE(Model.SetPGMActivationDelay(4, 1));
  EXPECT_EQ(File, before);
  EXPECT_EQ(Model.GetZoneModule(1), "M1");
  EXPECT_EQ(Model.GetPGMActivationEvent(3), 77u);
  EXPECT_EQ(Model.GetPGMOptions(1), (TPGMOptions{pgmMinutes}));
}

}  // namespace
}  // namespace kestrel
