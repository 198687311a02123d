// The connection to a GPRS communicator that the host reaches (medium 4): the
// module frames of the IP connection, handed to the host window one at a
// time (WM_QUILLON_RETRIEVING_DATA_TO_SEND, sent) and answered through
// PassDataReceived; plus the call-back request that asks the communicator to
// call the PC back. Event frames that the communicator sends on its own are
// skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ostrel/firmware/modulelink.h"
#include "ostrel/firmware/moduleframe.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/sync.h"

namespace ostrel {

inline constexpr platform::UINT WM_QUILLON_RETRIEVING_DATA_TO_SEND = 6724;
inline constexpr platform::UINT WM_GPRS_RESTART_SCAN = 6925;
inline constexpr platform::UINT WM_GPRS_RESTART_TRANSFER = 6926;

class TConnectionGPRS : public TModuleLink {
 public:
  enum : int32_t { tkSetBaud = 5, tkDisconnect = 7, tkKeepAlive = 9 };  // with the module link's
  // Reply wait of every exchange (also TComParameters::Timeout).
  static constexpr uint32_t kReplyWaitMs = 18000;
  // The worker's keep-alive pass when nothing else happens.
  static constexpr uint32_t kIdleKeepAliveMs = 10000;
  // How long one hand-over to the host waits before a stop is looked at again.
  static constexpr uint32_t kHandOverSliceMs = 100;

  TConnectionGPRS();
  ~TConnectionGPRS() override;

  const char* ClassName() const override { return "TConnectionGPRS"; }
  const char* ParentClassName() const override { return "TConnection"; }

  // The connect state: 2, or 63 for the object's life once a refusal came.
  uint8_t Connect() override { return FConnectState; }
  uint8_t Reconnect() override { return resSuccess; }
  uint8_t Login() override { return resSuccess; }
  uint8_t SetBaudRate() override;
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t exchangeType,
               uint8_t command) override;
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resSuccess;
  }
  uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) override;
  uint8_t SendRaw(TComBuffer* buffer) override;
  uint8_t SendKeepAliveRequest() override;
  uint8_t Abort() override;
  uint8_t Disconnect() override;
  uint8_t CloseMedium() override {
    FOpen = 0;
    return resSuccess;
  }

  // The call-back request to the PC's address and port (16 bytes, CRC-16
  // last) handed to the host. Returns 2 (10 while an exchange runs).
  uint8_t Send_ModuleCallBackRequest();

  // ---- the host's side (the library's exports call these) --------------------------
  // Copies the frame waiting for the host into stream (position 0) when the
  // manager's current connection is a GPRS link.
  static void RetrieveDataToSend(TConnectionManager& manager, platform::TStream* stream);
  // Delivers the communicator's answer to the current GPRS link when it has
  // no undelivered answer; otherwise the bytes are dropped. True when taken.
  static bool PassDataReceived(TConnectionManager& manager, const uint8_t* data, int64_t size);

  uint8_t FKeyTaken = 0;
  std::atomic<uint8_t> FConnectState{resSuccess};

 protected:
  uint8_t RunJob() override;
  void HostDataArrived() override;
  void KeepAliveTimerFired() override { KeepAlivePass(); }
  void JobWaitTimedOut() override { KeepAlivePass(); }
  uint32_t JobWaitLimit() const override { return kIdleKeepAliveMs; }

 private:
  void KeepAlivePass();
  void TakeSessionKey();
  bool Encrypted();
  uint8_t SendViaQuillon(const TComBuffer& frame);
  // One answer within the budget that began at start: 2, 3, 4, 6 or 63.
  uint8_t WaitReply(uint32_t start);
  uint8_t SendReceive(uint8_t command, uint8_t argument, int32_t timeoutMs);
  uint8_t OneByteCommand(uint8_t command, uint8_t argument, uint8_t wanted);
  uint8_t KeepAliveRequest();
  uint8_t JobSetBaud();
  uint8_t JobDisconnect();
  void Pause(uint32_t ms);

  TSessionKey FSessionKey{};
  std::mutex FHostLock;  // FBufferOut while the host reads it, FBufferIn while it writes it
  platform::TEvent FReplyEvent{true, false};
  platform::TEvent FAbortEvent{true, false};
};

// Registers TConnectionGPRS for medium 4 (the library does so when it is loaded).
void RegisterGPRSConnection();

}  // namespace ostrel
