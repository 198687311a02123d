// The suite's one HTTPS client (over libcurl): a GET of one URL with
// certificate and host-name checks, no redirects followed, a bounded body,
// a time-out on the test clock and a cancel flag. Plain http:// is refused
// unless the request allows it. Also the URL helpers that every caller uses
// to put outside text into a URL. The same client speaks FTP (and FTPS when
// asked): a logged-in session over one control connection, passive data
// connections, the listing of the working folder and retrievals into memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct THttpRequest {
  std::string Url;
  uint32_t TimeoutMs = 60000;        // on the test clock, connect included
  std::string CaFile;                // PEM file of trusted roots; empty: the system's store
  bool AllowPlainHttp = false;       // an http:// URL is refused unless set
  size_t MaxBodyBytes = 1 << 20;     // a longer body fails the request
  const std::atomic<bool>* Cancel = nullptr;  // set: the transfer ends as cancelled
};

enum class THttpResult {
  Ok,         // a response arrived (any status; see Status)
  BadUrl,     // not an https:// (or allowed http://) URL, or control characters in it
  Failed,     // name, connect, TLS (certificate or host name) or transfer failure, time-out, body too long
  Cancelled,
};

struct THttpResponse {
  long Status = 0;    // HTTP status code
  std::string Body;
  std::string Headers;  // the status line and header lines as received (bounded with the body)
  std::string Error;    // the failure's text
  bool NothingReceived = false;  // the peer took the request and closed without a byte of answer
};

THttpResult HttpGet(const THttpRequest& request, THttpResponse& response);

// RFC 3986 percent-encoding: unreserved characters (A-Z a-z 0-9 - . _ ~) stay,
// every other byte becomes %XX. With plusForSpace a blank becomes "+" (the
// query-string form; "+" itself is then %2B).
std::string PercentEncode(std::string_view text, bool plusForSpace = false);
// True when the text holds a byte below 0x20 or 0x7F.
bool HasControlCharacters(std::string_view text);

// Scheme (lower case), host (lower case, without brackets) and port (0 when
// none is given) of an absolute URL; false when it cannot be parsed.
struct TUrlParts {
  std::string Scheme;
  std::string Host;
  int Port = 0;
};
bool ParseUrl(std::string_view url, TUrlParts& parts);

// ---- FTP ----------------------------------------------------------------------

struct TFtpAccount {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Password;
  bool UseTls = false;            // explicit FTPS (AUTH TLS) on control and data connections
  std::string CaFile;             // with UseTls: PEM file of trusted roots; empty: the system's store
  uint32_t TimeoutMs = 60000;     // per operation, on the test clock
  size_t MaxBodyBytes = 64 << 20; // a longer listing or file fails the operation
};

// One FTP conversation: Login opens the control connection and logs in; List
// and Retrieve reuse it with a passive data connection each; Logout sends
// QUIT and closes. Not thread-safe, except Abort, which any thread may call
// to end the running operation (and the following ones until the next Login).
class TFtpSession {
 public:
  explicit TFtpSession(TFtpAccount account);
  ~TFtpSession();
  TFtpSession(const TFtpSession&) = delete;
  TFtpSession& operator=(const TFtpSession&) = delete;

  bool Login();
  bool LoggedIn() const { return FLoggedIn; }
  // The listing of the working folder (the server's LIST text).
  bool List(std::string& listing);
  // A file by its server path ('/' or '\\' between folders; no "." or ".."
  // parts, no control characters), without resuming.
  bool Retrieve(std::string_view path, std::string& data);
  void Logout();
  void Abort() { FAbort.store(true); }
  // The text of the last failure.
  const std::string& Error() const { return FError; }

  // The URL of a server path, each part percent-encoded; empty when the
  // path is refused.
  std::string UrlOf(std::string_view path) const;

 private:
  bool Perform(const std::string& url, bool noBody, std::string* body);

  TFtpAccount FAccount;
  void* FCurl = nullptr;
  bool FLoggedIn = false;
  std::atomic<bool> FAbort{false};
  std::string FError;
};

}  // namespace platform
