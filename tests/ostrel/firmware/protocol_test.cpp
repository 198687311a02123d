#include "ostrel/firmware/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/test_util.h"
#include "platform/clock.h"
#include "platform/exception.h"

namespace ostrel {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// ---- checksums ------------------------------------------------------------------

TEST(Checksums, Crc16CheckValue) {
  const auto data = Bytes("123456789");
  EXPECT_EQ(Crc16(data.data(), 9), 0x4B37);
  EXPECT_EQ(TProtocol::Crc16(data.data(), 9), 0x4B37);
}

TEST(Checksums, Crc16OfNothingIsTheInitialRegister) { EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF); }

TEST(Checksums, Crc16StepsMatchTheBlockForm) {
  const auto data = Bytes("123456789");
  struct TStepper : TProtocol {
    void Execute() override {}
  } p;
  p.FCrc16 = 0xFFFF;
  for (uint8_t b : data) p.UpdateCrc16(b);
  EXPECT_EQ(p.FCrc16, 0x4B37);
}

TEST(Checksums, Crc16OfAFrameWithItsCrcAppendedIsZero) {
  auto data = Bytes("\xA5\x00\x00\x0A\x00\x10\x20\x30");
  const uint16_t crc = Crc16(data.data(), static_cast<int32_t>(data.size()));
  data.push_back(static_cast<uint8_t>(crc));
  data.push_back(static_cast<uint8_t>(crc >> 8));
  EXPECT_EQ(Crc16(data.data(), static_cast<int32_t>(data.size())), 0);
}

struct Crc8Case {
  std::vector<uint8_t> data;
  uint8_t crc;
};

TEST(Checksums, Crc8Table) {
  const Crc8Case cases[] = {
      {{}, 0x00},
      {{0x00}, 0x6F},
      {{0x55}, 0x00},  // the byte mixed with 0x55 is 0: nothing enters the register
      {{0xFF}, 0xDE},
      {Bytes("123456789"), 0x93},
      {{0x12, 0x34, 0x05, 0x00, 0x01, 0xE2, 0x40}, 0xE4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc8(c.data.data(), static_cast<int32_t>(c.data.size())), c.crc) << c.data.size() << " bytes";
  }
}

TEST(Checksums, Sum8WrapsModulo256) {
  const auto digits = Bytes("123456789");
  EXPECT_EQ(Sum8(digits.data(), 9), 221);
  const uint8_t big[] = {0xFF, 0xFF, 0x03};
  EXPECT_EQ(Sum8(big, 3), 0x01);
  EXPECT_EQ(Sum8(big, 0), 0);
}

TEST(Checksums, SumCheckOnTheIdentifyRequest) {
  TComBuffer request;
  TCommand72::BuildRequest(request);
  ASSERT_EQ(request.Size(), 37);
  EXPECT_EQ(request.GetByte(0), 0x72);
  EXPECT_EQ(request.GetByte(36), 0x72);
  for (int i = 1; i < 36; ++i) EXPECT_EQ(request.GetByte(i), 0) << i;
  EXPECT_TRUE(TComBufferCheckSum::Check(request.Memory(), 36));
  EXPECT_TRUE(TProtocol::VerifySum8(request.Memory(), 36));
  request.SetByte(36, 0x71);
  EXPECT_FALSE(TComBufferCheckSum::Check(request.Memory(), 36));
  EXPECT_FALSE(VerifySum8(nullptr, 0));
  EXPECT_FALSE(VerifySum8(request.Memory(), -1));
}

// ---- buffers and the identify record ------------------------------------------------

TEST(ComBuffer, CreateResetAppend) {
  TComBuffer a(3);
  EXPECT_EQ(test::BytesOf(a), (std::vector<uint8_t>{0, 0, 0}));
  a.Reset(4, 0xEE);
  EXPECT_EQ(test::BytesOf(a), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}));
  TComBuffer b(2);
  b.SetByte(0, 1);
  b.SetByte(1, 2);
  a.Append(b);
  EXPECT_EQ(test::BytesOf(a), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 1, 2}));
  a.Append(a);  // itself
  EXPECT_EQ(a.Size(), 12);
  EXPECT_EQ(a.GetByte(11), 2);
  TComBuffer empty;
  a.Append(empty);
  EXPECT_EQ(a.Size(), 12);
  a.Reset(-5, 0);
  EXPECT_EQ(a.Size(), 0);
}

TEST(Command72, LoadFromBufferNeedsThirtySevenBytes) {
  TCommand72 c;
  TComBuffer shortBuffer(36);
  shortBuffer.Fill(0x11);
  c.LoadFromBuffer(&shortBuffer);
  EXPECT_EQ(c[0], 0);
  c.LoadFromBuffer(nullptr);
  EXPECT_EQ(c[0], 0);
  TComBuffer answer(40);
  for (int i = 0; i < 40; ++i) answer.SetByte(i, static_cast<uint8_t>(i + 1));
  c.LoadFromBuffer(&answer);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c.FamilyCode(), 7);
  EXPECT_EQ(c.ProductCode(), 8);
  EXPECT_EQ(c[36], 37);
  TCommand72 d;
  d.Assign(c);
  EXPECT_EQ(std::memcmp(d.Data(), c.Data(), 37), 0);
  EXPECT_THROW(c[37], std::out_of_range);
}

// ---- the protocol thread ----------------------------------------------------------------

class TTestProtocol : public TProtocol {
 public:
  std::vector<std::string> Reports;
  TTestProtocol() {
    OnTimeStart = [this](int32_t s) { Reports.push_back("start " + std::to_string(s)); };
    OnTime = [this](int32_t s) { Reports.push_back(std::to_string(s)); };
    OnTimeStop = [this] { Reports.push_back("stop"); };
  }

 protected:
  void Execute() override {}
};

TEST(Protocol, CreatedState) {
  TTestProtocol p;
  EXPECT_FALSE(p.Started());
  EXPECT_TRUE(p.FreeOnTerminate());
  EXPECT_EQ(p.FCrc16, 0);
  EXPECT_EQ(p.FStopping, 0);
  EXPECT_EQ(p.FResult, 0);
  EXPECT_TRUE(p.FModuleBlocks.empty());
  EXPECT_EQ(p.FBufferIn.Size(), 0);
  EXPECT_EQ(p.FBufferOut.Size(), 0);
  EXPECT_FALSE(p.FStopEvent.IsSet());
}

TEST(Protocol, StopSetsTheEventAndTerminates) {
  TTestProtocol p;
  p.Stop();
  EXPECT_TRUE(p.FStopEvent.IsSet());
  EXPECT_TRUE(p.Terminated());
}

TEST(Protocol, ResetBuffersResetsBoth) {
  TTestProtocol p;
  p.ResetBuffers(5, 0xAA);
  EXPECT_EQ(test::BytesOf(p.FBufferIn), std::vector<uint8_t>(5, 0xAA));
  EXPECT_EQ(test::BytesOf(p.FBufferOut), std::vector<uint8_t>(5, 0xAA));
}

struct WaitCase {
  int32_t ms;
  std::vector<std::string> reports;
};

TEST(Protocol, WaitWithProgressReports) {
  platform::TTimeScaleGuard fast(1000);
  const WaitCase cases[] = {
      {0, {"start 0", "stop"}},
      {999, {"start 0", "stop"}},
      {3000, {"start 3", "2", "1", "0", "stop"}},
      {2500, {"start 2", "1", "0", "0", "stop"}},  // whole seconds: three of them
  };
  for (const auto& c : cases) {
    TTestProtocol p;
    const uint32_t start = platform::GetTickCount();
    EXPECT_EQ(p.WaitWithProgress(c.ms, true), resSuccess) << c.ms;
    const uint32_t took = platform::TicksSince(start);
    EXPECT_EQ(p.Reports, c.reports) << c.ms;
    EXPECT_GE(took, static_cast<uint32_t>(c.ms)) << c.ms;
  }
}

TEST(Protocol, WaitWithoutReportCallsNothing) {
  platform::TTimeScaleGuard fast(1000);
  TTestProtocol p;
  EXPECT_EQ(p.WaitWithProgress(2000, false), resSuccess);
  EXPECT_TRUE(p.Reports.empty());
}

TEST(Protocol, StopFlagSetDuringTheWaitEndsItWithSix) {
  platform::TTimeScaleGuard fast(1000);
  TTestProtocol p;
  p.OnTime = [&p](int32_t left) {
    p.Reports.push_back(std::to_string(left));
    if (left == 597) p.FStopping = 1;
  };
  EXPECT_EQ(p.WaitWithProgress(600000, true), resStopped);
  EXPECT_EQ(p.Reports, (std::vector<std::string>{"start 600", "599", "598", "597", "stop"}));
}

TEST(Protocol, StopRequestEndsALongWaitWithinMilliseconds) {
  TTestProtocol p;
  std::atomic<uint32_t> stoppedAt{0};
  std::thread stopper([&] {
    platform::Sleep(20);
    stoppedAt = platform::GetTickCount();
    p.FStopping = 1;
  });
  const uint8_t r = p.WaitWithProgress(60000, true);
  const uint32_t endedAt = platform::GetTickCount();
  stopper.join();
  EXPECT_EQ(r, resStopped);
  EXPECT_LT(platform::TickDiff(endedAt, stoppedAt), 100u);
  EXPECT_EQ(p.Reports.back(), "stop");
}

TEST(Protocol, AlreadyStoppedShortWaitSleepsOnce) {
  TTestProtocol p;
  p.FStopping = 1;
  EXPECT_EQ(p.WaitWithProgress(500, false), resStopped);
}

// ---- module blocks -------------------------------------------------------------------

std::unique_ptr<TProductInfo> Product(const std::string& serial, uint8_t format, uint8_t family, uint8_t code,
                                      uint8_t extra) {
  auto p = std::make_unique<TProductInfo>();
  p->SerialNumber = serial;
  p->SerialFormat = format;
  p->FamilyCode = family;
  p->ProductCode = code;
  p->Processors.GetProcessorInfo(0)->Extra = extra;
  return p;
}

TEST(ModuleBlocks, EmptyListGivesNoBlocks) {
  TTestProtocol p;
  p.FModuleBlocks.resize(3);
  TProductInfoList none;
  p.BuildModuleBlocks(none);
  EXPECT_TRUE(p.FModuleBlocks.empty());
}

TEST(ModuleBlocks, DecimalAndHexSerials) {
  TTestProtocol p;
  TProductInfoList list;
  list.Add(Product("123456", 0, 0x21, 0x05, 0x07));
  list.Add(Product("00A1B2C3", 1, 0x21, 0x05, 0x09));
  p.BuildModuleBlocks(list);
  ASSERT_EQ(p.FModuleBlocks.size(), 2u);
  // 123 * 256 + 456 = 0x7CC8
  EXPECT_EQ(p.FModuleBlocks[0].Bytes, (std::array<uint8_t, 8>{0, 0, 0x7C, 0xC8, 0x21, 0x05, 0x07, 0x2B}));
  // The processor byte is product 0's; the CRC-8 covers product 1's own byte.
  EXPECT_EQ(p.FModuleBlocks[1].Bytes, (std::array<uint8_t, 8>{0x00, 0xA1, 0xB2, 0xC3, 0x21, 0x05, 0x07, 0xEE}));
  uint8_t frame[10] = {};
  TProtocol::CopyModuleBlock(frame + 1, p.FModuleBlocks[1]);
  EXPECT_EQ(frame[0], 0);
  EXPECT_EQ(frame[1], 0x00);
  EXPECT_EQ(frame[8], 0xEE);
  EXPECT_EQ(frame[9], 0);
}

TEST(ModuleBlocks, SerialThatIsNotANumberRaisesAConversionError) {
  TTestProtocol p;
  TProductInfoList list;
  list.Add(Product("12X456", 0, 1, 2, 3));
  EXPECT_THROW(p.BuildModuleBlocks(list), platform::EConvertError);
  TProductInfoList hex;
  hex.Add(Product("ZZ", 1, 1, 2, 3));
  EXPECT_THROW(p.BuildModuleBlocks(hex), platform::EConvertError);
}

TEST(ModuleBlocks, SerialValues) {
  EXPECT_EQ(TProtocol::SerialValue("000001", 0), 1u);
  EXPECT_EQ(TProtocol::SerialValue("255255", 0), 255u * 256 + 255);
  EXPECT_EQ(TProtocol::SerialValue("FFFFFFFF", 1), 0xFFFFFFFFu);
  EXPECT_THROW(TProtocol::SerialValue("123", 0), platform::EConvertError);
}

// ---- log hook -------------------------------------------------------------------------

TEST(DebugLogHook, WithoutSinkNothingHappensWithSinkItReceivesThePair) {
  DebugLog(kDetectLogCategory, "unseen");
  std::vector<std::pair<int32_t, std::string>> seen;
  auto old = SetDebugLogSink([&](int32_t c, std::string_view t) { seen.emplace_back(c, std::string(t)); });
  DebugLog(kDetectLogCategory, "TDetect.Detect.Begin");
  SetDebugLogSink(old);
  DebugLog(1, "after");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 0x05010001);
  EXPECT_EQ(seen[0].second, "TDetect.Detect.Begin");
}

}  // namespace
}  // namespace ostrel
