#include "sim/echo.h"

namespace sim {

TEchoPeer::TEchoPeer(TLink& link) : FLink(link) {
  FThread = std::thread([this] {
    uint8_t buffer[1024];
    while (!FStop) {
      const int n = FLink.Read(buffer, sizeof buffer, 50);
      if (n < 0) break;
      if (n == 0) continue;
      {
        std::lock_guard guard(FLock);
        FReceived.insert(FReceived.end(), buffer, buffer + n);
      }
      FLink.Write(buffer, size_t(n));
    }
  });
}

TEchoPeer::~TEchoPeer() {
  FStop = true;
  FThread.join();
}

Bytes TEchoPeer::Received() {
  std::lock_guard guard(FLock);
  return FReceived;
}

}  // namespace sim
