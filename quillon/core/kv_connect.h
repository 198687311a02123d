// Connection parameters of one communication instance, exchanged as name=value
// lines, and the connection settings file "COM.ini" that the host keeps them in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/stringlist.h"
#include "platform/sync.h"
#include "platform/text.h"

namespace platform {
class TCustomIniFile;
}

namespace quillon {

enum class TKvConnectType : uint8_t { ctModem = 0, ctSerial = 1, ctSocket = 2, ctUDPSocket = 3, ctInvalid = 4 };
enum class TKvModuleType : uint8_t { mtNK730 = 0, mtVRG730 = 1, mtInvalid = 2 };
enum class TKvKeepAliveType : uint8_t { kaNone = 0, kaThread = 1, kaNK730 = 2 };

// Section of the settings file for a connect type ("Modem", "Serial", "Socket",
// "UDP"); empty for another value.
std::string ConnectTypeSectionName(TKvConnectType type);

class TKvConnectParams {
 public:
  TKvConnectParams();
  TKvConnectParams(const TKvConnectParams&) = delete;
  TKvConnectParams& operator=(const TKvConnectParams&) = delete;

  // Every field to its default.
  void ResetDefaults();
  // The nine retry and delay values (DirectConnectNbTries .. ModulesNbRetries)
  // for a connect type (the serial values for any type without its own).
  void ResetRetryDefaults(TKvConnectType type = TKvConnectType::ctSerial);

  // The internal name=value list itself (not rebuilt: call SaveToParamStrings
  // first for the current field values). The reference stays valid.
  platform::TStringList& ParamStrings();
  // Replaces the list's text and loads the fields from it. A value that is no
  // number / Boolean raises platform::EConvertError; keys before it are applied.
  void SetParamStrings(const platform::TStringList& lines);
  // Every field to its default, then each key the list holds.
  void LoadFromParamStrings();
  // Writes every field into the list (empty texts remove their line).
  void SaveToParamStrings();
  // Copies every value but KeepAliveType and the list.
  void Assign(const TKvConnectParams& source);

  // The host's settings file (see the .cpp for the sections). A missing file,
  // or one without the connect type's section, is rewritten with the values
  // in use. Raises platform::EConvertError for a ConnectType that is no number.
  void LoadFromIniFile(const std::string& fileName);
  // Creates the file's folder when missing.
  void SaveToIniFile(const std::string& fileName);

  std::string Version;
  TKvConnectType ConnectType = TKvConnectType::ctSerial;
  TKvModuleType ModuleType = TKvModuleType::mtNK730;
  TKvKeepAliveType KeepAliveType = TKvKeepAliveType::kaThread;
  int32_t SerialPort = 1;
  bool SerialAutoDetect = false;
  int32_t BaudRate = 19200;
  std::string ModemName;
  bool EnableFastRefresh = false;
  bool EnableRecordCommands = false;
  bool IPCallBack = false;
  uint16_t IPCallBackPort = 10001;
  std::string IPAddress;
  int32_t IPPort = 10000;
  std::string IPPassword;
  bool IPEncrypted = true;
  std::string IPBroadCastAddress;
  int32_t IPBroadCastPort = 10000;
  std::string IPBroadCastString;
  int32_t IPCmdTimeout = 10000;  // key "IPCmdTimeOut"
  std::string DNSServer;
  int32_t DNSPort = 80;
  std::string DNSUserName;
  std::string DNSPassword;
  bool EndUserVersion = true;
  bool UseIPAddress = true;
  std::string UserPassword;
  bool AutomaticMode = false;
  bool ManualConnectionSequence = false;
  bool ModemAlreadyConfigured = false;
  int32_t DirectConnectNbTries = 4;
  bool UseDirectConnectNbTries = true;
  std::string LastParam;
  std::string CurrentUserLabel;
  int32_t ChangeBlockCounterDelay = 500;
  int32_t PanelStatusDelay = 500;
  int32_t KeepAliveDelay = 10000;
  int32_t WebPageDisconnectDelay = 4000;
  std::string KeepAliveCommand;
  // Window handle and addresses of caller-owned memory, carried only (64-bit
  // so that addresses survive on a 64-bit host).
  int64_t ReferenceHandle = 0;
  int64_t MainInstancePtr = 0;
  int64_t AccountRecordPtr = 0;
  int64_t SerialNoContainerPtr = 0;
  int64_t PravikDateTimePtr = 0;
  int64_t BlockChangeCountersPtr = 0;
  int64_t ModemSetupPtr = 0;
  int32_t PanelFailedCmdDelay = 7777;
  int32_t ModulesFailedCmdDelay = 2500;
  int32_t PanelNbRetries = 3;
  int32_t ModulesNbRetries = 3;
  uint8_t PollPanel = 0;
  bool UseTurnServer = false;
  platform::ShortString TurnServerAddr;
  int32_t TurnServerPort = 3478;
  int32_t TurnServerPollingInterval = 600;
  platform::ShortString TurnXORAddress;

 private:
  void LoadIni(platform::TCustomIniFile& ini, bool& rewrite);
  void SaveIni(platform::TCustomIniFile& ini);

  platform::TStringList FList;
  platform::TCriticalSection FLock;
};

// "Ini/COM.ini" under the program folder.
std::string ConnectionSettingsFileName(const std::string& programFolder);

// Section "LOG" of the settings file: "Enabled" (integer, non-zero = on) and the
// section's lines as name=value (for the communication-log switch).
bool ReadLogSettings(const std::string& fileName, platform::TStringList& lines);

}  // namespace quillon
