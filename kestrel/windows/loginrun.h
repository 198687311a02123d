// The connection's log-in dialog run modally for the update manager's
// question: true when the user accepted, with the entered ID and password.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/component.h"

namespace kestrel {

bool RunLoginDialog(platform::gui::TComponent* owner, uint8_t loginType, std::string& id, std::string& password);

}  // namespace kestrel
