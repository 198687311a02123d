#include "sim/callback_server.h"

#include <chrono>

#include "sim/network_panel.h"

namespace sim {

TCallBackServer::TCallBackServer() : FServer([this](TSocketLink& link) { Serve(link); }) {}

std::vector<std::pair<std::string, uint16_t>> TCallBackServer::Requests() {
  std::lock_guard g(FLock);
  return FRequests;
}

bool TCallBackServer::WaitAnswered(size_t count, int ms) {
  std::unique_lock lk(FLock);
  return FChanged.wait_for(lk, std::chrono::milliseconds(ms),
                           [&] { return FRequests.size() >= count && FClosed >= count; });
}

void TCallBackServer::Serve(TSocketLink& link) {
  Bytes buffer;
  uint8_t chunk[1024];
  for (;;) {
    const int n = link.Read(chunk, sizeof chunk, 100);
    if (n < 0) break;
    buffer.insert(buffer.end(), chunk, chunk + n);
    for (;;) {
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
      if (TNetworkPanel::Crc(frame.data(), length - 2) != crc || pid != 0x0000) continue;
      const Bytes payload(frame.begin() + 7 + static_cast<std::ptrdiff_t>(routing), frame.end() - 2);
      if (payload.size() < 7 || payload[0] != 0x04) continue;
      const std::string address = std::to_string(payload[4]) + "." + std::to_string(payload[3]) + "." +
                                  std::to_string(payload[2]) + "." + std::to_string(payload[1]);
      const uint16_t port = static_cast<uint16_t>(payload[5] | payload[6] << 8);
      {
        std::lock_guard g(FLock);
        FRequests.emplace_back(address, port);
      }
      if (!link.Write(TNetworkPanel::MakeFrame(0x0000, Bytes{0x04, 0x00, 0, 0, 0, 0, 0, 0}))) break;
    }
  }
  std::lock_guard g(FLock);
  ++FClosed;
  FChanged.notify_all();
}

}  // namespace sim
