// The message families of the device PIDs: one call registers them all
// (classes, family bases, code names and handlers); the library and every
// program that exchanges their messages call it at start-up.
#pragma once

namespace netmoor {

void RegisterMessageFamilies();

}  // namespace netmoor
