// The pass-through panel family, the bus keypads and the integration module:
// identities and factory rows, the frames and waits of the panel steps, the
// image join, and one panel updated end to end through the simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/ip_test_util.h"
#include "ostrel/firmware/ipconnection.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/buskeypads.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/passthrough.h"
#include "panel_harness.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/direct_panel.h"
#include "sim/ip_module.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

using namespace test;

struct FamilyRow {
  uint8_t family, code;
  const char* className;
  const char* parent;
  const char* name;
  const char* description;
  const char* familyName;
  uint8_t category;
  std::vector<std::string> parts;
  uint8_t isPanel, isPassThrough, isModule;
  uint8_t bootTagDisabled;
  uint8_t hostLogin;
  uint8_t variantMajor = 0, variantMinor = 0;
};

const std::vector<FamilyRow>& Family() {
  static const std::vector<FamilyRow> rows = {
      {0xA1, 0, "TKLX57", "TPanel", "KLX57", "Halvard KLX Control Panel", "HALVARD", 1,
       {"TM30620FCPGP", "T24LC512", "T24LC256"}, 1, 0, 0, 1, 1},
      {0xA1, 34, "TKLX72", "TPanelPassThrough", "KLX72", "48-Zone Control Panel", "HALVARD", 1,
       {"TM30620FCPGP", "T24LC512"}, 1, 1, 0, 1, 1},
      {0xA1, 89, "TKLX72M16C65", "TKLX72", "KLX72", "48-Zone Control Panel", "HALVARD", 1,
       {"TR5F36506", "T24LC512"}, 1, 1, 0, 1, 1},
      {0xA1, 51, "TKLX72LC", "TPanelPassThrough", "KLX72 Low Cost", "Halvard KLX Control Panel", "HALVARD", 1,
       {"TM30281FC", "T24LC512"}, 1, 1, 0, 1, 1},
      {0xA1, 35, "TKLX538", "TPanelPassThrough", "KLX538", "192-Zone Control Panel", "HALVARD", 1,
       {"TM3062LFGPGP", "T24LC512", "T24LC256"}, 1, 1, 0, 1, 1},
      {0xA1, 90, "TKLX538M16C65", "TKLX538", "KLX538", "192-Zone Control Panel", "HALVARD", 1,
       {"TR5F36506", "T24LC512", "T24LC256"}, 1, 1, 0, 0, 1},
      {0xA1, 90, "TKLX538M16C65_256K", "TKLX538M16C65", "KLX538 256K", "192-Zone Control Panel", "HALVARD", 1,
       {"TR5F3650E", "T24LC512", "T24LC256"}, 1, 1, 0, 0, 1, 0, 17},
      {0xA1, 109, "TKLX538_STM32", "TKLX538", "KLXHD", "KLXHD", "HALVARD", 1,
       {"TSTM32F205VE", "T24LC512", "T24LC256"}, 1, 1, 0, 0, 1},
      {0xB4, 120, "TUP_KLX", "TKLX538", "Unified Panel KLX", "Unified Panel KLX", "UNIFIED HYBRID PANEL", 1,
       {"TSTM32F401", "T24LC512", "T24LC256"}, 1, 1, 0, 0, 0},
      {0xA1, 41, "TKLX538Tova", "TPanelPassThrough", "KLX538 Tova", "Halvard KLX Control Panel With Tova Support",
       "HALVARD", 1, {"TM30626FHPGP", "T24LC512", "T24LC256"}, 1, 1, 0, 1, 1},
      {0xA3, 117, "TQP572", "TPanelPassThrough", "YE572", "YE572", "ACCESSORIES", 7, {"TSTM32F030C8"}, 1, 1, 0, 0,
       1},
      {0xAD, 1, "TW489", "TModule", "W489", "32-Character Blue LCD Keypad Module", "SOVRA", 2,
       {"TM30281FC", "T24LC512", "T24LC512"}, 0, 0, 1, 1, 0},
      {0xAD, 61, "TW413", "TW489", "W413", "Touch Sence Keypad", "SOVRA", 2, {"TM30281FC", "T24LC512", "T24LC512"},
       0, 0, 1, 1, 0},
      {0xA1, 61, "TW413KLX", "TW413", "W413KLX", "Touch Sence Keypad For KLX", "HALVARD", 2,
       {"TM30281FC", "T24LC512", "T24LC512"}, 0, 0, 1, 1, 0},
      {0xA1, 4, "TGlyphon", "TModule", "W39", "Glyphon Graphic LCD Keypad Module with built-in indoor temperature sensor",
       "HALVARD", 2, {"TM3062LFGPGP", "T24LC256", "TM29F080"}, 0, 0, 1, 1, 0},
      {0xA1, 76, "TW39C", "TGlyphon", "W39C", "32-Partition Glyphon Color LCD Keypad", "HALVARD", 2,
       {"TM3062LFGPGP", "T24LC128", "TAT45DB321"}, 0, 0, 1, 1, 0},
      {0xB0, 76, "TW39CDemo", "TW39C", "W39C", "32-Partition Glyphon Color LCD Keypad", "DEMO", 13,
       {"TM3062LFGPGP", "T24LC128", "TAT45DB321"}, 0, 0, 1, 1, 0},
      {0xA2, 5, "TOBX5", "TModule", "OBX5", "Integration Module", "JOV3", 11, {"TM30281FA", "T24LC256", "T24LC256"}, 0,
       0, 1, 1, 0},
      {0xA1, 1, "TKLX358", "TModule", "W358/R", "32-Character Blue LCD Keypad Module/with Integrated Card Reader",
       "HALVARD", 2, {"THD64F36049", "T24LC256"}, 0, 0, 1, 0, 0},
  };
  return rows;
}

TEST(PassThroughFamily, EveryClassWithItsIdentityPartsAndFactoryRow) {
  for (const FamilyRow& row : Family()) {
    SCOPED_TRACE(row.className);
    std::unique_ptr<TProduct> product(NewProductByID(row.family, row.code, row.variantMajor, row.variantMinor));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->ClassName(), row.className);
    EXPECT_STREQ(product->ParentClassName(), row.parent);
    EXPECT_EQ(product->FFamilyCode, row.family);
    EXPECT_EQ(product->FProductCode, row.code);
    EXPECT_EQ(product->FName.str(), row.name);
    EXPECT_EQ(product->FDescription.str(), row.description);
    EXPECT_EQ(product->FFamilyName.str(), row.familyName);
    EXPECT_EQ(product->FCategory, row.category);
    EXPECT_EQ(ChipsOf(*product), row.parts);
    EXPECT_EQ(product->FIsPanel, row.isPanel);
    EXPECT_EQ(product->FIsPassThrough, row.isPassThrough);
    EXPECT_EQ(product->FIsModule, row.isModule);
    EXPECT_EQ(product->FState.FBootTagDisabled, row.bootTagDisabled);
    EXPECT_EQ(product->FHostLogin, row.hostLogin);
    EXPECT_EQ(product->FSerialFormat, 1);
    EXPECT_TRUE(product->FRecordVersion.IsEqualValue(1, 0, 0));
    EXPECT_EQ(product->FVariantMajor, row.variantMajor);
    EXPECT_EQ(product->FVariantMinor, row.variantMinor);
    EXPECT_EQ(product->FState.FFamilyCode, row.family);
    EXPECT_EQ(product->FState.FProductCode, row.code);
    // Constructing it left another product's pass-through bytes alone (they are per product).
    EXPECT_EQ(product->FPassThroughBytes, panelframes::Short());
  }
  TW489 w489;
  EXPECT_EQ(w489.FParts.GetPart(0)->FStructureAddress, 0xFDFE0u);
}

TEST(PassThroughFamily, FactoryVariantsAndSerialPrefixes) {
  struct Row {
    uint8_t family, code, major, minor;
    const char* className;  // nullptr: no product
  };
  const Row rows[] = {
      {0xA1, 90, 0, 17, "TKLX538M16C65_256K"}, {0xA1, 90, 0, 16, "TKLX538M16C65"}, {0xA1, 90, 1, 0, "TKLX538M16C65_256K"},
      {0xB0, 76, 0, 0, "TW39CDemo"},          {0xA1, 76, 0, 0, "TW39C"},         {0xA3, 117, 0, 0, "TQP572"},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TProduct> product(NewProductByID(row.family, row.code, row.major, row.minor));
    ASSERT_NE(product, nullptr) << row.className;
    EXPECT_STREQ(product->ClassName(), row.className);
  }
  struct Serial {
    const char* text;
    const char* className;
  };
  const Serial serials[] = {{"1e2a", "TKLX358"}, {"1F000001", "TKLX358"}, {"10", "TGlyphon"}, {"14x", "TW39C"},
                            {"82", "TOBX5"},     {"d0", "TW489"},         {"D2", "TW413KLX"}};
  for (const Serial& serial : serials) {
    TProduct* product = CreateNewProductBySerial(serial.text);
    ASSERT_NE(product, nullptr) << serial.text;
    EXPECT_STREQ(product->ClassName(), serial.className);
    TProductOwner owner;
    owner.SetProduct(product);
    owner.TerminateProduct();
  }
  EXPECT_EQ(CreateNewProductBySerial("1"), nullptr);
  TConnectionManager manager;
  ASSERT_EQ(GCon, &manager);
  manager.FProductInfoFlag = 1;
  TProduct* product = CreateNewProductBySerial("D2");
  ASSERT_NE(product, nullptr);
  EXPECT_STREQ(product->ClassName(), "TW413");
  TProductOwner owner;
  owner.SetProduct(product);
  owner.TerminateProduct();
}

TEST(PassThroughFamily, JoinOfTwoAreasAndItsRefusal) {
  TKLX538M16C65 product;
  TPart* part = product.FParts.GetPart(0);
  ASSERT_EQ(part->Count(), 2);
  part->GetArea(0)->SetSize(0x20000);
  part->GetArea(1)->SetSize(0x2000);
  part->GetArea(0)->SetMemory(0x1FFFF, 0x11);
  part->GetArea(1)->SetMemory(0, 0x22);
  part->FStructure.FStartAddress = 0xE0000;
  ASSERT_TRUE(JoinProcessorAreas(*part));
  ASSERT_EQ(part->Count(), 1);
  EXPECT_EQ(part->GetArea(0)->Size, 0x22000);
  EXPECT_EQ(part->FStructure.FEndAddress, 0xE0000u + 0x22000u - 1);
  EXPECT_EQ(part->GetArea(0)->GetMemory(0x1FFFF), 0x11);
  EXPECT_EQ(part->GetArea(0)->GetMemory(0x20000), 0x22);
  // One area left: the join is refused and Format fails with 3 instead of raising.
  EXPECT_FALSE(JoinProcessorAreas(*part));
  product.FProductInfos.Add(std::make_unique<TProductInfo>());
  EXPECT_EQ(product.Format(0, 0, 0), 3);
  EXPECT_EQ(product.FProductInfos.Items(0)->Result, 3);
  // An end past 32 bits is refused too.
  TKLX538M16C65 high;
  TPart* p = high.FParts.GetPart(0);
  p->GetArea(0)->SetSize(0x100);
  p->GetArea(1)->SetSize(0x100);
  p->FStructure.FStartAddress = 0xFFFFFF00u;
  EXPECT_FALSE(JoinProcessorAreas(*p));
  EXPECT_EQ(p->Count(), 2);
}

class PassThroughSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_EQ(GCon, &FManager);
    FManager.SetConnection(&FConnection);
  }
  void TearDown() override {
    FManager.SetConnection(nullptr);
    platform::SetDebugSink(FOldSink);
  }
  void Arm(TProduct& product) {
    product.FContext = &FContext;
    product.FProgramming = std::make_unique<TCallLogProg>(FCalls);
    product.FProductInfos.Add(std::make_unique<TProductInfo>());
  }

  TNullDevice FDevice;
  TConnectionManager FManager;
  TRecordingConnection FConnection{FDevice, FManager};
  TProductContext FContext;
  std::vector<std::string> FCalls;
  platform::TDebugSink FOldSink;
};

// On a serial line no frame goes out, and the exit waits 20 s, or 10 s when
// the host is asked for the codes, on the test clock.
TEST_F(PassThroughSteps, SerialExitWaitsOnTheTestClock) {
  platform::TTimeScaleGuard scale(100);
  FConnection.FConnectionType = ctSerial;
  for (uint8_t ask : {0, 1}) {
    SCOPED_TRACE(int(ask));
    FConnection.FParameters.AskHostForCodes = ask;
    TKLX538 product;
    Arm(product);
    EXPECT_EQ(product.EnterProgramming(0, 0, 0), 2);
    const uint64_t start = platform::GetTickCount64();
    EXPECT_EQ(product.ExitProgramming(0, 0, 0), 2);
    const uint64_t took = platform::GetTickCount64() - start;
    const uint64_t wanted = ask ? 10000 : 20000;
    EXPECT_GE(took, wanted);
    EXPECT_LT(took, wanted + 8000);
    EXPECT_TRUE(FConnection.Frames.empty());
  }
}

TEST_F(PassThroughSteps, EnterFramesByBootloaderAndPartIndex) {
  FConnection.FConnectionType = ctIP;
  struct Row {
    const char* what;
    TVersion boot;
    int32_t part;
    bool skip;
    std::vector<uint8_t> before;  // the product's bytes before the step
    std::vector<uint8_t> sent;    // empty: nothing sent
  };
  const std::vector<uint8_t> boot = {0xA5, 0x05, 0x00, 0x00, 0xAA};
  const std::vector<uint8_t> partEnter = {0x50, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x59};
  const std::vector<Row> rows = {
      {"bootloader 1.03.000, processor part", TVersion(1, 3, 0), 0, false, boot, {}},
      {"bootloader 2.06.000, processor part", TVersion(2, 6, 0), 0, false, {}, boot},
      {"EEPROM part", TVersion(2, 6, 0), 1, false, boot, partEnter},
      {"EEPROM part after the defaults: the last bytes again", TVersion(2, 6, 0), 1, true, boot, boot},
      {"EEPROM part after the defaults, nothing before", TVersion(1, 3, 0), 1, true, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TKLX538 product;
    Arm(product);
    product.FBootVersion.Assign(row.boot);
    product.FState.FSkipSteps = row.skip;
    product.FPassThroughBytes = row.before;
    FConnection.Frames.clear();
    EXPECT_EQ(product.EnterProgramming(row.part, 0, 0), 2);
    if (row.sent.empty()) {
      EXPECT_TRUE(FConnection.Frames.empty());
    } else {
      ASSERT_EQ(FConnection.Frames.size(), 1u);
      EXPECT_EQ(FConnection.Frames[0].Bytes, row.sent);
      EXPECT_EQ(FConnection.Frames[0].Address, 8);
    }
  }
  // A part whose index is 0 in a boot-update list is entered as the processor.
  TKLX538 update;
  Arm(update);
  update.FProtocolId = 1;
  update.CreatePartList();
  ASSERT_EQ(update.FParts.Count(), 4);
  update.FBootVersion.SetValue(2, 6, 0);
  FConnection.Frames.clear();
  EXPECT_EQ(update.EnterProgramming(1, 0, 0), 2);
  ASSERT_EQ(FConnection.Frames.size(), 1u);
  EXPECT_EQ(FConnection.Frames[0].Bytes, boot);
  // The legacy panels never send a frame for part 0.
  TKLX72LC lowCost;
  Arm(lowCost);
  FConnection.Frames.clear();
  EXPECT_EQ(lowCost.EnterProgramming(0, 0, 0), 2);
  EXPECT_TRUE(FConnection.Frames.empty());
  EXPECT_EQ(lowCost.EnterProgramming(1, 0, 0), 2);
  ASSERT_EQ(FConnection.Frames.size(), 1u);
  EXPECT_EQ(FConnection.Frames[0].Bytes, partEnter);
}

// A bootloader that answers with its boot information (1.03.000): a reply
// of 33 bytes whose CRC-16 over all bytes is 0.
class TBootInfoDevice : public sim::TBootDeviceBase {
 public:
  sim::Bytes Handle(const sim::Bytes& request) override {
    Requests.push_back(request);
    sim::Bytes reply(33, 0);
    reply[0] = 0xA5;
    for (int i = 0; i < 7; ++i) reply[9 + size_t(i)] = uint8_t(1 + i);  // 1.2.3 then four bytes
    reply[27] = 0x00;
    reply[28] = 0x12;
    reply[29] = 0x34;
    reply[30] = 0x56;
    const uint16_t crc = Crc16(reply.data(), 31);
    reply[31] = uint8_t(crc);
    reply[32] = uint8_t(crc >> 8);
    return reply;
  }
  void Seal(sim::Bytes&) override {}
};

TEST(PassThroughBootInfo, OldBootloaderIsAskedForItsBootInformation) {
  auto oldSink = platform::SetDebugSink([](std::string_view) {});
  TBootInfoDevice device;
  TConnectionManager manager;
  ASSERT_EQ(GCon, &manager);
  TRecordingConnection connection(device, manager);
  connection.FConnectionType = ctIP;
  manager.SetConnection(&connection);
  TKLX538 product;
  TCommand72 record;
  record[8] = 0;  // the bootloader answers
  record[18] = 1;
  record[19] = 3;
  record[20] = 0;
  TProductInfo info;
  EXPECT_EQ(product.FillProductInfo(record, info), 2);
  ASSERT_EQ(device.Requests.size(), 1u);
  EXPECT_EQ(device.Requests[0], (sim::Bytes{0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x12, 0x89, 0x40}));
  EXPECT_EQ(record[18], 1);
  EXPECT_EQ(record[19], 2);
  EXPECT_EQ(record[20], 3);
  EXPECT_EQ(record[13], 0x12);
  EXPECT_EQ(product.FHostLogin, 0);
  // A newer bootloader is not asked.
  record[18] = 2;
  record[19] = 6;
  EXPECT_EQ(product.FillProductInfo(record, info), 2);
  EXPECT_EQ(device.Requests.size(), 1u);
  manager.SetConnection(nullptr);
  platform::SetDebugSink(oldSink);
}

TEST_F(PassThroughSteps, KeypadSteps) {
  FConnection.FConnectionType = ctSerial;
  // The KLX358 caps the host's programming rate at 38400.
  struct Row {
    uint32_t prog;
    int32_t baudIndex;
    uint32_t after;
  };
  const Row rows[] = {{57600, 0, 38400}, {0, 3, 38400}, {19200, 4, 19200}, {0, 2, 0}};
  for (const Row& row : rows) {
    TKLX358 keypad;
    Arm(keypad);
    FConnection.FParameters.ProgBaudRate = row.prog;
    keypad.FState.FBaudIndex = row.baudIndex;
    keypad.Initialize(0, 0, 0);
    EXPECT_EQ(FConnection.FParameters.ProgBaudRate, row.after) << row.prog << " " << row.baudIndex;
  }
  // The Glyphon's check byte and the baud index of a language-set area.
  TWaitless<TGlyphon> glyphon;
  Arm(glyphon);
  glyphon.FProductInfos.Items(0)->Selected = 0;
  glyphon.ValidateEnterProgramming(0, 0, 0);
  EXPECT_EQ(glyphon.FProgramming->FCheckByte, 0x99);
  glyphon.FState.FBaudIndex = 5;
  glyphon.Initialize(2, 0, 0);
  EXPECT_EQ(glyphon.FState.FBaudIndex, 2);
  // After a stop its exit does not wait.
  FContext.Results.Result = 6;
  EXPECT_EQ(glyphon.ExitProgramming(0, 0, 0), 2);
  EXPECT_TRUE(glyphon.Waits.empty());
  FContext.Results.Result = 2;
  EXPECT_EQ(glyphon.ExitProgramming(0, 0, 0), 2);
  EXPECT_EQ(glyphon.Waits, (std::vector<std::pair<int32_t, bool>>{{15000, true}}));
}

// ---- TQP572 and the bootloader range -----------------------------------------

class PassThroughUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    std::string pattern = (std::filesystem::temp_directory_path() / "o16panelXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    TProduct::SetProgramFolder(FFolder.string());
    RegisterSerialConnection();
    ASSERT_EQ(GCon, &FManager);
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    FPanel.Start(FPty);
  }
  void TearDown() override {
    FPanel.Stop();
    FManager.CloseConnection(true, 10000);
    TProduct::SetProgramFolder({});
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }
  void Identity(uint8_t family, uint8_t code, std::array<uint8_t, 3> boot, uint8_t appFlag) {
    std::lock_guard<std::mutex> g(FPanel.Lock);
    FPanel.Identity.Family = family;
    FPanel.Identity.Product = code;
    FPanel.Identity.BootVersion = boot;
    FPanel.Identity.AppFlag = appFlag;
  }

  static constexpr int kCom = 62;
  platform::TTimeScaleGuard FScale{10};
  sim::TPtyPort FPty{kCom};
  sim::TDirectPanelDevice FPanel;
  TConnectionManager FManager;
  TProductContext FContext;
  std::filesystem::path FFolder;
  platform::TDebugSink FOldSink;
};

TEST_F(PassThroughUpdate, QP572BootloaderRange) {
  struct Row {
    std::array<uint8_t, 3> boot;
    uint8_t result;
  };
  const Row rows[] = {{{2, 6, 4}, 3}, {{0, 9, 0}, 3}, {{2, 6, 3}, 2}, {{1, 0, 0}, 2}};
  for (const Row& row : rows) {
    Identity(0xA3, 117, row.boot, 0);
    TQP572 product;
    product.FContext = &FContext;
    product.FProductInfos.Add(std::make_unique<TProductInfo>());
    EXPECT_EQ(product.Connect(), row.result) << int(row.boot[0]) << "." << int(row.boot[1]) << "." << int(row.boot[2]);
    EXPECT_EQ(product.FProductInfos.Items(0)->Result, row.result);
    EXPECT_TRUE(product.FFirmwareVersion.IsEqualValue(row.boot[0], row.boot[1], row.boot[2]));
    if (row.result == 2) {
      EXPECT_STREQ(product.FProgramming->ClassName(), "TBoot_2_02_000");
      EXPECT_TRUE(product.FBootVersion.IsEqualValue(2, 2, 0));
      EXPECT_EQ(product.FCommand[18], row.boot[0]);
    } else {
      EXPECT_EQ(product.FProgramming, nullptr);
    }
    product.Disconnect();
  }
}


// The step's own validation callback comes first, then the bootloader's.
const std::vector<std::string> kKLX538Events = {"load",       "version",  "format",   "initialize",
                                                "programming", "validate", "validate", "success"};

TEST_F(PassThroughUpdate, KLX538ProcessorIsProgrammedOverSerial) {
  Identity(0xA1, 35, {2, 6, 0}, 1);
  EXPECT_EQ(ProgramPartZero([] { return new TKLX538; }, FFolder, FContext), kKLX538Events);
  std::lock_guard<std::mutex> g(FPanel.Lock);
  const auto& flash = FPanel.Boot.PartFlash[0];
  ASSERT_EQ(flash.size(), 1024u);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(flash.at(uint32_t(i)), PartZeroByte(i)) << i;
  EXPECT_EQ(FPanel.Boot.BadFrames, 0);
  EXPECT_EQ(FPanel.Restarts, 1);
}

// Behind the IP-module simulator: the bootloader's enter bytes go to the
// bus with address 8 before the erase, and the pass-through is closed after
// the exit.
TEST_F(PassThroughUpdate, KLX538ProcessorIsProgrammedBehindTheIPModule) {
  Identity(0xA1, 35, {2, 6, 0}, 1);
  sim::TIPModuleSim module;
  module.Password = "panel-link";
  module.AfterLogin = module.ReplyFrame(0, {0xE0}, false, {});
  module.Panel = [this](const sim::Bytes& request, int baud) { return FPanel.Handle(request, baud); };
  module.Start();
  ASSERT_NE(test::OpenIP(FManager, test::IPParameters(module.Port(), "panel-link")), nullptr);
  EXPECT_EQ(ProgramPartZero([] { return new TKLX538; }, FFolder, FContext), kKLX538Events);
  {
    std::lock_guard<std::mutex> g(FPanel.Lock);
    const auto& flash = FPanel.Boot.PartFlash[0];
    ASSERT_EQ(flash.size(), 1024u);
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(flash.at(uint32_t(i)), PartZeroByte(i)) << i;
    EXPECT_EQ(FPanel.Restarts, 1);
  }
  std::vector<sim::Bytes> passThrough;
  for (const sim::TModuleFrame& frame : module.Frames())
    if (frame.Command() == 248) passThrough.push_back(frame.Payload);
  ASSERT_EQ(passThrough.size(), 2u);
  EXPECT_EQ(passThrough[0], (sim::Bytes{0x08, 0xA5, 0x05, 0x00, 0x00, 0xAA}));
  ASSERT_FALSE(passThrough[1].empty());
  EXPECT_EQ(passThrough[1][0], 0x00);
  FManager.CloseConnection(true, 10000);
  module.Stop();
}

}  // namespace
}  // namespace ostrel
