// PID 0012, many commands of the records (0007) and module-programming (000D)
// families to a panel in one exchange: the items of an execute batch are
// encoded by private instances of their own handlers, consecutive items of one
// PID form a section, sections are packed into blocks that fit one packet and
// handed out one per Prepare; the reply blocks are split back into sections
// whose bytes go, item by item, to the same handlers. Sections of the
// enciphered PIDs (0017, 001D) are enciphered one by one inside the block and
// never go or are read in clear.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid000d.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

inline constexpr uint32_t E_PID0012_RESULT_FAILURE = 0x82001200u;
inline constexpr uint32_t E_PID0012_INVALID_COMMAND = 0x82001201u;
inline constexpr int32_t kPID0012BlockHeader = 7;
inline constexpr int32_t kPID0012ReplyBlockHeader = 8;
inline constexpr int32_t kPID0012SectionHeader = 4;
inline constexpr int32_t kPID0012ReplySectionHeader = 5;

class TKvPID0012_Message : public TKvBatchMessage {
  KV_DECLARE_CLASS(TKvPID0012_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0012_Message)
  KV_MSG_PROPERTY(int32_t, ProgressGranularity, 50)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

// The batch whose items the handler packs into blocks; ReadOnlyCommand is the
// first byte of each block.
class TKvPID0012_ExecuteMessage : public TKvPID0012_Message {
  KV_DECLARE_CLASS(TKvPID0012_ExecuteMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0012_ExecuteMessage)
  KV_MSG_PROPERTY(bool, ReadOnlyCommand, true)
 public:
  // True once the handler has handed out the last block.
  bool IsAllSent() override { return (State() & msAllSent) != 0; }
};

// A read batch: read-all results go out as progress messages.
class TKvPID0012_ReadBatchMessage : public TKvPID0012_ExecuteMessage {
  KV_DECLARE_CLASS(TKvPID0012_ReadBatchMessage)
 public:
  TKvPID0012_ReadBatchMessage();
};

std::string PID0012ResultCodeToStr(uint32_t code);

// The bytes of one command block (header first) and the items it carries.
class TPID0012_MultiCommands_Block : public TKvMemoryStream {
 public:
  std::vector<TKvCustomMessage*> Messages;  // not owned
  // Bytes 1-2 the block's size, 3-4 its number, 5-6 the number of blocks.
  void SetHeader(uint16_t number, uint16_t count);
};

class TPID0012_MultiCommands_Section {
 public:
  TPID0012_MultiCommands_Section();
  uint16_t PID = 0xFFFF;
  uint8_t Result = 0;
  // Packing: the 4-byte header, then the items' bytes; unpacking: the data alone.
  TKvMemoryStream Data;
  std::vector<TKvCustomMessage*> Messages;  // not owned

  void Clear();
  bool IsEmpty() const { return const_cast<TKvMemoryStream&>(Data).Size() < 5; }
  // Adds an item's bytes under pid; refused for no item or another PID.
  bool Append(TKvMemoryStream& data, TKvCustomMessage* item, uint16_t pid);
  // Moves the section's bytes and items to the end of the block, then clears it.
  void AppendTo(TPID0012_MultiCommands_Block* block);
  // The reply section at the stream's position: S_OK with nothing taken when
  // fewer than 5 bytes are left; E_CN_STACK_INVALID_LENGTH when its data run
  // past the stream.
  uint32_t Extract(TKvMemoryStream& stream);
};

class TPID0012_MultiCommands_Task {
 public:
  explicit TPID0012_MultiCommands_Task(TKvPID0012_ExecuteMessage* message) : Message(message) {}
  TKvPID0012_ExecuteMessage* Message;  // not owned
  std::vector<std::unique_ptr<TPID0012_MultiCommands_Block>> BlockList;
  int32_t BlockIndex_TX = 0;
  int32_t LastBlockRX = 0;
  bool IsAllBlocksSent() const { return BlockIndex_TX >= static_cast<int32_t>(BlockList.size()); }
};

class TPID0012_MultiCommands_Task_List {
 public:
  void Add(std::unique_ptr<TPID0012_MultiCommands_Task> task);
  void Remove(TPID0012_MultiCommands_Task* task);
  TPID0012_MultiCommands_Task* GetItem(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // The task of the message with the same GUID; nil when none.
  TPID0012_MultiCommands_Task* GetTask(const TKvCustomMessage* message) const;

 private:
  std::vector<std::unique_ptr<TPID0012_MultiCommands_Task>> FList;
};

class TPID0012_MultiCommands : public TPIDXXXX_Protocol_Crypt, public IKvBatchTaskOwner {
 public:
  explicit TPID0012_MultiCommands(TPIDXXXX_Protocol_Config* config);
  ~TPID0012_MultiCommands() override;

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void SetCryptoAdapter(TKvCryptoAdapter* adapter) override;
  uint32_t TaskStatusChanged(TKvCustomMessage* message) override;

  uint16_t GetItemPID(TKvCustomMessage* item) const;
  TPIDXXXX_Protocol_Crypt* GetItemHandler(TKvCustomMessage* item) const;
  virtual uint32_t PrepareItem(TKvMemoryStream* stream, TKvCustomMessage* item);
  virtual uint32_t ProcessItem(TKvMemoryStream* stream, TKvCustomMessage* item);

  TPID0012_MultiCommands_Task_List& TaskList() { return FTaskList; }
  TPID0007_Records& RecordsHandler() { return *FRecordsHandler; }
  TPID000D_ModuleProgramming& ModuleProgrammingHandler() { return *FModuleProgrammingHandler; }

 protected:
  uint32_t Prepare_ExecuteBlock(TKvPID0012_ExecuteMessage& message);
  uint32_t Prepare_EncryptSection(TPID0012_MultiCommands_Section& section);
  uint32_t PrepareTaskBlock(TPID0012_MultiCommands_Task& task);
  uint32_t Process_ExecuteBlock(TKvMemoryStream& block, TKvPID0012_ExecuteMessage& message);
  uint32_t Process_DecryptSection(TPID0012_MultiCommands_Section& section);
  // Completes with code the pending items of the section's PID, up to the
  // first item of another PID.
  void FailSectionItems(TKvPID0012_ExecuteMessage& message, uint16_t pid, int32_t code);

 private:
  int32_t MaxDataSize() const;
  // The bytes a section of pid with that many plain data bytes takes in a block.
  int64_t SectionWireSize(uint16_t pid, int64_t dataBytes) const;

  TPID0012_MultiCommands_Task_List FTaskList;
  std::unique_ptr<TPID0007_Records> FRecordsHandler;
  std::unique_ptr<TPID000D_ModuleProgramming> FModuleProgrammingHandler;
};

// Registers the classes, the family and the handler of PID 0012 (once).
void RegisterPID0012Family();

}  // namespace netmoor
