// Requests to the transport channel and channel events (registered in this
// order by AddChannelMessageClasses).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"

namespace netmoor {

// Deployment value: host name of the TURN relay.
inline constexpr const char* kDefaultTurnServerHost = "turn.corvane.com";

class TKvChannel_Message : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvChannel_Message)
};

class TKvChannel_Progress : public TKvCustomProgress {
  KV_DECLARE_CLASS(TKvChannel_Progress)
};

// Base of connect requests; Priority 0.
class TKvChannel_ConnectMessage : public TKvChannel_Message {
  KV_DECLARE_CLASS(TKvChannel_ConnectMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ConnectMessage)
  KV_MSG_PROPERTY(uint32_t, InnactivityTimeout, {})
};

class TKvChannel_ConnectSerialMessage : public TKvChannel_ConnectMessage {
  KV_DECLARE_CLASS(TKvChannel_ConnectSerialMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ConnectSerialMessage)
  KV_MSG_PROPERTY(int32_t, SerialPort, {})
  KV_MSG_PROPERTY(bool, SerialAutoDetect, {})
  KV_MSG_PROPERTY(int32_t, BaudRate, {})
  KV_MSG_PROPERTY(int32_t, InterCommandDelay, {})
  KV_MSG_PROPERTY(uint32_t, ShareMode, {})
};

class TKvChannel_ConnectGPRSModemMessage : public TKvChannel_ConnectSerialMessage {
  KV_DECLARE_CLASS(TKvChannel_ConnectGPRSModemMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ConnectGPRSModemMessage)
  KV_MSG_PROPERTY(std::string, PhoneNumber, {})
  KV_MSG_PROPERTY(std::string, SimCardPIN, {})
  KV_MSG_PROPERTY(int32_t, RSSI, {})
  KV_MSG_PROPERTY(int32_t, ChannelBitErrorRate, {})
};

class TKvChannel_ModemConnectMessage : public TKvChannel_ConnectSerialMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemConnectMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemConnectMessage)
  KV_MSG_PROPERTY(std::string, ModemName, {})
  KV_MSG_PROPERTY(bool, ModemAlreadyConfigured, {})
  KV_MSG_PROPERTY(std::string, PanelPhoneNumber, {})
  KV_MSG_PROPERTY(std::string, PCPhoneNumber, {})
  KV_MSG_PROPERTY(bool, CallBack, {})
  KV_MSG_PROPERTY(bool, AutoBufferTransmission, {})
  KV_MSG_PROPERTY(bool, AnsweringMachineOverride, {})
  KV_MSG_PROPERTY(uint8_t, ModemResponse, {})
  KV_MSG_PROPERTY(uint8_t, ModemSpeakerOptions, {})
  KV_MSG_PROPERTY(uint8_t, ModemSpeakerVolume, {})
  KV_MSG_PROPERTY(int32_t, ATCommandMaxDelay, {})
  KV_MSG_PROPERTY(int32_t, ATCharacterDelay, {})
  KV_MSG_PROPERTY(uint8_t, ReverseMode, {})
  KV_MSG_PROPERTY(uint8_t, DialingCondition, {})
  KV_MSG_PROPERTY(uint8_t, DialingMethod, {})
  KV_MSG_PROPERTY(bool, EnableCallWaiting, {})
  KV_MSG_PROPERTY(std::string, CallWaitingSequence, {})
  KV_MSG_PROPERTY(uint8_t, NumberOfRingsBeforeAnswer, {})
  KV_MSG_PROPERTY(std::string, ConfigurationStrings, {})
  KV_MSG_PROPERTY(int32_t, ModemId, {})
  KV_MSG_PROPERTY(int32_t, AMODelay, {})
};

class TKvChannel_ModemMessage : public TKvChannel_Message {
  KV_DECLARE_CLASS(TKvChannel_ModemMessage)
};

class TKvChannel_ModemConfigureMessage : public TKvChannel_ModemMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemConfigureMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemConfigureMessage)
  KV_MSG_PROPERTY(std::string, ConfigurationString, {})
};

class TKvChannel_ModemDialMessage : public TKvChannel_ModemMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemDialMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemDialMessage)
  KV_MSG_PROPERTY(std::string, PanelPhoneNumber, {})
  KV_MSG_PROPERTY(uint8_t, ModemReverseCommand, {})
  KV_MSG_PROPERTY(uint8_t, ModemDialingMethod, {})
  KV_MSG_PROPERTY(int32_t, ModemDialingStep, {})
};

class TKvChannel_ModemWaitForCallMessage : public TKvChannel_ModemMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemWaitForCallMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemWaitForCallMessage)
  KV_MSG_PROPERTY(uint32_t, NbRingsToAnswer, {})
};

class TKvChannel_ModemRingDetected : public TKvChannel_ModemMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemRingDetected)
};

class TKvChannel_ModemSetCommandModeMessage : public TKvChannel_ModemMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemSetCommandModeMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemSetCommandModeMessage)
  KV_MSG_PROPERTY(std::string, ConfigurationString, {})
};

class TKvChannel_ModemHangupMessage : public TKvChannel_ModemMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemHangupMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemHangupMessage)
  KV_MSG_PROPERTY(std::string, ConfigurationString, {})
};

class TKvChannel_ModemRequestMessage : public TKvChannel_ModemConfigureMessage {
  KV_DECLARE_CLASS(TKvChannel_ModemRequestMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ModemRequestMessage)
  KV_MSG_PROPERTY(std::string, ModemAnswer, {})
};

// A socket channel, or a TURN relay channel when UseTurnServer.
class TKvChannel_ConnectSocketMessage : public TKvChannel_ConnectMessage {
  KV_DECLARE_CLASS(TKvChannel_ConnectSocketMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ConnectSocketMessage)
 public:
  const std::string& Address() const { return FAddress; }
  // Stores the text only when it differs from the current one.
  void SetAddress(const std::string& text) {
    if (text != FAddress) FAddress = text;
  }

 protected:
  std::string FAddress = "192.168.0.1";
  KV_MSG_PROPERTY(int32_t, Port, {})
  KV_MSG_PROPERTY(bool, UDP, {})
  KV_MSG_PROPERTY(bool, UseKeepAlive, {})
  KV_MSG_PROPERTY(uint32_t, KeepAliveTime, {})
  KV_MSG_PROPERTY(uint32_t, KeepAliveInterval, {})
  KV_MSG_PROPERTY(bool, UseTurnServer, {})
  KV_MSG_PROPERTY(std::string, TurnServerAddr, {})
  KV_MSG_PROPERTY(uint32_t, TurnServerPort, {})
  KV_MSG_PROPERTY(std::string, TurnXorAddr, {})
  KV_MSG_PROPERTY(int32_t, TurnPollingInterval, {})
};

// BindAddress: the local address the listening socket binds (empty: every
// interface). An empty text is not streamed, so a request that names none
// streams as it always did.
class TKvChannel_ListenSocketMessage : public TKvChannel_ConnectMessage {
  KV_DECLARE_CLASS(TKvChannel_ListenSocketMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ListenSocketMessage)
  KV_MSG_PROPERTY(int32_t, Port, {})
  KV_MSG_PROPERTY(bool, UDP, {})
  KV_MSG_PROPERTY(bool, EnableAccept, {})
  KV_MSG_PROPERTY(std::string, BindAddress, {})
};

// Close the channel; Priority 0.
class TKvChannel_DisconnectMessage : public TKvChannel_Message {
  KV_DECLARE_CLASS(TKvChannel_DisconnectMessage)
 public:
  TKvChannel_DisconnectMessage();
};

// Sends the data stream's bytes as they are; the answer comes back in the
// same stream. The stream form adds the data as a tail.
class TKvChannel_RawCommandMessage : public TKvChannel_Message {
  KV_DECLARE_CLASS(TKvChannel_RawCommandMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_RawCommandMessage)
  KV_MSG_PROPERTY(uint32_t, Timeout, {})
 public:
  ~TKvChannel_RawCommandMessage() override;
  TKvMemoryStream& Data() { return *FData; }
  const TKvMemoryStream& Data() const { return *FData; }
  // Base form, then the data size as a 64-bit integer value and the bytes.
  // Reading refuses a negative size or one beyond the input (EReadError);
  // the data stream is left at position 0.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

class TKvChannel_ServerMessage : public TKvBatchMessage {
  KV_DECLARE_CLASS(TKvChannel_ServerMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ServerMessage)
  KV_MSG_PROPERTY(std::string, IPAddress, {})
  KV_MSG_PROPERTY(uint16_t, IPPort, {})
  KV_MSG_PROPERTY(std::string, MACAddress, {})
};

class TKvChannel_SerialBaudrateSelectMessage : public TKvChannel_Message {
  KV_DECLARE_CLASS(TKvChannel_SerialBaudrateSelectMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_SerialBaudrateSelectMessage)
  KV_MSG_PROPERTY(int32_t, BaudRate, {})
};

// Socket connect for a GPRS call-back; Port 10000.
class TKvChannel_ConnectGPRSSocketMessage : public TKvChannel_ConnectSocketMessage {
  KV_DECLARE_CLASS(TKvChannel_ConnectGPRSSocketMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_ConnectGPRSSocketMessage)
  KV_MSG_PROPERTY(int32_t, CallBackPort, {})
  KV_MSG_PROPERTY(std::string, CallBackAddress, {})
};

class TKvChannel_AcceptIncomingSocketConnectionMessage : public TKvChannel_ConnectSocketMessage {
  KV_DECLARE_CLASS(TKvChannel_AcceptIncomingSocketConnectionMessage)
};

class TKvChannel_SocketClosedMessage : public TKvChannel_Progress {
  KV_DECLARE_CLASS(TKvChannel_SocketClosedMessage)
  KV_MSG_CTOR_ASSIGN(TKvChannel_SocketClosedMessage)
  KV_MSG_PROPERTY(int32_t, Reason, {})
};

class TKvChannel_SwitchServerMode : public TKvChannel_Message {
  KV_DECLARE_CLASS(TKvChannel_SwitchServerMode)
  KV_MSG_CTOR_ASSIGN(TKvChannel_SwitchServerMode)
  KV_MSG_PROPERTY(bool, ServerMode, {})
};

// Adds this unit's classes (in registration order) to `out`.
void AddChannelMessageClasses(std::vector<const TKvClassInfo*>& out);

}  // namespace netmoor
