// Finding IP modules: the look-up service (the address and port a module
// registered under a site name, or the keys of the caller's own address by a
// path) over the suite's HTTPS client, and the UDP broadcast that every module
// on the local network answers with a text. Also the holder of buffered
// IP-module events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/streams.h"
#include "quillon/core/kv_blockdevice.h"
#include "quillon/core/kv_connect.h"
#include "quillon/core/kv_thread.h"

namespace quillon {

// The values read from a look-up reply (its header and body lines
// "name: value"; names without regard to case, values trimmed).
struct TKvLookupReply {
  std::string Address;
  int32_t Port = 0;
  int32_t ErrorCode = 0;
  std::string ErrorText;
};
// Mode 0 reads IpAdd, IpPort, IpErrorCode and IpError; mode 1 CallerAddress
// and CallerPort. platform::EConvertError for a number that is none.
TKvLookupReply ParseLookupReply(const std::string& text, int32_t mode);
// The request URL: "/<site name>?app=1" (every byte but the unreserved ones
// percent-encoded) or "/<path>" (each segment and query part encoded, the
// '/', '?', '&' and '=' between them kept). Empty when the host is not a
// plain host name or address, or a text holds a control character.
std::string LookupUrl(bool https, const std::string& host, int32_t port, int32_t mode, const std::string& siteName,
                      const std::string& path);

class TKvDNSLookupThread : public TKvCustomThread {
 public:
  TKvDNSLookupThread();
  ~TKvDNSLookupThread() override;

  // Cancels the request under way and terminates the thread.
  void Stop();

  int32_t Mode = 0;
  bool Found = false;
  int32_t TimeOut = 30000;
  std::string Host;
  std::string Path;
  std::string SiteName;
  int32_t Port = 80;
  std::string Address;
  int32_t ResultPort = 0;
  std::string ErrorText;
  int32_t ErrorCode = 0;
  // HTTPS unless the library's settings allow plain HTTP (then plain when
  // the port is 80); the trusted roots from the settings.
  bool UseHttps = true;
  std::string CaFile;

 protected:
  void Execute() override;

 private:
  void Lookup(const char* name);
  std::atomic<bool> FCancel{false};
};

class TKvBroadcastThread : public TKvCustomThread {
 public:
  TKvBroadcastThread();
  ~TKvBroadcastThread() override;

  std::string Address = "255.255.255.255";
  std::string Port = "10000";
  std::string Probe = "corvaneip?";
  bool Found = false;
  int32_t ReadTimeOut = 2000;
  // The collected answers without the probe, one datagram a line.
  std::string ResultString();
  // Ends the wait for answers at once.
  void Stop();

  // Every datagram received is kept whole, each on its own line; at most this
  // many bytes in all.
  static constexpr size_t MaxCollected = 64 * 1024;

 protected:
  void Execute() override;

 private:
  std::mutex FLock;
  std::string FResultString;
  std::unique_ptr<TKvBroadSocket> FSocket;
  std::mutex FSocketLock;
};

// IP-module events held while the instance buffers them.
class TKvIPModuleEvents {
 public:
  TKvConnectType ConnectionType = TKvConnectType::ctSocket;
  platform::TMemoryStream Stream1;
  platform::TMemoryStream Stream2;
  platform::TMemoryStream Stream3;
  int32_t Counter = 0;
};

}  // namespace quillon
