// The client manager's local tasks, each a one-shot thread over one task
// message: the broadcast discovery of IP modules and the reading or writing
// of one module's settings (UDP text protocol, "corvaneip"), the look-up of a
// module on the home service (HTTPS through platform/https_client.h; the
// older plain HTTP service only when the settings allow it) and the
// registration of a module (HTTPS). Every task ends by calling OnDone exactly
// once with its message, whose result properties it has filled in.
//
// Time-outs: TaskTimeout is milliseconds (the wait of each UDP read, 0 =
// 2000; the whole HTTPS exchange, 0 = 30000); TKvIPConfigMessage.TimeOut is
// the configuration exchange's limit in seconds (0 = 60).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/interfaced_thread.h"
#include "netmoor/stack/ip_string_parser.h"

namespace netmoor {

// Result codes of the tasks beyond those of result_codes.h.
inline constexpr uint32_t E_CN_IPCONFIG_REFUSED = 0x81000046u;
inline constexpr uint32_t S_CN_DNS_MODULE_FOUND = 0x04FF0101u;
inline constexpr uint32_t S_CN_DNS_PUBLIC_ADDRESS = 0x04FF0102u;
inline constexpr uint32_t E_CN_DNS_PUBLIC_ADDRESS = 0x84FF0104u;

// The home service's settings. Built-in values of the maker's services live
// here under their names; tests and deployments replace them.
struct THomeServiceSettings {
  // Hosts that a look-up answer may name as the next API base ("hlkuri") or
  // as the TURN relay ("turnuri"); others are refused.
  std::vector<std::string> AllowedHosts = {kDefaultHomeServiceHost, kDefaultHearthTurnHost, "hlk.corvane.com"};
  // PEM file of the trusted roots for the HTTPS requests (empty: the system's store).
  std::string CaFile;
  // The older plain-HTTP look-up service is asked when the HTTPS one finds nothing.
  bool AllowPlainLookup = false;
  // The registration service's word (ten lower-case letters), the second half
  // of the registration query's key. Never logged.
  std::string RegistrationWord = "corvanereg";
  std::string RegistrationPage = "softregis.aspx";
};
THomeServiceSettings HomeServiceSettings();
void SetHomeServiceSettings(const THomeServiceSettings& settings);

class TKvLocalTask : public TKvInterfacedThread {
 public:
  using TDoneEvent = std::function<void(TKvLocalTask& sender, TKvCustomMessage* message)>;
  ~TKvLocalTask() override;

  // The task message (not owned) and the completion hook; set before Start.
  TKvCustomMessage* Message = nullptr;
  TDoneEvent OnDone;
  // Asks the task to end (it then reports E_CN_THREAD_TERMINATED where it waits).
  void RequestStop();
  bool StopRequested() const { return FCancel.load(); }

  // The task for a message (nil for a message that is no local task).
  static std::unique_ptr<TKvLocalTask> ForMessage(TKvCustomMessage* message);

 protected:
  explicit TKvLocalTask(std::string name);
  void Execute() override;
  virtual void Run() = 0;
  void Log(const std::string& what);
  std::atomic<bool> FCancel{false};
};

// Sends Command and hands back every reply heard as ModuleList.
class TKvBroadcastThread : public TKvLocalTask {
 public:
  TKvBroadcastThread();
  ~TKvBroadcastThread() override;

 protected:
  void Run() override;
};

// Reads one module's settings (Configure False) or writes them (True).
class TKvIPConfigThread : public TKvLocalTask {
 public:
  TKvIPConfigThread();
  ~TKvIPConfigThread() override;
  // The request text (settings enciphered); empty with ResultCode set when a
  // value cannot be sent.
  static std::string BuildRequest(TKvIPConfigMessage& m);
  // True when the replies answer the request (the message's result set).
  static bool CheckReply(TKvIPConfigMessage& m, const std::string& text);

 protected:
  void Run() override;
};

class TKvLookupDNSThread : public TKvLocalTask {
 public:
  TKvLookupDNSThread();
  ~TKvLookupDNSThread() override;

 protected:
  void Run() override;

 private:
  uint32_t RequestHLK(TKvQueryDNSMessage& m, bool mayRedirect);
  uint32_t MatchSite(TKvQueryDNSMessage& m, const void* json, const std::string& model, bool mayRedirect);
  uint32_t LookupHTTP(TKvQueryDNSMessage& m);
};

class TKvHearthRegisterThread : public TKvLocalTask {
 public:
  TKvHearthRegisterThread();
  ~TKvHearthRegisterThread() override;
  // The plain query ("mac=...&pe=...&ps=...&tp=...&na=...&id=...&pa=..."); false
  // when a value holds '&', '=' or a control character.
  static bool BuildPlainQuery(TKvHearthRegisterMessage& m, std::string& query);
  // "k=<word as hex>&qs=<enciphered query as hex>" for a given request word.
  static std::string EncipherQuery(const std::string& plain, const std::string& requestWord,
                                   const std::string& registrationWord);
  // The answer digit's result code (-1: no digit); kAnswerUnchanged for 9,
  // which leaves the message's result as it was.
  static constexpr uint32_t kAnswerUnchanged = 0xFFFFFFFFu;
  static uint32_t AnswerResult(int digit);

 protected:
  void Run() override;
};

}  // namespace netmoor
