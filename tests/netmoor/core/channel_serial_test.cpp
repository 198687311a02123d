#include "netmoor/core/channel_serial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/result_codes.h"
#include "platform/serial.h"
#include "sim/pty.h"

using namespace netmoor;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWait = 5000;
constexpr int kCom = 161;
constexpr int kUnmapped = 169;

struct TProbe {
  platform::TEvent connected{true, false}, failed{true, false}, disconnected{true, false};
  std::atomic<uint32_t> failCode{0};
  std::atomic<int> failures{0};
  void Wire(TKvChannel& c) {
    c.OnConnected = [this](TKvChannel&) { connected.Set(); };
    c.OnConnectFailed = [this](TKvChannel&, uint32_t code) {
      failCode = code;
      ++failures;
      failed.Set();
    };
    c.OnDisconnected = [this](TKvChannel&) { disconnected.Set(); };
  }
};

std::unique_ptr<platform::TMemoryStream> WaitPacket(TKvChannel& c, uint32_t ms = kWait) {
  if (platform::WaitForSingleObject(c.QueueStreamRX().Handle(), ms) != platform::WAIT_OBJECT_0) return nullptr;
  return std::unique_ptr<platform::TMemoryStream>(c.QueueStreamRX().Pop());
}

Bytes Of(platform::TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

Bytes ReadExactly(sim::TPtyPort& pty, size_t n) {
  Bytes out;
  uint8_t buf[256];
  while (out.size() < n) {
    const int got = pty.Read(buf, static_cast<int>(std::min<size_t>(sizeof buf, n - out.size())), kWait);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

}  // namespace

struct TTimingCase {
  uint32_t baud;
  uint8_t byteSize;
  uint8_t stopBits;
  uint32_t msPerByte;
};

class SerialTimings : public ::testing::TestWithParam<TTimingCase> {};

TEST_P(SerialTimings, MSPerByteFromTheLine) {
  const auto& c = GetParam();
  EXPECT_EQ(ComputeMSPerByte(c.baud, c.byteSize, c.stopBits), c.msPerByte);
}

INSTANTIATE_TEST_SUITE_P(Rates, SerialTimings,
                         ::testing::Values(TTimingCase{9600, 8, 0, 21}, TTimingCase{115200, 8, 0, 20},
                                           TTimingCase{0, 8, 0, 5}, TTimingCase{300, 8, 0, 50},
                                           TTimingCase{1200, 8, 2, 28},   // 10 bits: 8.33 ms
                                           TTimingCase{2400, 7, 1, 24}));  // 8.5 bits: 3.54 ms

TEST(SerialChannel, ListedRatesOnly) {
  EXPECT_TRUE(IsListedBaudRate(9600));
  EXPECT_TRUE(IsListedBaudRate(4000000));
  EXPECT_FALSE(IsListedBaudRate(7200));
  EXPECT_FALSE(IsListedBaudRate(0));
}

class SerialChannelPty : public ::testing::Test {
 protected:
  sim::TPtyPort FPty{kCom};
  TKvPID0004ChannelFilter FFilter;
  std::unique_ptr<TKvChannelSerial> FChannel = TKvChannel::Make<TKvChannelSerial>();
  TProbe FProbe;

  void SetUp() override {
    FProbe.Wire(*FChannel);
    FChannel->SetSerialPort(kCom);
    FChannel->SetFilter(&FFilter);
  }
  void TearDown() override { FChannel->Terminate(); }
  void ConnectOk() {
    ASSERT_TRUE(FChannel->Connect());
    ASSERT_EQ(FProbe.connected.WaitFor(kWait), platform::WAIT_OBJECT_0);
    ASSERT_TRUE(FChannel->IsConnected());
  }
};

TEST_F(SerialChannelPty, TimingsPerRateReadBackFromThePort) {
  EXPECT_EQ(FFilter.ChannelType, TKvChannelType::ctChannelSerial);
  ConnectOk();
  auto& w = FChannel->Wrapper();
  EXPECT_EQ(w.AppliedBaudRate(), 9600u);
  EXPECT_EQ(FPty.Line().Baud, 9600);
  EXPECT_EQ(w.ReadIntervalTimeout(), 21u);
  EXPECT_EQ(w.ReadTotalTimeoutMultiplier(), 21u);
  EXPECT_EQ(w.ReadTotalTimeoutConstant(), 21u);
  EXPECT_EQ(w.WriteTotalTimeoutMultiplier(), 41u);
  EXPECT_EQ(w.WriteTotalTimeoutConstant(), 41u);

  // A new rate on the open port applies at once.
  FChannel->SetBaudRate(115200);
  EXPECT_EQ(FChannel->GetBaudRate(), 115200u);
  EXPECT_EQ(w.AppliedBaudRate(), 115200u);
  EXPECT_EQ(FPty.Line().Baud, 115200);
  EXPECT_EQ(w.ReadIntervalTimeout(), 20u);
  EXPECT_EQ(w.WriteTotalTimeoutConstant(), 40u);
}

TEST_F(SerialChannelPty, DataRoundTripThroughThePID0004Filter) {
  FChannel->SetBaudRate(115200);
  ConnectOk();
  // Device → channel: a direct link passes each read whole.
  const Bytes answer = {0x72, 0x01, 0x02, 0x03, 0xFF, 0x00};
  ASSERT_TRUE(FPty.Write(answer.data(), answer.size()));
  Bytes got;
  while (got.size() < answer.size()) {
    auto p = WaitPacket(*FChannel);
    ASSERT_TRUE(p) << "received " << got.size();
    const Bytes part = Of(*p);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, answer);

  // Channel → device.
  const Bytes request = {0x10, 0x20, 0x30, 0x00, 0xFE};
  auto s = std::make_unique<TKvChannelStream>();
  s->WriteBuffer(request.data(), static_cast<int32_t>(request.size()));
  FChannel->QueueStreamTX().Push(std::move(s));
  EXPECT_EQ(ReadExactly(FPty, request.size()), request);

  ASSERT_TRUE(FChannel->Disconnect());
  EXPECT_EQ(FProbe.disconnected.WaitFor(kWait), platform::WAIT_OBJECT_0);
  EXPECT_FALSE(FChannel->IsConnected());
}

TEST_F(SerialChannelPty, FramesCutWholeFromReadsThatDoNotMatchThem) {
  TKvCNChannelFilter cn;
  cn.FrameMaxSize = 1248;
  FChannel->SetFilter(&cn);
  FChannel->SetBaudRate(115200);
  ConnectOk();
  const Bytes a = {0xDE, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 0x12, 0x34};
  const Bytes b = {0xDE, 0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x56, 0x78, 0x9A};
  // Both frames and the start of a third in one write, then the rest.
  Bytes first = a;
  first.insert(first.end(), b.begin(), b.end());
  first.insert(first.end(), a.begin(), a.begin() + 4);
  ASSERT_TRUE(FPty.Write(first.data(), first.size()));
  ASSERT_TRUE(FPty.Write(a.data() + 4, a.size() - 4));
  for (const Bytes* want : {&a, &b, &a}) {
    auto p = WaitPacket(*FChannel);
    ASSERT_TRUE(p);
    EXPECT_EQ(Of(*p), *want);
  }
  FChannel->SetFilter(&FFilter);
}

TEST_F(SerialChannelPty, UnlistedRateRefusedAndPortClosed) {
  FChannel->SetBaudRate(7200);
  ASSERT_TRUE(FChannel->Connect());
  ASSERT_EQ(FProbe.failed.WaitFor(kWait), platform::WAIT_OBJECT_0);
  EXPECT_EQ(FProbe.failCode.load(), E_CN_CHNL_CONNECT_FAILED);
  EXPECT_EQ(FChannel->LastError, static_cast<uint32_t>(platform::ErrInvalidParameter));
  EXPECT_FALSE(FChannel->IsConnected());
  EXPECT_FALSE(FChannel->Wrapper().IsOpen());
  EXPECT_EQ(platform::ProbeComPort(kCom), 2);  // free again
  EXPECT_EQ(FProbe.connected.WaitFor(50), platform::WAIT_TIMEOUT);

  // The channel may be asked again with a listed rate.
  FChannel->SetBaudRate(19200);
  ConnectOk();
  EXPECT_EQ(FPty.Line().Baud, 19200);
  EXPECT_EQ(FProbe.failures.load(), 1);
}

TEST_F(SerialChannelPty, NothingWrittenWithoutConnectionOrPacket) {
  EXPECT_FALSE(FChannel->ExecuteWrite(true));  // not connected
  ConnectOk();
  EXPECT_FALSE(FChannel->ExecuteWrite(false));  // empty queue
  EXPECT_TRUE(FChannel->WriteDoneEvent().IsSet());
}

TEST(SerialChannel, AbsentPortFailsWithTheSystemError) {
  auto channel = TKvChannel::Make<TKvChannelSerial>();
  TProbe probe;
  probe.Wire(*channel);
  channel->SetSerialPort(kUnmapped);
  ASSERT_TRUE(channel->Connect());
  ASSERT_EQ(probe.failed.WaitFor(kWait), platform::WAIT_OBJECT_0);
  EXPECT_EQ(probe.failCode.load(), E_CN_CHNL_CONNECT_FAILED);
  EXPECT_EQ(channel->LastError, static_cast<uint32_t>(platform::ErrFileNotFound));
  EXPECT_FALSE(channel->IsConnected());
  channel->Terminate();
}
