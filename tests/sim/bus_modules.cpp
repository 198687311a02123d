#include "sim/bus_modules.h"

#include <numeric>

namespace sim {

namespace {

uint8_t Sum(const Bytes& b, size_t count) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.begin() + static_cast<long>(count), 0u));
}

}  // namespace

TBusDevice::TModule& TBusDevice::Add(uint32_t serial) {
  Modules.push_back(std::make_unique<TModule>());
  Modules.back()->Serial = serial;
  return *Modules.back();
}

int TBusDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] == 0xC0) return in.size() >= 5 ? 5 : 0;
  if (in[0] != 0xA5) return -1;
  if (in.size() < 3) return 0;
  const size_t n = in[1] | (in[2] << 8);
  if (n < 5) return -1;
  return in.size() >= n ? static_cast<int>(n) : 0;
}

Bytes TBusDevice::Handle(const Bytes& r) {
  if (r[0] == 0xC0) {
    ++EnterRequests;
    LastEnter = r;
    if (r.size() != 5 || Sum(r, 4) != r[4]) return {};
    Bytes reply = {0xC0, 0x06, 0x00, EnterState, EnterStatus, 0};
    reply[5] = Sum(reply, 5);
    return reply;
  }
  const uint8_t command = r.size() > 3 ? r[3] : 0;
  if (command == 0x35) {
    ++ExitRequests;
    return {};
  }
  if (command == 0x30 || command == 0x36 || command == 0x32) {
    const uint32_t serial = r.size() > 7 ? (uint32_t(r[4]) << 24) | (uint32_t(r[5]) << 16) | (uint32_t(r[6]) << 8) | r[7]
                                          : 0;
    for (auto& m : Modules)
      if (m->Serial == serial) {
        ++m->Addressed;
        m->Boot.Line = Line;
        return m->Boot.Handle(r);
      }
    ++Unrouted;
    return {};
  }
  // Heard by every module; none answers on a shared bus.
  for (auto& m : Modules) {
    m->Boot.Line = Line;
    m->Boot.Handle(r);
  }
  return {};
}

}  // namespace sim
