// Channel filters: collect the bytes a serial or modem link delivers in
// arbitrary pieces and cut out one complete packet at a time for the protocol
// stack that owns the filter. The channel borrows the filter and calls
// FilterChannel until Done; each S_CN_RESULT_CHANNEL_FILTER leaves a packet in
// ValidPacket.
//
// Every collection is bounded (kFilterMaxCollected): a filter that would hold
// more drops what it cannot use instead of growing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/persistent.h"

namespace netmoor {

inline constexpr uint32_t S_CN_RESULT_CHANNEL_FILTER = 0x05000400u;
inline constexpr uint32_t S_CN_RESULT_CHANNEL_MORE_DATA = 0x05000401u;
inline constexpr uint32_t E_CN_RESULT_CHANNEL_FILTER = 0x85000400u;

// Modem answers of the SMS filter.
inline constexpr uint32_t S_CN_MODEM_READY_FOR_TEXT = 0x05000301u;
inline constexpr uint32_t S_CN_MODEM_SMS_SENT = 0x05000302u;
inline constexpr uint32_t S_CN_MODEM_OK = 0x05000303u;
inline constexpr uint32_t S_CN_MODEM_SIM_PIN = 0x05000304u;
inline constexpr uint32_t S_CN_MODEM_CSQ = 0x05000305u;
inline constexpr uint32_t S_CN_MODEM_OTHER = 0x05000306u;

// The most bytes any filter keeps collected.
inline constexpr int64_t kFilterMaxCollected = 0x10000 + 1248;
// The smallest CorvaneNetwork frame: SOF, PID, LEN, SRL, DSL and the CRC.
inline constexpr int32_t kCNFrameMinSize = 9;

class TKvChannelFilter;
using TKvFilterNotify = std::function<void(TKvChannelFilter& sender)>;
using TKvCalculateCheckSum =
    std::function<void(TKvChannelFilter& sender, TKvMemoryStream& stream, bool& isValidCheckSum, bool isError)>;
using TKvValidPacketLength =
    std::function<void(TKvChannelFilter& sender, int32_t packetLength, int32_t& maxRxPacketLength)>;

// Moves the bytes after offset + count down to offset and shortens the
// stream by count; nothing for count <= 0; clears it when count covers it.
void DeleteBytes(platform::TMemoryStream& stream, int64_t offset, int64_t count);

class TKvChannelFilter : public TKvPersistent {
  KV_DECLARE_CLASS(TKvChannelFilter)
 public:
  TKvChannelFilter();
  ~TKvChannelFilter() override;

  // Done is set True on entry; False asks the channel to call again with the
  // same stream. Continue asks the serial read loop to keep reading.
  virtual uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                                 bool& cont);
  virtual uint32_t ResetFilter();

  int32_t FrameMaxSize = 0;
  int32_t ExpectedCount = 0;
  int32_t StartPos = -1;
  TKvChannelType ChannelType = TKvChannelType::ctChannelSerial;
  TKvMemoryStream& ValidPacket() { return *FValidPacket; }
  TKvMemoryStream& FilterPacket() { return *FFilterPacket; }

  TKvFilterNotify OnChannelFilterGetStartSequence;
  TKvCalculateCheckSum OnCalculateCheckSum;
  TKvFilterNotify OnChannelInvalidData;
  TKvValidPacketLength OnValidPacketLength;

 protected:
  // Raises OnCalculateCheckSum over ValidPacket; the answer (True without a handler).
  bool CheckSum(bool isError);

  std::unique_ptr<TKvMemoryStream> FValidPacket;
  std::unique_ptr<TKvMemoryStream> FFilterPacket;
};

// CorvaneNetwork frame: SOF 0xDE, PID, LEN (the whole frame) at offset 3.
class TKvCNChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvCNChannelFilter)
 public:
  TKvCNChannelFilter();
  ~TKvCNChannelFilter() override;
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  TKvMemoryStream& Overflow() { return *FOverflow; }

 private:
  void ReadHeader(platform::TMemoryStream& stream);
  void IdentifyPotentialSOF(platform::TMemoryStream& stream);
  std::unique_ptr<TKvMemoryStream> FOverflow;
};

// Legacy panel protocol: serial reads pass whole; over a modem the stack
// gives the start sequence and the expected count of the answer it awaits.
class TKvPID0004ChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvPID0004ChannelFilter)
 public:
  TKvPID0004ChannelFilter();
  ~TKvPID0004ChannelFilter() override;
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;

  TKvMemoryStream& ValidStartSequence() { return *FValidStartSequence; }
  TKvMemoryStream& ErrorSequence() { return *FErrorSequence; }
  int32_t ErrorExpectedCount = 0;

 private:
  uint32_t ModemFilter(platform::TMemoryStream& stream);
  uint32_t PacketFound(int32_t count, bool isError);
  std::unique_ptr<TKvMemoryStream> FValidStartSequence;
  std::unique_ptr<TKvMemoryStream> FErrorSequence;
};

// Protocol detection on a direct link: 37 bytes from the first 0x72.
class TKvAutoDetectChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvAutoDetectChannelFilter)
 public:
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;
  bool Started = false;
};

// Protocol detection over a modem: legacy panel, CorvaneNetwork and
// event-driven detectors, each with its own collection.
class TKvAutoDetectModemChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvAutoDetectModemChannelFilter)
 public:
  TKvAutoDetectModemChannelFilter();
  ~TKvAutoDetectModemChannelFilter() override;
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;
  virtual uint32_t PacketFound(int32_t count, bool isError);

  uint32_t StackPID0004(platform::TMemoryStream& stream);
  uint32_t StackCorvaneNetwork(platform::TMemoryStream& stream);
  uint32_t StackEventDrivenProtocol(platform::TMemoryStream& stream);

 private:
  std::unique_ptr<TKvMemoryStream> FCNPacket;
  std::unique_ptr<TKvMemoryStream> FEDPacket;
  int64_t FCNCandidate = -1;
};

// GSM modem output: modem answers, and SMS reports ("H6." up to CR LF).
class TKvSMSChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvSMSChannelFilter)
 public:
  TKvSMSChannelFilter();
  ~TKvSMSChannelFilter() override;
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;
  uint32_t ParseSerialInput(const std::string& text);
  static uint32_t ClassifyModemAnswer(const std::string& text);

  std::string From;
  TKvMemoryStream& SmsStream() { return *FSmsStream; }

 private:
  std::unique_ptr<TKvMemoryStream> FSmsStream;
};

// AutSoft reporting: serial reads pass whole.
class TKvAutSoftChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvAutSoftChannelFilter)
 public:
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;
  std::string From;
};

// Central-station frame: 32-bit length at offset 3.
class TKvPID002AChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvPID002AChannelFilter)
 public:
  TKvPID002AChannelFilter();
  ~TKvPID002AChannelFilter() override;
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;
  uint32_t ExpectedLength = 0;
  TKvMemoryStream& Collected() { return *FCollected; }

 private:
  std::unique_ptr<TKvMemoryStream> FCollected;
};

// Event-driven frame: 0xDD, PID 0x11 (variable-length word), 16-bit total
// length; resynchronisation over garbage; "NO CARRIER" on a modem.
class TKvPID0011EventDrivenChannelFilter : public TKvChannelFilter {
  KV_DECLARE_CLASS(TKvPID0011EventDrivenChannelFilter)
 public:
  TKvPID0011EventDrivenChannelFilter();
  ~TKvPID0011EventDrivenChannelFilter() override;
  uint32_t FilterChannel(platform::TMemoryStream* stream, bool& done, TKvChannelType channelType,
                         bool& cont) override;
  uint32_t ResetFilter() override;

  bool AppendInput = true;
  std::string CarrierText;
  TKvMemoryStream& Collected() { return *FCollected; }

  // The count of bytes dropped from the start of the collection.
  int64_t Resynchronize();
  bool DetectNoCarrier();

 private:
  // The frame length L when the collection starts with a complete frame, else -1.
  int32_t CompleteFrameLength();
  std::unique_ptr<TKvMemoryStream> FCollected;
};

}  // namespace netmoor
