// The panel bases, the direct panels on the TTQ7310 steps and the panel
// catalogue: identities, parts, factory rows, part lists of the boot-update
// files, pass-through frames and the steps' waits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ostrel/firmware/chips.h"
#include "ostrel/products/bv28.h"
#include "ostrel/products/console.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/panels.h"
#include "ostrel/products/sovra.h"
#include "panel_harness.h"
#include "platform/debug.h"

namespace ostrel {
namespace {

using namespace test;

struct CatalogueRow {
  uint8_t family;
  uint8_t code;
  const char* className;
  const char* parent;
  const char* name;
  const char* description;
  const char* familyName;
  uint8_t category;
  const char* categoryName;
  uint8_t protocol;
  std::vector<std::string> parts;
  uint8_t hostLogin;
  uint8_t loginKind;
  uint8_t infoFlag;
  uint8_t connectKind;
  uint8_t bootTagDisabled;
};

const char* const kTQ = "TARRANT 32-Zone Wireless Transceiver Control Panel";
const char* const kLW = "Expandable to 32-Zone Control Panels";
const char* const kBV = "4- to 32-Zone Control Panel";

const std::vector<CatalogueRow>& Catalogue() {
  static const std::vector<CatalogueRow> rows = {
      {0xA5, 36, "TTQ7310", "TPanel", "TQ7310", kTQ, "TARRANT", 1, "Control Panels", 0,
       {"THD64F36109", "TR5F21142", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA5, 18, "TTQ7310_96K", "TTQ7310", "TQ7310", "Tarrant Wireless Control Panel", "TARRANT", 1,
       "Control Panels", 0, {"THD64F36109", "TR5F21142", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA5, 38, "TTQ7362", "TTQ7310", "TQ7362", kTQ, "TARRANT", 1, "Control Panels", 0,
       {"THD64F36109", "TR5F21142", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA5, 131, "TTQ7362B", "TTQ7362", "TQ7362", kTQ, "TARRANT", 1, "Control Panels", 0,
       {"THD64F36109", "TR5F211A4SP", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA4, 30, "TLW9142", "TTQ7310", "LW9142", kLW, "LUMORA", 1, "Control Panels", 0,
       {"THD64F36109", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA4, 31, "TLW3817", "TLW9142", "LW3817", kLW, "LUMORA", 1, "Control Panels", 0,
       {"THD64F36109", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA4, 32, "TLW5239", "TLW9142", "LW5239", kLW, "LUMORA", 1, "Control Panels", 0,
       {"THD64F36109", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA4, 80, "TLW9142Encrypted", "TLW9142Encrypt1C10", "LW9142", kLW, "LUMORA", 1, "Control Panels", 0xFF,
       {"THD64F36109", "THD64F36109", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA4, 81, "TLW3817Encrypted", "TLW3817Encrypt1C10", "LW3817", kLW, "LUMORA", 1, "Control Panels", 0xFF,
       {"THD64F36109", "THD64F36109", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xA4, 82, "TLW5239Encrypted", "TLW5239Encrypt1C10", "LW5239", kLW, "LUMORA", 1, "Control Panels", 0xFF,
       {"THD64F36109", "THD64F36109", "T24LC64"}, 1, 1, 0, 1, 1},
      {0xB4, 118, "TUP_LW_Basic", "TLW3817", "Unified Panel Lumora Basic", "Unified Panel Lumora Basic",
       "UNIFIED HYBRID PANEL", 1, "Control Panels", 0, {"TSTM32F401", "T24LC64"}, 0, 1, 0, 1, 0},
      {0xB4, 119, "TUP_LW_Advanced", "TLW3817", "Unified Panel LW Advanced", "Unified Panel LW Advanced",
       "UNIFIED HYBRID PANEL", 1, "Control Panels", 0,
       {"TSTM32F401", "T24LC64", "TFlashRFS1", "TFlashRFS1", "TFlashRFS1", "TFlashRFS1", "TFlashRFS1",
        "TFlashRFS1", "TFlashRFS1", "TFlashRFS1", "TFlashRFS1", "TFlashRFS1"},
       0, 1, 0, 1, 0},
      {0xB1, 85, "TTQ8436", "TTQ7310", "TQ8436", "Tarrant Console", "CONSOLE", 14, "Console", 0xFF,
       {"TR5F64116", "TR5F211A4SP_RF", "T24LC128", "TNAND128A"}, 0, 1, 0, 1, 0},
      {0xB1, 101, "TTQ8436Chinese", "TTQ7310", "TQ8436 (CHINESE)", "Tarrant Console", "CONSOLE", 14, "Console",
       0xFF, {"TR5F64116", "TR5F211A4SP_RF", "T24LC128", "TNAND128A"}, 0, 1, 0, 1, 0},
      {0xB1, 100, "TTQ8436Universal", "TTQ7310", "TQ8436 UNIVERSAL", "Tarrant Console", "CONSOLE", 14, "Console",
       0xFF, {"TR5F64116", "TR5F211A4SP_RF", "T24LC128", "TNAND128A"}, 0, 1, 0, 1, 0},
      {0xAB, 49, "TBV28", "TPanel", "BV28", kBV, "BREVAN", 1, "Control Panels", 0, {"TR5F21248", "T24LC64"}, 1, 1,
       0, 1, 1},
      {0xAB, 50, "TBV97", "TBV28", "BV97", kBV, "BREVAN", 1, "Control Panels", 0, {"TR5F21248", "T24LC64"}, 1, 1, 0,
       1, 1},
      {0xAE, 68, "TBV28new", "TBV28", "BV28", kBV, "BREVAN", 1, "Control Panels", 0, {"TR5F21248", "T24LC64"}, 1,
       1, 0, 1, 1},
      {0xAE, 69, "TBV97new", "TBV28new", "BV97", kBV, "BREVAN", 1, "Control Panels", 0, {"TR5F21248", "T24LC64"},
       1, 1, 0, 1, 1},
      {0xAE, 84, "TLW97", "TBV97new", "LW97", kBV, "LUMORA", 1, "Control Panels", 0, {"TR5F212AA", "T24LC64"}, 1,
       1, 0, 1, 1},
      {0xAE, 83, "TLW8213", "TBV28new", "LW8213", kBV, "LUMORA", 1, "Control Panels", 0, {"TR5F212AA", "T24LC64"},
       1, 1, 0, 1, 1},
      {0xAC, 57, "TAudioPreamp", "TBV28", "Audio Preamp", "HI-FI Audio Preamplifier Module IR-Remote Control Receiver",
       "AUDIO", 12, "Audio Modules", 0, {"TR5F21248", "T24LC64"}, 0, 1, 0, 1, 1},
      {0xAD, 59, "TSovra", "TPanel", "Y74", "Corvane Sovra Integrated System", "SOVRA", 1, "Control Panels", 0,
       {"TSTR912FAX47"}, 1, 3, 1, 0, 0},
  };
  return rows;
}

TEST(PanelCatalogue, EveryClassWithItsIdentityPartsAndFactoryRow) {
  for (const CatalogueRow& row : Catalogue()) {
    SCOPED_TRACE(row.className);
    std::unique_ptr<TProduct> product(NewProductByID(row.family, row.code, 0, 0));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->ClassName(), row.className);
    EXPECT_STREQ(product->ParentClassName(), row.parent);
    EXPECT_EQ(product->FFamilyCode, row.family);
    EXPECT_EQ(product->FProductCode, row.code);
    EXPECT_EQ(product->FName.str(), row.name);
    EXPECT_EQ(product->FDescription.str(), row.description);
    EXPECT_EQ(product->FFamilyName.str(), row.familyName);
    EXPECT_EQ(product->FCategory, row.category);
    EXPECT_EQ(product->FCategoryName.str(), row.categoryName);
    EXPECT_EQ(product->FProtocolId, row.protocol);
    EXPECT_TRUE(product->FProtocolVersion.IsEqualValue(1, 0, 0));
    EXPECT_TRUE(product->FRecordVersion.IsEqualValue(1, 0, 0));
    EXPECT_EQ(ChipsOf(*product), row.parts);
    EXPECT_EQ(product->FHostLogin, row.hostLogin);
    EXPECT_EQ(product->FLoginKind, row.loginKind);
    EXPECT_EQ(product->FInfoFlag, row.infoFlag);
    EXPECT_EQ(product->FSerialFormat, 1);
    EXPECT_EQ(product->FConnectKind, row.connectKind);
    EXPECT_EQ(product->FState.FBootTagDisabled, row.bootTagDisabled);
    EXPECT_EQ(product->FIsPanel, 1);
    EXPECT_EQ(product->FIsPassThrough, 0);
    EXPECT_EQ(product->FIsModule, 0);
    // What the bootloader objects read of the identity.
    EXPECT_EQ(product->FState.FFamilyCode, row.family);
    EXPECT_EQ(product->FState.FProductCode, row.code);
    EXPECT_EQ(product->FState.FProtocolId, row.protocol);
    // (The encrypted variants' application part is addressed as part 0: below.)
    const bool encrypted = std::string(row.className).find("Encrypted") != std::string::npos;
    for (int32_t i = 0; i < product->FParts.Count(); ++i)
      EXPECT_EQ(product->FParts.GetPart(i)->FIndex, encrypted && i == 1 ? 0 : i) << i;
    // The TTQ7310 family's own pass-through bytes; the others keep the default.
    if (dynamic_cast<TTQ7310*>(product.get()))
      EXPECT_EQ(product->FPassThroughBytes, panelframes::MainProcessor());
    else
      EXPECT_EQ(product->FPassThroughBytes, panelframes::Short());
  }
}

TEST(PanelCatalogue, ConstantsOfSingleClasses) {
  TTQ7362B b;
  EXPECT_EQ(b.FParts.GetPart(1)->FStructureAddress, 0x1C10u);
  TTQ7310 plain;
  EXPECT_NE(plain.FParts.GetPart(1)->FStructureAddress, 0x1C10u);

  TTQ8436 console;
  TPart* flash = console.FParts.GetPart(3);
  ASSERT_EQ(flash->Count(), 1);
  EXPECT_EQ(flash->GetArea(0)->Kind, akAudioConsole);
  EXPECT_EQ(flash->GetArea(0)->Name.str(), "Data");
  EXPECT_EQ(flash->GetArea(0)->StartAddress, 0u);
  EXPECT_EQ(flash->GetArea(0)->EndAddress, 0x107FFFFu);
  EXPECT_EQ(console.FLoginOption, 0);
  EXPECT_FALSE(console.FState.FPartNumberFromPart);
  TTQ8436Chinese chinese;
  EXPECT_EQ(dynamic_cast<TTQ8436*>(static_cast<TProduct*>(&chinese)), nullptr);

  TUP_LW_Advanced advanced;
  EXPECT_EQ(advanced.FAskLogin, 0);
  const char* const files[] = {"1-cms_rw.bin",  "2-prog_rw.bin",  "3-prog_ro.bin",  "4-ram_str.bin",
                               "5-txt_lbl.bin", "6-fact_def.bin", "7-gen_wave.bin", "8-cus_wave.bin",
                               "9-rec_tbl.bin", "10-fprog_rw.bin"};
  for (int32_t i = 0; i < 10; ++i) {
    TPart* part = advanced.FParts.GetPart(2 + i);
    ASSERT_EQ(part->Count(), 1) << i;
    EXPECT_EQ(part->GetArea(0)->Kind, akRFS);
    EXPECT_EQ(part->GetArea(0)->Name.str(), files[i]);
  }

  // The encrypted variants rebuilt their part list for protocol byte 0xFF.
  TLW3817Encrypted encrypted;
  EXPECT_EQ(encrypted.FParts.GetPart(0)->FDescription.str(), THD64F36109().FDescription.str() + " (BootUpdate)");
  EXPECT_EQ(encrypted.FParts.GetPart(1)->FDescription.str(), THD64F36109().FDescription.str() + " (Application)");
  EXPECT_EQ(encrypted.FParts.GetPart(1)->FIndex, 0);
  EXPECT_EQ(encrypted.FParts.GetPart(1)->FStructureAddress, 0x1C10u);
}

// The library-wide flag of the text is each product's own: constructing one
// product never changes another's.
TEST(PanelCatalogue, BootTagDisabledStaysWithEachProduct) {
  TTQ7310 first;
  TTQ8436 second;
  EXPECT_EQ(first.FState.FBootTagDisabled, 1);
  EXPECT_EQ(second.FState.FBootTagDisabled, 0);
  TTQ7310 third;
  EXPECT_EQ(second.FState.FBootTagDisabled, 0);
  EXPECT_EQ(third.FState.FBootTagDisabled, 1);
}

TEST(PanelCatalogue, PanelBaseFlags) {
  TPanelPassThrough through;
  EXPECT_EQ(through.FIsPanel, 1);
  EXPECT_EQ(through.FIsPassThrough, 1);
  TPanel panel;
  EXPECT_EQ(panel.FIsPanel, 1);
  EXPECT_EQ(panel.FIsPassThrough, 0);
  EXPECT_EQ(panel.FPassThroughBytes, (std::vector<uint8_t>{0xA5, 0x05, 0x00, 0x00, 0xAA}));
}

// ---- Part lists of the boot-update files ------------------------------------

struct PartListRow {
  const char* what;
  std::function<TProduct*()> make;
  uint8_t protocol;
  uint8_t serialFilter;
  int32_t matchIndex;
  std::vector<std::string> chips;
  std::vector<std::string> suffixes;  // of the description ("" = the chip's own)
  std::vector<int32_t> indexes;
  uint8_t protocolAfter;
};

TEST(PanelPartLists, BootUpdateVariants) {
  const std::string hd = THD64F36109().FDescription.str();
  const std::vector<PartListRow> rows = {
      {"TTQ7310 protocol 0 keeps its parts", [] { return new TTQ7310; }, 0, 0, -1,
       {"THD64F36109", "TR5F21142", "T24LC64"}, {"", "", ""}, {0, 1, 2}, 0},
      {"TTQ7310 protocol 1", [] { return new TTQ7310; }, 1, 0, -1,
       {"THD64F36109", "THD64F36109", "THD64F36109", "T24LC64"},
       {" (BootUpdate)", " (RF Application)", " (Application)", ""}, {0, 0, 0, 3}, 1},
      {"TLW9142 protocol 1", [] { return new TLW9142; }, 1, 0, -1, {"THD64F36109", "THD64F36109", "T24LC64"},
       {" (BootUpdate)", " (Application)", ""}, {0, 0, 2}, 1},
      {"TLW9142 protocol 7 as 1", [] { return new TLW9142; }, 7, 0, -1, {"THD64F36109", "THD64F36109", "T24LC64"},
       {" (BootUpdate)", " (Application)", ""}, {0, 0, 2}, 7},
      {"TLW9142 protocol 2", [] { return new TLW9142; }, 2, 0, -1,
       {"THD64F36109", "THD64F36109", "THD64F36109", "T24LC64", "T24LC512"},
       {" (BootDowngrade)", " (BootUpgrade)", " (Application)", "", " (Serial Number Filter List)"},
       {0, 0, 0, 3, 4}, 2},
      {"TLW9142 protocol 3", [] { return new TLW9142; }, 3, 0, -1,
       {"THD64F36109", "THD64F36109", "THD64F36109", "T24LC64"},
       {" (BootUpdate Old PID)", " (Application Old PID)", " (Application New PID)", ""}, {0, 0, 0, 3}, 3},
  };
  for (const PartListRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<TProduct> product(row.make());
    product->FProtocolId = row.protocol;
    ASSERT_EQ(product->CreatePartList(), 2);
    EXPECT_EQ(ChipsOf(*product), row.chips);
    EXPECT_EQ(product->FProtocolId, row.protocolAfter);
    ASSERT_EQ(product->FParts.Count(), int32_t(row.suffixes.size()));
    for (int32_t i = 0; i < product->FParts.Count(); ++i) {
      TPart* part = product->FParts.GetPart(i);
      const std::string own = CreateNewPart(part->FPartType, part->FPartKind)->FDescription.str();
      EXPECT_EQ(part->FDescription.str(), own + row.suffixes[size_t(i)]) << i;
      EXPECT_EQ(part->FIndex, row.indexes[size_t(i)]) << i;
    }
  }
  // The serial-number filter of protocol byte 3 turns the list of that byte
  // into the protocol-1 form, keeping the application of the matched identity.
  for (int32_t match : {0, 1}) {
    TLW9142 product;
    product.FProtocolId = 3;
    product.CreatePartList();
    product.FSerialFilter = 1;
    product.FProductIds.MatchIndex = match;
    product.CreatePartList();
    EXPECT_EQ(product.FProtocolId, 1);
    EXPECT_EQ(product.FState.FProtocolId, 1);
    ASSERT_EQ(product.FParts.Count(), 3);
    EXPECT_EQ(product.FParts.GetPart(1)->FDescription.str(),
              hd + (match > 0 ? " (Application New PID)" : " (Application Old PID)"));
  }
}

// ---- Steps over a recording connection --------------------------------------

class PanelSteps : public ::testing::Test {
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
  template <class T>
  void Arm(T& product) {
    product.FContext = &FContext;
    product.FProgramming = std::make_unique<TRecordingProg>(FCalls);
    product.FProductInfos.Add(std::make_unique<TProductInfo>());
  }

  TNullDevice FDevice;
  TConnectionManager FManager;
  TRecordingConnection FConnection{FDevice, FManager};
  TProductContext FContext;
  std::vector<std::string> FCalls;
  platform::TDebugSink FOldSink;
};

TEST_F(PanelSteps, EnterFramesPerPartAndProtocolByte) {
  const std::vector<uint8_t> main = {0xA5, 0x07, 0x00, 0x12, 0x00, 0x00, 0xBE};
  const std::vector<uint8_t> rf = {0xA5, 0x07, 0x00, 0xF2, 0x00, 0x00, 0x9E};
  const std::vector<uint8_t> shortFrame = {0xA5, 0x05, 0x00, 0x00, 0xAA};
  std::vector<uint8_t> frame50(37, 0);
  frame50[0] = 0x50;
  frame50[2] = 0x80;
  frame50[36] = 0xD0;
  struct Row {
    uint8_t protocol;
    int32_t part;
    bool skip;
    std::vector<uint8_t> frame;  // empty: none sent
  };
  const std::vector<Row> rows = {
      {0, 0, false, main},       {0, 1, false, rf},         {0, 2, false, frame50}, {0, 3, false, frame50},
      {0, 2, true, {}},          {0, 0, true, main},        {0, 1, true, rf},       {1, 0, false, main},
      {1, 1, false, shortFrame}, {1, 2, false, shortFrame}, {1, 3, false, frame50}, {1, 3, true, {}},
      {0xFF, 2, true, shortFrame},
  };
  FConnection.FConnectionType = ctIP;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.protocol) + " part " + std::to_string(row.part) + (row.skip ? " skip" : ""));
    TTQ7310 product;
    Arm(product);
    product.FProtocolId = row.protocol;
    product.FParts.Insert(3, std::make_unique<T24LC64>());
    product.FState.FSkipSteps = row.skip;
    FConnection.Frames.clear();
    FCalls.clear();
    EXPECT_EQ(product.EnterProgramming(row.part, 0, 0), 2);
    if (row.frame.empty()) {
      EXPECT_TRUE(FConnection.Frames.empty());
    } else {
      ASSERT_EQ(FConnection.Frames.size(), 1u);
      EXPECT_EQ(FConnection.Frames[0].Bytes, row.frame);
      EXPECT_TRUE(FConnection.Frames[0].UseAddress);
      EXPECT_EQ(FConnection.Frames[0].Address, 8);
    }
    // The step runs even while the steps are skipped.
    EXPECT_EQ(FCalls, std::vector<std::string>{"Enter " + std::to_string(row.part) + "/0"});
  }
  // Every frame ends in the 8-bit sum of the bytes before it.
  for (const std::vector<uint8_t>* f : std::vector<const std::vector<uint8_t>*>{&main, &rf, &shortFrame, &frame50}) {
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < f->size(); ++i) sum = uint8_t(sum + (*f)[i]);
    EXPECT_EQ(sum, f->back());
  }
}

TEST_F(PanelSteps, SerialLinkSendsNoFrameAndKeepsTheRate) {
  FConnection.FConnectionType = ctSerial;
  FConnection.FParameters.Medium = mdSerial;
  FConnection.FParameters.BaudRate = 57600;
  TWaitless<TTQ7310> product;
  Arm(product);
  EXPECT_EQ(product.EnterProgramming(0, 0, 0), 2);
  EXPECT_EQ(product.ValidateFormat(0, 0, 0), 2);
  EXPECT_EQ(product.ExitProgramming(0, 0, 0), 2);
  EXPECT_TRUE(FConnection.Frames.empty());
  EXPECT_TRUE(FConnection.Rates.empty());
  EXPECT_EQ(FConnection.FParameters.BaudRate, 57600);
  EXPECT_EQ(product.Waits, (std::vector<std::pair<int32_t, bool>>{{20000, true}}));
}

TEST_F(PanelSteps, RemoteLinkGoesBackTo9600AndClosesThePassThrough) {
  FConnection.FConnectionType = ctIP;
  FConnection.FParameters.Medium = 1;
  FConnection.FParameters.BaudRate = 57600;
  FConnection.FBaudOverride = 1;
  TWaitless<TTQ7310> product;
  Arm(product);
  EXPECT_EQ(product.ValidateFormat(0, 0, 0), 2);
  EXPECT_EQ(FConnection.Rates, std::vector<int32_t>{9600});
  EXPECT_EQ(FConnection.Overrides, std::vector<uint32_t>{0});
  EXPECT_EQ(FConnection.FBaudOverride, 1u);
  EXPECT_EQ(product.ExitProgramming(0, 0, 0), 2);
  ASSERT_EQ(FConnection.Frames.size(), 1u);
  EXPECT_FALSE(FConnection.Frames[0].UseAddress);
  EXPECT_EQ(FConnection.Frames[0].Address, 0);
  // A refused frame ends the enter step before the bootloader is asked.
  FConnection.FrameResult = 63;
  FCalls.clear();
  EXPECT_EQ(product.EnterProgramming(0, 0, 0), 63);
  EXPECT_TRUE(FCalls.empty());
}

TEST_F(PanelSteps, EraseWaitsByBootloaderAndApplication) {
  struct Row {
    const char* what;
    uint8_t appFlag;
    TVersion boot;
    uint8_t areaKind;
    int32_t eraseTime;
    std::vector<std::pair<int32_t, bool>> waits;
  };
  const std::vector<Row> rows = {
      {"old bootloader, application", 1, TVersion(1, 1, 0), akFirmware, 9, {{4000, false}}},
      {"old bootloader, application, defaults", 1, TVersion(1, 1, 0), akDefault, 9, {}},
      {"old bootloader, bootloader answering", 0, TVersion(1, 1, 0), akFirmware, 9, {{1000, false}}},
      {"old bootloader, bootloader answering, defaults", 0, TVersion(1, 1, 0), akDefault, 9, {{1000, false}}},
      {"new bootloader, application", 1, TVersion(2, 6, 1), akFirmware, 3, {{3000, false}}},
      {"new bootloader, bootloader answering", 0, TVersion(2, 6, 1), akFirmware, 3, {{3000, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TWaitless<TTQ7310> product;
    Arm(product);
    product.FDetect->FCommand[8] = row.appFlag;
    product.FBootVersion.Assign(row.boot);
    product.FState.FEraseTime = row.eraseTime;
    TPart* part = product.FParts.GetPart(0);
    part->Clear();
    part->Add(CreateArea(row.areaKind));
    int formats = 0;
    std::vector<std::pair<int32_t, int32_t>> formatParts;
    product.OnFormat = [&](TProductInfoList&, int32_t) { ++formats; };
    product.OnFormatPart = [&](int32_t count, int32_t done) { formatParts.push_back({count, done}); };
    product.FPartCount = 3;
    EXPECT_EQ(product.Format(0, 0, 0), 2);
    EXPECT_EQ(product.Waits, row.waits);
    EXPECT_EQ(formats, 1);
    EXPECT_EQ(formatParts, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
    EXPECT_EQ(product.FFormatCount, 1);
    EXPECT_EQ(product.FProductInfos.Items(0)->Result, 2);
  }
}

TEST_F(PanelSteps, SkippedStepsReturnAtOnce) {
  FConnection.FConnectionType = ctIP;
  TWaitless<TTQ7310> product;
  Arm(product);
  product.FState.FSkipSteps = 1;
  EXPECT_EQ(product.ValidateEnterProgramming(0, 0, 0), 2);
  EXPECT_EQ(product.Format(0, 0, 0), 2);
  EXPECT_EQ(product.ValidateFormat(0, 0, 0), 2);
  EXPECT_EQ(product.Initialize(0, 0, 0), 2);
  EXPECT_EQ(product.Programming(0, 0, 0), 2);
  EXPECT_EQ(product.ValidateProgramming(0, 0, 0), 2);
  EXPECT_EQ(product.ExitProgramming(0, 0, 0), 2);
  EXPECT_TRUE(FCalls.empty());
  EXPECT_TRUE(product.Waits.empty());
  EXPECT_TRUE(FConnection.Frames.empty());
}

TEST_F(PanelSteps, InitializeMarksTheBaudOverrideOnIPAt57600) {
  struct Row {
    uint8_t connectionType;
    int32_t baudIndex;
    uint8_t protocol;
    int32_t part;
    bool lw;
    uint32_t expected;
  };
  const Row rows[] = {
      {ctIP, 3, 1, 0, false, 1}, {ctIP, 3, 1, 2, false, 1}, {ctIP, 3, 1, 3, false, 0},
      {ctIP, 3, 0, 0, false, 0}, {ctIP, 4, 1, 0, false, 0}, {ctGPRS, 3, 1, 0, false, 0},
      {ctIP, 3, 1, 1, true, 1},  {ctIP, 3, 1, 2, true, 0},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TTQ7310> product(row.lw ? new TLW9142 : new TTQ7310);
    Arm(*product);
    FConnection.FConnectionType = row.connectionType;
    FConnection.FBaudOverride = 0;
    product->FState.FBaudIndex = row.baudIndex;
    product->FProtocolId = row.protocol;
    int32_t totals = -1;
    product->FState.FTotal = 17;
    product->OnInitialize = [&](int32_t total) { totals = total; };
    EXPECT_EQ(product->Initialize(row.part, 0, 0), 2);
    EXPECT_EQ(totals, 17);
    EXPECT_EQ(FConnection.FBaudOverride, row.expected)
        << int(row.connectionType) << " " << row.baudIndex << " " << int(row.protocol) << " " << row.part;
  }
}

TEST_F(PanelSteps, ExitOfADefaultsAreaSkipsTheLaterSteps) {
  FConnection.FConnectionType = ctSerial;
  TWaitless<TTQ7310> product;
  Arm(product);
  product.FProtocolId = 1;
  product.CreatePartList();
  // Part 3 (the EEPROM) is not identified again.
  TPart* eeprom = product.FParts.GetPart(3);
  eeprom->Clear();
  eeprom->Add(CreateArea(akDefault));
  EXPECT_EQ(product.ExitProgramming(3, 0, 0), 2);
  EXPECT_TRUE(FDevice.Requests.empty());
  EXPECT_EQ(product.FState.FSkipSteps, 1);
  EXPECT_EQ(FCalls, std::vector<std::string>{"Exit 3/0"});
  EXPECT_EQ(product.Waits, (std::vector<std::pair<int32_t, bool>>{{20000, true}}));
}

TEST_F(PanelSteps, LW9142FormatHandsThePartsIndexToOldBootloaders) {
  struct Row {
    TVersion boot;
    uint8_t protocol;
    const char* forwarded;
  };
  const Row rows[] = {
      {TVersion(2, 5, 0), 1, "Format 0/0"},
      {TVersion(2, 6, 0), 1, "Format 1/0"},
      {TVersion(2, 5, 0), 2, "Format 1/0"},
  };
  for (const Row& row : rows) {
    TWaitless<TLW9142> product;
    Arm(product);
    product.FProtocolId = row.protocol;
    product.CreatePartList();
    product.FBootVersion.Assign(row.boot);
    FCalls.clear();
    EXPECT_EQ(product.Format(1, 0, 0), 2);
    EXPECT_EQ(FCalls, std::vector<std::string>{row.forwarded});
  }
}

TEST_F(PanelSteps, FillProductInfoAsksTheRfProcessorOnlyWhenTheApplicationAnswered) {
  FConnection.FConnectionType = ctSerial;
  TTQ7310 product;
  product.FContext = &FContext;
  TCommand72 record;
  record[8] = 0;
  record[18] = 2;
  record[19] = 6;
  record[20] = 1;
  TProductInfo info;
  EXPECT_EQ(product.FillProductInfo(record, info), 2);
  EXPECT_TRUE(FDevice.Requests.empty());
  ASSERT_EQ(info.Processors.Count(), 2);
  EXPECT_EQ(info.Processors.GetProcessorInfo(0)->Name.str(), "Main");
  EXPECT_EQ(info.Processors.GetProcessorInfo(1)->Name.str(), "RF");
  EXPECT_TRUE(product.FAppVersion.IsEqualValue(0, 0, 0));
  ASSERT_EQ(FContext.ReportedVersions.GetCount(), 3);
  EXPECT_TRUE(FContext.ReportedVersions.GetVersion(0)->IsEqualValue(2, 6, 1));
  EXPECT_TRUE(FContext.ReportedVersions.GetVersion(2)->IsEqualValue(0, 0, 0));

  // With the application answering, the RF processor is asked (no answer here).
  record[8] = 1;
  record[9] = 3;
  TProductInfo second;
  EXPECT_NE(product.FillProductInfo(record, second), 2);
  ASSERT_FALSE(FDevice.Requests.empty());
  const sim::Bytes& rf = FDevice.Requests.front();
  ASSERT_EQ(rf.size(), 37u);
  EXPECT_EQ(rf[0], 0x72);
  EXPECT_EQ(rf[1], 0x01);
  EXPECT_EQ(rf[36], 0x73);
  EXPECT_TRUE(product.FAppVersion.IsEqualValue(3, 0, 0));
}

TEST(PanelStages, StageTextsByProtocolByte) {
  struct Row {
    uint8_t protocol;
    int32_t part;
    const char* text;
  };
  const Row rows[] = {
      {0, 0, "TQ7310 RF Application"}, {0, 1, "TQ7310 Firmware"}, {1, 0, "TQ7310 Boot Firmware"},
      {1, 2, "TQ7310 Firmware"},        {2, 0, ""},
  };
  for (const Row& row : rows) {
    TTQ7310 product;
    product.FProtocolId = row.protocol;
    std::string text = "old";
    product.GetStageText(row.part, 3, text);
    EXPECT_EQ(text, row.text) << int(row.protocol) << " " << row.part;
  }
}

}  // namespace
}  // namespace ostrel
