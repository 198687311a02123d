// The program's settings file "Kestrel.Config" in the per-user settings folder:
// one section of keys, loaded once when the main window is made and written
// whole when it closes.
//
// The two module passwords are stored through a fixed XOR with the key text
// the communication library uses for its own stored passwords. That keeps the
// file readable by the other programs of the suite and hides nothing: anyone
// with the file and the key reads the passwords. The file is therefore written
// readable by its owner only (mode 0600).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kestrel/core/bytearray.h"
#include "ostrel/firmware/version.h"
#include "platform/inifiles.h"
#include "platform/stringlist.h"

namespace kestrel {

inline constexpr const char* kConfigFileName = "Kestrel.Config";
inline constexpr const char* kConfigSection = "Corvane_Kestrel_Config";
inline constexpr const char* kIPList1KeyPrefix = "REG_KEY_1_00_IP_LIST1_ADD_";
inline constexpr const char* kIPList2KeyPrefix = "REG_KEY_1_00_IP_LIST2_ADD_";
// Counts above these are not a file the program wrote: such a list is read
// as empty (a port count out of range sets the four port lists to
// "Automatic") instead of reading millions of keys; the rest of the file is
// kept.
inline constexpr int32_t kConfigMaxListCount = 1000;
inline constexpr int32_t kConfigMaxPortCount = 256;

// The values a first run starts from. The module password is the maker's
// default word; it is only ever a default for the fields the user sees, never
// tried in place of a password the user gave.
struct TConfigDefaults {
  std::string ModulePassword = "vintrel";
  std::string SovraUserName = "admin";
  uint32_t ModuleAddress = 16820416;  // 192.168.0.1, first octet in the low byte
  int32_t ModulePort = 10000;
};

// The password scrambler of the settings file: character p (from 1) XOR the
// key character at p mod the key's length, as two upper-case hex digits.
std::string ScrambleConfigPassword(std::string_view text);
// m div 2 pairs (a trailing odd character is ignored); a pair that is not two
// of "0"-"9", "A"-"F" counts as 0 before the XOR.
std::string UnscrambleConfigPassword(std::string_view stored);
// The key text both use: the communication library's scrambler key.
std::string ConfigScramblerKey();

class TConfig_1_00 {
 public:
  // The file in GetSettingsFolder(); with no settings folder the values live
  // in memory only and Save writes nothing.
  explicit TConfig_1_00(TConfigDefaults defaults = {});
  // The file at a given path (empty: memory only).
  TConfig_1_00(std::string fileName, TConfigDefaults defaults);
  virtual ~TConfig_1_00() = default;
  TConfig_1_00(const TConfig_1_00&) = delete;
  TConfig_1_00& operator=(const TConfig_1_00&) = delete;

  const std::string& FileName() const { return FFileName; }
  const TConfigDefaults& Defaults() const { return FDefaults; }

  void SetDefaults();
  // Version 1, revision 0 and a readable file: its values; otherwise every
  // value takes its default.
  void Load();
  // Writes the whole file; a failure is swallowed and leaves the old file.
  void Save();

  ostrel::TVersion Version{1, 0, 0};

  uint8_t ConnectionType = 0;
  int32_t ConnectionIPType = 0;
  int32_t ConnectionGPRSType = 0;
  int32_t LastCom = 0;
  int32_t LastBaud = 0;
  std::string LastDir;
  uint32_t IPAddress = 0;
  uint32_t GPRSAddress = 0;
  std::string IPSite;
  int32_t IPPort = 0;
  int32_t GPRSPort = 0;
  int32_t GPRSIPPort = 0;
  std::string IPPassword;
  std::string GPRSPassword;
  std::string SovraUserName;
  int32_t WindowState = 0;
  int32_t WindowTop = 0;
  int32_t WindowLeft = 0;
  int32_t WindowWidth = 0;
  int32_t WindowHeight = 0;
  platform::TStringList IPList1;
  int32_t IPList1Index = 0;
  platform::TStringList IPList2;
  int32_t IPList2Index = 0;
  int32_t MSLastBaud = 0;
  bool MSModeAuto = true;
  TCOMPortArray MSPorts;  // one entry a multi-serial port list; its size is "MS_PortCount"
  std::string SiteEmailAddr;
  std::string PanelSN;
  bool UseSiteID = true;

 protected:
  bool ReadValues();
  bool WriteValues();

 private:
  std::string FFileName;
  TConfigDefaults FDefaults;
  std::unique_ptr<platform::TMemIniFile> FIni;
};

class TConfig : public TConfig_1_00 {
 public:
  using TConfig_1_00::TConfig_1_00;
};

}  // namespace kestrel
