/*
 * Serves one simulated module over TCP and UDP, with a session for each connection or peer. Bytes
 * gather in that session's buffer, Take cuts whole packets off it, deciphers and records them,
 * Answer builds the replies, and Send writes them, shaped by at most one queued fault each. A
 * successful log-on moves the session from the key made of the password to SessionKey. FLock
 * guards the recorded packets, queued faults, TCP links and replaced identify frame, which test
 * threads and serving threads share.
 */
#include "sim/nk730_module.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "sim/eventdriven_device.h"
#include "sim/ip_module.h"
#include "sim/network_panel.h"

namespace sim {

namespace {

constexpr uint8_t kFill = 0xEE;

// Takes the first 16 bytes of the password and fills the rest: "1234" gives 31 32 33 34 and twelve
// bytes 0xEE. Characters past the sixteenth don't change the key.
std::array<uint8_t, 16> PasswordKey(const std::string& password) {
  std::array<uint8_t, 16> key;
  key.fill(kFill);
  std::copy_n(password.begin(), std::min<size_t>(16, password.size()), key.begin());
  return key;
}

}  // namespace

// Key starts as the password's key and becomes SessionKey after a log-on. Counter holds the
// counter of the last packet with a good checksum, so that replies carry it back.
struct TNK730ModuleSim::TSession {
  std::array<uint8_t, 16> Key;
  bool Enciphered = false;
  bool LoggedOn = false;
  uint8_t Counter = 1;
};

// Buffer keeps an unfinished packet until the peer's next datagram brings the rest.
struct TNK730ModuleSim::TUdpPeer {
  TSession Session;
  Bytes Buffer;
};

TNK730ModuleSim::TNK730ModuleSim() = default;
TNK730ModuleSim::~TNK730ModuleSim() { Stop(); }

void TNK730ModuleSim::Start(uint16_t port) {
  // The TCP server comes first because the UDP server is given the port it reports, which also
  // holds when port is 0.
  FServer = std::make_unique<TTcpServer>([this](TSocketLink& link) { Serve(link); }, port);
  // The same port number over UDP, each peer a session of its own.
  FUdp = std::make_unique<TUdpServer>(
      [this](const Bytes& d, const std::string& ip, uint16_t from) { return Datagram(d, ip, from); }, FServer->Port());
}

void TNK730ModuleSim::Stop() {
  if (FServer) FServer->Stop();
  FServer.reset();
  if (FUdp) FUdp->Stop();
  // The UDP server must be gone before its peers are cleared, since Datagram uses the map without
  // a lock. The null tests let Stop run twice, or without a Start.
  FUdp.reset();
  FUdpPeers.clear();
}

uint16_t TNK730ModuleSim::Port() const { return FServer ? FServer->Port() : 0; }

void TNK730ModuleSim::SetIdentifyFrame(Bytes frame) {
  std::lock_guard g(FLock);
  FIdentifyFrame = std::move(frame);
}

void TNK730ModuleSim::QueueFault(TNK730Fault fault) {
  std::lock_guard g(FLock);
  FFaults.push_back(fault);
}

std::vector<TNK730Packet> TNK730ModuleSim::Packets() const {
  std::lock_guard g(FLock);
  return FPackets;
}

// Counts every packet recorded since the module was made, those with a bad checksum included, and
// returns false if the time runs out first. A packet is recorded before it is answered, so true
// doesn't mean that the reply has gone out.
bool TNK730ModuleSim::WaitPackets(size_t count, int timeoutMs) const {
  std::unique_lock g(FLock);
  return FHeard.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return FPackets.size() >= count; });
}

// An empty 0xFD packet with destination 3 and counter 1 sums to 0x0476; XORed with its length 16
// that gives 0x0466, stored as 66 04.
uint16_t TNK730ModuleSim::Checksum(const Bytes& packet) {
  uint32_t sum = 0;
  for (size_t i = 0; i < packet.size(); ++i)
    if (i != 14 && i != 15) sum += packet[i];
  return static_cast<uint16_t>((sum & 0xFFFF) ^ (packet.size() & 0xFFFF));
}

Bytes TNK730ModuleSim::MakePacket(uint8_t command, const Bytes& payload, bool enc, const std::array<uint8_t, 16>& key,
                                  uint8_t destination, uint8_t counter) {
  // The length field holds the payload's size before padding, which is how the receiver knows
  // where the fill begins.
  Bytes p = {0xAA,
             static_cast<uint8_t>(payload.size()),
             static_cast<uint8_t>(payload.size() >> 8),
             destination,
             static_cast<uint8_t>(enc ? 0x01 : 0x00),
             command,
             0,
             0,
             0,
             1,
             counter,
             kFill,
             kFill,
             kFill,
             0,
             0};
  Bytes body = payload;
  if (enc) {
    // Rounds up to whole 16-byte blocks: 25 bytes become 32, and an empty payload stays empty.
    body.resize((body.size() + 15) / 16 * 16, kFill);
    for (size_t at = 0; at < body.size(); at += 16) ModuleEncipherBlock(key, body.data() + at);
  }
  p.insert(p.end(), body.begin(), body.end());
  // Summed after enciphering, because the receiver checks the bytes as they came, before it
  // deciphers them.
  const uint16_t sum = Checksum(p);
  p[14] = static_cast<uint8_t>(sum);
  p[15] = static_cast<uint8_t>(sum >> 8);
  return p;
}

// The returned function keeps a reference to panel, so the panel must outlive it. Frames that are
// malformed get no replies.
std::function<std::vector<Bytes>(const Bytes&)> TNK730ModuleSim::NetworkPanel(TNetworkPanel& panel) {
  return [&panel](const Bytes& frame) {
    std::vector<Bytes> out;
    if (frame.size() < 9 || frame[0] != 0xDE) return out;
    const size_t len = frame[3] | (frame[4] << 8);
    if (len != frame.size()) return out;
    // Log-in frames (and their enciphered answers) as the panel takes them on its own line.
    if ((frame[1] | (frame[2] << 8)) == 0x0001) {
      // The buffer is new for each frame, so a log-in frame has to arrive whole in one payload.
      Bytes buffer;
      Bytes reply = panel.Feed(buffer, frame);
      if (!reply.empty()) out.push_back(std::move(reply));
      return out;
    }
    // Bytes 5 and 6 give the sizes of two variable fields ahead of the packet, and two bytes close
    // the frame. With sizes 1 and 1 in a 20-byte frame, the packet is bytes 9 to 17.
    const size_t offset = 7u + frame[5] + frame[6];
    if (offset + 2 > len) return out;
    const Bytes packet(frame.begin() + static_cast<std::ptrdiff_t>(offset), frame.end() - 2);
    for (const Bytes& reply : panel.Answer(packet)) out.push_back(TNetworkPanel::MakeFrame(0x0002, reply));
    return out;
  };
}

std::function<std::vector<Bytes>(const Bytes&)> TNK730ModuleSim::EventDrivenPanel(TEventDrivenDevice& device) {
  return [&device](const Bytes& payload) {
    std::vector<Bytes> out;
    if (payload.size() < 2 || payload[0] != 0xDD) return out;
    const uint8_t pid = payload[1];
    // The legacy commands carry a status byte behind their PID.
    const size_t at = pid == 0x04 ? 3 : 2;
    if (payload.size() < at) return out;
    const Bytes request(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.end());
    for (const TEventDrivenDevice::TPart& part : device.Unframed(pid, request)) {
      Bytes answer = {0xDD, static_cast<uint8_t>(part.Pid)};
      answer.insert(answer.end(), part.Payload.begin(), part.Payload.end());
      out.push_back(std::move(answer));
    }
    return out;
  };
}

// Only the first part of the device's answer is used. If there is none the payload is empty, and
// Answer still sends a 0xF5 packet.
std::function<Bytes(const Bytes&)> TNK730ModuleSim::EventDrivenBootUpdate(TEventDrivenDevice& device) {
  return [&device](const Bytes& payload) {
    const std::vector<TEventDrivenDevice::TPart> parts = device.Unframed(0xA5, payload);
    return parts.empty() ? Bytes{} : parts.front().Payload;
  };
}

void TNK730ModuleSim::CloseConnections() {
  // Serve takes this lock to remove its link, so no link can go away while it is being closed
  // here. The list itself is left for each Serve to clean up.
  std::lock_guard g(FLock);
  for (TSocketLink* link : FLinks) link->Close();
}

// Every reply built by Answer or Take passes here and uses up one queued fault, log-on answers
// included. A test that wants a fault on a later reply must queue it after the log-on.
void TNK730ModuleSim::Send(TLink& link, Bytes reply, bool data) {
  TNK730Fault fault{};
  bool any = false;
  {
    // The lock ends before the write, so the 50 ms pause of a split reply doesn't hold up other
    // threads.
    std::lock_guard g(FLock);
    if (!FFaults.empty()) {
      fault = FFaults.front();
      FFaults.pop_front();
      any = true;
    }
  }
  (void)data;
  if (!any) {
    link.Write(reply);
    return;
  }
  // Makes the checksum right again after an edit, so that the changed byte is the only thing wrong
  // with the packet.
  auto reseal = [](Bytes& p) {
    const uint16_t sum = Checksum(p);
    p[14] = static_cast<uint8_t>(sum);
    p[15] = static_cast<uint8_t>(sum >> 8);
  };
  switch (fault) {
    case TNK730Fault::Garbage: {
      Bytes g = {0x01, 0x02, 0xAB, 0x55, 0x00, 0x17, 0x42};
      g.insert(g.end(), reply.begin(), reply.end());
      link.Write(g);
      break;
    }
    case TNK730Fault::Split: {
      const size_t half = reply.size() / 2;
      link.Write(reply.data(), half);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      link.Write(reply.data() + half, reply.size() - half);
      break;
    }
    case TNK730Fault::NoChecksum:
      reply[14] = 0xEE;
      reply[15] = 0xEE;
      link.Write(reply);
      break;
    case TNK730Fault::BadDestination:
      reply[3] = 0xFD;
      reseal(reply);
      link.Write(reply);
      break;
    case TNK730Fault::Unsupported:
      link.Write(MakePacket(0xFD, {}, false, {}));
      break;
    case TNK730Fault::Drop:
      break;
    // Answer has already built this reply in clear after seeing the fault at the front of the
    // queue; here it is only taken off.
    case TNK730Fault::ClearData:
      link.Write(reply);
      break;
  }
}

void TNK730ModuleSim::Serve(TSocketLink& link) {
  {
    std::lock_guard g(FLock);
    FLinks.push_back(&link);
  }
  // Removes the link however Serve is left; otherwise CloseConnections would later use a dangling
  // pointer.
  struct TGone {
    TNK730ModuleSim& Module;
    TSocketLink& Link;
    ~TGone() {
      std::lock_guard g(Module.FLock);
      Module.FLinks.erase(std::remove(Module.FLinks.begin(), Module.FLinks.end(), &Link), Module.FLinks.end());
    }
  } gone{*this, link};
  TSession session;
  session.Key = PasswordKey(Password);
  Bytes buffer;
  uint8_t chunk[2048];
  for (;;) {
    const int n = link.Read(chunk, sizeof chunk, 100);
    // A negative count ends the session. Zero adds nothing, and Take merely looks at the leftover
    // bytes again.
    if (n < 0) return;
    buffer.insert(buffer.end(), chunk, chunk + n);
    Take(link, session, buffer);
  }
}

void TNK730ModuleSim::Take(TLink& link, TSession& session, Bytes& buffer) {
  while (!buffer.empty()) {
    if (buffer[0] != 0xAA && Raw) {
      // Raw replies bypass Send, so they use up no fault, and these bytes are not recorded as
      // packets. What Raw leaves in the buffer waits for the next call.
      const Bytes reply = Raw(buffer);
      if (!reply.empty()) link.Write(reply.data(), reply.size());
      return;
    }
    if (buffer[0] != 0xAA) {
      buffer.erase(buffer.begin());
      continue;
    }
    if (buffer.size() < 16) break;
    const size_t length = buffer[1] | (buffer[2] << 8);
    const bool enc = (buffer[4] & 0x01) != 0;
    // A declared length of 25 takes 41 bytes in clear but 48 enciphered, since the padding is on
    // the wire too.
    const size_t whole = 16 + (enc ? (length + 15) / 16 * 16 : length);
    if (buffer.size() < whole) break;
    TNK730Packet packet;
    packet.Wire.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(whole));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(whole));
    packet.ChecksumOk = Checksum(packet.Wire) == packet.Checksum();
    Bytes body(packet.Wire.begin() + 16, packet.Wire.end());
    // A log-on is enciphered under the password's key, also on a session
    // that is logged on already (the client logs on again).
    const std::array<uint8_t, 16> key = packet.Command() == 0xF0 ? PasswordKey(Password) : session.Key;
    if (enc)
      for (size_t at = 0; at + 16 <= body.size(); at += 16) ModuleDecipherBlock(key, body.data() + at);
    // Cuts off the fill that rounded the payload up to whole blocks.
    body.resize(std::min(body.size(), length));
    packet.Payload = body;
    {
      std::lock_guard g(FLock);
      FPackets.push_back(packet);
    }
    FHeard.notify_all();
    // A refused log-on, whatever header form it came in (the older
    // program's header carries no checksum): the plain answer 255.
    if (packet.Command() == 0xF0 && RefuseLogOns.load() > 0) {
      RefuseLogOns.fetch_sub(1);
      Bytes r(25, 0);
      r[0] = 255;
      // Uses the packet's own counter, as session.Counter is not updated until the checksum has
      // passed.
      Send(link, MakePacket(0xF0, r, false, PasswordKey(Password), 0x03, packet.Counter()), false);
      continue;
    }
    if (packet.Command() == 0xF0 && UnsupportedLogOns.load() > 0) {
      UnsupportedLogOns.fetch_sub(1);
      Send(link, MakePacket(0xFD, {}, false, PasswordKey(Password), 0x03, packet.Counter()), false);
      continue;
    }
    if (!packet.ChecksumOk) {
      // Dropped without a reply; the sender sees only silence, and the session stays as it was.
      ++FBadChecksums;
      continue;
    }
    session.Counter = packet.Counter();
    Answer(link, session, packet);
  }
}

namespace {

// The replies to one datagram, gathered into one.
class TDatagramLink : public TLink {
 public:
  int Read(uint8_t*, int, int) override { return -1; }
  // Joins all writes, so over UDP a split reply becomes a pause followed by one whole datagram.
  bool Write(const uint8_t* data, size_t count) override {
    Out.insert(Out.end(), data, data + count);
    return true;
  }
  void Close() override {}
  using TLink::Write;
  Bytes Out;
};

}  // namespace

std::optional<Bytes> TNK730ModuleSim::Datagram(const Bytes& datagram, const std::string& ip, uint16_t port) {
  // A client that comes back from another port gets a new session and must log on again to use
  // SessionKey.
  const std::string peer = ip + ":" + std::to_string(port);
  auto it = FUdpPeers.find(peer);
  if (it == FUdpPeers.end()) {
    it = FUdpPeers.emplace(peer, std::make_unique<TUdpPeer>()).first;
    it->second->Session.Key = PasswordKey(Password);
  }
  it->second->Buffer.insert(it->second->Buffer.end(), datagram.begin(), datagram.end());
  TDatagramLink out;
  Take(out, it->second->Session, it->second->Buffer);
  if (out.Out.empty()) return std::nullopt;
  return out.Out;
}

void TNK730ModuleSim::Answer(TLink& link, TSession& session, const TNK730Packet& packet) {
  const Bytes& p = packet.Payload;
  // Reads the session's key and enciphering when called, not when defined.
  auto reply = [&](uint8_t command, const Bytes& payload) {
    Send(link, MakePacket(command, payload, session.Enciphered, session.Key, 0x03, session.Counter), false);
  };
  switch (packet.Command()) {
    case 0xF0: {
      const std::array<uint8_t, 16> passwordKey = PasswordKey(Password);
      bool ok = false;
      // Bytes 0 and 1 hold the lengths of the user name and password, followed by two 32-byte
      // fields. The password field is enciphered separately, in two blocks, and the lengths are
      // capped at 32 to stay inside the fields.
      if (packet.SubFunction() == 1 && p.size() == 66) {
        Bytes field(p.begin() + 34, p.end());
        ModuleDecipherBlock(passwordKey, field.data());
        ModuleDecipherBlock(passwordKey, field.data() + 16);
        const std::string user(p.begin() + 2, p.begin() + 2 + std::min<size_t>(p[0], 32));
        const std::string password(field.begin(), field.begin() + std::min<size_t>(p[1], 32));
        ok = user == UserName && password == Password;
        session.Enciphered = true;
      } else if (packet.SubFunction() == 0) {
        ok = std::string(p.begin(), p.end()) == Password;
        session.Enciphered = (packet.Flags() & 0x01) != 0;
      }
      if (!ok) {
        Bytes r(25, 0);
        r[0] = 1;
        Send(link, MakePacket(0xF0, r, false, passwordKey, 0x03, session.Counter), false);
        return;
      }
      Bytes r = {0};
      r.insert(r.end(), SessionKey.begin(), SessionKey.end());
      for (int i = 0; i < 8; ++i) r.push_back(static_cast<uint8_t>(0x30 + i));
      // Status 0, the 16-byte session key and eight more bytes make 25. This must go out under the
      // password's key, before session.Key changes, because the client learns the new key from it.
      Send(link, MakePacket(0xF0, r, session.Enciphered, passwordKey, 0x03, session.Counter), false);
      session.Key = SessionKey;
      session.LoggedOn = true;
      return;
    }
    case 0xFF:
      reply(0xFF, {1});
      session.LoggedOn = false;
      return;
    case 0xF1:
      reply(0xF1, {1});
      return;
    case 0xF2:
      // The time-out goes low byte first: 90 is sent as 5A 00 00 00.
      reply(0xF2, {0, static_cast<uint8_t>(SessionTimeOut), static_cast<uint8_t>(SessionTimeOut >> 8),
                   static_cast<uint8_t>(SessionTimeOut >> 16), static_cast<uint8_t>(SessionTimeOut >> 24)});
      return;
    case 0xF3: {
      Bytes r = {AcquireAnswer};
      if (AcquireAnswer == 0) {
        r.insert(r.end(), HolderLabel.begin(), HolderLabel.end());
        // One status byte and a 32-byte label, cut or filled: "OTHER PC" is followed by 24 fill
        // bytes.
        r.resize(33, kFill);
      }
      reply(0xF3, r);
      return;
    }
    case 0xF4:
      reply(0xF4, {1});
      return;
    case 0xF8:
      reply(0xF8, {static_cast<uint8_t>(packet.SubFunction() == 0 ? 1 : 0)});
      return;
    case 0xFA:
      reply(0xFA, {p.empty() ? uint8_t{0} : p[0]});
      return;
    case 0xF9:
      return;
    case 0xF5:
      // Leaves the switch for the 0xFE answer at the end.
      if (!BootUpdate) break;
      reply(0xF5, BootUpdate(p));
      return;
    case 0x00: {
      Bytes identify;
      {
        std::lock_guard g(FLock);
        // Copied under the lock because SetIdentifyFrame may replace it meanwhile. A frame set
        // that way wins even when empty, which sends the request on to Panel.
        identify = FIdentifyFrame ? *FIdentifyFrame : IdentifyFrame;
      }
      if (!identify.empty() && p.size() == 37 && p[0] == 0x72 && p[36] == 0x72) {
        Send(link, MakePacket(0x00, identify, session.Enciphered, session.Key, 0x04, session.Counter), true);
        return;
      }
      if (!Panel) return;
      bool clear = false;
      {
        std::lock_guard g(FLock);
        // Only looks at the fault, leaving Send to remove it. The choice is made once, so all
        // replies to this payload go out in clear.
        if (!FFaults.empty() && FFaults.front() == TNK730Fault::ClearData) clear = true;
      }
      for (const Bytes& r : Panel(p))
        Send(link, MakePacket(0x00, r, session.Enciphered && !clear, session.Key, 0x04, session.Counter), true);
      return;
    }
    default:
      break;
  }
  Send(link, MakePacket(0xFE, {}, false, session.Key), false);
}

}  // namespace sim
