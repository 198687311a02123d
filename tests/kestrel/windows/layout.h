// The layout check of the windows' tests (tests/layout_check.h), under the
// names the Kestrel window tests use.
#pragma once

#include "tests/layout_check.h"

namespace kestreltest {

using layouttest::CollectLayoutProblems;
using layouttest::ControlName;
using layouttest::CutListTexts;
using layouttest::LayoutProblems;
using layouttest::TextWidthIn;
using layouttest::UsableArea;

}  // namespace kestreltest
