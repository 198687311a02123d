// A handler driven directly: a message prepared, or bytes processed, through
// a stream of its own.
#pragma once

#include <cstdint>

#include "netmoor/core/messages.h"
#include "netmoor/stack/stack_helpers.h"

namespace handlertest {

template <class THandler>
uint32_t PrepareOn(THandler& h, netmoor::TKvCustomMessage& m) {
  netmoor::TKvMemoryStream s;
  return h.Prepare(&s, &m);
}

template <class THandler>
uint32_t ProcessOn(THandler& h, const stacktest::Bytes& bytes, netmoor::TKvCustomMessage* m) {
  netmoor::TKvMemoryStream s;
  stacktest::Put(s, bytes);
  return h.Process(&s, m);
}

}  // namespace handlertest
