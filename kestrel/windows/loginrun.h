// The connection's log-in dialog run modally for the update manager's
// question: true when the user accepted, with the entered ID and password.
// A caller (a call-back's address and serial) is named in the caption.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/component.h"

namespace kestrel {

bool RunLoginDialog(platform::gui::TComponent* owner, uint8_t loginType, std::string& id, std::string& password,
                    const std::string& caller = {});

}  // namespace kestrel
