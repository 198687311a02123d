// PID 0011: the messages of the reporting protocols (reports over IP with the
// sender's address, over SMS with its phone number, raw reports, and the
// configuration of the reporting channel) and the frame messages of the
// event-driven protocol of the newer devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

class TKvPID0011_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0011_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_Message)
  KV_MSG_PROPERTY(uint16_t, SenderPort, 0)
  KV_MSG_PROPERTY(uint8_t, SenderVersion, 1)
 public:
  ~TKvPID0011_Message() override;
  TKvMemoryStream& SenderMAC() { return *FSenderMAC; }
  TKvMemoryStream& SenderIPAddress() { return *FSenderIPAddress; }
  // After the stream message's data form: SenderMAC, then SenderIPAddress,
  // each as its size and its bytes.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FSenderMAC;
  std::unique_ptr<TKvMemoryStream> FSenderIPAddress;
};

class TKvPID0011_ConfigureProtocol : public TKvPID0011_Message {
  KV_DECLARE_CLASS(TKvPID0011_ConfigureProtocol)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_ConfigureProtocol)
  KV_MSG_PROPERTY(uint16_t, IPPort, 0)
 public:
  ~TKvPID0011_ConfigureProtocol() override;
  TKvMemoryStream& IPAddress() { return *FIPAddress; }
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FIPAddress;
};

class TKvPID0011_ConfigureOutputProtocol : public TKvPID0011_Message {
  KV_DECLARE_CLASS(TKvPID0011_ConfigureOutputProtocol)
};

class TKvPID0011_SMSMessage : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0011_SMSMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_SMSMessage)
  KV_MSG_PROPERTY(std::string, RemotePhoneNumber, {})
};

class TKvPID0011_ConfigureSMSProtocol : public TKvPID0011_SMSMessage {
  KV_DECLARE_CLASS(TKvPID0011_ConfigureSMSProtocol)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_ConfigureSMSProtocol)
  KV_MSG_PROPERTY(std::string, PhoneNumber, {})
};

class TKvPID0011_RawMessage : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0011_RawMessage)
};

class TKvPID0011_EventDrivenBaseMessage : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0011_EventDrivenBaseMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_EventDrivenBaseMessage)
  KV_MSG_PROPERTY(uint8_t, SOF, 0xDD)
  KV_MSG_PROPERTY(uint16_t, ProtocolID, 0x0011)
  KV_MSG_PROPERTY(uint16_t, PacketLength, 0)
  KV_MSG_PROPERTY(uint16_t, CheckSum, 0)
  KV_MSG_PROPERTY(uint8_t, FlagMask, 0)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

class TKvPID0011_EventDrivenMessage : public TKvPID0011_EventDrivenBaseMessage {
  KV_DECLARE_CLASS(TKvPID0011_EventDrivenMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_EventDrivenMessage)
  KV_MSG_PROPERTY(uint8_t, SequenceNumber, 0)
  KV_MSG_PROPERTY(uint8_t, TaskNumber, 0)
  KV_MSG_PROPERTY(uint16_t, DestinationModuleAddress, 0)
  KV_MSG_PROPERTY(uint16_t, SourceModuleAddress, 0)
  KV_MSG_PROPERTY(uint16_t, EncapsulatedProtocolID, 0)
};

class TKvPID0011_EventDrivenAckMessage : public TKvPID0011_EventDrivenBaseMessage {
  KV_DECLARE_CLASS(TKvPID0011_EventDrivenAckMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_EventDrivenAckMessage)
  KV_MSG_PROPERTY(uint8_t, SequenceNumber, 0)
  KV_MSG_PROPERTY(uint8_t, TaskNumber, 0)
  KV_MSG_PROPERTY(uint16_t, DestinationModuleAddress, 0)
  KV_MSG_PROPERTY(uint16_t, SourceModuleAddress, 0)
};

class TKvPID0011_EventDrivenCancelTaskMessage : public TKvPID0011_EventDrivenBaseMessage {
  KV_DECLARE_CLASS(TKvPID0011_EventDrivenCancelTaskMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0011_EventDrivenCancelTaskMessage)
  KV_MSG_PROPERTY(uint8_t, SequenceNumber, 0)
  KV_MSG_PROPERTY(uint8_t, TaskNumber, 0)
  KV_MSG_PROPERTY(uint16_t, DestinationModuleAddress, 0)
  KV_MSG_PROPERTY(uint16_t, SourceModuleAddress, 0)
};

std::string PID0011EventDrivenCodeToStr(uint32_t code);

// Registers the reporting and event-driven message classes (once).
void RegisterPID0011Family();

}  // namespace netmoor
