/*
 * Builds the identify request and its answer as 37-byte frames and registers them as one request
 * and reply rule on a scripted device tied to a line rate.
 */
#include "sim/identify_device.h"

namespace sim {

Bytes TIdentifyDevice::Request() {
  Bytes r(37, 0);
  r[0] = 0x72;
  r[36] = 0x72;
  return r;
}

Bytes TIdentifyDevice::Answer(const TIdentity& id) {
  Bytes a(37, 0);
  a[0] = 0x72;
  a[6] = id.Family;
  a[7] = id.Product;
  a[8] = id.AppFlag;
  for (size_t i = 0; i < 3; ++i) a[9 + i] = id.AppVersion[i];
  for (size_t i = 0; i < 4; ++i) a[12 + i] = id.Serial[i];
  for (size_t i = 0; i < 3; ++i) a[18 + i] = id.BootVersion[i];
  a[26] = id.BootTag;
  // Must follow the field writes; the sum wraps at 256.
  uint8_t sum = 0;
  for (size_t i = 0; i < 36; ++i) sum = static_cast<uint8_t>(sum + a[i]);
  a[36] = sum;
  return a;
}

TIdentifyDevice::TIdentifyDevice(const TIdentity& identity, int baud) : FIdentity(identity), FBaud(baud) {
  FDevice.RequireBaud(baud);
  FDevice.On(Request()).Reply(Answer(identity));
}

}  // namespace sim
