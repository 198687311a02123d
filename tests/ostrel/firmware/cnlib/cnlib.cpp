// A stand-in for the network library's manager functions: each answers with
// a value made from its arguments, so a caller can see that they arrived.
// Built once whole and once without cn_manager_event.
#include <cstdint>

#include "platform/streams.h"

#define CN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

int32_t WriteBytes(platform::TStream* stream, const uint8_t* bytes, int32_t count) {
  if (!stream) return kFail;
  return stream->Write(bytes, count) == count ? 0 : kFail;
}
}  // namespace

CN_EXPORT int32_t cn_manager_debug(int32_t level, const char* text, int32_t length) {
  return text ? level + length : kFail;
}

CN_EXPORT int32_t cn_manager_create(uint32_t ownerThreadId, uint32_t* managerId) {
  if (!managerId) return kFail;
  *managerId = ownerThreadId + 1;
  return 0;
}

CN_EXPORT int32_t cn_manager_delete(uint32_t managerId) { return static_cast<int32_t>(managerId); }

CN_EXPORT int32_t cn_manager_push(uint32_t managerId, platform::TStream* stream) {
  if (!stream) return kFail;
  return static_cast<int32_t>(managerId * 1000 + stream->Size());
}

CN_EXPORT int32_t cn_manager_pop(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(managerId), static_cast<uint8_t>(msgNumber)};
  return WriteBytes(stream, bytes, 2);
}

#ifndef CNTEST_WITHOUT_EVENT
CN_EXPORT int32_t cn_manager_event(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(managerId), static_cast<uint8_t>(msgNumber), 0xEE};
  return WriteBytes(stream, bytes, 3);
}
#endif
