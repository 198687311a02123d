#include <gtest/gtest.h>

#include <string>

#include "netmoor/core/debug_messages.h"
#include "netmoor/core/log_delegates.h"
#include "platform/sockets.h"

using namespace netmoor;

namespace {

struct AddressCase {
  const char* address;
  platform::HRESULT result;
};

class SocketDelegateAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SocketDelegateAddress, OnlyDottedLoopbackAddressesAreAccepted) {
  TKvDebugDelegateSocket d;
  EXPECT_EQ(d.Open(true, GetParam().address, 22000), GetParam().result) << GetParam().address;
  EXPECT_FALSE(d.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Addresses, SocketDelegateAddress,
                         ::testing::Values(AddressCase{"localhost", platform::E_INVALIDARG},
                                           AddressCase{"", platform::E_INVALIDARG},
                                           AddressCase{"127.0.0", platform::E_INVALIDARG},
                                           AddressCase{"127.0.0.1.5", platform::E_INVALIDARG},
                                           AddressCase{"256.0.0.1", platform::E_INVALIDARG},
                                           AddressCase{"127.0.0.1 ", platform::E_INVALIDARG},
                                           AddressCase{"10.0.0.1", platform::E_ACCESSDENIED},
                                           AddressCase{"192.168.0.1", platform::E_ACCESSDENIED},
                                           AddressCase{"8.8.8.8", platform::E_ACCESSDENIED},
                                           AddressCase{"0.0.0.0", platform::E_ACCESSDENIED}));

TEST(SocketDelegate, SendsBannerAndLinesOverUdp) {
  platform::TUDPBlockSocket server;
  ASSERT_TRUE(server.Bind("127.0.0.1", "0"));
  const int port = server.GetLocalSinPort();
  ASSERT_GT(port, 0);
  TKvDebugDelegateSocket d;
  ASSERT_EQ(d.Open(true, "127.0.0.1", static_cast<uint16_t>(port)), platform::S_OK);
  EXPECT_TRUE(d.IsOpen());
  std::string first = server.RecvPacket(5000);
  EXPECT_NE(first.find(" (FF:FF) " + std::string(80, '=') + "\n"), std::string::npos) << first;
  for (int i = 0; i < 3; ++i) server.RecvPacket(5000);  // the rest of the banner
  d.WriteLog(0x01010001, "hello");
  const std::string line = server.RecvPacket(5000);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.substr(line.size() - 15), " (01:01) hello\n");
  d.EndLog();
  EXPECT_FALSE(d.IsOpen());
  EXPECT_NE(server.RecvPacket(5000).find(std::string(80, '=')), std::string::npos);
  EXPECT_NE(server.RecvPacket(5000).find("LOG END DATE : "), std::string::npos);
}

TEST(SocketDelegate, TcpToAClosedPortGivesTheSocketError) {
  platform::TTCPBlockSocket probe;
  ASSERT_TRUE(probe.Bind("127.0.0.1", "0"));
  const int port = probe.GetLocalSinPort();
  probe.CloseSocket();  // nobody listens there now
  TKvDebugDelegateSocket d;
  const platform::HRESULT r = d.Open(false, "127.0.0.1", static_cast<uint16_t>(port));
  EXPECT_LT(r, 0);
  EXPECT_NE(r, platform::E_INVALIDARG);
  EXPECT_FALSE(d.IsOpen());
}

TEST(SocketDelegate, TcpListenerReceivesLines) {
  platform::TTCPBlockSocket listener;
  ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.Listen());
  const int port = listener.GetLocalSinPort();
  TKvDebugDelegateSocket d;
  ASSERT_EQ(d.Open(false, "127.0.0.1", static_cast<uint16_t>(port)), platform::S_OK);
  platform::TTCPBlockSocket peer;
  peer.Adopt(listener.Accept());
  d.WriteLog(0x04020024, "dump");
  d.EndLog();
  std::string all;
  for (std::string part; !(part = peer.RecvPacket(2000)).empty();) all += part;
  EXPECT_NE(all.find(" (04:02) dump\n"), std::string::npos);
  EXPECT_NE(all.find("LOG END DATE : "), std::string::npos);
}

TEST(SocketDelegate, MessageNamingAnotherHostIsRefused) {
  TKvDebugManager manager("/nonexistent-never-made");
  TKvDebugSocketMessage m;
  m.SetEnable(true);
  m.SetAddress("203.0.113.5");
  EXPECT_EQ(ApplyDebugMessage(&manager, &m), platform::E_ACCESSDENIED);
  EXPECT_FALSE(manager.GetSocketDebugDelegate()->Enabled());
  m.SetEnable(false);
  EXPECT_EQ(ApplyDebugMessage(&manager, &m), platform::S_OK);
}

}  // namespace
