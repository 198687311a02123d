#include "netmoor/stack/pid0016.h"

#include <gtest/gtest.h>

#include <vector>

#include "netmoor/core/result_codes.h"
#include "netmoor/core/xxtea.h"
#include "sim/pid0016_device.h"
#include "stack_helpers.h"

using namespace netmoor;
using namespace stacktest;

namespace {

using TKey = TKvPID0016_Encryption::TKey;

// The per-packet key as the devices form it, from the mixed session key.
TKey ExpectedKey(const TKey& session, const Bytes& identifier, uint8_t mix) {
  uint8_t state[4] = {};
  for (size_t k = 0; k < identifier.size(); ++k) state[k % 4] = identifier[k] ^ mix;
  TKey key;
  for (size_t i = 0; i < 16; ++i) {
    key[i] = session[i] ^ state[i % 4] ^ TKvPID0016_Encryption::IndexValues[i];
    ++state[i % 4];
  }
  return key;
}

struct TPID0016Fixture : ::testing::Test {
  TPIDXXXX_Protocol_Config config;
  TKvPID0016_Encryption enc{&config};
  const Bytes id = {0x10, 0x20, 0x30, 0x40, 0x50};
  void SetUp() override {
    Put(enc.ModuleIdentifier(), id);
    Put(enc.HostModuleIdentifier(), id);
    enc.MixByte = 0x5C;
  }
};

TEST_F(TPID0016Fixture, MixedSessionDataRepeatsTheStream) {
  EXPECT_FALSE(enc.KeyReady);
  EXPECT_EQ(enc.SessionKey(), TKvPID0016_Encryption::BaseKey);
  TKvMemoryStream empty;
  EXPECT_EQ(enc.MixSessionData(&empty), E_PID0016_ENCRYPTION_KEY_FAILURE);
  TKvMemoryStream three;
  Put(three, {0x01, 0x02, 0x03});
  EXPECT_EQ(enc.MixSessionData(&three), S_PID0016_OK);
  EXPECT_TRUE(enc.KeyReady);
  const Bytes base = {0x3A, 0xC5, 0x7E, 0x1B, 0xD0, 0x66, 0xF2, 0x09, 0x8C, 0x4D, 0xB3, 0xE7, 0x15, 0xA2, 0x5F, 0xCB};
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(enc.SessionKey()[i], base[i] ^ (i % 3 + 1)) << i;
}

TEST_F(TPID0016Fixture, PacketBytesAndRoundTrip) {
  TKvMemoryStream three;
  Put(three, {0x01, 0x02, 0x03});
  enc.MixSessionData(&three);
  for (uint16_t inner : {uint16_t{0x07}, uint16_t{0x0123}}) {
    enc.InnerPID = inner;
    TKvMemoryStream s;
    Put(s, {0x07, 0xAA, 0xBB, 0xCC});
    ASSERT_EQ(enc.Prepare(&s, nullptr), S_PID0016_OK);
    const Bytes p = Get(s);
    ASSERT_GE(p.size(), 10u);
    EXPECT_EQ(p[0], 0x0E);
    const TKey key = ExpectedKey(enc.SessionKey(), id, 0x5C);
    std::vector<uint8_t> body(p.begin() + 2, p.end());
    ASSERT_GT(XXTEADecryptBytes(key, body, p[1]), 0);
    Bytes clear = {0x5A, 0xC3};
    if (inner < 0x80)
      clear.push_back(static_cast<uint8_t>(inner));
    else
      clear = Cat2(clear, {static_cast<uint8_t>(0x80 | (inner >> 8)), static_cast<uint8_t>(inner)});
    clear = Cat2(clear, {0xAA, 0xBB, 0xCC});
    EXPECT_EQ(Bytes(body.begin(), body.end()), clear) << inner;

    // Back through Process with the PID word in front.
    enc.InnerPID = 0xFFFF;
    Put(s, Cat2({0x16}, p));
    ASSERT_EQ(enc.Process(&s, nullptr), S_PID0016_OK);
    EXPECT_EQ(enc.InnerPID, inner);
    EXPECT_EQ(Get(s), Bytes(clear.begin() + 2, clear.end()));
  }
}

TEST_F(TPID0016Fixture, RefusedPacketsKeepTheStream) {
  const TKey key = ExpectedKey(enc.SessionKey(), id, 0x5C);
  auto packet = [&](uint8_t type, const Bytes& clear) {
    std::vector<uint8_t> body(clear.begin(), clear.end());
    uint8_t pad = 0;
    XXTEAEncryptBytes(key, body, pad);
    return Cat2({0x16, type, pad}, Bytes(body.begin(), body.end()));
  };
  struct TCase {
    const char* name;
    Bytes packet;
    uint32_t result;
  } cases[] = {
      {"type 0D", packet(0x0D, {0x5A, 0xC3, 0x07, 1}), E_PID0016_USUPPORTED_ENCRYPTION},
      {"bad integrity word", packet(0x0E, {0x5B, 0xC3, 0x07, 1}), E_PID0016_CYPHER_INTEGRITY_FAILURE},
      {"other PID word", {0x17, 0x0E, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, E_PID0016_GENERAL_FAILURE},
      {"no type bytes", {0x16, 0x0E}, E_PID0016_GENERAL_FAILURE},
      {"bad pad count", {0x16, 0x0E, 0x30, 1, 2, 3, 4, 5, 6, 7, 8}, E_PID0016_GENERAL_FAILURE},
  };
  for (const TCase& c : cases) {
    enc.InnerPID = 0x0042;
    TKvMemoryStream s;
    Put(s, c.packet);
    EXPECT_EQ(enc.Process(&s, nullptr), c.result) << c.name;
    EXPECT_EQ(Get(s), c.packet) << c.name;
    EXPECT_EQ(enc.InnerPID, 0x0042) << c.name;
  }
}

TEST_F(TPID0016Fixture, KeyFollowsIdentifiersAndMixByte) {
  const TKey a = enc.PacketKey(enc.ModuleIdentifier());
  EXPECT_EQ(enc.PacketKey(enc.ModuleIdentifier()), a);
  enc.MixByte = 0x5D;
  const TKey b = enc.PacketKey(enc.ModuleIdentifier());
  for (size_t i = 0; i < 16; ++i) EXPECT_NE(a[i], b[i]) << i;
  EXPECT_EQ(a, ExpectedKey(TKvPID0016_Encryption::BaseKey, id, 0x5C));
}

// Against the device end, written apart: each reads what the other enciphers.
TEST(PID0016Device, HostAndDeviceReadEachOthersPackets) {
  TPIDXXXX_Protocol_Config config;
  TKvPID0016_Encryption host{&config};
  sim::TPid0016Device device;
  const Bytes module = {0x4B, 0x01, 0x02, 0x03, 0x04, 0x05};
  const Bytes hostId = {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96};
  const Bytes session = {0x11, 0x22, 0x33, 0x44, 0x55};
  Put(host.ModuleIdentifier(), module);
  Put(host.HostModuleIdentifier(), hostId);
  device.ModuleIdentifier = module;
  device.HostIdentifier = hostId;
  TKvMemoryStream mix;
  Put(mix, session);
  ASSERT_EQ(host.MixSessionData(&mix), S_PID0016_OK);
  device.MixSessionData(session);
  for (uint8_t mixByte : {uint8_t{0x00}, uint8_t{0xA7}}) {
    host.MixByte = mixByte;
    device.MixByte = mixByte;
    for (uint16_t inner : {uint16_t{0x11}, uint16_t{0x0234}}) {
      const Bytes payload = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
      // Host to device.
      host.InnerPID = inner;
      TKvMemoryStream s;
      Put(s, Cat2({0x11}, payload));
      ASSERT_EQ(host.Prepare(&s, nullptr), S_PID0016_OK);
      uint16_t got = 0;
      Bytes data;
      uint8_t failure = 0xFF;
      ASSERT_TRUE(device.Decipher(Get(s), got, data, failure)) << int(failure);
      EXPECT_EQ(got, inner);
      EXPECT_EQ(data, payload);
      // Device to host.
      const Bytes reply = {0xC0, 0xC1, 0xC2};
      Put(s, device.Encipher(inner, reply));
      ASSERT_EQ(host.Process(&s, nullptr), S_PID0016_OK);
      EXPECT_EQ(host.InnerPID, inner);
      const Bytes word = inner < 0x80 ? Bytes{static_cast<uint8_t>(inner)}
                                      : Bytes{static_cast<uint8_t>(0x80 | (inner >> 8)), static_cast<uint8_t>(inner)};
      EXPECT_EQ(Get(s), Cat2(word, reply));
    }
  }
  // Another session key on the device: the host refuses the packet by its integrity word.
  device.MixSessionData({0x01});
  TKvMemoryStream s;
  Put(s, device.Encipher(0x11, {0x01, 0x02}));
  EXPECT_EQ(host.Process(&s, nullptr), E_PID0016_CYPHER_INTEGRITY_FAILURE);
}

}  // namespace
