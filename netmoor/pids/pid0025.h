// PID 0025, home automation: outputs of home-automation modules (switched,
// dimmed, timed, following a macro), macros, new macro IDs and the refresh of
// every output's and macro's status. A batch packs consecutive messages of one
// command under a shared command header; refresh answers reach the client as
// results messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr int32_t kPID0025CommandHeader = 3;
inline constexpr int32_t kPID0025ReplyHeader = 4;

// ---- Output control entries -------------------------------------------------------------------

class TKvPID0025_OutputControl : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0025_OutputControl)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputControl)
  KV_MSG_PROPERTY(uint8_t, OutputNo, 0)
  KV_MSG_PROPERTY(uint8_t, DimmingLevel, 0)
  KV_MSG_PROPERTY(uint8_t, Day, 0)
  KV_MSG_PROPERTY(uint8_t, Hour, 0)
  KV_MSG_PROPERTY(uint8_t, Min, 0)
  KV_MSG_PROPERTY(uint8_t, Sec, 0)
 public:
  // The class name as a string value, then the property list.
  virtual void ReadFrom(TKvReader& reader);
  virtual void WriteTo(TKvWriter& writer) const;
};

class TKvPID0025_OutputControlOverride : public TKvPID0025_OutputControl {
  KV_DECLARE_CLASS(TKvPID0025_OutputControlOverride)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputControlOverride)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
};

class TKvPID0025_OutputControlFollowingMacro : public TKvPID0025_OutputControl {
  KV_DECLARE_CLASS(TKvPID0025_OutputControlFollowingMacro)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputControlFollowingMacro)
  KV_MSG_PROPERTY(uint16_t, MacroUID, 0)
};

// An owning list of entries.
class TKvPID0025_OutputControlList : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0025_OutputControlList)
 public:
  TKvPID0025_OutputControlList() = default;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TKvPID0025_OutputControl* Items(int32_t i) const;
  TKvPID0025_OutputControl* Add(std::unique_ptr<TKvPID0025_OutputControl> entry);
  void Clear() { FItems.clear(); }
  void Assign(const TKvPersistent& source) override;
  // The count as an integer value, then per entry its class name and its WriteTo form.
  void WriteToWriter(TKvWriter& writer) const;
  // An entry of a class that is not registered raises EReadError.
  void ReadFromReader(TKvReader& reader);

 private:
  std::vector<std::unique_ptr<TKvPID0025_OutputControl>> FItems;
};

// ---- Status records ------------------------------------------------------------------------------

class TKvPID0025_OutputStatus : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0025_OutputStatus)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputStatus)
  KV_MSG_PROPERTY(uint8_t, OutputNo, 0)
 public:
  ~TKvPID0025_OutputStatus() override;
  TKvMemoryStream& OutputData() { return *FOutputData; }
  // Class name and property list, the data length as an integer value, the bytes.
  void WriteTo(TKvWriter& writer) const;
  void ReadFrom(TKvReader& reader);

 private:
  std::unique_ptr<TKvMemoryStream> FOutputData;
};

class TKvPID0025_MacroStatusSerialItem : public TKvCollectionItem {
  KV_DECLARE_CLASS(TKvPID0025_MacroStatusSerialItem)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_MacroStatusSerialItem)
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(int32_t, ResultCode, 0)
 public:
  ~TKvPID0025_MacroStatusSerialItem() override;
  TKvMemoryStream& Data() { return *FData; }
  // Data as the binary property "AStatus".
  void WriteDefinedProperties(TKvWriter& writer) const override;
  bool ReadDefinedProperty(std::string_view name, TKvReader& reader) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

class TKvPID0025_MacroStatusSerialItems : public TKvCollection {
  KV_DECLARE_CLASS(TKvPID0025_MacroStatusSerialItems)
 public:
  TKvPID0025_MacroStatusSerialItems() : TKvCollection(TKvPID0025_MacroStatusSerialItem::StaticClass()) {}
};

class TKvPID0025_MacroControlSerialItem : public TKvCollectionItem {
  KV_DECLARE_CLASS(TKvPID0025_MacroControlSerialItem)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_MacroControlSerialItem)
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(int32_t, ResultCode, 0)
};

class TKvPID0025_MacroControlSerialItems : public TKvCollection {
  KV_DECLARE_CLASS(TKvPID0025_MacroControlSerialItems)
 public:
  TKvPID0025_MacroControlSerialItems() : TKvCollection(TKvPID0025_MacroControlSerialItem::StaticClass()) {}
  // A new item with that serial number.
  TKvPID0025_MacroControlSerialItem* AddSerial(const std::string& serial);
};

// ---- Messages ---------------------------------------------------------------------------------------

class TKvPID0025_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID0025_Message)
};

class TKvPID0025_AssyncMessage : public TKvCustomAssyncResult {
  KV_DECLARE_CLASS(TKvPID0025_AssyncMessage)
};

class TKvPID0025_BatchMessage : public TKvBatchMessage {
  KV_DECLARE_CLASS(TKvPID0025_BatchMessage)
};

class TKvPID0025_OutputStatusRefreshAllMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_OutputStatusRefreshAllMessage)
};

class TKvPID0025_OutputStatusMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_OutputStatusMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputStatusMessage)
  KV_MSG_PROPERTY(std::string, SerialNo, {})
 public:
  std::vector<std::unique_ptr<TKvPID0025_OutputStatus>>& List() { return FList; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::vector<std::unique_ptr<TKvPID0025_OutputStatus>> FList;
};

class TKvPID0025_OutputStatusRefreshAllResults : public TKvPID0025_AssyncMessage {
  KV_DECLARE_CLASS(TKvPID0025_OutputStatusRefreshAllResults)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputStatusRefreshAllResults)
 public:
  std::vector<std::unique_ptr<TKvPID0025_OutputStatusMessage>>& List() { return FList; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::vector<std::unique_ptr<TKvPID0025_OutputStatusMessage>> FList;
};

class TKvPID0025_MacroStatusRefreshAllMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_MacroStatusRefreshAllMessage)
};

class TKvPID0025_MacroStatusMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_MacroStatusMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_MacroStatusMessage)
  KV_MSG_PROPERTY(uint16_t, MacroUID, 0)
 public:
  ~TKvPID0025_MacroStatusMessage() override;
  TKvPID0025_MacroStatusSerialItems& MacroSerials() { return *FMacroSerials; }

 protected:
  std::unique_ptr<TKvPID0025_MacroStatusSerialItems> FMacroSerials;
};

class TKvPID0025_MacroStatusRefreshAllResults : public TKvPID0025_AssyncMessage {
  KV_DECLARE_CLASS(TKvPID0025_MacroStatusRefreshAllResults)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_MacroStatusRefreshAllResults)
 public:
  std::vector<std::unique_ptr<TKvPID0025_MacroStatusMessage>>& List() { return FList; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::vector<std::unique_ptr<TKvPID0025_MacroStatusMessage>> FList;
};

class TKvPID0025_OutputControlMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_OutputControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_OutputControlMessage)
 public:
  ~TKvPID0025_OutputControlMessage() override;
  const std::string& SerialNo() const { return FSerialNo; }
  // Kept as its last 8 characters after padding with '0' on the left to 8.
  void SetSerialNo(const std::string& value);
  TKvPID0025_OutputControlList& OutputList() { return *FOutputList; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 protected:
  std::string FSerialNo;
  std::unique_ptr<TKvPID0025_OutputControlList> FOutputList;
};

class TKvPID0025_MacroControlMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_MacroControlMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_MacroControlMessage)
  KV_MSG_PROPERTY(uint16_t, MacroUID, 0)
  KV_MSG_PROPERTY(uint8_t, DimmingLevel, 0)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
 public:
  ~TKvPID0025_MacroControlMessage() override;
  TKvPID0025_MacroControlSerialItems& Modules() { return *FModules; }

 protected:
  std::unique_ptr<TKvPID0025_MacroControlSerialItems> FModules;
};

class TKvPID0025_MacroSpecialModeMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_MacroSpecialModeMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_MacroSpecialModeMessage)
  KV_MSG_PROPERTY(uint16_t, MacroUID, 0)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
 public:
  ~TKvPID0025_MacroSpecialModeMessage() override;
  TKvPID0025_MacroControlSerialItems& Modules() { return *FModules; }

 protected:
  std::unique_ptr<TKvPID0025_MacroControlSerialItems> FModules;
};

class TKvPID0025_CreateUniqueMacroIDMessage : public TKvPID0025_Message {
  KV_DECLARE_CLASS(TKvPID0025_CreateUniqueMacroIDMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0025_CreateUniqueMacroIDMessage)
  KV_MSG_PROPERTY(uint8_t, CreateCount, 0)
 public:
  ~TKvPID0025_CreateUniqueMacroIDMessage() override;
  TKvMemoryStream& Data() { return *FData; }
  // Class name and property list (no routing blocks), the data length, the bytes.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

// The command number of a message (0 for anything the table does not name).
uint8_t GetMessageCommand(const TKvCustomMessage* message);
// 3 when the first entry follows a macro, else 2.
uint8_t GetOutputControlCommand(TKvPID0025_OutputControlMessage& message);

class TPID0025_HomeAutomation : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID0025_HomeAutomation(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  uint32_t Prepare_Command(TKvMemoryStream& stream, TKvCustomMessage& message, bool withHeader);
  uint32_t Prepare_Batch(TKvMemoryStream& stream, TKvBatchMessage& batch);
  uint32_t Process_Command(TKvMemoryStream& stream, TKvCustomMessage& message);
  uint32_t Process_Batch(TKvMemoryStream& stream, TKvBatchMessage& batch);

 private:
  uint32_t Process_Body_OutputStatusRefreshAll(TKvMemoryStream& stream, int64_t end);
  uint32_t Process_Body_MacroStatusRefreshAll(TKvMemoryStream& stream, int64_t end, TKvCustomMessage& message);
};

// Registers the classes, the family and the handler of PID 0025 (once).
void RegisterPID0025Family();

}  // namespace netmoor
