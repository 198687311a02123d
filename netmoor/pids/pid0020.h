// PID 0020, event control: the buffered events of the panel's banks, each
// bank's ID range and event count, and the registration for live events
// (whose answer carries the live-event key); PID 0022 is the same enciphered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

inline constexpr uint32_t E_PID0020_RESULT_FAILURE = 0x82002000u;
inline constexpr uint32_t E_PID0020_NO_EVENTS = 0x82002001u;
inline constexpr uint32_t E_PID0020_INVALID_COMMAND = 0x82002002u;
// The result a registration without banks carries until its answer.
inline constexpr uint32_t E_PID0020_NO_BANKS = 0x82002004u;

// Commands and their bank entries.
inline constexpr uint8_t kPID0020RequestBuffered = 0;
inline constexpr uint8_t kPID0020FirstSyncZero = 1;
inline constexpr uint8_t kPID0020RegisterLive = 2;
inline constexpr int32_t kPID0020Header = 4;
inline constexpr int32_t kPID0020BankReply = 14;
inline constexpr int32_t kPID0020EventHead = 5;
inline constexpr int32_t kPID0020KeyBlock = 18;

class TKvPID0020_Message_BankInfo_Item : public TKvCollectionItem {
  KV_DECLARE_CLASS(TKvPID0020_Message_BankInfo_Item)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_BankInfo_Item)
  KV_MSG_PROPERTY(uint8_t, BankID, 1)
  KV_MSG_PROPERTY(uint32_t, BankLowerID, 0xFFFFFFFFu)
  KV_MSG_PROPERTY(uint32_t, BankUpperID, 0xFFFFFFFFu)
  KV_MSG_PROPERTY(uint32_t, BankEventCount, 0)
  KV_MSG_PROPERTY(int32_t, BankResult, 0)
};

class TKvPID0020_Message_BufferedEvents_Item : public TKvCollectionStreamItem {
  KV_DECLARE_CLASS(TKvPID0020_Message_BufferedEvents_Item)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_BufferedEvents_Item)
  KV_MSG_PROPERTY(uint8_t, BankID, 1)
  KV_MSG_PROPERTY(uint32_t, EventID, 0)
};

class TKvPID0020_Message_RegisterLiveEvents_Item : public TKvCollectionItem {
  KV_DECLARE_CLASS(TKvPID0020_Message_RegisterLiveEvents_Item)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_RegisterLiveEvents_Item)
  KV_MSG_PROPERTY(uint8_t, BankID, 1)
  KV_MSG_PROPERTY(uint8_t, BankAction, 0)
  KV_MSG_PROPERTY(int32_t, BankResult, 0)
};

class TKvPID0020_Message_BankInfo_Items : public TKvCollection {
  KV_DECLARE_CLASS(TKvPID0020_Message_BankInfo_Items)
 public:
  TKvPID0020_Message_BankInfo_Items() : TKvCollection(TKvPID0020_Message_BankInfo_Item::StaticClass()) {}
  TKvPID0020_Message_BankInfo_Item* Item(int32_t i) const {
    return static_cast<TKvPID0020_Message_BankInfo_Item*>(Items(i));
  }
};

class TKvPID0020_Message_BufferedEvents_Items : public TKvCollection {
  KV_DECLARE_CLASS(TKvPID0020_Message_BufferedEvents_Items)
 public:
  TKvPID0020_Message_BufferedEvents_Items() : TKvCollection(TKvPID0020_Message_BufferedEvents_Item::StaticClass()) {}
  TKvPID0020_Message_BufferedEvents_Item* Item(int32_t i) const {
    return static_cast<TKvPID0020_Message_BufferedEvents_Item*>(Items(i));
  }
};

class TKvPID0020_Message_RegisterLiveEvents_Items : public TKvCollection {
  KV_DECLARE_CLASS(TKvPID0020_Message_RegisterLiveEvents_Items)
 public:
  TKvPID0020_Message_RegisterLiveEvents_Items()
      : TKvCollection(TKvPID0020_Message_RegisterLiveEvents_Item::StaticClass()) {}
  TKvPID0020_Message_RegisterLiveEvents_Item* Item(int32_t i) const {
    return static_cast<TKvPID0020_Message_RegisterLiveEvents_Item*>(Items(i));
  }
};

// ---- Messages ---------------------------------------------------------------------------------------

class TKvPID0020_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0020_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

// Command 0; asynchronous: its events come as separate messages.
class TKvPID0020_Message_RequestBuffered : public TKvPID0020_Message {
  KV_DECLARE_CLASS(TKvPID0020_Message_RequestBuffered)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_RequestBuffered)
 public:
  ~TKvPID0020_Message_RequestBuffered() override;
  TKvPID0020_Message_BankInfo_Items& Banks() { return *FBanks; }
  const TKvPID0020_Message_BankInfo_Items& Banks() const { return *FBanks; }

 private:
  std::unique_ptr<TKvPID0020_Message_BankInfo_Items> FBanks;
};

// Command 1: each bank's ID range and event count.
class TKvPID0020_Message_FirstSyncZero : public TKvPID0020_Message {
  KV_DECLARE_CLASS(TKvPID0020_Message_FirstSyncZero)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_FirstSyncZero)
 public:
  ~TKvPID0020_Message_FirstSyncZero() override;
  TKvPID0020_Message_BankInfo_Items& Banks() { return *FBanks; }
  const TKvPID0020_Message_BankInfo_Items& Banks() const { return *FBanks; }

 private:
  std::unique_ptr<TKvPID0020_Message_BankInfo_Items> FBanks;
};

// Command 2: the live-event registration.
class TKvPID0020_Message_RegisterLiveEvents : public TKvPID0020_Message {
  KV_DECLARE_CLASS(TKvPID0020_Message_RegisterLiveEvents)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_RegisterLiveEvents)
 public:
  ~TKvPID0020_Message_RegisterLiveEvents() override;
  TKvPID0020_Message_RegisterLiveEvents_Items& Banks() { return *FBanks; }
  const TKvPID0020_Message_RegisterLiveEvents_Items& Banks() const { return *FBanks; }

 private:
  std::unique_ptr<TKvPID0020_Message_RegisterLiveEvents_Items> FBanks;
};

// The events of one bank, made by the handler from a reply.
class TKvPID0020_Message_BufferedEvents : public TKvPID0020_Message {
  KV_DECLARE_CLASS(TKvPID0020_Message_BufferedEvents)
  KV_MSG_CTOR_ASSIGN(TKvPID0020_Message_BufferedEvents)
  KV_MSG_PROPERTY(uint32_t, ParentMsgNumber, 0)
  KV_MSG_PROPERTY(uint32_t, PanelLowerID, 0)
  KV_MSG_PROPERTY(uint32_t, PanelUpperID, 0)
 public:
  ~TKvPID0020_Message_BufferedEvents() override;
  TKvPID0020_Message_BufferedEvents_Items& Events() { return *FEvents; }
  const TKvPID0020_Message_BufferedEvents_Items& Events() const { return *FEvents; }

 private:
  std::unique_ptr<TKvPID0020_Message_BufferedEvents_Items> FEvents;
};

std::string PID0020ResultCodeToStr(uint32_t code);

// ---- Handlers ---------------------------------------------------------------------------------------

class TPID0020_EventControl : public TPIDXXXX_Protocol_Crypt, public IKvLiveEventsKeySource {
 public:
  explicit TPID0020_EventControl(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  // One reply at the head of the stream; `used` gets the bytes it took.
  uint32_t ProcessBuffered(TKvMemoryStream& stream, TKvPID0020_Message_RequestBuffered& request, int64_t& used);
  uint32_t ProcessFirstSync(TKvMemoryStream& stream, TKvPID0020_Message_FirstSyncZero& request, int64_t& used);
  uint32_t ProcessRegister(TKvMemoryStream& stream, TKvPID0020_Message_RegisterLiveEvents& request, int64_t& used);

  bool FDumpPlain = true;
};

class TPID0022_EventControl_Crypted : public TPIDCryptedHandler<TPID0020_EventControl> {
 public:
  explicit TPID0022_EventControl_Crypted(TPIDXXXX_Protocol_Config* config)
      : TPIDCryptedHandler(config, 0x0022, "TPID0022_EventControl_Crypted") {}
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 0020 and 0022 (once).
void RegisterPID0020Family();

}  // namespace netmoor
