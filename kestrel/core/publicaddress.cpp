#include "kestrel/core/publicaddress.h"

#include "kestrel/core/downgrade.h"
#include "kestrel/core/webhttps.h"
#include "kestrel/core/webthreads.h"
#include "platform/https_client.h"
#include "platform/inifiles.h"
#include "quillon/core/kv_iplocate.h"

namespace kestrel {

namespace {

// The query's messages on the object's own window: start, begin, attempt,
// result (status in wParam), end.
constexpr platform::UINT kQueryFirst = platform::WM_USER + 100;

}  // namespace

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
  if (!settings.Split(secure, host, page, port) || !secure) return false;
  FAnswer = std::make_unique<TMemoryStreamWeb>();
  FThread = std::make_unique<TWebHttpsGet>(FWindow, kQueryFirst, settings.Address, settings.CaFile, FAnswer.get(),
                                           1, seconds);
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
  bool found = ok && ParseWebAnswer(FAnswer->GetText(), body, status) == TWebAnswer::Ok && status == 200 &&
               ParseEchoAnswer(body, address);
  FAnswer.reset();
  if (!found) address.clear();
  if (FDone) FDone(found, address);
}

}  // namespace kestrel
