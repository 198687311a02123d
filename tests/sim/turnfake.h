// A TURN server of our own for the failure paths a real one will not take on
// request: it grants any Allocate, Refresh and Connect, and can refuse the
// ConnectionBind, leave the first requests of a method unanswered, answer a
// bind late, challenge the first Allocates, grant a chosen lifetime and send
// bytes right behind the bind answer. After a bind it echoes the data
// connection as a relayed peer would. A re-sent request (same transaction)
// is answered once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/netserver.h"

namespace sim {

class TFakeTurnServer {
 public:
  struct TOptions {
    bool RefuseBind = false;
    uint32_t Lifetime = 600;
    // Requests of the method left without an answer (counted per send).
    int SilentAllocates = 0;
    int SilentConnects = 0;
    int SilentBinds = 0;
    // The bind answer comes this long (test clock) after the first bind.
    uint32_t BindDelayMs = 0;
    // The first Allocates get a 401 with realm and nonce. With a password,
    // signed requests are answered signed with the key of User/Password.
    int ChallengeAllocates = 0;
    std::string User = "kestrel";
    std::string Password;
    // Bytes sent in the same write as the bind answer.
    Bytes AfterBind;
  };
  explicit TFakeTurnServer(bool refuseBind);
  explicit TFakeTurnServer(const TOptions& options);
  uint16_t Port() const { return FServer->Port(); }
  int Binds() const { return FBinds.load(); }
  int Requests() const { return FRequests.load(); }
  // Requests of a method received (re-sends included), and when (GetTickCount64).
  int Count(uint16_t method) const;
  std::vector<uint64_t> Ticks(uint16_t method) const;
  // Whether the method's requests carried a user name.
  bool Signed(uint16_t method) const;
  // The raw bytes of the method's requests, in order.
  std::vector<Bytes> Raw(uint16_t method) const;

 private:
  void Serve(TSocketLink& link);
  TOptions FOptions;
  std::atomic<int> FBinds{0};
  std::atomic<int> FRequests{0};
  mutable std::mutex FLock;
  std::map<uint16_t, std::vector<uint64_t>> FTicks;
  std::map<uint16_t, std::vector<Bytes>> FRaw;
  std::map<uint16_t, bool> FSigned;
  std::unique_ptr<TTcpServer> FServer;
};

}  // namespace sim
