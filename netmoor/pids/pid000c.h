// PID 000C diagnostics (registration for a device's diagnostic output and the
// dumps it sends) and PID 0072 identification: message classes that cross
// the library boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

class TKvPID000C_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvPID000C_Message)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID000C_RegistrationMessage : public TKvPID000C_Message {
  KV_DECLARE_CLASS(TKvPID000C_RegistrationMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000C_RegistrationMessage)
  KV_MSG_PROPERTY(uint16_t, SessionID, 0)
  KV_MSG_PROPERTY(uint8_t, Category, 0)
 public:
  ~TKvPID000C_RegistrationMessage() override;
  TKvMemoryStream& Sources() { return *FSources; }
  TKvMemoryStream& ResultFailed() { return *FResultFailed; }
  const TKvMemoryStream& Sources() const { return *FSources; }
  const TKvMemoryStream& ResultFailed() const { return *FResultFailed; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FSources;
  std::unique_ptr<TKvMemoryStream> FResultFailed;
};

class TKvPID000C_RegisterMessage : public TKvPID000C_RegistrationMessage {
  KV_DECLARE_CLASS(TKvPID000C_RegisterMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000C_RegisterMessage)
  KV_MSG_PROPERTY(uint8_t, DetailLevel, 0)
  KV_MSG_PROPERTY(std::string, Password, std::string(16, ' '))
};

class TKvPID000C_UnRegisterMessage : public TKvPID000C_RegistrationMessage {
  KV_DECLARE_CLASS(TKvPID000C_UnRegisterMessage)
};

class TKvPID000C_DumpMessage : public TKvPID000C_Message {
  KV_DECLARE_CLASS(TKvPID000C_DumpMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000C_DumpMessage)
  KV_MSG_PROPERTY(uint8_t, Category, 0)
  KV_MSG_PROPERTY(uint8_t, Source, 0)
 public:
  ~TKvPID000C_DumpMessage() override;
  TKvMemoryStream& Data() { return *FData; }
  const TKvMemoryStream& Data() const { return *FData; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

// The sources of an enable request; owns its items.
class TKvPID000C_SourceInfoList : public TPersistentObjectList {
  KV_DECLARE_CLASS(TKvPID000C_SourceInfoList)
 public:
  TKvPID000C_SourceInfoList() : TPersistentObjectList(true) {}
};

class TKvPID000C_EnableSourcesMessage : public TKvPID000C_Message {
  KV_DECLARE_CLASS(TKvPID000C_EnableSourcesMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID000C_EnableSourcesMessage)
  KV_MSG_PROPERTY(uint16_t, SessionID, 0)
  KV_MSG_PROPERTY(std::string, Password, {})
 public:
  ~TKvPID000C_EnableSourcesMessage() override;
  TKvPID000C_SourceInfoList& Sources() { return *FSources; }
  const TKvPID000C_SourceInfoList& Sources() const { return *FSources; }

 private:
  std::unique_ptr<TKvPID000C_SourceInfoList> FSources;
};

std::string PID000CResultCodeToStr(uint32_t code);

class TKvPID0072_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0072_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0072_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0x72)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

// A device's identity. The two texts hold at most 255 bytes.
class TKvPID0072_IdentificationMessage : public TKvPID0072_Message {
  KV_DECLARE_CLASS(TKvPID0072_IdentificationMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0072_IdentificationMessage)
  KV_MSG_PROPERTY(uint8_t, PC_CPU, 0)
  KV_MSG_PROPERTY(uint8_t, ComType, 0)
  KV_MSG_PROPERTY(uint8_t, ProtocolVersion, 0)
  KV_MSG_PROPERTY(uint8_t, ProtocolRevision, 0)
  KV_MSG_PROPERTY(uint8_t, ProtocolBuild, 0)
  KV_MSG_PROPERTY(uint8_t, FamilyID, 0)
  KV_MSG_PROPERTY(uint8_t, ProductID, 0)
  KV_MSG_PROPERTY(uint8_t, BootOrAppAnswered, 0)
  KV_MSG_PROPERTY(uint8_t, BootOrAppVersion, 0)
  KV_MSG_PROPERTY(uint8_t, BootOrAppRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootOrAppBuild, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareVersion, 0)
  KV_MSG_PROPERTY(uint8_t, HardwareRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootVersion, 0)
  KV_MSG_PROPERTY(uint8_t, BootRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootBuild, 0)
  KV_MSG_PROPERTY(uint8_t, BootDate, 0)
  KV_MSG_PROPERTY(uint8_t, BootMonth, 0)
  KV_MSG_PROPERTY(uint8_t, BootCentury, 0)
  KV_MSG_PROPERTY(uint8_t, BootYear, 0)
  KV_MSG_PROPERTY(uint8_t, ProcessorID, 0)
  KV_MSG_PROPERTY(uint8_t, ChecksumID, 0)
  KV_MSG_PROPERTY(uint8_t, EncryptionID, 0)
  KV_MSG_PROPERTY(uint8_t, CustomDefaultID, 0)
  KV_MSG_PROPERTY(uint8_t, NotUsedLastByte, 0)
 public:
  const std::string& SerialNo() const { return FSerialNo; }
  void SetSerialNo(const std::string& value) { FSerialNo = value.substr(0, 255); }
  const std::string& ProductName() const { return FProductName; }
  void SetProductName(const std::string& value) { FProductName = value.substr(0, 255); }
  std::string GetDescription() const override { return {}; }

 protected:
  std::string FSerialNo;
  std::string FProductName;
};

std::string PID0072ResultCodeToStr(uint32_t code);

// Registers the classes, the families and the code names of PIDs 000C and 0072 (once).
void RegisterPID000CFamily();

}  // namespace netmoor
