// PID 0003, events: the ID ranges of the panel's event banks, buffered
// events by bank and ID range (whole or in chunks) and the registration for
// live events, which the panel then sends unasked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t E_PID0003_RESULT_FAILURE = 0x82000300u;
inline constexpr uint32_t E_PID0003_NO_EVENTS = 0x82000301u;
inline constexpr uint32_t E_PID0003_INVALID_COMMAND = 0x82000302u;
inline constexpr int32_t kPID0003LiveEventResult = 0x02000300;

// A group byte with only that bank's bit.
inline constexpr TKvEventGroup EventGroup(TKvEventType t) { return static_cast<TKvEventGroup>(1u << t); }

// One bank's range.
class TKvPID0003_BankInfo : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0003_BankInfo)
  KV_MSG_PROPERTY(uint8_t, BankID, 0)
  KV_MSG_PROPERTY(uint32_t, LowerID, 0)
  KV_MSG_PROPERTY(uint32_t, UpperID, 0xFFFFFFFFu)
  KV_MSG_PROPERTY(uint32_t, Count, 0xFFFFFFFFu)
  KV_MSG_PROPERTY(int32_t, Error, 0)
 public:
  TKvPID0003_BankInfo();
  TKvPID0003_BankInfo(uint8_t bankID, uint32_t lowerID, uint32_t upperID);
  void Assign(const TKvPersistent& source) override;
};

// An ordered list of bank ranges that owns them.
class TKvPID0003_BankInfoList : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0003_BankInfoList)
 public:
  TKvPID0003_BankInfoList() = default;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TKvPID0003_BankInfo* Item(int32_t i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  TKvPID0003_BankInfo* Add(uint8_t bankID, uint32_t lowerID, uint32_t upperID);
  void Clear() { FItems.clear(); }
  void Assign(const TKvPersistent& source) override;
  // The item count, then per item its class name and property list; reading
  // skips items of classes the registry does not know.
  void WriteTo(TKvWriter& writer) const;
  void ReadFrom(TKvReader& reader);

 private:
  std::vector<std::unique_ptr<TKvPID0003_BankInfo>> FItems;
};

class TKvPID0003_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0003_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_Message)
 public:
  ~TKvPID0003_Message() override;
  TKvMemoryStream& ResultSuccess() { return *FResultSuccess; }
  TKvMemoryStream& ResultFailure() { return *FResultFailure; }
  std::string GetResultCodeText(int32_t code) const override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FResultSuccess;
  std::unique_ptr<TKvMemoryStream> FResultFailure;
};

class TKvPID0003_BufferEventMessage : public TKvPID0003_Message {
  KV_DECLARE_CLASS(TKvPID0003_BufferEventMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_BufferEventMessage)
  KV_MSG_PROPERTY(bool, ChunkEnabled, false)
  KV_MSG_PROPERTY(uint32_t, ChunkParentMsgNumber, 0)
 public:
  bool IsAssync() const override { return FChunkEnabled; }
  bool IsChunk() const { return FChunkEnabled && FChunkParentMsgNumber != 0; }
};

// Command 0.
class TKvPID0003_BufferEvent_V1_Message : public TKvPID0003_BufferEventMessage {
  KV_DECLARE_CLASS(TKvPID0003_BufferEvent_V1_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_BufferEvent_V1_Message)
  KV_MSG_PROPERTY(TKvEventGroup, Banks, 0)
  KV_MSG_PROPERTY(TKvEventReadOptions, Options, 0)
  KV_MSG_PROPERTY(uint32_t, LowerID, 0)
  KV_MSG_PROPERTY(uint32_t, UpperID, 0xFFFFFFFFu)
  KV_MSG_PROPERTY(uint32_t, Count, 0xFFFFFFFFu)
};

// Command 5.
class TKvPID0003_BufferEvent_V2_Message : public TKvPID0003_BufferEventMessage {
  KV_DECLARE_CLASS(TKvPID0003_BufferEvent_V2_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_BufferEvent_V2_Message)
  KV_MSG_PROPERTY(uint8_t, Bank, 0)
  KV_MSG_PROPERTY(uint32_t, LowerID, 0)
  KV_MSG_PROPERTY(uint32_t, UpperID, 0)
  KV_MSG_PROPERTY(uint32_t, Count, 0)
};

// Made by the handler for each live event (reply 1).
class TKvPID0003_LiveEventMessage : public TKvPID0003_Message {
  KV_DECLARE_CLASS(TKvPID0003_LiveEventMessage)
};

// Command 2.
class TKvPID0003_FirstSyncMessage : public TKvPID0003_Message {
  KV_DECLARE_CLASS(TKvPID0003_FirstSyncMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_FirstSyncMessage)
 public:
  ~TKvPID0003_FirstSyncMessage() override;
  TKvPID0003_BankInfo& BankParams() { return *FBankParams; }

 private:
  std::unique_ptr<TKvPID0003_BankInfo> FBankParams;
};

// Command 4: the banks asked, one range each.
class TKvPID0003_FirstSyncExMessage : public TKvPID0003_Message {
  KV_DECLARE_CLASS(TKvPID0003_FirstSyncExMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_FirstSyncExMessage)
 public:
  ~TKvPID0003_FirstSyncExMessage() override;
  TKvPID0003_BankInfoList& BankList() { return *FBankList; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvPID0003_BankInfoList> FBankList;
};

// Command 3.
class TKvPID0003_RegisterLiveMessage : public TKvPID0003_Message {
  KV_DECLARE_CLASS(TKvPID0003_RegisterLiveMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0003_RegisterLiveMessage)
  KV_MSG_PROPERTY(TKvEventGroup, EventGroup, 0)
};

std::string PID0003ResultCodeToStr(uint32_t code);

class TPID0003_Events : public TPIDXXXX_Protocol {
 public:
  explicit TPID0003_Events(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  // One reply at the head of the stream; `used` gets the bytes it took.
  uint32_t ProcessBufferedV1(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used);
  uint32_t ProcessBufferedV2(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used);
  uint32_t ProcessLiveEvent(TKvMemoryStream& stream, int64_t& used);
  uint32_t ProcessFirstSync(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used);
  uint32_t ProcessFirstSyncEx(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used);
  uint32_t ProcessRegisterLive(TKvMemoryStream& stream, TKvCustomMessage* message, int64_t& used);
};

// Registers the classes, the family, its code names and the handler of PID
// 0003 (once).
void RegisterPID0003Family();

}  // namespace netmoor
