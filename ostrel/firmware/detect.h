// Detection of a product on the current connection: the identify request
// (command 0x72) at each rate of a rate list until a valid answer comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "ostrel/firmware/protocol.h"
#include "platform/sync.h"

namespace ostrel {

// Progress of a detection step: owner data, value 1, value 2, relay flag,
// value 3, value 4. Without a TURN relay: port, rate, 0, value 3, value 4;
// with one: TURN port, 0, 1, value 3, value 4.
using TDetectProgress =
    std::function<void(void* ownerData, int32_t value1, int32_t value2, uint8_t relay, int32_t value3, int32_t value4)>;

// Exchange settings of the identify attempts.
inline constexpr int32_t kSerialIdentifyTimeoutMs = 250;
inline constexpr int32_t kSerialIdentifyPauseMs = 100;
inline constexpr int32_t kIPAnswerTimeoutMs = 2000;
inline constexpr int32_t kIPAnswerTimeoutSlowMs = 4500;  // media 3 and 4
inline constexpr int32_t kIPAttempts = 3;

class TDetect {
 public:
  TDetect();
  TDetect(const TDetect&) = delete;
  TDetect& operator=(const TDetect&) = delete;

  // Sets (true) or resets (false) the running event; the owner's stop
  // request resets it.
  void SetRunning(bool running);
  // False once cancelled: the running event reset, or the owner's stop flag set.
  bool IsRunning() const { return FRunning.IsSet() && !(FStopFlag && FStopFlag->load()); }

  // By the medium of the current connection's parameters: 0 serial; 1-3 IP;
  // 4 GPRS; 5 network library; other media (and no connection) 3. Returns 2
  // found (the answer is in FCommand), 3 nothing found, 6 stopped (also
  // when cancelled between two attempts), or the connection's last result.
  uint8_t Detect();
  uint8_t DetectSerial();
  uint8_t DetectIP();
  uint8_t DetectGPRS();
  uint8_t DetectCN();

  int32_t FStartBaudIndex = 0;
  TCommand72 FCommand;
  TComBufferCheckSum FSumCheck;
  TComBuffer FRequest;
  TComBuffer FAnswer;
  TDetectProgress OnProgress;
  void* FProgressOwner = nullptr;  // passed as the owner data of OnProgress
  // The owner's stop flag, when it has one: a stop asked for before the
  // detection began cancels it as well.
  const platform::TStopFlag* FStopFlag = nullptr;

 private:
  void Progress(int32_t value3, int32_t value4);
  uint8_t DetectNetworkRates(bool gprs);

  platform::TEvent FRunning{true, false};
};

}  // namespace ostrel
