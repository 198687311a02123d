// The variable-length legacy panel handler (PID 0004): every command and
// answer carries its own length (byte 1, or bytes 1-2 for the record and
// firmware-upgrade transfers 0xC8/0xC0) and ends in the checksum (the 8-bit
// sum on a direct line, the Dallas/Maxim CRC-8 over a modem). It is the root
// stack the panel manager builds for the variable stack type, and the inner
// handler of the NK730 variable stack. Identification, connection and log-in
// are the base's 37-byte commands.
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/pids/pid0004_pravik.h"

namespace netmoor {

// The record and firmware-upgrade commands carry at most this many data bytes.
inline constexpr int32_t kPID0004MaxRecordData = 512;

class TPID0004_PravikVariable : public TPID0004_Pravik {
 public:
  explicit TPID0004_PravikVariable(TPIDXXXX_Protocol_Config* config);
  ~TPID0004_PravikVariable() override;

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void ReinitChannelFilterStartSequence(int32_t value) override;
  void DoChannelFilterGetStartSequence(TKvChannelFilter& filter) override;

  bool UpgradeStopped() const { return fUpgradeStopped; }
  // Bytes kept from one Process call to the next (direct lines).
  TKvMemoryStream& Leftover() { return *fLeftover; }

 protected:
  uint32_t Prepare_ConfigureConnectionParams(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process_TerminateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) override;

 private:
  struct TPreprocess {
    uint8_t Command = 0;
    bool Disconnect = false;
    bool Error = false;
    bool LiveEvent = false;
    bool Discarded = false;
  };

  uint32_t BuildCommand(TKvCustomMessage* message, bool& built);
  uint32_t Preprocess(TKvMemoryStream& input, TKvCustomMessage* message, int32_t expected, TPreprocess& out);
  bool GetCommandFromMsg(TKvCustomMessage* message, int32_t expected, uint8_t command, uint8_t byte1) const;
  uint32_t Dispatch(uint8_t command, TKvCustomMessage* message);
  // The common answer rule: ResultCode := the checksum over the answer's own
  // length; a bad one logs "<routine> CHECKSUM ERROR" and gives E_CN_UNPACK_FAIL.
  uint32_t CheckAnswer(TKvCustomMessage* message, const char* routine, int64_t length);
  uint32_t AnswerLength() const;
  uint32_t ProcessRead(TKvCustomMessage* message, const char* routine, bool queueCopy);
  uint32_t ProcessRecordTransfer(TKvCustomMessage* message, uint8_t action);
  uint32_t ProcessFirmwareUpgradeRequest(TKvCustomMessage* message);
  uint32_t ProcessReadBufferedEvents(TKvCustomMessage* message);
  uint32_t ProcessReadliveEvents();

  std::unique_ptr<TKvMemoryStream> fLeftover;
  bool fUpgradeStopped = false;
};

// Registers the variable stack type and the NK730 variable stack's inner handler (once).
void RegisterPID0004VariableStacks();

}  // namespace netmoor
