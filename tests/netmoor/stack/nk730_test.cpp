// The NK730 module layer: packets as built and as read, against packets made
// by the module simulator's own code; then the layer over a real socket to
// the simulated module.
#include <gtest/gtest.h>

#include <memory>

#include "netmoor/core/channel_socket.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/nk730.h"
#include "sim/ip_module.h"
#include "sim/nk730_module.h"
#include "stack_helpers.h"

using namespace netmoor;
using stacktest::Bytes;
using stacktest::Get;
using stacktest::Put;

namespace {

constexpr int kWait = 10000;
const std::array<uint8_t, 16> kNoKey{};

// The checksum as the header table gives it, computed here on its own.
uint16_t SumXorLength(const Bytes& p) {
  uint32_t sum = 0;
  for (size_t i = 0; i < p.size(); ++i) sum += (i == 14 || i == 15) ? 0 : p[i];
  return static_cast<uint16_t>(sum ^ p.size());
}

struct NK730Layer : ::testing::Test {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_NK730 layer{&config};

  Bytes Prepare(TKvCustomMessage& m) {
    TKvMemoryStream s;
    EXPECT_EQ(layer.Prepare(&s, &m), 0u);
    return Get(layer.WorkStream());
  }
  uint32_t Feed(const Bytes& bytes, TKvCustomMessage* m) {
    TKvMemoryStream s;
    Put(s, bytes);
    return layer.Process(&s, m);
  }
};

TEST_F(NK730Layer, UserLabelPacketHasTheHeaderOfTheTable) {
  TKvNK730_UserLabelMessage label;
  label.SetUserLabel("DESK1");
  const Bytes p = Prepare(label);
  ASSERT_EQ(p.size(), 21u);
  const Bytes head = {0xAA, 0x05, 0x00, 0x03, 0x00, 0xF1, 0x00, 0x00, 0x00, 0x01, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 14), head);
  EXPECT_EQ(p[14] | (p[15] << 8), SumXorLength(p));
  EXPECT_EQ(Bytes(p.begin() + 16, p.end()), Bytes({'D', 'E', 'S', 'K', '1'}));
}

TEST_F(NK730Layer, EncipheredPayloadsAreWholeBlocksWithTheClearLengthInTheHeader) {
  layer.Encrypted = true;
  const struct {
    size_t payload;
    size_t packet;
  } cases[] = {{17, 48}, {32, 48}, {1, 32}, {0, 16}};
  for (const auto& c : cases) {
    TKvNK730_RawCommandMessage raw;
    Bytes data(c.payload);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    Put(raw.Data(), data);
    const Bytes p = Prepare(raw);
    ASSERT_EQ(p.size(), c.packet) << c.payload;
    EXPECT_EQ(p[1] | (p[2] << 8), static_cast<int>(c.payload));
    EXPECT_EQ(p[4] & 0x01, 1);
    EXPECT_EQ(p[3], 4) << "data goes to the message's destination";
    EXPECT_EQ(p[14] | (p[15] << 8), SumXorLength(p));
    // The module deciphers it under the same key.
    Bytes body(p.begin() + 16, p.end());
    const auto key = layer.KeyBuffer();
    for (size_t at = 0; at < body.size(); at += 16) sim::ModuleDecipherBlock(key, body.data() + at);
    body.resize(c.payload);
    EXPECT_EQ(body, data);
  }
}

TEST_F(NK730Layer, GarbageInFrontIsDroppedAndASplitPacketWaitsForItsRest) {
  TKvNK730_BaudRateMessage baud;
  const Bytes reply = sim::TNK730ModuleSim::MakePacket(0xFA, {0x07}, false, kNoKey);
  Bytes garbage = {0x10, 0xAA, 0x00, 0x55, 0x99};
  garbage.insert(garbage.end(), reply.begin(), reply.begin() + 10);
  EXPECT_EQ(Feed(garbage, &baud), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(baud.IsCompleted());
  EXPECT_EQ(Feed(Bytes(reply.begin() + 10, reply.end()), &baud), 0u);
  EXPECT_TRUE(baud.IsCompleted());
  EXPECT_EQ(baud.BaudRateType(), 7);
  EXPECT_EQ(layer.PendingBytes(), 0);
}

TEST_F(NK730Layer, BadHeadersAreRefusedWithTheirCodesAndDoNotWedgeTheLink) {
  TKvNK730_ReleaseMessage release;
  Bytes bad = sim::TNK730ModuleSim::MakePacket(0xF4, {0x01}, false, kNoKey, 0xFD);
  EXPECT_EQ(Feed(bad, &release), E_NK730_PACKET_DESTINATION);
  EXPECT_FALSE(release.IsCompleted());
  Bytes wrongSum = sim::TNK730ModuleSim::MakePacket(0xF4, {0x01}, false, kNoKey);
  wrongSum[14] ^= 0x01;
  EXPECT_EQ(Feed(wrongSum, &release), E_CN_STACK_INVALID_CRC);
  // A good packet right behind a bad one is still found.
  Bytes both = bad;
  const Bytes good = sim::TNK730ModuleSim::MakePacket(0xF4, {0x01}, false, kNoKey);
  both.insert(both.end(), good.begin(), good.end());
  EXPECT_EQ(Feed(both, &release), 0u);
  EXPECT_TRUE(release.IsCompleted());
  EXPECT_EQ(release.ResultCode(), 0);
}

TEST_F(NK730Layer, APeerCannotSwitchChecksumsOff) {
  TKvNK730_ReleaseMessage release;
  Bytes unchecked = sim::TNK730ModuleSim::MakePacket(0xF4, {0x01}, false, kNoKey);
  unchecked[14] = unchecked[15] = 0xEE;
  EXPECT_EQ(Feed(unchecked, &release), E_CN_STACK_INVALID_CRC);
  EXPECT_FALSE(release.IsCompleted());
  EXPECT_TRUE(layer.ChecksumOn);
  TKvNK730_AcquireMessage acquire;
  const Bytes p = Prepare(acquire);
  EXPECT_EQ(p[14] | (p[15] << 8), SumXorLength(p));
}

TEST_F(NK730Layer, GarbageWithoutPacketsStaysBounded) {
  TKvNK730_ReleaseMessage release;
  Bytes junk(100000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i % 2 ? 0xAA : i * 13);
  Feed(junk, &release);
  EXPECT_LT(layer.PendingBytes(), 2 * (16 + kNK730MaxPayload + 16));
  // A header declaring more than the layer takes is refused, not waited for.
  Bytes huge = sim::TNK730ModuleSim::MakePacket(0x00, {}, false, kNoKey);
  huge[1] = 0xFF;
  huge[2] = 0xFF;
  EXPECT_EQ(Feed(huge, &release), E_NK730_PACKET_LENGTH);
  EXPECT_EQ(layer.PendingBytes(), 0);
}

TEST_F(NK730Layer, PasswordOnlyLogOnSendsThePasswordAloneWithSubFunctionZero) {
  TKvNK730_ConnectMessage connect;
  EXPECT_TRUE(connect.Encrypted());
  EXPECT_EQ(connect.EncryptionType(), 1);
  EXPECT_FALSE(connect.InstallerMode());
  connect.SetPassword("4321");
  const Bytes p = Prepare(connect);
  ASSERT_EQ(p.size(), 32u);
  EXPECT_EQ(p[5], 0xF0);
  EXPECT_EQ(p[6], 0x00);
  EXPECT_EQ(p[1], 4);
  EXPECT_EQ(p[4], 0x01);
  Bytes body(p.begin() + 16, p.end());
  const std::array<uint8_t, 16> key = {'4', '3', '2', '1', 0xEE, 0xEE, 0xEE, 0xEE,
                                       0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  sim::ModuleDecipherBlock(key, body.data());
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 4), Bytes({'4', '3', '2', '1'}));
}

TEST_F(NK730Layer, LogOnWithAUserNameSendsTheBlockInClearWithItsPasswordFieldEnciphered) {
  TKvNK730_ConnectMessage connect;
  connect.SetUserName("tech");
  connect.SetPassword("4321");
  connect.SetInstallerMode(true);
  const Bytes p = Prepare(connect);
  ASSERT_EQ(p.size(), 16u + 66u);
  EXPECT_EQ(p[6], 0x01);
  EXPECT_EQ(p[4], 0x08) << "installer mode, not enciphered as a whole";
  const Bytes block(p.begin() + 16, p.end());
  EXPECT_EQ(block[0], 4);
  EXPECT_EQ(block[1], 4);
  EXPECT_EQ(Bytes(block.begin() + 2, block.begin() + 6), Bytes({'t', 'e', 'c', 'h'}));
  EXPECT_EQ(block[6], 0xEE);
  Bytes field(block.begin() + 34, block.end());
  const auto key = layer.KeyBuffer();
  sim::ModuleDecipherBlock(key, field.data());
  EXPECT_EQ(Bytes(field.begin(), field.begin() + 5), Bytes({'4', '3', '2', '1', 0xEE}));
}

TEST_F(NK730Layer, OverLongPasswordsAndNamesAreRefused) {
  TKvNK730_ConnectMessage connect;
  connect.SetPassword(std::string(17, 'p'));
  TKvMemoryStream s;
  EXPECT_EQ(layer.Prepare(&s, &connect), E_CN_NK730_CONNECT_FAILED);
  connect.SetPassword(std::string(16, 'p'));
  connect.SetUserName(std::string(33, 'u'));
  EXPECT_EQ(layer.Prepare(&s, &connect), E_CN_NK730_CONNECT_FAILED);
  connect.SetUserName(std::string(32, 'u'));
  EXPECT_EQ(layer.Prepare(&s, &connect), 0u);
}

TEST_F(NK730Layer, PanelKeepAliveWithDelayZeroSendsFiveAndRefusesEmptyData) {
  TKvNK730_PanelKeepAliveMessage keep;
  keep.SetEnable(true);
  TKvMemoryStream s;
  EXPECT_EQ(layer.Prepare(&s, &keep), E_NK730_DATA_LENGTH);
  Put(keep.Data(), {0x11, 0x22});
  const Bytes p = Prepare(keep);
  EXPECT_EQ(keep.Delay(), 5);
  EXPECT_EQ(p[6], 0);
  EXPECT_EQ(Bytes(p.begin() + 16, p.end()), Bytes({5, 0x11, 0x22, 0x11, 0x22}));
}

TEST_F(NK730Layer, ModuleAnswersSetTheirResultCodes) {
  struct TCase {
    std::unique_ptr<TKvCustomMessage> message;
    uint8_t command;
    Bytes payload;
    uint32_t code;
  };
  TCase cases[] = {
      {std::make_unique<TKvNK730_KeepAliveMessage>(), 0xF2, {0, 90, 0, 0, 0}, 0},
      {std::make_unique<TKvNK730_KeepAliveMessage>(), 0xF2, {2}, E_NK730_TESSARY_IN_USE},
      {std::make_unique<TKvNK730_AcquireMessage>(), 0xF3, {0, 'P', 'C', '2', 0xEE, 0xEE}, E_NK730_ACQUIRE_REFUSED},
      {std::make_unique<TKvNK730_ReleaseMessage>(), 0xF4, {0}, E_NK730_BAD_RESULT},
      {std::make_unique<TKvNK730_BaudRateMessage>(), 0xFA, {}, E_NK730_DATA_LENGTH},
      {std::make_unique<TKvNK730_IPDumpMessage>(), 0xD0, {3}, E_NK730_IPDUMP_INVALID_TYPE},
      {std::make_unique<TKvNK730_WebPageDisconnectMessage>(), 0xF7, {0}, E_CN_UNPACK_FAIL},
      {std::make_unique<TKvNK730_ReleaseMessage>(), 0xFD, {}, E_CN_NK730_UNSUPPORTED_REQUEST},
      {std::make_unique<TKvNK730_ReleaseMessage>(), 0xFE, {}, E_NK730_BAD_RESULT},
  };
  for (auto& c : cases) {
    TPIDXXXX_NK730 fresh(&config);
    TKvMemoryStream s;
    Put(s, sim::TNK730ModuleSim::MakePacket(c.command, c.payload, false, kNoKey));
    EXPECT_EQ(fresh.Process(&s, c.message.get()), 0u) << c.message->ClassName();
    EXPECT_EQ(static_cast<uint32_t>(c.message->ResultCode()), c.code) << c.message->ClassName();
  }
  EXPECT_EQ(static_cast<TKvNK730_KeepAliveMessage*>(cases[0].message.get())->SessionTimeOut(), 90u);
  EXPECT_EQ(static_cast<TKvNK730_AcquireMessage*>(cases[2].message.get())->CurrentUserLabel(), "PC2");
  // A reply of another command leaves the waiting message waiting.
  TKvNK730_ReleaseMessage release;
  EXPECT_EQ(Feed(sim::TNK730ModuleSim::MakePacket(0xF1, {1}, false, kNoKey), &release), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(release.IsCompleted());
}

TEST_F(NK730Layer, ConnectReplyGivesTheSessionKeyAndALaterOneWithAnotherKeyIsRefused) {
  TKvNK730_ConnectMessage connect;
  connect.SetPassword("1234");
  Prepare(connect);
  const std::array<uint8_t, 16> passwordKey = layer.KeyBuffer();
  Bytes record = {0};
  for (int i = 0; i < 16; ++i) record.push_back(static_cast<uint8_t>(0x40 + i));
  record.resize(25, 0x30);
  EXPECT_EQ(Feed(sim::TNK730ModuleSim::MakePacket(0xF0, record, true, passwordKey), &connect), 0u);
  EXPECT_EQ(connect.ResultCode(), 0);
  EXPECT_TRUE(layer.Connected);
  EXPECT_EQ(layer.KeyBuffer()[0], 0x40);
  // An enciphered session takes no clear data.
  TKvNK730_RawCommandMessage raw;
  EXPECT_EQ(Feed(sim::TNK730ModuleSim::MakePacket(0x00, {1, 2}, false, kNoKey), &raw), E_CN_UNPACK_FAIL);
  EXPECT_FALSE(raw.IsCompleted());
  const std::array<uint8_t, 16> session = layer.KeyBuffer();
  EXPECT_EQ(Feed(sim::TNK730ModuleSim::MakePacket(0x00, {1, 2}, true, session), &raw), 0u);
  EXPECT_EQ(Get(raw.Data()), Bytes({1, 2}));
  // The same key again is ignored; another key while connected is refused.
  EXPECT_EQ(Feed(sim::TNK730ModuleSim::MakePacket(0xF0, record, true, session), nullptr), S_CN_STACK_MORE_DATA);
  record[3] ^= 0xFF;
  EXPECT_EQ(Feed(sim::TNK730ModuleSim::MakePacket(0xF0, record, true, session), nullptr),
            E_CN_STACK_UNEXPECTED_COMMAND);
}

TEST_F(NK730Layer, RefusedLogOnReportsTheModulesReason) {
  const struct {
    uint8_t byte;
    uint32_t code;
  } cases[] = {{1, E_NK730_BAD_PASSWORD}, {2, E_NK730_TESSARY_IN_USE}, {3, E_NK730_WEB_PAGE_IN_USE},
               {4, 0x83000015u},          {255, E_NK730_USE_CONNECT_EX}, {9, E_NK730_BAD_RESULT}};
  for (const auto& c : cases) {
    TPIDXXXX_NK730 fresh(&config);
    TKvNK730_ConnectMessage connect;
    connect.SetEncrypted(false);
    TKvMemoryStream s;
    fresh.Prepare(&s, &connect);
    Bytes record(25, 0);
    record[0] = c.byte;
    Put(s, sim::TNK730ModuleSim::MakePacket(0xF0, record, false, kNoKey));
    EXPECT_EQ(fresh.Process(&s, &connect), 0u);
    EXPECT_EQ(static_cast<uint32_t>(connect.ResultCode()), c.code) << int(c.byte);
    EXPECT_FALSE(fresh.Connected);
  }
  // A success without its key is none.
  TPIDXXXX_NK730 fresh(&config);
  TKvNK730_ConnectMessage connect;
  TKvMemoryStream s;
  Put(s, sim::TNK730ModuleSim::MakePacket(0xF0, {0, 1, 2}, false, kNoKey));
  fresh.Process(&s, &connect);
  EXPECT_EQ(static_cast<uint32_t>(connect.ResultCode()), E_NK730_BAD_RESULT);
  EXPECT_FALSE(fresh.Connected);
}

TEST(NK730Messages, StreamAssignAndCodeNames) {
  RegisterNK730Messages();
  TKvVRG_ConnectMessage vrg;
  vrg.SetPassword("9876");
  TKvMemoryStream s;
  ASSERT_EQ(MessageToStream(&vrg, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  ASSERT_NE(dynamic_cast<TKvVRG_ConnectMessage*>(back.get()), nullptr);
  EXPECT_EQ(static_cast<TKvVRG_ConnectMessage*>(back.get())->Password(), "9876");

  TKvNK730_IPDumpMessage dump;
  dump.SetEnable(true);
  dump.SetDumpType(7);
  TKvNK730_IPDumpExMessage ex;
  ex.SetIPAddress("10.1.2.3");
  ex.SetIPPort(99);
  ex.Assign(dump);
  EXPECT_TRUE(ex.Enable());
  EXPECT_EQ(ex.DumpType(), 7);
  EXPECT_EQ(ex.IPAddress(), "10.1.2.3");
  EXPECT_EQ(ex.IPPort(), 99);

  TKvNK730_RawCommandMessage raw;
  ASSERT_EQ(MessageToStream(&raw, &s), platform::S_OK);
  TKvNK730_PanelKeepAliveMessage keep;
  Put(keep.Data(), {1, 2, 3});
  keep.SetDelay(9);
  ASSERT_EQ(MessageToStream(&keep, &s), platform::S_OK);
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* k = dynamic_cast<TKvNK730_PanelKeepAliveMessage*>(back.get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(Get(k->Data()), Bytes({1, 2, 3}));
  EXPECT_EQ(k->Delay(), 9);
  EXPECT_EQ(raw.GetResultCodeText(static_cast<int32_t>(E_NK730_ACQUIRE_REFUSED)), "E_NK730_ACQUIRE_REFUSED");
  EXPECT_EQ(raw.GetResultCodeText(static_cast<int32_t>(0x83000015u)), "E_NK730_USUPPORTED_ENCRYPTION");
}

// ---- Over a socket to the module -------------------------------------------------------------

struct NK730Link : ::testing::Test {
  sim::TNK730ModuleSim module;
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_NK730 layer{&config};
  std::unique_ptr<TKvChannelSocket> channel;

  void SetUp() override {
    module.UserName = "tech";
    module.Password = "2468";
    module.Start();
    channel = TKvChannel::Make<TKvChannelSocket>(false);
    channel->SetAddress("127.0.0.1");
    channel->SetPort(module.Port());
    ASSERT_TRUE(channel->Connect());
    ASSERT_EQ(channel->ConnectedEvent().WaitFor(kWait), platform::WAIT_OBJECT_0);
  }
  void TearDown() override {
    if (channel) channel->Terminate();
    channel.reset();
    module.Stop();
  }
  // Sends the message and feeds what comes back until it is completed.
  std::vector<uint32_t> Exchange(TKvCustomMessage& m) {
    TKvMemoryStream in;
    EXPECT_EQ(layer.Prepare(&in, &m), 0u);
    auto s = std::make_unique<TKvChannelStream>();
    Put(*s, Get(layer.WorkStream()));
    channel->QueueStreamTX().Push(std::move(s));
    std::vector<uint32_t> results;
    const platform::TDeadline deadline(kWait);
    while (!m.IsCompleted() && !deadline.Expired()) {
      if (platform::WaitForSingleObject(channel->QueueStreamRX().Handle(), 100) != platform::WAIT_OBJECT_0) continue;
      std::unique_ptr<platform::TMemoryStream> r(channel->QueueStreamRX().Pop());
      if (!r) continue;
      TKvMemoryStream bytes;
      Put(bytes, Bytes(r->Memory(), r->Memory() + r->Size()));
      results.push_back(layer.Process(&bytes, &m));
    }
    return results;
  }
};

TEST_F(NK730Link, LogOnWithUserNameThenAcquireAndLabelUnderTheSessionKey) {
  TKvNK730_ConnectMessage connect;
  connect.SetUserName("tech");
  connect.SetPassword("2468");
  Exchange(connect);
  ASSERT_TRUE(connect.IsCompleted());
  EXPECT_EQ(connect.ResultCode(), 0);
  EXPECT_TRUE(layer.Connected);
  EXPECT_EQ(layer.KeyBuffer(), module.SessionKey);

  module.QueueFault(sim::TNK730Fault::Split);
  TKvNK730_AcquireMessage acquire;
  const auto results = Exchange(acquire);
  ASSERT_TRUE(acquire.IsCompleted());
  EXPECT_EQ(acquire.ResultCode(), 0);
  EXPECT_TRUE(layer.Acquired);
  EXPECT_EQ(results.front(), S_CN_STACK_MORE_DATA) << "the first half alone";

  module.QueueFault(sim::TNK730Fault::Garbage);
  TKvNK730_UserLabelMessage label;
  label.SetUserLabel("BENCH");
  Exchange(label);
  EXPECT_EQ(label.ResultCode(), 0);
  const auto packets = module.Packets();
  ASSERT_EQ(packets.size(), 3u);
  for (const auto& p : packets) EXPECT_TRUE(p.ChecksumOk);
  EXPECT_EQ(packets[2].Flags() & 0x01, 1);
  EXPECT_EQ(packets[2].Payload, Bytes({'B', 'E', 'N', 'C', 'H'}));
}

TEST_F(NK730Link, WrongPasswordIsReported) {
  TKvNK730_ConnectMessage connect;
  connect.SetPassword("0000");
  Exchange(connect);
  EXPECT_EQ(static_cast<uint32_t>(connect.ResultCode()), E_NK730_BAD_PASSWORD);
  EXPECT_FALSE(layer.Connected);
}

}  // namespace

namespace {

// An inner handler standing in for the legacy panel and detection handlers:
// its packet is 0x37 and the data's first byte; an answer's first byte
// becomes the message's result.
class TFakeInner : public TPIDXXXX_Protocol {
 public:
  using TPIDXXXX_Protocol::TPIDXXXX_Protocol;
  uint32_t Prepare(TKvMemoryStream*, TKvCustomMessage* message) override {
    WorkStream().Clear();
    WorkStream().WriteByte(0x37);
    WorkStream().WriteByte(static_cast<uint8_t>(message->Tag()));
    return 0;
  }
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override {
    seen = Get(*stream);
    if (message && !seen.empty()) {
      message->SetResultCode(0x02000400 + seen[0]);
      message->SetCompleted();
    }
    return 0;
  }
  static inline Bytes seen;
};

struct NK730InnerStacks : ::testing::Test {
  void SetUp() override {
    for (uint8_t type : {csConfigSelectStack_Detect, csConfigSelectStack_Pravik_37})
      RegisterNK730InnerHandler(type, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TFakeInner>(c); });
  }
  void TearDown() override {
    for (uint8_t type : {csConfigSelectStack_Detect, csConfigSelectStack_Pravik_37}) RegisterNK730InnerHandler(type, {});
  }
  TPIDXXXX_Protocol_Config config;
};

TEST_F(NK730InnerStacks, LegacyStackWrapsTheInnerHandlersBytesAndHandsItTheAnswer) {
  EXPECT_EQ(CreateNK730Stack(csConfigSelectStack_Pravik_Variable, &config), nullptr) << "not registered";
  EXPECT_EQ(CreateNK730Stack(csConfigSelectStack_Unified_LW, &config), nullptr);
  auto stack = CreateNK730Stack(csConfigSelectStack_Pravik_37, &config);
  ASSERT_NE(dynamic_cast<TPIDXXXX_NK730_Pravik_37_Stack*>(stack.get()), nullptr);
  EXPECT_TRUE(stack->Connected) << "the module session is the panel's";
  stack->Initialize();
  TKvStreamMessage m;
  m.SetTag(0x42);
  m.SetIPPacketTimeout(2000);
  TKvMemoryStream s;
  ASSERT_EQ(stack->Prepare(&s, &m), 0u);
  const Bytes p = Get(stack->WorkStream());
  ASSERT_EQ(p.size(), 18u);
  EXPECT_EQ(p[5], 0x00);
  EXPECT_EQ(p[7], 100) << "2000 ms as the header's time-out byte";
  EXPECT_EQ(Bytes(p.begin() + 16, p.end()), Bytes({0x37, 0x42}));
  Put(s, sim::TNK730ModuleSim::MakePacket(0x00, {0x05, 0x99}, false, kNoKey, 0x04));
  EXPECT_EQ(stack->Process(&s, &m), 0u);
  EXPECT_EQ(m.ResultCode(), 0x02000405);
  EXPECT_EQ(TFakeInner::seen, Bytes({0x05, 0x99}));
}

TEST_F(NK730InnerStacks, DetectionStackDropsThePanelIdentifyPrefix) {
  auto stack = CreateNK730Stack(csConfigSelectStack_Detect, &config);
  ASSERT_NE(dynamic_cast<TPIDXXXX_NK730_AutoDetect_Stack*>(stack.get()), nullptr);
  TKvStreamMessage m;
  TKvMemoryStream s;
  Put(s, sim::TNK730ModuleSim::MakePacket(0x00, {0xDD, 0x72, 0x07, 0x08}, false, kNoKey, 0x04));
  EXPECT_EQ(stack->Process(&s, &m), 0u);
  EXPECT_EQ(TFakeInner::seen, Bytes({0x07, 0x08}));
  EXPECT_EQ(m.ResultCode(), 0x02000407);
}

}  // namespace
