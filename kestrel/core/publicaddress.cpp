#include "kestrel/core/publicaddress.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "kestrel/core/downgrade.h"
#include "kestrel/core/webhttps.h"
#include "kestrel/core/webthreads.h"
#include "platform/https_client.h"
#include "platform/clock.h"
#include "platform/inifiles.h"
#include "platform/socketread.h"
#include "platform/sockets.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_iplocate.h"

namespace kestrel {

namespace {

// The query's messages on the object's own window: start, begin, attempt,
// result (status in wParam), end.
constexpr platform::UINT kQueryFirst = platform::WM_USER + 100;
// The most of a plain reply that is read.
constexpr size_t kMaxPlainReply = 64 * 1024;

bool PlainHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

// How long a plain reply may pause before it counts as complete: the
// look-up service's reply ends at the first read that brings nothing after
// some text, whether or not the server closes or names a length.
constexpr uint32_t kPlainReplyPauseMs = 100;

// The look-up service's plain request on a worker thread, reported as the
// https query reports (start, begin, attempt, result, end); the reply's
// whole text goes into the answer.
class TPlainEchoGet final : public platform::TThread {
 public:
  TPlainEchoGet(platform::HWND window, std::string host, int32_t port, std::string request,
                TMemoryStreamWeb* answer, int32_t seconds)
      : FWindow(window),
        FHost(std::move(host)),
        FPort(port),
        FRequest(std::move(request)),
        FAnswer(answer),
        FSeconds(seconds < 1 ? 1 : seconds) {}
  ~TPlainEchoGet() override {
    Cancel();
    if (Started() && !Finished()) WaitFor();
  }
  // Ends a connect or a read under way at once.
  void Cancel() {
    FCancel = true;
    FSocket.CancelConnect();
    FSocket.Shutdown(true, true);
  }

 protected:
  void Execute() override {
    platform::PostMessage(FWindow, kQueryFirst, 1, FSeconds);
    platform::PostMessage(FWindow, kQueryFirst + 1, 0, 0);
    platform::PostMessage(FWindow, kQueryFirst + 2, 1, FSeconds);
    const uint8_t status = Ask();
    platform::PostMessage(FWindow, kQueryFirst + 3, status, 0);
    platform::PostMessage(FWindow, kQueryFirst + 4, 0, 0);
  }

 private:
  uint8_t Ask() {
    const uint32_t start = platform::GetTickCount();
    const uint32_t span = uint32_t(FSeconds) * 1000u;
    FSocket.ConnectTimeout = platform::RealMsOf(span);
    if (FCancel) return kWebCancelled;
    if (!FSocket.Connect(FHost, std::to_string(FPort))) return FCancel ? kWebCancelled : kWebConnectError;
    if (FCancel) return kWebCancelled;
    FSocket.SendString(FRequest);
    if (FSocket.LastError() != 0) return FCancel ? kWebCancelled : kWebSendError;
    std::string reply;
    char buffer[4096];
    for (;;) {
      const uint32_t spent = platform::GetTickCount() - start;
      if (spent >= span) return kWebTimedOut;
      // One wait on the socket up to the deadline, or once text has come
      // up to the pause that ends the reply; a cancel shuts it down.
      const uint32_t left = span - spent;
      const uint32_t wait = reply.empty() ? left : std::min(left, kPlainReplyPauseMs);
      if (!FSocket.CanRead(platform::RealMsOf(wait))) {
        if (FCancel) return kWebCancelled;
        if (FSocket.LastError() != 0) return kWebStepFailed;
        if (!reply.empty() && wait < left) break;  // a pause after some text: the reply is in
        continue;  // the deadline is checked again
      }
      if (FCancel) return kWebCancelled;
      const int got = FSocket.RecvBuffer(buffer, int(sizeof buffer));
      if (got <= 0) break;  // the server closed the reply
      reply.append(buffer, size_t(got));
      if (reply.size() > kMaxPlainReply) return kWebStepFailed;
    }
    FSocket.CloseSocket();
    if (reply.empty()) return kWebStepFailed;
    if (FAnswer) FAnswer->SetText(reply);
    return kWebSuccess;
  }

  const platform::HWND FWindow;
  const std::string FHost;
  const int32_t FPort;
  const std::string FRequest;
  TMemoryStreamWeb* const FAnswer;
  const int32_t FSeconds;
  std::atomic<bool> FCancel{false};
  platform::TBlockSocket FSocket;
};

// The status code of a reply's status line ("HTTP/1.x nnn ..."); 0 for none.
int32_t PlainStatus(const std::string& reply) {
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12 || reply[8] != ' ') return 0;
  int32_t code = 0;
  return platform::TryStrToInt(reply.substr(9, 3), code) ? code : 0;
}

}  // namespace

std::string PlainEchoRequest(const std::string& host, const std::string& page) {
  if (!PlainHostName(host)) return {};
  for (char c : page)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return {};
  return "GET /" + page + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n";
}

bool TPublicAddressSettings::Split(bool& secure, std::string& host, std::string& page, int32_t& port) const {
  platform::TUrlParts parts;
  if (!platform::ParseUrl(Address, parts) || parts.Host.empty()) return false;
  if (parts.Scheme != "https" && parts.Scheme != "http") return false;
  secure = parts.Scheme == "https";
  host = parts.Host;
  port = parts.Port != 0 ? parts.Port : (secure ? 443 : 80);
  const size_t scheme = Address.find("://");
  const size_t slash = Address.find('/', scheme + 3);
  page = slash == std::string::npos ? std::string() : Address.substr(slash + 1);
  return true;
}

TPublicAddressSettings ReadPublicAddressSettings(platform::TCustomIniFile& ini) {
  TPublicAddressSettings s;
  const std::string address =
      ini.ReadString(std::string(kWebServerSection), std::string(kWebEchoAddressKey), s.Address);
  bool secure = false;
  std::string host, page;
  int32_t port = 0;
  TPublicAddressSettings candidate;
  candidate.Address = address;
  if (candidate.Split(secure, host, page, port)) s.Address = address;
  s.CaFile = ini.ReadString(std::string(kWebServerSection), std::string(kWebCaFileKey), "");
  return s;
}

bool IsDottedAddress(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

bool ParseEchoAnswer(const std::string& body, std::string& address) {
  try {
    const quillon::TKvLookupReply reply = quillon::ParseLookupReply(body, 1);
    if (!IsDottedAddress(reply.Address)) return false;
    address = reply.Address;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TPublicAddressQuery::TPublicAddressQuery(TDone done) : FDone(std::move(done)) {
  FWindow = platform::AllocateHWnd([this](platform::TMessage& m) { WndProc(m); });
}

TPublicAddressQuery::~TPublicAddressQuery() {
  FThread.reset();  // cancels and waits
  platform::DeallocateHWnd(FWindow);
}

bool TPublicAddressQuery::Start(const TPublicAddressSettings& settings, int32_t seconds) {
  if (FThread) return false;
  bool secure = false;
  std::string host, page;
  int32_t port = 0;
  if (!settings.Split(secure, host, page, port)) return false;
  std::string request;
  if (!secure) {
    request = PlainEchoRequest(host, page);
    if (request.empty()) return false;
  }
  FAnswer = std::make_unique<TMemoryStreamWeb>();
  FPlain = !secure;
  if (FPlain)
    FThread = std::make_unique<TPlainEchoGet>(FWindow, host, port, request, FAnswer.get(), seconds);
  else
    FThread = std::make_unique<TWebHttpsGet>(FWindow, kQueryFirst, settings.Address, settings.CaFile,
                                             FAnswer.get(), 1, seconds);
  FThread->Start();
  return true;
}

void TPublicAddressQuery::WndProc(platform::TMessage& m) {
  if (m.Msg != kQueryFirst + 3 || !FThread) {
    m.Result = platform::DefWindowProc(FWindow, m.Msg, m.WParam, m.LParam);
    return;
  }
  const bool ok = m.WParam == kWebSuccess;
  FThread->WaitFor();
  FThread.reset();
  std::string body, address;
  int32_t status = 0;
  bool found = false;
  if (FPlain) {
    // The look-up service's keys stand anywhere in the reply, header or body.
    const std::string reply = ok ? FAnswer->GetText() : std::string();
    found = ok && PlainStatus(reply) == 200 && ParseEchoAnswer(reply, address);
  } else {
    found = ok && ParseWebAnswer(FAnswer->GetText(), body, status) == TWebAnswer::Ok && status == 200 &&
            ParseEchoAnswer(body, address);
  }
  FAnswer.reset();
  if (!found) address.clear();
  if (FDone) FDone(found, address);
}

}  // namespace kestrel
