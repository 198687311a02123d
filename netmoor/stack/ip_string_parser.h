// The text replies of the IP modules to discovery and configuration
// requests: one or more replies, each the keyword "corvaneip", a command
// character and key=value pairs each closed by "&".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stringlist.h"

namespace netmoor {

inline constexpr const char* kIPModuleKeyword = "corvaneip";

class TKvIPModuleString {
 public:
  std::string Header;  // the first 10 characters: keyword and command
  std::string IP;
  std::string ModuleType;
  std::string Netmask;
  std::string Gateway;
  std::string DNS;
  std::string PortWeb;
  std::string HTTPS;
  std::string PortHTTPS;
  std::string DHCP;
  std::string PortNE;
  std::string HearthStatus;
  std::string HearthInterval;
  std::string SiteName;
  std::string MACAddress;
  std::string SoftwareVersion;
  std::string Language;
  std::string MessageText;

  int32_t GetPortWeb() const;    // -1 when not a number
  bool IsHTTPS() const;          // "YES", any case
  int32_t GetPortHTTPS() const;  // -1 when not a number
  bool IsDHCP() const;
  int32_t GetPortNE() const;
  bool IsHearthEnabled() const;     // a number other than 0
  int32_t GetHearthInterval() const;  // 0 when not a number
};

using TKvIPModuleStringList = std::vector<std::unique_ptr<TKvIPModuleString>>;

class TKvIPModuleStringParser {
 public:
  // Empties the list, then one object per reply; False when nothing was split.
  bool Parse(const std::string& text, TKvIPModuleStringList* list) const;
  // Cuts the text before every later keyword; True when a piece was added.
  bool SplitReplies(const std::string& text, platform::TStringList& strings) const;
  // The value of the pair `name` (matched as a whole key, at a pair's
  // start); empty when it is missing or not closed by "&".
  std::string GetValue(const std::string& text, const std::string& name) const;
};

}  // namespace netmoor
