// Messages the library acts on itself: cancel requests (more families of this
// kind join here).
#pragma once

#include <vector>

#include "netmoor/core/messages.h"

namespace netmoor {

// Cancel every waiting request.
class TKvCancelAllMessage : public TKvCancelMessage {
  KV_DECLARE_CLASS(TKvCancelAllMessage)
 public:
  TKvCancelAllMessage() = default;
};

// Adds this unit's classes (in registration order) to `out`.
void AddConfigMessageClasses(std::vector<const TKvClassInfo*>& out);

}  // namespace netmoor
