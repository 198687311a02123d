// The families of a newer device's file store on the event-driven link: its
// own identification behind PID 0000 (command 0x01, answered 0x81 and the
// identity descriptor), the file store behind PID 002D and its boot loader's
// boot-update request behind PID 00A5 (sim::TFileDevice).
#pragma once

#include <cstdint>
#include <functional>

#include "sim/eventdriven_device.h"
#include "sim/file_device.h"

namespace sim {

struct TDeviceIdentity {
  uint8_t Family = 171;
  uint8_t Product = 123;
  uint8_t Serial[4] = {0x12, 0x34, 0xAB, 0xCD};
};

// Each PID 002D request payload goes to onFileRequest first (under the
// device's lock) when given.
void InstallFileStore(TEventDrivenDevice& device, TFileDevice& files, const TDeviceIdentity& identity,
                      std::function<void(const Bytes&)> onFileRequest = {});

}  // namespace sim
