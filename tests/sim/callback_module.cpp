#include "sim/callback_module.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace sim {

namespace {

constexpr size_t kFrame = 37;
constexpr uint8_t kIdentify = 0x72;

// A link that keeps a copy of everything read from it.
class TRecordingLink : public TLink {
 public:
  TRecordingLink(TLink& inner, std::mutex& lock, Bytes& heard) : FInner(inner), FLock(lock), FHeard(heard) {}
  int Read(uint8_t* buffer, int max, int timeoutMs) override {
    const int n = FInner.Read(buffer, max, timeoutMs);
    if (n > 0) {
      std::lock_guard g(FLock);
      FHeard.insert(FHeard.end(), buffer, buffer + n);
    }
    return n;
  }
  bool Write(const uint8_t* data, size_t count) override { return FInner.Write(data, count); }
  using TLink::Write;
  void Close() override { FInner.Close(); }

 private:
  TLink& FInner;
  std::mutex& FLock;
  Bytes& FHeard;
};

bool IsIdentifyCommand(const Bytes& b) {
  if (b.size() != kFrame || b[0] != kIdentify || b[kFrame - 1] != kIdentify) return false;
  for (size_t i = 1; i + 1 < kFrame; ++i)
    if (b[i] != 0) return false;
  return true;
}

}  // namespace

bool PortTaken(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0;
  ::close(fd);
  return taken;
}

// ---- the module -------------------------------------------------------------

TCallBackModule::TCallBackModule() {
  // The boot-loader commands of the connection go to destination 0: the
  // module answers its identify command with its identify frame.
  Panel.BootDestination = 0;
  Panel.BootDevice = [this](const Bytes& frame) -> Bytes {
    if (!frame.empty() && frame[0] == kIdentify) return IdentifyFrame();
    Bytes echo = frame;
    if (echo.size() > 3) echo[3] |= 0x80;
    return echo;
  };
}

TCallBackModule::~TCallBackModule() { HangUp(); }

Bytes TCallBackModule::IdentifyFrame() const {
  Bytes f(kFrame, 0);
  f[0] = kIdentify;
  f[6] = Family;
  f[7] = Product;
  for (size_t i = 0; i < 4; ++i) f[12 + i] = Serial[i];
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < kFrame; ++i) sum = static_cast<uint8_t>(sum + f[i]);
  f[kFrame - 1] = sum;
  return f;
}

Bytes TCallBackModule::AnswerPID0000(const Bytes& body) {
  if (body.empty()) return {};
  if (body[0] == 0x02) {
    Bytes r{0x02};
    for (uint16_t p : PIDs) {
      r.push_back(static_cast<uint8_t>(p & 0xFF));
      r.push_back(static_cast<uint8_t>(p >> 8));
    }
    return r;
  }
  // Any other command: the error reply "unsupported command".
  return Bytes{0x00, 0x84};
}

bool TCallBackModule::CallBack(const std::string& address, uint16_t port, const std::string& from, int withinMs) {
  HangUp();
  {
    std::lock_guard g(FLock);
    FHeard.clear();
    FClosed = false;
    FStop = false;
    FIdentifications = 0;
    FFramePIDs.clear();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
  std::unique_ptr<TSocketLink> link;
  for (;;) {
    link = ConnectFrom(from, address, port);
    if (link || std::chrono::steady_clock::now() >= until) break;
    // A module calls again after a short pause while nobody listens.
    std::unique_lock lk(FLock);
    if (FChanged.wait_for(lk, std::chrono::milliseconds(20), [this] { return FStop; })) return false;
  }
  if (!link) return false;
  FThread = std::thread([this, l = std::move(link)]() mutable { Serve(std::move(l)); });
  return true;
}

void TCallBackModule::Serve(std::unique_ptr<TSocketLink> link) {
  {
    std::lock_guard g(FLock);
    FLink = link.get();
  }
  TRecordingLink recorded(*link, FLock, FHeard);
  // The PC's first words: the plain identify command.
  const Bytes first = recorded.ReadExactly(kFrame, 10000);
  if (IsIdentifyCommand(first)) {
    {
      std::lock_guard g(FLock);
      ++FIdentifications;
    }
    if (recorded.Write(IdentifyFrame())) ServeFrames(recorded);
  }
  // Until the PC closes (or the module hangs up).
  uint8_t rest[256];
  while (recorded.Read(rest, sizeof rest, 100) >= 0) {
    std::lock_guard g(FLock);
    if (FStop) break;
  }
  std::lock_guard g(FLock);
  FLink = nullptr;
  FClosed = true;
  FChanged.notify_all();
}

// CorvaneNetwork frames: PID 0000 frames are the module's own (control
// requests outside the acknowledge layer), every other frame goes to Panel.
void TCallBackModule::ServeFrames(TLink& link) {
  Bytes buffer;
  Bytes panelBuffer;
  uint8_t chunk[2048];
  for (;;) {
    {
      std::lock_guard g(FLock);
      if (FStop) return;
    }
    std::vector<Bytes> outbox;
    {
      std::lock_guard g(FLock);
      outbox.swap(FOutbox);
    }
    for (const Bytes& frame : outbox)
      if (!link.Write(frame)) return;
    const int n = link.Read(chunk, sizeof chunk, 100);
    if (n < 0) return;
    buffer.insert(buffer.end(), chunk, chunk + n);
    for (;;) {
      if (Raw && !buffer.empty() && buffer[0] != 0xDE) {
        const Bytes reply = Raw(buffer);
        if (!reply.empty() && !link.Write(reply)) return;
        if (!buffer.empty() && buffer[0] != 0xDE) break;  // a request cut short
        continue;
      }
      while (!buffer.empty() && buffer[0] != 0xDE) buffer.erase(buffer.begin());
      if (buffer.size() < 7) break;
      const size_t length = size_t(buffer[3]) | size_t(buffer[4]) << 8;
      const size_t routing = size_t(buffer[5]) + buffer[6];
      if (length < 9 + routing) {
        buffer.erase(buffer.begin());
        continue;
      }
      if (buffer.size() < length) break;
      const Bytes frame(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      const uint16_t pid = static_cast<uint16_t>(frame[1] | frame[2] << 8);
      const uint16_t crc = static_cast<uint16_t>(frame[length - 2] | frame[length - 1] << 8);
      if (TNetworkPanel::Crc(frame.data(), length - 2) != crc) continue;
      {
        std::lock_guard g(FLock);
        FFramePIDs.push_back(pid);
      }
      Bytes reply;
      if (pid == 0x0000) {
        const Bytes payload(frame.begin() + 7 + static_cast<std::ptrdiff_t>(routing), frame.end() - 2);
        const Bytes answer = AnswerPID0000(payload);
        if (!answer.empty()) reply = TNetworkPanel::MakeFrame(0x0000, answer);
      } else {
        reply = Panel.Feed(panelBuffer, frame);
      }
      if (!reply.empty() && !link.Write(reply)) return;
    }
  }
}

void TCallBackModule::Announce(const Bytes& descriptor) {
  Bytes body{0x01};
  body.insert(body.end(), descriptor.begin(), descriptor.end());
  std::lock_guard g(FLock);
  FOutbox.push_back(TNetworkPanel::MakeFrame(0x0000, body));
}

void TCallBackModule::HangUp() {
  {
    std::lock_guard g(FLock);
    FStop = true;
    if (FLink) FLink->Close();
    FChanged.notify_all();
  }
  Panel.StopServing = true;
  if (FThread.joinable()) FThread.join();
  Panel.StopServing = false;
}

Bytes TCallBackModule::Heard() {
  std::lock_guard g(FLock);
  return FHeard;
}

std::vector<uint16_t> TCallBackModule::FramePIDs() {
  std::lock_guard g(FLock);
  return FFramePIDs;
}

int TCallBackModule::Identifications() {
  std::lock_guard g(FLock);
  return FIdentifications;
}

bool TCallBackModule::Closed() {
  std::lock_guard g(FLock);
  return FClosed;
}

bool TCallBackModule::WaitClosed(int ms) {
  std::unique_lock lk(FLock);
  return FChanged.wait_for(lk, std::chrono::milliseconds(ms), [this] { return FClosed; });
}

// ---- the lookup service ---------------------------------------------------------

TLookupResponder::TLookupResponder(std::string address, uint16_t port)
    : FAddress(std::move(address)), FCallerPort(port), FServer([this](TSocketLink& link) { Answer(link); }) {}

void TLookupResponder::Answer(TSocketLink& link) {
  std::string request;
  uint8_t buffer[512];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
    const int n = link.Read(buffer, sizeof buffer, 5000);
    if (n <= 0) break;
    request.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  {
    std::lock_guard g(FLock);
    FRequests.push_back(request);
  }
  if (Silent) return;
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nCallerAddress:" + FAddress +
                             "\r\nCallerPort:" + std::to_string(FCallerPort) + "\r\n";
  link.Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
}

std::vector<std::string> TLookupResponder::Requests() {
  std::lock_guard g(FLock);
  return FRequests;
}

bool FindCallBackRequest(const Bytes& heard, std::string& address, uint16_t& port) {
  for (size_t at = 0; at + 7 <= heard.size(); ++at) {
    if (heard[at] != 0xDE) continue;
    const size_t length = size_t(heard[at + 3]) | size_t(heard[at + 4]) << 8;
    const size_t routing = size_t(heard[at + 5]) + heard[at + 6];
    if (length < 9 + routing || at + length > heard.size()) continue;
    const uint8_t* f = heard.data() + at;
    if (TNetworkPanel::Crc(f, length - 2) != uint16_t(f[length - 2] | f[length - 1] << 8)) continue;
    if ((f[1] | f[2] << 8) != 0x0000) continue;
    const uint8_t* p = f + 7 + routing;
    const size_t n = length - 9 - routing;
    if (n < 7 || p[0] != 0x04) continue;
    address = std::to_string(p[4]) + "." + std::to_string(p[3]) + "." + std::to_string(p[2]) + "." +
              std::to_string(p[1]);
    port = static_cast<uint16_t>(p[5] | p[6] << 8);
    return true;
  }
  return false;
}

}  // namespace sim
