// PID 002D, file transfer on the newer devices: listing, opening, reading,
// writing, closing, deleting, copying and describing a device's files, one
// request per packet or page-wise streams, the device's own notices, and the
// batches that open a file, move it in packets and close it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/family_handler.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {

inline constexpr uint32_t S_PID002D_OK = 0x02002D00u;
inline constexpr uint32_t E_PID002D_GENERAL_FAILURE = 0x82002D00u;
inline constexpr uint32_t E_PID002D_INVALID_COMMAND = 0x82002D01u;
inline constexpr uint32_t E_PID002D_INVALID_DESTINATION = 0x82002D02u;
inline constexpr uint32_t E_PID002D_INVALID_LENGTH = 0x82002D03u;
inline constexpr uint32_t E_PID002D_INVALID_FILENAME = 0x82002D04u;
inline constexpr uint32_t E_PID002D_INVALID_ADDRESS = 0x82002D05u;
// The event-driven stack's "more packets of this answer follow".
inline constexpr uint32_t S_PID002D_STREAMING = 0x02011101u;

// Commands.
inline constexpr uint8_t kPID002DGetFileList = 0x00;
inline constexpr uint8_t kPID002DFileOpen = 0x01;
inline constexpr uint8_t kPID002DFileClose = 0x02;
inline constexpr uint8_t kPID002DFileRead = 0x03;
inline constexpr uint8_t kPID002DFileWrite = 0x04;
inline constexpr uint8_t kPID002DFileDelete = 0x05;
inline constexpr uint8_t kPID002DGetFileDetails = 0x06;
inline constexpr uint8_t kPID002DCopyFile = 0x07;
inline constexpr uint8_t kPID002DFileReadStream = 0x08;
inline constexpr uint8_t kPID002DFileWriteStream = 0x09;
inline constexpr uint8_t kPID002DFileOpenReadCloseStream = 0x0A;
// An answer's byte is the command's with bit 7 set.
inline constexpr uint8_t kPID002DAnswer = 0x80;

// Device result bytes.
inline constexpr uint8_t csPID002D_ResultCode_OK = 0x00;
inline constexpr uint8_t csPID002D_ResultCode_UnknownFile = 0x81;
inline constexpr uint8_t csPID002D_ResultCode_FileAlreadyInUse = 0x82;
inline constexpr uint8_t csPID002D_ResultCode_FileOverflow = 0x83;
inline constexpr uint8_t csPID002D_ResultCode_ErrorReading = 0x84;
inline constexpr uint8_t csPID002D_ResultCode_ErrorWriting = 0x85;
inline constexpr uint8_t csPID002D_ResultCode_InsufficientRights = 0x86;
inline constexpr uint8_t csPID002D_ResultCode_BadFileCRC = 0x87;
inline constexpr uint8_t csPID002D_ResultCode_NotLogIn = 0x88;
inline constexpr uint8_t csPID002D_ResultCode_Busy = 0x89;

// Text of a device result byte ("UNKNOWN RESULT CODE" for any other).
std::string GetCommandResultCodeText(uint8_t code);
std::string PID002DResultCodeToStr(uint32_t code);

// ---- Single requests -----------------------------------------------------------------------------

class TKvPID002D_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002D_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID002D_Message)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, TransactionId, 0)
  KV_MSG_PROPERTY(uint8_t, CommandResultCode, 0)
  KV_MSG_PROPERTY(int32_t, WaitTimeBeforeSendingNextPacket, 0)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

// A notice the device sends by itself (the handler makes it from a refusal).
class TKvPID002D_NotifyMessage : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID002D_NotifyMessage)
  KV_MSG_CTOR_ASSIGN(TKvPID002D_NotifyMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, CommandResultCode, 0)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
};

// Declares a single request of the family: constructor, Assign, no description.
#define KV_PID002D_REQUEST(Cls)  \
  KV_DECLARE_CLASS(Cls)          \
  KV_MSG_CTOR_ASSIGN(Cls)        \
 public:                         \
  std::string GetDescription() const override { return {}; }

class TKvPID002D_GetFileListMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_GetFileListMessage)
  KV_MSG_PROPERTY(uint16_t, TotalNumberOfFiles, 0)
  KV_MSG_PROPERTY(uint16_t, FileNumberStart, 0)
  KV_MSG_PROPERTY(uint16_t, FileNumberCount, 0)
};

class TKvPID002D_FileOpenMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileOpenMessage)
  KV_MSG_PROPERTY(uint8_t, FileModeMask, 0)
  KV_SHORTSTRING_PROPERTY(FileName)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
};

class TKvPID002D_FileCloseMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileCloseMessage)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
};

class TKvPID002D_FileReadMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileReadMessage)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
  KV_MSG_PROPERTY(uint32_t, FileReadStartAddress, 0)
  KV_MSG_PROPERTY(uint16_t, FileReadLength, 0)
  KV_MSG_PROPERTY(uint32_t, StartAddress, 0)
  KV_MSG_PROPERTY(uint16_t, RecType, 0)
  KV_MSG_PROPERTY(uint16_t, RecordNo, 0)
  KV_MSG_PROPERTY(uint16_t, FGID, 0)
  KV_MSG_PROPERTY(uint16_t, FGIDOffset, 0)
  KV_MSG_PROPERTY(uint8_t, FGIDLen, 0)
  KV_MSG_PROPERTY(uint8_t, DataType, 0)
};

class TKvPID002D_FileWriteMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileWriteMessage)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
  KV_MSG_PROPERTY(uint32_t, FileWriteStartAddress, 0)
  KV_MSG_PROPERTY(uint16_t, FileWriteLength, 0)
  KV_MSG_PROPERTY(uint32_t, FileTotalSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileMaxSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileHeaderSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileTimeStamp, 0)
};

class TKvPID002D_FileDeleteMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileDeleteMessage)
  KV_SHORTSTRING_PROPERTY(FileName)
};

// Owns the file's sub-block counters (one byte each, at most 255 streamed).
class TKvPID002D_GetFileDetailsMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_GetFileDetailsMessage)
  KV_SHORTSTRING_PROPERTY(FileName)
  KV_MSG_PROPERTY(uint32_t, FileSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileHeaderSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileMaxSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileTimeStamp, 0)
  KV_MSG_PROPERTY(uint8_t, FileOptions, 0)
  KV_MSG_PROPERTY(uint16_t, FileSubBlockCounterRange, 0)
  KV_MSG_PROPERTY(uint8_t, NumberOfSubBlockCounter, 0)
 public:
  ~TKvPID002D_GetFileDetailsMessage() override;
  TKvMemoryStream& SubBlockCounters() { return *FSubBlockCounters; }
  const TKvMemoryStream& SubBlockCounters() const { return *FSubBlockCounters; }
  // The data form, then the counters' bytes as they are.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FSubBlockCounters;
};

class TKvPID002D_CopyFileMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_CopyFileMessage)
  KV_MSG_PROPERTY(uint8_t, DestinationCount, 0)
  KV_SHORTSTRING_PROPERTY(FileName)
  KV_SHORTSTRING_PROPERTY(FileNameCopy)
};

class TKvPID002D_FileReadStreamMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileReadStreamMessage)
  KV_MSG_PROPERTY(uint32_t, FileReadStreamTotalLength, 0)
  KV_MSG_PROPERTY(uint32_t, FileReadStreamTotalLengthReceived, 0)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
  KV_MSG_PROPERTY(uint32_t, FileReadStartAddress, 0)
  KV_MSG_PROPERTY(uint16_t, FileReadLength, 0)
};

// One packet of a page-wise write; expects an acknowledgement.
class TKvPID002D_FileWriteStreamMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileWriteStreamMessage)
  KV_MSG_PROPERTY(uint32_t, FileWriteStreamTotalLengthSent, 0)
  KV_MSG_PROPERTY(uint32_t, FileWriteStreamTotalLength, 0)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
  KV_MSG_PROPERTY(uint32_t, FileWriteStartAddress, 0)
  KV_MSG_PROPERTY(uint16_t, FileWriteLength, 0)
  KV_MSG_PROPERTY(uint32_t, FileTotalSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileMaxSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileHeaderSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileTimeStamp, 0)
};

// The properties of the one-request reads of a whole file or of a range.
#define KV_PID002D_OPEN_READ_CLOSE_PROPERTIES              \
  KV_MSG_PROPERTY(uint32_t, FileReadStartAddress, 0)        \
  KV_MSG_PROPERTY(uint32_t, FileReadStreamTotalLength, 0)   \
  KV_SHORTSTRING_PROPERTY(FileName)                         \
  KV_MSG_PROPERTY(uint32_t, FileReadStreamTotalLengthReceived, 0) \
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)                  \
  KV_MSG_PROPERTY(uint16_t, FileReadLength, 0)

class TKvPID002D_FileOpenReadCloseStreamMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileOpenReadCloseStreamMessage)
  KV_PID002D_OPEN_READ_CLOSE_PROPERTIES
};

class TKvPID002D_FileOpenReadCloseRangeMessage : public TKvPID002D_Message {
  KV_PID002D_REQUEST(TKvPID002D_FileOpenReadCloseRangeMessage)
  KV_PID002D_OPEN_READ_CLOSE_PROPERTIES
};

// ---- Batches ----------------------------------------------------------------------------------------

// The properties of the two write batches.
#define KV_PID002D_WRITE_BATCH_PROPERTIES                      \
  KV_MSG_PROPERTY(uint8_t, Command, 0)                          \
  KV_MSG_PROPERTY(uint8_t, TransactionId, 0)                    \
  KV_MSG_PROPERTY(uint8_t, CommandResultCode, 0)                \
  KV_MSG_PROPERTY(uint32_t, FileWriteStreamTotalLengthSent, 0)  \
  KV_MSG_PROPERTY(uint32_t, FileWriteStreamTotalLength, 0)      \
  KV_MSG_PROPERTY(uint32_t, FileWriteStartAddress, 0)           \
  KV_MSG_PROPERTY(uint16_t, FileWriteLength, 0)                 \
  KV_MSG_PROPERTY(uint32_t, FileTotalSize, 0)                   \
  KV_MSG_PROPERTY(uint32_t, FileMaxSize, 0)                     \
  KV_MSG_PROPERTY(uint32_t, FileHeaderSize, 0)                  \
  KV_MSG_PROPERTY(uint32_t, FileTimeStamp, 0)                   \
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)                      \
  KV_MSG_PROPERTY(uint8_t, FileModeMask, 0)                     \
  KV_SHORTSTRING_PROPERTY(FileName)                             \
  KV_MSG_PROPERTY(uint16_t, PacketMaxWritableLength, 0)         \
  KV_MSG_PROPERTY(bool, Updated, false)

// A batch of open, transfer items and close: before each turn the handle of
// its completed open item goes into the pending items (S_OK, or E_FAIL when
// the open failed; the pending items are then left as they are).
#define KV_PID002D_BATCH(Cls)                                  \
  KV_DECLARE_CLASS(Cls)                                        \
  KV_MSG_CTOR_ASSIGN(Cls)                                      \
 public:                                                       \
  std::string GetDescription() const override { return {}; }  \
  uint32_t ApplyOpenResult() override;

// Open, write-stream packets, close.
class TKvPID002D_FileOpenWriteCloseStreamMessage : public TKvBatchMessage, public IKvSteppedBatch {
  KV_PID002D_BATCH(TKvPID002D_FileOpenWriteCloseStreamMessage)
  KV_PID002D_WRITE_BATCH_PROPERTIES
};

// Open, write packets, close. Its retry settings are the inherited ones
// (the same values at creation), which Assign copies with the rest.
class TKvPID002D_FileOpenWriteCloseMessage : public TKvBatchMessage, public IKvSteppedBatch {
  KV_PID002D_BATCH(TKvPID002D_FileOpenWriteCloseMessage)
  KV_PID002D_WRITE_BATCH_PROPERTIES
 public:
  // Makes the open item, one write item per PacketMaxWritableLength bytes
  // read from the stream (from its start) and the close item; S_PID002D_OK.
  // E_CN_PACK_FAIL, with no items, for no stream, an empty or oversized one,
  // no packet size, no header, no name or a mode other than 2 or 3, and for
  // a stream that gives fewer bytes than its size.
  uint32_t SplitStream(platform::TStream* stream, int32_t waitTime, int32_t closeTime);
};

// Open, read or read-stream packets, close. HeaderData is not made with the
// batch and is never copied.
class TKvPID002D_FileReadDataMessage : public TKvBatchMessage, public IKvSteppedBatch {
  KV_PID002D_BATCH(TKvPID002D_FileReadDataMessage)
  KV_MSG_PROPERTY(uint8_t, Command, 0)
  KV_MSG_PROPERTY(uint8_t, TransactionId, 0)
  KV_MSG_PROPERTY(uint8_t, CommandResultCode, 0)
  KV_MSG_PROPERTY(uint16_t, FileHandle, 0)
  KV_MSG_PROPERTY(uint8_t, FileModeMask, 0)
  KV_SHORTSTRING_PROPERTY(FileName)
  KV_MSG_PROPERTY(uint32_t, FileTotalSize, 0)
  KV_MSG_PROPERTY(uint32_t, FileMaxSize, 0)
  KV_MSG_PROPERTY(uint16_t, PacketMaxReadableLength, 0)
  KV_MSG_PROPERTY(uint32_t, FileHeaderSize, 0)
  KV_MSG_PROPERTY(bool, Updated, false)
 public:
  ~TKvPID002D_FileReadDataMessage() override;
  platform::TMemoryStream* HeaderData() const { return FHeaderData.get(); }
  void SetHeaderData(std::unique_ptr<platform::TMemoryStream> data) { FHeaderData = std::move(data); }

 private:
  std::unique_ptr<platform::TMemoryStream> FHeaderData;
};

#undef KV_PID002D_REQUEST
#undef KV_PID002D_BATCH

// The size of a file's header from its first bytes: 7 + 14 x n for a
// version-1 header, 12 + 14 x n for a version-2 one (n = byte 6), else 0.
uint32_t ReadFileHeaderSize(platform::TStream& stream);

// ---- Handler ----------------------------------------------------------------------------------------

// One request per Prepare, written into the stream given; Process reads the
// answer into the pending message. A device refusal keeps its result byte in
// CommandResultCode and fails the request.
class TKvPID002D_FileTransfer : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TKvPID002D_FileTransfer(TPIDXXXX_Protocol_Config* config);
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;

 protected:
  uint32_t ProcessAnswer(TKvMemoryStream& stream, TKvCustomMessage& message);
  // A refusal notice to the client.
  void Notify(const TKvCustomMessage& request, uint8_t command, uint8_t result, uint16_t handle);
};

// Registers the classes, the family, its code names and the handler of PID
// 002D (once).
void RegisterPID002DFamily();

}  // namespace netmoor
