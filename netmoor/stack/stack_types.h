// The stacks a stack selection builds beyond the CorvaneNetwork frame stack:
// the panel manager asks this registry for the root handler of a stack type,
// so a family in a library above (the legacy panel protocol, the module
// layer) brings its stacks with it. A family registers its stack types once,
// at start-up, with the configuration requests its stacks apply without
// sending anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "netmoor/core/messages.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

// What the selection asked for.
struct TKvStackSelection {
  uint32_t StackType = 0;
  bool StackOverNK730 = false;
  uint32_t ChannelType = 0;  // a TKvChannelType
  bool EncryptionEnabled = false;
};

// The root handler a creator made, and the session the manager keeps with it.
struct TKvStackChoice {
  std::unique_ptr<TPIDXXXX_Protocol> Stack;
  uint32_t SessionTimeOut = 0;  // ms; 0 keeps the manager's
  bool KeepSessionAlive = false;
};

using TKvStackCreate = std::function<TKvStackChoice(TPIDXXXX_Protocol_Config* config, const TKvStackSelection&)>;

// The creator of a stack type (an empty function removes it).
void RegisterStackType(uint32_t stackType, bool overNK730, TKvStackCreate create);
// The stack of the selection; an empty choice when no creator is registered.
TKvStackChoice CreateRegisteredStack(TPIDXXXX_Protocol_Config* config, const TKvStackSelection& selection);

}  // namespace netmoor
