/*
 * Cuts bus input into requests, answers the boot-info and erase ones itself and passes the rest to
 * the embedded bootloader simulator. An erase takes effect only after its opening request, and
 * then resets that simulator's flash state.
 */
#include "sim/hlv_module.h"

namespace sim {

// Returns the length of a complete request, 0 to wait for more bytes, or -1 when the input cannot
// be one.
int THLVModuleDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] == 0x72) return in.size() >= 37 ? 37 : 0;
  if (in[0] != 0xA5) return -1;
  if (in.size() < 4) return 0;
  if (in[1] != 0xFF || in[2] != 0xFF || in[3] < 10) return -1;
  return in.size() >= in[3] ? int(in[3]) : 0;
}

Bytes THLVModuleDevice::Handle(const Bytes& r) {
  if (r.size() >= 10 && r[0] == 0xA5 && r[1] == 0xFF && r[2] == 0xFF) {
    switch (r[7]) {
      case 0x12:
        if (r.size() != 10) break;
        ++BootInfoRequests;
        {
          // Body index is frame byte minus 8, so body[19] is byte 27.
          Bytes body(23, 0);  // bytes 8-30
          for (int i = 0; i < 3; ++i) body[1 + i] = BootVersion[i];
          for (int i = 0; i < 3; ++i) body[8 + i] = AppVersion[i];
          for (int i = 0; i < 4; ++i) body[19 + i] = Serial[i];
          return TBoot120Device::Frame(0x12, body, 33);
        }
      case 0x10:
        if (r.size() != 13) break;
        ++EraseOpenings;
        EraseOpened = true;
        return TBoot120Device::Frame(0x10, {0}, 16);
      case 0x80: {
        if (r.size() != 10) break;
        ++EraseRequests;
        // With BusyReplies 2, requests 1 and 2 are busy and the third erases, provided the opening
        // came.
        const bool busy = !EraseOpened || BusyReplies < 0 || EraseRequests <= BusyReplies;
        if (!busy) {
          Boot.Erased = true;
          Boot.Flash.clear();
          Boot.DataFrames = 0;
        }
        return TBoot120Device::Frame(0x80, {static_cast<uint8_t>(busy ? 0 : 1)}, 11);
      }
      default: break;
    }
  }
  return Boot.Handle(r);
}

}  // namespace sim
