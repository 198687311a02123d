#include "quillon/core/kv_iplocate.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/https_client.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

namespace {

bool SameName(const std::string& a, const char* b) { return platform::SameText(a, b); }

int32_t Number(const std::string& text) {
  // Decimal only, as the service writes it.
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin() + (text[0] == '-' ? 1 : 0), text.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
      text == "-")
    throw platform::EConvertError("'" + text + "' is not a valid integer value");
  const long long v = std::stoll(text);
  if (v < INT32_MIN || v > INT32_MAX) throw platform::EConvertError("'" + text + "' is not a valid integer value");
  return int32_t(v);
}

// A host name or dotted address: letters, digits, '.', '-' and '_' only.
bool PlainHost(const std::string& host) {
  return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

// An address the service returned, fit to connect to.
bool UsableAddress(const std::string& address) {
  return PlainHost(address) || (!address.empty() && address.size() <= 45 &&
                                std::all_of(address.begin(), address.end(), [](char c) {
                                  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
                                }));
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string EncodePath(const std::string& path) {
  std::string p = path;
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  const size_t q = p.find('?');
  std::string out;
  const std::vector<std::string> segments = Split(p.substr(0, q), '/');
  for (size_t i = 0; i < segments.size(); ++i) out += (i ? "/" : "") + platform::PercentEncode(segments[i]);
  if (q == std::string::npos) return out;
  out += '?';
  const std::vector<std::string> pairs = Split(p.substr(q + 1), '&');
  for (size_t i = 0; i < pairs.size(); ++i) {
    const size_t eq = pairs[i].find('=');
    out += i ? "&" : "";
    out += platform::PercentEncode(pairs[i].substr(0, eq));
    if (eq != std::string::npos) out += "=" + platform::PercentEncode(pairs[i].substr(eq + 1));
  }
  return out;
}

}  // namespace

TKvLookupReply ParseLookupReply(const std::string& text, int32_t mode) {
  TKvLookupReply r;
  for (std::string line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = platform::Trim(line.substr(0, colon));
    const std::string value = platform::Trim(line.substr(colon + 1));
    if (mode == 0) {
      if (SameName(name, "IpAdd")) r.Address = value;
      else if (SameName(name, "IpPort")) r.Port = Number(value);
      else if (SameName(name, "IpErrorCode")) r.ErrorCode = Number(value);
      else if (SameName(name, "IpError")) r.ErrorText = value;
    } else {
      if (SameName(name, "CallerAddress")) r.Address = value;
      else if (SameName(name, "CallerPort")) r.Port = Number(value);
    }
  }
  return r;
}

std::string LookupUrl(bool https, const std::string& host, int32_t port, int32_t mode, const std::string& siteName,
                      const std::string& path) {
  if (!PlainHost(host) || port < 0 || port > 65535) return {};
  const std::string& text = mode == 0 ? siteName : path;
  if (platform::HasControlCharacters(text)) return {};
  std::string url = https ? "https://" : "http://";
  url += host;
  // The service's plain port 80 means the scheme's own port over HTTPS.
  if (port != 0 && !(https && port == 80)) url += ":" + std::to_string(port);
  url += "/";
  url += mode == 0 ? platform::PercentEncode(siteName) + "?app=1" : EncodePath(path);
  return url;
}

// ---- look-up ----

TKvDNSLookupThread::TKvDNSLookupThread() = default;

TKvDNSLookupThread::~TKvDNSLookupThread() {
  Stop();
  if (Started() && !Finished()) WaitFor();
}

void TKvDNSLookupThread::Stop() {
  FCancel = true;
  TKvCustomThread::Terminate();
}

void TKvDNSLookupThread::Execute() {
  DebugWrite("TKvDNSLookupThread.Execute");
  SetThreadName("TKvDNSLookupThread");
  Lookup(Mode == 0 ? "ExecuteLookupSiteName" : "ExecuteLookupPublicAddress");
}

void TKvDNSLookupThread::Lookup(const char* name) {
  const std::string where = std::string("TKvDNSLookupThread.") + name;
  Found = false;
  try {
    const std::string url = LookupUrl(UseHttps, Host, Port, Mode, SiteName, Path);
    if (url.empty()) {
      ErrorText = "Invalid look-up request";
      DebugWrite(where + ": " + ErrorText);
      return;
    }
    platform::THttpRequest request;
    request.Url = url;
    request.TimeoutMs = uint32_t(std::max(TimeOut, 1));
    request.CaFile = CaFile;
    request.AllowPlainHttp = !UseHttps;
    request.MaxBodyBytes = 64 * 1024;
    request.Cancel = &FCancel;
    platform::THttpResponse response;
    const platform::THttpResult sent = platform::HttpGet(request, response);
    if (sent == platform::THttpResult::Cancelled || StopRequested()) {
      DebugWrite(where + ": TERMINATED");
      return;
    }
    if (sent != platform::THttpResult::Ok) {
      // Nothing was read: the starter reports the failure.
      const bool late = response.Error.find("imeout") != std::string::npos ||
                        response.Error.find("imed out") != std::string::npos;
      DebugWrite(where + (late ? ": TIMEOUT" : ": " + response.Error));
      return;
    }
    const TKvLookupReply reply = ParseLookupReply(response.Headers + "\n" + response.Body, Mode);
    Address = reply.Address;
    ResultPort = reply.Port;
    if (Mode == 0) {
      ErrorCode = reply.ErrorCode;
      ErrorText = reply.ErrorText;
    }
    if (!Address.empty() && UsableAddress(Address) && ResultPort > 0 && ResultPort <= 65535) {
      Found = true;
      DebugWrite(where + ": IP Address = " + Address);
      DebugWriteFmt(where + ": IP Port = %d", ResultPort);
    } else {
      ErrorCode = 200;
      ErrorText = "Module Information Not Found";
      DebugWrite(where + ": " + ErrorText);
    }
  } catch (const std::exception& e) {
    DebugWrite(where + ": ** EXCEPTION: " + e.what());
  }
}

// ---- broadcast ----

TKvBroadcastThread::TKvBroadcastThread() = default;

TKvBroadcastThread::~TKvBroadcastThread() {
  Stop();
  if (Started() && !Finished()) WaitFor();
}

void TKvBroadcastThread::Stop() {
  TKvCustomThread::Terminate();
  std::lock_guard<std::mutex> g(FSocketLock);
  if (FSocket) FSocket->CloseSocket();
}

std::string TKvBroadcastThread::ResultString() {
  std::lock_guard<std::mutex> g(FLock);
  return FResultString;
}

void TKvBroadcastThread::Execute() {
  DebugWrite("TKvBroadcastThread.Execute");
  SetThreadName("TKvBroadcastThread");
  std::string collected;
  try {
    {
      // One socket sends the probe and hears the answers, which come back to
      // the port the probe came from.
      std::lock_guard<std::mutex> g(FSocketLock);
      FSocket = std::make_unique<TKvBroadSocket>();
    }
    TKvBroadSocket& s = *FSocket;
    if (!s.CreateSocket() || !s.EnableReuse(true) || !s.EnableBroadcast(true) || !s.Bind("0.0.0.0", Port) ||
        s.HasError()) {
      DebugError("Coulndt create read socket", 0);
    } else if (s.SendTo(Probe.data(), int(Probe.size()), Address, Port) <= 0) {
      DebugError("TmpTX.SendBuffer FAILED", 0);
    } else if (s.HasError()) {
      DebugError("error occured on write socket", 0);
    } else {
      // Whole datagrams until none came within the read time-out (and never
      // longer than ten of them in all).
      // A module's answer may take several datagrams: its text is joined in
      // the order it came, one line per module (by sender), the modules in
      // the order they first answered.
      std::vector<std::pair<std::string, std::string>> answers;
      size_t total = 0;
      std::vector<uint8_t> buffer(65536);
      const uint32_t start = platform::GetTickCount();
      const uint32_t limit = uint32_t(std::max(ReadTimeOut, 1)) * 10u;
      while (!StopRequested() && !platform::TicksElapsed(start, limit) && total < MaxCollected) {
        std::string ip;
        int fromPort = 0;
        const int n = s.RecvFrom(buffer.data(), int(buffer.size()), RealWaitMs(ReadTimeOut), ip, fromPort);
        if (n <= 0) break;
        std::string text(reinterpret_cast<const char*>(buffer.data()), size_t(n));
        platform::OutputDebugString("  [" + text + "]  ");
        if (text == Probe) continue;  // our own probe
        const std::string sender = ip + ":" + std::to_string(fromPort);
        auto it = std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.first == sender; });
        if (it == answers.end()) it = answers.insert(answers.end(), {sender, std::string()});
        it->second += text;
        total += text.size();
      }
      for (const auto& [sender, text] : answers) {
        collected += text;
        if (!collected.empty() && collected.back() != '\n') collected += "\r\n";
      }
      if (collected.size() > MaxCollected) collected.resize(MaxCollected);
    }
  } catch (const std::exception& e) {
    DebugWrite(std::string("TKvBroadcastThread.Execute: ** EXCEPTION: ") + e.what());
  }
  if (!Probe.empty()) {
    size_t at;
    while ((at = collected.find(Probe)) != std::string::npos) collected.erase(at, Probe.size());
  }
  {
    std::lock_guard<std::mutex> g(FLock);
    FResultString = collected;
  }
  DebugWrite("FResultString = " + collected);
  std::lock_guard<std::mutex> g(FSocketLock);
  if (FSocket) FSocket->CloseSocket();
}

}  // namespace quillon
