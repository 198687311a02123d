#include "netmoor/stack/ip_string_parser.h"

#include <cstdlib>
#include <limits>

namespace netmoor {

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

int32_t ToIntDef(const std::string& text, int32_t def) {
  if (text.empty()) return def;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return def;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return def;
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return def;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return def;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t TKvIPModuleString::GetPortWeb() const { return ToIntDef(PortWeb, -1); }
bool TKvIPModuleString::IsHTTPS() const { return Upper(HTTPS) == "YES"; }
int32_t TKvIPModuleString::GetPortHTTPS() const { return ToIntDef(PortHTTPS, -1); }
bool TKvIPModuleString::IsDHCP() const { return Upper(DHCP) == "YES"; }
int32_t TKvIPModuleString::GetPortNE() const { return ToIntDef(PortNE, -1); }
bool TKvIPModuleString::IsHearthEnabled() const { return ToIntDef(HearthStatus, 0) != 0; }
int32_t TKvIPModuleString::GetHearthInterval() const { return ToIntDef(HearthInterval, 0); }

bool TKvIPModuleStringParser::SplitReplies(const std::string& text, platform::TStringList& strings) const {
  strings.Clear();
  const std::string keyword = kIPModuleKeyword;
  std::string rest = text;
  for (;;) {
    const size_t p1 = rest.find(keyword);
    const size_t p2 = rest.size() > 1 ? rest.find(keyword, 1) : std::string::npos;
    if (p1 == std::string::npos || p2 == std::string::npos || p2 <= p1) {
      strings.Add(rest);
      break;
    }
    const size_t n = p2 - p1;
    strings.Add(rest.substr(0, n));
    rest.erase(0, n);
  }
  return strings.Count() > 0;
}

std::string TKvIPModuleStringParser::GetValue(const std::string& text, const std::string& name) const {
  if (name.empty()) return {};
  const std::string keyword = kIPModuleKeyword;
  // Pairs start after the keyword and its command character, and after each "&".
  size_t i = text.compare(0, keyword.size(), keyword) == 0 ? std::min(text.size(), keyword.size() + 1) : 0;
  const std::string key = name + "=";
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string::npos) break;  // a pair without its closing "&" is not read
    size_t start = i;
    while (start < amp && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
      ++start;
    if (text.compare(start, key.size(), key) == 0 && start + key.size() <= amp)
      return text.substr(start + key.size(), amp - start - key.size());
    i = amp + 1;
  }
  return {};
}

bool TKvIPModuleStringParser::Parse(const std::string& text, TKvIPModuleStringList* list) const {
  if (!list) return false;
  list->clear();
  platform::TStringList pieces;
  if (!SplitReplies(text, pieces)) return false;
  for (int32_t i = 0; i < pieces.Count(); ++i) {
    const std::string& piece = pieces[i];
    auto m = std::make_unique<TKvIPModuleString>();
    m->Header = piece.substr(0, 10);
    m->IP = GetValue(piece, "ip");
    m->ModuleType = GetValue(piece, "type");
    m->Netmask = GetValue(piece, "netmask");
    m->Gateway = GetValue(piece, "gateway");
    m->DNS = GetValue(piece, "dns");
    m->PortWeb = GetValue(piece, "portweb");
    m->HTTPS = GetValue(piece, "https");
    m->PortHTTPS = GetValue(piece, "porthttps");
    m->DHCP = GetValue(piece, "dhcp");
    m->PortNE = GetValue(piece, "portne");
    m->HearthStatus = GetValue(piece, "hearth_status");
    m->HearthInterval = GetValue(piece, "hearth_interval");
    m->SiteName = GetValue(piece, "sitename");
    m->MACAddress = GetValue(piece, "mac");
    m->SoftwareVersion = GetValue(piece, "ver");
    m->Language = GetValue(piece, "lang");
    m->MessageText = GetValue(piece, "mess");
    list->push_back(std::move(m));
  }
  return true;
}

}  // namespace netmoor
