// Small helpers the family-0004 handlers share for building command blocks
// and moving message data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor::pid0004 {

inline bool Ok(uint32_t code) { return !CodeFailed(code); }

template <class T>
T* As(TKvCustomMessage* m) {
  return dynamic_cast<T*>(m);
}

inline uint8_t Hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
inline uint8_t Lo(uint32_t v) { return static_cast<uint8_t>(v); }

// The message's data stream, or null when it carries none.
inline TKvMemoryStream* DataOf(TKvCustomMessage* m) {
  auto* s = dynamic_cast<TKvStreamMessage*>(m);
  return s ? &s->Data() : nullptr;
}

inline int64_t DataSize(TKvCustomMessage* m) {
  TKvMemoryStream* d = DataOf(m);
  return d ? d->Size() : 0;
}

// Appends the stream's bytes (at most limit of them when limit >= 0).
inline void Append(std::vector<uint8_t>& c, TKvMemoryStream& data, int64_t limit = -1) {
  const int64_t n = limit < 0 ? data.Size() : std::min<int64_t>(limit, data.Size());
  if (n > 0) c.insert(c.end(), data.Memory(), data.Memory() + n);
}

// Replaces the stream's content with count bytes and rewinds it.
inline void SetBytes(TKvMemoryStream& s, const uint8_t* bytes, int64_t count) {
  s.Clear();
  if (count > 0) s.WriteBuffer(bytes, static_cast<int32_t>(count));
  s.SetPosition(0);
}

inline void SetData(TKvCustomMessage* m, const uint8_t* bytes, int64_t count) {
  if (TKvMemoryStream* d = DataOf(m)) SetBytes(*d, bytes, count);
}

}  // namespace netmoor::pid0004
