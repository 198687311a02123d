#include "netmoor/stack/pid_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/local_adapters.h"
#include "platform/hresult.h"
#include "stack_helpers.h"

using namespace netmoor;
using namespace stacktest;

namespace {

TEST(ProtocolConfig, DefaultsAndPIDList) {
  TPIDXXXX_Protocol_Config config;
  EXPECT_EQ(config.MaxDataSize, 1200);
  EXPECT_EQ(config.MaxPacketSize, 1248);
  EXPECT_EQ(config.GetBufferCapacity(), 1800);
  EXPECT_FALSE(config.EncryptionEnabled);
  EXPECT_EQ(config.PIDList().Size(), 30);
  for (uint16_t pid : {0x0000, 0x0002, 0x000C, 0x0012}) EXPECT_TRUE(config.HasPID(pid)) << pid;
  for (uint16_t pid : {0x0006, 0x0024, 0x0023}) EXPECT_FALSE(config.HasPID(pid)) << pid;
  config.SetPIDList(nullptr);  // nothing
  EXPECT_EQ(config.PIDList().Size(), 30);
  TKvMemoryStream empty;
  config.SetPIDList(&empty);
  EXPECT_FALSE(config.HasPID(0x0000));
  config.StreamingOptions = kStreamingUseMSBInSequence;
  EXPECT_TRUE(config.GetUseMSBInSequence());
}

TEST(ProtocolBase, WithoutAConfigEverythingIsSupported) {
  TPIDXXXX_Protocol bare(nullptr);
  EXPECT_TRUE(bare.IsPIDSupported(0x1234));
  EXPECT_TRUE(bare.IsEncryptionEnabled());
  EXPECT_EQ(bare.PID, 0xFFFF);
  EXPECT_EQ(bare.CurrentPID, 0xFFFF);
  EXPECT_EQ(bare.ProtocolVersionMajor, 1);
  TPIDXXXX_Protocol_Config config;
  TKvMemoryStream empty;
  config.SetPIDList(&empty);
  TPIDXXXX_Protocol h(&config);
  EXPECT_FALSE(h.IsPIDSupported(0x0000));
  EXPECT_FALSE(h.IsEncryptionEnabled());
  TKvMemoryStream s;
  TKvActionMessage m;
  EXPECT_EQ(h.Prepare(&s, &m), E_CN_PACK_FAIL);
  EXPECT_EQ(h.Process(&s, &m), E_CN_UNPACK_FAIL);
  Put(s, {1, 2});
  EXPECT_EQ(h.Process(&s, &m), platform::S_OK);
  EXPECT_EQ(Get(h.WorkStream()), Bytes({1, 2}));
  TKvBatchMessage batch;
  EXPECT_EQ(h.PrepareBatch(&s, &batch), E_CN_PACK_FAIL);  // no item
  EXPECT_EQ(h.ProcessBatch(&s, &batch), E_CN_UNPACK_FAIL);
  TByteArray mac;
  h.GetLocalMacAddress(mac);
  TByteArray first;
  GetFirstEthernetMac(first);
  EXPECT_EQ(mac, first);
}

TEST(ProtocolBase, StreamHelpers) {
  TKvMemoryStream s;
  Put(s, {1, 2, 3, 4, 5});
  EXPECT_TRUE(TPIDXXXX_Protocol::StreamDelete(&s, 1, 2));
  EXPECT_EQ(Get(s), Bytes({1, 4, 5}));
  EXPECT_TRUE(TPIDXXXX_Protocol::StreamDelete(&s, 0, 3));
  EXPECT_EQ(s.Size(), 0);
  EXPECT_FALSE(TPIDXXXX_Protocol::StreamDelete(nullptr, 0, 1));
  Put(s, {7, 8});
  TPIDXXXX_Protocol::StreamReserveHead(&s, 2);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(Get(s)[2], 7);
  EXPECT_EQ(s.Position(), 0);
  TPIDXXXX_Protocol::StreamRemoveHead(&s, 3);
  EXPECT_EQ(Get(s), Bytes({8}));
  s.SetPosition(0);
  EXPECT_EQ(TPIDXXXX_Protocol::StreamRemaining(&s), 1);
  EXPECT_EQ(TPIDXXXX_Protocol::StreamRemaining(nullptr), 0);
}

TEST(ProtocolBase, ChildEventsClimbToTheParentWithTheChildAsSender) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Protocol parent(&config), child(&config);
  int disconnects = 0;
  parent.OnDisconnect = [&](TPIDXXXX_Protocol&, int32_t) { ++disconnects; };
  TPIDXXXX_Protocol* sender = nullptr;
  std::unique_ptr<TKvPersistent> got;
  parent.OnQueueResult = [&](TPIDXXXX_Protocol& s, std::unique_ptr<TKvPersistent>& o) {
    sender = &s;
    got = std::move(o);
  };
  parent.ConnectChildEvents(child);
  parent.OnDisconnect = nullptr;  // a later change does not reach the child
  child.DoDisconnect(1);
  EXPECT_EQ(disconnects, 1);
  child.DoQueueResult(std::make_unique<TKvActionMessage>());
  EXPECT_EQ(sender, &child);
  EXPECT_NE(got, nullptr);
  // Unassigned events are skipped; the object is freed.
  TPIDXXXX_Protocol lone(&config);
  lone.DoQueueResult(std::make_unique<TKvActionMessage>());
  lone.DoNotify(3);
}

TEST(ProtocolProcessList, AddsOnceAndRemoves) {
  TPIDXXXX_Protocol_Process_List list;
  EXPECT_TRUE(list.Add(5));
  EXPECT_TRUE(list.Add(5));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.IndexOf(5), 0);
  EXPECT_TRUE(list.Remove(5));
  EXPECT_FALSE(list.Remove(5));
  EXPECT_EQ(list.IndexOf(5), -1);
}

TEST(ProtocolFactories, ChooseByTheEncipheredPID) {
  std::vector<uint16_t> made;
  for (uint16_t pid : {0x0002, 0x0024, 0x000A, 0x001A, 0x0020, 0x0022, 0x0021, 0x0023})
    RegisterPIDProtocol(pid, [&made, pid](TPIDXXXX_Protocol_Config* c) {
      made.push_back(pid);
      return std::make_unique<TFakeChild>(c, pid);
    });
  TPIDXXXX_Protocol_Config config;
  EXPECT_EQ(TPID0002_Validate_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x0002);
  EXPECT_EQ(TPID000A_Token_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x000A);
  EXPECT_EQ(TPID0020_EventControl_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x0020);
  EXPECT_EQ(TPID0021_LiveEvents_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x0021);
  TKvMemoryStream list;
  for (uint16_t pid : {0x0024, 0x001A, 0x0022, 0x0023}) list.WriteWord(pid);
  config.SetPIDList(&list);
  EXPECT_EQ(TPID0002_Validate_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x0024);
  EXPECT_EQ(TPID000A_Token_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x001A);
  EXPECT_EQ(TPID0020_EventControl_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x0022);
  EXPECT_EQ(TPID0021_LiveEvents_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x0023);
  for (uint16_t pid : {0x0002, 0x0024, 0x000A, 0x001A, 0x0020, 0x0022, 0x0021, 0x0023}) RegisterPIDProtocol(pid, {});
  EXPECT_EQ(TPID0002_Validate_Factory::CreateProtocol(nullptr, &config), nullptr);
  EXPECT_FALSE(IsPIDProtocolRegistered(0x0024));
}

// ---- The encryption prefix ------------------------------------------------------------

class TCryptHandler : public TPIDXXXX_Protocol_Crypt {
 public:
  using TPIDXXXX_Protocol_Crypt::TPIDXXXX_Protocol_Crypt;
};

TEST(CryptHandler, RoundTripWritesTypeAndPadCount) {
  TCryptHandler h(nullptr);
  h.SetEncryptionType(5);  // AES-128-ECB
  ASSERT_NE(h.GetCryptoAdapter(), nullptr);
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  h.GetCryptoAdapter()->SetKey(key, 16);
  h.SetCryptEnabled(true);
  TKvMemoryStream s;
  const Bytes plain = {0x10, 0x20, 0x30, 0x40, 0x50};
  Put(s, plain);
  ASSERT_FALSE(h.EncryptPayload(&s) & 0x80000000u);
  const Bytes wire = Get(s);
  ASSERT_EQ(wire.size(), 2u + 16u);
  EXPECT_EQ(wire[0], 5);
  EXPECT_EQ(wire[1], 11);  // pad bytes the cipher added
  EXPECT_EQ(s.Position(), 0);
  ASSERT_FALSE(h.DecryptPayload(&s) & 0x80000000u);
  EXPECT_EQ(Get(s), plain);
}

TEST(CryptHandler, CBCPaddingIsStrippedOnce) {
  TCryptHandler h(nullptr);
  h.SetEncryptionType(2);  // AES-128-CBC with its own padding
  ASSERT_NE(h.GetCryptoAdapter(), nullptr);
  const uint8_t key[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  h.GetCryptoAdapter()->SetKey(key, 16);
  h.SetCryptEnabled(true);
  for (size_t n : {1u, 15u, 16u, 33u}) {
    Bytes plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<uint8_t>(0xEE - i);  // ends like the fill byte
    TKvMemoryStream s;
    Put(s, plain);
    ASSERT_FALSE(h.EncryptPayload(&s) & 0x80000000u);
    ASSERT_FALSE(h.DecryptPayload(&s) & 0x80000000u) << n;
    EXPECT_EQ(Get(s), plain) << n;
  }
}

TEST(CryptHandler, WrongTypeAndShortPayloadGiveTheirCodes) {
  TCryptHandler h(nullptr);
  h.SetEncryptionType(5);
  h.SetCryptEnabled(true);
  TKvMemoryStream s;
  Put(s, {0x07});
  EXPECT_EQ(h.DecryptPayload(&s), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(Get(s), Bytes({0x07}));  // left as it was
  Put(s, Cat2({0x06, 0x00}, Bytes(16, 0x42)));
  EXPECT_EQ(h.DecryptPayload(&s), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(s.Size(), 18);  // not deciphered
}

TEST(CryptHandler, NegotiatedEncryptionWithoutAnAdapterFailsClosed) {
  TCryptHandler h(nullptr);
  TKvMemoryStream s;
  Put(s, {1, 2, 3});
  // Encryption off and no adapter: the payload passes unchanged.
  EXPECT_EQ(h.EncryptPayload(&s), platform::S_OK);
  EXPECT_EQ(Get(s), Bytes({1, 2, 3}));
  // An unknown type leaves no adapter; with encryption on nothing goes in clear.
  h.SetEncryptionType(0x63);
  EXPECT_EQ(h.GetCryptoAdapter(), nullptr);
  h.SetCryptEnabled(true);
  EXPECT_EQ(h.EncryptPayload(&s), E_CN_PACK_FAIL);
  EXPECT_EQ(Get(s), Bytes({1, 2, 3}));
  EXPECT_EQ(h.DecryptPayload(&s), E_CN_UNPACK_FAIL);
  // A stored session adapter is used as it is.
  auto adapter = SelectCryptoAdapter(5);
  h.SetCryptoAdapter(adapter.get());
  EXPECT_EQ(h.GetCryptoAdapter(), adapter.get());
  EXPECT_FALSE(h.EncryptPayload(&s) & 0x80000000u);
  EXPECT_EQ(Get(s)[0], 5);
}

}  // namespace
