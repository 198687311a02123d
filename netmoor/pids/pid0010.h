// PID 0010, receiver registration: panel accounts registered with an NKR394
// receiver, their status asked and removed; the receiver's own status updates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

// The receiver answers at most this many records; no more are asked.
inline constexpr int32_t kPID0010MaxRecords = 32;

class TKvPID0010_RegisterItem : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0010_RegisterItem)
  KV_MSG_CTOR_ASSIGN(TKvPID0010_RegisterItem)
  KV_MSG_PROPERTY(uint16_t, RecordType, 0)
  KV_MSG_PROPERTY(uint16_t, RecordNumber, 0)
  KV_MSG_PROPERTY(uint8_t, RecordStatus, 0)
  KV_MSG_PROPERTY(uint8_t, RecordResult, 0)
};

class TKvPID0010_RegisterItems : public TPersistentObjectList {
  KV_DECLARE_CLASS(TKvPID0010_RegisterItems)
 public:
  TKvPID0010_RegisterItems() : TPersistentObjectList(true) {}
  TKvPID0010_RegisterItem* Item(int32_t i) const { return dynamic_cast<TKvPID0010_RegisterItem*>(Items(i)); }
  TKvPID0010_RegisterItem* AddItem(uint16_t type, uint16_t number, uint8_t status = 0, uint8_t result = 0);
  void Assign(const TKvPersistent& source) override;
};

class TKvPID0010_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0010_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0010_Message)
 public:
  ~TKvPID0010_Message() override;
  TKvPID0010_RegisterItems& RecordTable() { return *FRecordTable; }
  std::string GetResultCodeText(int32_t code) const override;
  // After the stream message's data form: the count, then per item its class
  // name and its class name with its property list.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvPID0010_RegisterItems> FRecordTable;
};

class TKvPID0010_RegisterMessage : public TKvPID0010_Message {
  KV_DECLARE_CLASS(TKvPID0010_RegisterMessage)
};
class TKvPID0010_StatusMessage : public TKvPID0010_Message {
  KV_DECLARE_CLASS(TKvPID0010_StatusMessage)
};
class TKvPID0010_UnRegisterMessage : public TKvPID0010_Message {
  KV_DECLARE_CLASS(TKvPID0010_UnRegisterMessage)
};
class TKvPID0010_StatusUpdateMessage : public TKvPID0010_Message {
  KV_DECLARE_CLASS(TKvPID0010_StatusUpdateMessage)
};

std::string PID0010ResultCodeToStr(uint32_t code);

class TPID0010_NKR394Registration : public TPIDXXXX_Protocol {
 public:
  explicit TPID0010_NKR394Registration(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 private:
  uint32_t ReadRecords(TKvMemoryStream& stream, TKvPID0010_Message& message);
};

// Registers the classes, the family, its code names and the handler of PID 0010 (once).
void RegisterPID0010Family();

}  // namespace netmoor
