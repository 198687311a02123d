// The detector, wireless-accessory, bus-module and expansion-module leaves:
// their constants and parts, baud caps, bootloader remaps, waits after
// steps, and a detector's whole update task that sends nothing.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/busmodules.h"
#include "ostrel/products/detectors.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/inputmodules.h"
#include "ostrel/products/tarrant.h"
#include "ostrel/products/wireless.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "recording_prog.h"
#include "sim/identify_device.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::TRecordingProg;

struct TLeaf {
  const char* Class;
  const char* Parent;
  uint8_t Family;
  uint8_t Code;
  const char* Name;
  const char* Description;
  const char* FamilyName;
  uint8_t Category;
  const char* CategoryName;
  uint8_t SerialFormat;
  int32_t BaudIndex;
  uint8_t BootTagDisabled;
  uint8_t Upgradable;
  bool Versions;  // protocol and record version 1.00.000 (else 0.00.000)
  std::vector<const char*> Parts;  // chip numbers in order
  uint32_t StructureAddress;       // of part 0 (0: none to check)
};

TProduct* Make(const char* className) {
  for (const TProductRow& row : ProductRows())
    if (std::string(row.ClassName) == className) return row.Create();
  // Known by their serial prefix only.
  const std::pair<const char*, const char*> bySerial[] = {{"TRAU31", "20"},  {"TRAU13", "21"}, {"TRAU43", "23"},
                                                          {"THWI47", "25"},  {"THWI823", "29"}, {"THWI938", "28"}};
  for (const auto& [name, prefix] : bySerial)
    if (std::string(name) == className) {
      TProduct* started = CreateNewProductBySerial(prefix);
      EXPECT_STREQ(started->ClassName(), className);
      started->SignalTerminate();
      if (std::string(name) == "TRAU31") return new TRAU31;
      if (std::string(name) == "TRAU13") return new TRAU13;
      if (std::string(name) == "TRAU43") return new TRAU43;
      if (std::string(name) == "THWI47") return new THWI47;
      if (std::string(name) == "THWI823") return new THWI823;
      return new THWI938;
    }
  return nullptr;
}

const char* kAcc = "Accessory Modules";
const char* kMotion = "Motion Detectors";
const char* kAccess = "Access Control Modules";
const char* kZones = "Zone Expansion Modules";
const char* kHome = "Home Automation Modules";

const TLeaf kLeaves[] = {
    // Detectors that are listed but not updated.
    {"TRAU31", "TDetector", 0xAF, 32, "RAU31", "Dual Element Motion Detector Bus Module", "SOVRA MODULE", 3, kMotion, 0, 0, 1, 0, false, {}, 0},
    {"TRAU13", "TDetector", 0xAF, 33, "RAU13", "Quad Element Motion Detector Bus Module", "SOVRA MODULE", 3, kMotion, 0, 0, 1, 0, false, {}, 0},
    {"TRAU43", "TDetector", 0xAF, 35, "RAU43", "Digital Dual-Optic PIR Bus Module (40kg/90lb Pet Immunity)", "SOVRA MODULE", 3, kMotion, 0, 0, 1, 0, false, {}, 0},
    {"THWI47", "TDetector", 0xAF, 40, "HWI47", "Outdoor Digital Dual-Optic PIR Bus Module (40kg/90lb Pet Immunity)", "SOVRA MODULE", 3, kMotion, 0, 0, 1, 0, false, {}, 0},
    {"THWI823", "TDetector", 0xAF, 41, "HWI823", "Glassbreak Bus Detector", "SOVRA MODULE", 3, kMotion, 0, 0, 1, 0, false, {}, 0},
    {"THWI938", "TDetector", 0xAF, 40, "HWI938", "360\xB0 Ceiling Mounted Digital Motion Detector", "SOVRA MODULE", 3, kMotion, 0, 0, 1, 0, false, {}, 0},
    // Bus detectors.
    {"THW38", "TModuleDetector", 0xAA, 37, "HW38AM", "Anti-mask motion detector", "DETECTOR", 3, kMotion, 0, 0, 1, 1, false, {"ATmega328p"}, 0},
    {"TZEX26", "TModuleDetector", 0xAA, 102, "ZEX26", "Industrial detector", "DETECTOR", 3, kMotion, 1, 0, 1, 1, false, {"STM32F100R8", "S25FL032K"}, 0},
    {"TZE52P", "TModuleDetector", 0xAA, 111, "NF34", "PIR Camera", "DETECTOR", 3, kMotion, 1, 0, 1, 1, false, {"STM32F051"}, 0},
    {"TZER246", "TModuleDetector", 0xA5, 104, "ZER246", "Two beam detector TQ", "TARRANT", 3, kMotion, 0, 0, 1, 1, false, {"PIC16LF1936"}, 0},
    {"TZE246", "TModuleDetector", 0xA3, 103, "ZE246", "Two beam detector", "ACCESSORIES", 3, kMotion, 1, 1, 1, 1, false, {"PIC16F1936"}, 0},
    // Wireless accessories.
    {"TOW374", "TProduct", 0xA5, 73, "OW374", "Wireless Siren with Built-in Strobe", "TARRANT", 11, kAcc, 0, 0, 1, 1, true, {"R5F21248", "24LC16"}, 0},
    {"TOW962", "TProduct", 0xA5, 121, "OW962", "Wireless Outdoor Siren", "TARRANT", 11, kAcc, 0, 0, 1, 1, true, {"R5F100FCAFP"}, 0},
    {"TOW845", "TProduct", 0xA5, 106, "OW845", "Indoor Wireless Siren", "TARRANT", 11, kAcc, 0, 0, 1, 1, true, {"R5F100FCAFP"}, 0},
    {"TFUL7", "TProduct", 0xA5, 88, "CY917", "Smoke detector", "TARRANT", 11, kAcc, 0, 0, 1, 1, true, {"R5F100FCAFP"}, 0},
    {"TZE246MR", "TProduct", 0xA5, 133, "ZE246MR", "ZE246MR Detector", "TARRANT", 11, kAcc, 0, 5, 1, 1, true, {"TiCC13xx_128K"}, 0},
    {"TRFPlugIn", "TProduct", 0xA5, 122, "RF PlugIn", "RF Plug-In module for Unified Panel", "TARRANT", 11, kAcc, 1, 5, 1, 1, true, {"TiCC13xx_128K"}, 0},
    {"TGK6", "TOW374", 0xA5, 77, "GK6", "Wireless Expansion Module", "TARRANT", 6, "Wireless Expansion Modules", 1, 0, 1, 1, true, {"R5F21248"}, 0},
    // Access control, expansion, power and home automation.
    {"THLVVEB94", "TModule", 0xA1, 43, "HLV-VEB94", "Access Controller", "HALVARD", 7, kAccess, 1, 0, 1, 1, true, {"M30281FA", "24LC512"}, 0xFDFE0},
    {"THLVJ684", "TModule", 0xA3, 13, "J684", "4-Wire Sealed Indoor/Outdoor Proximity Reader and Keypad", "ACCESSORIES", 7, kAccess, 1, 0, 1, 1, true, {"R5F21114"}, 0xDFE0},
    {"TVEB63D", "TModule", 0xA1, 44, "VEB63D", "2-Door 4-Reader Access Control Module", "HALVARD", 7, kAccess, 1, 0, 1, 1, true, {"M30281FC", "24LC512", "24LC512"}, 0xFDFE0},
    {"TJF2D", "TModule", 0xAF, 52, "JF2D", "8 Zone Expansion Module", "SOVRA MODULE", 4, kZones, 1, 0, 0, 1, true, {"R5F21248", "24LC16"}, 0x13FEE},
    {"TJF37D", "TJF2D", 0xAF, 70, "JF37D", "16 Zone Expansion Module", "SOVRA MODULE", 4, kZones, 1, 0, 0, 1, true, {"R5F21248", "24LC16"}, 0x13FEE},
    {"TJF74D", "TJF2D", 0xAF, 71, "JF74D", "32 Zone Expansion Module", "SOVRA MODULE", 4, kZones, 1, 0, 0, 1, true, {"R5F21248", "24LC16"}, 0x13FEE},
    {"TJOVJF2", "TModule", 0xA8, 52, "JF2", "8-Zone Expansion Module", "JOV4", 4, kZones, 1, 0, 1, 1, true, {"R5F21248", "24LC16"}, 0x13FEE},
    {"TJOVYLD9", "TModule", 0xA8, 53, "YLD9", "4-PGM Expansion Module", "JOV4", 5, "PGM Expansion Modules", 1, 0, 1, 1, true, {"R5F21248", "24LC16"}, 0x13FEE},
    {"TUY46D", "TModule", 0xA1, 21, "UY46D", "4-Output 2.85A Power Supply Module", "HALVARD", 11, kAcc, 1, 0, 1, 1, true, {"M30281FC", "24LC16"}, 0xFDFE0},
    {"TKYP9H_V", "THomeAutomationModule", 0xA1, 45, "KYP9H/V", "4 Button Wall Switch", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC32"}, 0xFDFE0},
    {"TKYP7H_V", "THomeAutomationModule", 0xA1, 46, "KYP7H/V", "2 Button Wall Switch", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC32"}, 0xFDFE0},
    {"TKYP2H_V", "THomeAutomationModule", 0xA1, 14, "KYP2H/V", "8 Button Wall Switch", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC32"}, 0xFDFE0},
    {"TTRZ6H_V", "THomeAutomationModule", 0xA1, 17, "TRZ6H/V", "1 Dial/4 Button Combo Wall Switch", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC32"}, 0xFDFE0},
    {"TGOTZ6", "THomeAutomationModule", 0xA1, 15, "GOTZ6", "1 Dial Dimmer Wall Switch", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC32"}, 0xFDFE0},
    {"TGOTZ7", "TGOTZ6", 0xA1, 16, "GOTZ7", "2 Dial Dimmer Wall Switch", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC32"}, 0xFDFE0},
    {"TSN2D", "THomeAutomationModule", 0xA1, 3, "SN2D", "8 Output Low-Voltage Relay Module", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC512"}, 0xFDFE0},
    {"TFAW6D", "THomeAutomationModule", 0xA1, 9, "FAW6D", "1 Channel Dimmer Module", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC512"}, 0xFDFE0},
    {"TFAW9D", "THomeAutomationModule", 0xA7, 60, "FAW9D", "4 Channel Dimmer Module", "TOVA", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC512"}, 0xFDFE0},
    {"TMQ2D", "THomeAutomationModule", 0xA1, 40, "MQ2D", "8 Channel Motor Control Module", "HALVARD", 8, kHome, 1, 0, 1, 1, true, {"M30281FC", "24LC512"}, 0xFDFE0},
    // Input, access-control and zone/PGM expansion.
    {"TBEKT9", "TModule", 0xA7, 85, "BEKT9", "4 Input Switch Interface Module", "TOVA", 8, kHome, 1, 0, 1, 1, true, {"M30281FC"}, 0xFDFE0},
    {"TEJ216D", "TModule", 0xAF, 74, "EJ216D", "Weigand Converter", "SOVRA MODULE", 7, kAccess, 1, 0, 1, 1, true, {"R5F21248"}, 0x13FEE},
    {"TYLDU2", "TModule", 0xB7, 138, "YLDU2", "8-PGM Expansion Module", "UNIFIED DETECTOR", 4, kZones, 1, 0, 1, 1, false, {"STM32F030C8"}, 0x800FFE0},
    {"TJFU2", "TModule", 0xB7, 135, "JFU2", "8-Zone Expansion Module", "UNIFIED DETECTOR", 4, kZones, 1, 0, 1, 1, false, {"STM32F030C8"}, 0x800FFE0},
    {"TJFU2LW", "TJFU2", 0xA4, 135, "JFU2LW", "8-Zone Expansion Module (for LW)", "LUMORA", 4, kZones, 1, 0, 0, 1, false, {"STM32F030C8"}, 0x800FFE0},
};

TEST(CatalogueLeaves, ConstantsAndParts) {
  for (const TLeaf& leaf : kLeaves) {
    SCOPED_TRACE(leaf.Class);
    std::unique_ptr<TProduct> p(Make(leaf.Class));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->ClassName(), leaf.Class);
    EXPECT_STREQ(p->ParentClassName(), leaf.Parent);
    EXPECT_EQ(p->FFamilyCode, leaf.Family);
    EXPECT_EQ(p->FProductCode, leaf.Code);
    EXPECT_EQ(p->State().FFamilyCode, leaf.Family);
    EXPECT_EQ(p->State().FProductCode, leaf.Code);
    EXPECT_EQ(p->FName.str(), leaf.Name);
    EXPECT_EQ(p->FDescription.str(), leaf.Description);
    EXPECT_EQ(p->FFamilyName.str(), leaf.FamilyName);
    EXPECT_EQ(p->FCategory, leaf.Category);
    EXPECT_EQ(p->FCategoryName.str(), leaf.CategoryName);
    EXPECT_EQ(p->FSerialFormat, leaf.SerialFormat);
    EXPECT_EQ(p->State().FBaudIndex, leaf.BaudIndex);
    EXPECT_EQ(p->State().FBootTagDisabled, leaf.BootTagDisabled);
    EXPECT_EQ(p->FUpgradable, leaf.Upgradable);
    EXPECT_EQ(p->FProtocolId, 0);
    EXPECT_EQ(p->FProtocolVersion.IsEqualValue(1, 0, 0), leaf.Versions);
    EXPECT_EQ(p->FProtocolVersion.IsEqualValue(0, 0, 0), !leaf.Versions);
    if (leaf.Versions) {
      EXPECT_TRUE(p->FRecordVersion.IsEqualValue(1, 0, 0));
    }
    ASSERT_EQ(p->FParts.Count(), static_cast<int32_t>(leaf.Parts.size()));
    for (size_t i = 0; i < leaf.Parts.size(); ++i) EXPECT_EQ(p->FParts.GetPart(int32_t(i))->FNumber.str(), leaf.Parts[i]);
    if (leaf.StructureAddress) {
      EXPECT_EQ(p->FParts.GetPart(0)->FStructureAddress, leaf.StructureAddress);
    }
    EXPECT_EQ(p->CreatePartList(), resSuccess);
    EXPECT_EQ(p->FParts.Count(), static_cast<int32_t>(leaf.Parts.size()));  // kept
  }
  EXPECT_EQ(TJOVJF2().FLoginKind, 1);
  EXPECT_EQ(TJOVYLD9().FLoginKind, 1);
  EXPECT_EQ(TJF2D().FLoginKind, 0);
}

// A programming object that answers the steps, installed on a product.
TRecordingProg& Install(TProduct& p) {
  auto prog = std::make_unique<TRecordingProg>();
  TRecordingProg& ref = *prog;
  p.FProgramming = std::move(prog);
  return ref;
}

void Entries(TProduct& p, const std::vector<TVersion>& boots, uint8_t source = 1) {
  for (size_t i = 0; i < boots.size(); ++i) {
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = platform::Format("%.8X", 0x100 + unsigned(i));
    info->Source = source;
    info->Selected = 1;
    TProcessorInfo* cpu = info->Processors.Items(0);
    cpu->Version2Major = boots[i].Major();
    cpu->Version2Minor = boots[i].Minor();
    cpu->Version2Build = boots[i].Build();
    p.FProductInfos.Add(std::move(info));
  }
}

TEST(CatalogueLeaves, BusModulesThatFixTheirBootloader) {
  struct TCase {
    const char* Class;
    TVersion Reported;
    TVersion Programmed;
  };
  const TCase cases[] = {
      {"TJOVJF2", TVersion(2, 1, 0), TVersion(2, 5, 2)},   {"TJOVJF2", TVersion(1, 0, 0), TVersion(2, 5, 2)},
      {"TJOVJF2", TVersion(2, 1, 1), TVersion(2, 1, 1)},   {"TJOVJF2", TVersion(0, 9, 0), TVersion(0, 9, 0)},
      {"TJOVYLD9", TVersion(1, 5, 0), TVersion(2, 5, 2)},  {"TJF2D", TVersion(2, 7, 0), TVersion(2, 5, 2)},
      {"TJF74D", TVersion(1, 1, 0), TVersion(2, 5, 2)},    {"THLVVEB94", TVersion(2, 6, 0), TVersion(2, 0, 10)},
      {"THLVJ684", TVersion(1, 1, 5), TVersion(2, 0, 10)}, {"TSN2D", TVersion(2, 6, 0), TVersion(2, 6, 0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Class << " " << int(c.Reported.Major()) << "." << int(c.Reported.Minor()) << "."
                                      << int(c.Reported.Build()));
    std::unique_ptr<TProduct> p(Make(c.Class));
    Entries(*p, {c.Reported});
    EXPECT_EQ(p->Connect(), resSuccess);
    EXPECT_TRUE(p->FBootVersion.IsEqual(c.Programmed))
        << int(p->FBootVersion.Major()) << "." << int(p->FBootVersion.Minor()) << "." << int(p->FBootVersion.Build());
  }
}

TEST(CatalogueLeaves, TheZoneModulesStartStepSetsTheBootTagForm) {
  platform::TTimeScaleGuard scale(200);
  TJF74D p;
  EXPECT_EQ(p.State().FBootTagDisabled, 0);
  Entries(p, {TVersion(2, 5, 2)}, 0);
  EXPECT_EQ(p.StartUpdate(), resSuccess);
  EXPECT_EQ(p.State().FBootTagDisabled, 1);
}

TEST(CatalogueLeaves, WaitsAfterStepsFollowTheStepsResultAndEndOnAStop) {
  platform::TTimeScaleGuard scale(200);
  struct TCase {
    const char* Class;
    const char* Step;
    int32_t Seconds;  // of the reported wait, 0 none
  };
  const TCase cases[] = {{"THW38", "Exit", 8},      {"TZE246", "Exit", 8},      {"TJF2D", "Exit", 8},
                         {"TUY46D", "Exit", 8},     {"TVEB63D", "Exit", 6},     {"TJOVJF2", "Exit", 2},
                         {"TEJ216D", "Finish", 4},  {"THLVJ684", "Finish", 4},  {"TVEB63D", "Validate", 2},
                         {"TBEKT9", "Exit", 7},     {"TOW374", "Exit", 2},      {"TJFU2", "Exit", 2}};
  for (const TCase& c : cases) {
    for (const uint8_t prog : {uint8_t(resSuccess), uint8_t(resTimeout)}) {
      SCOPED_TRACE(std::string(c.Class) + " " + c.Step + " " + std::to_string(prog));
      std::unique_ptr<TProduct> p(Make(c.Class));
      Install(*p).Result = prog;
      Entries(*p, {TVersion(2, 5, 2)}, 0);
      p->FProductInfos.Items(0)->Result = resSuccess;
      int32_t started = 0;
      p->OnTimeStart = [&](int32_t s) { started = s; };
      auto step = [&] {
        if (std::string(c.Step) == "Exit") return p->ExitProgramming(0, 0, 0);
        if (std::string(c.Step) == "Validate") return p->ValidateProgramming(0, 0, 0);
        return p->FinishUpdate();
      };
      // A step that reports 2 has waited (the wait's result is the step's);
      // a failed step has not.
      const uint8_t result = step();
      EXPECT_EQ(started, result == resSuccess ? c.Seconds : 0);
      if (prog == resSuccess) {
        EXPECT_EQ(result, resSuccess);
        p->FStopping = 1;
        EXPECT_EQ(step(), resStopped);
      }
    }
  }
}

TEST(CatalogueLeaves, TheAccessControllerWaitsBeforeItsFormatAndAStopSendsNothing) {
  platform::TTimeScaleGuard scale(200);
  TVEB63D p;
  TRecordingProg& prog = Install(p);
  Entries(p, {TVersion(2, 5, 2)}, 1);
  p.FProductInfos.Items(0)->Result = resSuccess;
  int32_t started = 0;
  p.OnTimeStart = [&](int32_t s) { started = s; };
  TProductContext context;
  p.FContext = &context;
  EXPECT_EQ(p.Format(0, 0, 0), resSuccess);
  EXPECT_EQ(started, 6);
  EXPECT_EQ(prog.Steps, (std::vector<std::string>{"Format"}));
  prog.Steps.clear();
  p.FStopping = 1;
  EXPECT_EQ(p.Format(0, 0, 0), resStopped);
  EXPECT_TRUE(prog.Steps.empty());
}

TEST(CatalogueLeaves, AHomeAutomationCheckThatFailsDoesNotWait) {
  // The unreported 5000 ms wait: a stop during it gives 6; a failed check returns first.
  for (const uint8_t prog : {uint8_t(resSuccess), uint8_t(resFailure)}) {
    SCOPED_TRACE(int(prog));
    TKYP9H_V p;
    TProductContext context;
    p.FContext = &context;
    Install(p).Result = prog;
    Entries(p, {TVersion(2, 5, 2)}, 1);
    p.FProductInfos.Items(0)->Result = resSuccess;
    const auto start = std::chrono::steady_clock::now();
    const uint8_t result = p.ValidateProgramming(0, 0, 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (prog == resSuccess) {
      EXPECT_EQ(result, resSuccess);
      EXPECT_GE(ms.count(), 4900);  // the wait ran (real time: the test clock is not sped up)
    } else {
      EXPECT_EQ(result, 1);  // no module succeeded
      EXPECT_LT(ms.count(), 4000);
    }
  }
}

TEST(CatalogueLeaves, EnteringABusDetectorSendsNothing) {
  for (const char* name : {"THW38", "TZEX26", "TZE52P", "TZER246", "TZE246"}) {
    std::unique_ptr<TProduct> p(Make(name));
    TRecordingProg& prog = Install(*p);
    EXPECT_EQ(p->EnterProgramming(0, 0, 0), resSuccess) << name;
    EXPECT_TRUE(prog.Steps.empty()) << name;
  }
}

class CatalogueOverSerial : public ::testing::Test {
 protected:
  static constexpr int kCom = 74;
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    RegisterSerialConnection();
    Open();
  }
  void TearDown() override {
    FManager.CloseConnection(true, 10000);
    platform::SetDebugSink(FOldSink);
  }
  void Open() {
    FManager.CloseConnection(true, 10000);
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
  }

  platform::TTimeScaleGuard FScale{5};
  sim::TPtyPort FPty{kCom};
  TConnectionManager FManager;
  platform::TDebugSink FOldSink;
};

TEST_F(CatalogueOverSerial, BusDetectorsCapTheHostsRateAt19200) {
  struct TCase {
    const char* Class;
    uint32_t Asked;
    uint32_t Kept;
    int32_t BaudIndex;
  };
  const TCase cases[] = {{"TZE246", 38400, 19200, 1}, {"TZE246", 9600, 9600, 1},   {"TZE246", 0, 19200, 1},
                         {"TZER246", 57600, 19200, 1}, {"THW38", 57600, 57600, 0}, {"TZEX26", 0, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + std::to_string(c.Asked));
    std::unique_ptr<TProduct> p(Make(c.Class));
    TRecordingProg& prog = Install(*p);
    const TConnectionRef link = FManager.Current();
    link->FParameters.ProgBaudRate = c.Asked;
    EXPECT_EQ(p->Initialize(0, 0, 0), resSuccess);
    EXPECT_EQ(link->FParameters.ProgBaudRate, c.Kept);
    EXPECT_EQ(p->State().FBaudIndex, c.BaudIndex);
    EXPECT_EQ(prog.Initializes, 1);
  }
}

TEST_F(CatalogueOverSerial, DirectProductsMapTheirBootloaderRange) {
  struct TCase {
    const char* Class;
    std::array<uint8_t, 3> Reported;
    uint8_t Result;
    const char* Programming;
    std::array<uint8_t, 3> Answer;  // bytes 18-20 afterwards
  };
  const TCase cases[] = {
      {"TOW374", {1, 2, 0}, 2, "TBoot_2_05_000", {2, 5, 0}},  {"TOW374", {1, 3, 0}, 2, "TBoot_1_03_000", {1, 3, 0}},
      {"TGK6", {1, 0, 0}, 2, "TBoot_2_05_000", {2, 5, 0}},    {"TZE246MR", {1, 4, 0}, 2, "TBoot_2_05_000", {2, 5, 0}},
      {"TZE246MR", {1, 4, 1}, 3, nullptr, {1, 4, 1}},          {"TRFPlugIn", {1, 3, 0}, 2, "TBoot_2_05_000", {2, 5, 0}},
      {"TEJ216D", {2, 1, 0}, 2, "TBoot_2_05_000", {2, 5, 0}}, {"TEJ216D", {2, 2, 0}, 2, "TBoot_2_02_000", {2, 2, 0}},
      {"TJFU2", {0, 0, 0}, 2, "TBoot_2_05_000", {2, 5, 0}},   {"TYLDU2", {2, 5, 0}, 2, "TBoot_2_05_000", {2, 5, 0}},
      {"TJFU2LW", {2, 5, 1}, 2, "TBoot_2_05_001", {2, 5, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + std::to_string(c.Reported[1]) + "." + std::to_string(c.Reported[2]));
    Open();
    sim::TIdentity id;
    id.BootVersion = c.Reported;
    sim::TIdentifyDevice device(id, 9600);
    device.Start(FPty);
    std::unique_ptr<TProduct> p(Make(c.Class));
    Entries(*p, {TVersion(0, 0, 0)}, 0);
    EXPECT_EQ(p->Connect(), c.Result);
    EXPECT_EQ(p->FProductInfos.Items(0)->Result, c.Result);
    if (c.Programming) {
      ASSERT_NE(p->FProgramming, nullptr);
      EXPECT_STREQ(p->FProgramming->ClassName(), c.Programming);
    } else {
      EXPECT_EQ(p->FProgramming, nullptr);
    }
    const TCommand72& answer = p->FDetect->FCommand;
    EXPECT_EQ((std::array<uint8_t, 3>{answer[18], answer[19], answer[20]}), c.Answer);
    device.Stop();
  }
}

TEST_F(CatalogueOverSerial, TheFormatCheckThatSetsTheLineFirst) {
  // No port yet: SetBaudRate gives 16, and the programming object is not asked.
  TZE246MR p;
  TRecordingProg& prog = Install(p);
  EXPECT_EQ(p.ValidateFormat(0, 0, 0), 16);
  EXPECT_TRUE(prog.Steps.empty());
  ASSERT_EQ(FManager.Current()->Connect(), resSuccess);
  EXPECT_EQ(p.ValidateFormat(0, 0, 0), resSuccess);
  EXPECT_EQ(prog.Steps, (std::vector<std::string>{"ValidateFormat"}));
  // A check that raises is a failure of the step.
  prog.ThrowOnValidateFormat = true;
  EXPECT_EQ(p.ValidateFormat(0, 0, 0), resFailure);
  // Variant A hands the check on directly.
  TOW962 a;
  TRecordingProg& aprog = Install(a);
  EXPECT_EQ(a.ValidateFormat(0, 0, 0), resSuccess);
  EXPECT_EQ(aprog.Steps, (std::vector<std::string>{"ValidateFormat"}));
}

TEST_F(CatalogueOverSerial, WirelessStepsHandOnToTheProgrammingObject) {
  TOW845 p;
  TRecordingProg& prog = Install(p);
  p.FDetect->FCommand[26] = 0x5D;
  int32_t formats = 0;
  int32_t total = -1;
  p.OnFormat = [&](TProductInfoList&, int32_t) { ++formats; };
  p.OnInitialize = [&](int32_t t) { total = t; };
  p.State().FTotal = 12;
  prog.Result = resTimeout;
  EXPECT_EQ(p.StartUpdate(), resTimeout);
  EXPECT_EQ(p.EnterProgramming(0, 0, 0), resTimeout);
  EXPECT_EQ(p.ValidateEnterProgramming(0, 0, 0), resSuccess);
  EXPECT_EQ(p.Format(0, 0, 0), resTimeout);
  EXPECT_EQ(prog.FCheckByte, 0x5D);
  EXPECT_EQ(formats, 1);
  EXPECT_EQ(p.Initialize(0, 0, 0), resTimeout);
  EXPECT_EQ(total, 12);  // reported whatever the result
  EXPECT_EQ(p.FinishUpdate(), resTimeout);
  EXPECT_EQ(prog.Steps, (std::vector<std::string>{"Prepare", "EnterProgramming", "Format", "Initialize", "Finish"}));
  EXPECT_EQ(p.FillProductInfo(p.FDetect->FCommand, *std::make_unique<TProductInfo>()), resSuccess);
  EXPECT_EQ(p.PrepareUpdate(), resSuccess);
  EXPECT_EQ(p.Disconnect(), resSuccess);
}

// A listed detector runs a whole update task: every step succeeds and no
// byte reaches the line.
TEST_F(CatalogueOverSerial, ADetectorsWholeTaskSendsNothing) {
  std::string pattern = (fs::temp_directory_path() / "detXXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  TRAU31 source;
  TFileCUF writer;
  writer.FirmwareVersion.SetValue(1, 0, 0);
  writer.ProductIds.Add(std::make_unique<TProductID>(32, 0xAF, TVersion(0, 0, 0)));
  const std::string file = (folder / "rau31.cuf").string();
  ASSERT_TRUE(writer.WriteFile(file, source));

  sim::TScriptedDevice device;
  device.Start(FPty);
  // The line is open: anything the product sent would reach the device.
  ASSERT_EQ(FManager.Current()->Connect(), resSuccess);
  ASSERT_EQ(FManager.Current()->SetBaudRate(), resSuccess);
  TProductContext context;
  platform::TEvent done(true, false), ended(true, false);
  std::mutex lock;
  std::string last;
  auto* p = new TRAU31;
  p->FContext = &context;
  p->ComparisonFactory = [](uint8_t, uint8_t, uint8_t, uint8_t) -> TProduct* {
    TProduct* other = new TRAU31;
    other->Start();
    return other;
  };
  p->OnSuccess = [&] {
    std::lock_guard<std::mutex> g(lock);
    last = "success";
    done.Set();
  };
  p->OnResult = [&](TResultParameters&) {
    std::lock_guard<std::mutex> g(lock);
    last = "failure";
    done.Set();
  };
  p->OnTerminated = [&] { ended.Set(); };
  p->Start();
  TProductInfoList infos;
  auto info = std::make_unique<TProductInfo>();
  info->SerialNumber = "020001";
  infos.Add(std::move(info));
  EXPECT_EQ(p->StartProg(file, &infos), resSuccess);
  EXPECT_EQ(done.WaitFor(600000), platform::WAIT_OBJECT_0);
  p->SignalTerminate();
  EXPECT_EQ(ended.WaitFor(600000), platform::WAIT_OBJECT_0);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(last, "success");
  }
  EXPECT_EQ(context.Results.Result, resSuccess);
  EXPECT_TRUE(device.Requests().empty());
  device.Stop();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
// Two leaves over classes of other families: each keeps its parent's
// constants and parts but for the ones it sets.
TEST(CatalogueLeaves, BusMonitorAndJ673KeepTheirParentsConstants) {
  TBusMonitorLCD monitor;
  TW489 keypad;
  EXPECT_EQ(monitor.FProductCode, 87);
  EXPECT_EQ(std::string(monitor.FName.str()), "BusMonLCD");
  EXPECT_EQ(std::string(monitor.FDescription.str()), "Bus Monitor LCD");
  EXPECT_EQ(monitor.FFamilyCode, 0xA3);
  EXPECT_EQ(monitor.State().FFamilyCode, 0xA3);
  EXPECT_EQ(std::string(monitor.FFamilyName.str()), "ACCESSORIES");
  EXPECT_EQ(monitor.FCategory, 11);
  EXPECT_EQ(std::string(monitor.FCategoryName.str()), "Accessory Modules");
  EXPECT_EQ(monitor.FParts.Count(), keypad.FParts.Count());
  EXPECT_EQ(monitor.FSerialFormat, keypad.FSerialFormat);

  THLVJ673_2_00 reader;
  THLVJ684 parent;
  EXPECT_EQ(reader.FProductCode, 12);
  EXPECT_EQ(reader.State().FProductCode, 12);
  EXPECT_EQ(std::string(reader.FName.str()), "J673");
  EXPECT_EQ(std::string(reader.FDescription.str()), "4-Wire Epoxy-Sealed Indoor/Outdoor Proximity Reader");
  EXPECT_EQ(reader.FFamilyCode, parent.FFamilyCode);
  EXPECT_EQ(reader.FCategory, parent.FCategory);
  EXPECT_EQ(reader.FParts.Count(), parent.FParts.Count());
  EXPECT_STREQ(reader.ParentClassName(), "THLVJ684");
}

}  // namespace ostrel
