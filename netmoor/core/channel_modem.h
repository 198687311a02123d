// The modem channel: the serial channel with a Hayes-style modem on the port.
// Until the carrier is up the received bytes are modem answers reported to
// the owner; once connected the stack's filter cuts them into packets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_serial.h"

namespace netmoor {

inline constexpr uint32_t S_CN_RESULT_MODEM_CONFIG_OK = 0x05000101u;
inline constexpr uint32_t S_CN_RESULT_MODEM_DIAL_CONNECT = 0x05000102u;
inline constexpr uint32_t S_CN_RESULT_MODEM_DIAL_OK = 0x05000103u;
inline constexpr uint32_t S_CN_RESULT_MODEM_RING_ANSWER = 0x05000104u;
inline constexpr uint32_t E_CN_RESULT_MODEM_CONFIG_ERROR = 0x85000101u;
inline constexpr uint32_t E_CN_RESULT_MODEM_BUSY = 0x85000102u;
inline constexpr uint32_t E_CN_RESULT_MODEM_NODIALTONE = 0x85000103u;
inline constexpr uint32_t E_CN_RESULT_MODEM_CONFIG_NOCARRIER = 0x85000104u;
inline constexpr uint32_t E_CN_RESULT_MODEM_DIAL_ERROR = 0x85000105u;
// The called side did not answer.
inline constexpr uint32_t E_CN_RESULT_MODEM_NOANSWER = 0x85000106u;

enum TKvModemStatus : uint8_t {
  msIdle = 0,
  msCommand = 1,
  msWaitForCall = 2,
  msDialing = 3,
  msConnected = 4,
  msEscaping = 7,
  msHangingUp = 8,
};

// The GSM modem's answer code for one read's text.
uint32_t ClassifyGPRSAnswer(const std::string& text);

class TKvChannelModem : public TKvChannelSerial {
 public:
  using TModemEvent = std::function<void(TKvChannelModem& sender, uint32_t code, const std::string& text)>;

  // The loop ends before this object goes.
  ~TKvChannelModem() override {
    Terminate();
    StopThread();
  }

  // Each returns 0, or E_INVALIDARG without a message (Configure: E_FAIL for
  // a string that is not to be sent).
  int32_t Configure(const TKvChannel_ModemConfigureMessage* message);
  int32_t Dial(const TKvChannel_ModemDialMessage* message);
  int32_t WaitForCall(const TKvChannel_ModemWaitForCallMessage* message);
  int32_t SetCommandMode(const TKvChannel_ModemSetCommandModeMessage* message);
  int32_t Hangup(const TKvChannel_ModemHangupMessage* message);

  // The phase a command about to be written leads to.
  uint8_t ClassifyCommand(const std::string& text) const;
  // One read of a data modem's answer; the code of the answer completed.
  uint32_t ProcessModemAnswer(platform::TMemoryStream* stream);
  // Bytes of answer text kept while they match nothing (at most kModemAnswerKept).
  size_t PendingAnswerSize() const { return fModemAnswerString.size(); }
  static constexpr size_t kModemAnswerKept = 1024;

  void SetFilter(TKvChannelFilter* filter) override;
  bool ExecuteFilter(platform::TMemoryStream* stream) override;
  bool BeforeExecuteWrite(platform::TStream* stream) override;
  bool ExecuteWrite(bool force) override;

  std::atomic<uint32_t> ATCharacterDelay{0};
  std::atomic<uint8_t> ModemStatus{msIdle};
  std::atomic<uint32_t> RingCount{0};
  std::atomic<uint32_t> NbRingsToAnswer{0};
  bool GPRSMode = false;
  uint8_t DialingCondition = 0;

  TModemEvent OnModemCommands;
  TModemEvent OnModemUnrequested;
  TModemEvent OnSMSSent;
  TModemEvent OnModemReadyToSMS;

 protected:
  friend class TKvChannel;
  TKvChannelModem();
  TKvChannelType FilterType() const override { return TKvChannelType::ctChannelModem; }
  bool ProcessReceivedBytes(platform::TMemoryStream* stream);
  bool ExecuteWriteUsingInterByteDelay();
  void QueueText(const std::string& text);

  std::string fModemAnswerString;
};

}  // namespace netmoor
