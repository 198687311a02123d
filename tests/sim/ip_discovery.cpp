/*
 * Plays a network module that answers discovery datagrams broadcast on the loopback. A thread
 * waits on the listening socket and on an event descriptor that ends it, and sends replies from a
 * second socket. A settings request is decrypted with a key made from the password, recorded if it
 * names this module, and answered ACK or NACK by whether its text opens with that password. FLock
 * guards the recorded settings and pairs the request count with its condition variable.
 */
#include "sim/ip_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace sim {

// Binding port 0 makes the kernel choose, and getsockname reads the choice. The socket is closed
// before the return, so the port is not reserved for the caller.
uint16_t FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string TModuleResponder::Rc4Md5(const std::string& key, const std::string& text) {
  if (key.empty()) return Rc4({}, text);
  uint8_t k[16];
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  md5_digest(&ctx, sizeof k, k);
  return Rc4(std::string(reinterpret_cast<const char*>(k), sizeof k), text);
}

// Differs from standard RC4, so a library cipher cannot replace it. The key schedule makes one
// step per key byte, from last to first (16 for an MD5 digest), instead of 256, and the output
// index starts at 0 instead of 1. Being an XOR stream, the same call encrypts and decrypts.
std::string TModuleResponder::Rc4(const std::string& keyText, const std::string& text) {
  const auto* k = reinterpret_cast<const uint8_t*>(keyText.data());
  const size_t klen = std::min<size_t>(keyText.size(), 256);
  std::array<uint8_t, 256> s;
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  int j = 0;
  for (int i = static_cast<int>(klen) - 1; i >= 0; --i) {
    j = (j + k[i] + s[i]) % 256;
    std::swap(s[i], s[j]);
  }
  std::string out = text;
  j = 0;
  for (size_t n = 0; n < out.size(); ++n) {
    const int i = static_cast<int>(n % 256);
    j = (j + s[i]) % 256;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(static_cast<uint8_t>(out[n]) ^ s[(s[i] + s[j]) % 256]);
  }
  return out;
}

TModuleResponder::TModuleResponder(uint16_t port, std::string ip, std::string mac)
    : FIp(std::move(ip)), FMac(std::move(mac)) {
  FListen = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255: broadcasts on the loopback only
  // After a failed bind no thread starts and FListen is -1; Stop still works in that state.
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(FListen);
    FListen = -1;
    return;
  }
  FReply = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in r{};
  r.sin_family = AF_INET;
  r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(FReply, reinterpret_cast<sockaddr*>(&r), sizeof r);
  FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FThread = std::thread([this] { Loop(); });
}

TModuleResponder::~TModuleResponder() { Stop(); }

// The write wakes a poll that has no timeout. Descriptors are closed after the join because the
// loop still uses them until then. A second call finds nothing left to do.
void TModuleResponder::Stop() {
  if (FThread.joinable()) {
    const uint64_t one = 1;
    (void)!::write(FStopFd, &one, sizeof one);
    FThread.join();
  }
  for (int* fd : {&FListen, &FReply, &FStopFd})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
}

std::string TModuleResponder::InformationReply() const {
  return "corvaneip!ip=" + FIp + "&type=" + Type + "&netmask=255.255.255.0&gateway=10.0.0.1&dns=10.0.0.2&portweb=80&" +
         "https=no&porthttps=443&dhcp=yes&portne=10001&hearth_status=1&hearth_interval=30&sitename=" + SiteName +
         "&mac=" + FMac + "&ver=2.10&lang=EN&";
}

std::vector<std::string> TModuleResponder::Settings() const {
  std::lock_guard g(FLock);
  return FSettings;
}

// The count is the total since the start, not of new requests; on a timeout the result is below
// count.
int TModuleResponder::WaitForRequests(int count, int timeoutMs) const {
  std::unique_lock g(FLock);
  FHeard.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return FRequests.load() >= count; });
  return FRequests.load();
}

void TModuleResponder::Loop() {
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{FListen, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents & POLLIN) return;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(FListen, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0 || (ntohl(from.sin_addr.s_addr) >> 24) != 127) continue;
    {
      std::lock_guard g(FLock);
      // Raised under the lock so that a waiter cannot miss the wake between its test and its
      // sleep. Datagrams with unknown text count too.
      ++FRequests;
    }
    FHeard.notify_all();
    const std::string text(buf, static_cast<size_t>(n));
    std::string reply;
    if (text == "corvaneip?") {
      reply = InformationReply();
    } else if (text.rfind("corvaneip@mac=", 0) == 0) {
      const size_t amp = text.find('&');
      if (amp == std::string::npos) continue;
      // The prefix has 14 characters: in "corvaneip@mac=AA&..." the '&' is at 16, so 2 characters
      // are taken. Later '&' bytes belong to the encrypted part.
      const std::string mac = text.substr(14, amp - 14);
      if (mac != FMac && !ConfirmAnyRequest) continue;
      const std::string settings = Rc4Md5(Password, text.substr(amp + 1));
      {
        std::lock_guard g(FLock);
        if (mac == FMac) FSettings.push_back(settings);
      }
      // A text encrypted with another password decrypts to something without this opening, which
      // gives NACK.
      const bool ok = settings.rfind("pass=" + Password + "&", 0) == 0;
      reply = "corvaneip*mac=" + FMac + "&mess=" + (ok ? "ACK" : "NACK") + "&";
    }
    // Silence holds back just the reply; the request has already been counted and its settings
    // recorded.
    if (reply.empty() || Silent) continue;
    ::sendto(FReply, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
  }
}

}  // namespace sim
