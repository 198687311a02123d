// The readers of device answers over every route the library reaches a
// device by, one table: the 2.2 boot loader (reply kind 8), the language
// loader and the audio console's loader (kind 10) and the 1.0 boot loader
// (kind 4), each run step by step as the update task runs it, over the real
// serial connection (a pty), the real IP connection (to the IP-module
// simulator that passes the frames to the panel side), the real GPRS
// connection (through a host that hands the frames over with the data
// messages and passes the device's bytes back as they came) and, where the
// network library is built in (ANSWER_ROUTES_NETWORK), medium 5 through the
// real libNetmoor.so to the NK730 module simulator with the device behind it.
// The device goes wrong after its first n answers: it falls silent, answers
// short of its own length (1 byte, 4, or all but its last), answers with
// another command's whole frame or its own with a wrong sum, or gives its
// erase or identify answer as a bare 6-byte "done" frame. Every such case is
// a failure: nothing a device did not send is ever taken as "done", and no
// run ends as a success with less than the image written.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loader_harness.h"
#include "ostrel/firmware/com.h"
#include "ostrel/firmware/gprs_fake_host.h"
#include "ostrel/firmware/gprsconnection.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/ip_test_util.h"
#include "ostrel/firmware/ipconnection.h"
#include "ostrel/firmware/moduleframe.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/boot100.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/languageprog.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "sim/boot_devices.h"
#include "sim/ip_module.h"
#include "sim/loader_devices.h"
#include "sim/pty.h"
#include "sim/scripted.h"
#ifdef ANSWER_ROUTES_NETWORK
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "platform/messages.h"
#include "sim/nk730_module.h"
#endif

namespace ostrel {
namespace {

using sim::Bytes;
using sim::TAnswerFault;

constexpr int kFirstCom = 113;  // one pty a reader: the table's runs go side by side

enum class TRoute { Serial, IP, GPRS, Network };
enum class TReader { Boot22, Language, AudioConsole, Boot100 };

inline const char* RouteName(TRoute r) {
  return r == TRoute::Serial ? "Serial" : r == TRoute::IP ? "IP" : r == TRoute::GPRS ? "GPRS" : "Network";
}
inline const char* ReaderName(TReader r) {
  return r == TReader::Boot22     ? "Boot22"
         : r == TReader::Language ? "LanguageLoader"
         : r == TReader::AudioConsole ? "AudioConsole"
                                      : "Boot100";
}

// The steps in the update task's order; with untilErase only those up to
// the erase (Format).
inline uint8_t RunSteps(TProgramming& p, bool untilErase = false) {
  return test::RunProgrammingSteps(p, 0, 0, 0, 0, untilErase);
}

inline Bytes FlashAt(const std::map<uint32_t, uint8_t>& flash, uint32_t address, size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) {
    auto it = flash.find(address + static_cast<uint32_t>(i));
    b.push_back(it == flash.end() ? 0xFF : it->second);
  }
  return b;
}

// The device behind the route and its fault; every route hands it whole
// request frames and sends back what it answers.
struct TFaultyDevice {
  std::mutex Lock;
  std::unique_ptr<sim::TBootDeviceBase> Device;
  sim::TAnswerFaultAfter Fault;

  Bytes Answer(const Bytes& request, int baud) {
    std::lock_guard<std::mutex> g(Lock);
    if (!Device) return {};
    Device->Line = baud;
    return Fault.Apply(Device->Handle(request));
  }
};

struct TFaultCase {
  TAnswerFault Kind;
  size_t ShortLength;
  int After;
};

// Short by one: all of the answer but its last byte.
constexpr size_t kAllButLast = SIZE_MAX;

inline std::string CaseName(const TFaultCase& c) {
  const char* kind = c.Kind == TAnswerFault::None       ? "none"
                     : c.Kind == TAnswerFault::Silent   ? "silent"
                     : c.Kind == TAnswerFault::Short    ? "short"
                     : c.Kind == TAnswerFault::Bare     ? "a bare done frame of the same code"
                     : c.Kind == TAnswerFault::WrongSum ? "its own frame with a wrong sum"
                                                        : "another command's frame";
  std::string name = kind;
  if (c.Kind == TAnswerFault::Short)
    name += c.ShortLength == kAllButLast ? std::string(" (length - 1)")
                                         : platform::Format(" (%d bytes)", static_cast<int32_t>(c.ShortLength));
  return name + platform::Format(" after %d answers", c.After);
}

class AnswerRoutes : public ::testing::TestWithParam<std::tuple<TRoute, TReader>> {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    if (Route() != TRoute::Network) {
      FOwnManager = std::make_unique<TConnectionManager>();
      FManager = FOwnManager.get();
    }
    switch (Route()) {
      case TRoute::Serial: OpenSerial(); break;
      case TRoute::IP: OpenIP(); break;
      case TRoute::GPRS: OpenGPRS(); break;
      case TRoute::Network: OpenNetwork(); break;
    }
  }
  void TearDown() override {
    FServing.Stop();
    if (FManager) FManager->CloseConnection(true, 10000);
    FHost.reset();
    FModule.Stop();
#ifdef ANSWER_ROUTES_NETWORK
    if (Route() == TRoute::Network) {
      FProduct.reset();       // the library's unload waits for every protocol thread
      OstrelLibraryUnload();  // with the library's manager
      FManager = nullptr;
      if (FWindow) platform::DeallocateHWnd(FWindow);
      FNK730.Stop();
      TConnectionCN::SetLibraryFileForTesting("");
    }
#endif
    platform::SetDebugSink(FOldSink);
  }
  TRoute Route() const { return std::get<0>(GetParam()); }
  TReader Reader() const { return std::get<1>(GetParam()); }

  void OpenSerial() {
    RegisterSerialConnection();
    TComParameters p;
    p.Medium = mdSerial;
    FPty = std::make_unique<sim::TPtyPort>(kFirstCom + static_cast<int>(Reader()));
    p.Port = FPty->ComNumber();
    p.BaudRate = 9600;
    p.DataBits = 8;
    p.Parity = 'N';
    p.StopBits = 0;
    ASSERT_EQ(FManager->OpenConnection(p), resSuccess);
    FConn = FManager->GetConnection();
    ASSERT_NE(FConn, nullptr);
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    FServing.OnMatch(sim::LoaderFrameSize).Reply([this](const Bytes& request) {
      return FDevice.Answer(request, FPty->LineBaud());
    });
    FServing.Start(*FPty);
  }

  void OpenIP() {
    FModule.Password = "panel-link";
    FModule.Panel = [this](const Bytes& request, int baud) { return FDevice.Answer(request, baud); };
    FModule.Start();
    FConn = test::OpenIP(*FManager, test::IPParameters(FModule.Port(), "panel-link"));
    ASSERT_NE(FConn, nullptr);
    ASSERT_EQ(FConn->Connect(), resSuccess);
  }

  // The host of the GPRS route: it fetches each module frame, answers the
  // module's own commands with the module's reply frame and passes the
  // device's answer to a passed-through frame back as the device sent it
  // (a send-only frame gets the one-byte acknowledgement).
  void OpenGPRS() {
    FHost = std::make_unique<test::TFakeHost>(*FManager, [this](const Bytes& frame) {
      std::vector<test::TDelivery> out;
      if (frame.size() < 16 || frame[0] != 0xAA) return out;
      const size_t length = frame[1] | (frame[2] << 8);
      const Bytes payload(frame.begin() + 16, frame.begin() + 16 + std::min(length, frame.size() - 16));
      const uint8_t command = frame[5];
      if (command == mcSetBaud) {
        if (!payload.empty() && payload[0] < 8) FGprsBaud = GetBaudRate(payload[0]);
        out.push_back({FModule.ReplyFrame(mcSetBaud, payload, false, {}), false});
        return out;
      }
      if (command != 0) {
        out.push_back({FModule.ReplyFrame(command, {0}, false, {}), false});
        return out;
      }
      Bytes answer = FDevice.Answer(payload, FGprsBaud);
      if (frame[4] & 0x04) answer = {0};
      if (!answer.empty()) out.push_back({answer, false});
      return out;
    });
    FHost->Other = [this](platform::UINT m, platform::WPARAM wp, platform::LPARAM) {
      if (m != WM_AUDIO_VERSION) return false;
      ChooseSecondLanguage(*reinterpret_cast<TAudioLayoutList*>(wp));
      FProduct->Questions.AudioVersionAnswer = 2;
      return true;
    };
    RegisterGPRSConnection();
    TComParameters p;
    p.Medium = mdGPRSHost;
    p.Encrypted = 0;
    ASSERT_EQ(FManager->OpenConnection(p), resSuccess);
    FConn = FManager->GetConnection();
    ASSERT_NE(FConn, nullptr);
  }

  // Medium 5: the network library's connection through the real
  // libNetmoor.so to the NK730 module simulator, which hands each command-0
  // payload to the device behind it and sends its answer back as one payload.
  void OpenNetwork() {
#ifdef ANSWER_ROUTES_NETWORK
    TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
    OstrelLibraryLoad();
    FManager = GCon;
    ASSERT_NE(FManager, nullptr);
    FWindow = platform::AllocateHWnd([](platform::TMessage& m) { m.Result = 0; });
    UpdateInitialize(FWindow);
    FNK730.Password = "5150";
    FNK730.Panel = [this](const Bytes& payload) -> std::vector<Bytes> {
      Bytes answer = FDevice.Answer(payload, 9600);
      if (answer.empty()) return {};
      return {answer};
    };
    // The channel's raw commands come straight on the socket, the module's
    // packet layer left out: each whole request is answered as it came.
    FNK730.Raw = [this](Bytes& buffer) {
      Bytes out;
      for (;;) {
        const int n = sim::LoaderFrameSize(buffer);
        if (n == 0) break;
        if (n < 0) {
          buffer.erase(buffer.begin());
          continue;
        }
        const Bytes request(buffer.begin(), buffer.begin() + n);
        buffer.erase(buffer.begin(), buffer.begin() + n);
        const Bytes answer = FDevice.Answer(request, 9600);
        out.insert(out.end(), answer.begin(), answer.end());
      }
      return out;
    };
    FNK730.Start();
    FManager->SwitchSlot();
    auto* cn = dynamic_cast<TConnectionCN*>(FManager->CreateConnection(mdNetwork));
    ASSERT_NE(cn, nullptr);
    FManager->SetConnection(cn);
    cn->FParameters.Medium = mdNetwork;
    cn->FParameters.ModuleAddress.Text = "127.0.0.1";
    cn->FParameters.Port = FNK730.Port();
    cn->FUseUDP = false;  // the module simulator speaks TCP
    GUpdate->SetLoginAnswer("", "5150", false);
    FConn = cn;
    ASSERT_EQ(FConn->Connect(), resSuccess);
#else
    GTEST_SKIP() << "medium 5 runs in the network library's tests";
#endif
  }

  // The run's device behind the route, placed under the device's lock.
  template <class T>
  T* Place(std::unique_ptr<T> device) {
    T* d = device.get();
    std::lock_guard<std::mutex> g(FDevice.Lock);
    FDevice.Device = std::move(device);
    return d;
  }

  // A boot loader's image: 1024 bytes of this seed in part 0 at address 0;
  // the check that the device holds it whole.
  static std::function<bool()> BootImage(test::TTestProduct& product, sim::TBootDeviceBase& device, uint8_t seed) {
    const Bytes image = test::Pattern(1024, seed);
    product.AddPart(0, static_cast<int32_t>(image.size()), [image](int32_t i) { return image[size_t(i)]; });
    return [&device, image] { return FlashAt(device.Flash, 0, image.size()) == image; };
  }

  static void ChooseSecondLanguage(TAudioLayoutList& list) {
    list.GetAudioInfo(0)->FLanguages.GetLanguage(1)->FChosen = 1;
  }

  // One run of the reader against a fresh device with this fault: the
  // procedure's result, and whether the device holds the whole image.
  struct TOutcome {
    uint8_t Result = resFailure;
    bool Whole = false;
    size_t Written = 0;
    int Faulted = 0;  // answers the device withheld or changed
  };
  TOutcome Run(const TFaultCase& fault, bool untilErase = false) {
    TOutcome outcome;
    FProduct = std::make_unique<test::TTestProduct>();
    test::TTestProduct& product = *FProduct;
    product.FConnection = FConn;
    {
      std::lock_guard<std::mutex> g(FDevice.Lock);
      FDevice.Device.reset();
      FDevice.Fault = sim::TAnswerFaultAfter{};
      FDevice.Fault.Kind = fault.Kind;
      FDevice.Fault.ShortLength = fault.ShortLength;
      FDevice.Fault.After = fault.After;
    }
    FConn->FParameters.BaudRate = 9600;
    FConn->SetBaudRate();
    std::function<bool()> whole;
    switch (Reader()) {
      case TReader::Boot22: {
        whole = BootImage(product, *Place(std::make_unique<sim::TBoot22Device>()), 3);
        product.State().FBootTagDisabled = 1;
        product.FInfos.GetProductInfo(0)->Result = resSuccess;
        TBoot_2_02_000 boot(product);
        outcome.Result = RunSteps(boot, untilErase);
        break;
      }
      case TReader::Language: {
        sim::TLanguageLoaderDevice* d = Place(std::make_unique<sim::TLanguageLoaderDevice>());
        const Bytes text = test::Pattern(1000, 1);
        test::AddLanguageArea(product, 0x12, {{1, 4, {{0x1000, text}}}, {2, 4, {}}});
        TLanguageProg prog(product);
        outcome.Result = RunSteps(prog, untilErase);
        whole = [d, text] { return FlashAt(d->Flash, 0x1000, text.size()) == text; };
        break;
      }
      case TReader::Boot100: {
        auto device = std::make_unique<sim::TBoot100Device>();
        // Off the line, the module keeps the rate set last: the blocks' rate
        // goes as a code the module takes for no rate.
        if (Route() != TRoute::Serial) device->BlockBaud = device->EraseBaud;
        whole = BootImage(product, *Place(std::move(device)), 5);
        TBoot_1_00_000 boot(product);
        outcome.Result = RunSteps(boot, untilErase);
        break;
      }
      case TReader::AudioConsole: {
        auto device = std::make_unique<sim::TAudioConsoleDevice>();
        device->Erase.PacketCode = 3;  // 64-byte packets, 4 a block
        sim::TAudioConsoleDevice* d = Place(std::move(device));
        const Bytes image = test::Pattern(8 * 256, 4);
        test::AddConsoleArea(product, 7, image, {{4, 12}, {16, 16}});
        TAudioConsoleProg prog(product, TVersion(1, 79, 0));
        if (Route() == TRoute::GPRS) {
          // The GPRS host's window answers the audio question.
          outcome.Result = RunSteps(prog, untilErase);
        } else {
          test::TAudioHost host(product.Questions);
          host.Edit = ChooseSecondLanguage;
          outcome.Result = host.Run([&] { return RunSteps(prog, untilErase); });
        }
        // Block 0 and blocks 4 to 7, those of the chosen language.
        whole = [d, image] {
          return FlashAt(d->Flash, 0, 256) == Bytes(image.begin(), image.begin() + 256) &&
                 FlashAt(d->Flash, 1024, 1024) == Bytes(image.begin() + 1024, image.end());
        };
        break;
      }
    }
    std::lock_guard<std::mutex> g(FDevice.Lock);
    outcome.Whole = whole();
    outcome.Written = FDevice.Device ? FDevice.Device->Flash.size() : 0;
    outcome.Faulted = FDevice.Fault.Faulted;
    return outcome;
  }

  std::unique_ptr<sim::TPtyPort> FPty;
  sim::TScriptedDevice FServing;
  sim::TIPModuleSim FModule;
  std::unique_ptr<test::TFakeHost> FHost;
  std::atomic<int> FGprsBaud{9600};
#ifdef ANSWER_ROUTES_NETWORK
  sim::TNK730ModuleSim FNK730;
  platform::HWND FWindow{};
#endif
  TFaultyDevice FDevice;
  // The fixture's own manager; on medium 5 the library's, made with the library.
  std::unique_ptr<TConnectionManager> FOwnManager;
  TConnectionManager* FManager = nullptr;
  TConnection* FConn = nullptr;
  std::unique_ptr<test::TTestProduct> FProduct;
  platform::TDebugSink FOldSink;
  int CasesRun = 0;
  int FalseSuccesses = 0;
};

TEST_P(AnswerRoutes, EveryFaultyAnswerFailsAndNoSuccessComesWithoutTheWholeImage) {
  // The waits for answers that do not come pass on the test clock; the
  // device answers at once when it answers at all.
  platform::TTimeScaleGuard scale(Route() == TRoute::GPRS ? 100 : 10);
  // The route and the reader work: with a sound device the image is written whole.
  {
    const TOutcome clean = Run({TAnswerFault::None, 0, 0});
    ASSERT_EQ(clean.Result, resSuccess);
    ASSERT_TRUE(clean.Whole) << clean.Written << " bytes written";
  }
  std::vector<TFaultCase> cases;
  for (int after : {0, 1, 3, 6}) {
    cases.push_back({TAnswerFault::Silent, 0, after});
    cases.push_back({TAnswerFault::Short, 4, after});
    cases.push_back({TAnswerFault::Short, 1, after});
    cases.push_back({TAnswerFault::Short, kAllButLast, after});
    cases.push_back({TAnswerFault::Foreign, 0, after});
    cases.push_back({TAnswerFault::WrongSum, 0, after});
  }
  // The erase or identify answers without their settings: the 2.2 boot
  // loader's first answer (the erase), the language loader's first two
  // (identify, erase), the audio console's first three (layout, language
  // codes, erase). Every answer of the 1.0 boot loader is the 6-byte form.
  const int longAnswers = Reader() == TReader::Boot22         ? 1
                          : Reader() == TReader::Language     ? 2
                          : Reader() == TReader::AudioConsole ? 3
                                                              : 0;
  for (int after = 0; after < longAnswers; ++after) cases.push_back({TAnswerFault::Bare, 0, after});
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(CaseName(c));
    const TOutcome o = Run(c);
    EXPECT_GT(o.Faulted, 0);  // the device did go wrong in this case
    EXPECT_NE(o.Result, resSuccess) << o.Written << " bytes written, image whole: " << o.Whole;
    // Whatever the failure, a success never stands for an image not written whole.
    if (o.Result == resSuccess) EXPECT_TRUE(o.Whole);
    if (o.Result == resSuccess && !o.Whole) ++FalseSuccesses;
    ++CasesRun;
  }
  RecordProperty("cases", CasesRun);
  RecordProperty("false_successes", FalseSuccesses);
}

// An erase answer that came whole, with its reply code, but as the bare
// 6-byte "done" frame without the settings it carries (packet size, erase
// and write times, encryption code): the erase step takes no setting from
// bytes that did not come and fails.
// (The audio console's erase follows the host's question: the table covers it.)
class EraseAnswerRoutes : public AnswerRoutes {};

TEST_P(EraseAnswerRoutes, AnEraseAnswerWithoutItsSettingsFailsTheErase) {
  platform::TTimeScaleGuard scale(Route() == TRoute::GPRS ? 100 : 10);
  ASSERT_EQ(Run({TAnswerFault::None, 0, 0}, true).Result, resSuccess);
  // The erase is the boot loader's first answer and the language loader's second.
  const TOutcome o = Run({TAnswerFault::Bare, 0, Reader() == TReader::Boot22 ? 0 : 1}, true);
  EXPECT_EQ(o.Faulted, 1);
  EXPECT_EQ(o.Result, resFailure);
}

// Every reply kind of TxRx over every route, taken by the one rule: a device
// that gives one fixed reply to any request, whole, cut (1 byte, 4, all but
// its last), with another command's code, with a wrong sum (or CRC), or with
// another frame behind it. On every route the same reply gets the same
// verdict: a success carries exactly the answer, and nothing short, foreign
// or corrupted is handed to a reader where the kind checks it.
class TCannedDevice : public sim::TBootDeviceBase {
 public:
  Bytes Handle(const Bytes& request) override {
    Requests.push_back(request);
    return Reply;
  }
  Bytes Reply;

 protected:
  void Seal(Bytes&) override {}
};

struct TKindRow {
  const char* Name;
  uint8_t Kind;
  uint8_t Command;
  Bytes Reply;          // the whole answer
  int64_t Size;         // the receive buffer's size (fixed kinds), else 0
  int CommandAt;        // where the kind checks the reply code (-1: it does not)
  bool SumChecked;      // the kind checks the sum (or CRC)
};

// The frame's check bytes made right again after a change: the CRC-16 (low
// byte first) of kind 9, else the 8-bit sum in the last byte.
inline Bytes Sealed(Bytes f, uint8_t kind) {
  if (kind == xtA5Crc) {
    const uint16_t crc = Crc16(f.data(), static_cast<int32_t>(f.size() - 2));
    f[f.size() - 2] = static_cast<uint8_t>(crc);
    f[f.size() - 1] = static_cast<uint8_t>(crc >> 8);
  } else {
    f.back() = Sum8(f.data(), static_cast<int32_t>(f.size() - 1));
  }
  return f;
}

inline std::vector<TKindRow> KindRows() {
  Bytes identify(37, 0);
  for (size_t i = 1; i < 36; ++i) identify[i] = static_cast<uint8_t>(i * 3);
  return {
      {"fixed (4)", xtFixed, 0xA5, Sealed({0xA5, 0x06, 0x00, 0x21, 0x00, 0}, xtFixed), 6, 0, false},
      {"fixed, no header check (5)", xtFixedNoCheck, 0xA5, Sealed({0xA5, 0x06, 0x00, 0x21, 0x00, 0}, xtFixed), 6,
       -1, false},
      {"length byte (6)", xtLengthByte, 0x74, Sealed({0x74, 0x06, 0x01, 0x02, 0x03, 0}, xtLengthByte), 0, 0, true},
      {"identify (7)", xtIdentify, 0, Sealed(identify, xtIdentify), 0, -1, true},
      {"0xA5 frame (8)", xtA5Variable1, 0x21, Sealed({0xA5, 0x08, 0x00, 0x21, 0x01, 0x02, 0x03, 0}, xtA5Variable1), 0,
       3, true},
      {"0xA5 CRC frame (9)", xtA5Crc, 0x21, Sealed({0xA5, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x21, 0, 0}, xtA5Crc), 0,
       7, true},
      {"0xC9 frame (10)", xtC9Variable1, 0x34, Sealed({0xC9, 0x07, 0x00, 0x34, 0x01, 0x02, 0}, xtC9Variable1), 0, 3,
       true},
  };
}

class ReplyKindRoutes : public AnswerRoutes {};

TEST_P(ReplyKindRoutes, EveryReplyKindIsTakenByTheSameRuleOnEveryRoute) {
  platform::TTimeScaleGuard scale(Route() == TRoute::GPRS ? 100 : 10);
  TCannedDevice* device = Place(std::make_unique<TCannedDevice>());
  int cases = 0;
  for (const TKindRow& row : KindRows()) {
    // One exchange of this kind against this reply: its result and what the reader got.
    auto exchange = [&](const Bytes& reply, Bytes& got) {
      {
        std::lock_guard<std::mutex> g(FDevice.Lock);
        device->Reply = reply;
      }
      TComBuffer send(5), receive(row.Size);
      const Bytes request = Sealed({0xA5, 0x05, 0x00, 0x21, 0}, xtFixed);
      std::copy(request.begin(), request.end(), send.Memory());
      const uint8_t result = FConn->TxRx(&send, &receive, 1, 300, row.Kind, row.Command);
      got.assign(receive.Memory(), receive.Memory() + receive.Size());
      ++cases;
      return result;
    };
    struct TFault {
      std::string Name;
      Bytes Reply;
      bool Taken;  // the kind's rule takes it (as the whole answer)
    };
    const Bytes& whole = row.Reply;
    std::vector<TFault> faults = {
        {"whole", whole, true},
        {"1 byte", Bytes(whole.begin(), whole.begin() + 1), false},
        {"4 bytes", Bytes(whole.begin(), whole.begin() + 4), false},
        {"all but the last", Bytes(whole.begin(), whole.end() - 1), false},
    };
    Bytes wrongSum = whole;
    wrongSum.back() = static_cast<uint8_t>(wrongSum.back() + 1);
    faults.push_back({"a wrong sum", wrongSum, !row.SumChecked});
    if (row.CommandAt >= 0) {
      Bytes foreign = whole;
      foreign[size_t(row.CommandAt)] = static_cast<uint8_t>(foreign[size_t(row.CommandAt)] ^ 0x40);
      faults.push_back({"another command's", Sealed(foreign, row.Kind), false});
    }
    Bytes trailing = whole;
    trailing.insert(trailing.end(), whole.begin(), whole.end());
    faults.push_back({"another frame behind it", trailing, true});
    for (const TFault& f : faults) {
      SCOPED_TRACE(std::string(row.Name) + ", " + f.Name);
      Bytes got;
      const uint8_t result = exchange(f.Reply, got);
      if (!f.Taken) {
        EXPECT_NE(result, resSuccess);
        continue;
      }
      ASSERT_EQ(result, resSuccess);
      // The answer, and no byte behind it.
      EXPECT_EQ(got, f.Name == "a wrong sum" ? wrongSum : whole);
    }
  }
  RecordProperty("cases", cases);
}

inline std::string RouteOnly(const ::testing::TestParamInfo<std::tuple<TRoute, TReader>>& info) {
  return RouteName(std::get<0>(info.param));
}

inline std::string TableName(const ::testing::TestParamInfo<std::tuple<TRoute, TReader>>& info) {
  return std::string(RouteName(std::get<0>(info.param))) + "_" + ReaderName(std::get<1>(info.param));
}

}  // namespace
}  // namespace ostrel
