// The connection to an IP module over TCP (media 1, 2 and 3): directly to the
// module's address, or through a TURN relay after a look-up of the module.
// Every exchange is one module frame (moduleframe.h); the module passes
// command 0 through to the panel behind it. Jobs run on the connection's own
// worker; TxRxRaw and SendRaw run on the caller's thread but hold the job
// slot meanwhile, so they never overlap a job.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ostrel/firmware/modulelink.h"
#include "ostrel/firmware/moduleframe.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "platform/turn_client.h"

namespace ostrel {

// Default look-up endpoints of the home service.
inline constexpr const char* kDefaultLookupHost = "lookup.corvane.com";
inline constexpr const char* kDefaultRestBaseUrl = "https://hlk.corvane.com/v1";

class TConnectionIP : public TModuleLink {
 public:
  // Job codes of FTask.
  enum : int32_t {
    tkConnect = 1,
    tkReconnect = 2,
    tkLogin = 4,
    tkSetBaud = 5,
    tkDisconnect = 7,
    // Module commands that callers ask for, run on the worker as well (and tkPassThroughSetup).
    tkKeepAliveRequest = 9,
  };

  TConnectionIP();
  ~TConnectionIP() override;

  const char* ClassName() const override { return "TConnectionIP"; }
  const char* ParentClassName() const override { return "TConnection"; }

  uint8_t Connect() override;
  uint8_t Reconnect() override;
  uint8_t Login() override;
  uint8_t SetBaudRate() override;
  // Only the buffers and the exchange type are used; type 2 wants a reply
  // payload beginning with 0, type 3 only receives (and stays stored).
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t exchangeType,
               uint8_t command) override;
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resSuccess;
  }
  // Sends the bytes (a frame beginning 0xAA is enciphered when encryption is
  // on) and reads one frame; receive gets the whole frame, deciphered.
  uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) override;
  uint8_t SendRaw(TComBuffer* buffer) override;
  uint8_t SendKeepAliveRequest() override;
  // FStopping := 1; a running job's sockets are closed and the job is waited for.
  uint8_t Abort() override;
  uint8_t Disconnect() override;
  uint8_t CloseMedium() override;

  // The session key in use (password key before log-in).
  TSessionKey SessionKey() const { return FSessionKey; }

  platform::TTCPBlockSocket FDataSocket;
  platform::TTCPBlockSocket FControlSocket;
  uint8_t FKeepAliveOn = 0;
  std::atomic<uint8_t> FSocketError{0};
  platform::ShortString FLookupHost = kDefaultLookupHost;
  platform::ShortString FRestBaseUrl = kDefaultRestBaseUrl;
  int32_t FApplicationNumber = 3;
  int32_t FLookupTimeout = 60000;
  std::string FLookupErrorText;
  int32_t FLookupErrorCode = 0;
  int32_t FLookupPort = 80;
  uint8_t FLoginRefused = 0;
  std::array<uint8_t, 4> FTurnConnectionId{};
  // The exchange type of the last TxRx (3: module commands only receive).

  // ---- settings of the look-up and the relay --------------------------------------
  // Long-term TURN credentials, used when the relay asks for them (from the
  // library's named settings when the connection is made).
  std::string FTurnUserName;
  std::string FTurnPassword;
  // Hosts that a look-up reply may send the next query ("hlkuri", at most
  // once) or the relay ("turnuri") to; others are ignored.
  std::vector<std::string> FLookupAllowedHosts;
  // Trusted roots of the HTTPS look-up (PEM file); empty: the system's store.
  std::string FLookupCaFile;
  // The plain-HTTP look-up is tried after a fruitless HTTPS one only when set.
  uint8_t FAllowPlainLookup = 0;

  // Due time of the relay refresh for an allocation lifetime (seconds): a
  // minute before it ends, but never less than half the lifetime nor 1 s.
  static int64_t TurnRefreshDueMs(int32_t lifetimeSeconds);

 protected:
  uint8_t RunJob() override;
  void KeepAliveTimerFired() override;

  // Look-up and relay steps (ipturn.cpp); on the worker.
  uint8_t LookUpModule();
  uint8_t HttpsLookup();
  uint8_t HttpLookup();
  uint8_t OpenTurnRelay();
  uint8_t TurnRefresh();

  // One module frame from the data socket within ms: 2 (FBufferIn the
  // payload, FBufferIn2 the frame), 3 malformed, 4 nothing complete in time
  // or the socket closed, 6 stopped, 63 the refusal frame.
  uint8_t Recv(uint32_t ms);
  uint8_t Transact(uint8_t command, int32_t timeoutMs, uint8_t argument);
  uint8_t SendFrame(uint8_t command, int32_t timeoutMs, uint8_t argument);

 private:
  bool EncryptionOn() { return ModuleLinkEncrypted(*this); }
  bool SocketCanWrite(platform::TBlockSocket& socket);
  // count bytes into buffer before the tick deadline: 2, 4 (time-out or
  // closed), 6 (stopped).
  uint8_t ReadExactly(platform::TBlockSocket& socket, uint8_t* buffer, int32_t count, uint32_t start, uint32_t ms);
  uint8_t SendAll(platform::TBlockSocket& socket, const uint8_t* data, int64_t count);
  uint8_t SerialPrefix() const;
  void Pause(uint32_t ms);

  uint8_t JobConnect(bool reconnect);
  uint8_t OpenTransport();
  uint8_t JobLogin();
  uint8_t JobDisconnect();
  uint8_t ModuleLogin();
  uint8_t ModuleLogout();
  uint8_t KeepAliveRequest();
  uint8_t StartKeepAlive();
  uint8_t StopKeepAlive();
  uint8_t SetBaudStep();
  uint8_t PassThroughSetup();

  TSessionKey FSessionKey{};
  // Frames of the running command carry a password or a key: dumps show the header only.
  bool FRedact = false;
  // Set by Abort: ends the pauses between the log-in steps.
  platform::TEvent FAbortEvent{true, false};
  std::atomic<bool> FCancelLookup{false};
  std::unique_ptr<platform::TTurnClient> FTurn;

  // One look-up reply for one module type: 2 found, 3 not, 157 a new base.
  uint8_t ReadSiteReply(const nlohmann::json& reply, const std::string& type, bool mayRedirect);
  void ReadRedirects(const nlohmann::json& object, uint8_t& result, bool mayRedirect);
  bool AllowedHost(const std::string& host) const;
  void ArmRefresh();
};

// Registers TConnectionIP for media 1, 2 and 3 (also done when this unit is linked in).
void RegisterIPConnection();

}  // namespace ostrel
