// A TURN server of our own for the failure paths a real one will not take on
// request: it grants any Allocate and Connect and answers ConnectionBind with
// an error when told to. One message per request, on any connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "sim/netserver.h"

namespace sim {

class TFakeTurnServer {
 public:
  explicit TFakeTurnServer(bool refuseBind);
  uint16_t Port() const { return FServer->Port(); }
  int Binds() const { return FBinds.load(); }
  int Requests() const { return FRequests.load(); }

 private:
  void Serve(TSocketLink& link);
  bool FRefuseBind;
  std::atomic<int> FBinds{0};
  std::atomic<int> FRequests{0};
  std::unique_ptr<TTcpServer> FServer;
};

}  // namespace sim
