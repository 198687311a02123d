// PID 0000, the control family: identify a module, ask its PID list, ask it
// to call back to an address, and its error replies; the messages, the
// module descriptor and the handler.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

enum TKvPID0000_ModuleApplicationType : uint8_t { appModuleBootLoader = 0, appModuleFirmware = 1 };

// Bytes of the identify reply before the extra data (its length included).
inline constexpr int32_t kPID0000DescriptorSize = 44;

class TKvPID0000_ModuleDescriptor : public TKvPersistent {
  KV_DECLARE_CLASS(TKvPID0000_ModuleDescriptor)
  KV_MSG_CTOR_ASSIGN(TKvPID0000_ModuleDescriptor)
  KV_MSG_PROPERTY(uint16_t, FamilyID, 0)
  KV_MSG_PROPERTY(uint16_t, ProductID, 0)
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(uint8_t, BootVersion, 0)
  KV_MSG_PROPERTY(uint8_t, BootRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootBuild, 0)
  KV_MSG_PROPERTY(uint8_t, FirmVersion, 0)
  KV_MSG_PROPERTY(uint8_t, FirmRevision, 0)
  KV_MSG_PROPERTY(uint8_t, FirmBuild, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareVersion, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareRevision, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareBuild, 0)
  KV_MSG_PROPERTY(uint8_t, ManufacturedDate, 0)
  KV_MSG_PROPERTY(uint8_t, InterPacketDelay, 0)
  KV_MSG_PROPERTY(uint8_t, ModuleCommTimeout, 0)
  KV_MSG_PROPERTY(uint8_t, ApplicationType, 0)
  KV_MSG_PROPERTY(uint8_t, BootEncryptionID, 0)
  KV_MSG_PROPERTY(uint8_t, BootDate, 0)
  KV_MSG_PROPERTY(uint8_t, BootMonth, 0)
  KV_MSG_PROPERTY(uint8_t, BootYear, 0)
  KV_MSG_PROPERTY(uint8_t, BootCentury, 0)
  KV_MSG_PROPERTY(uint8_t, ProcessorID, 0)
  KV_MSG_PROPERTY(uint8_t, CheckSumID, 0)
  KV_MSG_PROPERTY(uint16_t, CompatibilityID, 0)
  KV_MSG_PROPERTY(uint16_t, RadicalCompatibilityID, 0)
  KV_MSG_PROPERTY(std::string, ProductionName, {})
  KV_MSG_PROPERTY(uint8_t, ExtraDataType, 0)
 public:
  ~TKvPID0000_ModuleDescriptor() override;
  TKvMemoryStream& ExtraData() { return *FExtraData; }
  const TKvMemoryStream& ExtraData() const { return *FExtraData; }
  // Reads the fields in reply order from data; stops quietly at the first
  // field that does not fit (later fields keep their values). The count of
  // bytes read.
  int32_t ReadReply(const uint8_t* data, int32_t count);

 private:
  std::unique_ptr<TKvMemoryStream> FExtraData;
};

class TKvPID0000_Message : public TKvActionMessage {
  KV_DECLARE_CLASS(TKvPID0000_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0000_ErrorMessage : public TKvPID0000_Message {
  KV_DECLARE_CLASS(TKvPID0000_ErrorMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0000_ErrorMessage)
  KV_MSG_PROPERTY(uint8_t, ErrorCode, 128)
};

class TKvPID0000_IdentifyMessage : public TKvPID0000_Message {
  KV_DECLARE_CLASS(TKvPID0000_IdentifyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0000_IdentifyMessage)
 public:
  ~TKvPID0000_IdentifyMessage() override;
  TKvPID0000_ModuleDescriptor& Descriptor() { return *FDescriptor; }
  const TKvPID0000_ModuleDescriptor& Descriptor() const { return *FDescriptor; }
  // Base form, then the extra data's length and bytes.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 protected:
  std::unique_ptr<TKvPID0000_ModuleDescriptor> FDescriptor;
};

class TKvPID0000_PIDListMessage : public TKvPID0000_Message {
  KV_DECLARE_CLASS(TKvPID0000_PIDListMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0000_PIDListMessage)
 public:
  ~TKvPID0000_PIDListMessage() override;
  TKvMemoryStream& PIDList() { return *FPIDList; }
  const TKvMemoryStream& PIDList() const { return *FPIDList; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FPIDList;
};

class TKvPID0000_IPCallBackRequestMessage : public TKvPID0000_Message {
  KV_DECLARE_CLASS(TKvPID0000_IPCallBackRequestMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0000_IPCallBackRequestMessage)
  KV_MSG_PROPERTY(std::string, IPAddress, {})
  KV_MSG_PROPERTY(int32_t, IPPort, 0)
};

// Created with two pending items: an identify request, then a PID list request.
class TKvPID0000_IdentifyBatchMessage : public TKvBatchMessage {
  KV_DECLARE_CLASS(TKvPID0000_IdentifyBatchMessage)
 public:
  TKvPID0000_IdentifyBatchMessage();
};

// Adds the family's classes (in registration order) to `out`.
void AddPID0000MessageClasses(std::vector<const TKvClassInfo*>& out);
// Registers the classes, the family of PID 0000 and the names of its codes (once).
void RegisterPID0000Family();
// The family's name of a code; empty when it has none.
std::string PID0000ResultCodeToStr(uint32_t code);

class TKvPID0000_Control : public TPIDXXXX_Protocol {
 public:
  explicit TKvPID0000_Control(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

}  // namespace netmoor
