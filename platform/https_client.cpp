#include "platform/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/clock.h"

namespace platform {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
  std::string* Body;
  std::string* Headers;
  size_t Max;
  bool TooLarge = false;
  const std::atomic<bool>* Cancel;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  if (!t->Body) return n;  // thrown away
  if (t->Body->size() + n > t->Max) {
    t->TooLarge = true;
    return 0;
  }
  t->Body->append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  if (t->Headers->size() + t->Body->size() + n > t->Max) {
    t->TooLarge = true;
    return 0;
  }
  t->Headers->append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<TTransfer*>(user);
  return t->Cancel && t->Cancel->load() ? 1 : 0;
}

// What every transfer sets: certificate checks with an optional CA file, the
// time-out (virtual ms made real), the write and progress callbacks over the
// transfer, the error buffer.
void SetTransferOptions(CURL* curl, TTransfer& transfer, const std::string& caFile, uint32_t timeoutMs, char* error) {
  const int64_t realMs = std::max<int64_t>(1, (VirtualToRealNs(int64_t(timeoutMs) * 1000000) + 999999) / 1000000);
  const long limit = static_cast<long>(std::min<int64_t>(realMs, 0x7FFFFFFF));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limit);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

bool HasControlCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string PercentEncode(std::string_view text, bool plusForSpace) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else if (c == ' ' && plusForSpace) {
      out += '+';
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

bool ParseUrl(std::string_view url, TUrlParts& parts) {
  if (HasControlCharacters(url)) return false;
  CURLU* h = curl_url();
  if (!h) return false;
  const std::string text(url);
  bool ok = curl_url_set(h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  ok = ok && curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
       curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) {
    parts.Scheme = Lower(scheme);
    parts.Host = Lower(host);
    if (parts.Host.size() > 2 && parts.Host.front() == '[') parts.Host = parts.Host.substr(1, parts.Host.size() - 2);
    parts.Port = curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port ? std::atoi(port) : 0;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(h);
  return ok;
}

THttpResult HttpGet(const THttpRequest& request, THttpResponse& response) {
  response = THttpResponse();
  TUrlParts parts;
  if (!ParseUrl(request.Url, parts) || parts.Host.empty() ||
      !(parts.Scheme == "https" || (parts.Scheme == "http" && request.AllowPlainHttp))) {
    response.Error = "URL refused";
    return THttpResult::BadUrl;
  }
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.Error = "no transfer handle";
    return THttpResult::Failed;
  }
  TTransfer transfer{&response.Body, &response.Headers, request.MaxBodyBytes, false, request.Cancel};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.AllowPlainHttp ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  SetTransferOptions(curl, transfer, request.CaFile, request.TimeoutMs, error);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
  curl_easy_cleanup(curl);
  if (code == CURLE_OK) return THttpResult::Ok;
  response.Body.clear();
  response.Headers.clear();
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    response.Error = "cancelled";
    return THttpResult::Cancelled;
  }
  response.Error = transfer.TooLarge ? "response body too long" : (error[0] ? error : curl_easy_strerror(code));
  response.NothingReceived = code == CURLE_GOT_NOTHING;
  return THttpResult::Failed;
}

// ---- FTP ----------------------------------------------------------------------

TFtpSession::TFtpSession(TFtpAccount account) : FAccount(std::move(account)) {}

TFtpSession::~TFtpSession() {
  if (FCurl) curl_easy_cleanup(static_cast<CURL*>(FCurl));
}

std::string TFtpSession::UrlOf(std::string_view path) const {
  if (HasControlCharacters(path) || HasControlCharacters(FAccount.Host) || FAccount.Host.empty() ||
      FAccount.Host.find_first_of("/?#@ ") != std::string::npos)
    return {};
  std::string host = FAccount.Host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = "ftp://" + host + ":" + std::to_string(FAccount.Port) + "/";
  std::string part;
  bool needSlash = false;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') {
      part += path[i];
      continue;
    }
    if (part == "." || part == "..") return {};
    if (!part.empty()) {
      if (needSlash) url += "/";
      url += PercentEncode(part);
      needSlash = true;
    }
    part.clear();
  }
  if (!path.empty() && (path.back() == '/' || path.back() == '\\') && needSlash) url += "/";
  return url;
}

bool TFtpSession::Perform(const std::string& url, bool noBody, std::string* body) {
  FError.clear();
  if (url.empty()) {
    FError = "server path refused";
    return false;
  }
  if (FAbort.load()) {
    FError = "aborted";
    return false;
  }
  auto* curl = static_cast<CURL*>(FCurl);
  TTransfer transfer{body, nullptr, FAccount.MaxBodyBytes, false, &FAbort};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERNAME, FAccount.User.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, FAccount.Password.c_str());
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr);  // passive
  curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
  // Without TLS the certificate options of SetTransferOptions have nothing to check.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(FAccount.UseTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  SetTransferOptions(curl, transfer, FAccount.CaFile, FAccount.TimeoutMs, error);
  curl_easy_setopt(curl, CURLOPT_NOBODY, noBody ? 1L : 0L);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code == CURLE_OK) return true;
  if (body) body->clear();
  if (code == CURLE_ABORTED_BY_CALLBACK)
    FError = "aborted";
  else
    FError = transfer.TooLarge ? "file too long" : (error[0] ? error : curl_easy_strerror(code));
  return false;
}

bool TFtpSession::Login() {
  Logout();
  FAbort.store(false);
  GlobalInit();
  FCurl = curl_easy_init();
  if (!FCurl) {
    FError = "no transfer handle";
    return false;
  }
  // A folder URL without a body: connect, log in, change to the root.
  FLoggedIn = Perform(UrlOf(""), true, nullptr);
  if (!FLoggedIn) {
    curl_easy_cleanup(static_cast<CURL*>(FCurl));
    FCurl = nullptr;
  }
  return FLoggedIn;
}

bool TFtpSession::List(std::string& listing) {
  listing.clear();
  if (!FLoggedIn) {
    FError = "not logged in";
    return false;
  }
  return Perform(UrlOf(""), false, &listing);
}

bool TFtpSession::Retrieve(std::string_view path, std::string& data) {
  data.clear();
  if (!FLoggedIn) {
    FError = "not logged in";
    return false;
  }
  std::string url = UrlOf(path);
  if (!url.empty() && url.ends_with("/")) url.clear();  // a folder is not a file
  if (url.empty()) {
    FError = "server path refused";
    return false;
  }
  return Perform(url, false, &data);
}

void TFtpSession::Logout() {
  // Cleaning the handle up sends QUIT on the open control connection.
  if (FCurl) curl_easy_cleanup(static_cast<CURL*>(FCurl));
  FCurl = nullptr;
  FLoggedIn = false;
}

}  // namespace platform
