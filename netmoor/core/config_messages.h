// Messages the library acts on itself: cancel requests (more families of this
// kind join here).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"

namespace netmoor {

// Cancel every waiting request.
class TKvCancelAllMessage : public TKvCancelMessage {
  KV_DECLARE_CLASS(TKvCancelAllMessage)
 public:
  TKvCancelAllMessage() = default;
};

// Adds this unit's classes (in registration order) to `out`.
void AddConfigMessageClasses(std::vector<const TKvClassInfo*>& out);

}  // namespace netmoor

// ---- Cancel, configuration, notification and local-task messages -------------------

namespace netmoor {

// Deployment values of the maker's services.
inline constexpr const char* kDefaultHomeServiceHost = "home.corvane.com";
inline constexpr const char* kDefaultHomeServiceAPI = "https://home.corvane.com/v1";
inline constexpr const char* kDefaultHearthTurnHost = "turn.corvane.com";
inline constexpr const char* kDefaultRegistrationHost = "www.corvane.com";
// The default key of the panel registration (two hex digits a byte).
inline constexpr const char* kDefaultRegistrationKeyText = "B71E04A9D3C8265F0E9B47A1C6E0278D";

// The stack the panel manager builds.
enum TKvConfigSelectStackTypes : uint8_t {
  csConfigSelectStack_Detect = 0,
  csConfigSelectStack_CorvaneNetwork = 1,
  csConfigSelectStack_Pravik_37 = 2,
  csConfigSelectStack_Pravik_Variable = 3,
  csConfigSelectStack_IPVANE = 4,
  csConfigSelectStack_CorvaneNetworkOverModem = 5,
  csConfigSelectStack_RKT3 = 6,
  csConfigSelectStack_SMS = 7,
  csConfigSelectStack_AutSoft = 8,
  csConfigSelectStack_CSMControl = 9,
  csConfigSelectStack_DetectModem = 10,
  csConfigSelectStack_Unified_LW = 11,
};

enum TKvChannelType : uint32_t { ctChannelSerial = 0, ctChannelModem = 1, ctChannelSocket = 2 };

// Set of streaming options: bit n = option n.
enum TKvMessageStreamingOption : uint8_t {
  csStreaming_NO_ACK_StreamingMode = 0,
  csStreaming_Use_MSB_InSequence = 1,
};
using TKvMessageStreamingOptions = uint8_t;

enum TKvEventType : uint8_t { eg_Roruvura, eg_Access, eg_Tova, eg_Diagnostic, eg_PC, eg_Bank6, eg_Bank7, eg_Bank8 };
using TKvEventGroup = uint8_t;  // bit n = TKvEventType n
enum TKvEventReadOption : uint8_t { ero_ReverseSearch };
using TKvEventReadOptions = uint8_t;  // bit n = TKvEventReadOption n

// Cancel the request whose GUID is TargetGUID (carried as a tail: the braced
// GUID text after the base form; a text that is no GUID is ignored).
class TKvCancelMsgMessage : public TKvCancelMessage {
  KV_DECLARE_CLASS(TKvCancelMsgMessage)
 public:
  TKvCancelMsgMessage() = default;
  const platform::TGUID& TargetGUID() const { return FTargetGUID; }
  void SetTargetGUID(const platform::TGUID& guid) { FTargetGUID = guid; }
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  platform::TGUID FTargetGUID{};
};

class TKvConfigPanelMessage : public TKvConfigMessage {
  KV_DECLARE_CLASS(TKvConfigPanelMessage)
  KV_MSG_CTOR_ASSIGN(TKvConfigPanelMessage)
  KV_MSG_PROPERTY(int32_t, QueueLowRatio, {})
  KV_MSG_PROPERTY(int32_t, HeartBeatTimeout, {})
  KV_MSG_PROPERTY(int32_t, DisconnectionTimeout, {})
  KV_MSG_PROPERTY(bool, EnableMultiCommands, {})
  KV_MSG_PROPERTY(uint32_t, SessionTimeOut, {})
};

class TKvConfigSelectStackMessage : public TKvConfigMessage {
  KV_DECLARE_CLASS(TKvConfigSelectStackMessage)
  KV_MSG_CTOR_ASSIGN(TKvConfigSelectStackMessage)
  KV_MSG_PROPERTY(bool, StackOverNK730, {})
  KV_MSG_PROPERTY(TKvConfigSelectStackTypes, StackType, {})
  KV_MSG_PROPERTY(uint32_t, ChannelType, {})
  KV_MSG_PROPERTY(uint32_t, MaxPacketSize, {})
  KV_MSG_PROPERTY(TKvMessageStreamingOptions, StreamingOptions, {})
  KV_MSG_PROPERTY(bool, EncryptionEnabled, {})
};

// Adds PIDList: the supported PIDs as 16-bit little-endian words, carried as a
// tail (its size as a 64-bit integer value, then the bytes).
class TKvConfigSelectStack_V2_Message : public TKvConfigSelectStackMessage {
  KV_DECLARE_CLASS(TKvConfigSelectStack_V2_Message)
 public:
  TKvConfigSelectStack_V2_Message();
  ~TKvConfigSelectStack_V2_Message() override;
  TKvMemoryStream& PIDList() { return *FPIDList; }
  const TKvMemoryStream& PIDList() const { return *FPIDList; }
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FPIDList;
};

class TKvNotifyErrorMessage : public TKvNotifyMessage {
  KV_DECLARE_CLASS(TKvNotifyErrorMessage)
  KV_MSG_CTOR_ASSIGN(TKvNotifyErrorMessage)
  KV_MSG_PROPERTY(int32_t, ErrorCode, {})
};

// Adds TaskList, carried as a tail like PIDList.
class TKvNotifyTasksPendingMessage : public TKvNotifyMessage {
  KV_DECLARE_CLASS(TKvNotifyTasksPendingMessage)
 public:
  TKvNotifyTasksPendingMessage();
  ~TKvNotifyTasksPendingMessage() override;
  TKvMemoryStream& TaskList() { return *FTaskList; }
  const TKvMemoryStream& TaskList() const { return *FTaskList; }
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FTaskList;
};

// The detected reply is in Data.
class TKvDetectCorvaneDevice : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvDetectCorvaneDevice)
};

class TKvHearthMessage : public TKvAssyncTaskMessage {
  KV_DECLARE_CLASS(TKvHearthMessage)
  KV_MSG_CTOR_ASSIGN(TKvHearthMessage)
  KV_MSG_PROPERTY(std::string, ServerName, {})
  KV_MSG_PROPERTY(int32_t, ServerPort, {})
  KV_MSG_PROPERTY(std::string, UserName, {})
  KV_MSG_PROPERTY(std::string, Password, {})
  KV_MSG_PROPERTY(std::string, MacAddress, {})
  KV_MSG_PROPERTY(std::string, SiteID, {})
  KV_MSG_PROPERTY(std::string, ServerAPIName, {})
  KV_MSG_PROPERTY(std::string, EmailAddress, {})
  KV_MSG_PROPERTY(std::string, ModuleType, {})
  KV_MSG_PROPERTY(std::string, TurnServerAddr, {})
  KV_MSG_PROPERTY(int32_t, TurnServerPort, {})
  KV_MSG_PROPERTY(std::string, TurnXORaddr, {})
  KV_MSG_PROPERTY(int32_t, TurnPollingInterval, {})
  KV_MSG_PROPERTY(std::string, PanelSerialNo, {})
  KV_MSG_PROPERTY(bool, UseSiteID, {})
};

class TKvQueryDNSMessage : public TKvHearthMessage {
  KV_DECLARE_CLASS(TKvQueryDNSMessage)
  KV_MSG_CTOR_ASSIGN(TKvQueryDNSMessage)
  KV_MSG_PROPERTY(std::string, IPAddress, {})
  KV_MSG_PROPERTY(int32_t, IPPort, {})
  KV_MSG_PROPERTY(int32_t, Task, {})
};

class TKvHearthRegisterMessage : public TKvHearthMessage {
  KV_DECLARE_CLASS(TKvHearthRegisterMessage)
  KV_MSG_CTOR_ASSIGN(TKvHearthRegisterMessage)
  KV_MSG_PROPERTY(std::string, ProductType, {})
  KV_MSG_PROPERTY(int32_t, PCPort, {})
  KV_MSG_PROPERTY(int32_t, HTTPPort, {})
};

class TKvBroadcastMessage : public TKvAssyncTaskMessage {
  KV_DECLARE_CLASS(TKvBroadcastMessage)
  KV_MSG_CTOR_ASSIGN(TKvBroadcastMessage)
  KV_MSG_PROPERTY(std::string, Address, {})
  KV_MSG_PROPERTY(int32_t, Port, {})
  KV_MSG_PROPERTY(std::string, Command, {})
  KV_MSG_PROPERTY(std::string, ModuleList, {})
};

class TKvIPConfigMessage : public TKvAssyncTaskMessage {
  KV_DECLARE_CLASS(TKvIPConfigMessage)
  KV_MSG_CTOR_ASSIGN(TKvIPConfigMessage)
  KV_MSG_PROPERTY(std::string, Address, {})
  KV_MSG_PROPERTY(int32_t, Port, {})
  KV_MSG_PROPERTY(bool, Configure, {})
  KV_MSG_PROPERTY(std::string, Password, {})
  KV_MSG_PROPERTY(std::string, ModAddress, {})
  KV_MSG_PROPERTY(std::string, ModType, {})
  KV_MSG_PROPERTY(std::string, ModSubnet, {})
  KV_MSG_PROPERTY(std::string, ModGateway, {})
  KV_MSG_PROPERTY(std::string, ModDNS, {})
  KV_MSG_PROPERTY(int32_t, ModHTTPPort, {})
  KV_MSG_PROPERTY(bool, ModUseHTTPS, {})
  KV_MSG_PROPERTY(int32_t, ModHTTPSPort, {})
  KV_MSG_PROPERTY(int32_t, ModPCPort, {})
  KV_MSG_PROPERTY(bool, ModDHCP, {})
  KV_MSG_PROPERTY(bool, ModEnableService, {})
  KV_MSG_PROPERTY(int32_t, ModPollingTime, {})
  KV_MSG_PROPERTY(std::string, ModSystemInfo, {})
  KV_MSG_PROPERTY(std::string, ModSiteName, {})
  KV_MSG_PROPERTY(std::string, ModMacAddress, {})
  KV_MSG_PROPERTY(std::string, ModSoftwareVersion, {})
  KV_MSG_PROPERTY(std::string, ModLanguage, {})
  KV_MSG_PROPERTY(bool, CameraPIRData, {})
  KV_MSG_PROPERTY(int32_t, TimeOut, {})
};

// The key and buffer streams are not carried by the stream form and never
// copied by Assign.
class TKvEncryptBufferMessage : public TKvActionMessage {
  KV_DECLARE_CLASS(TKvEncryptBufferMessage)
  KV_MSG_PROPERTY(uint8_t, EncryptionType, {})
 public:
  TKvEncryptBufferMessage();
  ~TKvEncryptBufferMessage() override;
  TKvMemoryStream& EncryptionKey() { return *FEncryptionKey; }
  TKvMemoryStream& EncryptionBuffer() { return *FEncryptionBuffer; }
  // Empties the key and writes the text into it: as hex pairs when isHex (an
  // odd length raises EConvertError "MsgUUDecode input ansistring length must
  // be a multiple of two."), else as its characters.
  void SetKeyText(const std::string& text, bool isHex);
  // Copies EncryptionType from any encrypt-buffer message.
  void Assign(const TKvPersistent& source) override;

 private:
  std::unique_ptr<TKvMemoryStream> FEncryptionKey;
  std::unique_ptr<TKvMemoryStream> FEncryptionBuffer;
};

class TKvEncryptRegisterPanelMessage : public TKvEncryptBufferMessage {
  KV_DECLARE_CLASS(TKvEncryptRegisterPanelMessage)
  KV_MSG_CTOR_ASSIGN(TKvEncryptRegisterPanelMessage)
  KV_MSG_PROPERTY(std::string, ServerAddress, {})
  KV_MSG_PROPERTY(int32_t, ServerPort, {})
  KV_MSG_PROPERTY(std::string, ServerPage, {})
  KV_MSG_PROPERTY(std::string, SerialNo, {})
  KV_MSG_PROPERTY(std::string, URL, {})
};

// The classes above (then those of the channel and debug units), in
// registration order; AddConfigMessageClasses adds them after its own.
void AddLocalMessageClasses(std::vector<const TKvClassInfo*>& out);

}  // namespace netmoor
