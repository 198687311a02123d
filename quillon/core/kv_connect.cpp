#include "quillon/core/kv_connect.h"

#include <iterator>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_scrambler.h"
#include "quillon/core/kv_settings.h"

namespace quillon {

using platform::BoolToStr;
using platform::IntToStr;
using platform::StrToBool;
using platform::StrToInt;
using platform::StrToInt64;

namespace {

using P = TKvConnectParams;

struct TParamKey {
  const char* Key;
  void (*Read)(P&, const std::string&);
  std::string (*Write)(const P&);
};

#define KV_STR(F) \
  {#F, [](P& p, const std::string& v) { p.F = v; }, [](const P& p) { return std::string(p.F); }}
#define KV_SHORT(F) \
  {#F, [](P& p, const std::string& v) { p.F = v; }, [](const P& p) { return p.F.str(); }}
#define KV_INT_KEY(K, F) \
  {K, [](P& p, const std::string& v) { p.F = StrToInt(v); }, [](const P& p) { return IntToStr(int32_t(p.F)); }}
#define KV_INT(F) KV_INT_KEY(#F, F)
#define KV_INT64(F) \
  {#F, [](P& p, const std::string& v) { p.F = StrToInt64(v); }, [](const P& p) { return IntToStr(int64_t(p.F)); }}
#define KV_LOW(F, T, MASK)                                                 \
  {#F, [](P& p, const std::string& v) { p.F = T(uint32_t(StrToInt(v)) & MASK); }, \
   [](const P& p) { return IntToStr(int32_t(p.F)); }}
// A number outside [LO, HI] is refused: the field keeps its default and the
// refusal is logged.
#define KV_RANGED(F, T, LO, HI)                                                                         \
  {#F,                                                                                                  \
   [](P& p, const std::string& v) {                                                                     \
     const int64_t n = StrToInt64(v);                                                                   \
     if (n < (LO) || n > (HI)) {                                                                        \
       DebugWrite("TKvConnectParams: " #F " = " + v + " is out of range, kept " + IntToStr(int32_t(p.F))); \
       return;                                                                                          \
     }                                                                                                  \
     p.F = T(n);                                                                                        \
   },                                                                                                   \
   [](const P& p) { return IntToStr(int32_t(p.F)); }}
#define KV_BOOL(F) \
  {#F, [](P& p, const std::string& v) { p.F = StrToBool(v); }, [](const P& p) { return BoolToStr(p.F, true); }}
#define KV_BOOLNUM(F) \
  {#F, [](P& p, const std::string& v) { p.F = StrToBool(v); }, [](const P& p) { return BoolToStr(p.F, false); }}

// In the order of reading.
const TParamKey kKeys[] = {
    KV_STR(Version),
    KV_LOW(ConnectType, TKvConnectType, 0xFFu),
    KV_LOW(ModuleType, TKvModuleType, 0xFFu),
    KV_LOW(KeepAliveType, TKvKeepAliveType, 0xFFu),
    KV_INT(SerialPort),
    KV_BOOL(SerialAutoDetect),
    KV_INT(BaudRate),
    KV_STR(ModemName),
    KV_STR(IPAddress),
    KV_INT(IPPort),
    KV_STR(IPPassword),
    KV_BOOL(IPEncrypted),
    KV_STR(IPBroadCastAddress),
    KV_INT(IPBroadCastPort),
    KV_STR(IPBroadCastString),
    KV_INT_KEY("IPCmdTimeOut", IPCmdTimeout),
    KV_STR(DNSServer),
    KV_INT(DNSPort),
    KV_STR(DNSUserName),
    KV_STR(DNSPassword),
    KV_BOOL(EndUserVersion),
    KV_BOOL(UseIPAddress),
    KV_INT64(ReferenceHandle),
    KV_INT(PanelFailedCmdDelay),
    KV_INT(ModulesFailedCmdDelay),
    KV_INT(PanelNbRetries),
    KV_INT(ModulesNbRetries),
    KV_STR(UserPassword),
    KV_BOOL(AutomaticMode),
    KV_BOOL(ManualConnectionSequence),
    KV_BOOL(ModemAlreadyConfigured),
    KV_INT(DirectConnectNbTries),
    KV_BOOL(UseDirectConnectNbTries),
    KV_STR(LastParam),
    KV_STR(CurrentUserLabel),
    KV_INT(ChangeBlockCounterDelay),
    KV_INT(PanelStatusDelay),
    KV_INT(KeepAliveDelay),
    KV_STR(KeepAliveCommand),
    KV_INT(WebPageDisconnectDelay),
    KV_INT64(MainInstancePtr),
    KV_INT64(AccountRecordPtr),
    KV_INT64(SerialNoContainerPtr),
    KV_INT64(PravikDateTimePtr),
    KV_INT64(BlockChangeCountersPtr),
    KV_INT64(ModemSetupPtr),
    KV_BOOL(IPCallBack),
    KV_RANGED(IPCallBackPort, uint16_t, 1, 0xFFFF),
    KV_BOOLNUM(EnableFastRefresh),
    KV_BOOLNUM(EnableRecordCommands),
    KV_RANGED(PollPanel, uint8_t, 0, 0xFF),
    KV_BOOLNUM(UseTurnServer),
    KV_SHORT(TurnServerAddr),
    KV_INT(TurnServerPort),
    KV_INT(TurnServerPollingInterval),
    KV_SHORT(TurnXORAddress),
};

#undef KV_STR
#undef KV_SHORT
#undef KV_INT_KEY
#undef KV_INT
#undef KV_INT64
#undef KV_LOW
#undef KV_RANGED
#undef KV_BOOL
#undef KV_BOOLNUM

const TParamKey& Key(std::string_view name) {
  for (const TParamKey& k : kKeys)
    if (name == k.Key) return k;
  throw platform::Exception("TKvConnectParams: unknown key " + std::string(name));
}

// Writing order: LastParam and CurrentUserLabel move right after ModemAlreadyConfigured.
std::vector<const TParamKey*> SaveOrder() {
  std::vector<const TParamKey*> order;
  for (const TParamKey& k : kKeys) {
    const std::string_view name = k.Key;
    if (name == "LastParam" || name == "CurrentUserLabel") continue;
    order.push_back(&k);
    if (name == "ModemAlreadyConfigured") {
      order.push_back(&Key("LastParam"));
      order.push_back(&Key("CurrentUserLabel"));
    }
  }
  return order;
}

const char* const kComKeys[] = {
    "ConnectType",       "KeepAliveType",     "SerialPort",         "SerialAutoDetect", "BaudRate",
    "IPAddress",         "IPPort",            "IPPassword",         "IPEncrypted",      "IPBroadCastAddress",
    "IPBroadCastPort",   "IPBroadCastString", "IPCmdTimeOut",       "IPCallBack",       "IPCallBackPort",
    "DNSServer",         "DNSPort",           "DNSUserName",        "DNSPassword",      "UseIPAddress",
    "WebPageDisconnectDelay",
};

const char* const kRetryKeys[] = {
    "DirectConnectNbTries", "UseDirectConnectNbTries", "ChangeBlockCounterDelay",
    "PanelStatusDelay",     "KeepAliveDelay",          "PanelFailedCmdDelay",
    "ModulesFailedCmdDelay", "PanelNbRetries",         "ModulesNbRetries",
};

const char* const kOptionKeys[] = {"EnableFastRefresh", "EnableRecordCommands"};

constexpr const char* kComSection = "COM";

}  // namespace

std::string ConnectTypeSectionName(TKvConnectType type) {
  switch (type) {
    case TKvConnectType::ctModem: return "Modem";
    case TKvConnectType::ctSerial: return "Serial";
    case TKvConnectType::ctSocket: return "Socket";
    case TKvConnectType::ctUDPSocket: return "UDP";
    default: return "";
  }
}

TKvConnectParams::TKvConnectParams() { ResetDefaults(); }

void TKvConnectParams::ResetDefaults() {
  const TKvBuiltInSettings s = KvSettings();
  Version.clear();
  ConnectType = TKvConnectType::ctSerial;
  ModuleType = TKvModuleType::mtNK730;
  KeepAliveType = TKvKeepAliveType::kaThread;
  SerialPort = 1;
  SerialAutoDetect = false;
  BaudRate = 19200;
  ModemName.clear();
  EnableFastRefresh = false;
  EnableRecordCommands = false;
  IPCallBack = false;
  IPCallBackPort = 10001;
  IPAddress = "192.168.0.1";
  IPPort = 10000;
  IPPassword = s.DefaultIPPassword;
  IPEncrypted = true;
  IPBroadCastAddress = "255.255.255.255";
  IPBroadCastPort = 10000;
  IPBroadCastString = "corvaneip?";
  IPCmdTimeout = 10000;
  DNSServer = s.DefaultDNSServer;
  DNSPort = 80;
  DNSUserName.clear();
  DNSPassword.clear();
  EndUserVersion = true;
  UseIPAddress = true;
  UserPassword.clear();
  AutomaticMode = false;
  ManualConnectionSequence = false;
  ModemAlreadyConfigured = false;
  LastParam.clear();
  CurrentUserLabel.clear();
  WebPageDisconnectDelay = 4000;
  KeepAliveCommand.clear();
  ReferenceHandle = 0;
  MainInstancePtr = 0;
  AccountRecordPtr = 0;
  SerialNoContainerPtr = 0;
  PravikDateTimePtr = 0;
  BlockChangeCountersPtr = 0;
  ModemSetupPtr = 0;
  PollPanel = 0;
  UseTurnServer = false;
  TurnServerAddr = s.DefaultTurnServer;
  TurnServerPort = 3478;
  TurnServerPollingInterval = 600;
  TurnXORAddress = "";
  ResetRetryDefaults();
}

void TKvConnectParams::ResetRetryDefaults(TKvConnectType type) {
  DirectConnectNbTries = 4;
  UseDirectConnectNbTries = true;
  switch (type) {
    case TKvConnectType::ctSocket:
      ChangeBlockCounterDelay = 100;
      PanelStatusDelay = 100;
      KeepAliveDelay = 20000;
      PanelFailedCmdDelay = 8000;
      ModulesFailedCmdDelay = 8000;
      PanelNbRetries = 5;
      ModulesNbRetries = 5;
      break;
    case TKvConnectType::ctUDPSocket:
      ChangeBlockCounterDelay = 500;
      PanelStatusDelay = 500;
      KeepAliveDelay = 20000;
      PanelFailedCmdDelay = 5000;
      ModulesFailedCmdDelay = 5000;
      PanelNbRetries = 3;
      ModulesNbRetries = 3;
      break;
    default:
      ChangeBlockCounterDelay = 500;
      PanelStatusDelay = 500;
      KeepAliveDelay = 10000;
      PanelFailedCmdDelay = 7777;
      ModulesFailedCmdDelay = 2500;
      PanelNbRetries = 3;
      ModulesNbRetries = 3;
      break;
  }
}

platform::TStringList& TKvConnectParams::ParamStrings() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  return FList;
}

void TKvConnectParams::SetParamStrings(const platform::TStringList& lines) {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FList.SetText(lines.Text());
  LoadFromParamStrings();
}

void TKvConnectParams::LoadFromParamStrings() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  ResetDefaults();
  // Passwords read so far are masked in the log even when a later key fails.
  auto registerSecrets = [this] {
    RegisterLogSecret(IPPassword);
    RegisterLogSecret(DNSPassword);
    RegisterLogSecret(UserPassword);
  };
  try {
    for (const TParamKey& k : kKeys) {
      const int32_t i = FList.IndexOfName(k.Key);
      if (i >= 0) k.Read(*this, FList.ValueFromIndex(i));
    }
  } catch (...) {
    registerSecrets();
    throw;
  }
  registerSecrets();
}

void TKvConnectParams::SaveToParamStrings() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  for (const TParamKey* k : SaveOrder()) FList.SetValue(k->Key, k->Write(*this));
}

void TKvConnectParams::Assign(const TKvConnectParams& source) {
  if (&source == this) return;
  for (const TParamKey& k : kKeys) {
    if (std::string_view(k.Key) == "KeepAliveType") continue;
    k.Read(*this, k.Write(source));
  }
}

void TKvConnectParams::LoadIni(platform::TCustomIniFile& ini, bool& rewrite) {
  // 1-2: the connect type names the working section.
  FList.SetValue("ConnectType", ini.ReadString(kComSection, "ConnectType", ""));
  std::string section = kComSection;
  if (FList.IndexOfName("ConnectType") >= 0) {
    const int32_t n = StrToInt(FList.Values("ConnectType"));
    if (n < 0 || n > 3) {
      // No section belongs to it: the serial type replaces it and the file is rewritten.
      ConnectType = TKvConnectType::ctSerial;
      FList.SetValue("ConnectType", IntToStr(int32_t(ConnectType)));
      rewrite = true;
    } else {
      ConnectType = TKvConnectType(n);
    }
    section = ConnectTypeSectionName(ConnectType);
  }
  // 3: a missing section takes the connect type's retry defaults.
  if (!ini.SectionExists(section)) {
    section = kComSection;
    rewrite = true;
    ResetRetryDefaults(ConnectType);
  }
  // 4: the "COM" keys.
  FList.SetValue("KeepAliveType", ini.ReadString(kComSection, "KeepAliveType", "1"));
  for (size_t i = 2; i < std::size(kComKeys); ++i) {
    std::string v = ini.ReadString(kComSection, kComKeys[i], "");
    if (std::string_view(kComKeys[i]) == "IPPassword") v = UnscramblePassword(v);
    FList.SetValue(kComKeys[i], v);
  }
  // 5-6: retry values and options from the working section, the section they are saved to.
  for (const char* key : kRetryKeys) FList.SetValue(key, ini.ReadString(section, key, Key(key).Write(*this)));
  FList.SetValue("EnableFastRefresh", ini.ReadString(section, "EnableFastRefresh", BoolToStr(EnableFastRefresh, true)));
  FList.SetValue("EnableRecordCommands",
                 ini.ReadString(section, "EnableRecordCommands", BoolToStr(EnableRecordCommands, true)));
  // 7.
  LoadFromParamStrings();
}

void TKvConnectParams::LoadFromIniFile(const std::string& fileName) {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  bool rewrite = false;
  {
    platform::TMemIniFile ini(fileName);
    LoadIni(ini, rewrite);
    if (!rewrite) return;
    ini.EraseSection(kComSection);
    SaveIni(ini);
    platform::ForceDirectories(platform::ExtractFilePath(fileName));
    ini.UpdateFile();
  }
}

void TKvConnectParams::SaveIni(platform::TCustomIniFile& ini) {
  SaveToParamStrings();
  std::string section = kComSection;
  if (FList.IndexOfName("ConnectType") >= 0) {
    int32_t n = -1;
    if (platform::TryStrToInt(FList.Values("ConnectType"), n) && n >= 0 && n <= 3)
      section = ConnectTypeSectionName(TKvConnectType(n));
  }
  for (const char* key : kComKeys) {
    std::string v = FList.Values(key);
    if (std::string_view(key) == "IPPassword") v = ScramblePassword(v);
    ini.WriteString(kComSection, key, v);
  }
  for (const char* key : kRetryKeys) ini.WriteString(section, key, FList.Values(key));
  for (const char* key : kOptionKeys) ini.WriteString(section, key, FList.Values(key));
}

void TKvConnectParams::SaveToIniFile(const std::string& fileName) {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  platform::TMemIniFile ini(fileName);
  SaveIni(ini);
  platform::ForceDirectories(platform::ExtractFilePath(fileName));
  ini.UpdateFile();
}

std::string ConnectionSettingsFileName(const std::string& programFolder) {
  return platform::JoinPath(programFolder, "Ini/COM.ini");
}

bool ReadLogSettings(const std::string& fileName, platform::TStringList& lines) {
  platform::TMemIniFile ini(fileName);
  ini.ReadSectionValues("LOG", lines);
  return ini.ReadInteger("LOG", "Enabled", 0) != 0;
}

}  // namespace quillon
