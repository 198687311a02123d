// The look-up of an IP module on the home service and the registration of a
// module.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "netmoor/core/crypto_rc4.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/local_tasks.h"
#include "platform/clock.h"
#include "platform/hresult.h"
#include "platform/https_client.h"
#include "platform/random.h"
#include "platform/socketread.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

constexpr uint32_t kError = 0x01010005;
constexpr uint32_t kDefaultExchangeMs = 30000;
constexpr size_t kMaxAnswer = 65536;
constexpr uint32_t kModelFound = 0x04FF0100u;
constexpr uint32_t kModelMissing = 0x84FF0100u;
constexpr uint32_t kMoved = 0x84FF0105u;
const char* const kModels[] = {"NK374", "VRG617", "VRG791", "VRG834"};

using json = nlohmann::json;

bool Failed(uint32_t r) { return (r & 0x80000000u) != 0; }

uint32_t ExchangeMs(const TKvAssyncTaskMessage& m) {
  return m.TaskTimeout() > 0 ? static_cast<uint32_t>(m.TaskTimeout()) : kDefaultExchangeMs;
}

std::string JsonString(const json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? platform::Trim(it->get<std::string>()) : std::string();
}

int32_t JsonInteger(const json& object, const char* name) {
  if (!object.is_object()) return 0;
  const auto it = object.find(name);
  if (it == object.end()) return 0;
  if (it->is_number_integer()) return static_cast<int32_t>(it->get<int64_t>());
  if (it->is_string()) return platform::StrToIntDef(platform::Trim(it->get<std::string>()), 0);
  return 0;
}

bool AllowedHost(const THomeServiceSettings& settings, const std::string& text) {
  platform::TUrlParts parts;
  if (text.empty() || platform::HasControlCharacters(text) || !platform::ParseUrl("https://" + text, parts) ||
      parts.Host.empty())
    return false;
  for (const std::string& host : settings.AllowedHosts)
    if (platform::LowerCase(host) == parts.Host) return true;
  return false;
}

// A host text for a request line or Host header.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!(std::isalnum(c) || c == '.' || c == '-')) return false;
  return true;
}

// Sends the request and reads the answer until the server closes, 1000 ms
// pass without data, the deadline passes or the task is asked to stop.
enum class TPlainResult { Ok, ConnectFailed, WriteFailed, TimedOut, Stopped };
TPlainResult PlainExchange(const std::string& host, int32_t port, const std::string& request, uint32_t ms,
                           platform::TEvent& stop, std::string& answer) {
  platform::TBlockSocket socket(platform::TBlockSocket::Kind::Tcp);
  const platform::TDeadline deadline(ms);
  socket.ConnectTimeout = platform::RealMsOf(ms);
  if (!socket.Connect(host, std::to_string(port))) return TPlainResult::ConnectFailed;
  if (socket.SendBuffer(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
    return TPlainResult::WriteFailed;
  for (;;) {
    if (deadline.Expired()) return TPlainResult::TimedOut;
    const platform::TDeadline quiet(1000);
    switch (platform::WaitReadable(socket.Socket(), {&stop}, quiet.Expired() ? deadline : quiet)) {
      case platform::TWaitEnd::Stopped:
        return TPlainResult::Stopped;
      case platform::TWaitEnd::TimedOut:
        return deadline.Expired() ? TPlainResult::TimedOut : TPlainResult::Ok;
      case platform::TWaitEnd::Failed:
        return TPlainResult::Ok;
      case platform::TWaitEnd::Readable:
        break;
    }
    char buffer[1024];
    socket.RecvTimeout = 1;
    const int n = socket.RecvBuffer(buffer, sizeof buffer);
    if (n <= 0) return TPlainResult::Ok;
    answer.append(buffer, static_cast<size_t>(n));
    if (answer.size() > kMaxAnswer) return TPlainResult::Ok;
  }
}

// name:value lines.
std::string LineValue(const std::string& text, const std::string& name) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && platform::Trim(line.substr(0, colon)) == name)
      return platform::Trim(line.substr(colon + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace

// ---- Look-up -----------------------------------------------------------------------------------

TKvLookupDNSThread::TKvLookupDNSThread() : TKvLocalTask("TKvLookupDNSThread") {}
TKvLookupDNSThread::~TKvLookupDNSThread() { StopThread(); }

void TKvLookupDNSThread::Run() {
  auto* m = dynamic_cast<TKvQueryDNSMessage*>(Message);
  if (!m) return;
  m->SetTaskSucceeded(false);
  if (m->Task() == 0) {
    if (Failed(RequestHLK(*m, true)) && HomeServiceSettings().AllowPlainLookup &&
        m->ResultCode() != static_cast<int32_t>(E_CN_THREAD_TERMINATED))
      LookupHTTP(*m);
  } else if (m->Task() == 1) {
    LookupHTTP(*m);
  } else {
    m->SetResultCode(static_cast<int32_t>(platform::E_INVALIDARG));
  }
}

uint32_t TKvLookupDNSThread::MatchSite(TKvQueryDNSMessage& m, const void* data, const std::string& model,
                                       bool mayRedirect) {
  const json& object = *static_cast<const json*>(data);
  uint32_t code = kModelMissing;
  m.SetIPAddress("");
  m.SetIPPort(0);
  const THomeServiceSettings settings = HomeServiceSettings();
  try {
    auto matchModules = [&](const json& list) {
      if (!list.is_array()) return;
      for (const json& module : list)
        if (platform::UpperCase(JsonString(module, "type")) == model) {
          m.SetIPAddress(JsonString(module, "ipAddress"));
          m.SetIPPort(JsonInteger(module, "swport"));
          m.SetTurnXORaddr(JsonString(module, "xoraddr"));
          code = kModelFound;
          break;
        }
    };
    const json* redirects = nullptr;
    if (object.contains("site")) {
      const json& sites = object["site"];
      if (sites.is_array())
        for (const json& site : sites) {
          redirects = &site;
          if (site.is_object() && site.contains("module")) matchModules(site["module"]);
        }
    } else if (object.contains("module")) {
      matchModules(object["module"]);
      redirects = &object;
    }
    if (redirects) {
      const std::string base = JsonString(*redirects, "hlkuri");
      if (!base.empty() && !(mayRedirect && AllowedHost(settings, base))) {
        // An answer that sends the look-up where it may not go names no
        // module: what it says may be a decoy.
        DebugLog(kError, "TKvLookupDNSThread.MatchSite: look-up redirect refused: " + base);
        m.SetIPAddress("");
        m.SetIPPort(0);
        m.SetTurnXORaddr("");
        return kModelMissing;
      }
      const std::string turn = JsonString(*redirects, "turnuri");
      if (!turn.empty()) {
        if (AllowedHost(settings, turn))
          m.SetTurnServerAddr(turn);
        else
          DebugLog(kError, "TKvLookupDNSThread.MatchSite: relay host not allowed: " + turn);
      }
      if (!base.empty()) {
        m.SetServerAPIName("Https://" + base + "/v1");
        code = kMoved;
      }
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvLookupDNSThread.MatchSite");
  }
  return code;
}

uint32_t TKvLookupDNSThread::RequestHLK(TKvQueryDNSMessage& m, bool mayRedirect) {
  const THomeServiceSettings settings = HomeServiceSettings();
  if (platform::Trim(m.ServerAPIName()).empty()) m.SetServerAPIName(kDefaultHomeServiceAPI);
  // Only what this answer says counts.
  m.SetTurnXORaddr("");
  std::string url;
  if (m.UseSiteID())
    url = m.ServerAPIName() + "/site?email=" + platform::PercentEncode(m.EmailAddress(), true) +
          "&name=" + platform::PercentEncode(m.UserName(), true);
  else
    url = m.ServerAPIName() + "/module?panelSerialNumber=" + platform::PercentEncode(m.PanelSerialNo(), true);
  platform::THttpRequest request;
  request.Url = url;
  request.TimeoutMs = ExchangeMs(m);
  request.CaFile = settings.CaFile;
  request.Cancel = &FCancel;
  platform::THttpResponse response;
  const platform::THttpResult sent = platform::HttpGet(request, response);
  if (sent == platform::THttpResult::Cancelled || StopRequested()) {
    Log("TERMINATED");
    m.SetResultCode(static_cast<int32_t>(E_CN_THREAD_TERMINATED));
    m.SetErrorCode(-1);
    m.SetErrorText("Task Terminated");
    return platform::E_FAIL;
  }
  if (sent != platform::THttpResult::Ok || response.Status < 200 || response.Status > 299) {
    DebugLog(kError, "TKvLookupDNSThread.RequestHLK: POST ERROR");
    m.SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    m.SetErrorCode(sent == platform::THttpResult::Ok ? static_cast<int32_t>(response.Status) : -1);
    m.SetErrorText(sent == platform::THttpResult::Ok ? "HTTP status " + std::to_string(response.Status)
                                                     : response.Error);
    return platform::E_FAIL;
  }
  json object;
  try {
    object = json::parse(response.Body);
  } catch (const std::exception& e) {
    DebugLog(kError, "TKvLookupDNSThread.RequestHLK: READBUFFER ERROR");
    m.SetResultCode(static_cast<int32_t>(E_CN_CHNL_READ_FAILED));
    m.SetErrorCode(-1);
    m.SetErrorText(e.what());
    return platform::E_FAIL;
  }
  if (object.is_object()) {
    uint32_t r = MatchSite(m, &object, kModels[0], mayRedirect);
    // One redirect at most: the next base is asked without one.
    if (r == kMoved) return RequestHLK(m, false);
    for (size_t i = 1; i < std::size(kModels) && Failed(r); ++i) r = MatchSite(m, &object, kModels[i], false);
  }
  if (!platform::Trim(m.TurnXORaddr()).empty()) {
    m.SetTaskSucceeded(true);
    m.SetResultCode(static_cast<int32_t>(S_CN_DNS_MODULE_FOUND));
    return platform::S_OK;
  }
  m.SetResultCode(static_cast<int32_t>(m.UseSiteID() ? E_CN_DNS_INVALID_SITE : E_CN_DNS_INVALID_PANELSN));
  m.SetErrorCode(200);
  m.SetErrorText("Module Information Not Found");
  return platform::E_FAIL;
}

uint32_t TKvLookupDNSThread::LookupHTTP(TKvQueryDNSMessage& m) {
  m.SetResultCode(0);
  m.SetErrorCode(0);
  m.SetTaskSucceeded(false);
  const std::string host = m.ServerName();
  if (!IsPlainHost(host) || m.ServerPort() <= 0 || m.ServerPort() > 65535) {
    DebugLog(kError, "TKvLookupDNSThread.Execute: CONNECT ERROR");
    m.SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    return platform::E_FAIL;
  }
  std::string request;
  if (m.Task() == 0)
    request = "GET /" + platform::PercentEncode(m.UserName()) + "?app=1 HTTP/1.1\r\nHost: " + host + ":" +
              std::to_string(m.ServerPort()) + "\r\nContent-Length: 0\r\n\r\n";
  else
    request = "GET /echoip.aspx HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n";
  std::string answer;
  switch (PlainExchange(host, m.ServerPort(), request, ExchangeMs(m), FStopEvent, answer)) {
    case TPlainResult::ConnectFailed:
      DebugLog(kError, "TKvLookupDNSThread.Execute: CONNECT ERROR");
      m.SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
      return platform::E_FAIL;
    case TPlainResult::WriteFailed:
      DebugLog(kError, "TKvLookupDNSThread.Execute: SENDBUFFER ERROR");
      m.SetResultCode(static_cast<int32_t>(E_CN_CHNL_WRITE_FAILED));
      return platform::E_FAIL;
    case TPlainResult::Stopped:
      Log("TERMINATED");
      m.SetResultCode(static_cast<int32_t>(E_CN_THREAD_TERMINATED));
      m.SetErrorCode(-1);
      m.SetErrorText("Task Terminated");
      return platform::E_FAIL;
    case TPlainResult::TimedOut:
      Log("TIMEOUT ERROR");
      m.SetResultCode(static_cast<int32_t>(E_CN_THREAD_TIMEOUT));
      m.SetErrorCode(-1);
      m.SetErrorText("Task Timeout");
      return platform::E_FAIL;
    case TPlainResult::Ok:
      break;
  }
  if (m.Task() == 0) {
    m.SetIPAddress(LineValue(answer, "IpAdd"));
    m.SetIPPort(platform::StrToIntDef(LineValue(answer, "IpPort"), 0));
    m.SetErrorCode(platform::StrToIntDef(LineValue(answer, "IpErrorCode"), 0));
    m.SetErrorText(LineValue(answer, "IpError"));
    if (!m.IPAddress().empty() && m.IPPort() != 0) {
      m.SetTaskSucceeded(true);
      m.SetResultCode(static_cast<int32_t>(S_CN_DNS_MODULE_FOUND));
    } else {
      m.SetResultCode(static_cast<int32_t>(E_CN_DNS_INVALID_SITE));
      m.SetErrorCode(200);
      m.SetErrorText("Module Information Not Found");
    }
  } else {
    m.SetIPAddress(LineValue(answer, "CallerAddress"));
    m.SetIPPort(platform::StrToIntDef(LineValue(answer, "CallerPort"), 0));
    if (!m.IPAddress().empty() && m.IPPort() != 0) {
      m.SetTaskSucceeded(true);
      m.SetResultCode(static_cast<int32_t>(S_CN_DNS_PUBLIC_ADDRESS));
    } else {
      m.SetResultCode(static_cast<int32_t>(E_CN_DNS_PUBLIC_ADDRESS));
      m.SetErrorCode(200);
      m.SetErrorText("Public IP Address Not Found");
    }
  }
  return platform::S_OK;
}

// ---- Registration --------------------------------------------------------------------------------

TKvHearthRegisterThread::TKvHearthRegisterThread() : TKvLocalTask("TKvHearthRegisterThread") {}
TKvHearthRegisterThread::~TKvHearthRegisterThread() { StopThread(); }

bool TKvHearthRegisterThread::BuildPlainQuery(TKvHearthRegisterMessage& m, std::string& query) {
  std::string mac;
  for (char c : m.MacAddress())
    if (c != ' ' && c != ':') mac += c;
  for (const std::string& v : {mac, m.ProductType(), m.SiteID(), m.UserName(), m.Password()})
    for (unsigned char c : v)
      if (c < 0x20 || c == 0x7F || c == '&' || c == '=') return false;
  query = "mac=" + mac + "&pe=" + std::to_string(m.HTTPPort()) + "&ps=" + std::to_string(m.PCPort()) +
          "&tp=" + m.ProductType() + "&na=" + m.SiteID() + "&id=" + m.UserName() + "&pa=" + m.Password();
  return true;
}

std::string TKvHearthRegisterThread::EncipherQuery(const std::string& plain, const std::string& requestWord,
                                                   const std::string& registrationWord) {
  auto hex = [](const std::string& bytes) {
    std::string out;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  };
  TKvCryptoAdapter_RC4 cipher;
  cipher.SetKey(std::string_view(requestWord), std::string_view(registrationWord));
  std::string body = plain;
  if (!body.empty()) cipher.Encrypt(reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
  return "k=" + hex(requestWord) + "&qs=" + hex(body);
}

uint32_t TKvHearthRegisterThread::AnswerResult(int digit) {
  switch (digit) {
    case 0: return 0;
    case 1: return 0x84FF0301u;
    case 2: return 0x84FF0302u;
    case 3: return 0x84FF0305u;
    case 4: return 0x84FF0303u;
    case 5: return 0x84FF0304u;
    case 6: return 0x84FF0306u;
    case 7: return 0x84FF0307u;
    case 8: return 0x84FF0308u;
    case 9: return kAnswerUnchanged;
    // An answer without a known digit is no success.
    default: return 0x84FF03FFu;
  }
}

void TKvHearthRegisterThread::Run() {
  auto* m = dynamic_cast<TKvHearthRegisterMessage*>(Message);
  if (!m) return;
  const THomeServiceSettings settings = HomeServiceSettings();
  m->SetResultCode(0);
  m->SetTaskSucceeded(false);
  std::string plain;
  if (!BuildPlainQuery(*m, plain)) {
    DebugLog(kError, "TKvHearthRegisterThread.Execute: a value holds '&', '=' or a control character");
    m->SetResultCode(static_cast<int32_t>(platform::E_INVALIDARG));
    return;
  }
  const std::string host = m->ServerName();
  if (!IsPlainHost(host) || m->ServerPort() <= 0 || m->ServerPort() > 65535) {
    DebugLog(kError, "TKvHearthRegisterThread.Execute: CONNECT ERROR");
    m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    return;
  }
  // 16 digits from 0 to E.
  static const char digits[] = "0123456789ABCDE";
  std::string word;
  for (int i = 0; i < 16; ++i) word += digits[platform::RandomRange(15)];
  // The plain service's port 80 stands for the HTTPS default.
  const std::string port = m->ServerPort() == 80 ? std::string() : ":" + std::to_string(m->ServerPort());
  platform::THttpRequest request;
  request.Url = "https://" + host + port + "/" + settings.RegistrationPage + "?" +
                EncipherQuery(plain, word, settings.RegistrationWord);
  request.TimeoutMs = ExchangeMs(*m);
  request.CaFile = settings.CaFile;
  request.Cancel = &FCancel;
  platform::THttpResponse response;
  const platform::THttpResult sent = platform::HttpGet(request, response);
  if (sent == platform::THttpResult::Cancelled || StopRequested()) {
    Log("TERMINATED");
    m->SetResultCode(static_cast<int32_t>(E_CN_THREAD_TERMINATED));
    return;
  }
  // A service that took the request and closed without a word gave an empty answer.
  if (sent != platform::THttpResult::Ok && !response.NothingReceived) {
    DebugLog(kError, "TKvHearthRegisterThread.Execute: CONNECT ERROR");
    m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    m->SetErrorText(response.Error);
    return;
  }
  int digit = -1;
  if (sent != platform::THttpResult::Ok)
    digit = -1;
  else if (response.Status != 200)
    digit = 5;
  else if (!response.Body.empty() && std::isdigit(static_cast<unsigned char>(response.Body[0])))
    digit = response.Body[0] - '0';
  const uint32_t code = AnswerResult(digit);
  if (code != kAnswerUnchanged) m->SetResultCode(static_cast<int32_t>(code));
  // An answer was read and mapped: the task did its work, whatever the service said.
  m->SetTaskSucceeded(true);
}

}  // namespace netmoor
