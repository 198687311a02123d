#include "sim/turnfake.h"

#include "platform/turn_client.h"

namespace sim {

TFakeTurnServer::TFakeTurnServer(bool refuseBind) : FRefuseBind(refuseBind) {
  FServer = std::make_unique<TTcpServer>([this](TSocketLink& link) { Serve(link); });
}

void TFakeTurnServer::Serve(TSocketLink& link) {
  using namespace platform;
  for (;;) {
    Bytes header = link.ReadExactly(stun::HeaderSize, 10000);
    if (header.size() != stun::HeaderSize) return;
    const size_t size = StunMessageSize(header.data());
    if (size < stun::HeaderSize) return;
    Bytes body = link.ReadExactly(size - stun::HeaderSize, 5000);
    if (body.size() != size - stun::HeaderSize) return;
    header.insert(header.end(), body.begin(), body.end());
    TStunMessage request;
    if (!TStunMessage::Decode(header.data(), header.size(), request)) return;
    ++FRequests;
    TStunMessage answer;
    answer.Method = request.Method;
    answer.TransactionId = request.TransactionId;
    answer.Class = stun::Success;
    if (request.Method == stun::Allocate) {
      answer.AddUint32(stun::AttrLifetime, 600);
    } else if (request.Method == stun::Connect) {
      answer.Add(stun::AttrConnectionId, {1, 2, 3, 4});
    } else if (request.Method == stun::ConnectionBind) {
      ++FBinds;
      if (FRefuseBind) {
        answer.Class = stun::Error;
        answer.Add(stun::AttrErrorCode, {0, 0, 4, 0});  // 400
      }
    } else {
      answer.Class = stun::Error;
      answer.Add(stun::AttrErrorCode, {0, 0, 4, 0});
    }
    if (!link.Write(answer.Encode())) return;
  }
}

}  // namespace sim
