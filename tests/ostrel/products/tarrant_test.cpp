// The Tarrant devices and the HLV modules: constants, the bus erase with its
// ten attempts against the HLV module simulator, the bootloader rules, and a
// voice dialer updated end to end over a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/tarrant.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/hlv_module.h"
#include "sim/identify_device.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string ChipName(TPart* part) {
  for (const TChipEntry& entry : ChipCatalogue())
    if (entry.IsInstance(*part)) return std::string(entry.Row->ClassName);
  return "?";
}

struct TRow {
  uint8_t Family;
  uint8_t Code;
  const char* ClassName;
  const char* Parent;
  const char* Name;
  const char* Description;
  const char* FamilyName;
  uint8_t Category;
  const char* CategoryName;
  std::vector<const char*> Parts;
  uint8_t SerialFormat;
};

const TRow kRows[] = {
    {0xA5, 1, "TTQ74LCD", "TProduct", "W74LCD", "32-Character Hardwired LCD Keypad Module", "TARRANT", 2, "Keypads",
     {"THD64F36049", "T24LC256"}, 1},
    {0xA5, 2, "TTQ74I", "TProduct", "W66", "32-Zone Hardwired Fixed LCD Keypad Module", "TARRANT", 2, "Keypads",
     {"TR5F21248", "T24LC16"}, 1},
    {0xA5, 54, "TTQ74IRF", "TProduct", "W93", "32-Zone Wireless Fixed LCD Keypad", "TARRANT", 2, "Keypads",
     {"TMSP430F436"}, 0},
    {0xA5, 20, "TTQ74LED", "TProduct", "W74 / W74+", "32-Zone Hardwired LED Keypad Module", "TARRANT", 2, "Keypads",
     {"TATmega16"}, 1},
    {0xA5, 25, "TTQ74LRF", "TProduct", "W74RF", "32-Zone Wireless LED Keypad Module", "TARRANT", 2, "Keypads",
     {"TATmega32"}, 0},
    {0xA5, 33, "TTQ74WK", "TProduct", "W74WK", "32-Zone Wireless LED Keypad", "TARRANT", 2, "Keypads",
     {"TATmega32"}, 0},
    {0xA5, 47, "TTQDB2", "TProduct", "DB2", "Output Module for Tarrant Transceiver", "TARRANT", 5,
     "PGM Expansion Modules", {"TR5F21114"}, 1},
    {0xA5, 26, "TTQVFS6", "TProduct", "VFS6", "TARRANT Wireless Repeater Module", "TARRANT", 6,
     "Wireless Expansion Modules", {"TATmega16"}, 0},
    {0xA5, 8, "TTQGTK5", "TModule", "GTK5", "Wireless Expansion Module", "TARRANT", 6, "Wireless Expansion Modules",
     {"THD64F36049", "TR5F21142", "T24LC16"}, 1},
    {0xA1, 6, "THLV2MOQ9", "TProduct", "MOQ9", "Listen-In Module", "HALVARD", 11, "Accessory Modules",
     {"TM30620FCPGP", "T24LC256", "TNAND256"}, 1},
    {0xA3, 7, "THLVXO365", "TProduct", "XO365", "Tindral Voice Dialer", "ACCESSORIES", 240, "Special Modules",
     {"TM30620FCPGP", "T24LC32", "TNAND256"}, 1},
    {0xA1, 11, "THLVVEB83", "TProduct", "VEB83", "4-Wire Access Control Module", "HALVARD", 7,
     "Access Control Modules", {"TM30281FA", "T24LC256"}, 1},
};

TEST(TarrantDevices, ConstantsOfEveryClass) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(row.ClassName);
    std::unique_ptr<TProduct> product(NewProductByID(row.Family, row.Code, 0, 0));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->ClassName(), row.ClassName);
    EXPECT_STREQ(product->ParentClassName(), row.Parent);
    EXPECT_EQ(product->FProductCode, row.Code);
    EXPECT_EQ(product->FFamilyCode, row.Family);
    EXPECT_EQ(product->FName.str(), row.Name);
    EXPECT_EQ(product->FDescription.str(), row.Description);
    EXPECT_EQ(product->FFamilyName.str(), row.FamilyName);
    EXPECT_EQ(product->FCategory, row.Category);
    EXPECT_EQ(product->FCategoryName.str(), row.CategoryName);
    EXPECT_EQ(product->FSerialFormat, row.SerialFormat);
    EXPECT_EQ(product->FProtocolId, 0);
    EXPECT_TRUE(product->FProtocolVersion.IsEqualValue(1, 0, 0));
    EXPECT_TRUE(product->FRecordVersion.IsEqualValue(1, 0, 0));
    EXPECT_EQ(product->FHostLogin, 0);
    EXPECT_EQ(product->FInfoFlag, 0);
    ASSERT_EQ(product->FParts.Count(), int32_t(row.Parts.size()));
    for (size_t i = 0; i < row.Parts.size(); ++i) EXPECT_EQ(ChipName(product->FParts.GetPart(int32_t(i))), row.Parts[i]);
  }
  TTQ74LCD lcd;
  EXPECT_EQ(lcd.FParts.GetPart(0)->FStructureAddress, 0x1A10u);
  TTQGTK5 gtk;
  EXPECT_EQ(gtk.FParts.GetPart(0)->FName.str(), "Main");
  EXPECT_EQ(gtk.FParts.GetPart(1)->FName.str(), "RF");
  EXPECT_EQ(gtk.FInfoOption, 1);
  EXPECT_EQ(gtk.State().FBootTagDisabled, 1);
  // The serial-number prefixes of the table.
  for (const auto& [prefix, name] : {std::pair{"15", "THLV2MOQ9"}, std::pair{"1c00", "TTQ74I"},
                                     std::pair{"3B", "TTQGTK5"}, std::pair{"A5", "THLVXO365"}}) {
    TProduct* p = CreateNewProductBySerial(prefix);
    ASSERT_NE(p, nullptr) << prefix;
    EXPECT_STREQ(p->ClassName(), name);
    TProductOwner owner;
    owner.SetProduct(p);
    owner.TerminateProduct();
  }
}

TEST(TarrantDevices, BusEraseFramesAndTheRFIdentifyRequest) {
  const uint8_t open[13] = {0xA5, 0xFF, 0xFF, 0x0D, 0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0x04, 0xF0, 0x77};
  const uint8_t run[10] = {0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x08, 0xED};
  EXPECT_TRUE(std::equal(std::begin(open), std::end(open), TTarrantDevice::kEraseOpen));
  EXPECT_TRUE(std::equal(std::begin(run), std::end(run), TTarrantDevice::kEraseRun));
  // Their last two bytes are the CRC-16 of the bytes before them.
  EXPECT_EQ(Crc16(open, 13), 0);
  EXPECT_EQ(Crc16(run, 10), 0);
  EXPECT_EQ(TTarrantDevice::kEraseAttempts, 10);
  TComBuffer request;
  TTQGTK5::BuildRFIdentify(request);
  ASSERT_EQ(request.Size(), 37);
  EXPECT_EQ(request.Memory()[0], 0x72);
  EXPECT_EQ(request.Memory()[1], 0x01);
  for (int i = 2; i < 36; ++i) EXPECT_EQ(request.Memory()[i], 0) << i;
  EXPECT_EQ(request.Memory()[36], 0x73);
}

TEST(TarrantDevices, GTK5FromItsBootloaderNamesBothProcessorsWithoutAnRFRequest) {
  TTQGTK5 gtk;
  TCommand72 record;
  record[8] = 0;
  TProductInfo info;
  EXPECT_EQ(gtk.FillProductInfo(record, info), 2);
  ASSERT_EQ(info.Processors.Count(), 2);
  EXPECT_EQ(info.Processors.Items(0)->Name.str(), "Main");
  EXPECT_EQ(info.Processors.Items(1)->Name.str(), "RF");
  EXPECT_EQ(info.Processors.Items(1)->VersionMajor, 0);
}

// ---- Over a pseudo-terminal ------------------------------------------------------

constexpr int kCom = 69;

class TarrantSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view l) {
      if (getenv("DBG")) fprintf(stderr, "%.*s\n", int(l.size()), l.data());
    });
    std::string pattern = (fs::temp_directory_path() / "o18tqXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    FDevice.OnMatch(&sim::THLVModuleDevice::Match).Reply([this](const sim::Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      ++FHeard;
      if (request[0] == 0x72) return sim::TIdentifyDevice::Answer(FIdentity);
      FModule.Boot.Line = FPty.LineBaud();
      return FModule.Handle(request);
    });
    FDevice.Start(FPty);
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
  }
  void TearDown() override {
    FManager.CloseConnection(true, 10000);
    FDevice.Stop();
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }

  static void Infos(TProductInfoList& infos) {
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->Selected = 1;
    infos.Add(std::move(info));
  }

  // Runs the voice dialer's update; 1 success, 2 stopped, 3 failure.
  int RunVoiceDialer(int& failure) {
    std::string file;
    {
      THLVXO365 product;
      TPart* part = product.FParts.GetPart(0);
      part->FSelected = true;
      part->FStructure.FStartAddress = 0xE0000;
      part->FStructure.FEndAddress = 0xE0000 + 512 - 1;
      TArea* area = part->GetArea(0);
      area->SetSize(512);
      for (int32_t i = 0; i < 512; ++i) area->SetMemory(i, uint8_t(i * 3 + 1));
      area->Empty = 0;
      for (int32_t a = 1; a < part->Count(); ++a) part->GetArea(a)->Empty = 1;
      TFileCUF writer;
      writer.FirmwareVersion.SetValue(2, 0, 0);
      writer.ProductIds.Add(std::make_unique<TProductID>(7, 0xA3, TVersion(0, 0, 0)));
      file = (FFolder / "xo365.cuf").string();
      EXPECT_TRUE(writer.WriteFile(file, product));
    }
    TProductContext context;
    platform::TEvent done(true, false);
    std::atomic<int> outcome{0};
    TProductOwner owner;
    TProduct* product = CreateNewProductByID(0xA3, 7, 0, 0);
    EXPECT_NE(product, nullptr);
    if (!product) return 0;
    product->FContext = &context;
    product->OnSuccess = [&] { outcome = 1; done.Set(); };
    product->OnStopped = [&] { outcome = 2; done.Set(); };
    product->OnResult = [&](TResultParameters& r) {
      failure = r.Result;
      outcome = 3;
      done.Set();
    };
    owner.SetProduct(product);
    TProductInfoList infos;
    Infos(infos);
    EXPECT_EQ(product->StartProg(file, &infos), 2);
    EXPECT_EQ(done.WaitFor(600000), platform::WAIT_OBJECT_0);
    owner.TerminateProduct();
    return outcome.load();
  }

  platform::TTimeScaleGuard FScale{4};
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::THLVModuleDevice FModule;
  sim::TIdentity FIdentity{0xA3, 7, 1, {2, 1, 7}, {0x00, 0x12, 0x34, 0x56}, {1, 5, 3}, 0};
  int FHeard = 0;
  TConnectionManager FManager;
  fs::path FFolder;
  platform::TDebugSink FOldSink;
};

TEST_F(TarrantSerial, VoiceDialerErasesWithTheBusRequestsAndIsProgrammed) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FModule.BusyReplies = 2;
  }
  int failure = 0;
  EXPECT_EQ(RunVoiceDialer(failure), 1) << "failure " << failure;
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FModule.BootInfoRequests, 1);
  EXPECT_EQ(FModule.EraseOpenings, 1);
  EXPECT_EQ(FModule.EraseRequests, 3);  // two busy answers, then erased
  EXPECT_EQ(FModule.Boot.BadFrames, 0);
  EXPECT_TRUE(FModule.Boot.Checked);
  ASSERT_EQ(FModule.Boot.Flash.size(), 512u);
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(FModule.Boot.Flash.at(0xE0000 + i), uint8_t(i * 3 + 1)) << i;
}

TEST_F(TarrantSerial, BusEraseGivesUpAfterTenAttempts) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FModule.BusyReplies = -1;
  }
  int failure = 0;
  EXPECT_EQ(RunVoiceDialer(failure), 3);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FModule.EraseRequests, 10);
  EXPECT_TRUE(FModule.Boot.Flash.empty());
}

TEST_F(TarrantSerial, TheKeypadsBootloaderRuleAndTheDialersFixedProtocol) {
  struct {
    std::array<uint8_t, 3> Reported;
    TVersion Expected;
  } const rows[] = {{{1, 0, 0}, TVersion(2, 5, 2)}, {{1, 2, 0}, TVersion(2, 5, 2)}, {{1, 2, 1}, TVersion(1, 2, 1)}};
  for (const auto& r : rows) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FIdentity.Family = 0xA5;
      FIdentity.Product = 2;
      FIdentity.BootVersion = r.Reported;
    }
    TTQ74I keypad;
    TProductInfoList infos;
    Infos(infos);
    keypad.FProductInfos.Assign(infos);
    const uint8_t result = keypad.Connect();
    EXPECT_TRUE(keypad.FBootVersion.IsEqual(r.Expected)) << int(r.Reported[2]);
    EXPECT_EQ(keypad.FDetect->FCommand[20], r.Expected.Build());
    EXPECT_EQ(result, keypad.FProgramming ? 2 : 3);
    if (r.Expected.IsEqualValue(2, 5, 2)) {
      EXPECT_EQ(result, 2);
    }
    keypad.Disconnect();
  }
  {
    std::lock_guard<std::mutex> g(FLock);
    FIdentity.Family = 0xA3;
    FIdentity.Product = 7;
    FIdentity.BootVersion = {2, 6, 1};
  }
  THLVXO365 dialer;
  TProductInfoList infos;
  Infos(infos);
  dialer.FProductInfos.Assign(infos);
  EXPECT_EQ(dialer.Connect(), 2) << FModule.BootInfoRequests;
  EXPECT_TRUE(dialer.FBootVersion.IsEqualValue(1, 2, 0));
  // The boot-info read took the application version from the bootloader's reply.
  EXPECT_EQ(dialer.FAppFlag, 1);
  EXPECT_EQ(dialer.FDetect->FCommand[9], 3);
  EXPECT_EQ(dialer.FDetect->FCommand[11], 5);
  dialer.Disconnect();
}

}  // namespace
}  // namespace ostrel
