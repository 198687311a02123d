// The PC's public address, which a GPRS module is told to call back: asked
// of the maker's echo page. The page is the named setting "EchoAddress" of
// section "WebServer" (trusted roots "CaFile" of the same section). An
// https address is asked over the platform's HTTPS client with certificate
// and host-name checks; an http address is asked with the look-up service's
// plain request ("GET /<page> HTTP/1.1", "Host:", "Content-Length: 0") over
// a TCP socket, its reply read until the server closes it or pauses after
// some text (a read of 100 ms that brings nothing), as the look-up service's
// replies are read. Either reply counts only with status 200. The answer
// names the address in a "CallerAddress:" line (the form the communication
// library reads too; no port is needed); only a dotted IPv4 address is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "platform/thread.h"

namespace platform {
class TCustomIniFile;
}

namespace kestrel {

class TMemoryStreamWeb;
class TWebHttpsGet;

inline constexpr std::string_view kWebEchoAddressKey = "EchoAddress";
inline constexpr std::string_view kDefaultEchoAddress = "https://www.corvane.com/echoip.aspx";

struct TPublicAddressSettings {
  std::string Address = std::string(kDefaultEchoAddress);
  std::string CaFile;
  // The address split up; false when it is no http:// or https:// address.
  bool Split(bool& secure, std::string& host, std::string& page, int32_t& port) const;
};
TPublicAddressSettings ReadPublicAddressSettings(platform::TCustomIniFile& settings);

// Four decimal numbers 0-255 joined by dots, nothing else.
bool IsDottedAddress(std::string_view text);
// The address of an echo page's answer body; false when it names none (or
// one that is not a dotted IPv4 address).
bool ParseEchoAnswer(const std::string& body, std::string& address);

// The plain request for a page of a host: empty when the host is no plain
// host name or address, or the page holds a blank or a control character.
std::string PlainEchoRequest(const std::string& host, const std::string& page);

// One query at a time; the outcome is called on the thread that made the
// object (it owns a hidden window), never from Start itself.
class TPublicAddressQuery {
 public:
  using TDone = std::function<void(bool found, const std::string& address)>;
  explicit TPublicAddressQuery(TDone done);
  // A running query is cancelled and waited for; its outcome is not called.
  ~TPublicAddressQuery();
  TPublicAddressQuery(const TPublicAddressQuery&) = delete;
  TPublicAddressQuery& operator=(const TPublicAddressQuery&) = delete;

  // False (nothing started) for an address that is neither http:// nor
  // https:// (or whose plain request cannot be made) or while a query runs.
  bool Start(const TPublicAddressSettings& settings, int32_t seconds = 30);
  bool Running() const { return FThread != nullptr; }

 private:
  void WndProc(platform::TMessage& m);

  TDone FDone;
  platform::HWND FWindow = 0;
  std::unique_ptr<TMemoryStreamWeb> FAnswer;
  std::unique_ptr<platform::TThread> FThread;
  bool FPlain = false;
};

}  // namespace kestrel
