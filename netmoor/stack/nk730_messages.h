// The messages that drive an NK730 IP module or a VRG GPRS communicator: log
// on and off, user label, keep-alive, acquire and release, web-page session,
// panel keep-alive, reset, baud rate, IP dump and raw bytes to the panel
// behind the module. Each maps to one module command of the NK730 layer
// (nk730.h), which builds the request from the properties and writes the
// module's answer back into the message.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"

namespace netmoor {

// Base of the family; names the module's result codes.
class TKvNK730_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvNK730_Message)
 public:
  TKvNK730_Message() = default;
  std::string GetResultCodeText(int32_t code) const override;
};

// Raw bytes for the panel (command 0x00); the answer's payload replaces Data.
// Data travels in the data form as a block (length, then bytes).
class TKvNK730_RawCommandMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_RawCommandMessage)
  KV_MSG_PROPERTY(uint32_t, Timeout, 5000)
 public:
  TKvNK730_RawCommandMessage();
  ~TKvNK730_RawCommandMessage() override;
  TKvMemoryStream& Data() { return *FData; }
  const TKvMemoryStream& Data() const { return *FData; }
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

class TKvNK730_ConnectMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_ConnectMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_ConnectMessage)
  KV_MSG_PROPERTY(bool, InstallerMode, false)
  KV_MSG_PROPERTY(std::string, UserName, {})
  KV_MSG_PROPERTY(std::string, Password, {})
  KV_MSG_PROPERTY(bool, Encrypted, true)
  KV_MSG_PROPERTY(uint8_t, EncryptionType, 1)
};

// The log-on of a VRG communicator: handled as its parent.
class TKvVRG_ConnectMessage : public TKvNK730_ConnectMessage {
  KV_DECLARE_CLASS(TKvVRG_ConnectMessage)
 public:
  TKvVRG_ConnectMessage() = default;
};

class TKvNK730_DisconnectMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_DisconnectMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_DisconnectMessage)
  KV_MSG_PROPERTY(bool, SilentMode, false)
};

class TKvNK730_UserLabelMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_UserLabelMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_UserLabelMessage)
  KV_MSG_PROPERTY(std::string, UserLabel, {})
};

class TKvNK730_KeepAliveMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_KeepAliveMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_KeepAliveMessage)
  KV_MSG_PROPERTY(uint32_t, SessionTimeOut, 0)
};

class TKvNK730_AcquireMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_AcquireMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_AcquireMessage)
  KV_MSG_PROPERTY(std::string, CurrentUserLabel, {})
};

class TKvNK730_ReleaseMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_ReleaseMessage)
 public:
  TKvNK730_ReleaseMessage() = default;
};

// Data travels in the data form as a block, like the raw message's.
class TKvNK730_PanelKeepAliveMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_PanelKeepAliveMessage)
  KV_MSG_PROPERTY(bool, Enable, false)
  KV_MSG_PROPERTY(uint8_t, Delay, 0)
 public:
  TKvNK730_PanelKeepAliveMessage();
  ~TKvNK730_PanelKeepAliveMessage() override;
  TKvMemoryStream& Data() { return *FData; }
  const TKvMemoryStream& Data() const { return *FData; }
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

class TKvNK730_ResetMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_ResetMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_ResetMessage)
  KV_MSG_PROPERTY(std::string, Password, {})
};

class TKvNK730_BaudRateMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_BaudRateMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_BaudRateMessage)
  KV_MSG_PROPERTY(uint8_t, BaudRateType, 0)
};

class TKvNK730_IPDumpMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_IPDumpMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_IPDumpMessage)
  KV_MSG_PROPERTY(bool, Enable, false)
  KV_MSG_PROPERTY(uint16_t, DumpType, 0)
};

// Sent as its parent; IPAddress and IPPort are not sent.
class TKvNK730_IPDumpExMessage : public TKvNK730_IPDumpMessage {
  KV_DECLARE_CLASS(TKvNK730_IPDumpExMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_IPDumpExMessage)
  KV_MSG_PROPERTY(std::string, IPAddress, {})
  KV_MSG_PROPERTY(uint16_t, IPPort, 0)
};

class TKvNK730_WebPageConnectMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_WebPageConnectMessage)
  KV_MSG_CTOR_ASSIGN(TKvNK730_WebPageConnectMessage)
  KV_MSG_PROPERTY(uint8_t, ConnectionResponse, 255)
  KV_MSG_PROPERTY(std::string, PanelUserCode, {})
};

class TKvNK730_WebPageDisconnectMessage : public TKvNK730_Message {
  KV_DECLARE_CLASS(TKvNK730_WebPageDisconnectMessage)
 public:
  TKvNK730_WebPageDisconnectMessage() = default;
};

// The family's code names ("E_NK730_BAD_RESULT", ...); empty for other codes.
std::string NK730ResultCodeToStr(uint32_t code);

// Adds this unit's classes (in registration order) to `out`.
void AddNK730MessageClasses(std::vector<const TKvClassInfo*>& out);
// Registers the classes once.
void RegisterNK730Messages();

}  // namespace netmoor
