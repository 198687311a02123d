// The rule the product list and the multi-serial list share for their
// column widths, run wherever their texts are written.
#pragma once

#include <cstdint>

#include "platform/gui/comctrls.h"

namespace kestrel {

// Widens every column of the list that is narrower than its title or a row's
// text in it (a wider column stays as it is). The status column takes its
// widest text + 30 pixels, never less than `statusLeast` (its width when the
// list was made) nor than its title needs.
void FitColumnsToTexts(platform::gui::TListView& list, int32_t statusColumn, int32_t statusLeast);

}  // namespace kestrel
