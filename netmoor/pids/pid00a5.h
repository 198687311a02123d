// PID 00A5, the boot loader of the newer bus devices: the message vocabulary
// (bus query, programming, pages, FPGA steps, statistics, the boot-update
// request) and the handler that turns the two entry requests, enter
// programming and request boot update, into boot-loader packets.
#pragma once

#include <cstdint>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"

namespace netmoor {

inline constexpr uint32_t S_PID00A5_OK = 0x0200A500u;
inline constexpr uint32_t E_PID00A5_GENERAL_FAILURE = 0x8200A500u;
inline constexpr uint32_t E_PID00A5_INVALID_COMMAND = 0x8200A501u;
inline constexpr uint32_t E_PID00A5_INVALID_DESTINATION = 0x8200A502u;
inline constexpr uint32_t E_PID00A5_INVALID_LENGTH = 0x8200A503u;
inline constexpr uint32_t E_PID00A5_ERROR_CHECKSUM = 0x8200A504u;

// Boot-loader packets: start byte, 16-bit length (header and checksum
// included), command, data, 8-bit sum of all bytes before it.
inline constexpr uint8_t kPID00A5Start = 0xA5;
inline constexpr uint8_t kPID00A5EnterProgramming = 0x30;
inline constexpr uint8_t kPID00A5Answer = 0x34;
inline constexpr int32_t kPID00A5EnterPacket = 17;
inline constexpr int32_t kPID00A5EnterAnswer = 18;
inline constexpr int32_t kPID00A5BootUpdateAnswer = 19;
// The length's high byte is written as 0: a name of at most 236 characters.
inline constexpr int32_t kPID00A5MaxFileName = 0xFF - 19;

std::string PID00A5ResultCodeToStr(uint32_t code);

class TKvPID00A5_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID00A5_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID00A5_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

#define KV_PID00A5_MESSAGE(Cls) \
  KV_DECLARE_CLASS(Cls)         \
  KV_MSG_CTOR_ASSIGN(Cls)

// The identity of a target device and processor.
#define KV_PID00A5_TARGET              \
  KV_SHORTSTRING_PROPERTY(SerialNumber) \
  KV_MSG_PROPERTY(uint8_t, FamilyID, 0)  \
  KV_MSG_PROPERTY(uint8_t, ProductID, 0) \
  KV_MSG_PROPERTY(uint8_t, ProcessorID, 0) \
  KV_MSG_PROPERTY(uint8_t, ChecksumID, 0)

class TKvPID00A5_KeepAliveMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_KeepAliveMessage)
};

class TKvPID00A5_UnlockParallelProgrammingMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_UnlockParallelProgrammingMessage)
};

// Page data travel in Data.
class TKvPID00A5_WriteCmdMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_WriteCmdMessage)
  KV_MSG_PROPERTY(uint16_t, PageNumber, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_BusQueryLocalBusMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_BusQueryLocalBusMessage)
  KV_PID00A5_TARGET
  KV_MSG_PROPERTY(uint8_t, BinType, 0)
  KV_MSG_PROPERTY(uint8_t, ProcessorSelection, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_EnterProgrammingMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_EnterProgrammingMessage)
  KV_PID00A5_TARGET
  KV_MSG_PROPERTY(uint8_t, BinType, 0)
  KV_MSG_PROPERTY(uint8_t, ProcessorSelection, 0)
  KV_MSG_PROPERTY(uint8_t, TimeoutBeforeCpuReset, 0)
  KV_MSG_PROPERTY(uint8_t, EncryptionType, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
  KV_MSG_PROPERTY(uint8_t, MaxBaudRate, 0)
  KV_MSG_PROPERTY(uint16_t, BufferSize, 0)
  KV_MSG_PROPERTY(uint8_t, FlashEraseTime, 0)
  KV_MSG_PROPERTY(uint8_t, FlashWriteTime, 0)
  KV_MSG_PROPERTY(uint8_t, BootloaderVersion, 0)
  KV_MSG_PROPERTY(uint8_t, BootloaderRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootloaderBuild, 0)
};

// The request that makes a device start its boot update (command 0x30 too).
class TKvPID00A5_RequestBootUpdateMessage : public TKvPID00A5_EnterProgrammingMessage {
  KV_PID00A5_MESSAGE(TKvPID00A5_RequestBootUpdateMessage)
  KV_MSG_PROPERTY(bool, RequestBootUpdateWithFileName, false)
  KV_SHORTSTRING_PROPERTY(FileName)
  KV_MSG_PROPERTY(uint8_t, BootLoaderBaudRateConnection, 0)
};

class TKvPID00A5_WriteBroadcastCmdMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_WriteBroadcastCmdMessage)
  KV_MSG_PROPERTY(uint16_t, PageNumber, 0)
};

class TKvPID00A5_ValidateProgrammingMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_ValidateProgrammingMessage)
  KV_PID00A5_TARGET
  KV_MSG_PROPERTY(uint16_t, GlobalCRC, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_ExitBootloaderMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_ExitBootloaderMessage)
};

class TKvPID00A5_ExitBootloaderFromPanelMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_ExitBootloaderFromPanelMessage)
};

class TKvPID00A5_GetStatusOfFlashEraseMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_GetStatusOfFlashEraseMessage)
  KV_PID00A5_TARGET
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_SetBaudRateMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_SetBaudRateMessage)
  KV_MSG_PROPERTY(uint8_t, BaudRate, 0)
};

class TKvPID00A5_BootloaderIPRequestInfoMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_BootloaderIPRequestInfoMessage)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
  KV_MSG_PROPERTY(uint8_t, BootMode, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPVersion, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPRevision, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPBuild, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPDate, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPMonth, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPCentury, 0)
  KV_MSG_PROPERTY(uint8_t, BootIPYear, 0)
  KV_MSG_PROPERTY(uint8_t, FutureUse1, 0)
  KV_MSG_PROPERTY(uint8_t, FutureUse2, 0)
};

class TKvPID00A5_FPGAEnterProgrammingMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAEnterProgrammingMessage)
  KV_PID00A5_TARGET
  KV_MSG_PROPERTY(uint8_t, BinType, 0)
  KV_MSG_PROPERTY(uint8_t, ProcessorSelection, 0)
  KV_MSG_PROPERTY(uint8_t, BusProgramming, 0)
  KV_MSG_PROPERTY(uint32_t, FPGAIDRequested, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
  KV_MSG_PROPERTY(uint8_t, MaxBaudRate, 0)
  KV_MSG_PROPERTY(uint16_t, BufferSize, 0)
  KV_MSG_PROPERTY(uint8_t, FPGAInitializeTime, 0)
  KV_MSG_PROPERTY(uint8_t, FPGAAuthenticateTime, 0)
  KV_MSG_PROPERTY(uint8_t, FPGAEraseTime, 0)
  KV_MSG_PROPERTY(uint8_t, FPGAWriteTime, 0)
  KV_MSG_PROPERTY(uint8_t, FPGAVerifyTime, 0)
  KV_MSG_PROPERTY(uint8_t, FPGALockTime, 0)
};

class TKvPID00A5_FPGAInitializeMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAInitializeMessage)
  KV_MSG_PROPERTY(uint16_t, GuiBsrPatternBitsFromSTAPLFile, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_FPGAAuthenticateMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAAuthenticateMessage)
  KV_MSG_PROPERTY(uint16_t, PageNumber, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

// Created with the authenticate code; nothing sends it.
class TKvPID00A5_FPGAEraseMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAEraseMessage)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_FPGAProgramMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAProgramMessage)
  KV_MSG_PROPERTY(uint16_t, PageNumber, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_FPGAVerifyMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAVerifyMessage)
  KV_MSG_PROPERTY(uint16_t, PageNumber, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_FPGALockMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGALockMessage)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_FPGAExitProgrammingMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAExitProgrammingMessage)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_FPGAProcessValidationMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_FPGAProcessValidationMessage)
  KV_PID00A5_TARGET
  KV_MSG_PROPERTY(uint8_t, FreeByte, 0)
  KV_MSG_PROPERTY(uint8_t, ProcessorSelection, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

class TKvPID00A5_StatisticMessage : public TKvPID00A5_Message {
  KV_PID00A5_MESSAGE(TKvPID00A5_StatisticMessage)
  KV_MSG_PROPERTY(uint16_t, SubCmd, 0)
  KV_MSG_PROPERTY(uint8_t, Action, 0)
  KV_MSG_PROPERTY(uint16_t, NbBytesSubCmd, 0)
  KV_MSG_PROPERTY(uint8_t, AnswerResult, 0)
};

#undef KV_PID00A5_MESSAGE
#undef KV_PID00A5_TARGET

// The serial number's 4 bytes: 1 to 8 characters padded on the right with
// '0' to 8 hex digits, two per byte, first digits first; any other length
// gives zeros. Strict: a character that is no hex digit raises
// EConvertError; else it counts as 0.
void PID00A5SerialBytes(const std::string& serial, bool strict, uint8_t out[4]);

// Writes the two entry requests into the stream given; reads the answer
// (given without its start byte) into the pending message.
class TPID00A5_Bootloader : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TPID00A5_Bootloader(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
};

// Registers the classes, the family, its code names and the handler of PID
// 00A5 (once).
void RegisterPID00A5Family();

}  // namespace netmoor
