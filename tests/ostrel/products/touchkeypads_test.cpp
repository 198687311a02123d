// The touch keypads and the motion detectors: their constants, the image
// join, the boot-update layout, the custom actions, the bootloader remaps and
// the programming-rate cap; one touch keypad (a part type of 32-34) updated
// end to end behind a panel on the bus simulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/motiondetectors.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/panels.h"
#include "ostrel/products/touchkeypads.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/sysutils.h"
#include "sim/bus_modules.h"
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

// ---- Constants ---------------------------------------------------------------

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
  const char* Processor;
  uint8_t SerialFormat;
};

const TRow kRows[] = {
    {0xA3, 86, "TQD9", "TModule", "QD9", "Multipurpose Touch Screen", "TOUCH KEYPAD", 2, "Keypads", "TR5F64114", 1},
    {0xA3, 98, "TQD86", "TModule", "QD86", "Multipurpose Touch Screen", "TOUCH KEYPAD", 2, "Keypads", "TLPC2478", 1},
    {0xA3, 105, "TQD31", "TModule", "QD31", "Multipurpose Touch Screen", "TOUCH KEYPAD", 2, "Keypads", "TLPC1788", 1},
    {0xA3, 136, "TQD43", "TModule", "QD43", "Multipurpose Touch Screen", "TOUCH KEYPAD", 2, "Keypads", "TLPC1857", 1},
    {0xAA, 134, "TZE29MW_Std", "TProduct", "ZE29MW", "Dual + PIR + Antimask + MW", "DETECTOR", 11,
     "Accessory Modules", "TSTM32F030C8", 1},
    {0xAA, 129, "TZE29M_Std", "TProduct", "ZE29M", "Quad PIR + Anti-mask", "DETECTOR", 11, "Accessory Modules",
     "TSTM32F030C8", 1},
    {0xAA, 125, "TZE97M_Std", "TProduct", "ZE97M", "Quad PIR + Anti-mask", "DETECTOR", 11, "Accessory Modules",
     "TSTM32F030C8", 1},
    {0xA1, 126, "TZEX29M_Halvard", "TProduct", "ZE29MX", "2xDual-optics PIR + pet immunity + anti-mask (HLV)",
     "HALVARD", 11, "Accessory Modules", "TSTM32F030C8", 1},
    {0xA5, 127, "TZER29M_Tarrant", "TProduct", "ZE29MR", "Wireless 2xDual-optics PIR + pet immunity + anti-mask",
     "TARRANT", 11, "Accessory Modules", "TTiCC13xx_64K", 0},
    {0xAA, 112, "TBRAX_Std", "TProduct", "ZE19M", "IN/OUT CURTAIN ANTI MASK PIR", "DETECTOR", 11,
     "Accessory Modules", "TSTM32F030C8", 1},
    {0xA1, 112, "TBRAX_Halvard", "TProduct", "ZE19MX", "IN/OUT CURTAIN ANTI MASK PIR KLX", "HALVARD", 11,
     "Accessory Modules", "TSTM32F030C8", 1},
    {0xA5, 112, "TBRAX_Tarrant", "TProduct", "ZE19MR", "IN/OUT 433/868MHZ CURTAIN PET AM PIR", "TARRANT", 11,
     "Accessory Modules", "TSTM32L100R8T6", 0},
    {0xA3, 128, "TZE246M", "TProduct", "ZE246MX", "Two beam detector MX", "ACCESSORIES", 11, "Accessory Modules",
     "TSTM32F030C8", 1},
};

TEST(TouchKeypadsAndDetectors, ConstantsOfEveryClass) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(row.ClassName);
    std::unique_ptr<TProduct> product(NewProductByID(row.Family, row.Code, 0, 0));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->ClassName(), row.ClassName);
    EXPECT_STREQ(product->ParentClassName(), row.Parent);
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
    EXPECT_EQ(ChipName(product->FParts.GetPart(0)), row.Processor);
    const bool touch = row.Parent == std::string("TModule");
    if (touch) {
      ASSERT_EQ(product->FParts.Count(), 3);
      EXPECT_EQ(product->State().FBootTagDisabled, 0);
      auto* sd = dynamic_cast<TSDCardCSK*>(product->FParts.GetPart(1));
      auto* mini = dynamic_cast<TSDCardCSK*>(product->FParts.GetPart(2));
      ASSERT_TRUE(sd && mini);
      EXPECT_EQ(mini->FDescription.str(), sd->FDescription.str() + " Mini");
    } else {
      ASSERT_EQ(product->FParts.Count(), 1);
      EXPECT_EQ(product->State().FBaudIndex, 1);
      EXPECT_EQ(product->FUpgradable, 1);
    }
  }
}

TEST(TouchKeypadsAndDetectors, VersionAddressesAndWideDetectorLayouts) {
  const std::pair<std::unique_ptr<TTouchKeypad>, uint32_t> keypads[] = {
      {std::make_unique<TQD9>(), 0xFFFF7BDC},
      {std::make_unique<TQD86>(), 0x0007DFDC},
      {std::make_unique<TQD31>(), 0x0007FFDC},
      {std::make_unique<TQD43>(), 0x1B07FFDC}};
  for (const auto& [keypad, address] : keypads) EXPECT_EQ(keypad->FVersionAddress, address) << keypad->ClassName();
  TQD43 qd43;
  TPart* p = qd43.FParts.GetPart(0);
  EXPECT_EQ(p->FStructureAddress, 0x1B07FFE0u);
  EXPECT_EQ(p->GetArea(0)->StartAddress, 0x1A008000u);
  EXPECT_EQ(p->GetArea(0)->EndAddress, 0x1B07FFFFu);

  // (A) layouts: the structure at 0x0800FFE0 and the first area over the whole flash.
  TZE29M_Std wide;
  EXPECT_EQ(wide.FParts.GetPart(0)->FStructureAddress, 0x0800FFE0u);
  EXPECT_EQ(wide.FParts.GetPart(0)->GetArea(0)->StartAddress, 0x08000000u);
  EXPECT_EQ(wide.FParts.GetPart(0)->GetArea(0)->EndAddress, 0x0800FFFFu);
  TBRAX_Std curtain;
  TSTM32F030C8 chip;
  EXPECT_EQ(curtain.FParts.GetPart(0)->GetArea(0)->StartAddress, chip.GetArea(0)->StartAddress);
  EXPECT_TRUE(TZE29M_Std().FVariantA);
  EXPECT_FALSE(TZE29MW_Std().FVariantA);
  EXPECT_FALSE(TZER29M_Tarrant().FVariantA);
  EXPECT_TRUE(TBRAX_Tarrant().FVariantA);
}

// ---- Touch keypad steps ------------------------------------------------------

TEST(TouchKeypads, JoinOfTheProcessorImage) {
  TQD31 keypad;
  TPart* part = keypad.FParts.GetPart(0);
  part->FStructure.FStartAddress = 0x7000;
  part->GetArea(0)->SetSize(0x1000);
  auto second = std::make_unique<TAreaFirmware>();
  second->SetSize(0x200);
  for (int32_t i = 0; i < 0x200; ++i) second->SetMemory(i, uint8_t(i));
  part->Add(std::move(second));
  ASSERT_TRUE(JoinProcessorAreas(*part));
  ASSERT_EQ(part->Count(), 1);
  EXPECT_EQ(part->GetArea(0)->Size, 0x1200);
  EXPECT_EQ(part->FStructure.FEndAddress, 0x81FFu);
  EXPECT_EQ(part->GetArea(0)->GetMemory(0x1000 + 0x1FF), 0xFF);
  EXPECT_EQ(part->GetArea(0)->GetMemory(0x1000 + 7), 7);
}

TEST(TouchKeypads, FormatOfAProcessorWithOneAreaIsRefused) {
  TQD86 keypad;
  ASSERT_EQ(keypad.FParts.GetPart(0)->Count(), 1);
  EXPECT_EQ(keypad.Format(0, 0, 0), 3);
  EXPECT_EQ(keypad.FParts.GetPart(0)->Count(), 1);
}

TEST(TouchKeypads, ProgrammingRateIsCappedAt38400) {
  struct {
    uint32_t Requested;
    int32_t BaudIndex;
    uint32_t Expected;
  } const rows[] = {{57600, 0, 38400}, {115200, 4, 38400}, {19200, 4, 19200}, {38400, 0, 38400},
                    {0, 2, 0},         {0, 3, 38400},      {0, 7, 38400}};
  for (const auto& r : rows)
    EXPECT_EQ(TTouchKeypad::CappedProgBaudRate(r.Requested, r.BaudIndex), r.Expected) << r.Requested << "/" << r.BaudIndex;
}

TEST(TouchKeypads, ABootUpdateFileRebuildsTheParts) {
  TQD86 keypad;
  keypad.FProtocolId = 1;
  EXPECT_EQ(keypad.CreatePartList(), 2);
  ASSERT_EQ(keypad.FParts.Count(), 2);
  TLPC2478 chip;
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_NE(dynamic_cast<TLPC2478*>(keypad.FParts.GetPart(i)), nullptr);
    EXPECT_EQ(keypad.FParts.GetPart(i)->FIndex, 0);
  }
  EXPECT_EQ(keypad.FParts.GetPart(0)->FDescription.str(), chip.FDescription.str() + " (BootUpdate)");
  EXPECT_EQ(keypad.FParts.GetPart(1)->FDescription.str(), chip.FDescription.str() + " (Application)");
  // The QD43's rebuilt chip keeps the chip's own range.
  TQD43 qd43;
  qd43.FProtocolId = 1;
  qd43.CreatePartList();
  EXPECT_EQ(qd43.FParts.GetPart(0)->GetArea(0)->EndAddress, 0x1B07FFDBu);
  // Protocol 0 keeps the three parts.
  TQD31 plain;
  plain.CreatePartList();
  EXPECT_EQ(plain.FParts.Count(), 3);
}

TEST(TouchKeypads, CustomActionsReadTheImageVersionAndFillTheVersionBlock) {
  TQD31 keypad;
  TArea* image = keypad.FParts.GetPart(0)->GetArea(0);
  image->StartAddress = 0x7000;
  image->EndAddress = 0x7FFFF;
  image->Allocate();
  image->SetData(0x7FFDC, 4);
  image->SetData(0x7FFDD, 7);
  image->SetData(0x7FFDE, 12);
  EXPECT_EQ(keypad.CustomAction(1000, {}), 2);
  EXPECT_TRUE(keypad.FImageVersion.IsEqualValue(4, 7, 12));

  TFileCUF file;
  file.ExtraData.SetSize(2);
  file.ExtraData.SetByte(0, 0x55);
  EXPECT_EQ(keypad.CustomAction(1001, &file, 0), 2);
  EXPECT_EQ(file.ExtraSize, 6);
  ASSERT_EQ(file.ExtraData.Size(), 6);
  const uint8_t expected[6] = {4, 7, 12, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(file.ExtraData.GetByte(i), expected[i]) << i;

  // Flag 1 keeps bytes 0-2; a loaded media part gives bytes 3-5.
  auto* media = dynamic_cast<TSDCardCSK*>(keypad.FParts.GetPart(1));
  media->FVersion.SetValue(9, 8, 7);
  media->GetArea(0)->Empty = 0;
  file.ExtraData.SetByte(0, 0x31);
  EXPECT_EQ(keypad.CustomAction(1001, &file, 1), 2);
  const uint8_t withMedia[6] = {0x31, 7, 12, 9, 8, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(file.ExtraData.GetByte(i), withMedia[i]) << i;

  // An image without the version bytes: 0.00.000, except for the QD9, whose read raises.
  TQD86 bare;
  bare.FImageVersion.SetValue(1, 1, 1);
  EXPECT_EQ(bare.CustomAction(1000, {}), 2);
  EXPECT_TRUE(bare.FImageVersion.IsEqualValue(0, 0, 0));
  TQD9 qd9;
  EXPECT_THROW(qd9.CustomAction(1000, {}), platform::Exception);
  EXPECT_EQ(keypad.CustomAction(7, {}), 2);
}

// The update-file builder calls code 1000 once per firmware area with the
// area's index in the file slot: only the call without one (area 0, before
// the image is scrambled) reads the version; a later area's call leaves it.
TEST(TouchKeypads, OnlyAVersionReadWithoutAFileSetsTheImageVersion) {
  TQD9 qd9;
  TArea* image = qd9.FParts.GetPart(0)->GetArea(0);
  image->Allocate();
  image->SetData(0xFFFF7BDC, 3);
  image->SetData(0xFFFF7BDD, 4);
  image->SetData(0xFFFF7BDE, 5);
  EXPECT_EQ(qd9.CustomAction(1000, {0, 0}), 2);
  EXPECT_TRUE(qd9.FImageVersion.IsEqualValue(3, 4, 5));
  image->SetData(0xFFFF7BDC, 0x2C);  // the image scrambled afterwards
  EXPECT_EQ(qd9.CustomAction(1000, {1, 0}), 2);
  EXPECT_TRUE(qd9.FImageVersion.IsEqualValue(3, 4, 5)) << "area 1's call reads nothing";
  TQD9 empty;
  EXPECT_EQ(empty.CustomAction(1000, {1, 0}), 2) << "nothing read, so nothing raised";
  EXPECT_THROW(empty.CustomAction(1000, {0, 0}), platform::Exception);
}

TEST(TouchKeypads, OldBootloadersAreSpokenToWithTheTwoFiveProtocol) {
  struct {
    TVersion Reported;
    TVersion Expected;
  } const rows[] = {{TVersion(1, 0, 0), TVersion(2, 5, 0)},
                    {TVersion(1, 1, 0), TVersion(2, 5, 0)},
                    {TVersion(1, 1, 1), TVersion(1, 1, 1)},
                    {TVersion(2, 2, 0), TVersion(2, 2, 0)}};
  for (const auto& r : rows) {
    TQD31 keypad;
    auto info = std::make_unique<TProductInfo>();
    info->Source = 1;
    info->Selected = 1;
    TProcessorInfo* cpu = info->Processors.Items(0);
    cpu->Version2Major = r.Reported.Major();
    cpu->Version2Minor = r.Reported.Minor();
    cpu->Version2Build = r.Reported.Build();
    keypad.FProductInfos.Add(std::move(info));
    EXPECT_EQ(keypad.Connect(), 2);
    EXPECT_TRUE(keypad.FBootVersion.IsEqual(r.Expected)) << int(r.Reported.Major()) << "." << int(r.Reported.Minor()) << "." << int(r.Reported.Build());
    const TProcessorInfo* after = keypad.FProductInfos.Items(0)->Processors.Items(0);
    EXPECT_TRUE(TVersion(after->Version2Major, after->Version2Minor, after->Version2Build).IsEqual(r.Expected));
  }
}

// ---- Detector steps ----------------------------------------------------------

TEST(MotionDetectors, BootloadersUpTo502AreTakenAs205) {
  struct {
    TVersion Reported;
    TVersion Expected;
  } const rows[] = {{TVersion(0, 0, 0), TVersion(2, 5, 0)}, {TVersion(1, 5, 3), TVersion(2, 5, 0)},
                    {TVersion(5, 2, 0), TVersion(2, 5, 0)}, {TVersion(5, 2, 1), TVersion(5, 2, 1)},
                    {TVersion(5, 3, 0), TVersion(5, 3, 0)}};
  for (const auto& r : rows)
    EXPECT_TRUE(TMotionDetector::EffectiveBootVersion(r.Reported).IsEqual(r.Expected)) << int(r.Reported.Major()) << "." << int(r.Reported.Minor()) << "." << int(r.Reported.Build());
}

// A link whose rate switch succeeds and records the rate.
class TRateLink : public TConnection {
 public:
  TRateLink() { FParameters.BaudRate = 38400; }
  uint8_t Connect() override { return resSuccess; }
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override {
    Rates.push_back(FParameters.BaudRate);
    return resSuccess;
  }
  uint8_t TxRx(TComBuffer*, TComBuffer*, int32_t, int32_t, uint8_t, uint8_t) override { return resFailure; }
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resFailure;
  }
  uint8_t TxRxRaw(TComBuffer*, TComBuffer*) override { return resFailure; }
  uint8_t SendRaw(TComBuffer*) override { return resFailure; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resFailure; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  uint8_t Abort() override { return resSuccess; }
  uint8_t Disconnect() override { return resSuccess; }
  uint8_t CloseMedium() override { return resSuccess; }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }
  std::vector<int32_t> Rates;

 protected:
  uint8_t RunJob() override { return resSuccess; }
};

// A programming object whose format check raises or answers.
class TCheckProg : public TProgramming {
 public:
  explicit TCheckProg(bool raise) : FRaise(raise) {}
  uint8_t Prepare() override { return 2; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Format(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override {
    if (FRaise) throw platform::Exception("format check failed");
    return 2;
  }
  uint8_t Initialize(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Programming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ValidateProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ExitProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Finish() override { return 2; }

 private:
  bool FRaise;
};

TEST(MotionDetectors, FormatCheckSwitchesTheRateAndNeverReportsARaisedStepAsSuccess) {
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  TConnectionManager manager;
  ASSERT_EQ(GCon, &manager);
  auto* link = new TRateLink;
  manager.SetConnection(link);
  {
    TZE29M_Std a;  // variant A: 9600 first
    a.FProgramming = std::make_unique<TCheckProg>(false);
    EXPECT_EQ(a.ValidateFormat(0, 0, 0), 2);
    TZE29MW_Std b;  // variant B: the rate as it is
    link->FParameters.BaudRate = 38400;
    b.FProgramming = std::make_unique<TCheckProg>(false);
    EXPECT_EQ(b.ValidateFormat(0, 0, 0), 2);
    EXPECT_EQ(link->Rates, (std::vector<int32_t>{9600, 38400}));
    TZE29M_Std raising;
    raising.FProgramming = std::make_unique<TCheckProg>(true);
    EXPECT_EQ(raising.ValidateFormat(0, 0, 0), 3);
    TZE29M_Std none;  // no programming object: a failure, not an exception
    EXPECT_EQ(none.ValidateFormat(0, 0, 0), 3);
  }
  manager.SetConnection(nullptr);
  delete link;  // never started
  platform::SetDebugSink(old);
}

// ---- A touch keypad updated end to end -----------------------------------------

constexpr int kCom = 68;
constexpr uint32_t kSerial = 0x00A30001;
uint8_t ImageByte(int32_t i) { return uint8_t(i * 7 + 9); }

TEST(TouchKeypadUpdate, JoinedImageIsProgrammedBehindThePanelAtMost38400) {
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view l) { if (getenv("DBG")) fprintf(stderr, "%.*s\n", int(l.size()), l.data()); });
  platform::TTimeScaleGuard scale(2);
  std::string pattern = (fs::temp_directory_path() / "o18qdXXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  std::mutex lock;
  sim::TPtyPort pty(kCom);
  sim::TScriptedDevice device;
  sim::TBusDevice bus;
  bus.Add(kSerial);
  device.OnMatch(&sim::TBusDevice::Match).Reply([&](const sim::Bytes& request) {
    std::lock_guard<std::mutex> g(lock);
    bus.Line = pty.LineBaud();
    return bus.Handle(request);
  });
  device.Start(pty);
  TConnectionManager manager;
  RegisterSerialConnection();
  TComParameters params;
  params.Medium = mdSerial;
  params.Port = kCom;
  params.BaudRate = 9600;
  params.DataBits = 8;
  params.Parity = 'N';
  params.StopBits = 0;
  ASSERT_EQ(manager.OpenConnection(params), resSuccess);

  // The update file: the processor image in two areas (512 + 256 bytes).
  std::string file;
  {
    TQD31 product;
    TPart* part = product.FParts.GetPart(0);
    EXPECT_EQ(part->FPartType, 33);
    part->FSelected = true;
    part->FEncryptionID = 0xA6;
    part->FStructure.FStartAddress = 0x7000;
    part->FStructure.FEndAddress = 0x7000 + 512 - 1;
    part->GetArea(0)->SetSize(512);
    auto second = std::make_unique<TAreaFirmware>();
    second->SetSize(256);
    part->Add(std::move(second));
    for (int32_t a = 0; a < 2; ++a) {
      TArea* area = part->GetArea(a);
      for (int32_t i = 0; i < area->Size; ++i) area->SetMemory(i, ImageByte(i + a * 512));
      area->Empty = 0;
    }
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(3, 1, 0);
    writer.ProductIds.Add(std::make_unique<TProductID>(105, 0xA3, TVersion(0, 0, 0)));
    file = (folder / "qd31.cuf").string();
    ASSERT_TRUE(writer.WriteFile(file, product));
  }

  TProductContext context;
  platform::TEvent done(true, false);
  std::atomic<int> outcome{0};
  std::atomic<int> failure{0};
  TProductOwner owner;
  TProduct* product = CreateNewProductByID(0xA3, 105, 0, 0);
  ASSERT_NE(product, nullptr);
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
  auto info = std::make_unique<TProductInfo>();
  info->SerialNumber = platform::Format("%.8X", kSerial);
  info->SerialFormat = 1;
  info->Source = 1;
  info->Selected = 1;
  info->FamilyCode = 0xA3;
  info->ProductCode = 105;
  info->Processors.Items(0)->Version2Major = 2;
  info->Processors.Items(0)->Version2Minor = 2;
  infos.Add(std::move(info));
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  ASSERT_EQ(done.WaitFor(600000), platform::WAIT_OBJECT_0);
  owner.TerminateProduct();
  EXPECT_EQ(outcome.load(), 1) << "failure " << failure.load();
  manager.CloseConnection(true, 10000);
  device.Stop();
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(bus.Modules.size(), 1u);
    const sim::TBoot22Device& boot = bus.Modules[0]->Boot;
    ASSERT_EQ(boot.Flash.size(), 768u);
    for (int32_t i = 0; i < 768; ++i) ASSERT_EQ(boot.Flash.at(uint32_t(i)), ImageByte(i)) << i;
    EXPECT_EQ(boot.BadFrames, 0);
    // The module offered 115200 (index 4); the keypad asked for 38400 (index 2).
    EXPECT_EQ(boot.BaudIndex, 2);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  platform::SetDebugSink(old);
}

}  // namespace
}  // namespace ostrel
