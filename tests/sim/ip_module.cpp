/*
 * Plays a network module over TCP and a group of modules over UDP, both on loopback. Each TCP
 * connection, accepted or called back, runs in Serve, which reads one frame at a time, deciphers
 * it, stores it through Record, lets Answer build the reply and hands that to Send, where a queued
 * fault may replace it. The cipher key and log-in state are locals of Serve that Answer changes; a
 * copy of the key is kept with the current link for Push. FLock guards the shared state,
 * FWriteLock serialises Send and Push, and where both are needed FWriteLock is taken first.
 * TBroadcastModules stands apart: a single thread answers each probe for all of its sockets.
 */
#include "sim/ip_module.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nettle/aes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace sim {

namespace {

// One value fills every gap: the upper half of the AES key, a short password's key, the unused
// header bytes and the padding of the last block.
constexpr uint8_t kFill = 0xEE;

// Swaps each byte above the diagonal of the 4x4 block with its mirror, for example b[1] with b[4].
// It is its own inverse, so the same call serves before and after the cipher.
void Transpose(uint8_t* b) {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) std::swap(b[4 * r + c], b[4 * c + r]);
}

// The buffer must hold 32 bytes: 16 of key, then 16 of fill, which makes an AES-256 key out of a
// 128-bit one.
void KeyBuffer(const std::array<uint8_t, 16>& key, uint8_t* buffer) {
  std::copy(key.begin(), key.end(), buffer);
  std::fill(buffer + 16, buffer + 32, kFill);
}

// Indexed by the set-baud code, which is also the value of PanelBaudIndex: code 4 is 115200.
const int kBauds[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

}  // namespace

// Works in place on exactly 16 bytes. Blocks are not chained, so callers may process them one by
// one in any order, and equal blocks encipher alike under one key.
void ModuleEncipherBlock(const std::array<uint8_t, 16>& key, uint8_t* block) {
  uint8_t k[32];
  KeyBuffer(key, k);
  aes256_ctx ctx;
  aes256_set_encrypt_key(&ctx, k);
  Transpose(block);
  aes256_encrypt(&ctx, 16, block, block);
  Transpose(block);
}

void ModuleDecipherBlock(const std::array<uint8_t, 16>& key, uint8_t* block) {
  uint8_t k[32];
  KeyBuffer(key, k);
  aes256_ctx ctx;
  aes256_set_decrypt_key(&ctx, k);
  Transpose(block);
  aes256_decrypt(&ctx, 16, block, block);
  Transpose(block);
}

// "1234" gives 31 32 33 34 and twelve 0xEE bytes. A password over 16 characters is cut at 16, the
// same cut Answer makes before it compares the log-in payload.
std::array<uint8_t, 16> ModulePasswordKey(const std::string& password) {
  std::array<uint8_t, 16> key;
  key.fill(kFill);
  std::copy_n(password.begin(), std::min<size_t>(16, password.size()), key.begin());
  return key;
}

TIPModuleSim::TIPModuleSim() = default;

TIPModuleSim::~TIPModuleSim() { Stop(); }

void TIPModuleSim::Start(uint16_t port) {
  FServer = std::make_unique<TTcpServer>([this](TSocketLink& link) { Serve(link); }, port);
}

// May be called again, as the destructor does after an explicit Stop: the second call finds no
// threads or links left. FCallBackThreads is used without FLock, so CallBack and Stop must not run
// at the same time.
void TIPModuleSim::Stop() {
  if (FServer) FServer->Stop();
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto& link : FCallBackLinks) link->Close();
  }
  // Joined with FLock released, because a Serve that is ending takes FLock in TForget and perhaps
  // in Record; holding it here would deadlock.
  for (std::thread& t : FCallBackThreads)
    if (t.joinable()) t.join();
  FCallBackThreads.clear();
  std::lock_guard<std::mutex> g(FLock);
  // The links go last: the threads used them through raw pointers and have all ended by now.
  FCallBackLinks.clear();
}

std::string TIPModuleSim::UserLabel() const {
  std::lock_guard<std::mutex> g(FLock);
  return FUserLabel;
}

// Writes on the connection that most recently entered Serve, under the key stored after its last
// answered command. FWriteLock is held from the lookup to the end of the write, so a pushed frame
// cannot land inside a reply that Send is writing byte by byte.
bool TIPModuleSim::Push(uint8_t command, const Bytes& payload, bool enc) {
  std::lock_guard<std::mutex> w(FWriteLock);
  TSocketLink* link;
  std::array<uint8_t, 16> key;
  {
    std::lock_guard<std::mutex> g(FLock);
    link = FLink;
    key = FLinkKey;
  }
  if (!link) return false;
  return link->Write(ReplyFrame(command, payload, enc, key));
}

bool TIPModuleSim::CallBack(uint16_t port, const std::string& fromAddress) {
  return CallBack("127.0.0.1", port, fromAddress);
}

// Binds to fromAddress with port 0, so the system picks the local port and the host sees the
// connection come from that address. Each failure before the link is made closes the descriptor
// and returns false.
bool TIPModuleSim::CallBack(const std::string& address, uint16_t port, const std::string& fromAddress) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (::inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // In host order the top byte of any 127.x.x.x address is 127; another network is refused before
  // connect is tried.
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127) {
    ::close(fd);
    return false;  // loopback only
  }
  to.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return false;
  }
  auto link = std::make_unique<TSocketLink>(fd);
  // The thread keeps this pointer. It stays valid when FCallBackLinks grows, since the vector
  // moves the unique_ptr and not the link itself.
  TSocketLink* raw = link.get();
  {
    std::lock_guard<std::mutex> g(FLock);
    FCallBackLinks.push_back(std::move(link));
  }
  FCallBackThreads.emplace_back([this, raw] { Serve(*raw, true); });
  return true;
}

uint16_t TIPModuleSim::Port() const { return FServer ? FServer->Port() : 0; }

int TIPModuleSim::Connections() const { return FServer ? FServer->Accepted() : 0; }

void TIPModuleSim::QueueFault(TModuleFault fault) {
  std::lock_guard<std::mutex> g(FLock);
  FFaults.push_back(fault);
}

std::vector<TModuleFrame> TIPModuleSim::Frames() const {
  std::lock_guard<std::mutex> g(FLock);
  return FFrames;
}

// Counts all frames since the simulator was made, not those since the call, so it returns true at
// once when count was reached earlier. Record wakes it.
bool TIPModuleSim::WaitFrames(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(FLock);
  return FHeard.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FFrames.size() >= count; });
}

// Builds the 16-byte header and appends the payload. The length goes low byte first (300 is 2C 01)
// and excludes padding. With enc, a 25-byte payload makes 41 bytes, is padded to 48 and enciphered
// in two blocks from offset 16; the header stays plain. Bytes 6 and 7 are left zero.
Bytes TIPModuleSim::ReplyFrame(uint8_t command, const Bytes& payload, bool enc,
                               const std::array<uint8_t, 16>& key) const {
  Bytes f(16, 0);
  f[0] = 0xAA;
  f[1] = static_cast<uint8_t>(payload.size());
  f[2] = static_cast<uint8_t>(payload.size() >> 8);
  f[3] = command == 0 ? 4 : 3;
  f[4] = static_cast<uint8_t>(0x08 | (enc ? 0x01 : 0));
  f[5] = command;
  f[8] = static_cast<uint8_t>(PanelBaudIndex.load());
  std::fill(f.begin() + 9, f.end(), kFill);
  f.insert(f.end(), payload.begin(), payload.end());
  if (enc) {
    while (f.size() % 16) f.push_back(kFill);
    for (size_t at = 16; at < f.size(); at += 16) ModuleEncipherBlock(key, f.data() + at);
  }
  return f;
}

// The key and loggedIn belong to the connection and are updated here, so the order of building a
// reply and changing the key decides which key the reply uses. An empty result means that nothing
// is sent.
Bytes TIPModuleSim::Answer(const TModuleFrame& frame, bool& enc, std::array<uint8_t, 16>& key, bool& loggedIn) {
  const uint8_t command = frame.Command();
  const Bytes& p = frame.Payload;
  const std::array<uint8_t, 16> passwordKey = ModulePasswordKey(Password);
  switch (command) {
    case 240: {
      const std::string expected = Password.substr(0, 16);
      if (std::string(p.begin(), p.end()) != expected) {
        // A wrong password deciphers to something else: the answer goes plain.
        Bytes r(25, 0);
        r[0] = 1;
        return ReplyFrame(240, r, false, key);
      }
      Bytes r;
      r.push_back(LoginStatus);
      r.insert(r.end(), SessionKey.begin(), SessionKey.end());
      r.insert(r.end(), Versions.begin(), Versions.end());
      r.insert(r.end(), Serial.begin(), Serial.end());
      // Goes out under the password key, because the host learns the session key from this very
      // reply. The switch comes afterwards, and only for status 0; with another status the old key
      // stays in use.
      Bytes out = ReplyFrame(240, r, enc, passwordKey);
      if (LoginStatus == 0) {
        key = SessionKey;
        loggedIn = true;
        // Appended to the reply's bytes as they are, so both leave in one write and AfterLogin
        // must already be a complete frame.
        if (!AfterLogin.empty()) out.insert(out.end(), AfterLogin.begin(), AfterLogin.end());
      }
      return out;
    }
    case 242: return ReplyFrame(242, {KeepAliveStatus}, enc, key);
    case 243: {
      if (BootModeAnswerTo.load() == 243) {
        // Reset before answering, so the following acquire request gets the normal reply.
        BootModeAnswerTo = -1;
        return {0xAA, 0x00, 0x00, 0x01, 0x00, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      }
      // A status byte and 16 label bytes. Status 1 zeroes the label; status 0 writes BusyLabel,
      // cut at 16, and leaves 0xEE after a shorter one.
      Bytes r(17, kFill);
      r[0] = AcquireStatus;
      if (AcquireStatus == 1) std::fill(r.begin() + 1, r.end(), 0);
      for (size_t i = 0; i < BusyLabel.size() && i < 16 && AcquireStatus == 0; ++i) r[1 + i] = uint8_t(BusyLabel[i]);
      return ReplyFrame(243, r, enc, key);
    }
    case 0xF1: {
      std::lock_guard<std::mutex> g(FLock);
      FUserLabel.assign(p.begin(), p.end());
      return ReplyFrame(0xF1, {1}, enc, key);
    }
    case 0xF7: return ReplyFrame(0xF7, {1}, enc, key);
    case 0xF9: return {};  // the module restarts: no answer
    case 244: return ReplyFrame(244, {1}, enc, key);
    case 248: {
      // The answer names the request's sub-command (0 enable, 1 disable).
      Bytes out = ReplyFrame(248, {static_cast<uint8_t>(!p.empty() && p[0] != 0 ? 1 : 0)}, enc, key);
      // Byte 6 can be patched after ReplyFrame because the header is not enciphered.
      out[6] = frame.Plain[6];
      return out;
    }
    case 250: {
      const uint8_t code = p.empty() ? 0 : p[0];
      // A code of 8 or more is echoed but leaves the rate alone. The index is stored before the
      // reply is built, so header byte 8 already shows the new rate.
      if (code < 8) PanelBaudIndex = code;
      return ReplyFrame(250, {code}, enc, key);
    }
    case 255: {
      // The log-out must carry the session key itself as its payload, and is refused with 0 before
      // a log-in.
      const bool match = loggedIn && p.size() == 16 && std::equal(p.begin(), p.end(), key.begin());
      Bytes out = ReplyFrame(255, {static_cast<uint8_t>(match ? 1 : 0)}, enc, key);
      if (match) {
        loggedIn = false;
        // Changed after the reply was built: the confirmation still goes under the session key,
        // and the next frame is read under the password key.
        key = passwordKey;
      }
      return out;
    }
    case 0: {
      ++FPanelRequests;
      // The panel runs for send-only requests too, so it sees them even though its answer is
      // replaced. The clamp keeps an index set from outside within the table.
      Bytes answer = Panel ? Panel(p, kBauds[std::clamp(PanelBaudIndex.load(), 0, 7)]) : Bytes{};
      // Send-only exchanges get the module's acknowledgement instead.
      if (frame.Flags() & 0x04) answer = {0};
      return ReplyFrame(0, answer, enc, key);
    }
    case 245:
      // Reached for 0xF5 only while Wrapped is unset, since Serve takes those frames first
      // otherwise.
      if (!Identify.empty()) return ReplyFrame(245, Identify, enc, key);
      return ReplyFrame(command, {BootLoaderAnswer}, enc, key);
    default: return ReplyFrame(command, {0xFF}, enc, key);
  }
}

void TIPModuleSim::Send(TSocketLink& link, const Bytes& reply) {
  // Leaves before a fault is taken, so a command without a reply does not use one up.
  if (reply.empty()) return;
  std::lock_guard<std::mutex> w(FWriteLock);
  std::optional<TModuleFault> fault;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (!FFaults.empty()) {
      fault = FFaults.front();
      FFaults.pop_front();
    }
  }
  if (!fault) {
    link.Write(reply);
    return;
  }
  switch (*fault) {
    case TModuleFault::Refuse: {
      const Bytes refusal = {0xAA, 0x00, 0x00, 0x01, 0x00, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      link.Write(refusal);
      break;
    }
    case TModuleFault::Drop: break;
    case TModuleFault::Split:
      // FWriteLock stays held throughout; a 48-byte reply takes at least 48 ms.
      for (uint8_t b : reply) {
        link.Write(&b, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      break;
    case TModuleFault::StatusFirst: {
      Bytes both = ReplyFrame(0, {0xE1, 0x00}, false, {});
      both.insert(both.end(), reply.begin(), reply.end());
      link.Write(both);
      break;
    }
    case TModuleFault::OverLong: {
      Bytes bad(16, 0);
      bad[0] = 0xAA;
      // 2000 is 0x07D0, sent as D0 07. No payload byte follows the header.
      bad[1] = 2000 & 0xFF;
      bad[2] = 2000 >> 8;
      bad[4] = 0x08;
      link.Write(bad);
      break;
    }
    case TModuleFault::CloseMidReply:
      link.Write(reply.data(), reply.size() / 2);
      link.Close();
      break;
  }
}

void TIPModuleSim::Record(const TModuleFrame& frame) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FFrames.push_back(frame);
  }
  // Serve records a frame before answering it, so a waiter may wake before the reply has been
  // sent.
  FHeard.notify_all();
}

// Frame holds what was read, first byte included. Any other first byte gives a one-byte frame and
// true, which Serve skips as too short.
bool TIPModuleSim::ReadRaw(TSocketLink& link, uint8_t first, Bytes& frame) {
  frame.assign(1, first);
  size_t total = 0;
  if (first == 0x72) {
    total = 37;
  } else if (first == 0xA5) {
    Bytes length = link.ReadExactly(2, 5000);
    if (length.size() < 2) return false;
    frame.insert(frame.end(), length.begin(), length.end());
    // The length covers the whole frame: A5 10 00 means 16 bytes, 13 of them still to come. A
    // declared value below 3 is raised to the 3 bytes already read.
    total = std::max<size_t>(3, length[0] | (length[1] << 8));
  } else {
    // Not a frame: what follows at once is dropped with it.
    link.ReadUntilQuiet(20, 200);
    return true;
  }
  if (total > frame.size()) {
    Bytes rest = link.ReadExactly(total - frame.size(), 5000);
    if (rest.size() < total - frame.size()) return false;
    frame.insert(frame.end(), rest.begin(), rest.end());
  }
  return true;
}

void TIPModuleSim::Serve(TSocketLink& link, bool callBack) {
  bool loggedIn = false;
  std::array<uint8_t, 16> key = ModulePasswordKey(Password);
  // Runs on every return from Serve. FLink is cleared only if it still names this link, because a
  // newer connection may have replaced it.
  struct TForget {
    TIPModuleSim* Sim;
    TSocketLink* Link;
    ~TForget() {
      std::lock_guard<std::mutex> g(Sim->FLock);
      if (Sim->FLink == Link) Sim->FLink = nullptr;
    }
  } forget{this, &link};
  {
    std::lock_guard<std::mutex> g(FLock);
    FLink = &link;
  }
  int pending = -1;  // a byte read while looking for padding
  for (;;) {
    // Between frames the module waits for the next byte or the end of the
    // connection, however long the host pauses.
    uint8_t first = 0;
    if (pending >= 0) {
      first = uint8_t(pending);
    } else {
      int got;
      do {
        got = link.Read(&first, 1, -1);
      } while (got == 0);
      if (got < 0) return;
    }
    pending = -1;
    Bytes header{first};
    if (header[0] != 0xAA) {
      Bytes raw;
      if (!ReadRaw(link, header[0], raw)) return;
      if (raw.size() < 2) continue;
      TModuleFrame frame;
      // Raw frames have no module header, so Command() and Flags() on them return plain data
      // bytes. They are handled ahead of the bootloader check and are not added to
      // FCallBackFrames.
      frame.Wire = frame.Plain = frame.Payload = raw;
      Record(frame);
      if (Silent || !Raw) continue;
      const Bytes reply = Raw(raw);
      if (!reply.empty()) Send(link, reply);
      continue;
    }
    Bytes more = link.ReadExactly(15, 5000);
    if (more.size() < 15) return;
    header.insert(header.end(), more.begin(), more.end());
    const size_t length = header[1] | (header[2] << 8);
    const bool enc = header[4] & 0x01;
    // An enciphered payload travels in whole blocks: 25 declared bytes are 32 on the wire.
    const size_t wire = enc ? (length + 15) / 16 * 16 : length;
    Bytes body = link.ReadExactly(wire, 5000);
    if (body.size() < wire) return;
    // A plain frame may still carry its 0xEE padding to whole blocks (it
    // comes in the same write); a frame without it is followed by nothing.
    for (size_t at = 16 + wire; at % 16 != 0; ++at) {
      // With 5 plain payload bytes up to 11 padding bytes are looked for, each for 2 ms. A byte
      // other than 0xEE already starts the next frame and is carried over in pending.
      uint8_t b = 0;
      if (link.Read(&b, 1, 2) != 1) break;
      if (b != kFill) {
        pending = b;
        break;
      }
    }
    TModuleFrame frame;
    frame.Wire = header;
    frame.Wire.insert(frame.Wire.end(), body.begin(), body.end());
    frame.Plain = frame.Wire;
    if (enc) {
      // Log-in frames are enciphered under the password key.
      const std::array<uint8_t, 16> k = header[5] == 240 ? ModulePasswordKey(Password) : key;
      for (size_t at = 16; at + 16 <= frame.Plain.size(); at += 16) ModuleDecipherBlock(k, frame.Plain.data() + at);
    }
    frame.Payload.assign(frame.Plain.begin() + 16, frame.Plain.begin() + 16 + std::min(length, frame.Plain.size() - 16));
    if (callBack) ++FCallBackFrames;
    Record(frame);
    // Tested after Record, so a silent module still shows what it heard.
    if (Silent) continue;
    if (InBootloader) {
      // The bootloader knows no module commands: it refuses them all.
      link.Write(Bytes{0xAA, 0x00, 0x00, 0x01, 0x00, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      continue;
    }
    if (frame.Command() == 0xF5 && Wrapped) {
      bool restart = false;
      const Bytes inner = Wrapped(frame.Payload, restart);
      if (!inner.empty()) Send(link, ReplyFrame(0xF5, inner, enc, key));
      if (restart) {
        // Set before the close and shared by all connections, so a host that reconnects meets the
        // bootloader.
        InBootloader = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        link.Close();
        return;
      }
      continue;
    }
    bool replyEnc = enc;
    const Bytes reply = Answer(frame, replyEnc, key, loggedIn);
    {
      // Stored before the reply leaves, so a Push made once the host has its log-in reply already
      // uses the session key.
      std::lock_guard<std::mutex> g(FLock);
      FLinkEnc = enc;
      FLinkKey = key;
    }
    Send(link, reply);
  }
}

// All or nothing: if one socket fails, those opened so far are closed, FFds is emptied and no
// thread starts, which makes Running() false. FFds[i] belongs to FModules[i].
TBroadcastModules::TBroadcastModules(uint16_t port, std::string probe, std::vector<TModule> modules)
    : FProbe(std::move(probe)), FModules(std::move(modules)) {
  for (const TModule& m : FModules) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::inet_pton(AF_INET, m.Address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) ::close(fd);
      for (int f : FFds) ::close(f);
      FFds.clear();
      return;
    }
    FFds.push_back(fd);
  }
  if (FFds.empty()) return;
  FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FThread = std::thread([this] {
    for (;;) {
      // Only the first socket is listened on; the others serve to send from their own addresses.
      pollfd p[2] = {{FFds[0], POLLIN, 0}, {FStopFd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) return;
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(FFds[0], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0 || std::string(reinterpret_cast<char*>(buffer), size_t(n)) != FProbe) continue;
      ++FProbes;
      // Each round sends one piece per module. A 10-byte answer with DatagramSize 4 leaves as 4, 4
      // and 2 bytes, and the round that finds nothing left ends the loop. An empty answer sends
      // nothing.
      for (size_t round = 0;; ++round) {
        bool sent = false;
        for (size_t i = 0; i < FFds.size(); ++i) {
          const std::string& a = FModules[i].Answer;
          const size_t size = FModules[i].DatagramSize ? FModules[i].DatagramSize : std::max<size_t>(a.size(), 1);
          const size_t offset = round * size;
          if (offset >= a.size()) continue;
          const size_t n = std::min(size, a.size() - offset);
          ::sendto(FFds[i], a.data() + offset, n, 0, reinterpret_cast<sockaddr*>(&from), len);
          sent = true;
        }
        if (!sent) break;
      }
    }
  });
}

// The write to the event descriptor wakes the endless poll. The descriptors are closed after the
// join, as the thread uses them until then.
TBroadcastModules::~TBroadcastModules() {
  if (FThread.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(FStopFd, &one, sizeof one);
    FThread.join();
  }
  for (int f : FFds) ::close(f);
  if (FStopFd >= 0) ::close(FStopFd);
}

}  // namespace sim
