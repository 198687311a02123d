// PIDs 0021 and 0023, live events: every packet the device sends on them is
// a run of event records (32-bit event ID, bank, data length, data) and
// becomes one live-events message for the client. PID 0023 carries the same
// packet enciphered under the live-events key of the event-control answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/stack/frame.h"

namespace netmoor {

inline constexpr uint16_t kPID0021 = 0x0021;
inline constexpr uint16_t kPID0023 = 0x0023;
inline constexpr uint32_t E_PID0021_RESULT_FAILURE = 0x82002100u;
// Event ID (4), bank (1), data length (1).
inline constexpr int32_t kPID0021RecordHeader = 6;

class TKvPID0021_Message_LiveEvents_Item : public TKvCollectionStreamItem {
  KV_DECLARE_CLASS(TKvPID0021_Message_LiveEvents_Item)
  KV_MSG_CTOR_ASSIGN(TKvPID0021_Message_LiveEvents_Item)
  KV_MSG_PROPERTY(uint8_t, BankID, 1)
  KV_MSG_PROPERTY(uint32_t, EventID, 0)
};

class TKvPID0021_Message_LiveEvents_Items : public TKvCollection {
  KV_DECLARE_CLASS(TKvPID0021_Message_LiveEvents_Items)
 public:
  TKvPID0021_Message_LiveEvents_Items() : TKvCollection(TKvPID0021_Message_LiveEvents_Item::StaticClass()) {}
  TKvPID0021_Message_LiveEvents_Item* Item(int32_t i) const {
    return static_cast<TKvPID0021_Message_LiveEvents_Item*>(Items(i));
  }
};

class TKvPID0021_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0021_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0021_Message_LiveEvents : public TKvPID0021_Message {
  KV_DECLARE_CLASS(TKvPID0021_Message_LiveEvents)
  KV_MSG_CTOR_ASSIGN(TKvPID0021_Message_LiveEvents)
 public:
  ~TKvPID0021_Message_LiveEvents() override;
  TKvPID0021_Message_LiveEvents_Items& Events() { return *FEvents; }
  const TKvPID0021_Message_LiveEvents_Items& Events() const { return *FEvents; }

 private:
  std::unique_ptr<TKvPID0021_Message_LiveEvents_Items> FEvents;
};

std::string PID0021ResultCodeToStr(uint32_t code);

// Nothing is sent on these PIDs; received packets come through ProcessLiveEvents.
class TPID0021_LiveEvents : public TPIDXXXX_Protocol_Crypt, public IKvLiveEventsProcessor {
 public:
  explicit TPID0021_LiveEvents(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // One message with an item per whole record, queued to the client. A record
  // whose data runs past the packet ends the reading: what follows it cannot
  // be told apart from its data.
  uint32_t ProcessLiveEvents(uint16_t pid, TKvMemoryStream* stream, TKvCustomMessage* message) override;

  // The records of a plain packet; false when a record was cut short.
  static bool ReadRecords(TKvMemoryStream& stream, TKvPID0021_Message_LiveEvents_Items& events);
};

class TPID0023_LiveEvents_Crypted : public TPID0021_LiveEvents {
 public:
  explicit TPID0023_LiveEvents_Crypted(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // PID 0023 payloads are deciphered first (type 4 is read as 7); without a
  // cipher nothing is taken in clear.
  uint32_t ProcessLiveEvents(uint16_t pid, TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 0021 and 0023 (once).
void RegisterPID0021Family();

}  // namespace netmoor
