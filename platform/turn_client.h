// The suite's one STUN/TURN client: STUN messages (RFC 5389) with long-term
// credentials (MESSAGE-INTEGRITY over HMAC-SHA1, key MD5(user:realm:pass)),
// and the TURN requests of a TCP relay (RFC 5766 Allocate and Refresh,
// RFC 6062 Connect and ConnectionBind) over our block sockets. Messages on a
// TCP connection are framed by their own length.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "platform/sync.h"

namespace platform {

namespace stun {
inline constexpr uint32_t MagicCookie = 0x2112A442;
inline constexpr size_t HeaderSize = 20;
// Methods.
enum : uint16_t {
  Binding = 0x001,
  Allocate = 0x003,
  Refresh = 0x004,
  CreatePermission = 0x008,
  Connect = 0x00A,
  ConnectionBind = 0x00B,
  ConnectionAttempt = 0x00C,
};
// Classes.
enum : uint16_t { Request = 0x000, Indication = 0x010, Success = 0x100, Error = 0x110 };
// Attributes.
enum : uint16_t {
  AttrUsername = 0x0006,
  AttrMessageIntegrity = 0x0008,
  AttrErrorCode = 0x0009,
  AttrLifetime = 0x000D,
  AttrXorPeerAddress = 0x0012,
  AttrRealm = 0x0014,
  AttrNonce = 0x0015,
  AttrXorRelayedAddress = 0x0016,
  AttrRequestedTransport = 0x0019,
  AttrXorMappedAddress = 0x0020,
  AttrConnectionId = 0x002A,
  AttrSoftware = 0x8022,
};
inline constexpr uint8_t TransportTcp = 6;
}  // namespace stun

struct TStunAttribute {
  uint16_t Type = 0;
  std::vector<uint8_t> Value;
};

class TStunMessage {
 public:
  // A request of the method with a fresh random transaction id.
  static TStunMessage NewRequest(uint16_t method);

  uint16_t Method = 0;
  uint16_t Class = stun::Request;
  std::array<uint8_t, 12> TransactionId{};
  std::vector<TStunAttribute> Attributes;

  void Add(uint16_t type, std::vector<uint8_t> value);
  void AddUint32(uint16_t type, uint32_t value);
  void Remove(uint16_t type);
  const TStunAttribute* Find(uint16_t type) const;
  bool GetUint32(uint16_t type, uint32_t& value) const;
  std::string GetText(uint16_t type) const;
  // class * 100 + number of ERROR-CODE; 0 without one.
  int ErrorCode() const;
  bool IsSuccess() const { return Class == stun::Success; }
  bool IsError() const { return Class == stun::Error; }
  bool IsResponse() const { return IsSuccess() || IsError(); }

  // The wire form. With a key, MESSAGE-INTEGRITY is appended last (any one
  // already present is replaced).
  std::vector<uint8_t> Encode(const std::vector<uint8_t>* integrityKey = nullptr) const;
  // Parses one whole message; false for anything that is not one (bad
  // cookie, length, attribute bounds, top bits set).
  static bool Decode(const uint8_t* data, size_t size, TStunMessage& message);
  // True when data holds a MESSAGE-INTEGRITY that matches the key.
  static bool CheckIntegrity(const uint8_t* data, size_t size, const std::vector<uint8_t>& key);
};

// Bytes of the message that begins with a 20-byte STUN header; 0 when the
// header is no STUN header.
size_t StunMessageSize(const uint8_t* header);
// The long-term credential key MD5(username ":" realm ":" password).
std::vector<uint8_t> StunLongTermKey(const std::string& username, const std::string& realm,
                                     const std::string& password);
// XOR-PEER-ADDRESS (and -MAPPED/-RELAYED) value of an IPv4 address and port
// (host order), and back.
std::vector<uint8_t> StunXorAddress(uint32_t address, uint16_t port);
bool StunParseXorAddress(const std::vector<uint8_t>& value, uint32_t& address, uint16_t& port);

// When a refresh of an allocation granted for the lifetime (seconds) is due,
// in ms: a minute before it expires, never sooner than half the lifetime and
// never sooner than 1 s.
int64_t TurnRefreshDueMs(int32_t lifetimeSeconds);

enum class TTurnResult {
  Ok,
  TimedOut,   // no whole answer within the time-out
  Refused,    // an error response (see LastErrorCode)
  Failed,     // send failure, closed socket, garbled or unauthentic answer
  Stopped,
};

// Requests of one TURN allocation. Long-term credentials are used when the
// server asks for them (401 with REALM and NONCE) and renewed on 438 (stale
// nonce), at most MaxAuthAttempts extra sends a request; without a user
// name such a request is refused. Responses to authenticated requests must
// carry a matching MESSAGE-INTEGRITY. A request left unanswered for the
// time-out is sent again, unchanged (same transaction), Resends times at
// most, so a late answer to an earlier send still counts.
class TTurnClient {
 public:
  struct TOptions {
    std::string Username;
    std::string Password;
    int MaxAuthAttempts = 2;
    uint32_t TimeoutMs = 5000;                 // per send, on the test clock
    int Resends = 0;
    TStopFlag* Stop = nullptr;  // non-zero: the request ends as stopped
  };
  explicit TTurnClient(TOptions options);

  // One request and its response on a connected socket.
  TTurnResult Transact(TBlockSocket& socket, TStunMessage request, TStunMessage& response);

  // Allocate with REQUESTED-TRANSPORT TCP; the granted LIFETIME (seconds).
  TTurnResult Allocate(TBlockSocket& control, uint32_t lifetime, uint32_t& granted);
  TTurnResult Refresh(TBlockSocket& control, uint32_t lifetime, uint32_t& granted);
  // Connect to the peer given as an XOR-PEER-ADDRESS value; the CONNECTION-ID.
  TTurnResult Connect(TBlockSocket& control, const std::vector<uint8_t>& xorPeerAddress,
                      std::array<uint8_t, 4>& connectionId);
  // On a new connection to the server: after Ok it carries the peer's bytes.
  TTurnResult ConnectionBind(TBlockSocket& data, const std::array<uint8_t, 4>& connectionId);

  int LastErrorCode() const { return FLastError; }
  bool Authenticated() const { return !FKey.empty(); }

 private:
  TTurnResult Exchange(TBlockSocket& socket, const TStunMessage& request, TStunMessage& response, bool signed_);
  TTurnResult Receive(TBlockSocket& socket, const TStunMessage& request, TStunMessage& response,
                      std::vector<uint8_t>& raw, uint32_t start);

  TOptions FOptions;
  std::string FRealm;
  std::string FNonce;
  std::vector<uint8_t> FKey;
  int FLastError = 0;
};

}  // namespace platform
