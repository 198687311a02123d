// The voice module and the hub: their catalogue rows and constants, the
// voice module's part list, stage texts and speed rule, a whole audio update
// over the serial connection to the voice-module simulator, and the hub's
// identify exchange.
#include "ostrel/products/accessories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/chips.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/factories.h"
#include "ostrel/programming/fpgaprog.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "recording_prog.h"
#include "sim/pty.h"
#include "sim/scripted.h"
#include "sim/voice_module.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using sim::Bytes;
constexpr int kCom = 73;

TEST(AccessoryCatalogue, TheVoiceModuleAndTheHub) {
  struct TRow {
    uint8_t Family, Code;
    const char* Class;
    const char* Prefix;
    const char* Name;
    const char* Description;
    const char* FamilyName;
    uint8_t InfoOption, BootTagDisabled;
    std::vector<const char*> PartNames;
    std::vector<uint8_t> PartTypes;
  };
  const TRow rows[] = {
      {0xAD, 39, "TXLN9D", "f0", "XLN9D", "Hub and Bus Isolator Module", "SOVRA", 1, 1, {"Main", "FPGA"}, {65, 1}},
      {0xA3, 22, "TKELB5", "30", "KELB5", "Plug-In Voice Module", "ACCESSORIES", 0, 0, {}, {113}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Class);
    std::unique_ptr<TProduct> p(NewProductByID(row.Family, row.Code, 0, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->ClassName(), row.Class);
    EXPECT_STREQ(p->ParentClassName(), "TModule");
    TProduct* bySerial = CreateNewProductBySerial(row.Prefix + std::string("001234"));
    ASSERT_NE(bySerial, nullptr);
    EXPECT_STREQ(bySerial->ClassName(), row.Class);
    bySerial->SignalTerminate();
    EXPECT_EQ(p->FName.str(), row.Name);
    EXPECT_EQ(p->FDescription.str(), row.Description);
    EXPECT_EQ(p->FFamilyName.str(), row.FamilyName);
    EXPECT_EQ(p->FFamilyCode, row.Family);
    EXPECT_EQ(p->FProductCode, row.Code);
    EXPECT_EQ(p->FCategory, 11);
    EXPECT_EQ(p->FCategoryName.str(), "Accessory Modules");
    EXPECT_EQ(p->FProtocolId, 0);
    EXPECT_TRUE(p->FProtocolVersion.IsEqualValue(1, 0, 0));
    EXPECT_TRUE(p->FRecordVersion.IsEqualValue(1, 0, 0));
    EXPECT_EQ(p->FSerialFormat, 1);
    EXPECT_EQ(p->FInfoOption, row.InfoOption);
    EXPECT_EQ(p->State().FBootTagDisabled, row.BootTagDisabled);
    EXPECT_EQ(p->FIsModule, 1);
    ASSERT_EQ(p->FParts.Count(), static_cast<int32_t>(row.PartTypes.size()));
    for (size_t i = 0; i < row.PartTypes.size(); ++i) EXPECT_EQ(p->FParts.GetPart(int32_t(i))->FPartType, row.PartTypes[i]);
    for (size_t i = 0; i < row.PartNames.size(); ++i)
      EXPECT_EQ(p->FParts.GetPart(int32_t(i))->FName.str(), row.PartNames[i]);
    EXPECT_EQ(p->CreatePartList(), resSuccess);
  }
  std::unique_ptr<TProduct> hub(NewProductByID(0xAD, 39, 0, 0));
  EXPECT_NE(dynamic_cast<TA3P060*>(hub->FParts.GetPart(1)), nullptr);
  EXPECT_EQ(hub->GetBaudRate(TVersion(3, 0, 0), 1, 1), 9600);
  std::unique_ptr<TProduct> voice(NewProductByID(0xA3, 22, 0, 0));
  EXPECT_NE(dynamic_cast<THD64F36049*>(voice->FParts.GetPart(0)), nullptr);
  EXPECT_EQ(voice->FParts.GetPart(0)->FStructureAddress, 0x1A10u);
  std::unique_ptr<TProgramming> audio = voice->CreateProgramming(akAudio, 1, 1, 5);
  ASSERT_NE(audio, nullptr);
  EXPECT_STREQ(audio->ClassName(), "TAudioProg");
  std::unique_ptr<TProgramming> fpga = hub->CreateProgramming(akFPGA, 2, 2, 0);
  ASSERT_NE(fpga, nullptr);
  EXPECT_STREQ(fpga->ClassName(), "TFPGAProg");
}

TEST(AccessoryCatalogue, ARecordOfKindOneIsAVoiceModule) {
  struct TCase {
    uint8_t Major;
    const char* Serial;
  };
  for (const TCase c : {TCase{0, "00000000"}, TCase{1, "30ABCDEF"}}) {
    TProductInfo info;
    info.Kind = 1;
    info.SerialNumber = "30ABCDEF";
    info.Processors.GetProcessorInfo(0)->VersionMajor = c.Major;
    TProduct* p = CreateNewProductByInfo(&info);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->ClassName(), "TKELB5");
    EXPECT_EQ(info.SerialNumber.str(), c.Serial);
    p->SignalTerminate();
  }
  TProductInfo other;
  other.Kind = 3;
  EXPECT_EQ(CreateNewProductByInfo(&other), nullptr);
  EXPECT_EQ(CreateNewProductByInfo(nullptr), nullptr);
}

TEST(VoiceModule, ThePartListFollowsTheLoadedFile) {
  TKELB5 p;
  struct TCase {
    uint8_t FileKind;
    uint8_t AreaKind;
    const char* AreaName;
    bool Selected;
  };
  const TCase cases[] = {{3, akAudio, "Audio", true}, {0, akFirmware, "DATA", false}, {2, akAudio, "Audio", true},
                         {1, akFirmware, "DATA", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.FileKind));
    p.FFileKind = c.FileKind;
    EXPECT_EQ(p.PrepareUpdate(), resSuccess);
    ASSERT_EQ(p.FParts.Count(), 2);  // a second update replaces part 1
    EXPECT_EQ(p.FParts.GetPart(0)->FStructureAddress, 0x1A10u);
    TPart* flash = p.FParts.GetPart(1);
    EXPECT_NE(dynamic_cast<TM29W160*>(flash), nullptr);
    EXPECT_EQ(flash->FSelected, c.Selected);
    ASSERT_EQ(flash->Count(), 1);
    TArea* area = flash->GetArea(0);
    EXPECT_EQ(area->Kind, c.AreaKind);
    EXPECT_EQ(area->Name.str(), c.AreaName);
    EXPECT_EQ(area->EndAddress, 0x1FFFFFu);
    if (c.Selected) {
      EXPECT_EQ(area->Empty, 0);
    }
  }
  p.FFileKind = 9;
  EXPECT_EQ(p.PrepareUpdate(), resSuccess);
  EXPECT_EQ(p.FParts.Count(), 1);
}

TEST(VoiceModule, StageTextsSayWhatIsWritten) {
  fs::path folder = fs::temp_directory_path() / ("kelb5stage" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string wav = (folder / "site.wav").string();
  sim::TVoiceModuleDevice::WriteWav(wav, Bytes(50, 7));
  TKELB5 p;
  for (int32_t stage : {3, 6, 7}) {
    SCOPED_TRACE(stage);
    std::string expected;
    GetProcessDescription(22, 1, static_cast<uint8_t>(stage), expected, false);
    p.AudioFileParser->SetFileName(wav);
    std::string text;
    p.GetStageText(1, stage, text);
    EXPECT_EQ(text, expected + " (Site ID)");
    p.AudioFileParser->SetFileName((folder / "bank.BIN").string());
    p.GetStageText(1, stage, text);
    EXPECT_EQ(text, expected + " (All messages)");
    p.AudioFileParser->SetFileName((folder / "update.cuf").string());
    p.GetStageText(0, stage, text);
    EXPECT_EQ(text, "Updating KELB5 Firmware");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

using test::TRecordingProg;

class VoiceModuleOverSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    std::string pattern = (fs::temp_directory_path() / "kelb5XXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    FDevice.OnMatch(&sim::TVoiceModuleDevice::Match).Reply([this](const Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      return Module.Handle(request, FPty.LineBaud());
    });
    FDevice.Start(FPty);
  }
  void TearDown() override {
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }
  TConnectionRef Link() {
    TConnectionRef c = FManager.Current();
    if (!c->FOpen) {
      EXPECT_EQ(c->Connect(), resSuccess);
      EXPECT_EQ(c->SetBaudRate(), resSuccess);
    }
    return c;
  }
  static void Entry(TProduct& p, uint8_t source) {
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "30000007";
    info->SerialFormat = 1;
    info->Source = source;
    info->Selected = 1;
    info->Kind = 1;
    info->FamilyCode = 0xA3;
    info->ProductCode = 22;
    p.FProductInfos.Add(std::move(info));
  }

  platform::TTimeScaleGuard FScale{5};
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TVoiceModuleDevice Module;
  TConnectionManager FManager;
  TProductContext FContext;
  fs::path FFolder;
  platform::TDebugSink FOldSink;
};

TEST_F(VoiceModuleOverSerial, TheVoiceRouteSwitchesWithItsOwnFrameOnlyForFirmware) {
  const TConnectionRef c = Link();
  TKELB5 p;
  Entry(p, TKELB5::kVoiceRoute);
  p.AudioFileParser->SetFileName((FFolder / "update.cuf").string());
  EXPECT_EQ(p.Initialize(1, 0, 0), resSuccess);
  EXPECT_EQ(c->FParameters.BaudRate, 38400);
  {
    std::lock_guard<std::mutex> g(FLock);
    EXPECT_EQ(Module.BootSpeedFrames, 1);  // A5 06 00 40 02 ED
    EXPECT_EQ(Module.IdentifyRequests, 1);
    EXPECT_EQ(Module.BadFrames, 0);
  }
  const std::string wav = (FFolder / "site.wav").string();
  sim::TVoiceModuleDevice::WriteWav(wav, Bytes(10, 1));
  p.AudioFileParser->SetFileName(wav);
  p.AudioFileParser->ParseWAV();
  const int before = FDevice.Exchanges();
  EXPECT_EQ(p.Initialize(1, 0, 0), resSuccess);
  EXPECT_EQ(FDevice.Exchanges(), before);  // nothing sent for an audio file
  // A module that does not answer at the new rate.
  p.AudioFileParser->SetFileName((FFolder / "other.cuf").string());
  c->FParameters.BaudRate = 9600;
  ASSERT_EQ(c->SetBaudRate(), resSuccess);
  {
    std::lock_guard<std::mutex> g(FLock);
    Module.Baud = 1200;  // hears nothing
  }
  EXPECT_EQ(p.SetBusSpeed(c.get(), 1), resFailure);
}

TEST_F(VoiceModuleOverSerial, OtherRoutesCapTheHostsSpeedAt38400) {
  const TConnectionRef c = Link();
  struct TCase {
    uint32_t Asked;
    int32_t BaudIndex;
    uint32_t Kept;
  };
  for (const TCase k : {TCase{57600, 0, 38400}, TCase{0, 3, 38400}, TCase{19200, 3, 19200}, TCase{0, 2, 0}}) {
    SCOPED_TRACE(k.Asked);
    TKELB5 p;
    Entry(p, 0);
    auto prog = std::make_unique<TRecordingProg>();
    TRecordingProg* seen = prog.get();
    p.FProgramming = std::move(prog);
    c->FParameters.ProgBaudRate = k.Asked;
    p.State().FBaudIndex = k.BaudIndex;
    EXPECT_EQ(p.Initialize(1, 0, 0), resSuccess);
    EXPECT_EQ(c->FParameters.ProgBaudRate, k.Kept);
    EXPECT_EQ(seen->Initializes, 1);
  }
}

// A whole update of the site-ID recording on the voice route, as the host starts it.
TEST_F(VoiceModuleOverSerial, AWavFileUpdatesTheSiteIdRecording) {
  const Bytes samples = [] {
    Bytes b(700);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 9);
    return b;
  }();
  struct TEnd {
    std::mutex Lock;
    std::string Last;
    uint8_t Result = 0;
    std::vector<std::string> Stages;
    platform::TEvent Done{true, false};
    platform::TEvent Ended{true, false};
  };
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    {
      std::lock_guard<std::mutex> g(FLock);
      Module = sim::TVoiceModuleDevice();
      if (damaged) Module.FlipStoredByte = 333;
    }
    FManager.CloseConnection(true, 10000);
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    const std::string wav = (FFolder / "site.wav").string();
    sim::TVoiceModuleDevice::WriteWav(wav, samples);
    TEnd end;
    auto* product = new TKELB5;
    product->FContext = &FContext;
    product->OnSuccess = [&end] {
      std::lock_guard<std::mutex> g(end.Lock);
      end.Last = "success";
      end.Done.Set();
    };
    product->OnStopped = [&end] {
      std::lock_guard<std::mutex> g(end.Lock);
      end.Last = "stopped";
      end.Done.Set();
    };
    product->OnResult = [&end](TResultParameters& r) {
      std::lock_guard<std::mutex> g(end.Lock);
      end.Last = "failure";
      end.Result = r.Result;
      end.Done.Set();
    };
    product->OnTerminated = [&end] { end.Ended.Set(); };
    product->Start();
    TProductInfoList infos;
    {
      TKELB5 holder;
      Entry(holder, TKELB5::kVoiceRoute);
      infos.Assign(holder.FProductInfos);
    }
    EXPECT_EQ(product->StartProg(wav, &infos), resSuccess);
    EXPECT_EQ(end.Done.WaitFor(600000), platform::WAIT_OBJECT_0);
    product->SignalTerminate();
    EXPECT_EQ(end.Ended.WaitFor(600000), platform::WAIT_OBJECT_0);
    std::lock_guard<std::mutex> g(end.Lock);
    std::lock_guard<std::mutex> g2(FLock);
    if (!damaged) {
      EXPECT_EQ(end.Last, "success");
      EXPECT_EQ(Module.Recording, samples);
    } else {
      EXPECT_EQ(end.Last, "failure");
      EXPECT_NE(FContext.Results.Result, resSuccess);
    }
    EXPECT_EQ(Module.SiteIdErases, 1);
    EXPECT_EQ(Module.SpeedFrames, 1);
    EXPECT_EQ(Module.BadFrames, 0);
    EXPECT_EQ(Module.EnterRequests, 1);
  }
}

TEST_F(VoiceModuleOverSerial, TheHubsIdentifyExchangeAddsTheFpgaVersion) {
  const TConnectionRef c = Link();
  // The hub answers 72 01 ... with its FPGA's version in bytes 9-11.
  sim::TScriptedDevice hub;
  FDevice.Stop();
  Bytes request(37, 0);
  request[0] = 0x72;
  request[1] = 0x01;
  request[36] = 0x73;
  Bytes answer(37, 0);
  answer[0] = 0x72;
  answer[9] = 3;
  answer[10] = 14;
  answer[11] = 15;
  hub.On(request).Reply(answer).Times(1);
  hub.Start(FPty);
  TXLN9D p;
  TProductInfo info;
  TCommand72 record;
  EXPECT_EQ(p.FillProductInfo(record, info), resSuccess);
  ASSERT_EQ(info.Processors.Count(), 2);
  EXPECT_EQ(info.Processors.GetProcessorInfo(0)->Name.str(), "Main");
  const TProcessorInfo* fpga = info.Processors.GetProcessorInfo(1);
  EXPECT_EQ(fpga->Name.str(), "FPGA");
  EXPECT_EQ(fpga->VersionMajor, 3);
  EXPECT_EQ(fpga->VersionMinor, 14);
  EXPECT_EQ(fpga->VersionBuild, 15);
  // No answer: the result, and the entry as it was.
  TProductInfo untouched;
  EXPECT_EQ(p.FillProductInfo(record, untouched), resTimeout);
  EXPECT_EQ(untouched.Processors.Count(), 1);
  hub.Stop();
}

// Leaving the processor part of a hub found on its own link with an FPGA
// image: the wait, then a new identification; through a panel, or for the
// FPGA part, the wait alone.
TEST_F(VoiceModuleOverSerial, AHubOnItsOwnLinkIdentifiesItselfAfterItsProcessorPart) {
  struct TCase {
    uint8_t Source;
    int32_t Part;
    int Identifications;
  };
  const TConnectionRef link = Link();
  for (const TCase c : {TCase{0, 0, 1}, TCase{0, 1, 0}, TCase{1, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "source " << int(c.Source) << " part " << c.Part);
    TXLN9D hub;
    hub.FProgramming = std::make_unique<TRecordingProg>();
    Entry(hub, c.Source);
    ASSERT_EQ(hub.FParts.GetPart(1)->GetArea(0)->Kind, akFPGA);
    int32_t waited = 0;
    hub.OnTimeStart = [&](int32_t s) { waited = s; };
    int before = 0;
    {
      std::lock_guard<std::mutex> g(FLock);
      before = Module.IdentifyRequests;
    }
    EXPECT_EQ(hub.ExitProgramming(c.Part, 0, 0), resSuccess);
    EXPECT_EQ(waited, 6);
    std::lock_guard<std::mutex> g(FLock);
    EXPECT_EQ(Module.IdentifyRequests - before, c.Identifications);
  }
}

}  // namespace
}  // namespace ostrel
