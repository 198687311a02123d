// PID 002E, forwarding: a device forwards a message of another PID, or raw
// data, to a module named by routing blocks and returns the module's answer
// behind the same header. The handler writes the forward header and checks
// the header of answers; what follows it is the forwarded payload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID002E_OK = 0x02002E00u;
inline constexpr uint32_t E_PID002E_GENERAL_FAILURE = 0x82002E00u;
inline constexpr uint32_t E_PID002E_INVALID_COMMAND = 0x82002E01u;
inline constexpr uint32_t E_PID002E_INVALID_DESTINATION = 0x82002E02u;
inline constexpr uint32_t E_PID002E_INVALID_LENGTH = 0x82002E03u;

class TKvPID002E_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002E_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID002E_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, MIT_DST, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN_DST, 0)
  KV_MSG_PROPERTY(uint8_t, MIT_SRC, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN_SRC, 0)
 public:
  ~TKvPID002E_Message() override;
  TKvMemoryStream& MID_DST() { return *FMID_DST; }
  TKvMemoryStream& MID_SRC() { return *FMID_SRC; }
  const TKvMemoryStream& MID_DST() const { return *FMID_DST; }
  const TKvMemoryStream& MID_SRC() const { return *FMID_SRC; }
  // Type in the high nibble, block length in the low one.
  uint8_t DestinationRouting() const { return static_cast<uint8_t>((FMIT_DST << 4) | (FMLEN_DST & 0x0F)); }
  uint8_t SourceRouting() const { return static_cast<uint8_t>((FMIT_SRC << 4) | (FMLEN_SRC & 0x0F)); }
  std::string GetResultCodeText(int32_t code) const override;
  // After the stream message's data: both routing blocks (count, bytes).
  void WriteData(TKvWriter& writer) override;
  void ReadData(TKvReader& reader) override;

 private:
  std::unique_ptr<TKvMemoryStream> FMID_DST;
  std::unique_ptr<TKvMemoryStream> FMID_SRC;
};

class TKvPID002E_PIDForwardMessage : public TKvPID002E_Message {
  KV_DECLARE_CLASS(TKvPID002E_PIDForwardMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002E_PIDForwardMessage)
  KV_MSG_PROPERTY(uint16_t, SubPID, 0)
};

class TKvPID002E_RawDataForwardMessage : public TKvPID002E_Message {
  KV_DECLARE_CLASS(TKvPID002E_RawDataForwardMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002E_RawDataForwardMessage)
  KV_MSG_PROPERTY(uint8_t, Timeout, 0)
};

std::string PID002EResultCodeToStr(uint32_t code);

class TKvPID002E_Forward : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TKvPID002E_Forward(TPIDXXXX_Protocol_Config* config);
  // Appends the forward header to the stream.
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // Checks the answer header against the pending message; on success the
  // stream is left after the header (at the forwarded payload).
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

void RegisterPID002EFamily();

}  // namespace netmoor
