#include "kestrel/core/config.h"

#include <exception>

#include "kestrel/common/settingsfolder.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_scrambler.h"
#include "quillon/core/kv_settings.h"

namespace kestrel {

namespace {

int UpperHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string SettingsFile() {
  const std::string folder = GetSettingsFolder();
  return folder.empty() ? std::string() : folder + kConfigFileName;
}

}  // namespace

std::string ConfigScramblerKey() { return quillon::KvSettings().ScramblerKey; }

std::string ScrambleConfigPassword(std::string_view text) {
  return quillon::ScramblePassword(text, ConfigScramblerKey());
}

std::string UnscrambleConfigPassword(std::string_view stored) {
  const std::string key = ConfigScramblerKey();
  std::string out;
  out.reserve(stored.size() / 2);
  for (size_t p = 1; p <= stored.size() / 2; ++p) {
    const int hi = UpperHex(stored[2 * p - 2]);
    const int lo = UpperHex(stored[2 * p - 1]);
    const uint8_t value = (hi < 0 || lo < 0) ? 0 : uint8_t(hi * 16 + lo);
    out += char(value ^ uint8_t(key[p % key.size()]));
  }
  return out;
}

TConfig_1_00::TConfig_1_00(TConfigDefaults defaults) : TConfig_1_00(SettingsFile(), std::move(defaults)) {}

TConfig_1_00::TConfig_1_00(std::string fileName, TConfigDefaults defaults)
    : FFileName(std::move(fileName)), FDefaults(std::move(defaults)) {
  // A file the user made or edited by hand (the upgrade server's password
  // goes in by hand) is owner-only from its first read on, not only from the
  // next close that writes it.
  if (!FFileName.empty()) platform::MakeOwnerOnlyFile(FFileName, false);
  try {
    FIni = std::make_unique<platform::TMemIniFile>(FFileName);
  } catch (const std::exception&) {
    // An unreadable file reads as a missing one: version 0, the defaults.
    FIni = std::make_unique<platform::TMemIniFile>(std::string());
  }
  SetDefaults();
}

void TConfig_1_00::SetDefaults() {
  ConnectionType = 0;
  ConnectionIPType = 0;
  ConnectionGPRSType = 0;
  LastCom = 0;
  LastBaud = 0;
  LastDir.clear();
  IPAddress = FDefaults.ModuleAddress;
  GPRSAddress = FDefaults.ModuleAddress;
  IPSite.clear();
  IPPort = FDefaults.ModulePort;
  GPRSPort = FDefaults.ModulePort;
  GPRSIPPort = FDefaults.ModulePort;
  IPPassword = FDefaults.ModulePassword;
  GPRSPassword = FDefaults.ModulePassword;
  SovraUserName = FDefaults.SovraUserName;
  IPList1.Clear();
  IPList2.Clear();
  MSLastBaud = 0;
  MSModeAuto = true;
  MSPorts.SetSize(0);
  MSPorts.SetSize(4);
  SiteEmailAddr.clear();
  PanelSN.clear();
  UseSiteID = true;
}

void TConfig_1_00::Load() {
  try {
    const int32_t version = FIni->ReadInteger(kConfigSection, "Version", 0);
    const int32_t revision = FIni->ReadInteger(kConfigSection, "Revision", 0);
    if (version != 1 || revision != 0 || !ReadValues()) SetDefaults();
  } catch (const std::exception&) {
    SetDefaults();
  }
}

bool TConfig_1_00::ReadValues() {
  platform::TMemIniFile& ini = *FIni;
  const char* s = kConfigSection;
  try {
    ConnectionType = uint8_t(ini.ReadInteger(s, "Connection_Type", 0));
    ConnectionIPType = ini.ReadInteger(s, "Connection_IP_Type", 0);
    ConnectionGPRSType = ini.ReadInteger(s, "Connection_GPRS_Type", 0);
    LastCom = ini.ReadInteger(s, "LastCom", 0);
    LastBaud = ini.ReadInteger(s, "LastBaud", 0);
    LastDir = ini.ReadString(s, "LastDir", "");
    IPAddress = uint32_t(ini.ReadInteger(s, "IP_Address", 0));
    GPRSAddress = uint32_t(ini.ReadInteger(s, "GPRS_Address", 0));
    IPSite = ini.ReadString(s, "IP_Site", "");
    IPPort = ini.ReadInteger(s, "IP_Port", 0);
    GPRSPort = ini.ReadInteger(s, "GPRS_Port", 0);
    GPRSIPPort = ini.ReadInteger(s, "GPRS_IP_Port", 0);
    IPPassword = UnscrambleConfigPassword(ini.ReadString(s, "IP_Password", ""));
    GPRSPassword = UnscrambleConfigPassword(ini.ReadString(s, "GPRS_Password", ""));
    SovraUserName = ini.ReadString(s, "Sovra_User_Name", "");

    auto readList = [&](const char* countKey, const char* indexKey, const char* prefix,
                        platform::TStringList& list, int32_t& index) {
      list.Clear();
      const int32_t count = ini.ReadInteger(s, countKey, 0);
      // A count over the bound is refused: that list stays empty, the rest of the file is read.
      if (count <= 0 || count > kConfigMaxListCount) return;
      index = ini.ReadInteger(s, indexKey, 0);
      for (int32_t i = 0; i < count; ++i) list.Add(ini.ReadString(s, prefix + std::to_string(i), ""));
    };
    readList("IP_List1_Count", "IP_List1_Index", kIPList1KeyPrefix, IPList1, IPList1Index);
    readList("IP_List2_Count", "IP_List2_Index", kIPList2KeyPrefix, IPList2, IPList2Index);

    MSLastBaud = ini.ReadInteger(s, "MS_LastBaud", 0);
    MSModeAuto = ini.ReadBool(s, "MS_ModeAuto", true);
    int32_t ports = ini.ReadInteger(s, "MS_PortCount", 4);
    // A count out of range is refused: the four lists stay on "Automatic",
    // the rest of the file is read.
    const bool portsRefused = ports < 0 || ports > kConfigMaxPortCount;
    if (portsRefused) ports = 4;
    MSPorts.SetSize(0);
    MSPorts.SetSize(uint32_t(ports));
    for (int32_t i = 0; i < ports && !portsRefused; ++i) {
      const int32_t port = ini.ReadInteger(s, "MS_PORT_" + std::to_string(i), 0);
      MSPorts.SetPort(uint32_t(i), port >= 0 && port <= 256 ? uint16_t(port) : 0);
    }

    SiteEmailAddr = ini.ReadString(s, "Site_EmailAddr", "");
    PanelSN = ini.ReadString(s, "Panel_SN", "").substr(0, 255);
    UseSiteID = ini.ReadBool(s, "Use_SiteID", true);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TConfig_1_00::Save() {
  try {
    FIni->WriteInteger(kConfigSection, "Version", 1);
    FIni->WriteInteger(kConfigSection, "Revision", 0);
    WriteValues();
  } catch (const std::exception&) {
    // Nothing is reported; the old file stays as it was.
  }
}

bool TConfig_1_00::WriteValues() {
  platform::TMemIniFile& ini = *FIni;
  const char* s = kConfigSection;
  try {
    ini.WriteInteger(s, "Connection_Type", ConnectionType);
    ini.WriteInteger(s, "Connection_IP_Type", ConnectionIPType);
    ini.WriteInteger(s, "Connection_GPRS_Type", ConnectionGPRSType);
    ini.WriteInteger(s, "LastCom", LastCom);
    ini.WriteInteger(s, "LastBaud", LastBaud);
    ini.WriteString(s, "LastDir", LastDir);
    ini.WriteInteger(s, "IP_Address", int32_t(IPAddress));
    ini.WriteInteger(s, "GPRS_Address", int32_t(GPRSAddress));
    ini.WriteString(s, "IP_Site", IPSite);
    ini.WriteInteger(s, "IP_Port", IPPort);
    ini.WriteInteger(s, "GPRS_Port", GPRSPort);
    ini.WriteInteger(s, "GPRS_IP_Port", GPRSIPPort);
    ini.WriteString(s, "IP_Password", ScrambleConfigPassword(IPPassword));
    ini.WriteString(s, "GPRS_Password", ScrambleConfigPassword(GPRSPassword));
    ini.WriteString(s, "Sovra_User_Name", SovraUserName);
    ini.WriteInteger(s, "Window_State", WindowState);
    ini.WriteInteger(s, "Window_Top", WindowTop);
    ini.WriteInteger(s, "Window_Left", WindowLeft);
    ini.WriteInteger(s, "Window_Width", WindowWidth);
    ini.WriteInteger(s, "Window_Height", WindowHeight);

    auto writeList = [&](const char* countKey, const char* indexKey, const char* prefix,
                         const platform::TStringList& list, int32_t index) {
      ini.WriteInteger(s, countKey, list.Count());
      ini.WriteInteger(s, indexKey, index);
      for (int32_t i = 0; i < list.Count(); ++i) ini.WriteString(s, prefix + std::to_string(i), list[i]);
    };
    writeList("IP_List1_Count", "IP_List1_Index", kIPList1KeyPrefix, IPList1, IPList1Index);
    writeList("IP_List2_Count", "IP_List2_Index", kIPList2KeyPrefix, IPList2, IPList2Index);

    ini.WriteInteger(s, "MS_LastBaud", MSLastBaud);
    ini.WriteBool(s, "MS_ModeAuto", MSModeAuto);
    ini.WriteInteger(s, "MS_PortCount", int32_t(MSPorts.Size()));
    for (uint32_t i = 0; i < MSPorts.Size(); ++i)
      ini.WriteInteger(s, "MS_PORT_" + std::to_string(i), MSPorts.GetPort(i));
    ini.WriteString(s, "Site_EmailAddr", SiteEmailAddr);
    ini.WriteString(s, "Panel_SN", PanelSN);
    ini.WriteBool(s, "Use_SiteID", UseSiteID);

    if (FFileName.empty()) return false;  // no settings folder: memory only
    platform::TStringList lines;
    ini.GetStrings(lines);
    return platform::WritePrivateFile(FFileName, lines.Text());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kestrel
