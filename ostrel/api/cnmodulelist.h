// The network-library side of a site's module list: the read request for the
// module records and the parse of its answer into the list.
#pragma once

#include <cstdint>
#include <memory>

#include "ostrel/firmware/cnmodules.h"

namespace netmoor {
class TKvCustomMessage;
}

namespace ostrel {

// The read batch for records first..last (type 21, item list 00 00 03 00
// each): a multi-command batch when readOnly, else a plain batch; nil when
// last is not greater than first. Its number becomes the list's last request.
std::unique_ptr<netmoor::TKvCustomMessage> CreateModuleListReadMessage(TCNModuleList& list, int32_t first,
                                                                      int32_t last, bool readOnly);
// Fills the list from the answered batch: false for a missing or failed
// answer or a cut item header (entries read before it stay). An answer to
// another request raises platform::Exception "wrong message for module list"
// and leaves the list as it was.
bool ReadModuleListFromMessage(TCNModuleList& list, netmoor::TKvCustomMessage* message);

}  // namespace ostrel
