// Debug configuration messages, handled by the client manager on the debug
// manager and its delegates (log_delegates.h). Registered in this order by
// AddDebugMessageClasses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"

namespace netmoor {

class TKvDebugDelegate;

class TKvDebugMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvDebugMessage)
  KV_MSG_CTOR_ASSIGN(TKvDebugMessage)
  KV_MSG_PROPERTY(bool, Enable, {})
  KV_MSG_PROPERTY(bool, Encrypted, {})
};

// Switches the debugger-output delegate on or off.
class TKvDebugODSMessage : public TKvDebugMessage {
  KV_DECLARE_CLASS(TKvDebugODSMessage)
};

// Configures the log-file delegate and switches it on or off. The delegate
// keeps its files in its own log folder whatever Directory says.
class TKvDebugFileMessage : public TKvDebugMessage {
  KV_DECLARE_CLASS(TKvDebugFileMessage)
  KV_MSG_CTOR_ASSIGN(TKvDebugFileMessage)
  KV_MSG_PROPERTY(std::string, Directory, {})
  KV_MSG_PROPERTY(std::string, FileName, {})
  KV_MSG_PROPERTY(std::string, FileExtension, {})
  KV_MSG_PROPERTY(uint32_t, MaxDiskSizeInMB, {})
  KV_MSG_PROPERTY(int32_t, FileLifeTimeInDays, {})
  KV_MSG_PROPERTY(int32_t, FileIntervalHourMinutes, {})
};

// Opens the socket delegate (loopback addresses only) and switches it on or off.
class TKvDebugSocketMessage : public TKvDebugMessage {
  KV_DECLARE_CLASS(TKvDebugSocketMessage)
  KV_MSG_CTOR_ASSIGN(TKvDebugSocketMessage)
  KV_MSG_PROPERTY(std::string, Address, {})
  KV_MSG_PROPERTY(uint16_t, Port, {})
  KV_MSG_PROPERTY(bool, UDP, {})
};

// Carries a delegate reference (not in the stream form).
class TKvDebugApplicationDelegateMessage : public TKvDebugMessage {
  KV_DECLARE_CLASS(TKvDebugApplicationDelegateMessage)
  KV_MSG_CTOR_ASSIGN(TKvDebugApplicationDelegateMessage)
 public:
  const std::shared_ptr<TKvDebugDelegate>& Delegate() const { return FDelegate; }
  void SetDelegate(std::shared_ptr<TKvDebugDelegate> d) { FDelegate = std::move(d); }

 private:
  std::shared_ptr<TKvDebugDelegate> FDelegate;
};

class TKvDebugChannelMessage : public TKvDebugMessage {
  KV_DECLARE_CLASS(TKvDebugChannelMessage)
  KV_MSG_CTOR_ASSIGN(TKvDebugChannelMessage)
  KV_MSG_PROPERTY(bool, PostConnect, {})
  KV_MSG_PROPERTY(bool, PostDisconnect, {})
  KV_MSG_PROPERTY(bool, PostTransmit, {})
  KV_MSG_PROPERTY(bool, PostReceive, {})
};

// The six level masks of the debug manager.
class TKvDebugConfigMessage : public TKvDebugMessage {
  KV_DECLARE_CLASS(TKvDebugConfigMessage)
  KV_MSG_CTOR_ASSIGN(TKvDebugConfigMessage)
  KV_MSG_PROPERTY(uint32_t, FlagsGlobal, {})
  KV_MSG_PROPERTY(uint32_t, FlagsStack, {})
  KV_MSG_PROPERTY(uint32_t, FlagsChannel, {})
  KV_MSG_PROPERTY(uint32_t, FlagsPanel, {})
  KV_MSG_PROPERTY(uint32_t, FlagsProtocol, {})
  KV_MSG_PROPERTY(uint32_t, FlagsApp, {})
};

void AddDebugMessageClasses(std::vector<const TKvClassInfo*>& out);

}  // namespace netmoor
