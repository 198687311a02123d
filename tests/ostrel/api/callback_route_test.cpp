// The automatic call-back request over the real network library: the
// library front's export opens the listener connection in the spare slot,
// which connects to a call-back server on loopback, sends it network frames
// and closes itself, leaving the spare slot empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "platform/debug.h"
#include "sim/netserver.h"

namespace ostrel {
namespace {

TEST(CallBackRoute, TheAutomaticRequestReachesTheCallBackServerAndTheListenerEnds) {
  const auto oldSink = platform::SetDebugSink([](std::string_view) {});
  TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
  OstrelLibraryLoad();
  std::mutex lock;
  std::vector<uint8_t> heard;
  bool closed = false;
  // The call-back server records every byte until the PC closes its side.
  sim::TTcpServer server([&](sim::TSocketLink& link) {
    uint8_t buffer[512];
    for (;;) {
      const int n = link.Read(buffer, sizeof buffer, 20000);
      std::lock_guard g(lock);
      if (n < 0) {
        closed = true;
        return;
      }
      heard.insert(heard.end(), buffer, buffer + std::max(n, 0));
    }
  });
  TComParameters parameters;
  parameters.Medium = mdNetworkListener;
  parameters.SocketAddress.SetText("127.0.0.1");
  parameters.SocketPort = server.Port();
  parameters.CallbackAddress.SetText("203.0.113.1");
  parameters.CallbackPort = 3062;
  EXPECT_EQ(InitAutomaticGPRSCallback(&parameters), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard g(GCon->Lock());
      ended = GCon->CallBackConnection() == nullptr;
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE([&] {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard g(lock);
        if (closed) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }());
  {
    std::lock_guard g(lock);
    // A network frame at least (start byte 0xDE, PID 0000).
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[0], 0xDE);
    EXPECT_EQ(heard[1], 0x00);
    EXPECT_EQ(heard[2], 0x00);
  }
  OstrelLibraryUnload();
  TConnectionCN::SetLibraryFileForTesting("");
  platform::SetDebugSink(oldSink);
}

}  // namespace
}  // namespace ostrel
