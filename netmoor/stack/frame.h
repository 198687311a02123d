// The CorvaneNetwork frame: SOF 0xDE, PID, LEN (the whole frame), SRL, DSL,
// the two routing blocks, the payload and a CRC-16 (0xA001, 0xFFFF, low
// byte first); the frame layer alone and the standard frame stack with its
// PID children.
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint8_t kFrameSOF = 0xDE;
inline constexpr int32_t kFrameOverhead = 9;

class TPIDXXXX_Frame : public TPIDXXXX_Protocol {
 public:
  explicit TPIDXXXX_Frame(TPIDXXXX_Protocol_Config* config);
  // Wraps the whole payload stream into WorkStream (rewound).
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Checks one whole frame; on S_OK CurrentPID is its PID and WorkStream the payload.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

  TByteArray TxSourceRoute;
  TByteArray RxSourceRoute;
  TByteArray TxDestinationRoute;
  TByteArray RxDestinationRoute;
};

// A child that reads live-event packets (PIDs 0021 and 0023).
class IKvLiveEventsProcessor {
 public:
  virtual ~IKvLiveEventsProcessor() = default;
  virtual uint32_t ProcessLiveEvents(uint16_t pid, TKvMemoryStream* stream, TKvCustomMessage* message) = 0;
};

// The standard stack: the frame layer and the handlers of PIDs 0000, 0001,
// 0002 (or 0024), 0004, 000C, 0021 (or 0023) and 002A. A child whose handler
// is not registered stays empty: messages of its family cannot be sent
// (E_CN_PACK_FAIL) and its packets are not served (E_CN_UNKNOWN_PID).
class TPIDXXXX_Frame_Stack : public TPIDXXXX_Protocol_Stack {
 public:
  explicit TPIDXXXX_Frame_Stack(TPIDXXXX_Protocol_Config* config);
  ~TPIDXXXX_Frame_Stack() override;

  // Makes the stack's packet filter (a CorvaneNetwork filter of MaxPacketSize).
  void Initialize() override;
  void DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                 TKvMemoryStream* stream) override;
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  TPIDXXXX_Protocol* FindHandler(TKvCustomMessage* message) override;
  bool AnswerBelongsTo(const TKvMemoryStream& answer, TKvCustomMessage* request, const TKvMemoryStream* sent) override;
  uint32_t PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Cuts whole frames out of socket reads; the rest waits for the next read.
  void CutRead(platform::TMemoryStream& read,
               std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) override;
  void ResetRead() override;

  TPIDXXXX_Frame& Frame() { return *FFrame; }
  // The child of a slot (0000, 0001, 0002, 0004, 000C, 0021, 002A); nil when empty.
  TPIDXXXX_Protocol* Child(uint16_t slot) const;

 protected:
  std::unique_ptr<TPIDXXXX_Frame> FFrame;
  std::unique_ptr<TPIDXXXX_Protocol> F0000, F0001, F0002, F0004, F000C, F0021, F002A;
  // Collects socket reads (the channel's filter serves serial and modem links).
  std::unique_ptr<TKvCNChannelFilter> FReadFilter;
};

}  // namespace netmoor
