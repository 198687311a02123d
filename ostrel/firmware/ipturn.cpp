// The look-up of an IP module on the home service (HTTPS, and the older plain
// HTTP service when the settings allow it) and the TURN relay to it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <string>

#include "netmoor/core/messages.h"
#include "ostrel/firmware/ipconnection.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/https_client.h"
#include "platform/socketread.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

constexpr uint8_t resNoSiteModule = 155;
constexpr uint8_t resNoSerialModule = 156;
constexpr uint8_t resNewBase = 157;
// An answer that sends the look-up on where it may not go (a second
// redirect, or a host outside the allow list): nothing in it is taken.
constexpr uint8_t resRedirectRefused = 158;

const char* const kModuleTypes[] = {"NK374", "VRG617", "VRG791", "VRG834"};

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return s;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The text of a field whose value is a string; empty otherwise.
std::string JsonText(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

uint8_t FromTurn(platform::TTurnResult r) {
  switch (r) {
    case platform::TTurnResult::Ok: return resSuccess;
    case platform::TTurnResult::TimedOut: return resTimeout;
    case platform::TTurnResult::Stopped: return resStopped;
    default: return resFailure;
  }
}

}  // namespace

int64_t TConnectionIP::TurnRefreshDueMs(int32_t lifetimeSeconds) { return platform::TurnRefreshDueMs(lifetimeSeconds); }

bool TConnectionIP::AllowedHost(const std::string& text) const {
  platform::TUrlParts parts;
  if (text.empty() || !platform::ParseUrl("https://" + text, parts) || parts.Host.empty()) return false;
  for (const std::string& host : FLookupAllowedHosts)
    if (Lower(host) == parts.Host) return true;
  return false;
}

uint8_t TConnectionIP::LookUpModule() {
  const uint8_t result = HttpsLookup();
  if ((result == resNoSiteModule || result == resNoSerialModule) && FAllowPlainLookup)
    return HttpLookup() == resSuccess ? uint8_t{resSuccess} : result;
  return result;
}

void TConnectionIP::ReadRedirects(const nlohmann::json& object, uint8_t& result, bool mayRedirect) {
  const std::string turn = platform::Trim(JsonText(object, "turnuri"));
  if (!turn.empty()) {
    if (AllowedHost(turn))
      FParameters.TurnServer = turn;
    else
      platform::OutputDebugString("TConnectionIP.HttpsLookup: relay host not allowed: " + turn);
  }
  const std::string base = platform::Trim(JsonText(object, "hlkuri"));
  if (base.empty()) return;
  if (mayRedirect && AllowedHost(base)) {
    FRestBaseUrl = "HTTPS://" + base + "/v1";
    result = resNewBase;
  } else {
    platform::OutputDebugString("TConnectionIP.HttpsLookup: look-up redirect refused: " + base);
    result = resRedirectRefused;
  }
}

uint8_t TConnectionIP::ReadSiteReply(const nlohmann::json& reply, const std::string& type, bool mayRedirect) {
  uint8_t result = resFailure;
  try {
    const auto matches = [&](const nlohmann::json& module) {
      return Upper(platform::Trim(JsonText(module, "type"))) == type;
    };
    const auto take = [&](const nlohmann::json& module) {
      FParameters.TurnXorAddress = platform::Trim(JsonText(module, "xoraddr"));
      result = resSuccess;
    };
    if (reply.contains("site")) {
      const nlohmann::json* last = nullptr;
      if (reply["site"].is_array()) {
        for (const nlohmann::json& site : reply["site"]) {
          last = &site;
          if (!site.is_object() || !site.contains("module") || !site["module"].is_array()) continue;
          for (const nlohmann::json& module : site["module"])
            if (matches(module)) {
              take(module);  // the first module of a site, the last site
              break;
            }
        }
      }
      if (last) ReadRedirects(*last, result, mayRedirect);
    } else if (reply.contains("module")) {
      if (reply["module"].is_array())
        for (const nlohmann::json& module : reply["module"])
          if (matches(module)) {
            take(module);
            break;
          }
      ReadRedirects(reply, result, mayRedirect);
    }
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("TConnectionIP.ReadSiteReply: ") + e.what());
  }
  return result;
}

uint8_t TConnectionIP::HttpsLookup() {
  bool mayRedirect = true;
  // What the host gave, before any answer.
  const std::string xorGiven = FParameters.TurnXorAddress.str();
  std::string turnGiven = FParameters.TurnServer.str();
  for (;;) {
    if (FStopping) return resStopped;
    const TComParameters& p = FParameters;
    std::string url;
    if (p.UseSiteID)
      url = FRestBaseUrl.str() + "/site?email=" + platform::PercentEncode(p.EmailAddress.str(), true) +
            "&name=" + platform::PercentEncode(p.UserName.str(), true);
    else
      url = FRestBaseUrl.str() + "/module?panelSerialNumber=" + platform::PercentEncode(p.PanelSerial.str(), true);
    platform::THttpRequest request;
    request.Url = url;
    request.TimeoutMs = static_cast<uint32_t>(std::max(0, FLookupTimeout));
    request.CaFile = FLookupCaFile;
    request.Cancel = &FCancelLookup;
    platform::THttpResponse response;
    const platform::THttpResult sent = platform::HttpGet(request, response);
    if (sent == platform::THttpResult::Cancelled || FStopping) return resStopped;
    if (sent != platform::THttpResult::Ok || response.Status < 200 || response.Status > 299) {
      platform::OutputDebugString("TConnectionIP.HttpsLookup: request failed: " + response.Error);
      return resTimeout;
    }
    nlohmann::json reply;
    try {
      reply = nlohmann::json::parse(response.Body);
    } catch (const std::exception&) {
      return resFailure;
    }
    if (reply.is_object()) {
      bool again = false;
      for (const char* type : kModuleTypes) {
        const uint8_t r = ReadSiteReply(reply, type, mayRedirect && type == kModuleTypes[0]);
        // An answer that redirects names no module: the next one does, or
        // none. Where the redirect is refused nothing of it is taken (what
        // it names may be a decoy).
        if (r == resNewBase || r == resRedirectRefused) {
          FParameters.TurnXorAddress = xorGiven;
          if (r == resRedirectRefused) FParameters.TurnServer = turnGiven;
          again = r == resNewBase;
          break;
        }
        if (r == resSuccess) break;
      }
      if (again) {
        mayRedirect = false;  // one redirect at most
        turnGiven = FParameters.TurnServer.str();
        continue;
      }
    }
    if (!platform::Trim(FParameters.TurnXorAddress.str()).empty()) return resSuccess;
    return FParameters.UseSiteID ? resNoSiteModule : resNoSerialModule;
  }
}

uint8_t TConnectionIP::HttpLookup() {
  const std::string host = FLookupHost.str();
  if (platform::HasControlCharacters(host)) return resLookupUnreachable;
  FSocketError = 0;
  FDataSocket.OnStatus = [this](platform::TBlockSocket&, platform::THookSocketReason reason, const std::string&) {
    if (reason == platform::THookSocketReason::HR_Error) FSocketError = 1;
  };
  FDataSocket.ConnectTimeout = platform::RealMsOf(static_cast<uint32_t>(std::max(0, FParameters.Timeout)));
  FDataSocket.Connect(host, std::to_string(FLookupPort));
  if (FStopping) return resStopped;
  if (FSocketError) return resSocketError;
  const std::string request = "GET /" + platform::PercentEncode(FParameters.UserName.str()) + "?app=" +
                              std::to_string(FApplicationNumber) + " HTTP/1.1\r\nHost: " + host +
                              "\r\nContent-Length: 0\r\n\r\n";
  FDataSocket.SendTimeout = platform::RealMsOf(static_cast<uint32_t>(std::max(0, FParameters.Timeout)));
  if (FDataSocket.SendBuffer(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
    FDataSocket.CloseSocket();
    return resLookupUnreachable;
  }
  std::string answer;
  const uint32_t start = platform::GetTickCount();
  bool timedOut = false;
  for (;;) {
    if (FStopping) break;
    if (platform::TicksElapsed(start, static_cast<uint32_t>(std::max(0, FLookupTimeout)))) {
      timedOut = true;
      break;
    }
    char piece[32];
    FDataSocket.RecvTimeout = platform::RealMsOf(2000);
    const int got = FDataSocket.RecvBuffer(piece, sizeof piece);
    if (got <= 0) break;
    answer.append(piece, static_cast<size_t>(got));
  }
  FDataSocket.CloseSocket();
  if (FStopping) return resStopped;
  if (timedOut) return resTimeout;
  if (answer.empty()) return resLookupUnreachable;

  // Lines "name:value"; the four names are taken in order.
  std::vector<std::pair<std::string, std::string>> values;
  size_t at = 0;
  while (at < answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    std::string line = answer.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon != std::string::npos) values.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    at = end + 1;
  }
  const auto find = [&](const char* name, std::string& value) {
    for (const auto& [n, v] : values)
      if (n == name) {
        value = platform::Trim(v);
        return true;
      }
    return false;
  };
  std::string address, port, code, error;
  try {
    if (!find("IpAdd", address)) return resLookupUnreachable;
    FParameters.ModuleAddress.SetText(address);
    if (!find("IpPort", port)) return resLookupUnreachable;
    FParameters.Port = platform::StrToInt(port);
    if (!find("IpErrorCode", code)) return resLookupUnreachable;
    FLookupErrorCode = platform::StrToInt(code);
    if (!find("IpError", error)) return resLookupUnreachable;
    FLookupErrorText = error;
  } catch (const std::exception& e) {
    // A value that does not convert is an incomplete answer.
    platform::OutputDebugString(std::string("TConnectionIP.HttpLookup: ") + e.what());
    return resLookupUnreachable;
  }
  return !FParameters.ModuleAddress.Text.str().empty() && FParameters.Port != 0 ? uint8_t{resSuccess}
                                                                                : uint8_t{resLookupUnreachable};
}

void TConnectionIP::ArmRefresh() {
  if (FParameters.TurnPollingInterval < 1) FParameters.TurnPollingInterval = 600;
  SetKeepAliveTimer(-TurnRefreshDueMs(FParameters.TurnPollingInterval) * 10000);
}

uint8_t TConnectionIP::OpenTurnRelay() {
  FParameters.Timeout = 5000;
  platform::TTurnClient::TOptions options;
  options.Username = FTurnUserName;
  options.Password = FTurnPassword;
  options.TimeoutMs = 5000;
  options.Stop = &FStopping;
  FTurn = std::make_unique<platform::TTurnClient>(options);
  const std::string server = FParameters.TurnServer.str();
  const std::string port = std::to_string(FParameters.TurnPort);
  uint8_t result = resFailure;
  do {
    FControlSocket.ConnectTimeout = platform::RealMsOf(5000);
    if (!FControlSocket.Connect(server, port)) break;
    uint32_t lifetime = 0;
    result = FromTurn(FTurn->Allocate(FControlSocket, 600, lifetime));
    if (result != resSuccess) break;
    FParameters.TurnPollingInterval = static_cast<int32_t>(lifetime);
    // The peer's address as the look-up gave it: XOR-PEER-ADDRESS bytes in hex.
    const std::string text = FParameters.TurnXorAddress.str();
    std::vector<uint8_t> peer;
    for (size_t i = 0; i + 1 < text.size(); i += 2) peer.push_back(netmoor::HexTextToByte(text.substr(i, 2)));
    result = FromTurn(FTurn->Connect(FControlSocket, peer, FTurnConnectionId));
    if (result != resSuccess) break;
    ArmRefresh();
    FDataSocket.ConnectTimeout = platform::RealMsOf(5000);
    if (!FDataSocket.Connect(server, port)) {
      result = resFailure;
      break;
    }
    result = FromTurn(FTurn->ConnectionBind(FDataSocket, FTurnConnectionId));
  } while (false);
  if (result != resSuccess) {
    CancelKeepAliveTimer();  // no refresh of a relay that did not open
    platform::OutputDebugString("TConnectionIP.OpenTurnRelay: failed, TURN error " +
                                std::to_string(FTurn->LastErrorCode()));
  }
  FSocketError = result != resSuccess ? 1 : 0;
  return result;
}

uint8_t TConnectionIP::TurnRefresh() {
  CancelKeepAliveTimer();
  if (!FTurn || !FControlSocket.Active()) return resFailure;
  uint32_t lifetime = 0;
  const uint8_t result = FromTurn(FTurn->Refresh(FControlSocket, 600, lifetime));
  if (result == resSuccess) {
    FParameters.TurnPollingInterval = static_cast<int32_t>(lifetime);
    ArmRefresh();
  }
  return result;
}

}  // namespace ostrel
