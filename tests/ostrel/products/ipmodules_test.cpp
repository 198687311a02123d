// The Internet modules, the receiver and the GPRS communicators: their
// constants and factory rows, and their own update over the network against
// the module simulator (restart into the bootloader, reconnection, raw frames)
// and through the host's GPRS link with its call-back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/gprs_fake_host.h"
#include "ostrel/products/module_file.h"
#include "ostrel/firmware/ip_test_util.h"
#include "ostrel/firmware/ipconnection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/communicators.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/ipmodules.h"
#include "platform/clock.h"
#include "sim/boot_devices.h"
#include "sim/identify_device.h"
#include "sim/ip_module.h"
#include "sim/module_update.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using sim::Bytes;

// ---- Constants ---------------------------------------------------------------

struct TClassRow {
  uint8_t Family;
  uint8_t Code;
  const char* ClassName;
  const char* Parent;
  const char* Name;
  const char* Description;
  const char* FamilyName;
  uint8_t Category;
  const char* CategoryName;
  const char* Processor;
  uint32_t StructureAddress;  // 0: the chip class's own
  const char* SecondPart;     // nullptr: one part
  uint8_t BootTagDisabled;
};

const TClassRow kClasses[] = {
    {0xA9, 108, "TNK374", "TProduct", "NK374", "Internet Module", "TCP/IP", 9, "TCP/IP Modules", "TSTM32F417",
     0x0807FFE0, nullptr, 0},
    {0xA9, 28, "TNK730", "TProduct", "NK730", "Internet Module", "TCP/IP", 9, "TCP/IP Modules", "TM3062LFGPGP",
     0x000F7FE0, nullptr, 0},
    {0xA9, 27, "TNKR394", "TNK730", "NKR394", "GPRS/IP Monitoring Receiver", "TCP/IP", 9, "TCP/IP Modules",
     "TSTR912FAX47", 0, "TM29W320EB", 0},
    {0xA3, 42, "TVRG730", "TNKR394", "VRG730", "Cellular Module", "ACCESSORIES", 10, "Cellular Modules", "TM30281FC",
     0x000F7FE0, "T24LC256", 1},
    {0xA3, 72, "TVRG461", "TVRG730", "VRG461", "GPRS Communicator Module", "ACCESSORIES", 10, "Cellular Modules",
     "TM3062LFGPGP", 0x000F7FE0, "T24LC512", 1},
    {0xA3, 107, "TVRG617", "TVRG730", "VRG617", "GPRS Communicator Module", "ACCESSORIES", 10, "Cellular Modules",
     "TR5F101MLAFB", 0x0007FBE0, "T24LC512", 1},
    {0xA3, 110, "TVRG617G", "TVRG730", "VRG617G", "GPRS Communicator Module", "ACCESSORIES", 10, "Cellular Modules",
     "TR5F101MLAFB", 0x0007FBE0, "T24LC512", 1},
    {0xA3, 123, "TVRG791", "TVRG730", "VRG791", "GPRS Communicator Module", "ACCESSORIES", 10, "Cellular Modules",
     "TSTM32F411RE", 0x0807FFE0, "T24LC512", 1},
    {0xA3, 130, "TVRG834", "TVRG730", "VRG834", "GPRS Communicator Module", "ACCESSORIES", 10, "Cellular Modules",
     "TSTM32F411RE", 0x0807FFE0, "T24LC512", 1},
    {0xA3, 75, "TVRG572", "TVRG461", "VRG572", "Universal GPRS/IP Communicator Module", "ACCESSORIES", 10,
     "Cellular Modules", "TAT91SAM7X512", 0x0017FFE0, "T24LC512", 1},
};

std::string ChipName(TPart* part) {
  for (const TChipEntry& entry : ChipCatalogue())
    if (entry.IsInstance(*part)) return std::string(entry.Row->ClassName);
  return "?";
}

TEST(IPModules, ConstantsOfEveryClass) {
  for (const TClassRow& row : kClasses) {
    SCOPED_TRACE(row.ClassName);
    std::unique_ptr<TProduct> product(NewProductByID(row.Family, row.Code, 0, 0));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->ClassName(), row.ClassName);
    EXPECT_STREQ(product->ParentClassName(), row.Parent);
    EXPECT_EQ(product->FFamilyCode, row.Family);
    EXPECT_EQ(product->FProductCode, row.Code);
    EXPECT_EQ(product->FName.str(), row.Name);
    EXPECT_EQ(product->FDescription.str(), row.Description);
    EXPECT_EQ(product->FFamilyName.str(), row.FamilyName);
    EXPECT_EQ(product->FCategory, row.Category);
    EXPECT_EQ(product->FCategoryName.str(), row.CategoryName);
    EXPECT_EQ(product->FProtocolId, 0);
    EXPECT_TRUE(product->FProtocolVersion.IsEqualValue(1, 0, 0));
    EXPECT_TRUE(product->FRecordVersion.IsEqualValue(1, 0, 0));
    EXPECT_EQ(product->FHostLogin, 0);
    EXPECT_EQ(product->FInfoFlag, 0);
    EXPECT_EQ(product->FSerialFormat, 1);
    EXPECT_EQ(product->FLoginOption, 1);
    EXPECT_EQ(product->State().FBootTagDisabled, row.BootTagDisabled);
    EXPECT_EQ(product->State().FFamilyCode, row.Family);
    EXPECT_EQ(product->State().FProductCode, row.Code);
    const bool embedded = row.Code == 123 || row.Code == 130;
    ASSERT_EQ(product->FParts.Count(), row.SecondPart ? (embedded ? 10 : 2) : 1);
    EXPECT_EQ(ChipName(product->FParts.GetPart(0)), row.Processor);
    if (row.StructureAddress) {
      EXPECT_EQ(product->FParts.GetPart(0)->FStructureAddress, row.StructureAddress);
    }
    if (row.SecondPart) {
      EXPECT_EQ(ChipName(product->FParts.GetPart(1)), row.SecondPart);
    }
    for (int32_t i = 0; i < product->FParts.Count(); ++i) EXPECT_EQ(product->FParts.GetPart(i)->FIndex, i);
    // The receiver family sends its boot wait time in every format frame.
    if (row.Code != 108 && row.Code != 28) {
      EXPECT_EQ(product->State().FBootWaitTime, 120);
    }
    EXPECT_EQ(product->FLoginKind, embedded ? 4 : 0);
    EXPECT_EQ(product->FAskLogin, 0);
  }
}

TEST(IPModules, ReceiverKeepsItsProcessorsOwnStructureAddress) {
  TNKR394 receiver;
  TSTR912FAX47 chip;
  EXPECT_EQ(receiver.FParts.GetPart(0)->FStructureAddress, chip.FStructureAddress);
}

TEST(IPModules, EmbeddedFilePartsInTheOrderOfTheirNames) {
  std::vector<std::unique_ptr<TProduct>> products;
  products.push_back(std::make_unique<TVRG791>());
  products.push_back(std::make_unique<TVRG834>());
  for (const std::unique_ptr<TProduct>& product : products) {
    SCOPED_TRACE(product->ClassName());
    for (int32_t i = 2; i < 10; ++i) {
      TPart* part = product->FParts.GetPart(i);
      EXPECT_NE(dynamic_cast<TFlashRFS1*>(part), nullptr);
      ASSERT_EQ(part->Count(), 1);
      EXPECT_NE(dynamic_cast<TAreaRFS*>(part->GetArea(0)), nullptr);
      EXPECT_EQ(part->GetArea(0)->Name.str(), TVRG791::kEmbeddedFiles[i - 2]);
      EXPECT_EQ(part->GetArea(0)->Name.str().substr(0, 2), std::to_string(i - 1) + "-");
    }
  }
}

TEST(IPModules, FactoriesBySerialPrefixAndByCommunicatorRecord) {
  std::unique_ptr<TProduct> bySerial(NewProductByID(0xA9, 27, 0, 0));
  TProduct* receiver = CreateNewProductBySerial("74001234");
  ASSERT_NE(receiver, nullptr);
  EXPECT_STREQ(receiver->ClassName(), "TNKR394");
  TProductOwner owner;
  owner.SetProduct(receiver);
  owner.TerminateProduct();

  struct {
    const char* Serial;
    const char* ClassName;
  } const rows[] = {{"78000001", "TVRG730"}, {"79000001", "TVRG461"}, {"7B000001", "TVRG617"},
                    {"7C000001", "TVRG791"}, {"82000001", "TVRG834"}, {"7b000001", nullptr},
                    {"7A000001", nullptr}};
  for (const auto& row : rows) {
    TProductInfo info;
    info.Kind = 2;
    info.SerialNumber = row.Serial;
    TProduct* product = CreateNewProductByInfo(&info);
    if (!row.ClassName) {
      EXPECT_EQ(product, nullptr) << row.Serial;
      continue;
    }
    ASSERT_NE(product, nullptr) << row.Serial;
    EXPECT_STREQ(product->ClassName(), row.ClassName);
    TProductOwner o;
    o.SetProduct(product);
    o.TerminateProduct();
  }
  TProductInfo ordinary;
  ordinary.SerialNumber = "78000001";
  EXPECT_EQ(CreateNewProductByInfo(&ordinary), nullptr);
  EXPECT_EQ(CreateNewProductByInfo(nullptr), nullptr);
}

TEST(IPModules, CommunicatorStageTextsAndTheFastFormatRates) {
  for (int32_t stage = 1; stage <= 7; ++stage) {
    std::string expected, text;
    GetProcessDescription(72, 0, uint8_t(stage), expected, false);
    TVRG572 universal;
    universal.GetStageText(0, stage, text);
    EXPECT_EQ(text, expected) << stage;
    TVRG617G g;
    GetProcessDescription(110, 1, uint8_t(stage), expected, false);
    g.GetStageText(1, stage, text);
    EXPECT_EQ(text, expected) << stage;
  }
  const int32_t rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 9600};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(TGPRSCommunicator::FastFormatRate(i), rates[i]) << i;
  EXPECT_EQ(TGPRSCommunicator::FastFormatRate(-1), 9600);
}

// ---- Frames ------------------------------------------------------------------

TEST(IPModules, FormatFramesOfTheThreeKinds) {
  auto frame = [](TIPModuleProduct& p, bool wrapped, bool rawPass) {
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->SerialFormat = 1;
    info->FamilyCode = p.FFamilyCode;
    info->ProductCode = p.FProductCode;
    infos.Add(std::move(info));
    p.FProductInfos.Assign(infos);
    p.BuildModuleBlocks();
    p.FIdentifyTag = 0x5C;
    p.FParts.GetPart(0)->FEncryptionID = 0xA6;
    p.FFrameOffset = wrapped ? 16 : 0;
    p.BuildFormatFrame(0, rawPass);
    return Bytes(p.BufferOut().Memory(), p.BufferOut().Memory() + p.BufferOut().Size());
  };
  auto sum = [](const Bytes& b, size_t from) {
    uint8_t s = 0;
    for (size_t i = from; i + 1 < b.size(); ++i) s = uint8_t(s + b[i]);
    return s;
  };
  {
    TNK730 m;
    const Bytes w = frame(m, true, false);
    ASSERT_EQ(w.size(), 31u);
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 7), (Bytes{0xAA, 15, 0, 3, 0, 0xF5, 0}));
    for (int i = 7; i < 16; ++i) EXPECT_EQ(w[size_t(i)], 0xEE);
    EXPECT_EQ(Bytes(w.begin() + 16, w.begin() + 20), (Bytes{0xA5, 15, 0, 0x30}));
    EXPECT_EQ(Bytes(w.begin() + 20, w.begin() + 24), (Bytes{0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(w[24], 0xA9);
    EXPECT_EQ(w[25], 28);
    EXPECT_EQ(w[27], 0x5C);  // the identify tag in place of the CRC-8
    EXPECT_EQ(w[28], 0xB9);
    EXPECT_EQ(w[29], 0xA6);
    EXPECT_EQ(w[30], sum(w, 16));
    EXPECT_EQ(frame(m, false, true).size(), 15u);
  }
  {
    TNK374 m;
    const Bytes w = frame(m, true, false);
    ASSERT_EQ(w.size(), 33u);
    EXPECT_EQ(Bytes(w.begin() + 28, w.begin() + 32), (Bytes{0xB9, 0, 10, 0xA6}));
    const Bytes r = frame(m, false, true);
    ASSERT_EQ(r.size(), 17u);
    EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 16), (Bytes{0xB9, 0xA6, 0, 0xA6}));
    EXPECT_EQ(r[16], sum(r, 0));
  }
  {
    TVRG461 c;  // block sent unchanged: its tag byte is the CRC-8
    const Bytes w = frame(c, true, false);
    ASSERT_EQ(w.size(), 33u);
    EXPECT_EQ(Bytes(w.begin(), w.begin() + 3), (Bytes{0xAA, 0x11, 0}));
    EXPECT_EQ(Bytes(w.begin() + 16, w.begin() + 20), (Bytes{0xA5, 0x11, 0, 0x30}));
    EXPECT_NE(w[27], 0x5C);
    EXPECT_EQ(Bytes(w.begin() + 28, w.begin() + 32), (Bytes{0xB9, 0, 120, 0xA6}));
  }
}

// ---- Updates over the network ------------------------------------------------

uint8_t ImageByte(int32_t i) { return uint8_t(i * 13 + 5); }
constexpr int32_t kImageSize = 1000;  // two 512-byte blocks, the last one padded

// Runs a product's update task and reports how it ended.
struct TRun {
  std::atomic<int> Outcome{0};  // 1 success, 2 stopped, 3 failure
  std::atomic<int> Failure{0};
  std::atomic<bool> Done{false};
  // Ends the product's thread before the callbacks' state goes.
  TProductOwner Owner;
  ~TRun() { Owner.TerminateProduct(); }

  void Hook(TProduct& product, TProductContext& context) {
    product.FContext = &context;
    product.OnVersion = [&context](TProductInfoList& infos, const TVersion&, TSerialNumberList&) {
      if (infos.Count() > 0 && infos.Items(0)->Processors.Count() > 0) infos.Items(0)->Processors.Items(0)->Update() = 1;
      context.VersionAnswer = 2;
    };
    product.OnSuccess = [this] { End(1); };
    product.OnStopped = [this] { End(2); };
    product.OnResult = [this](TResultParameters& r) {
      Failure = r.Result;
      End(3);
    };
    Owner.SetProduct(&product);
  }
  void End(int outcome) {
    Outcome = outcome;
    Done = true;
  }
  bool Wait() {
    for (int i = 0; i < 6000 && !Done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Done;
  }
};

class ModuleUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "o13ipXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    TProduct::SetProgramFolder(FFolder.string());
    FDevice.Identity.BootVersion = {2, 6, 1};
    FDevice.Identity.BootTag = 0x5C;
    FDevice.Identity.Serial = {0x00, 0x12, 0x34, 0x56};
  }
  void TearDown() override {
    FManager.CloseConnection(true, 10000);
    TProduct::SetProgramFolder({});
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }

  template <class T>
  std::string WriteUpdateFile(int32_t size = kImageSize) {
    const std::string path = (FFolder / "module.cuf").string();
    EXPECT_TRUE(test::WriteModuleUpdateFile<T>(path, size, ImageByte));
    return path;
  }

  static void Infos(TProductInfoList& infos, uint8_t family, uint8_t code) {
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->SerialFormat = 1;
    info->FamilyCode = family;
    info->ProductCode = code;
    info->Selected = 1;
    if (info->Processors.Count() == 0) info->Processors.Add(std::make_unique<TProcessorInfo>());
    infos.Add(std::move(info));
  }

  void ExpectFlashIsTheImage() {
    std::lock_guard<std::mutex> g(FDevice.Lock);
    EXPECT_EQ(FDevice.BadFrames, 0);
    EXPECT_TRUE(FDevice.Exited);
    ASSERT_EQ(FDevice.Flash.size(), 1024u);
    for (int32_t i = 0; i < kImageSize; ++i) ASSERT_EQ(FDevice.Flash.at(uint32_t(i)), ImageByte(i)) << i;
    for (int32_t i = kImageSize; i < 1024; ++i) ASSERT_EQ(FDevice.Flash.at(uint32_t(i)), 0xFF) << i;
  }

  platform::TTimeScaleGuard FScale{20};
  test::TDebugCapture FDebug;
  sim::TModuleUpdateDevice FDevice;
  TConnectionManager FManager;
  TProductContext FContext;
  fs::path FFolder;
};

class IPModuleUpdate : public ModuleUpdate {
 protected:
  void SetUp() override {
    ModuleUpdate::SetUp();
    FModule.Password = "module-pw";
    FModule.Serial = {0x30, 0x01, 0x02, 0x03};
    FModule.Wrapped = [this](const Bytes& inner, bool& restart) { return FDevice.HandleWrapped(inner, restart); };
    FModule.Raw = [this](const Bytes& frame) { return FDevice.HandleRaw(frame); };
    FModule.Start();
  }
  void TearDown() override {
    ModuleUpdate::TearDown();
    FModule.Stop();
  }
  sim::TIPModuleSim FModule;
};

TEST_F(IPModuleUpdate, ModuleRestartsIntoItsBootloaderAndIsProgrammed) {
  FDevice.ExpectedBlock = {0x00, 0x12, 0x34, 0x56, 0xA9, 28, -1, 0x5C};
  ASSERT_NE(test::OpenIP(FManager, test::IPParameters(FModule.Port(), "module-pw")), nullptr);
  const std::string file = WriteUpdateFile<TNK730>();
  TRun run;
  TProduct* product = new TNK730;
  run.Hook(*product, FContext);
  product->Start();
  TProductInfoList infos;
  Infos(infos, 0xA9, 28);
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Outcome.load(), 1) << "failure " << run.Failure.load();
  ExpectFlashIsTheImage();
  std::lock_guard<std::mutex> g(FDevice.Lock);
  // Identify (twice: before and after the version question), start and format went wrapped.
  ASSERT_EQ(FDevice.WrappedFrames.size(), 4u);
  EXPECT_EQ(FDevice.WrappedFrames[2][3], 0x21);
  EXPECT_EQ(FDevice.WrappedFrames[3][3], 0x30);
  std::vector<uint8_t> raw;
  for (const Bytes& f : FDevice.RawFrames) raw.push_back(f[0] == 0xA5 ? f[3] : f[0]);
  EXPECT_EQ(raw, (std::vector<uint8_t>{0x30, 0x36, 0x11, 0x11, 0x32, 0x33}));
  // The restart dropped the first session; the reconnection met the bootloader.
  EXPECT_GE(FModule.Connections(), 3);
  EXPECT_TRUE(FModule.InBootloader.load());
}

TEST_F(IPModuleUpdate, ModuleInItsBootloaderIsUpdatedWithRawFramesOnly) {
  FModule.InBootloader = true;
  FDevice.Bootloader = true;
  {
    std::lock_guard<std::mutex> g(FDevice.Lock);
    FDevice.Erased = false;
  }
  ASSERT_NE(test::OpenIP(FManager, test::IPParameters(FModule.Port(), "module-pw")), nullptr);
  const std::string file = WriteUpdateFile<TNK374>();
  TRun run;
  TProduct* product = new TNK374;
  run.Hook(*product, FContext);
  product->Start();
  TProductInfoList infos;
  Infos(infos, 0xA9, 108);
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Outcome.load(), 1) << "failure " << run.Failure.load();
  ExpectFlashIsTheImage();
  std::lock_guard<std::mutex> g(FDevice.Lock);
  EXPECT_TRUE(FDevice.WrappedFrames.empty());
  // No start frame; the raw variant of the format frame.
  ASSERT_GE(FDevice.RawFrames.size(), 3u);
  EXPECT_EQ(FDevice.RawFrames[0][0], 0x72);
  const Bytes& format = FDevice.RawFrames[2];
  ASSERT_EQ(format.size(), 17u);
  EXPECT_EQ(format[3], 0x30);
  EXPECT_EQ(Bytes(format.begin() + 12, format.begin() + 16), (Bytes{0xB9, 0xA6, 0x00, 0xA6}));
}

TEST_F(IPModuleUpdate, ACutWrappedFormatReplyIsToleratedButARefusedFormatFails) {
  ASSERT_NE(test::OpenIP(FManager, test::IPParameters(FModule.Port(), "module-pw")), nullptr);
  const std::string file = WriteUpdateFile<TNK730>();
  {
    FDevice.CutFormatReply = true;
    TRun run;
    TProduct* product = new TNK730;
    run.Hook(*product, FContext);
    product->Start();
    TProductInfoList infos;
  Infos(infos, 0xA9, 28);
    ASSERT_EQ(product->StartProg(file, &infos), 2);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.Outcome.load(), 1) << "failure " << run.Failure.load();
    ExpectFlashIsTheImage();
  }
  {
    // The bootloader refuses the format: no block goes out, the task fails.
    std::lock_guard<std::mutex> g(FDevice.Lock);
    FDevice.Flash.clear();
    FDevice.Erased = false;
    FDevice.Exited = false;
    FDevice.FormatStatus = 0x85;
    FDevice.RawFrames.clear();
  }
  TRun run;
  TProduct* product = new TNK730;
  run.Hook(*product, FContext);
  product->Start();
  TProductInfoList infos;
  Infos(infos, 0xA9, 28);
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Outcome.load(), 3);
  EXPECT_NE(run.Failure.load(), 2);
  std::lock_guard<std::mutex> g(FDevice.Lock);
  EXPECT_TRUE(FDevice.Flash.empty());
  for (const Bytes& f : FDevice.RawFrames) EXPECT_NE(f[0] == 0xA5 ? f[3] : f[0], 0x11);
}

struct TBootRow {
  std::array<uint8_t, 3> Reported;
  uint8_t Connect;
};

TEST_F(IPModuleUpdate, ReceiverAcceptsOnlyBootloadersFrom253To520) {
  ASSERT_NE(test::OpenIP(FManager, test::IPParameters(FModule.Port(), "module-pw")), nullptr);
  const TBootRow rows[] = {{{2, 5, 2}, 3}, {{2, 5, 3}, 2}, {{4, 1, 7}, 2}, {{5, 2, 0}, 2}, {{5, 2, 1}, 3}};
  for (const TBootRow& row : rows) {
    SCOPED_TRACE(int(row.Reported[2]));
    {
      std::lock_guard<std::mutex> g(FDevice.Lock);
      FDevice.Identity.BootVersion = row.Reported;
    }
    TNKR394 receiver;
    TProductInfoList infos;
  Infos(infos, 0xA9, 27);
    receiver.FProductInfos.Assign(infos);
    EXPECT_EQ(receiver.Connect(), row.Connect);
    EXPECT_EQ(receiver.FProductInfos.Items(0)->Result, row.Connect);
    EXPECT_EQ(receiver.FProgramming != nullptr, row.Connect == 2);
    EXPECT_TRUE(receiver.FBootVersion.IsEqualValue(row.Reported[0], row.Reported[1], 0));
    EXPECT_EQ(receiver.FFrameOffset, 16);
    receiver.Disconnect();
  }
}

TEST_F(IPModuleUpdate, ReceiverWithAnExcludedBootloaderEndsTheTaskWithoutProgramming) {
  FDevice.Identity.BootVersion = {5, 2, 1};
  ASSERT_NE(test::OpenIP(FManager, test::IPParameters(FModule.Port(), "module-pw")), nullptr);
  const std::string file = WriteUpdateFile<TNKR394>();
  TRun run;
  TProduct* product = new TNKR394;
  run.Hook(*product, FContext);
  product->Start();
  TProductInfoList infos;
  Infos(infos, 0xA9, 27);
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Outcome.load(), 3);
  EXPECT_EQ(run.Failure.load(), 33);  // the task's code for a failed connect
  std::lock_guard<std::mutex> g(FDevice.Lock);
  EXPECT_TRUE(FDevice.Flash.empty());
  EXPECT_FALSE(FDevice.Bootloader);
}

// ---- Over the serial medium: the bootloader procedure of the reported version --

TEST_F(ModuleUpdate, OverTheSerialMediumTheModuleUsesItsBootloaderProcedure) {
  constexpr int kCom = 61;
  sim::TPtyPort pty(kCom);
  sim::TScriptedDevice device;
  sim::TBoot22Device boot;
  boot.PacketCode = 0x0F;
  std::mutex lock;
  sim::TIdentity identity;
  identity.Family = 0xA9;
  identity.Product = 28;
  identity.AppFlag = 0;
  identity.BootVersion = {2, 2, 0};
  identity.BootTag = 0x5C;
  const Bytes answer = sim::TIdentifyDevice::Answer(identity);
  device.OnMatch([](const Bytes& in) -> int {
        if (in.empty()) return 0;
        if (in[0] == 0x72) return in.size() >= 37 ? 37 : 0;
        if (in[0] != 0xA5) return -1;
        if (in.size() < 3) return 0;
        const size_t n = in[1] | (in[2] << 8);
        if (n < 5) return -1;
        return in.size() >= n ? int(n) : 0;
      })
      .Reply([&](const Bytes& request) {
        std::lock_guard<std::mutex> g(lock);
        if (request[0] == 0x72) return answer;
        return boot.Handle(request);
      });
  device.Start(pty);
  RegisterSerialConnection();
  TComParameters params;
  params.Medium = mdSerial;
  params.Port = kCom;
  params.BaudRate = 9600;
  params.DataBits = 8;
  params.Parity = 'N';
  params.StopBits = 0;
  ASSERT_EQ(FManager.OpenConnection(params), resSuccess);

  const std::string file = WriteUpdateFile<TNK730>(1024);
  TRun run;
  auto* product = new TNK730;
  run.Hook(*product, FContext);
  product->Start();
  TProductInfoList infos;
  Infos(infos, 0xA9, 28);
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_TRUE(run.Wait());
  device.Stop();
  EXPECT_EQ(run.Outcome.load(), 1) << "failure " << run.Failure.load();
  std::lock_guard<std::mutex> g(lock);
  EXPECT_TRUE(boot.Exited);
  EXPECT_EQ(boot.BadFrames, 0);
  ASSERT_EQ(boot.Flash.size(), 1024u);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(boot.Flash.at(i), ImageByte(int32_t(i))) << i;
  EXPECT_EQ(boot.LastErase.size(), 17u);
}

// ---- The GPRS communicator through the host's link ------------------------------

class GPRSCommunicatorUpdate : public ModuleUpdate {
 protected:
  void SetUp() override {
    ModuleUpdate::SetUp();
    RegisterGPRSConnection();
    FHost = std::make_unique<test::TFakeHost>(FManager, [this](const Bytes& frame) {
      std::vector<test::TDelivery> answers;
      Bytes reply;
      if (!frame.empty() && frame[0] == 0xAA && frame.size() >= 16 && frame[5] == 0xF5) {
        bool restart = false;
        const size_t length = frame[1] | (frame[2] << 8);
        const Bytes inner(frame.begin() + 16, frame.begin() + 16 + std::min(length, frame.size() - 16));
        const Bytes answer = FDevice.HandleWrapped(inner, restart);
        if (!answer.empty()) reply = FFrames.ReplyFrame(0xF5, answer, false, {});
      } else if (!frame.empty() && frame[0] != 0xAA) {
        reply = FDevice.HandleRaw(frame);
      }
      if (!reply.empty()) answers.push_back({reply, false});
      return answers;
    });
    TComParameters p;
    p.Medium = mdGPRSHost;
    ASSERT_EQ(FManager.OpenConnection(p), resSuccess);
  }
  void Run(uint8_t answer, TRun& run) {
    const std::string file = WriteUpdateFile<TVRG461>();
    TProduct* product = new TVRG461;
    run.Hook(*product, FContext);
    product->OnWaitForCallBack = [this, answer] {
      ++FCallBacks;
      // Scans and transfers of the host wait while the module calls back.
      FWaitingSeen = FManager.GetConnection()->FWaitingCallBack.load();
      // The host answers later, from its own thread.
      FAnswer = std::thread([this, answer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        FManager.CallBackResult = answer;
      });
    };
    product->Start();
    TProductInfoList infos;
    Infos(infos, 0xA3, 72);
    ASSERT_EQ(product->StartProg(file, &infos), 2);
    ASSERT_TRUE(run.Wait());
  }
  void TearDown() override {
    if (FAnswer.joinable()) FAnswer.join();
    ModuleUpdate::TearDown();
    FHost.reset();
  }

  std::thread FAnswer;
  sim::TIPModuleSim FFrames;  // only its frame builder
  std::unique_ptr<test::TFakeHost> FHost;
  std::atomic<int> FCallBacks{0};
  std::atomic<int> FWaitingSeen{0};
};

TEST_F(GPRSCommunicatorUpdate, CallBackAnsweredGoOnProgramsTheCommunicator) {
  TRun run;
  Run(cbkGoOn, run);
  EXPECT_EQ(run.Outcome.load(), 1) << "failure " << run.Failure.load();
  EXPECT_EQ(FCallBacks.load(), 1);
  EXPECT_EQ(FWaitingSeen.load(), 1);
  ExpectFlashIsTheImage();
}

TEST_F(GPRSCommunicatorUpdate, CancelledCallBackEndsAsStoppedAndProgramsNothing) {
  TRun run;
  Run(cbkCancelled, run);
  EXPECT_EQ(run.Outcome.load(), 2);
  EXPECT_EQ(FContext.Results.Result, 6);
  EXPECT_EQ(FCallBacks.load(), 1);
  std::lock_guard<std::mutex> g(FDevice.Lock);
  EXPECT_TRUE(FDevice.Flash.empty());
  EXPECT_FALSE(FDevice.Erased);
  for (const Bytes& f : FDevice.RawFrames) EXPECT_NE(f[0] == 0xA5 ? f[3] : f[0], 0x11);
}

TEST_F(GPRSCommunicatorUpdate, AStopEndsTheCallBackWait) {
  const std::string file = WriteUpdateFile<TVRG461>();
  TRun run;
  TProduct* product = new TVRG461;
  run.Hook(*product, FContext);
  product->OnWaitForCallBack = [this, &run] {
    FAnswer = std::thread([&run] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      run.Owner.WithProduct([](TProduct* p) {
        if (p) p->StopProg();
      });
    });
  };
  product->Start();
  TProductInfoList infos;
  Infos(infos, 0xA3, 72);
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_TRUE(run.Wait());
  EXPECT_EQ(run.Outcome.load(), 2);
  EXPECT_EQ(run.Owner.FTerminatedEvent.WaitFor(10000), platform::WAIT_OBJECT_0);
  FAnswer.join();
  std::lock_guard<std::mutex> g(FDevice.Lock);
  EXPECT_TRUE(FDevice.Flash.empty());
}

}  // namespace
}  // namespace ostrel
