// PID 0007, the panel's programming records: read, write, copy, default,
// registered-module information and write with block counters, single or in
// batches whose commands travel back to back in one payload; PID 0017 is the
// same enciphered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID0007_NO_MORE_DATA = 0x0200070Du;
inline constexpr uint32_t E_PID0007_UNEXPECTED_RECORD_TYPE = 0x82000743u;
inline constexpr uint32_t E_PID0007_UNEXPECTED_RECORD_NO = 0x82000744u;
inline constexpr int32_t kPID0007ReplyHeader = 8;
// The mask length travels in one byte.
inline constexpr int64_t kPID0007MaxMask = 0xFF;

class TKvPID0007_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0007_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0007_Message)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint16_t, RecordNoStart, 0)
 public:
  ~TKvPID0007_Message() override;
  TKvMemoryStream& ResultSuccess() { return *FResultSuccess; }
  TKvMemoryStream& ResultFailure() { return *FResultFailure; }
  const TKvMemoryStream& ResultSuccess() const { return *FResultSuccess; }
  const TKvMemoryStream& ResultFailure() const { return *FResultFailure; }
  std::string GetResultCodeText(int32_t code) const override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FResultSuccess;
  std::unique_ptr<TKvMemoryStream> FResultFailure;
};

class TKvPID0007_ReadMessage : public TKvPID0007_Message {
  KV_DECLARE_CLASS(TKvPID0007_ReadMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0007_ReadMessage)
 public:
  // Index of the first identifier asked and not answered yet; identifiers asked.
  int32_t CurrentFGIDIndex = 0;
  int32_t FGIDCount = 0;
};

class TKvPID0007_WriteMessage : public TKvPID0007_Message {
  KV_DECLARE_CLASS(TKvPID0007_WriteMessage)
};

class TKvPID0007_CopyMessage : public TKvPID0007_Message {
  KV_DECLARE_CLASS(TKvPID0007_CopyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0007_CopyMessage)
  KV_MSG_PROPERTY(uint16_t, DestRecordNoStart, 0)
 public:
  ~TKvPID0007_CopyMessage() override;
  TKvMemoryStream& AffectedRecordMask() { return *FAffectedRecordMask; }
  const TKvMemoryStream& AffectedRecordMask() const { return *FAffectedRecordMask; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FAffectedRecordMask;
};

class TKvPID0007_DefaultMessage : public TKvPID0007_Message {
  KV_DECLARE_CLASS(TKvPID0007_DefaultMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0007_DefaultMessage)
 public:
  ~TKvPID0007_DefaultMessage() override;
  TKvMemoryStream& AffectedRecordMask() { return *FAffectedRecordMask; }
  const TKvMemoryStream& AffectedRecordMask() const { return *FAffectedRecordMask; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FAffectedRecordMask;
};

class TKvPID0007_RecordListMessage : public TKvPID0007_Message {
  KV_DECLARE_CLASS(TKvPID0007_RecordListMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0007_RecordListMessage)
 public:
  ~TKvPID0007_RecordListMessage() override;
  TKvCustomMessageList& Items() { return *FItems; }
  const TKvCustomMessageList& Items() const { return *FItems; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvCustomMessageList> FItems;
};

class TKvPID0007_RegisteredModuleInfoMessage : public TKvPID0007_RecordListMessage {
  KV_DECLARE_CLASS(TKvPID0007_RegisteredModuleInfoMessage)
};

class TKvPID0007_WriteWithBlockCounterMessage : public TKvPID0007_WriteMessage {
  KV_DECLARE_CLASS(TKvPID0007_WriteWithBlockCounterMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0007_WriteWithBlockCounterMessage)
  KV_MSG_PROPERTY(uint8_t, BlockCounterLevel1, 0)
  KV_MSG_PROPERTY(uint8_t, BlockCounterLevel2, 0)
};

#define KV_PID0007_READ_KIND(Cls)            \
  class Cls : public TKvPID0007_ReadMessage { \
    KV_DECLARE_CLASS(Cls)                     \
  };
KV_PID0007_READ_KIND(TKvPID0007_ZoneStatusMessage)
KV_PID0007_READ_KIND(TKvPID0007_VirtualInputStatusMessage)
KV_PID0007_READ_KIND(TKvPID0007_DoorStatusMessage)
KV_PID0007_READ_KIND(TKvPID0007_PGMStatusMessage)
KV_PID0007_READ_KIND(TKvPID0007_AreaStatusMessage)
KV_PID0007_READ_KIND(TKvPID0007_ModuleStatusMessage)
#undef KV_PID0007_READ_KIND

std::string PID0007ResultCodeToStr(uint32_t code);

class TPID0007_Records : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID0007_Records(TPIDXXXX_Protocol_Config* config);

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t PrepareBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch) override;
  uint32_t ProcessBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch) override;
  // The reply at the head of the stream against the message.
  virtual uint32_t ValidateAnswer(TKvMemoryStream* stream, TKvCustomMessage* message);
  using TPIDXXXX_Protocol::ValidateAnswer;
  // The first PID 0007 item of the list with the reply's record type and number.
  virtual TKvPID0007_Message* Process_Search(TKvMemoryStream* stream, TKvCustomMessageList& list);
  virtual uint32_t Prepare_Command(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process_Command(TKvMemoryStream* stream, TKvCustomMessage* message);

 protected:
  uint32_t Process_Read(TKvMemoryStream& stream, TKvPID0007_ReadMessage& message);
  uint32_t Process_Write(TKvMemoryStream& stream, TKvPID0007_Message& message, bool blockCounter);
  uint32_t Process_CopyDefault(TKvMemoryStream& stream, TKvPID0007_Message& message);
  uint32_t Process_RecordList(TKvMemoryStream& stream, TKvPID0007_RecordListMessage& message);

  // False in the enciphered variant: plain replies are not dumped.
  bool FDumpPlain = true;
};

class TPID0017_Records_Crypted : public TPIDCryptedHandler<TPID0007_Records> {
 public:
  explicit TPID0017_Records_Crypted(TPIDXXXX_Protocol_Config* config)
      : TPIDCryptedHandler(config, 0x0017, "TPID0017_Records_Crypted") {}
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 0007 and 0017 (once).
void RegisterPID0007Family();

}  // namespace netmoor
