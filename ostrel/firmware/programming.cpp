#include "ostrel/firmware/programming.h"

namespace ostrel {

TProgramming::TProgramming() : FVersion(std::make_unique<TVersion>()) {}

TProgramming::~TProgramming() = default;

}  // namespace ostrel
