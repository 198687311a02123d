// The FPGA procedure over the serial connection to a bus of two FPGA
// modules on a pty.
#include "ostrel/programming/fpgaprog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "boot_harness.h"
#include "ostrel/firmware/area.h"
#include "ostrel/firmware/com.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "sim/fpga_bus.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

using sim::Bytes;

// The pty and the connection parameters both take this port number, so opening the connection
// reaches the simulated line. The two uses have to stay equal.
constexpr int kCom = 72;
const uint32_t kSerials[2] = {0x00F00011, 0x00F00022};
constexpr uint32_t kIdCode = 0x029A11CF;

// The term i * 7 repeats after 256 bytes, so i >> 8 is added to tell one packet from the next.
// With seed 2, byte 0 is 2 and byte 256 is 3, so packets stored in the wrong order do not compare
// equal.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// Clearing first lets a test replace an image that SetUp has already stored, even with a shorter
// one.
void Fill(TByteStream& stream, const Bytes& bytes) {
  stream.Clear();
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

class FpgaOverSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    // The debug output is swallowed during a test. The previous sink is kept so that TearDown can
    // put it back.
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    // Opening, connecting and setting the rate happen before the scripted device is started, so
    // these steps have to succeed without an answer from the bus.
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    FConn = FManager.GetConnection();
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    Product.FConnection = FConn;
    // The list is emptied so that entry e of FInfos and module e of the bus both belong to
    // kSerials[e]. The tests rely on this shared index.
    Product.FInfos.Clear();
    for (uint32_t serial : kSerials) {
      FBus.Add(serial).IdCode = kIdCode;
      auto info = std::make_unique<TProductInfo>();
      // Eight upper-case hex digits with leading zeros: 0x00F00011 becomes "00F00011".
      info->SerialNumber = platform::Format("%.8X", serial);
      info->SerialFormat = 1;
      info->Selected = 1;
      info->FamilyCode = 0xAD;
      info->ProductCode = 39;
      Product.FInfos.Add(std::move(info));
    }
    // Part 0 the processor, part 1 the FPGA.
    Product.AddPart(0, 16, [](int32_t) { return 0; });
    auto part = std::make_unique<TProcessor>();
    auto area = std::make_unique<TAreaFPGA>();
    // The pointer is taken before the area is moved into the part. Moving a unique_ptr does not
    // move the object it owns, so the pointer stays valid while the product holds the part.
    FProgram = &area->Program;
    FProgram->FIdCode = kIdCode;
    Fill(FProgram->FBsrPattern, Pattern(40, 1));
    Fill(FProgram->FDataStream, Pattern(1000, 2));
    Fill(FProgram->FRLock, Pattern(24, 3));
    part->Add(std::move(area));
    Product.FParts.Add(std::move(part));
    // Match cuts the incoming bytes into requests and Handle answers them. The reply runs while
    // the device serves the line, so it takes FLock before it touches the bus.
    FDevice.OnMatch(&sim::TFpgaBusDevice::Match).Reply([this](const Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      return FBus.Handle(request);
    });
    // Serving starts last, when the modules, the image and the reply are in place.
    FDevice.Start(FPty);
  }
  void TearDown() override {
    // The device stops before the connection closes and before the members are destroyed, since
    // its reply uses FBus and FLock. The sink comes last, so output from closing the connection is
    // still swallowed.
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    platform::SetDebugSink(FOldSink);
  }

  // The slots as the bus-module steps call them for part 1.
  uint8_t Run(TFPGAProg& prog) {
    // Format is called once for each module, with its index. The other steps are called once with
    // entry 0 and serve the whole bus.
    uint8_t r = prog.ValidateEnterProgramming(0, 1, 0, 0);
    for (int32_t e = 0; e < Product.FInfos.Count() && r == resSuccess; ++e) {
      TProductInfo* info = Product.FInfos.Items(e);
      info->Result = prog.Format(e, 1, 0, 0);
    }
    // The loop stores the module results in their entries, and the product's total over them
    // decides whether the shared steps follow.
    r = Product.GetTotalResult();
    if (r == resSuccess) r = prog.Initialize(0, 1, 0, 0);
    if (r == resSuccess) r = prog.Programming(0, 1, 0, 0);
    if (r == resSuccess) r = prog.ValidateProgramming(0, 1, 0, 0);
    if (r == resSuccess) r = prog.ExitProgramming(0, 1, 0, 0);
    return r;
  }

  // Declared first, so the time scale is in force before the other members are built and until
  // after they are gone.
  platform::TTimeScaleGuard FScale{5};
  // Guards FBus, which the device's reply and the test body both use.
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TFpgaBusDevice FBus;
  TConnectionManager FManager;
  TConnection* FConn = nullptr;
  test::TWaitingProduct Product;
  // Not owned: it points into the FPGA area that Product holds.
  TSTPType* FProgram = nullptr;
  platform::TDebugSink FOldSink;
};

TEST_F(FpgaOverSerial, BothModulesGetTheWholeImage) {
  std::vector<int32_t> progress;
  Product.OnProgramming = [&](int32_t c) { progress.push_back(c); };
  TFPGAProg prog(Product);
  EXPECT_EQ(prog.FKind, prkFPGA);
  EXPECT_EQ(Run(prog), resSuccess);
  // Packet code 15: 256 bytes a packet, 1000 bytes in four packets, the last of 232.
  EXPECT_EQ(Product.State().FPacketSize, 256);
  EXPECT_EQ(Product.State().FTotal, 4);
  EXPECT_EQ(prog.FLastPacketSize, 232);
  EXPECT_EQ(Product.State().FWriteTime, 30);
  EXPECT_EQ(prog.FVerifyWait, 20);
  EXPECT_EQ(Product.State().FBaudIndex, 3);
  EXPECT_EQ(FConn->FParameters.BaudRate, GetBaudRate(3));
  // The count runs from 1 to 4 twice, once for the data stream and once for the verify stream.
  EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3, 4, 1, 2, 3, 4}));
  for (int32_t e = 0; e < 2; ++e) {
    EXPECT_EQ(Product.FInfos.Items(e)->Result, resSuccess);
    EXPECT_EQ(Product.FInfos.Items(e)->ReplyByte, 0x5A);
  }
  // The device is still serving at this point, so the bus is read under the lock.
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FBus.BadFrames, 0);
  EXPECT_EQ(FBus.Unrouted, 0);
  EXPECT_EQ(FBus.BaudRequest, 3);
  // Four indexes and not eight: the packets go out once, and both modules still end up with the
  // whole image. The indexes start at 0, while the progress count starts at 1.
  EXPECT_EQ(FBus.PacketIndexes, (std::vector<int>{0, 1, 2, 3}));
  // A frame is 7 bytes longer than its data: 256 + 7 = 263 and 232 + 7 = 239.
  EXPECT_EQ(FBus.PacketSizes, (std::vector<size_t>{263, 263, 263, 239}));
  for (auto& m : FBus.Modules) {
    EXPECT_EQ(m->Bsr, Pattern(40, 1));
    EXPECT_EQ(m->Data, Pattern(1000, 2));
    EXPECT_EQ(m->Lock, Pattern(24, 3));
    EXPECT_EQ(m->VerifyMismatches, 0);
    EXPECT_TRUE(m->Erased);
    // After the erase, the data stream and the verify stream.
    EXPECT_EQ(m->Queries, 3);
    // An assertion that ends the test, because the next lines index into the first enter frame.
    ASSERT_EQ(m->Enters.size(), 1u);
    EXPECT_EQ(m->Enters[0][12], 0xB9);
    EXPECT_EQ(m->Enters[0][13], 1);  // the part
    EXPECT_EQ(m->Enters[0][14], 0);  // not through a panel
  }
}

TEST_F(FpgaOverSerial, TheExitFrameGoesWithoutAReply) {
  TFPGAProg prog(Product);
  EXPECT_EQ(prog.ExitProgramming(0, 1, 0, 0), resSuccess);
  // With no reply to wait for, the test polls for up to 400 times 5 ms, about two seconds. The
  // lock is released before the sleep, so the device can handle the frame in between.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FBus.Exits > 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FBus.Exits, 1);
  EXPECT_TRUE(FBus.Modules[0]->Exited);
}

TEST_F(FpgaOverSerial, AnExactMultipleSendsFullPacketsOnly) {
  // 512 is exactly two packets of 256 bytes. The remainder is 0, and a last packet size of 0 means
  // that no short packet follows.
  Fill(FProgram->FDataStream, Pattern(512, 4));
  TFPGAProg prog(Product);
  EXPECT_EQ(Run(prog), resSuccess);
  EXPECT_EQ(Product.State().FTotal, 2);
  EXPECT_EQ(prog.FLastPacketSize, 0);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FBus.PacketSizes, (std::vector<size_t>{263, 263}));
}

TEST_F(FpgaOverSerial, ModuleStatusesBecomeResults) {
  const std::pair<uint8_t, uint8_t> statuses[] = {{0, 2},    {3, 111},  {10, 108}, {11, 109}, {12, 110},
                                                  {13, 112}, {14, 113}, {15, 114}, {5, 11}};
  for (const auto& [status, result] : statuses) EXPECT_EQ(TFPGAProg::StatusToResult(status), result);
  {
    std::lock_guard<std::mutex> g(FLock);
    // Set on the first module only. Status 13 maps to 112 in the table above, and Run has to
    // return that value unchanged.
    FBus.Modules[0]->BlockStatus = 13;
  }
  TFPGAProg prog(Product);
  EXPECT_EQ(Run(prog), 112);  // the boundary-scan block's status ends the step
}

TEST_F(FpgaOverSerial, AFirstModuleFailingItsStatusStillLetsTheSecondBeAsked) {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The count is far above the attempts made, so the module stays silent for the whole first
    // round.
    FBus.Modules[0]->SilentQueries = 100;
  }
  TFPGAProg prog(Product);
  EXPECT_EQ(prog.ValidateEnterProgramming(0, 1, 0, 0), resSuccess);
  // One answering module is enough for success here. The timeout of the silent one shows up in its
  // own entry.
  EXPECT_EQ(prog.ValidateParts(1), resSuccess);
  EXPECT_EQ(Product.FInfos.Items(0)->Result, resTimeout);
  EXPECT_EQ(Product.FInfos.Items(1)->Result, resSuccess);
  {
    std::lock_guard<std::mutex> g(FLock);
    // The silent module is asked again before it is given up, while the answering one is asked
    // once.
    EXPECT_GE(FBus.Modules[0]->Queries, 2);
    EXPECT_EQ(FBus.Modules[1]->Queries, 1);
    FBus.Modules[1]->QueryStatus = 13;
    // Module 0 could answer again from here on, so the next round can fail only if that module is
    // no longer asked.
    FBus.Modules[0]->SilentQueries = 0;
  }
  // The first is left out now; the second's status 13 leaves no module: 1.
  EXPECT_EQ(prog.ValidateParts(1), 1);
  EXPECT_EQ(Product.FInfos.Items(1)->Result, 112);
}

TEST_F(FpgaOverSerial, ARefusedOrSilentEnter) {
  {
    std::lock_guard<std::mutex> g(FLock);
    // The two modules fail in different ways: the first answers with a status that becomes
    // resModuleLink, the second does not answer at all and ends in a timeout.
    FBus.Modules[0]->EnterStatus = 7;
    FBus.Modules[1]->SilentEnters = 100;
  }
  TFPGAProg prog(Product);
  prog.ValidateEnterProgramming(0, 1, 0, 0);
  EXPECT_EQ(prog.Format(0, 1, 0, 0), resModuleLink);
  // Read between the two Format calls, so the change checked below belongs to the silent module
  // and not to the refused one.
  const uint8_t tag = Product.State().FBootTagDisabled;
  EXPECT_EQ(prog.Format(1, 1, 0, 0), resTimeout);
  EXPECT_NE(Product.State().FBootTagDisabled, tag);  // flipped after the first attempt
  std::lock_guard<std::mutex> g(FLock);
  const auto& enters = FBus.Modules[1]->Enters;
  ASSERT_GE(enters.size(), 2u);
  // Byte 11 differs between the first and the last attempt, which shows that the flipped boot-tag
  // setting reaches the frame itself.
  EXPECT_NE(enters.front()[11], enters.back()[11]);
}

TEST_F(FpgaOverSerial, AStopEndsThePacketLoop) {
  // The image needs four packets. The stop at block 2 must leave exactly two on the bus and end
  // the procedure with resStopped.
  Product.StopAtBlock = 2;
  TFPGAProg prog(Product);
  EXPECT_EQ(Run(prog), resStopped);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FBus.PacketIndexes.size(), 2u);
}

}  // namespace
}  // namespace ostrel
