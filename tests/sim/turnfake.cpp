/*
 * Answers STUN requests on each link TTcpServer hands to Serve, recording every decoded request by
 * method before deciding on an answer. A successful ConnectionBind turns that link into an echo
 * for the rest of its life. The records are shared by all links under FLock, so the counts that
 * choose silent and challenged requests run across the whole server. The answered transactions and
 * the bound state belong to one link.
 */
#include "sim/turnfake.h"

#include <algorithm>
#include <set>

#include "platform/clock.h"
#include "platform/turn_client.h"

namespace sim {

namespace {
std::string Text(const platform::TStunMessage& m, uint16_t type) { return m.GetText(type); }
}  // namespace

TFakeTurnServer::TFakeTurnServer(bool refuseBind) : TFakeTurnServer([&] {
  TOptions o;
  o.RefuseBind = refuseBind;
  return o;
}()) {}

TFakeTurnServer::TFakeTurnServer(const TOptions& options) : FOptions(options) {
  // FServer is made last and, being the last member, destroyed first, so the records Serve writes
  // to exist as long as the server object does.
  FServer = std::make_unique<TTcpServer>([this](TSocketLink& link) { Serve(link); });
}

int TFakeTurnServer::Count(uint16_t method) const {
  std::lock_guard g(FLock);
  auto it = FTicks.find(method);
  return it == FTicks.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<uint64_t> TFakeTurnServer::Ticks(uint16_t method) const {
  std::lock_guard g(FLock);
  auto it = FTicks.find(method);
  return it == FTicks.end() ? std::vector<uint64_t>{} : it->second;
}

// One request with a user name sets this for good; later ones without it do not clear it.
bool TFakeTurnServer::Signed(uint16_t method) const {
  std::lock_guard g(FLock);
  auto it = FSigned.find(method);
  return it != FSigned.end() && it->second;
}

std::vector<Bytes> TFakeTurnServer::Raw(uint16_t method) const {
  std::lock_guard g(FLock);
  auto it = FRaw.find(method);
  return it == FRaw.end() ? std::vector<Bytes>{} : it->second;
}

// Reads the fixed header to learn the size, then the body. A short read, an impossible size or a
// failed decode ends the connection without an answer.
void TFakeTurnServer::Serve(TSocketLink& link) {
  using namespace platform;
  std::set<std::array<uint8_t, 12>> answered;
  std::array<uint8_t, 12> boundId{};
  bool bound = false;
  for (;;) {
    if (bound) {
      // A relayed connection: late re-sends of the bind are dropped, the rest echoed.
      uint8_t b[4096];
      const int n = link.Read(b, sizeof b, 60000);
      if (n < 0) return;
      size_t at = 0;
      // Takes whole re-sent binds off the front, known by the transaction ID at byte 8 of the
      // header. If a 20-byte re-send is followed by 5 data bytes, at ends at 20 and only the 5 are
      // echoed.
      while (n - at >= stun::HeaderSize) {
        const size_t m = StunMessageSize(b + at);
        if (m < stun::HeaderSize || at + m > size_t(n) || !std::equal(boundId.begin(), boundId.end(), b + at + 8)) break;
        {
          std::lock_guard g(FLock);
          FTicks[stun::ConnectionBind].push_back(GetTickCount64());
          FRaw[stun::ConnectionBind].emplace_back(b + at, b + at + m);
        }
        ++FBinds;
        at += m;
      }
      if (at < size_t(n) && !link.Write(b + at, size_t(n) - at)) return;
      continue;
    }
    Bytes header = link.ReadExactly(stun::HeaderSize, 60000);
    if (header.size() != stun::HeaderSize) return;
    const size_t size = StunMessageSize(header.data());
    if (size < stun::HeaderSize) return;
    Bytes body = link.ReadExactly(size - stun::HeaderSize, 5000);
    if (body.size() != size - stun::HeaderSize) return;
    header.insert(header.end(), body.begin(), body.end());
    TStunMessage request;
    if (!TStunMessage::Decode(header.data(), header.size(), request)) return;
    ++FRequests;
    const bool isSigned = request.Find(stun::AttrUsername) != nullptr;
    int nth;
    {
      std::lock_guard g(FLock);
      FTicks[request.Method].push_back(GetTickCount64());
      FRaw[request.Method].push_back(header);
      if (isSigned) FSigned[request.Method] = true;
      // Taken under the same lock as the push, so two links cannot get the same number.
      nth = static_cast<int>(FTicks[request.Method].size());
    }
    if (request.Method == stun::ConnectionBind) ++FBinds;
    // Comes after the recording, so re-sends show up in Count, Ticks and Raw though they get no
    // second answer.
    if (answered.count(request.TransactionId)) continue;  // a re-send of one answered already
    const int silent = request.Method == stun::Allocate  ? FOptions.SilentAllocates
                       : request.Method == stun::Connect ? FOptions.SilentConnects
                       : request.Method == stun::ConnectionBind ? FOptions.SilentBinds
                                                                : 0;
    // A silenced request is not put into answered, so its re-send can still succeed. With
    // SilentAllocates 1, the first send is number 1 and ignored, and the re-send is number 2 and
    // answered.
    if (nth <= silent) continue;
    TStunMessage answer;
    answer.Method = request.Method;
    answer.TransactionId = request.TransactionId;
    answer.Class = stun::Success;
    bool challenge = false;
    if (request.Method == stun::Allocate) {
      // Silent requests do not use up challenges. With one silent and one challenged Allocate,
      // number 2 gets the 401 if unsigned, and number 3 is granted even without a user name.
      if (nth - FOptions.SilentAllocates <= FOptions.ChallengeAllocates && !isSigned) {
        challenge = true;
        answer.Class = stun::Error;
        answer.Add(stun::AttrErrorCode, {0, 0, 4, 1});  // 401
        const std::string realm = "fake.test", nonce = "n0nce";
        answer.Add(stun::AttrRealm, Bytes(realm.begin(), realm.end()));
        answer.Add(stun::AttrNonce, Bytes(nonce.begin(), nonce.end()));
      } else {
        answer.AddUint32(stun::AttrLifetime, FOptions.Lifetime);
      }
    } else if (request.Method == stun::Refresh) {
      answer.AddUint32(stun::AttrLifetime, FOptions.Lifetime);
    } else if (request.Method == stun::Connect) {
      answer.Add(stun::AttrConnectionId, {1, 2, 3, 4});
    } else if (request.Method == stun::ConnectionBind) {
      // Only this link waits here. Binds re-sent meanwhile stay unread until the answer is out,
      // then the bound branch drops them, or the answered set does after a refusal.
      if (FOptions.BindDelayMs) platform::Sleep(FOptions.BindDelayMs);
      if (FOptions.RefuseBind) {
        answer.Class = stun::Error;
        answer.Add(stun::AttrErrorCode, {0, 0, 4, 0});  // 400
      }
    } else {
      answer.Class = stun::Error;
      answer.Add(stun::AttrErrorCode, {0, 0, 4, 0});
    }
    answered.insert(request.TransactionId);
    std::vector<uint8_t> key;
    // The key comes from the name and realm the request itself carries. Without a password, or for
    // an unsigned request, the answer goes out unsigned.
    if (isSigned && !challenge && !FOptions.Password.empty())
      key = StunLongTermKey(Text(request, stun::AttrUsername), Text(request, stun::AttrRealm), FOptions.Password);
    Bytes wire = answer.Encode(key.empty() ? nullptr : &key);
    if (request.Method == stun::ConnectionBind && answer.IsSuccess()) {
      // One write for both lets the client find relayed data right behind the answer in a single
      // read.
      wire.insert(wire.end(), FOptions.AfterBind.begin(), FOptions.AfterBind.end());
      bound = true;
      boundId = request.TransactionId;
    }
    if (!link.Write(wire)) return;
  }
}

}  // namespace sim
