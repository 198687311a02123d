// The GPRS connection with a fake host thread that owns the host window,
// fetches each frame on WM_QUILLON_RETRIEVING_DATA_TO_SEND and answers.
#include "ostrel/firmware/gprsconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/firmware/detect.h"
#include "ostrel/firmware/gprs_fake_host.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/ip_test_util.h"
#include "platform/clock.h"
#include "platform/streams.h"
#include "sim/identify_device.h"
#include "sim/ip_module.h"

namespace ostrel {
namespace {

using sim::Bytes;

using test::TDelivery;
using test::TFakeHost;

// CRC-16 (reflected 0xA001, start 0xFFFF), bit by bit.
uint16_t ReferenceCrc16(const uint8_t* d, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= d[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

class GPRSConnection : public ::testing::Test {
 protected:
  TConnectionGPRS* Open(bool encrypted = false) {
    RegisterGPRSConnection();
    TComParameters p;
    p.Medium = mdGPRSHost;
    p.Encrypted = encrypted ? 1 : 0;
    EXPECT_EQ(FManager.OpenConnection(p), resSuccess);
    auto* c = dynamic_cast<TConnectionGPRS*>(FManager.GetConnection());
    EXPECT_NE(c, nullptr);
    return c;
  }
  void TearDown() override { FManager.CloseConnection(true, 10000); }

  // The module's answer frame (unenciphered unless a key is given).
  Bytes Reply(uint8_t command, const Bytes& payload, const std::array<uint8_t, 16>* key = nullptr) {
    return FModule.ReplyFrame(command, payload, key != nullptr, key ? *key : std::array<uint8_t, 16>{});
  }

  platform::TTimeScaleGuard FScale{100};
  test::TDebugCapture FDebug;
  sim::TIPModuleSim FModule;  // only its frame builder
  TConnectionManager FManager;
};

TEST_F(GPRSConnection, ConstructedState) {
  {
    TConnectionGPRS fresh;  // the manager copies the host's parameters over these
    EXPECT_EQ(fresh.FParameters.Timeout, 18000);
  }
  TConnectionGPRS* c = Open();
  EXPECT_EQ(c->FConnectionType, ctGPRS);
  EXPECT_EQ(c->Connect(), resSuccess);
  EXPECT_EQ(c->Reconnect(), resSuccess);
  EXPECT_EQ(c->Login(), resSuccess);
  EXPECT_EQ(c->Disconnect(), resSuccess);  // never connected: nothing sent
}

TEST_F(GPRSConnection, EventFramesAreSkipped) {
  Bytes event37(37, 0);
  event37[0] = 0xE5;
  Bytes long40(40, 0x11);
  long40[0] = 0xE2;
  Bytes short37(37, 0x22);
  short37[0] = 0xE1;
  TFakeHost host(FManager, [&](const Bytes&) {
    return std::vector<TDelivery>{{Reply(0, short37), true}, {event37, false}, {Reply(0, long40), false},
                                  {Reply(0, {0x42, 0x43}), false}};
  });
  TConnectionGPRS* c = Open();
  TComBuffer send, receive;
  send.Reset(2, 7);
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  ASSERT_EQ(receive.Size(), 2);
  EXPECT_EQ(receive.Memory()[0], 0x42);
  ASSERT_EQ(host.Heard().size(), 1u);
  EXPECT_EQ(host.Heard()[0].Frame, Bytes({0xAA, 2, 0, 4, 0x08, 0, 0, 10, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 7, 7}));
}

TEST_F(GPRSConnection, EndlessEventsDoNotExtendTheReplyWait) {
  Bytes event37(37, 0);
  event37[0] = 0xE0;
  TFakeHost host(FManager, [&](const Bytes&) {
    std::vector<TDelivery> many;
    for (int i = 0; i < 400; ++i) many.push_back({event37, false});
    return many;
  });
  TConnectionGPRS* c = Open();
  TComBuffer send, receive;
  send.Reset(1, 1);
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resTimeout);
  EXPECT_GE(platform::TicksSince(start), 18000u);
  EXPECT_LT(platform::TicksSince(start), 90000u);
}

TEST_F(GPRSConnection, AReplyDeliveredInsideTheHandlerIsNotLost) {
  TFakeHost host(FManager, [&](const Bytes&) { return std::vector<TDelivery>{{Reply(0, {0x5A}), true}}; });
  platform::TTimeScaleGuard slower(5);  // a lost reply would take the whole 18 s wait
  TConnectionGPRS* c = Open();
  TComBuffer send, receive;
  send.Reset(1, 1);
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  EXPECT_LT(platform::TicksSince(start), 18000u);
  ASSERT_EQ(receive.Size(), 1);
  EXPECT_EQ(receive.Memory()[0], 0x5A);
}

// The host hands over an event and the answer before the link has read the
// first: both arrive whole and in order; past the bound a chunk is refused.
TEST_F(GPRSConnection, AnswersPassedBeforeTheFirstIsReadWaitInOrder) {
  Bytes event37(37, 0);
  event37[0] = 0xE5;
  TFakeHost host(FManager, [&](const Bytes&) {
    return std::vector<TDelivery>{{event37, true}, {Reply(0, {0x42, 0x43}), true}};
  });
  TConnectionGPRS* c = Open();
  TComBuffer send, receive;
  send.Reset(1, 1);
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  EXPECT_LT(platform::TicksSince(start), 18000u);
  ASSERT_EQ(receive.Size(), 2);
  EXPECT_EQ(receive.Memory()[0], 0x42);
  EXPECT_EQ(receive.Memory()[1], 0x43);
  // Nobody reads any more: the queue fills, then refuses.
  const uint8_t chunk[] = {1, 2, 3};
  for (size_t i = 0; i < TConnectionGPRS::kHostQueueChunks; ++i)
    EXPECT_TRUE(TConnectionGPRS::PassDataReceived(FManager, chunk, 3));
  EXPECT_FALSE(TConnectionGPRS::PassDataReceived(FManager, chunk, 3));
}

TEST_F(GPRSConnection, CallBackRequestCarriesTheAddressPortAndCrc) {
  TFakeHost host(FManager, nullptr);
  TConnectionGPRS* c = Open();
  c->FParameters.CallbackAddress.SetText("192.168.1.20");
  c->FParameters.CallbackPort = 10000;
  EXPECT_EQ(c->Send_ModuleCallBackRequest(), resSuccess);
  ASSERT_EQ(host.Heard().size(), 1u);
  Bytes expected = {0xDE, 0, 0, 16, 0, 0, 0, 4, 0x14, 0x01, 0xA8, 0xC0, 0x10, 0x27};
  const uint16_t crc = ReferenceCrc16(expected.data(), expected.size());
  expected.push_back(uint8_t(crc));
  expected.push_back(uint8_t(crc >> 8));
  EXPECT_EQ(host.Heard()[0].Frame, expected);
}

TEST_F(GPRSConnection, RefusalFrameSticksAndMarksLaterKeepAlives) {
  const Bytes refusal = {0xAA, 0, 0, 1, 0, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int calls = 0;
  TFakeHost host(FManager, [&](const Bytes&) {
    return std::vector<TDelivery>{{++calls == 1 ? refusal : Reply(242, {0}), true}};
  });
  TConnectionGPRS* c = Open();
  TComBuffer send, receive;
  send.Reset(1, 1);
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resRefusalFrame);
  EXPECT_EQ(c->Connect(), resRefusalFrame);
  EXPECT_EQ(c->SendKeepAliveRequest(), resSuccess);
  EXPECT_EQ(c->Connect(), resRefusalFrame);
  ASSERT_EQ(host.Heard().size(), 2u);
  EXPECT_EQ(host.Heard()[0].SendFlag, 0u);
  EXPECT_EQ(host.Heard()[1].SendFlag, 1u);
}

TEST_F(GPRSConnection, KeepAliveStatusesAndDeferredStarts) {
  uint8_t status = 0;
  TFakeHost host(FManager, [&](const Bytes&) { return std::vector<TDelivery>{{Reply(242, {status}), true}}; });
  TConnectionGPRS* c = Open();
  const std::pair<uint8_t, uint8_t> rows[] = {{0, 2}, {1, 61}, {2, 60}, {9, 3}};
  for (auto [s, result] : rows) {
    status = s;
    EXPECT_EQ(c->SendKeepAliveRequest(), result) << int(s);
  }
  status = 1;
  c->FScanDuringCallBack = 1;
  EXPECT_EQ(c->SendKeepAliveRequest(), resSuccess);  // the exchange's own result
  c->FProgDuringCallBack = 1;
  EXPECT_EQ(c->SendKeepAliveRequest(), resSuccess);
  EXPECT_EQ(c->FScanDuringCallBack, 0);
  EXPECT_EQ(c->FProgDuringCallBack, 0);
  for (int i = 0; i < 500 && host.Posted().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(host.Posted(), (std::vector<platform::UINT>{WM_GPRS_RESTART_SCAN, WM_GPRS_RESTART_TRANSFER}));
}

TEST_F(GPRSConnection, IdleKeepAliveGoesOutEveryTenSecondsWhenEnabled) {
  TFakeHost host(FManager, [&](const Bytes&) { return std::vector<TDelivery>{{Reply(242, {0}), true}}; });
  Open();
  const auto waitVirtual = [](uint32_t ms) {
    const uint32_t start = platform::GetTickCount();
    while (platform::TicksSince(start) < ms) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitVirtual(25000);
  EXPECT_EQ(host.CountCommand(242), 0u);  // not enabled
  FManager.FKeepAliveEnabled = 1;
  waitVirtual(35000);
  EXPECT_GE(host.CountCommand(242), 2u);
  EXPECT_LE(host.CountCommand(242), 5u);
}

TEST_F(GPRSConnection, EncipheredFramesUseTheHostsSessionKey) {
  const std::string keyText = "ABCDEFGHIJKLMNOP";
  std::array<uint8_t, 16> key;
  std::copy(keyText.begin(), keyText.end(), key.begin());
  Bytes seen;
  TFakeHost host(FManager, [&](const Bytes& frame) {
    Bytes plain = frame;
    for (size_t at = 16; at + 16 <= plain.size(); at += 16) sim::ModuleDecipherBlock(key, plain.data() + at);
    seen = plain;
    return std::vector<TDelivery>{{Reply(0, {9, 8, 7}, &key), true}};
  });
  std::copy(keyText.begin(), keyText.end(), FManager.FIPModuleInfo.Text.begin());
  TConnectionGPRS* c = Open(true);
  TComBuffer send, receive;
  send.Reset(17, 0x33);
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  ASSERT_EQ(seen.size(), 48u);
  EXPECT_EQ(seen[4], 0x09);
  EXPECT_EQ(Bytes(seen.begin() + 16, seen.begin() + 33), Bytes(17, 0x33));
  EXPECT_EQ(Bytes(seen.begin() + 33, seen.end()), Bytes(15, 0xEE));
  ASSERT_EQ(receive.Size(), 3);
  EXPECT_EQ(receive.Memory()[0], 9);
  EXPECT_EQ(c->FKeyTaken, 1);
}

TEST_F(GPRSConnection, BadAnswersAndAStopEndTheExchange) {
  Bytes overLong = Reply(0, {1});
  overLong[1] = 0xD0;
  overLong[2] = 0x07;  // 2000 bytes declared
  std::atomic<int> mode{0};
  TFakeHost host(FManager, [&](const Bytes&) {
    if (mode == 0) return std::vector<TDelivery>{{overLong, true}};
    return std::vector<TDelivery>{};
  });
  TConnectionGPRS* c = Open();
  TComBuffer send, receive;
  send.Reset(1, 1);
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resFailure);
  EXPECT_EQ(receive.Size(), 0);
  mode = 1;
  std::atomic<uint8_t> result{0};
  std::thread t([&] { result = c->TxRx(&send, &receive, 0, 0, 1, 0); });
  for (int i = 0; i < 1000 && host.Heard().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  c->Abort();
  t.join();
  EXPECT_EQ(result.load(), resStopped);
  EXPECT_EQ(c->SendKeepAliveRequest(), resStopped);
}

TEST_F(GPRSConnection, DetectFindsTheProductThroughTheHost) {
  sim::TIdentity identity;
  identity.Family = 0xA5;
  identity.Product = 0x14;
  const Bytes answer = sim::TIdentifyDevice::Answer(identity);
  std::atomic<int> baudIndex{0};
  TFakeHost host(FManager, [&](const Bytes& frame) {
    const Bytes payload(frame.begin() + 16, frame.begin() + 16 + (frame[1] | frame[2] << 8));
    if (frame[5] == mcSetBaud) {
      if (payload[0] < 8) baudIndex = payload[0];
      FModule.PanelBaudIndex = baudIndex.load();
      return std::vector<TDelivery>{{Reply(250, payload), true}};
    }
    FModule.PanelBaudIndex = baudIndex.load();
    const bool heard = baudIndex == 3 && payload == sim::TIdentifyDevice::Request();
    return std::vector<TDelivery>{{Reply(0, heard ? answer : Bytes{}), true}};
  });
  Open();
  TDetect detect;
  EXPECT_EQ(detect.Detect(), resSuccess);
  EXPECT_EQ(detect.FCommand.FamilyCode(), 0xA5);
  EXPECT_EQ(FManager.FFoundBaudIndex, 3);
}

}  // namespace
}  // namespace ostrel
