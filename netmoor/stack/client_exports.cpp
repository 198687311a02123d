#include "netmoor/stack/client_exports.h"

#include <exception>
#include <memory>
#include <string>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/client_manager.h"
#include "platform/hresult.h"

using namespace netmoor;

namespace {

constexpr uint32_t kApi = 0x00020003;
constexpr uint32_t kApiEvent = 0x00010002;
const uint32_t kFail = static_cast<uint32_t>(platform::E_FAIL);
const uint32_t kUnexpected = static_cast<uint32_t>(platform::E_UNEXPECTED);

struct TTrace {
  const char* name;
  explicit TTrace(const char* n) : name(n) { DebugLogFmt(kApi, "%s: begin", name); }
  ~TTrace() { DebugLogFmt(kApi, "%s: end", name); }
};

// Pop or event: the message with the number out of the manager, into the stream.
uint32_t PopInto(uint32_t managerId, uint32_t number, platform::TStream* stream, bool event) {
  TKvClientManagerList* list = ClientManagers();
  if (!stream || !list) return kFail;
  uint32_t result = kFail;
  const bool known = list->WithManager(managerId, [&](TKvClientManager& manager) {
    if (!(event ? manager.HasEvents() : manager.HasResults())) {
      result = kFail;
      return;
    }
    std::unique_ptr<TKvCustomMessage> message;
    try {
      message = event ? manager.PopEvent(number) : manager.Pop(number);
      if (!message) {
        result = kUnexpected;
        return;
      }
      DebugLogFmt(kApiEvent, event ? "<POPE> %s" : "<POPM> Start : %s", message->GetDescription());
      result = static_cast<uint32_t>(MessageToStream(message.get(), stream));
      if (!event) DebugLog(kApiEvent, "<POPM> End");
    } catch (const std::exception& e) {
      DebugLogException(e, event ? "cn_manager_event" : "cn_manager_pop");
      // Not written: it stays the caller's to pop again.
      manager.PutBack(std::move(message), event);
      result = kUnexpected;
      return;
    }
    try {
      message.reset();
    } catch (...) {
      result = 0x01000001u;
    }
  });
  return known ? result : kFail;
}

}  // namespace

uint32_t cn_manager_create(uint32_t ownerThreadId, uint32_t* managerId) {
  try {
    TKvClientManagerList* list = ClientManagers();
    if (!list) return kUnexpected;
    const uint32_t id = list->CreateManager(ownerThreadId);
    if (managerId) *managerId = id;
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "cn_manager_create");
    return kUnexpected;
  }
}

uint32_t cn_manager_delete(uint32_t managerId) {
  try {
    if (TKvClientManagerList* list = ClientManagers()) list->DeleteManager(managerId);
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "cn_manager_delete");
    return kUnexpected;
  }
}

uint32_t cn_manager_push(uint32_t managerId, platform::TStream* stream) {
  try {
    TTrace trace("cn_manager_push");
    TKvClientManagerList* list = ClientManagers();
    if (!stream || !list) return kFail;
    uint32_t result = kFail;
    const bool known = list->WithManager(managerId, [&](TKvClientManager& manager) {
      std::unique_ptr<TKvCustomMessage> message;
      try {
        stream->SetPosition(0);
        if (MessageFromStream(message, stream) != 0 || !message) {
          DebugLog(kApiEvent, "cn_manager_push: TmpMsg not assigned");
          result = kFail;
          return;
        }
      } catch (const std::exception& e) {
        DebugLogException(e, "cn_manager_push(#1)");
        result = E_CN_INVALID_MESSAGE;
        return;
      }
      try {
        DebugLogFmt(kApiEvent, "<PUSH> %s", message->GetDescription());
        manager.Push(std::move(message));
        result = 0;
      } catch (const std::exception& e) {
        DebugLogException(e, "cn_manager_push(#2)");
        result = E_CN_INVALID_MESSAGE;
      }
    });
    return known ? result : kFail;
  } catch (...) {
    return E_CN_INVALID_MESSAGE;
  }
}

uint32_t cn_manager_pop(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) {
  try {
    if (!stream) {
      DebugLog(kApiEvent, "cn_manager_pop: message not assigned!");
      return kFail;
    }
    return PopInto(managerId, msgNumber, stream, false);
  } catch (...) {
    return kUnexpected;
  }
}

uint32_t cn_manager_event(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) {
  try {
    return PopInto(managerId, msgNumber, stream, true);
  } catch (...) {
    return kUnexpected;
  }
}

uint32_t cn_manager_debug(uint32_t, uint32_t level, const char* text, uint32_t length) {
  try {
    if (text && length > 0) DebugLog(level, std::string(text, length));
    return 0;
  } catch (...) {
    return 0;
  }
}

uint32_t cn_manager_set_debug_level(uint32_t level) {
  try {
    SetDebugLevel(level);
    return 0;
  } catch (...) {
    return 0;
  }
}
