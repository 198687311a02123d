// A host of libOstrel.so that stops, terminates and unloads at many moments
// of a scan (port missing, held by another program, opening, detecting,
// answering), lists the connection kinds the library knows, and finds and
// updates a GPRS communicator through the pass-through exports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "broken_identify.h"
#include "keypad_rig.h"
#include "library_host.h"
#include "ostrel/api/notifications.h"
#include "ostrel/firmware/moduleframe.h"
#include "ostrel/firmware/port_holder.h"
#include "ostrel/products/communicators.h"
#include "ostrel/products/module_file.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/streams.h"
#include "sim/identify_device.h"
#include "sim/ip_module.h"
#include "sim/module_update.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

using namespace ostrel::test;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Pumps the host's messages for ms of real time.
void PumpFor(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  do {
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 2, platform::QS_ALLINPUT);
    platform::ProcessMessages();
  } while (Clock::now() < end);
}

// Ends the process when a step hangs: a deadlock is a failure, not a stuck run.
class TWatchdog {
 public:
  TWatchdog(std::string what, int ms) : FWhat(std::move(what)) {
    FThread = std::thread([this, ms] {
      if (FDone.WaitFor(uint32_t(ms)) == platform::WAIT_OBJECT_0) return;
      std::fprintf(stderr, "hung: %s\n", FWhat.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~TWatchdog() {
    FDone.Set();
    FThread.join();
  }

 private:
  std::string FWhat;
  platform::TEvent FDone{true, false};  // real time: the watchdog does not follow the test clock
  std::thread FThread;
};

// The host window: keeps what arrives and reads each port-opening record
// while it handles it.
struct THost : THostWindow {
  TOstrel* Lib = nullptr;
  int32_t Port = 0;
  int Received = 0;
  int PortReports = 0;
  int BadPortReports = 0;
  std::vector<platform::UINT> Ends;
  // The host's own messages first (true: taken), then the library's.
  std::function<bool(platform::TMessage&)> Own;
  std::function<void(platform::TMessage&)> More;

  void Handle(platform::TMessage& m) override {
    m.Result = 0;
    if (Own && Own(m)) return;
    if (m.Msg < WM_PROG_RESULT || m.Msg > WM_PUBLIC_IP_ADDRESS_RETRIEVED) return;
    ++Received;
    if (m.Msg == WM_OPEN_SERIAL_PORT) {
      ++PortReports;
      const auto* record = reinterpret_cast<const TOpenComPort*>(m.WParam);
      const int32_t state = int32_t(m.LParam >> 16);
      const int32_t value = int32_t(m.LParam & 0xFFFF);
      if (!record || record->Ports.size() != 1 || record->Ports[0] != Port || record->Value1 != state ||
          record->Value2 != value)
        ++BadPortReports;
    }
    if (m.Msg == WM_SCAN_SUCCESS || m.Msg == WM_SCAN_STOPPED || m.Msg == WM_SCAN_FAILURE) Ends.push_back(m.Msg);
    if (More) More(m);
  }
};

// ---- stops, terminates and unloads at many moments of a scan ----------------------

enum class TPort { Missing, Busy, Silent, Answering };
enum class TAction { Stop, StopOpening, Terminate, Unload };

const char* Name(TPort p) {
  switch (p) {
    case TPort::Missing: return "missing port";
    case TPort::Busy: return "busy port";
    case TPort::Silent: return "silent device";
    default: return "answering device";
  }
}
const char* Name(TAction a) {
  switch (a) {
    case TAction::Stop: return "stop";
    case TAction::StopOpening: return "port-opening stop";
    case TAction::Terminate: return "terminate";
    default: return "unload";
  }
}

// What is at the other end of the COM port.
class TPortRig {
 public:
  TPortRig(TPort kind, int com) {
    if (kind == TPort::Missing) return;
    FPty.emplace(com);
    if (kind == TPort::Busy) FHolder = std::make_unique<TPortHolder>(FPty->SlavePath());
    if (kind == TPort::Answering) {
      sim::TIdentity identity;
      identity.Family = 0xA1;
      identity.Product = 113;
      FDevice = std::make_unique<sim::TIdentifyDevice>(identity, 57600);
      FDevice->Start(*FPty);
    }
  }
  ~TPortRig() {
    if (FDevice) FDevice->Stop();
  }
  bool Ready() const { return !FHolder || FHolder->Holding(); }

 private:
  std::optional<sim::TPtyPort> FPty;
  std::unique_ptr<TPortHolder> FHolder;
  std::unique_ptr<sim::TIdentifyDevice> FDevice;
};

// Loads the library and hands it the host's window.
void OpenLibrary(TOstrel& lib, THost& host, int32_t port) {
  ASSERT_TRUE(lib.Load()) << platform::LibraryError();
  host.Lib = &lib;
  host.Port = port;
  host.Create();
  lib.UpdateInitialize(host.Wnd);
}

class ScanEnds : public ::testing::Test {
 protected:
  void SetUp() override { FOldSink = platform::SetDebugSink([](std::string_view) {}); }
  void TearDown() override { platform::SetDebugSink(FOldSink); }

  static void Open(TOstrel& lib, THost& host, int32_t port) { OpenLibrary(lib, host, port); }

  platform::TTimeScaleGuard FScale{10};
  platform::TDebugSink FOldSink;
};

TEST_F(ScanEnds, AStopATerminateOrAnUnloadEndsTheScanAtAnyMoment) {
  constexpr int kCom = 83;
  const int delays[] = {0, 2, 8, 25, 70, 180};  // real ms after the scan was started
  for (const TPort port : {TPort::Missing, TPort::Busy, TPort::Silent, TPort::Answering}) {
    for (const TAction action : {TAction::Stop, TAction::StopOpening, TAction::Terminate, TAction::Unload}) {
      // The port-opening stop ends only an opening: a port that cannot be opened.
      if (action == TAction::StopOpening && port != TPort::Missing && port != TPort::Busy) continue;
      for (const int delay : delays) {
        const std::string what =
            std::string(Name(action)) + " " + std::to_string(delay) + " ms into a scan of a " + Name(port);
        SCOPED_TRACE(what);
        TWatchdog watchdog(what, 20000);
        TPortRig rig(port, kCom);
        ASSERT_TRUE(rig.Ready());
        TOstrel lib;
        THost host;
        ASSERT_NO_FATAL_FAILURE(Open(lib, host, kCom));
        TComParameters parameters = SerialParameters(kCom);
        ASSERT_EQ(lib.UpdateScan(&parameters, nullptr), 2);
        PumpFor(delay);

        const auto start = Clock::now();
        switch (action) {
          case TAction::Stop: {
            lib.UpdateStop();
            EXPECT_LT(MsSince(start), 1000);
            ASSERT_TRUE(PumpUntil([&] { return !host.Ends.empty(); }, 5000));
            PumpFor(20);
            ASSERT_EQ(host.Ends.size(), 1u);
            // A port that cannot be opened is retried for 20 s: only the stop ends it.
            if (port == TPort::Missing || port == TPort::Busy) EXPECT_EQ(host.Ends[0], WM_SCAN_STOPPED);
            lib.UpdateTerminateUpdate();
            lib.Unload();
            break;
          }
          case TAction::StopOpening: {
            lib.UpdateStopComPortOpening();
            EXPECT_LT(MsSince(start), 1000);
            // The opening ends with 6: the scan ends as stopped.
            ASSERT_TRUE(PumpUntil([&] { return !host.Ends.empty(); }, 5000));
            EXPECT_EQ(host.Ends[0], WM_SCAN_STOPPED);
            lib.UpdateTerminateUpdate();
            lib.Unload();
            break;
          }
          case TAction::Terminate:
            lib.UpdateTerminateUpdate();
            EXPECT_LT(MsSince(start), 1300);
            PumpFor(20);
            EXPECT_LE(host.Ends.size(), 1u);
            lib.Unload();
            break;
          case TAction::Unload:
            lib.Unload();
            EXPECT_LT(MsSince(start), 3000);
            break;
        }
        // Nothing reaches the host once the library is gone.
        const int received = host.Received;
        PumpFor(30);
        EXPECT_EQ(host.Received, received);
        EXPECT_EQ(host.BadPortReports, 0);
        host.Destroy();
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST_F(ScanEnds, APortOpeningReportCarriesItsOwnRecordAndStopsWithTheUnload) {
  constexpr int kCom = 84;  // no such port: the opening reports every attempt
  TOstrel lib;
  THost host;
  ASSERT_NO_FATAL_FAILURE(Open(lib, host, kCom));
  TComParameters parameters = SerialParameters(kCom);
  ASSERT_EQ(lib.UpdateScan(&parameters, nullptr), 2);
  // The attempts from the tenth on are reported: let some of them queue up unhandled.
  const auto until = Clock::now() + std::chrono::milliseconds(3000);
  while (Clock::now() < until && host.PortReports < 3) PumpFor(5);
  ASSERT_GE(host.PortReports, 3);
  platform::Sleep(100);  // more reports wait in the queue now
  lib.Unload();
  const int received = host.Received;
  PumpFor(50);
  EXPECT_EQ(host.Received, received);
  EXPECT_EQ(host.BadPortReports, 0);
  host.Destroy();
}

// A GPRS scan whose communicator never answers: the stop ends it whether the
// exchange waits for the reply or for the host to take the frame.
TEST_F(ScanEnds, AStopEndsAGPRSScanThatWaitsForTheHost) {
  struct TMoment {
    int Ms;
    bool Pumping;  // false: the host's thread is busy meanwhile, the frame waits for it
  };
  for (const TMoment moment : {TMoment{0, true}, TMoment{3, true}, TMoment{15, true}, TMoment{60, true},
                               TMoment{150, true}, TMoment{5, false}, TMoment{20, false}, TMoment{60, false}}) {
    const std::string what = "stop " + std::to_string(moment.Ms) + " ms into a GPRS scan" +
                             (moment.Pumping ? "" : " while the host is busy");
    SCOPED_TRACE(what);
    TWatchdog watchdog(what, 20000);
    TOstrel lib;
    THost host;
    ASSERT_NO_FATAL_FAILURE(Open(lib, host, 0));
    int handOvers = 0;
    host.More = [&](platform::TMessage& m) {
      if (m.Msg != WM_QUILLON_RETRIEVING_DATA_TO_SEND) return;
      ++handOvers;
      platform::TMemoryStream frame;
      lib.UpdateQuillonRetrievingDataToSend(&frame);  // taken, never answered
    };
    TComParameters parameters;
    parameters.Medium = mdGPRSHost;
    ASSERT_EQ(lib.UpdateScan(&parameters, nullptr), 2);
    if (moment.Pumping)
      PumpFor(moment.Ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(moment.Ms));
    const auto start = Clock::now();
    lib.UpdateStop();
    EXPECT_LT(MsSince(start), 1000);
    ASSERT_TRUE(PumpUntil([&] { return !host.Ends.empty(); }, 5000));
    EXPECT_EQ(host.Ends[0], WM_SCAN_STOPPED);
    EXPECT_LE(handOvers, 1);  // a hand-over given up on is never handled later
    lib.UpdateTerminateUpdate();
    lib.Unload();
  }
}

// ---- the connection kinds the shared object knows -----------------------------------

TEST_F(ScanEnds, TheLibraryHasTheConnectionOfEveryMediumItServes) {
  struct TRow {
    uint8_t Medium;
    uint8_t Scan;  // 2: a connection of the medium was made and the scan started; 3: none
  };
  const TRow rows[] = {
      {mdSerial, 2},          {mdIP1, 2},         {mdIPModule, 2},
      {mdGPRSModule, 2},      {mdGPRSHost, 2},    {mdNetwork, 2},
      {mdMultiSerial, 2},     {mdNetworkCallback, 2}, {mdNetworkListener, 2},
  };
  TOstrel lib;
  THost host;
  ASSERT_NO_FATAL_FAILURE(Open(lib, host, 0));
  for (const TRow& row : rows) {
    SCOPED_TRACE(int(row.Medium));
    TWatchdog watchdog("scan of medium " + std::to_string(row.Medium), 20000);
    TComParameters parameters = SerialParameters(0);
    parameters.Medium = row.Medium;
    parameters.ModuleAddress.SetText("127.0.0.1");
    parameters.Port = 1;  // nothing listens there
    host.Ends.clear();
    ASSERT_EQ(lib.UpdateScan(&parameters, nullptr), row.Scan);
    if (row.Scan != 2) continue;
    lib.UpdateStop();
    EXPECT_TRUE(PumpUntil([&] { return !host.Ends.empty(); }, 5000));
  }
  lib.UpdateTerminateUpdate();
  lib.Unload();
  host.Destroy();
}

// ---- a GPRS communicator through the host's pass-through link ------------------------

uint8_t ImageByte13(int32_t i) { return uint8_t(i * 13 + 5); }
constexpr int32_t kImageSize = 1000;

std::string WriteCommunicatorFile(const std::string& path) {
  EXPECT_TRUE(WriteModuleUpdateFile<TVRG461>(path, kImageSize, ImageByte13));
  return path;
}

// The host side of the link: each frame the library hands over goes to the
// communicator; its answer comes back through the export after the handler.
class TPassThroughHost {
 public:
  static constexpr platform::UINT WM_DELIVER = platform::WM_APP + 7;

  TPassThroughHost(THost& host, sim::TModuleUpdateDevice& device) : FDevice(device) {
    host.More = [this, &host](platform::TMessage& m) {
      if (m.Msg == WM_QUILLON_RETRIEVING_DATA_TO_SEND) {
        platform::TMemoryStream stream;
        host.Lib->UpdateQuillonRetrievingDataToSend(&stream);
        const sim::Bytes frame(stream.Memory(), stream.Memory() + stream.Size());
        Frames.push_back(frame);
        const sim::Bytes reply = Answer(frame);
        if (!reply.empty()) {
          FQueue.push_back(reply);
          platform::PostMessage(host.Wnd, WM_DELIVER, 0, 0);
        }
      } else if (m.Msg == WM_PROG_WAIT_FOR_CALL_BACK) {
        ++CallBacks;
        host.Lib->UpdateProgOnCallBackResult(false);  // the module called back: go on
      }
    };
    host.Own = [this, &host](platform::TMessage& m) {
      if (m.Msg != WM_DELIVER) return false;
      if (FQueue.empty()) return true;
      platform::TMemoryStream stream;
      const sim::Bytes& reply = FQueue.front();
      stream.WriteBuffer(reply.data(), int64_t(reply.size()));
      host.Lib->UpdateQuillonPassingDataReceived(&stream);
      FQueue.pop_front();
      return true;
    };
  }

  std::vector<sim::Bytes> Frames;
  int CallBacks = 0;
  // The panel behind the communicator: its answer to a pass-through request
  // (unset or empty: no panel answers).
  std::function<sim::Bytes(const sim::Bytes& request)> Panel;
  // What becomes of the communicator's own identify answer on its way back
  // (unset: it goes as the communicator gives it).
  std::function<sim::Bytes(const sim::Bytes& answer)> ModuleIdentify;

 private:
  sim::Bytes Answer(const sim::Bytes& frame) {
    if (frame.empty()) return {};
    if (frame[0] != kFrameStart) return FDevice.HandleRaw(frame);  // the bootloader, after the restart
    if (frame.size() < 16) return {};
    const size_t length = size_t(frame[1] | (frame[2] << 8));
    const sim::Bytes payload(frame.begin() + 16, frame.begin() + 16 + std::min(length, frame.size() - 16));
    switch (frame[5]) {
      case 0xF5: {
        bool restart = false;
        sim::Bytes answer = FDevice.HandleWrapped(payload, restart);
        if (ModuleIdentify && !payload.empty() && payload[0] == 0x72) answer = ModuleIdentify(answer);
        return answer.empty() ? sim::Bytes{} : FFrames.ReplyFrame(0xF5, answer, false, {});
      }
      case mcSetBaud: return FFrames.ReplyFrame(mcSetBaud, payload, false, {});
      case mcPassThrough: return FFrames.ReplyFrame(mcPassThrough, Panel ? Panel(payload) : sim::Bytes{}, false, {});
      default: return {};
    }
  }

  sim::TModuleUpdateDevice& FDevice;
  sim::TIPModuleSim FFrames;  // only its frame builder
  std::deque<sim::Bytes> FQueue;
};

TEST_F(ScanEnds, AGPRSCommunicatorIsFoundAndUpdatedThroughThePassThroughExports) {
  platform::TTimeScaleGuard faster{20};
  TWatchdog watchdog("GPRS scan and update", 60000);
  TTempFolder folder;
  const std::string file = WriteCommunicatorFile(folder.File("communicator.cuf"));
  sim::TModuleUpdateDevice device;
  device.Identity.Family = 0xA3;
  device.Identity.Product = 72;
  device.Identity.BootVersion = {2, 6, 1};
  device.Identity.BootTag = 0x5C;
  device.Identity.Serial = {0x00, 0x12, 0x34, 0x56};

  TOstrel lib;
  THost host;
  ASSERT_NO_FATAL_FAILURE(Open(lib, host, 0));
  TPassThroughHost link(host, device);
  auto more = host.More;
  bool ended = false;
  platform::UINT end = 0;
  TProductInfo found;
  host.More = [&](platform::TMessage& m) {
    more(m);
    switch (m.Msg) {
      case WM_SCAN_SUCCESS:
        lib.UpdateSuspendScan();
        if (TProductInfo* info = lib.UpdateScanGetResult()) found.Assign(*info);
        lib.UpdateResumeScan();
        break;
      case WM_PROG_VERSION:
        lib.AnswerVersionWithFirstProcessor();
        break;
      case WM_PROG_SUCCESS:
      case WM_PROG_STOPPED:
      case WM_PROG_RESULT:
        ended = true;
        end = m.Msg;
        break;
      default:
        break;
    }
  };
  TComParameters parameters;
  parameters.Medium = mdGPRSHost;
  parameters.CallbackPort = 0x1234;
  ASSERT_EQ(lib.UpdateScan(&parameters, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return !host.Ends.empty(); }, 30000));
  ASSERT_EQ(host.Ends.front(), WM_SCAN_SUCCESS);
  // No panel answered behind it: the communicator is the product.
  EXPECT_EQ(found.FamilyCode, 0xA3);
  EXPECT_EQ(found.ProductCode, 72);
  EXPECT_EQ(found.SerialNumber.str(), "00123456");

  TProductInfoList products;
  auto entry = std::make_unique<TProductInfo>();
  entry->Assign(found);
  entry->Selected = 1;
  products.Add(std::move(entry));
  ASSERT_EQ(lib.UpdateProg(&parameters, file.c_str(), int32_t(file.size()), &products), 2);
  ASSERT_TRUE(PumpUntil([&] { return ended; }, 30000));
  EXPECT_EQ(end, WM_PROG_SUCCESS);
  EXPECT_EQ(link.CallBacks, 1);
  {
    std::lock_guard<std::mutex> g(device.Lock);
    EXPECT_EQ(device.BadFrames, 0);
    EXPECT_TRUE(device.Exited);
    ASSERT_GE(device.Flash.size(), size_t(kImageSize));
    for (int32_t i = 0; i < kImageSize; ++i) ASSERT_EQ(device.Flash.at(uint32_t(i)), ImageByte13(i)) << i;
  }

  // The call-back request goes to the communicator through the host: 16 bytes, CRC-16 last.
  const size_t before = link.Frames.size();
  EXPECT_EQ(lib.UpdateGPRSModuleCallBackRequest(), platform::S_OK);
  ASSERT_EQ(link.Frames.size(), before + 1);
  const sim::Bytes& request = link.Frames.back();
  ASSERT_EQ(request.size(), 16u);
  EXPECT_EQ(request[0], 0xDE);
  EXPECT_EQ(request[12], 0x34);
  EXPECT_EQ(request[13], 0x12);
  // The log-out for a TCP upgrade belongs to the newer network connection only.
  EXPECT_EQ(lib.UpdateGPRSCallBack_LogoutToPrepareTCPUpgrade(), platform::E_FAIL);

  lib.UpdateStop();
  lib.UpdateTerminateUpdate();
  lib.Unload();
  host.Destroy();
}

// A GPRS communicator (family 0xA3, product 72) through the host's
// pass-through link, scanned as a host scans it, again and again.
class TCommunicatorScans {
 public:
  TCommunicatorScans() {
    Device.Identity.Family = 0xA3;
    Device.Identity.Product = 72;
    Device.Identity.BootVersion = {2, 6, 1};
    Device.Identity.Serial = {0x00, 0x12, 0x34, 0x56};
  }
  ~TCommunicatorScans() {
    if (!FOpen) return;
    Lib.UpdateTerminateUpdate();
    Lib.Unload();
    Host.Destroy();
  }
  void Open() {
    OpenLibrary(Lib, Host, 0);
    Link = std::make_unique<TPassThroughHost>(Host, Device);
    auto more = Host.More;
    Host.More = [this, more](platform::TMessage& m) {
      more(m);
      if (m.Msg != WM_SCAN_SUCCESS) return;
      Lib.UpdateSuspendScan();
      if (TProductInfo* info = Lib.UpdateScanGetResult()) Found.Assign(*info);
      Lib.UpdateResumeScan();
    };
    FOpen = true;
  }
  // One scan to its end: the message it ended with (0: none came).
  platform::UINT Scan() {
    Found.Clear();
    Host.Ends.clear();
    TComParameters parameters;
    parameters.Medium = mdGPRSHost;
    parameters.CallbackPort = 0x1234;
    EXPECT_EQ(Lib.UpdateScan(&parameters, nullptr), 2);
    EXPECT_TRUE(PumpUntil([&] { return !Host.Ends.empty(); }, 30000));
    return Host.Ends.empty() ? platform::UINT(0) : Host.Ends.front();
  }

  sim::TModuleUpdateDevice Device;
  TOstrel Lib;
  THost Host;
  std::unique_ptr<TPassThroughHost> Link;
  TProductInfo Found;

 private:
  bool FOpen = false;
};

// After a scan that found the keypad behind the communicator, a keypad
// whose identify answer is short or broken gives no answer: the second scan
// lists the communicator, as for no panel at all, never the keypad of the
// scan before.
TEST_F(ScanEnds, AShortIdentifyBehindAGPRSCommunicatorListsNoStaleProduct) {
  platform::TTimeScaleGuard faster{20};
  TWatchdog watchdog("GPRS scans", 60000);
  sim::TIdentity keypad;
  keypad.Family = 0xA1;
  keypad.Product = 113;
  keypad.BootVersion = {2, 2, 0};
  const sim::Bytes whole = sim::TIdentifyDevice::Answer(keypad);
  sim::Bytes badSum = whole;
  badSum[36] ^= 0x01;

  TCommunicatorScans scans;
  ASSERT_NO_FATAL_FAILURE(scans.Open());
  sim::Bytes answer;
  scans.Link->Panel = [&answer](const sim::Bytes& request) {
    return !request.empty() && request[0] == 0x72 ? answer : sim::Bytes{};
  };
  const sim::Bytes answers[] = {{0x72}, sim::Bytes(whole.begin(), whole.begin() + 20), badSum};
  for (const sim::Bytes& a : answers) {
    SCOPED_TRACE(a.size());
    answer = whole;
    ASSERT_EQ(scans.Scan(), WM_SCAN_SUCCESS);
    ASSERT_EQ(scans.Found.ProductCode, 113);
    answer = a;
    ASSERT_EQ(scans.Scan(), WM_SCAN_SUCCESS);
    EXPECT_EQ(scans.Found.FamilyCode, 0xA3);
    EXPECT_EQ(scans.Found.ProductCode, 72);
  }
}

// After a scan that found the communicator, its own identify answer to the
// interface request is cut (33, 35 or 36 bytes), starts with another byte or
// carries a changed product byte under its old sum: the second scan lists
// nothing from it, neither the communicator nor a product made from those
// bytes.
TEST_F(ScanEnds, ASecondGPRSScanListsNothingFromABrokenModuleIdentify) {
  platform::TTimeScaleGuard faster{20};
  TWatchdog watchdog("GPRS scans", 120000);
  TCommunicatorScans scans;
  ASSERT_NO_FATAL_FAILURE(scans.Open());
  for (const TBrokenIdentify& c : BrokenIdentifies()) {
    SCOPED_TRACE(c.Name);
    scans.Link->ModuleIdentify = nullptr;
    ASSERT_EQ(scans.Scan(), WM_SCAN_SUCCESS);
    ASSERT_EQ(scans.Found.ProductCode, 72);
    scans.Link->ModuleIdentify = c.Break;
    EXPECT_NE(scans.Scan(), WM_SCAN_SUCCESS);
    EXPECT_EQ(scans.Found.ProductCode, 0);
    EXPECT_EQ(scans.Found.FamilyCode, 0);
  }
}

}  // namespace
}  // namespace ostrel
