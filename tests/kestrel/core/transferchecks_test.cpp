// The checks of the transfer start: the call-back-only cellular modules, the
// VRG791/VRG834 version before a panel update, the RBus rules and the voice
// module alone on its bus.
#include "kestrel/core/transferchecks.h"

#include <gtest/gtest.h>

#include "kestrel/core/productfields.h"

namespace kestrel {
namespace {

using ostrel::TProductInfo;

std::unique_ptr<TProductInfo> Product(uint8_t family, uint8_t code, std::array<uint8_t, 3> v, uint8_t category = 0,
                                      const char* serial = "S") {
  auto p = std::make_unique<TProductInfo>();
  p->FamilyCode = family;
  p->ProductCode = code;
  p->Category = category;
  p->SerialNumber = serial;
  ostrel::TProcessorInfo& cpu = FirstProcessor(*p);
  cpu.VersionMajor = v[0], cpu.VersionMinor = v[1], cpu.VersionBuild = v[2];
  return p;
}

TEST(TransferChecks, CallBackOnlyModulesOnTheGprsPage) {
  for (uint8_t code : {kVRG461, kVRG617, kVRG617G, kVRG572}) {
    EXPECT_EQ(CheckCallBackOnly(0xA3, code, true, false), kCallBackOnlyText) << int(code);
    EXPECT_EQ(CheckCallBackOnly(0xA3, code, true, true), "");
    EXPECT_EQ(CheckCallBackOnly(0xA3, code, false, false), "");
  }
  EXPECT_EQ(CheckCallBackOnly(0xA3, kVRG834, true, false), "");
  EXPECT_EQ(CheckCallBackOnly(0xA1, kVRG461, true, false), "");
}

TEST(TransferChecks, ACellularModuleBelowOneTwoRefusesAPanelUpdate) {
  struct TCase {
    uint8_t Code;
    std::array<uint8_t, 3> Version;
    uint8_t Category;
    bool Refused;
  } cases[] = {
      {kVRG834, {1, 1, 0}, 1, true},    {kVRG834, {1, 2, 0}, 1, false}, {kVRG791, {1, 1, 255}, 1, true},
      {kVRG834, {1, 1, 0}, 4, false},   {kVRG461, {1, 1, 0}, 1, false}, {kVRG791, {2, 0, 0}, 1, false},
  };
  for (const TCase& c : cases) {
    auto cellular = Product(0xA3, c.Code, c.Version);
    auto panel = Product(0xAD, 5, {3, 0, 0}, 1);
    EXPECT_EQ(CheckCellularModuleVersion({panel.get(), cellular.get()}, c.Category).empty(), !c.Refused)
        << int(c.Code) << " " << int(c.Version[1]);
  }
}

TEST(TransferChecks, RBusRules) {
  struct TCase {
    const char* Name;
    std::array<uint8_t, 3> PanelVersion;
    uint8_t PanelCode;
    uint8_t Source;  // of the selected node's first unit
    uint8_t ConnectionType;
    uint8_t ListedFamily, ListedProduct;
    bool Audio;
    std::array<uint8_t, 3> ModuleVersion;
    const char* Refusal;
  } cases[] = {
      {"serial, new panel", {2, 0x10, 6}, 5, 2, 0, 0xA3, 30, false, {1, 0, 0}, ""},
      {"network protocol", {2, 0x10, 6}, 5, 2, 5, 0xA3, 30, false, {1, 0, 0}, ""},
      {"over IP", {2, 0x10, 6}, 5, 2, 2, 0xA3, 30, false, {1, 0, 0}, kNoRBusOverIPText},
      {"old panel", {2, 0x10, 5}, 5, 2, 0, 0xA3, 30, false, {1, 0, 0}, kRBusPanelVersionText},
      {"old panel 109", {2, 0, 0}, 109, 2, 0, 0xA3, 30, false, {1, 0, 0}, ""},
      {"not on the RBus", {1, 0, 0}, 5, 0, 2, 0xA3, 30, false, {1, 0, 0}, ""},
      {"another family", {1, 0, 0}, 5, 2, 2, 0xA1, 30, false, {1, 0, 0}, ""},
      {"old voice module, audio", {2, 0x10, 6}, 5, 2, 0, 0xA3, 22, true, {1, 0x10, 12}, kRBusAudioVersionText},
      {"new voice module, audio", {2, 0x10, 6}, 5, 2, 0, 0xA3, 22, true, {1, 0x10, 13}, ""},
      {"old voice module, firmware", {2, 0x10, 6}, 5, 2, 0, 0xA3, 22, false, {1, 0, 0}, ""},
  };
  for (const TCase& c : cases) {
    ostrel::TProductInfoList scan;
    auto panel = Product(0xAD, c.PanelCode, c.PanelVersion, 1, "panel");
    panel->IsPanel = 1;
    scan.Add(std::move(panel));
    auto module = Product(c.ListedFamily, c.ListedProduct, c.ModuleVersion, 11, "module");
    module->Source = c.Source;
    TSelectionFacts facts;
    facts.AnyRowChecked = true;
    facts.ScanList = &scan;
    facts.NodeFirstProduct = module.get();
    facts.ListedFamily = c.ListedFamily;
    facts.ListedProduct = c.ListedProduct;
    facts.ConnectionType = c.ConnectionType;
    facts.AudioFileChosen = c.Audio;
    EXPECT_EQ(CheckTransferSelection(facts), c.Refusal) << c.Name;
  }
  TSelectionFacts none;
  EXPECT_EQ(CheckTransferSelection(none), kNoUnitCheckedText);
}

TEST(TransferChecks, AnUnprogrammedVoiceModuleMustBeAloneOnItsBus) {
  auto voice = Product(0xA3, 22, {0, 0, 0}, 11);
  voice->Source = 2;
  voice->ReplyByte = 1;
  auto keypad = Product(0xA1, 113, {1, 0, 0}, 4);
  keypad->ReplyByte = 3;
  auto voiceLike = Product(0xA3, 22, {1, 0, 0}, 11);
  voiceLike->ReplyByte = 1;
  EXPECT_EQ(CheckVoiceModuleAlone(*voice, {keypad.get()}), kVoiceModuleAloneText);
  EXPECT_EQ(CheckVoiceModuleAlone(*voice, {voiceLike.get()}), "");
  EXPECT_EQ(CheckVoiceModuleAlone(*voice, {}), "");
  FirstProcessor(*voice).VersionMajor = 15, FirstProcessor(*voice).VersionMinor = 255,
                 FirstProcessor(*voice).VersionBuild = 255;
  EXPECT_EQ(CheckVoiceModuleAlone(*voice, {keypad.get()}), kVoiceModuleAloneText) << "F.FF.255 is blank too";
  FirstProcessor(*voice).VersionMajor = 1;
  EXPECT_EQ(CheckVoiceModuleAlone(*voice, {keypad.get()}), "") << "a programmed module";
}

}  // namespace
}  // namespace kestrel
