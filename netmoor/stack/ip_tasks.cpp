// Broadcast discovery and the configuration of one IP module over the UDP
// text protocol.
#include <algorithm>
#include <cctype>

#include "netmoor/core/crypto_rc4.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/local_tasks.h"
#include "platform/clock.h"
#include "platform/hresult.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "platform/sysutils.h"

namespace netmoor {

namespace {

constexpr uint32_t kDumpLevel = 0x01030002;
constexpr uint32_t kDefaultReadWaitMs = 2000;
constexpr int32_t kDefaultConfigLimitS = 60;
// What one task keeps of the replies.
constexpr size_t kMaxReplyText = 65536;

bool IsBroadcastAddress(const std::string& ip) {
  return ip == "255.255.255.255" || (ip.size() > 4 && ip.compare(ip.size() - 4, 4, ".255") == 0);
}

// A value that may go into a key=value text: no pair separators, no control characters.
bool IsPlainValue(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F || c == '&' || c == '=') return false;
  return true;
}

bool SameMac(const std::string& a, const std::string& b) {
  const std::string x = platform::Trim(a), y = platform::Trim(b);
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) { return std::toupper(p) == std::toupper(q); });
}

// The UDP socket of a task: address reuse and broadcast on, bound to 0.0.0.0
// at the task's port; replies to the request come back to it.
class TTaskSocket {
 public:
  TTaskSocket(const std::string& address, int32_t port, platform::TEvent& stop)
      : FSocket(platform::TBlockSocket::Kind::Udp), FStop(stop) {
    FDestination = platform::ResolveHostIPv4(address);
    FPort = std::to_string(port);
    FOk = !FDestination.empty() && port > 0 && port < 65536 && FSocket.CreateSocket() && FSocket.EnableReuse(true) &&
          FSocket.EnableBroadcast(true) && FSocket.Bind("0.0.0.0", FPort) &&
          platform::IsWouldBlockError(FSocket.LastError());
    FAnySender = IsBroadcastAddress(FDestination);
  }
  ~TTaskSocket() { FSocket.CloseSocket(); }
  bool Ok() const { return FOk; }
  bool Send(const std::string& text) {
    FSent = text;
    const int n = FSocket.SendTo(text.data(), static_cast<int>(text.size()), FDestination, FPort);
    return n == static_cast<int>(text.size()) && platform::IsWouldBlockError(FSocket.LastError());
  }
  enum class TRead { Datagram, Quiet, Stopped };
  // One datagram from the module addressed (any module for a broadcast),
  // waiting at most waitMs (test clock) for it.
  TRead Read(uint32_t waitMs, std::string& datagram) {
    const platform::TDeadline deadline(waitMs);
    for (;;) {
      switch (platform::WaitReadable(FSocket.Socket(), {&FStop}, deadline)) {
        case platform::TWaitEnd::Stopped:
          return TRead::Stopped;
        case platform::TWaitEnd::TimedOut:
        case platform::TWaitEnd::Failed:
          return TRead::Quiet;
        case platform::TWaitEnd::Readable:
          break;
      }
      char buffer[2048];
      std::string ip;
      int port = 0;
      const int n = FSocket.RecvFrom(buffer, sizeof buffer, 1, ip, port);
      if (n <= 0) continue;
      datagram.assign(buffer, static_cast<size_t>(n));
      // Our own broadcast heard back, or another host answering a unicast request.
      if (datagram == FSent) continue;
      if (!FAnySender && ip != FDestination) {
        DebugLogFmt(kDumpLevel, "  datagram from %s ignored", ip);
        continue;
      }
      return TRead::Datagram;
    }
  }

 private:
  platform::TBlockSocket FSocket;
  platform::TEvent& FStop;
  std::string FDestination, FPort, FSent;
  bool FOk = false;
  bool FAnySender = false;
};

uint32_t ReadWait(const TKvAssyncTaskMessage& m) {
  return m.TaskTimeout() > 0 ? static_cast<uint32_t>(m.TaskTimeout()) : kDefaultReadWaitMs;
}

}  // namespace

// ---- Discovery -----------------------------------------------------------------------------

TKvBroadcastThread::TKvBroadcastThread() : TKvLocalTask("TKvBroadcastThread") {}
TKvBroadcastThread::~TKvBroadcastThread() { StopThread(); }

void TKvBroadcastThread::Run() {
  auto* m = dynamic_cast<TKvBroadcastMessage*>(Message);
  if (!m) return;
  m->SetModuleList("");
  if (!IsPlainValue(m->Command()) || m->Command().empty()) {
    m->SetResultCode(static_cast<int32_t>(platform::E_INVALIDARG));
    return;
  }
  TTaskSocket socket(m->Address(), m->Port(), FStopEvent);
  if (!socket.Ok()) {
    m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    return;
  }
  if (!socket.Send(m->Command())) {
    m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_WRITE_FAILED));
    return;
  }
  std::string text;
  for (;;) {
    std::string piece;
    const auto r = socket.Read(ReadWait(*m), piece);
    if (r == TTaskSocket::TRead::Stopped) {
      m->SetResultCode(static_cast<int32_t>(E_CN_THREAD_TERMINATED));
      return;
    }
    if (r == TTaskSocket::TRead::Quiet) break;
    DebugLogFmt(kDumpLevel, "  [%s]  ", piece);
    text += piece;
    m->SetModuleList(text);
    if (text.size() >= kMaxReplyText) break;
  }
}

// ---- Configuration -------------------------------------------------------------------------------

TKvIPConfigThread::TKvIPConfigThread() : TKvLocalTask("TKvIPConfigThread") {}
TKvIPConfigThread::~TKvIPConfigThread() { StopThread(); }

std::string TKvIPConfigThread::BuildRequest(TKvIPConfigMessage& m) {
  if (!m.Configure()) return "corvaneip?";
  for (const std::string& v : {m.Password(), m.ModAddress(), m.ModSubnet(), m.ModGateway(), m.ModDNS(),
                               m.ModSiteName(), m.ModMacAddress()})
    if (!IsPlainValue(v)) {
      DebugLog(0x01010005, "TKvIPConfigThread.BuildRequest: a setting holds '&', '=' or a control character");
      m.SetResultCode(static_cast<int32_t>(platform::E_INVALIDARG));
      return {};
    }
  const char* dhcp = m.ModDHCP() ? "yes" : "no";
  std::string settings;
  if (m.CameraPIRData())
    settings = platform::Format("pass=%s&ip=%s&netmask=%s&gateway=%s&dns=%s&dhcp=%s&sitename=%s&portweb=%d&",
                                m.Password(), m.ModAddress(), m.ModSubnet(), m.ModGateway(), m.ModDNS(), dhcp,
                                m.ModSiteName(), m.ModHTTPPort());
  else
    settings = platform::Format(
        "pass=%s&ip=%s&netmask=%s&gateway=%s&dns=%s&dhcp=%s&sitename=%s&portne=%d&portweb=%d&https=%s&porthttps=%d&"
        "hearth_status=%d&hearth_interval=%d&",
        m.Password(), m.ModAddress(), m.ModSubnet(), m.ModGateway(), m.ModDNS(), dhcp, m.ModSiteName(),
        m.ModPCPort(), m.ModHTTPPort(), m.ModUseHTTPS() ? "yes" : "no", m.ModHTTPSPort(),
        m.ModEnableService() ? 1 : 0, m.ModPollingTime());
  TKvCryptoAdapter_RC4_MD5 cipher;
  cipher.SetKey(std::string_view(m.Password()));
  if (!settings.empty()) cipher.Encrypt(reinterpret_cast<uint8_t*>(settings.data()), static_cast<int32_t>(settings.size()));
  return "corvaneip@mac=" + m.ModMacAddress() + "&" + settings;
}

bool TKvIPConfigThread::CheckReply(TKvIPConfigMessage& m, const std::string& text) {
  // Nothing heard yet is no answer.
  if (text.empty()) return false;
  TKvIPModuleStringList replies;
  TKvIPModuleStringParser().Parse(text, &replies);
  for (const auto& reply : replies) {
    if (!m.Configure()) {
      if (reply->Header != "corvaneip!") continue;
      const bool byMac = SameMac(m.ModMacAddress(), reply->MACAddress);
      const bool byIp = platform::Trim(m.ModMacAddress()).empty() && m.ModAddress() == reply->IP;
      if (!byMac && !byIp) continue;
      m.SetResultCode(0);
      m.SetModMacAddress(reply->MACAddress);
      m.SetModAddress(reply->IP);
      m.SetModSubnet(reply->Netmask);
      m.SetModGateway(reply->Gateway);
      m.SetModDNS(reply->DNS);
      m.SetModDHCP(reply->IsDHCP());
      m.SetModType(reply->ModuleType);
      m.SetModSiteName(reply->SiteName);
      m.SetModSoftwareVersion(reply->SoftwareVersion);
      m.SetModPCPort(reply->GetPortNE());
      m.SetModHTTPPort(reply->GetPortWeb());
      m.SetModUseHTTPS(reply->IsHTTPS());
      m.SetModHTTPSPort(reply->GetPortHTTPS());
      m.SetModLanguage(reply->Language);
      m.SetModEnableService(reply->IsHearthEnabled());
      m.SetModPollingTime(reply->GetHearthInterval());
      return true;
    }
    // Only the module addressed confirms.
    if (reply->Header != "corvaneip*" || !SameMac(m.ModMacAddress(), reply->MACAddress)) continue;
    m.SetResultCode(reply->MessageText == "NACK" ? static_cast<int32_t>(E_CN_IPCONFIG_REFUSED) : 0);
    return true;
  }
  return false;
}

void TKvIPConfigThread::Run() {
  auto* m = dynamic_cast<TKvIPConfigMessage*>(Message);
  if (!m) throw platform::Exception("TKvIPConfigThread.Execute: Message Not Assigned");
  const std::string request = BuildRequest(*m);
  if (request.empty()) {
    if (m->ResultCode() == 0) m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    return;
  }
  TTaskSocket socket(m->Address(), m->Port(), FStopEvent);
  if (!socket.Ok()) {
    m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_CONNECT_FAILED));
    return;
  }
  if (!socket.Send(request)) {
    m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_WRITE_FAILED));
    return;
  }
  const int32_t limitS = m->TimeOut() > 0 ? m->TimeOut() : kDefaultConfigLimitS;
  const platform::TDeadline limit(static_cast<uint32_t>(std::min<int64_t>(int64_t{limitS} * 1000, 0x7FFFFFFF)));
  std::string text;
  for (;;) {
    std::string piece;
    const auto r = socket.Read(ReadWait(*m), piece);
    if (r == TTaskSocket::TRead::Stopped) {
      m->SetResultCode(static_cast<int32_t>(E_CN_THREAD_TERMINATED));
      return;
    }
    if (r == TTaskSocket::TRead::Datagram && text.size() < kMaxReplyText) {
      DebugLog(kDumpLevel, "TKvIPConfigThread.Execute: [" + piece + "]  ");
      text += piece;
    }
    if (CheckReply(*m, text)) return;
    if (limit.Expired()) {
      m->SetResultCode(static_cast<int32_t>(E_CN_CHNL_RAW_TIMEOUT));
      return;
    }
  }
}

}  // namespace netmoor
