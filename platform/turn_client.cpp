#include "platform/turn_client.h"

#include <nettle/hmac.h>
#include <nettle/md5.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/random.h"
#include "platform/socketread.h"

namespace platform {

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, uint16_t(v >> 16));
  Put16(b, uint16_t(v));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) << 16 | Get16(p + 2); }

// Type bits: method M11..M0 and class C1 C0 interleaved (RFC 5389 section 6).
uint16_t TypeOf(uint16_t method, uint16_t cls) {
  return uint16_t((method & 0x000F) | ((method & 0x0070) << 1) | ((method & 0x0F80) << 2) | cls);
}
uint16_t MethodOf(uint16_t type) {
  return uint16_t((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
}

std::array<uint8_t, 20> HmacSha1(const std::vector<uint8_t>& key, const uint8_t* data, size_t size) {
  hmac_sha1_ctx ctx;
  hmac_sha1_set_key(&ctx, key.size(), key.data());
  hmac_sha1_update(&ctx, size, data);
  std::array<uint8_t, 20> digest;
  hmac_sha1_digest(&ctx, digest.size(), digest.data());
  return digest;
}

}  // namespace

TStunMessage TStunMessage::NewRequest(uint16_t method) {
  TStunMessage m;
  m.Method = method;
  m.Class = stun::Request;
  RandomBytes(m.TransactionId.data(), m.TransactionId.size());
  return m;
}

void TStunMessage::Add(uint16_t type, std::vector<uint8_t> value) { Attributes.push_back({type, std::move(value)}); }

void TStunMessage::AddUint32(uint16_t type, uint32_t value) {
  std::vector<uint8_t> v;
  Put32(v, value);
  Add(type, std::move(v));
}

void TStunMessage::Remove(uint16_t type) {
  Attributes.erase(std::remove_if(Attributes.begin(), Attributes.end(), [&](const TStunAttribute& a) { return a.Type == type; }),
                   Attributes.end());
}

const TStunAttribute* TStunMessage::Find(uint16_t type) const {
  for (const TStunAttribute& a : Attributes)
    if (a.Type == type) return &a;
  return nullptr;
}

bool TStunMessage::GetUint32(uint16_t type, uint32_t& value) const {
  const TStunAttribute* a = Find(type);
  if (!a || a->Value.size() != 4) return false;
  value = Get32(a->Value.data());
  return true;
}

std::string TStunMessage::GetText(uint16_t type) const {
  const TStunAttribute* a = Find(type);
  return a ? std::string(a->Value.begin(), a->Value.end()) : std::string();
}

int TStunMessage::ErrorCode() const {
  const TStunAttribute* a = Find(stun::AttrErrorCode);
  if (!a || a->Value.size() < 4) return 0;
  return (a->Value[2] & 0x07) * 100 + a->Value[3];
}

std::vector<uint8_t> TStunMessage::Encode(const std::vector<uint8_t>* integrityKey) const {
  std::vector<uint8_t> out;
  Put16(out, TypeOf(Method, Class));
  Put16(out, 0);
  Put32(out, stun::MagicCookie);
  out.insert(out.end(), TransactionId.begin(), TransactionId.end());
  for (const TStunAttribute& a : Attributes) {
    if (integrityKey && a.Type == stun::AttrMessageIntegrity) continue;
    Put16(out, a.Type);
    Put16(out, uint16_t(a.Value.size()));
    out.insert(out.end(), a.Value.begin(), a.Value.end());
    while (out.size() % 4) out.push_back(0);
  }
  if (integrityKey) {
    const size_t length = out.size() - stun::HeaderSize + 24;
    out[2] = uint8_t(length >> 8);
    out[3] = uint8_t(length);
    const auto mac = HmacSha1(*integrityKey, out.data(), out.size());
    Put16(out, stun::AttrMessageIntegrity);
    Put16(out, 20);
    out.insert(out.end(), mac.begin(), mac.end());
  }
  const size_t length = out.size() - stun::HeaderSize;
  out[2] = uint8_t(length >> 8);
  out[3] = uint8_t(length);
  return out;
}

bool TStunMessage::Decode(const uint8_t* data, size_t size, TStunMessage& m) {
  if (!data || size < stun::HeaderSize || (data[0] & 0xC0) != 0) return false;
  if (Get32(data + 4) != stun::MagicCookie) return false;
  const size_t length = Get16(data + 2);
  if (length % 4 != 0 || stun::HeaderSize + length != size) return false;
  TStunMessage out;
  const uint16_t type = Get16(data);
  out.Method = MethodOf(type);
  out.Class = type & 0x0110;
  std::copy_n(data + 8, 12, out.TransactionId.begin());
  size_t at = stun::HeaderSize;
  while (at < size) {
    if (size - at < 4) return false;
    const uint16_t t = Get16(data + at);
    const size_t n = Get16(data + at + 2);
    const size_t padded = (n + 3) / 4 * 4;
    if (size - at - 4 < padded) return false;
    out.Attributes.push_back({t, std::vector<uint8_t>(data + at + 4, data + at + 4 + n)});
    at += 4 + padded;
  }
  m = std::move(out);
  return true;
}

bool TStunMessage::CheckIntegrity(const uint8_t* data, size_t size, const std::vector<uint8_t>& key) {
  if (!data || size < stun::HeaderSize) return false;
  size_t at = stun::HeaderSize;
  while (at + 4 <= size) {
    const uint16_t t = Get16(data + at);
    const size_t n = Get16(data + at + 2);
    if (t == stun::AttrMessageIntegrity) {
      if (n != 20 || at + 24 > size) return false;
      std::vector<uint8_t> copy(data, data + at);
      const size_t length = at - stun::HeaderSize + 24;
      copy[2] = uint8_t(length >> 8);
      copy[3] = uint8_t(length);
      const auto mac = HmacSha1(key, copy.data(), copy.size());
      return std::equal(mac.begin(), mac.end(), data + at + 4);
    }
    at += 4 + (n + 3) / 4 * 4;
  }
  return false;
}

size_t StunMessageSize(const uint8_t* header) {
  if ((header[0] & 0xC0) != 0 || Get32(header + 4) != stun::MagicCookie) return 0;
  return stun::HeaderSize + Get16(header + 2);
}

std::vector<uint8_t> StunLongTermKey(const std::string& username, const std::string& realm,
                                     const std::string& password) {
  const std::string text = username + ":" + realm + ":" + password;
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  std::vector<uint8_t> key(MD5_DIGEST_SIZE);
  md5_digest(&ctx, key.size(), key.data());
  return key;
}

std::vector<uint8_t> StunXorAddress(uint32_t address, uint16_t port) {
  std::vector<uint8_t> v = {0, 0x01};
  Put16(v, uint16_t(port ^ (stun::MagicCookie >> 16)));
  Put32(v, address ^ stun::MagicCookie);
  return v;
}

bool StunParseXorAddress(const std::vector<uint8_t>& value, uint32_t& address, uint16_t& port) {
  if (value.size() != 8 || value[1] != 0x01) return false;
  port = uint16_t(Get16(value.data() + 2) ^ (stun::MagicCookie >> 16));
  address = Get32(value.data() + 4) ^ stun::MagicCookie;
  return true;
}

int64_t TurnRefreshDueMs(int32_t lifetimeSeconds) {
  const int64_t lifetime = std::max<int64_t>(0, lifetimeSeconds) * 1000;
  return std::max<int64_t>({lifetime - 60000, lifetime / 2, 1000});
}

// ---- client ---------------------------------------------------------------------

TTurnClient::TTurnClient(TOptions options) : FOptions(std::move(options)) {}

TTurnResult TTurnClient::Receive(TBlockSocket& socket, const TStunMessage& request, TStunMessage& response,
                                 std::vector<uint8_t>& raw, uint32_t start) {
  for (;;) {
    raw.assign(stun::HeaderSize, 0);
    TReadResult r = RecvExactly(socket, raw.data(), int(raw.size()), start, FOptions.TimeoutMs, FOptions.Stop);
    if (r == TReadResult::Ok) {
      const size_t size = StunMessageSize(raw.data());
      if (size == 0 || size > 65535) return TTurnResult::Failed;
      raw.resize(size);
      r = RecvExactly(socket, raw.data() + stun::HeaderSize, int(size - stun::HeaderSize), start, FOptions.TimeoutMs,
                      FOptions.Stop);
    }
    if (r == TReadResult::Stopped) return TTurnResult::Stopped;
    if (r == TReadResult::TimedOut) return TTurnResult::TimedOut;
    if (r == TReadResult::Closed) return TTurnResult::Failed;
    if (!TStunMessage::Decode(raw.data(), raw.size(), response)) return TTurnResult::Failed;
    // Indications and answers to other transactions are not ours.
    if (response.IsResponse() && response.TransactionId == request.TransactionId && response.Method == request.Method)
      return TTurnResult::Ok;
  }
}

TTurnResult TTurnClient::Exchange(TBlockSocket& socket, const TStunMessage& request, TStunMessage& response,
                                  bool signed_) {
  const std::vector<uint8_t> wire = request.Encode(signed_ ? &FKey : nullptr);
  socket.SendTimeout = RealMsOf(FOptions.TimeoutMs);
  std::vector<uint8_t> raw;
  for (int sends = 0;; ++sends) {
    const uint32_t start = GetTickCount();
    if (socket.SendBuffer(wire.data(), int(wire.size())) != int(wire.size())) return TTurnResult::Failed;
    const TTurnResult r = Receive(socket, request, response, raw, start);
    if (r == TTurnResult::Ok) break;
    if (r != TTurnResult::TimedOut || sends >= FOptions.Resends) return r;
  }
  // An answer to a signed request is signed too, except a challenge for new credentials.
  if (signed_ && response.ErrorCode() != 401 && response.ErrorCode() != 438 &&
      !TStunMessage::CheckIntegrity(raw.data(), raw.size(), FKey))
    return TTurnResult::Failed;
  return TTurnResult::Ok;
}

TTurnResult TTurnClient::Transact(TBlockSocket& socket, TStunMessage request, TStunMessage& response) {
  FLastError = 0;
  int extra = 0;
  for (;;) {
    request.Remove(stun::AttrUsername);
    request.Remove(stun::AttrRealm);
    request.Remove(stun::AttrNonce);
    const bool signed_ = !FKey.empty();
    if (signed_) {
      request.Add(stun::AttrUsername, std::vector<uint8_t>(FOptions.Username.begin(), FOptions.Username.end()));
      request.Add(stun::AttrRealm, std::vector<uint8_t>(FRealm.begin(), FRealm.end()));
      request.Add(stun::AttrNonce, std::vector<uint8_t>(FNonce.begin(), FNonce.end()));
    }
    const TTurnResult r = Exchange(socket, request, response, signed_);
    if (r != TTurnResult::Ok) return r;
    if (response.IsSuccess()) return TTurnResult::Ok;
    FLastError = response.ErrorCode();
    const bool challenge = FLastError == 401 || FLastError == 438;
    if (!challenge || FOptions.Username.empty() || extra >= FOptions.MaxAuthAttempts) return TTurnResult::Refused;
    // A 401 to a signed request means the credentials are wrong: one more try with a fresh nonce at most.
    if (FLastError == 401 && signed_ && extra > 0) return TTurnResult::Refused;
    const std::string realm = response.GetText(stun::AttrRealm);
    const std::string nonce = response.GetText(stun::AttrNonce);
    if (nonce.empty() || (realm.empty() && FRealm.empty())) return TTurnResult::Refused;
    if (!realm.empty()) FRealm = realm;
    FNonce = nonce;
    FKey = StunLongTermKey(FOptions.Username, FRealm, FOptions.Password);
    // A fresh transaction for the new attempt.
    RandomBytes(request.TransactionId.data(), request.TransactionId.size());
    ++extra;
  }
}

TTurnResult TTurnClient::Allocate(TBlockSocket& control, uint32_t lifetime, uint32_t& granted) {
  TStunMessage request = TStunMessage::NewRequest(stun::Allocate);
  request.Add(stun::AttrRequestedTransport, {stun::TransportTcp, 0, 0, 0});
  request.AddUint32(stun::AttrLifetime, lifetime);
  TStunMessage response;
  const TTurnResult r = Transact(control, request, response);
  if (r == TTurnResult::Ok && !response.GetUint32(stun::AttrLifetime, granted)) granted = lifetime;
  return r;
}

TTurnResult TTurnClient::Refresh(TBlockSocket& control, uint32_t lifetime, uint32_t& granted) {
  TStunMessage request = TStunMessage::NewRequest(stun::Refresh);
  request.AddUint32(stun::AttrLifetime, lifetime);
  TStunMessage response;
  const TTurnResult r = Transact(control, request, response);
  if (r == TTurnResult::Ok && !response.GetUint32(stun::AttrLifetime, granted)) granted = lifetime;
  return r;
}

TTurnResult TTurnClient::Connect(TBlockSocket& control, const std::vector<uint8_t>& xorPeerAddress,
                                 std::array<uint8_t, 4>& connectionId) {
  TStunMessage request = TStunMessage::NewRequest(stun::Connect);
  request.Add(stun::AttrXorPeerAddress, xorPeerAddress);
  TStunMessage response;
  const TTurnResult r = Transact(control, request, response);
  if (r != TTurnResult::Ok) return r;
  const TStunAttribute* id = response.Find(stun::AttrConnectionId);
  if (!id || id->Value.size() != 4) return TTurnResult::Failed;
  std::copy_n(id->Value.begin(), 4, connectionId.begin());
  return TTurnResult::Ok;
}

TTurnResult TTurnClient::ConnectionBind(TBlockSocket& data, const std::array<uint8_t, 4>& connectionId) {
  TStunMessage request = TStunMessage::NewRequest(stun::ConnectionBind);
  request.Add(stun::AttrConnectionId, std::vector<uint8_t>(connectionId.begin(), connectionId.end()));
  TStunMessage response;
  return Transact(data, request, response);
}

}  // namespace platform
