// PID 000D, programming the bus modules behind a panel: a window opened on a
// module by its serial number (begin), reads and writes of its function
// status words, physical memory and virtual records, delete, copy, list,
// read-all with progress messages, synchronisation and end; PID 001D is the
// same enciphered. The multi-command handler (PID 0012) keeps a plain
// instance to encode and decode the module-programming items of its blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t E_PID000D_INVALID_COMMAND = 0x82000D01u;
inline constexpr int32_t kPID000DHeader = 11;
inline constexpr int32_t kPID000DReplyHead = 12;
inline constexpr int32_t kPID000DSubReplyHead = 16;

class TKvPID000D_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID000D_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_Message)
  KV_MSG_PROPERTY(std::string, SerialNo, "0000000000000000")
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID000D_BeginMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_BeginMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_BeginMessage)
  KV_MSG_PROPERTY(int32_t, Timeout, 30)
};

class TKvPID000D_EndMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_EndMessage)
};

class TKvPID000D_EndWithBlockCounterMessage : public TKvPID000D_EndMessage {
  KV_DECLARE_CLASS(TKvPID000D_EndWithBlockCounterMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_EndWithBlockCounterMessage)
  KV_MSG_PROPERTY(uint8_t, BlockCounterLevel1, 0)
  KV_MSG_PROPERTY(uint8_t, BlockCounterLevel2, 0)
};

// Base of the reads: the data block receives the bytes read.
class TKvPID000D_ReadMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_ReadMessage)
};

class TKvPID000D_ReadFunctionMessage : public TKvPID000D_ReadMessage {
  KV_DECLARE_CLASS(TKvPID000D_ReadFunctionMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadFunctionMessage)
  KV_MSG_PROPERTY(uint32_t, StatusNumber, 0)
};

class TKvPID000D_ReadPhysicalMessage : public TKvPID000D_ReadMessage {
  KV_DECLARE_CLASS(TKvPID000D_ReadPhysicalMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadPhysicalMessage)
  KV_MSG_PROPERTY(uint32_t, Address, 0)
  KV_MSG_PROPERTY(uint32_t, Length, 0)
};

class TKvPID000D_ReadVirtualMessage : public TKvPID000D_ReadMessage {
  KV_DECLARE_CLASS(TKvPID000D_ReadVirtualMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadVirtualMessage)
  KV_MSG_PROPERTY(uint32_t, DataType, 0)
  KV_MSG_PROPERTY(uint32_t, Number, 0)
};

// Base of the writes: command 3 to the module, 8 when WriteToModule is False.
class TKvPID000D_WriteMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_WriteMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_WriteMessage)
  KV_MSG_PROPERTY(bool, WriteToModule, true)
};

class TKvPID000D_WriteFunctionMessage : public TKvPID000D_WriteMessage {
  KV_DECLARE_CLASS(TKvPID000D_WriteFunctionMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_WriteFunctionMessage)
  KV_MSG_PROPERTY(uint32_t, StatusNumber, 0)
};

class TKvPID000D_WritePhysicalMessage : public TKvPID000D_WriteMessage {
  KV_DECLARE_CLASS(TKvPID000D_WritePhysicalMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_WritePhysicalMessage)
  KV_MSG_PROPERTY(uint32_t, Address, 0)
};

// A physical write with a map of the bytes to write in front of the data.
class TKvPID000D_WriteXPhysicalMessage : public TKvPID000D_WritePhysicalMessage {
  KV_DECLARE_CLASS(TKvPID000D_WriteXPhysicalMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_WriteXPhysicalMessage)
  KV_MSG_PROPERTY(uint32_t, DataMapSize, 0)
 public:
  ~TKvPID000D_WriteXPhysicalMessage() override;
  TKvMemoryStream& DataMap() { return *FDataMap; }
  const TKvMemoryStream& DataMap() const { return *FDataMap; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FDataMap;
};

class TKvPID000D_WriteVirtualMessage : public TKvPID000D_WriteMessage {
  KV_DECLARE_CLASS(TKvPID000D_WriteVirtualMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_WriteVirtualMessage)
  KV_MSG_PROPERTY(uint32_t, DataType, 0)
  KV_MSG_PROPERTY(uint32_t, Number, 0)
};

class TKvPID000D_DeleteMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_DeleteMessage)
};

class TKvPID000D_DeleteWithBlockCounterMessage : public TKvPID000D_DeleteMessage {
  KV_DECLARE_CLASS(TKvPID000D_DeleteWithBlockCounterMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_DeleteWithBlockCounterMessage)
  KV_MSG_PROPERTY(uint8_t, BlockCounterLevel1, 0)
  KV_MSG_PROPERTY(uint8_t, BlockCounterLevel2, 0)
};

class TKvPID000D_CopyMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_CopyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_CopyMessage)
  KV_MSG_PROPERTY(std::string, DestinationSerialNo, {})
};

// The data block receives the list read (8 bytes an entry).
class TKvPID000D_GetListMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_GetListMessage)
};

// Everything a module holds in one exchange: each item read becomes a read
// message in MsgList (or goes out in a progress message).
class TKvPID000D_ReadAllMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_ReadAllMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadAllMessage)
  KV_MSG_PROPERTY(int32_t, Timeout, 0)
 public:
  ~TKvPID000D_ReadAllMessage() override;
  TKvCustomMessageList& MsgList() { return *FMsgList; }
  const TKvCustomMessageList& MsgList() const { return *FMsgList; }
  // Its own class name and property list, its class name, the list form of
  // MsgList (no routing blocks, no data block).
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvCustomMessageList> FMsgList;
};

class TKvPID000D_SyncModuleMessage : public TKvPID000D_Message {
  KV_DECLARE_CLASS(TKvPID000D_SyncModuleMessage)
};

// Progress of a read-all: one per item read.
class TKvPID000D_ReadProgress : public TKvCustomProgress {
  KV_DECLARE_CLASS(TKvPID000D_ReadProgress)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadProgress)
  KV_MSG_PROPERTY(std::string, ReadSerialNo, {})
  KV_MSG_PROPERTY(uint16_t, ReadLength, 0)
 public:
  // The serial number and data size of a read message, and the subclass's identifiers.
  virtual void FillFromMessage(const TKvCustomMessage& message);
};

class TKvPID000D_ReadFunctionProgress : public TKvPID000D_ReadProgress {
  KV_DECLARE_CLASS(TKvPID000D_ReadFunctionProgress)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadFunctionProgress)
  KV_MSG_PROPERTY(uint32_t, Status, 0)
 public:
  void FillFromMessage(const TKvCustomMessage& message) override;
};

class TKvPID000D_ReadPhysicalProgress : public TKvPID000D_ReadProgress {
  KV_DECLARE_CLASS(TKvPID000D_ReadPhysicalProgress)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadPhysicalProgress)
  KV_MSG_PROPERTY(uint32_t, Address, 0)
 public:
  void FillFromMessage(const TKvCustomMessage& message) override;
};

class TKvPID000D_ReadVirtualProgress : public TKvPID000D_ReadProgress {
  KV_DECLARE_CLASS(TKvPID000D_ReadVirtualProgress)
  KV_MSG_CTOR_ASSIGN(TKvPID000D_ReadVirtualProgress)
  KV_MSG_PROPERTY(uint16_t, DataType, 0)
  KV_MSG_PROPERTY(uint16_t, DataNumber, 0)
 public:
  void FillFromMessage(const TKvCustomMessage& message) override;
};

std::string PID000DResultCodeToStr(uint32_t code);

// The 8 bytes of a module serial number: its last 16 hex digits, '0' filled
// on the left, '#' read as 0. False for any other character.
bool ModuleSerialToBytes(const std::string& serial, uint8_t bytes[8]);
// 16 upper-case hex digits.
std::string ModuleSerialFromBytes(const uint8_t bytes[8]);

class TPID000D_ModuleProgramming : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID000D_ModuleProgramming(TPIDXXXX_Protocol_Config* config);

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  // Each step works on the reply at the head of the stream (LEN bytes).
  uint32_t Process_Read(TKvMemoryStream& stream, TKvPID000D_Message& message, bool readAll);
  uint32_t Process_Write(TKvMemoryStream& stream, TKvPID000D_Message& message);
  uint32_t Process_GetList(TKvMemoryStream& stream, TKvPID000D_Message& message);
  uint32_t Process_ReadAll(TKvMemoryStream& stream, TKvPID000D_ReadAllMessage& message);
  uint32_t Process_ReadAll_Batch(TKvMemoryStream& stream, TKvPID000D_ReadAllMessage& message);

  // False in the enciphered variant: plain bytes are not dumped.
  bool FDumpPlain = true;
};

class TPID001D_ModuleProgramming_Crypted : public TPIDCryptedHandler<TPID000D_ModuleProgramming> {
 public:
  explicit TPID001D_ModuleProgramming_Crypted(TPIDXXXX_Protocol_Config* config)
      : TPIDCryptedHandler(config, 0x001D, "TPID001D_ModuleProgramming_Crypted") {}
};

// Registers the classes, the family, its code names and the handlers of
// PIDs 000D and 001D (once).
void RegisterPID000DFamily();

}  // namespace netmoor
