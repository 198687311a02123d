#include "netmoor/core/config_messages.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvCancelAllMessage, TKvCancelMessage)

void AddConfigMessageClasses(std::vector<const TKvClassInfo*>& out) { out.push_back(&TKvCancelAllMessage::StaticClass()); }

}  // namespace netmoor
