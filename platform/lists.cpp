/*
 * Throws EListError for CheckIndex, which keeps Format out of lists.h.
 */
#include "platform/lists.h"

#include "platform/sysutils.h"

namespace platform {

void RaiseListIndexError(int64_t index) { throw EListError(Format("List index out of bounds (%d)", index)); }

}  // namespace platform
