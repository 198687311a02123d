// PID 002C, records of the newer devices: reads and writes numbered records
// of one type (field groups), and asks for a record type's block counter and
// highest record number. Carried by the event-driven stack (encapsulated PID
// 0x2C). The device's answer goes into the message's DataAnswer block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID002C_OK = 0x02002C00u;
inline constexpr uint32_t E_PID002C_GENERAL_FAILURE = 0x82002C00u;
inline constexpr uint32_t E_PID002C_INVALID_COMMAND = 0x82002C01u;
inline constexpr uint32_t E_PID002C_INVALID_LENGTH = 0x82002C02u;

class TKvPID002C_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002C_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID002C_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, NumberOFRecord, 0)
  KV_MSG_PROPERTY(int64_t, DataAnswerLength, 0)
 public:
  ~TKvPID002C_Message() override;
  TKvMemoryStream& DataAnswer() { return *FDataAnswer; }
  const TKvMemoryStream& DataAnswer() const { return *FDataAnswer; }
  std::string GetResultCodeText(int32_t code) const override;
  // After the stream message's data: "DataAnswer" and the block's bytes.
  void WriteData(TKvWriter& writer) override;
  void ReadData(TKvReader& reader) override;

 private:
  std::unique_ptr<TKvMemoryStream> FDataAnswer;
};

class TKvPID002C_ReadMesssage : public TKvPID002C_Message {
  KV_DECLARE_CLASS(TKvPID002C_ReadMesssage)
  KV_MSG_CTOR_ASSIGN(TKvPID002C_ReadMesssage)
  KV_MSG_PROPERTY(uint8_t, NumberOfFGID, 0)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint16_t, RecordNumberStart, 0)
};

class TKvPID002C_WriteMesssage : public TKvPID002C_Message {
  KV_DECLARE_CLASS(TKvPID002C_WriteMesssage)
  KV_MSG_CTOR_ASSIGN(TKvPID002C_WriteMesssage)
  KV_MSG_PROPERTY(uint8_t, NumberOfFGID, 0)
  KV_MSG_PROPERTY(uint16_t, RecordTypeBlockCounter, 0)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint16_t, RecordNumberStart, 0)
};

class TKvPID002C_ReadRecordTypeBlockCounterMesssage : public TKvPID002C_Message {
  KV_DECLARE_CLASS(TKvPID002C_ReadRecordTypeBlockCounterMesssage)
  KV_MSG_CTOR_ASSIGN(TKvPID002C_ReadRecordTypeBlockCounterMesssage)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint8_t, RecordTypeBlockCounterResult, 0)
  KV_MSG_PROPERTY(uint16_t, RecordTypeBlockCounter, 0)
};

class TKvPID002C_GetMaximumRecordNumberMesssage : public TKvPID002C_Message {
  KV_DECLARE_CLASS(TKvPID002C_GetMaximumRecordNumberMesssage)
  KV_MSG_CTOR_ASSIGN(TKvPID002C_GetMaximumRecordNumberMesssage)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint8_t, MaximumRecordNumberResult, 0)
  KV_MSG_PROPERTY(uint16_t, MaximumRecordNumber, 0)
};

std::string PID002CResultCodeToStr(uint32_t code);

class TKvPID002C_record : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TKvPID002C_record(TPIDXXXX_Protocol_Config* config);
  // Appends the request payload to the stream.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The answer of the pending request's kind (0x80 read, 0x81 write, 0x82
  // block counter, 0x83 maximum record number). A read or write answer is
  // the answer byte (the command with bit 7 set), then the echoes of the
  // request's header; a mismatch leaves DataAnswer as it was.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

void RegisterPID002CFamily();

}  // namespace netmoor
