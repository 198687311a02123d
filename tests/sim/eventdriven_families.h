// Device sides of the families behind the event-driven link, plugged into a
// TEventDrivenDevice: user authentication (PID 002A: a table of user codes),
// the event buffer (002B: events by unique number), records (002C: a store
// by type and number), system control actions (0032: each command answered
// with a result byte) and forwarding (002E: the header echoed and the
// forwarded payload answered by a module). Each answers from the wire
// layouts alone.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "sim/eventdriven_device.h"

namespace sim {

struct TEventDrivenFamilies {
  // 002A: user code -> (user number, option bits, first area, area mask).
  struct TUser {
    uint16_t Number = 0;
    uint16_t Options = 0;
    uint8_t AreaStart = 0;
    Bytes Mask;
  };
  std::map<Bytes, TUser> Users;
  // 002B: unique ID -> event record (4 bytes each here).
  std::map<uint32_t, Bytes> Events;
  std::vector<uint8_t> StatusCounts;  // NumberOfEvent of every status request
  // 002C: (record type, number) -> record bytes; block counter by type.
  std::map<std::pair<uint16_t, uint16_t>, Bytes> Records;
  std::map<uint16_t, uint16_t> BlockCounters;
  // 0032: the result byte for each command (0 when absent).
  std::map<uint8_t, uint8_t> ActionResults;
  std::vector<Bytes> Actions;  // every request payload as received
  // 002E: the forwarded module answers its payload reversed.
  std::vector<Bytes> Forwarded;

  // Installs the handlers (state guarded by the device's Lock).
  void Install(TEventDrivenDevice& device);
};

}  // namespace sim
