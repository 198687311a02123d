// The legacy panel handlers (PID 0004): the base runs the opening of a legacy
// session (identification, connection, installer or end-user log-in, the
// panel's error answers) and the checksum of every command and answer; the
// 37-byte handler is the root stack the panel manager builds for the 37-byte
// protocol. Every command the base builds is 37 bytes, the checksum last:
// the 8-bit sum on a direct line, the Dallas/Maxim CRC-8 over a modem.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_kinds.h"
#include "netmoor/stack/stack_types.h"

namespace netmoor {

inline constexpr int32_t kPID0004CommandSize = 37;
// The length of the panel's error answer.
inline constexpr int32_t kPID0004ErrorSize = 5;
// The short command and answer block over a modem.
inline constexpr int32_t kPID0004ModemSize = 5;
// The most data bytes one write of the 37-byte protocol carries.
inline constexpr int32_t kPID0004MaxWriteData = 64;
// Queued over a modem for an answer whose command carries status bits.
inline constexpr uint32_t kPID0004ModemErrorNotice = 0x06000001u;

// CRC-8, reflected polynomial 0x8C, initial value 0, no final XOR.
uint8_t PID0004Crc8(const uint8_t* data, int64_t count);
// The 8-bit sum.
uint8_t PID0004Sum8(const uint8_t* data, int64_t count);
// The high and low four bits of a legacy byte (the first byte's high bits are
// the command class).
constexpr uint8_t GetCommand(uint8_t b) { return b & 0xF0; }
constexpr uint8_t GetCommandLow(uint8_t b) { return b & 0x0F; }
// Two upper-case hexadecimal digits per byte.
std::string PID0004HexByte(uint8_t b);
// The panel-code conversion: an empty text (after trimming) gives "0000"; a
// text of 4 characters is copied until an 'A' or 'a' (excluded), '0' written
// as 'A' and a blank as '0'; any other length gives an empty text.
std::string ConvertPanelId(const std::string& text);

class TPID0004_Pravik : public TPIDXXXX_Protocol, public IKvConnectionParamsStack, public IKvModemLinkHandler {
 public:
  explicit TPID0004_Pravik(TPIDXXXX_Protocol_Config* config);
  ~TPID0004_Pravik() override;

  // Makes the TKvPID0004ChannelFilter (of the modem kind over a modem) and
  // connects its start-sequence and checksum questions to this handler.
  void Initialize() override;
  uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag) override;
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void DoChannelFilterGetStartSequence(TKvChannelFilter& filter) override;
  void DoCalculateCheckSum(TKvChannelFilter& filter, TKvMemoryStream& stream, bool& valid, bool isError) override;

  // The checksum of all bytes but the last into the last byte: S_PID0004_OK,
  // or E_PID0004_ERROR_CHECKSUM when the stream has no byte to hold it.
  virtual uint32_t SetCheckSum(TKvMemoryStream* stream);
  virtual uint32_t SetCheckSumCRC8(TKvMemoryStream* stream);
  virtual uint32_t SetCheckSumSum8(TKvMemoryStream* stream);
  // Byte length - 1 against the checksum of the bytes before it: S_PID0004_OK
  // or E_PID0004_ERROR_CHECKSUM (also for a stream shorter than length).
  virtual uint32_t VerifyCheckSum(TKvMemoryStream* stream, int64_t length);
  virtual uint32_t VerifyCheckSumCRC8(TKvMemoryStream* stream, int64_t length);
  virtual uint32_t VerifyCheckSumSum8(TKvMemoryStream* stream, int64_t length);

  bool OverModem() const { return fOverModem; }
  // Also sets the kind of the filter made already.
  void SetOverModem(bool value);
  void SetModemLink(bool overModem) override { SetOverModem(overModem); }
  bool OverNK730() const { return fOverNK730; }
  void SetOverNK730(bool value) { fOverNK730 = value; }
  TKvPID0004_COMSessionDescriptor& Session() { return *fCOMSession; }
  TKvMemoryStream& Packet() { return *fPID004Packet; }
  int32_t LastExpectedLength() const { return fLastExpectedLength; }
  int32_t LastExpectedCommand() const { return fLastExpectedCommand; }

 protected:
  virtual uint32_t Process_Unsolicited(TKvMemoryStream* packet, const uint8_t head[2]);
  virtual uint32_t Prepare_PanelIdentify(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process_PanelIdentify(TKvMemoryStream* packet, TKvCustomMessage* message);
  virtual uint32_t Prepare_ConfigureConnectionParams(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Prepare_InitiateConnection(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process_InitiateConnection(TKvMemoryStream* packet, TKvCustomMessage* message);
  virtual uint32_t Prepare_Login(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process_Login(TKvMemoryStream* packet, TKvCustomMessage* message);
  virtual uint32_t Prepare_LoginInstaller(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process_LoginInstaller(TKvMemoryStream* packet, TKvCustomMessage* message);
  virtual uint32_t Prepare_LoginEndUser(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process_LoginEndUser(TKvMemoryStream* packet, TKvCustomMessage* message);
  virtual uint32_t Process_Error(TKvMemoryStream* packet, TKvCustomMessage* message);
  virtual uint32_t Process_TerminateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) = 0;

  // Ends a Prepare step: the work stream rewound, the packet cleared, the
  // awaited answer set; the checksum's result.
  uint32_t FinishCommand(int32_t expectedLength, int32_t expectedCommand);
  // Takes the session's connection parameters (the panel id and password as
  // given); over a modem also the panel's details from a whole login block.
  // Nothing is sent: the work stream and packet are cleared.
  uint32_t ApplyConnectionParams(const TKvPID0004_ConfigureConnectionParams& m, const std::string& panelId,
                                 const std::string& password, int32_t confirmationLength);
  // Starts a 37-byte command in the work stream (all zero).
  void StartCommand();
  // The message awaiting an answer: the one given, else the first PID 0004
  // message held in process.
  TKvCustomMessage* FindAwaiting(TKvCustomMessage* message);
  // A TKvPID0004_Progress for an item of a batch (nothing for another message).
  void RaiseProgress(TKvCustomMessage* message);

  bool fOverModem = false;
  bool fOverNK730 = false;
  std::unique_ptr<TKvPID0004_COMSessionDescriptor> fCOMSession;
  std::unique_ptr<TKvMemoryStream> fPID004Packet;
  std::unique_ptr<TKvMemoryStream> fPID004Buffer;
  // Read by the channel filter's questions on the channel's thread.
  std::atomic<int32_t> fLastExpectedLength{0};
  std::atomic<int32_t> fLastExpectedCommand{-1};
};

// The 37-byte legacy handler as the root stack: it applies the session's
// connection parameters, opens the session through the base, builds every
// fixed-block command (time, controls, reads, writes, event pointer, special
// actions, records, disconnect) and collects answers of the awaited length
// (live events of 37 bytes, and of LiveEventsSize when nothing is awaited)
// before checking and dispatching them by their command class. Error answers
// are taken at their own five bytes. Over a modem most commands are 5-byte
// blocks; a command whose fields do not fit its block gets a block of its
// fields and the checksum.
class TPID0004_Pravik37 : public TPID0004_Pravik {
 public:
  explicit TPID0004_Pravik37(TPIDXXXX_Protocol_Config* config);

  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  void ReinitChannelFilterStartSequence(int32_t value) override;
  void DoChannelFilterGetStartSequence(TKvChannelFilter& filter) override;

 protected:
  uint32_t Prepare_ConfigureConnectionParams(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Prepare_TerminateConnection(TKvMemoryStream* stream, TKvCustomMessage* message);
  uint32_t Process_TerminateConnection(TKvMemoryStream* packet, TKvCustomMessage* message) override;

  // The commands of the fixed-block protocol; false in `built` for a message
  // none of them takes.
  uint32_t Prepare_Command(TKvCustomMessage* message, bool& built);
  uint32_t Prepare_SetPanelTime(TKvCustomMessage* message);
  uint32_t Prepare_Control(TKvCustomMessage* message);
  uint32_t Prepare_ReadCPProgramming(TKvCustomMessage* message);
  uint32_t Prepare_WriteCPProgramming(TKvCustomMessage* message);
  uint32_t Prepare_SaveEventPointer(TKvCustomMessage* message);
  uint32_t Prepare_RecordTransfer(TKvCustomMessage* message);
  uint32_t Prepare_SpecialAction(TKvCustomMessage* message);

  // A whole answer in the packet by its command class; `byBase` when the
  // base took it (it reports the message received itself).
  uint32_t Process_Answer(TKvMemoryStream* stream, TKvCustomMessage* message, bool& byBase);
  uint32_t Process_SetPanelTime(TKvCustomMessage* message);
  uint32_t Process_Control(TKvCustomMessage* message);
  uint32_t Process_Read(TKvCustomMessage* message);
  uint32_t Process_Write(TKvCustomMessage* message);
  uint32_t Process_WriteCPProgrammingWithPreemptiveRead_StepRead(TKvCustomMessage* message);
  uint32_t Process_SaveEventPointer(TKvCustomMessage* message);
  uint32_t Process_SpecialAction(TKvCustomMessage* message);
  uint32_t Process_RecordTransfer(TKvCustomMessage* message);
  uint32_t Process_ReadLiveEvents();

 private:
  // A block of max(length, fields + 1) bytes, zero where no field is, the
  // checksum last; the answer awaited; the checksum's result.
  uint32_t PutBlock(const std::vector<uint8_t>& fields, int32_t length, int32_t expectedLength,
                    int32_t expectedCommand);
  // 5 over a modem, else 37.
  int32_t ShortLength() const { return fOverModem ? kPID0004ModemSize : kPID0004CommandSize; }
  // The common end of an answer: ResultCode := the checksum over `length`;
  // a bad one logs "<routine> CHECKSUM ERROR" and gives E_CN_UNPACK_FAIL (the
  // message stays open), an echo that does not match gives
  // E_CN_STACK_UNEXPECTED_COMMAND; otherwise the message is completed.
  uint32_t CheckAnswer(TKvCustomMessage* message, const char* routine, int64_t length, bool echo,
                       bool complete = true);
};

// Registers the legacy stacks with the panel manager's stack registry.
void RegisterPID0004Stacks();

// A legacy stack as the registry's choice: over a modem it takes the modem's
// checksum and a 30 s session kept alive.
TKvStackChoice LegacyStackChoice(std::unique_ptr<TPID0004_Pravik> stack, const TKvStackSelection& selection);

}  // namespace netmoor
