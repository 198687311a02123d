// PID 0006, module addressing: a module asks its host (a panel or an NK730
// module) for a bus address, the host assigns one, the module confirms it,
// and the host broadcasts assignments and address requests. The messages and
// the handler that turns requests into payloads and reads the host's answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID0006_OK = 0x02000600u;
inline constexpr uint32_t E_PID0006_GENERAL_FAILURE = 0x82000600u;
inline constexpr uint32_t E_PID0006_INVALID_COMMAND = 0x82000601u;
inline constexpr uint32_t E_PID0006_INVALID_DESTINATION = 0x82000602u;
inline constexpr uint32_t E_PID0006_INVALID_LENGTH = 0x82000603u;
// A refused assignment: the message's ResultCode (the result is E_CN_ACCESS_DENIED).
inline constexpr uint32_t S_PID0006_ADDRESS_REFUSED = 0x02000604u;

// Special addresses.
inline constexpr uint16_t kPID0006AddressUnassigned = 0x7FFE;
inline constexpr uint16_t kPID0006NoAddress = 0x7FFF;

// Commands.
inline constexpr uint8_t kPID0006BroadcastAddressAssignment = 0x00;
inline constexpr uint8_t kPID0006AssignAddress = 0x01;
inline constexpr uint8_t kPID0006BroadcastAddressRequest = 0x02;
inline constexpr uint8_t kPID0006RequestAddressAssignment = 0x80;
inline constexpr uint8_t kPID0006AssignAddressConfirmation = 0x81;

// Identifier length by identifier type: 0 -> 4, 1 -> 6, 2 -> 16, other -> 0.
constexpr uint8_t PID0006IdentifierLength(uint8_t type) {
  return type == 0 ? 4 : type == 1 ? 6 : type == 2 ? 16 : 0;
}

// The command byte is the class's own (set at creation, never streamed).
class TKvPID0006_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0006_Message)
 public:
  uint8_t Command() const { return FCommand; }
  void Assign(const TKvPersistent& source) override;
  std::string GetResultCodeText(int32_t code) const override;
  std::string GetDescription() const override { return {}; }

 protected:
  uint8_t FCommand = 0;
};

class TKvPID0006_BroadcastAddressAssignmentMessage : public TKvPID0006_Message {
  KV_DECLARE_CLASS(TKvPID0006_BroadcastAddressAssignmentMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0006_BroadcastAddressAssignmentMessage)
  KV_MSG_PROPERTY(uint8_t, NUM_MID, 0)
  KV_MSG_PROPERTY(uint16_t, AddressAssigned, 0)
};

class TKvPID0006_AssignAddressMessage : public TKvPID0006_Message {
  KV_DECLARE_CLASS(TKvPID0006_AssignAddressMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0006_AssignAddressMessage)
  KV_MSG_PROPERTY(uint32_t, ModuleSupervisionTimeout, 0)
  KV_MSG_PROPERTY(uint8_t, ModuleIdentifierType, 0)
  KV_MSG_PROPERTY(uint8_t, ModuleIdentifierDataLength, 0)
  KV_MSG_PROPERTY(uint8_t, HostIdentifierType, 0)
  KV_MSG_PROPERTY(uint8_t, HostIdentifierDataLength, 0)
  KV_MSG_PROPERTY(uint16_t, MaxPacketSize, 0)
  KV_MSG_PROPERTY(uint16_t, ModuleAddressAssignedByHost, 0)
 public:
  ~TKvPID0006_AssignAddressMessage() override;
  TKvMemoryStream& ModuleIdentifierData() { return *FModuleIdentifierData; }
  TKvMemoryStream& HostIdentifierData() { return *FHostIdentifierData; }

 private:
  std::unique_ptr<TKvMemoryStream> FModuleIdentifierData;
  std::unique_ptr<TKvMemoryStream> FHostIdentifierData;
};

class TKvPID0006_BroadcastAddressRequestMessage : public TKvPID0006_Message {
  KV_DECLARE_CLASS(TKvPID0006_BroadcastAddressRequestMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0006_BroadcastAddressRequestMessage)
  KV_MSG_PROPERTY(uint8_t, NUM_MID, 0)
  KV_MSG_PROPERTY(uint16_t, AddressAssigned, 0)
  KV_MSG_PROPERTY(uint8_t, ActionStatus, 0)
};

// The request a module sends for its address; the event-driven stack keeps
// one for its session with the host (the assigned and host addresses, the
// identifiers and the packet sizes agreed).
class TKvPID0006_RequestAddressAssignmentMessage : public TKvPID0006_Message {
  KV_DECLARE_CLASS(TKvPID0006_RequestAddressAssignmentMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0006_RequestAddressAssignmentMessage)
  KV_MSG_PROPERTY(uint32_t, ModuleType, 0x80008100u)
  KV_MSG_PROPERTY(uint8_t, ModuleIdentifierType, 2)
  KV_MSG_PROPERTY(uint8_t, ModuleIdentifierDataLength, 0)
  KV_MSG_PROPERTY(uint16_t, MaxPacketSize, 0xFFFF)
  KV_MSG_PROPERTY(uint16_t, ModuleAddressAssignedByHost, 0)
  KV_MSG_PROPERTY(uint8_t, HostModuleIdentifierType, 0)
  KV_MSG_PROPERTY(uint8_t, HostModuleIdentifierDataLength, 0)
  KV_MSG_PROPERTY(uint32_t, ModuleSupervisionTimeout, 0)
  KV_MSG_PROPERTY(uint16_t, MaxPacketSizeSupportedByPanel, 0xFFFF)
  KV_MSG_PROPERTY(uint16_t, ModuleHostAddress, 0)
  KV_MSG_PROPERTY(bool, KickOutAddress, false)
  KV_MSG_PROPERTY(uint16_t, MaximumPacketSizeSupportedByModule, 0xFFFF)
  KV_MSG_PROPERTY(bool, TerminateSession, false)
  KV_MSG_PROPERTY(bool, DirectConnectionToModule, false)
 public:
  ~TKvPID0006_RequestAddressAssignmentMessage() override;
  TKvMemoryStream& ModuleIdentifierData() { return *FModuleIdentifierData; }
  TKvMemoryStream& HostModuleIdentifierData() { return *FHostModuleIdentifierData; }

 private:
  std::unique_ptr<TKvMemoryStream> FModuleIdentifierData;
  std::unique_ptr<TKvMemoryStream> FHostModuleIdentifierData;
};

class TKvPID0006_AssignAddressConfirmationMessage : public TKvPID0006_Message {
  KV_DECLARE_CLASS(TKvPID0006_AssignAddressConfirmationMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID0006_AssignAddressConfirmationMessage)
  KV_MSG_PROPERTY(uint8_t, ModuleIdentifierType, 0)
  KV_MSG_PROPERTY(uint8_t, ModuleIdentifierDataLength, 0)
  KV_MSG_PROPERTY(uint16_t, ModuleAddressAssignedByHost, 0)
 public:
  ~TKvPID0006_AssignAddressConfirmationMessage() override;
  TKvMemoryStream& ModuleIdentifierData() { return *FModuleIdentifierData; }

 private:
  std::unique_ptr<TKvMemoryStream> FModuleIdentifierData;
};

std::string PID0006ResultCodeToStr(uint32_t code);

// The identifier a module sends for itself: the identifier length of its
// type (PID0006IdentifierLength) taken from the request's GUID in wire order
// (first three fields big-endian, then the other 8 bytes), so that the length
// byte, the bytes and the packet length always agree.
void WritePID0006ModuleIdentifier(TKvMemoryStream& out, const TKvPID0006_RequestAddressAssignmentMessage& request,
                                  uint8_t identifierType);

// The handler of PID 0006 (enciphered variant base: the family handlers' crypt base).
class TPID0006_Addressing : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID0006_Addressing(TPIDXXXX_Protocol_Config* config);
  // The request payload of an address request or a broadcast address request
  // in the stream (cleared first), rewound.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // One host answer from offset 0 into the given message or a new one that
  // is handed up; the stream is left after the bytes read. A payload shorter
  // than its fields is E_PID0006_INVALID_LENGTH (nothing handed up).
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

// Registers the classes, the family, its code names and the handler (once).
void RegisterPID0006Family();

}  // namespace netmoor
