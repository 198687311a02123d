#include "netmoor/pids/pid002d.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/result_codes.h"
#include "platform/sysutils.h"

namespace netmoor {

// ---- Texts ----------------------------------------------------------------------------------------

std::string GetCommandResultCodeText(uint8_t code) {
  switch (code) {
    case csPID002D_ResultCode_OK: return "OK";
    case csPID002D_ResultCode_UnknownFile: return "UNKNOWN FILE";
    case csPID002D_ResultCode_FileAlreadyInUse: return "FILE ALREADY IM USE";
    case csPID002D_ResultCode_FileOverflow: return "FILE OVERFLOW";
    case csPID002D_ResultCode_ErrorReading: return "ERROR READING";
    case csPID002D_ResultCode_ErrorWriting: return "ERROR WRITING";
    case csPID002D_ResultCode_InsufficientRights: return "INSUFFICIENT RIGHTS";
    case csPID002D_ResultCode_BadFileCRC: return "BAD FILE CRC";
    case csPID002D_ResultCode_NotLogIn: return "NOT LOG IN";
    case csPID002D_ResultCode_Busy: return "BUSY";
    default: return "UNKNOWN RESULT CODE";
  }
}

std::string PID002DResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID002D_GENERAL_FAILURE: return "E_PID002D_GENERAL_FAILURE";
    case E_PID002D_INVALID_COMMAND: return "E_PID002D_INVALID_COMMAND";
    case E_PID002D_INVALID_DESTINATION: return "E_PID002D_INVALID_DESTINATION";
    case E_PID002D_INVALID_LENGTH: return "E_PID002D_INVALID_LENGTH";
    case E_PID002D_INVALID_FILENAME: return "E_PID002D_INVALID_FILENAME";
    case E_PID002D_INVALID_ADDRESS: return "E_PID002D_INVALID_ADDRESS";
    default: return {};
  }
}

// ---- Messages ---------------------------------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvPID002D_Message, TKvStreamMessage, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FTransactionId>("TransactionId", 0),
                   KvProp<&M::FCommandResultCode>("CommandResultCode", 0),
                   KvProp<&M::FWaitTimeBeforeSendingNextPacket>("WaitTimeBeforeSendingNextPacket", 0))

std::string TKvPID002D_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID002DResultCodeToStr, code, *this);
}

KV_IMPLEMENT_PROPS(TKvPID002D_NotifyMessage, TKvStreamMessage, KvProp<&M::FCommand>("Command", 0),
                   KvProp<&M::FCommandResultCode>("CommandResultCode", 0), KvProp<&M::FFileHandle>("FileHandle", 0))

// A request: its table, Assign, and a constructor that sets its command.
#define KV_PID002D_IMPLEMENT(Cls, CommandCode, ...)                   \
  KV_IMPLEMENT_OWN_PROPERTIES(Cls, TKvPID002D_Message, __VA_ARGS__)    \
  Cls::Cls() {                                                         \
    ApplyDefaults(*this, OwnProperties());                             \
    FCommand = CommandCode;                                            \
  }

#define KV_NAME_PROP(Name) KvStrProp<&M::F##Name, &M::Set##Name>(#Name)

KV_PID002D_IMPLEMENT(TKvPID002D_GetFileListMessage, kPID002DGetFileList,
                     KvProp<&M::FTotalNumberOfFiles>("TotalNumberOfFiles", 0),
                     KvProp<&M::FFileNumberStart>("FileNumberStart", 0),
                     KvProp<&M::FFileNumberCount>("FileNumberCount", 0))
KV_PID002D_IMPLEMENT(TKvPID002D_FileOpenMessage, kPID002DFileOpen, KvProp<&M::FFileModeMask>("FileModeMask", 0),
                     KV_NAME_PROP(FileName), KvProp<&M::FFileHandle>("FileHandle", 0))
KV_PID002D_IMPLEMENT(TKvPID002D_FileCloseMessage, kPID002DFileClose, KvProp<&M::FFileHandle>("FileHandle", 0))
KV_PID002D_IMPLEMENT(TKvPID002D_FileReadMessage, kPID002DFileRead, KvProp<&M::FFileHandle>("FileHandle", 0),
                     KvProp<&M::FFileReadStartAddress>("FileReadStartAddress", 0),
                     KvProp<&M::FFileReadLength>("FileReadLength", 0), KvProp<&M::FStartAddress>("StartAddress", 0),
                     KvProp<&M::FRecType>("RecType", 0), KvProp<&M::FRecordNo>("RecordNo", 0),
                     KvProp<&M::FFGID>("FGID", 0), KvProp<&M::FFGIDOffset>("FGIDOffset", 0),
                     KvProp<&M::FFGIDLen>("FGIDLen", 0), KvProp<&M::FDataType>("DataType", 0))
KV_PID002D_IMPLEMENT(TKvPID002D_FileWriteMessage, kPID002DFileWrite, KvProp<&M::FFileHandle>("FileHandle", 0),
                     KvProp<&M::FFileWriteStartAddress>("FileWriteStartAddress", 0),
                     KvProp<&M::FFileWriteLength>("FileWriteLength", 0),
                     KvProp<&M::FFileTotalSize>("FileTotalSize", 0), KvProp<&M::FFileMaxSize>("FileMaxSize", 0),
                     KvProp<&M::FFileHeaderSize>("FileHeaderSize", 0),
                     KvProp<&M::FFileTimeStamp>("FileTimeStamp", 0))
KV_PID002D_IMPLEMENT(TKvPID002D_FileDeleteMessage, kPID002DFileDelete, KV_NAME_PROP(FileName))
KV_PID002D_IMPLEMENT(TKvPID002D_CopyFileMessage, kPID002DCopyFile,
                     KvProp<&M::FDestinationCount>("DestinationCount", 0), KV_NAME_PROP(FileName),
                     KV_NAME_PROP(FileNameCopy))
KV_PID002D_IMPLEMENT(TKvPID002D_FileReadStreamMessage, kPID002DFileReadStream,
                     KvProp<&M::FFileReadStreamTotalLength>("FileReadStreamTotalLength", 0),
                     KvProp<&M::FFileReadStreamTotalLengthReceived>("FileReadStreamTotalLengthReceived", 0),
                     KvProp<&M::FFileHandle>("FileHandle", 0),
                     KvProp<&M::FFileReadStartAddress>("FileReadStartAddress", 0),
                     KvProp<&M::FFileReadLength>("FileReadLength", 0))

KV_IMPLEMENT_OWN_PROPERTIES(
    TKvPID002D_FileWriteStreamMessage, TKvPID002D_Message,
    KvProp<&M::FFileWriteStreamTotalLengthSent>("FileWriteStreamTotalLengthSent", 0),
    KvProp<&M::FFileWriteStreamTotalLength>("FileWriteStreamTotalLength", 0), KvProp<&M::FFileHandle>("FileHandle", 0),
    KvProp<&M::FFileWriteStartAddress>("FileWriteStartAddress", 0), KvProp<&M::FFileWriteLength>("FileWriteLength", 0),
    KvProp<&M::FFileTotalSize>("FileTotalSize", 0), KvProp<&M::FFileMaxSize>("FileMaxSize", 0),
    KvProp<&M::FFileHeaderSize>("FileHeaderSize", 0), KvProp<&M::FFileTimeStamp>("FileTimeStamp", 0))
TKvPID002D_FileWriteStreamMessage::TKvPID002D_FileWriteStreamMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID002DFileWriteStream;
  FFlowOptions = FlowOpt(moExpectAck);
  FWaitTimeBeforeSendingNextPacket = 65;
}

#define KV_PID002D_OPEN_READ_CLOSE_TABLE                                                 \
  KvProp<&M::FFileReadStartAddress>("FileReadStartAddress", 0),                           \
      KvProp<&M::FFileReadStreamTotalLength>("FileReadStreamTotalLength", 0),             \
      KV_NAME_PROP(FileName),                                                             \
      KvProp<&M::FFileReadStreamTotalLengthReceived>("FileReadStreamTotalLengthReceived", 0), \
      KvProp<&M::FFileHandle>("FileHandle", 0), KvProp<&M::FFileReadLength>("FileReadLength", 0)

KV_PID002D_IMPLEMENT(TKvPID002D_FileOpenReadCloseStreamMessage, kPID002DFileOpenReadCloseStream,
                     KV_PID002D_OPEN_READ_CLOSE_TABLE)
KV_PID002D_IMPLEMENT(TKvPID002D_FileOpenReadCloseRangeMessage, kPID002DFileRead, KV_PID002D_OPEN_READ_CLOSE_TABLE)
#undef KV_PID002D_OPEN_READ_CLOSE_TABLE

// The details message streams its counters after its data form.
KV_IMPLEMENT_CLASS(TKvPID002D_GetFileDetailsMessage, TKvPID002D_Message)
TKvPID002D_GetFileDetailsMessage::TKvPID002D_GetFileDetailsMessage()
    : FSubBlockCounters(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID002DGetFileDetails;
}
TKvPID002D_GetFileDetailsMessage::~TKvPID002D_GetFileDetailsMessage() = default;
std::span<const TKvPropInfo> TKvPID002D_GetFileDetailsMessage::OwnProperties() {
  using M = TKvPID002D_GetFileDetailsMessage;
  static constexpr TKvPropInfo props[] = {
      KV_NAME_PROP(FileName),
      KvProp<&M::FFileSize>("FileSize", 0),
      KvProp<&M::FFileHeaderSize>("FileHeaderSize", 0),
      KvProp<&M::FFileMaxSize>("FileMaxSize", 0),
      KvProp<&M::FFileTimeStamp>("FileTimeStamp", 0),
      KvProp<&M::FFileOptions>("FileOptions", 0),
      KvProp<&M::FFileSubBlockCounterRange>("FileSubBlockCounterRange", 0),
      KvProp<&M::FNumberOfSubBlockCounter>("NumberOfSubBlockCounter", 0)};
  return props;
}
void TKvPID002D_GetFileDetailsMessage::Assign(const TKvPersistent& source) {
  TKvPID002D_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID002D_GetFileDetailsMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FSubBlockCounters->AppendBytes(*s->FSubBlockCounters);
}
void TKvPID002D_GetFileDetailsMessage::WriteData(TKvWriter& writer) {
  // The count travels in one byte: no more counters than it can name.
  const int64_t count = std::min<int64_t>(FSubBlockCounters->Size(), 255);
  FNumberOfSubBlockCounter = static_cast<uint8_t>(count);
  TKvPID002D_Message::WriteData(writer);
  writer.Write(FSubBlockCounters->Memory(), count);
}
void TKvPID002D_GetFileDetailsMessage::ReadData(TKvReader& reader) {
  TKvPID002D_Message::ReadData(reader);
  FSubBlockCounters->Clear();
  const int64_t count = FNumberOfSubBlockCounter;
  if (count > reader.Remaining()) throw platform::EReadError(platform::SReadError);
  FSubBlockCounters->SetSize(count);
  reader.Read(FSubBlockCounters->Memory(), count);
  FSubBlockCounters->SetPosition(0);
}

// ---- Batches ----------------------------------------------------------------------------------------

#define KV_PID002D_WRITE_BATCH_TABLE                                                          \
  KvProp<&M::FCommand>("Command", 0), KvProp<&M::FTransactionId>("TransactionId", 0),           \
      KvProp<&M::FCommandResultCode>("CommandResultCode", 0),                                  \
      KvProp<&M::FFileWriteStreamTotalLengthSent>("FileWriteStreamTotalLengthSent", 0),        \
      KvProp<&M::FFileWriteStreamTotalLength>("FileWriteStreamTotalLength", 0),                \
      KvProp<&M::FFileWriteStartAddress>("FileWriteStartAddress", 0),                          \
      KvProp<&M::FFileWriteLength>("FileWriteLength", 0), KvProp<&M::FFileTotalSize>("FileTotalSize", 0), \
      KvProp<&M::FFileMaxSize>("FileMaxSize", 0), KvProp<&M::FFileHeaderSize>("FileHeaderSize", 0),      \
      KvProp<&M::FFileTimeStamp>("FileTimeStamp", 0), KvProp<&M::FFileHandle>("FileHandle", 0),          \
      KvProp<&M::FFileModeMask>("FileModeMask", 0), KV_NAME_PROP(FileName),                   \
      KvProp<&M::FPacketMaxWritableLength>("PacketMaxWritableLength", 0), KvProp<&M::FUpdated>("Updated", 0)

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002D_FileOpenWriteCloseStreamMessage, TKvBatchMessage, KV_PID002D_WRITE_BATCH_TABLE)
TKvPID002D_FileOpenWriteCloseStreamMessage::TKvPID002D_FileOpenWriteCloseStreamMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID002DFileWriteStream;
  FFileModeMask = 3;
}

KV_IMPLEMENT_OWN_PROPERTIES(TKvPID002D_FileOpenWriteCloseMessage, TKvBatchMessage, KV_PID002D_WRITE_BATCH_TABLE)
TKvPID002D_FileOpenWriteCloseMessage::TKvPID002D_FileOpenWriteCloseMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID002DFileWrite;
  FFileModeMask = 3;
  FRetryTimeout = 1000;
  FRetryIncremental = true;
  FRetryCountMax = 3;
  FWaitPushTimeout = 10000;
  FWaitPushAttempts = 100;
}
#undef KV_PID002D_WRITE_BATCH_TABLE

KV_IMPLEMENT_CLASS(TKvPID002D_FileReadDataMessage, TKvBatchMessage)
TKvPID002D_FileReadDataMessage::TKvPID002D_FileReadDataMessage() {
  ApplyDefaults(*this, OwnProperties());
  FCommand = kPID002DFileRead;
  FFileModeMask = 1;
}
TKvPID002D_FileReadDataMessage::~TKvPID002D_FileReadDataMessage() = default;
std::span<const TKvPropInfo> TKvPID002D_FileReadDataMessage::OwnProperties() {
  using M = TKvPID002D_FileReadDataMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FCommand>("Command", 0),
      KvProp<&M::FTransactionId>("TransactionId", 0),
      KvProp<&M::FCommandResultCode>("CommandResultCode", 0),
      KvProp<&M::FFileHandle>("FileHandle", 0),
      KvProp<&M::FFileModeMask>("FileModeMask", 0),
      KV_NAME_PROP(FileName),
      KvProp<&M::FFileTotalSize>("FileTotalSize", 0),
      KvProp<&M::FFileMaxSize>("FileMaxSize", 0),
      KvProp<&M::FPacketMaxReadableLength>("PacketMaxReadableLength", 0),
      KvProp<&M::FFileHeaderSize>("FileHeaderSize", 0),
      KvProp<&M::FUpdated>("Updated", 0)};
  return props;
}
void TKvPID002D_FileReadDataMessage::Assign(const TKvPersistent& source) {
  TKvBatchMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID002D_FileReadDataMessage*>(&source);
  if (s && s != this) CopyProperties(*this, *s, OwnProperties());
}
#undef KV_NAME_PROP
#undef KV_PID002D_IMPLEMENT

namespace {

// The batch's completed open item: nullptr when there is none.
TKvPID002D_FileOpenMessage* CompletedOpen(const TKvBatchMessage& batch) {
  for (int32_t i = 0; i < batch.OutList().Count(); ++i)
    if (auto* open = dynamic_cast<TKvPID002D_FileOpenMessage*>(batch.OutList().Messages(i))) return open;
  return nullptr;
}

// Steps 1 and 2 of a batch's turn: the open item's handle, or 0 (nothing to
// hand on); `result` gets E_FAIL for a failed open.
template <class TBatch>
uint16_t OpenedHandle(TBatch& batch, uint32_t& result) {
  result = platform::S_OK;
  if (batch.Updated()) return 0;
  TKvPID002D_FileOpenMessage* open = CompletedOpen(batch);
  if (!open) return 0;
  if (CodeFailed(static_cast<uint32_t>(open->ResultCode()))) {
    result = static_cast<uint32_t>(platform::E_FAIL);
    return 0;
  }
  batch.SetFileHandle(open->FileHandle());
  return open->FileHandle();
}

// Hands the handle to the first of the types `item` is; false for none of them.
template <class... TItems>
bool SetItemHandle(TKvCustomMessage* item, uint16_t handle) {
  const auto set = [&](auto* typed) {
    if (!typed) return false;
    typed->SetFileHandle(handle);
    return true;
  };
  return (set(dynamic_cast<TItems*>(item)) || ...);
}

// Steps 1 and 2, then the opened handle into every item of the kinds named.
template <class... TItems, class TBatch>
uint32_t ApplyOpenHandle(TBatch& batch) {
  uint32_t result = platform::S_OK;
  const uint16_t handle = OpenedHandle(batch, result);
  if (handle == 0) return result;
  for (int32_t i = 0; i < batch.InList().Count(); ++i) SetItemHandle<TItems...>(batch.InList().Messages(i), handle);
  if (batch.InList().Count() > 0) batch.SetUpdated(true);
  return result;
}

}  // namespace

uint32_t TKvPID002D_FileOpenWriteCloseStreamMessage::ApplyOpenResult() {
  return ApplyOpenHandle<TKvPID002D_FileWriteStreamMessage, TKvPID002D_FileCloseMessage>(*this);
}

uint32_t TKvPID002D_FileOpenWriteCloseMessage::ApplyOpenResult() {
  return ApplyOpenHandle<TKvPID002D_FileWriteMessage, TKvPID002D_FileCloseMessage>(*this);
}

uint32_t TKvPID002D_FileReadDataMessage::ApplyOpenResult() {
  return ApplyOpenHandle<TKvPID002D_FileOpenMessage, TKvPID002D_FileReadMessage, TKvPID002D_FileReadStreamMessage,
                         TKvPID002D_FileCloseMessage>(*this);
}

// ---- Handler -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x002D);
constexpr const char* kName = "TKvPID002D_FileTransfer";

// A name: its length byte, then its characters. False when fewer bytes than
// the name holds could be written (a name is a ShortString, so never).
bool WriteName(TKvMemoryStream& w, const std::string& name) {
  const size_t n = std::min<size_t>(name.size(), 255);
  w.WriteByte(static_cast<uint8_t>(n));
  if (n > 0) w.WriteBuffer(name.data(), static_cast<int32_t>(n));
  return n == name.size();
}

// Reads an answer from its start, never past its end.
class TAnswer {
 public:
  explicit TAnswer(TKvMemoryStream& s) : FBytes(s.Memory()), FSize(s.Size()) {}
  bool Has(int64_t count) const { return FSize - FPos >= count; }
  int64_t Left() const { return FSize - FPos; }
  int64_t Pos() const { return FPos; }
  const uint8_t* Here() const { return FBytes + FPos; }
  uint8_t Byte() { return FBytes[FPos++]; }
  uint16_t Word() {
    const uint16_t v = PeekWord(FBytes + FPos);
    FPos += 2;
    return v;
  }
  uint32_t DWord() {
    const uint32_t v = PeekDWord(FBytes + FPos);
    FPos += 4;
    return v;
  }
  // A name of one length byte and its characters; false when cut short.
  bool Name(std::string& name) {
    if (!Has(1)) return false;
    const int64_t n = FBytes[FPos];
    if (!Has(1 + n)) return false;
    name.assign(reinterpret_cast<const char*>(FBytes + FPos + 1), static_cast<size_t>(n));
    FPos += 1 + n;
    return true;
  }
  void Skip(int64_t n) { FPos += n; }

 private:
  const uint8_t* FBytes;
  int64_t FSize;
  int64_t FPos = 0;
};

uint32_t Cut(const char* op, const TKvCustomMessage& m) {
  DebugLogFmt(kTrace, "%s.%s: answer cut short (MsgNo: %d)", kName, op, m.MsgNumber());
  return E_PID002D_INVALID_LENGTH;
}

// A refusal: the device's byte stays in the message; the request fails.
uint32_t Refused(const char* op, const TKvCustomMessage& m, uint8_t command, uint8_t r, uint32_t code) {
  DebugLogFmt(kTrace, "%s.%s (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x %s)", kName, op, m.MsgNumber(), command, r,
              GetCommandResultCodeText(r));
  return code;
}

}  // namespace

TKvPID002D_FileTransfer::TKvPID002D_FileTransfer(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x002D;
  CurrentPID = 0x002D;
}

void TKvPID002D_FileTransfer::Notify(const TKvCustomMessage& request, uint8_t command, uint8_t result,
                                     uint16_t handle) {
  auto notice = std::make_unique<TKvPID002D_NotifyMessage>();
  notice->SetCommand(command);
  notice->SetCommandResultCode(result);
  notice->SetFileHandle(handle);
  DebugLogFmt(kTrace, "%s: notice (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x)", kName, request.MsgNumber(), command,
              result);
  DoQueueResult(std::move(notice));
}

uint32_t TKvPID002D_FileTransfer::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *stream;
  w.Clear();
  const int32_t no = static_cast<int32_t>(message->MsgNumber());
  uint32_t result = S_PID002D_OK;
  bool nameWhole = true;
  // The data block of a write travels behind its header; its length field is 16 bits.
  const auto dataFits = [&](TKvPID002D_Message& m) { return m.Data().Size() <= 0xFFFF; };
  if (auto* m = dynamic_cast<TKvPID002D_GetFileListMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    DebugLogFmt(kTrace, "%s.Prepare_GetFileListMessage (MsgNo: %d)", kName, no);
  } else if (auto* m = dynamic_cast<TKvPID002D_FileOpenMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteByte(m->FileModeMask());
    nameWhole = WriteName(w, m->FileName());
    DebugLogFmt(kTrace, "%s.Prepare_FileOpenMessage (MsgNo: %d, FileModeMask: %0.2x, FileName: %s)", kName, no,
                m->FileModeMask(), m->FileName());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileCloseMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteWord(m->FileHandle());
    DebugLogFmt(kTrace, "%s.Prepare_FileCloseMessage (MsgNo: %d, FileHandle: %0.4x)", kName, no, m->FileHandle());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileReadMessage*>(message)) {
    if (m->FileHandle() == 0) return E_CN_PACK_FAIL;
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteWord(m->FileHandle());
    w.WriteDWord(m->FileReadStartAddress());
    w.WriteWord(m->FileReadLength());
    DebugLogFmt(kTrace, "%s.Prepare_FileReadMessage (MsgNo: %d, FileHandle: %0.4x, FileReadStartAddress: %0.8x, "
                "FileReadLength: %0.4x)", kName, no, m->FileHandle(), m->FileReadStartAddress(), m->FileReadLength());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileOpenReadCloseRangeMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteDWord(m->FileReadStartAddress());
    w.WriteDWord(m->FileReadStreamTotalLength());
    nameWhole = WriteName(w, m->FileName());
    DebugLogFmt(kTrace, "%s.Prepare_FileOpenReadCloseRangeMessage (MsgNo: %d, FileReadStartAddress: %0.8x, "
                "FileReadStreamTotalLength: %0.8x, FileName: %s)", kName, no, m->FileReadStartAddress(),
                m->FileReadStreamTotalLength(), m->FileName());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileWriteMessage*>(message)) {
    if (m->FileHandle() == 0) return E_CN_PACK_FAIL;
    if (!dataFits(*m)) return E_PID002D_INVALID_LENGTH;
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteWord(m->FileHandle());
    w.WriteDWord(m->FileWriteStartAddress());
    w.WriteWord(m->FileWriteLength());
    w.WriteDWord(m->FileTotalSize());
    w.WriteDWord(m->FileHeaderSize());
    AppendRange(w, m->Data(), 0, m->Data().Size());
    DebugLogFmt(kTrace, "%s.Prepare_FileWriteMessage (MsgNo: %d, FileHandle: %0.4x, FileWriteStartAddress: %0.8x, "
                "FileWriteLength: %0.4x, FileTotalSize: %0.8x, FileHeaderSize: %0.8x)", kName, no, m->FileHandle(),
                m->FileWriteStartAddress(), m->FileWriteLength(), m->FileTotalSize(), m->FileHeaderSize());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileDeleteMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    nameWhole = WriteName(w, m->FileName());
  } else if (auto* m = dynamic_cast<TKvPID002D_GetFileDetailsMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    nameWhole = WriteName(w, m->FileName());
    DebugLogFmt(kTrace, "%s.Prepare_GetFileDetailsMessage (MsgNo: %d, FileName: %s)", kName, no, m->FileName());
  } else if (auto* m = dynamic_cast<TKvPID002D_CopyFileMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteByte(m->DestinationCount());
    nameWhole = WriteName(w, m->FileName());
    nameWhole = WriteName(w, m->FileNameCopy()) && nameWhole;
  } else if (auto* m = dynamic_cast<TKvPID002D_FileReadStreamMessage*>(message)) {
    if (m->FileHandle() == 0) return E_CN_PACK_FAIL;
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteWord(m->FileHandle());
    w.WriteDWord(m->FileReadStartAddress());
    w.WriteDWord(m->FileReadStreamTotalLength());
    DebugLogFmt(kTrace, "%s.Prepare_FileReadStreamMessage (MsgNo: %d, FileHandle: %0.4x, FileReadStartAddress: "
                "%0.8x, FileReadStreamTotalLength: %0.8x)", kName, no, m->FileHandle(), m->FileReadStartAddress(),
                m->FileReadStreamTotalLength());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileWriteStreamMessage*>(message)) {
    const uint32_t sent = m->FileWriteStreamTotalLengthSent();
    const uint32_t total = m->FileWriteStreamTotalLength();
    if (m->FileHandle() == 0 || sent == 0 || total == 0 || total < sent) {
      DebugLogFmt(kTrace, "%s.Prepare_FileWriteStreamMessage: refused (MsgNo: %d, FileHandle: %0.4x, Sent: %u, "
                  "Total: %u)", kName, no, m->FileHandle(), sent, total);
      return E_CN_PACK_FAIL;
    }
    if (!dataFits(*m)) return E_PID002D_INVALID_LENGTH;
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteDWord(sent);
    w.WriteDWord(total);
    w.WriteWord(m->FileHandle());
    w.WriteDWord(m->FileWriteStartAddress());
    w.WriteWord(m->FileWriteLength());
    w.WriteDWord(m->FileTotalSize());
    w.WriteDWord(m->FileHeaderSize());
    AppendRange(w, m->Data(), 0, m->Data().Size());
    // Only the last packet is answered.
    if (sent != total) result = S_CN_STACK_EXPECT_NO_ANSWER;
    DebugLogFmt(kTrace, "%s.Prepare_FileWriteStreamMessage (MsgNo: %d, Sent: %0.8x, Total: %0.8x, FileHandle: "
                "%0.4x, FileWriteStartAddress: %0.8x, FileWriteLength: %0.4x)", kName, no, sent, total,
                m->FileHandle(), m->FileWriteStartAddress(), m->FileWriteLength());
  } else if (auto* m = dynamic_cast<TKvPID002D_FileOpenReadCloseStreamMessage*>(message)) {
    w.WriteByte(m->Command());
    w.WriteByte(m->TransactionId());
    w.WriteDWord(m->FileReadStartAddress());
    w.WriteDWord(m->FileReadStreamTotalLength());
    nameWhole = WriteName(w, m->FileName());
    DebugLogFmt(kTrace, "%s.Prepare_FileOpenReadCloseStreamMessage (MsgNo: %d, FileReadStartAddress: %0.8x, "
                "FileReadStreamTotalLength: %0.8x, FileName: %s)", kName, no, m->FileReadStartAddress(),
                m->FileReadStreamTotalLength(), m->FileName());
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  if (!nameWhole) {
    w.Clear();
    return E_CN_PACK_FAIL;
  }
  w.SetPosition(0);
  return result;
}

uint32_t TKvPID002D_FileTransfer::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  try {
    return ProcessAnswer(*stream, *message);
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPID002D_FileTransfer.Process");
    stream->Clear();
    return E_CN_UNPACK_FAIL;
  }
}

uint32_t TKvPID002D_FileTransfer::ProcessAnswer(TKvMemoryStream& stream, TKvCustomMessage& message) {
  TAnswer a(stream);
  const uint8_t answer = a.Byte();
  const int32_t no = static_cast<int32_t>(message.MsgNumber());
  auto* family = dynamic_cast<TKvPID002D_Message*>(&message);
  // Which parser: the answer byte with the pending request's class.
  auto* list = dynamic_cast<TKvPID002D_GetFileListMessage*>(&message);
  auto* open = dynamic_cast<TKvPID002D_FileOpenMessage*>(&message);
  auto* close = dynamic_cast<TKvPID002D_FileCloseMessage*>(&message);
  auto* read = dynamic_cast<TKvPID002D_FileReadMessage*>(&message);
  auto* write = dynamic_cast<TKvPID002D_FileWriteMessage*>(&message);
  auto* del = dynamic_cast<TKvPID002D_FileDeleteMessage*>(&message);
  auto* details = dynamic_cast<TKvPID002D_GetFileDetailsMessage*>(&message);
  auto* copy = dynamic_cast<TKvPID002D_CopyFileMessage*>(&message);
  auto* readStream = dynamic_cast<TKvPID002D_FileReadStreamMessage*>(&message);
  auto* writeStream = dynamic_cast<TKvPID002D_FileWriteStreamMessage*>(&message);
  auto* combined = dynamic_cast<TKvPID002D_FileOpenReadCloseStreamMessage*>(&message);
  const bool known = (answer == 0x80 && list) || (answer == 0x81 && (open || combined)) ||
                     (answer == 0x82 && (close || combined)) || (answer == 0x83 && read) ||
                     (answer == 0x84 && write) || (answer == 0x85 && del) || answer == 0x86 ||
                     (answer == 0x87 && copy) || (answer == 0x88 && (readStream || combined)) ||
                     (answer == 0x89 && writeStream);
  if (!known) {
    DebugLogFmt(kTrace, "%s.Process: answer %0.2x does not answer %s (MsgNo: %d)", kName, answer,
                std::string(message.ClassName()), no);
    stream.Clear();
    return E_CN_STACK_INVALID_COMMAND;
  }
  // Transaction and result bytes.
  const bool unsolicited = answer == 0x86 && !details;
  if (!a.Has(2)) {
    stream.Clear();
    return unsolicited ? S_CN_STACK_MORE_DATA : Cut("Process", message);
  }
  a.Skip(1);  // the transaction number is not compared
  const uint8_t r = a.Byte();
  if (family && !unsolicited) family->SetCommandResultCode(r);
  const uint8_t command = family ? family->Command() : 0;
  uint32_t result = S_PID002D_OK;

  if (unsolicited) {
    // Details the device sends by itself: handed to the client; the pending
    // request, of another kind, keeps waiting.
    auto notice = std::make_unique<TKvPID002D_GetFileDetailsMessage>();
    notice->SetCommandResultCode(r);
    if (r != 0) {
      Notify(message, command, r, 0);
    } else if (a.Has(17)) {
      notice->SetFileSize(a.DWord());
      notice->SetFileHeaderSize(a.DWord());
      notice->SetFileMaxSize(a.DWord());
      notice->SetFileTimeStamp(a.DWord());
      notice->SetFileOptions(a.Byte());
      std::string name;
      if (a.Name(name)) {
        notice->SetFileName(name);
        notice->SetResultCode(static_cast<int32_t>(S_PID002D_OK));
      } else {
        notice->SetResultCode(static_cast<int32_t>(E_CN_PACK_FAIL));
      }
    } else {
      notice->SetResultCode(static_cast<int32_t>(E_PID002D_INVALID_LENGTH));
    }
    DebugLogFmt(kTrace, "%s.Process_UnsolicitedFileDetails (MsgNo: %d, ResultCode: %0.2x, FileName: %s)", kName, no,
                r, notice->FileName());
    DoQueueResult(std::move(notice));
    stream.Clear();
    return S_CN_STACK_MORE_DATA;
  }

  if (list) {
    if (r != 0) {
      Notify(message, command, r, 0);
      result = Refused("Process_GetFileListMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(6)) {
      result = Cut("Process_GetFileListMessage", message);
    } else {
      list->SetTotalNumberOfFiles(a.Word());
      list->SetFileNumberStart(a.Word());
      list->SetFileNumberCount(a.Word());
      list->Data().SetPosition(list->Data().Size());
      AppendRange(list->Data(), stream, a.Pos(), a.Left());
      list->Data().SetPosition(0);
      const uint32_t reached = uint32_t{list->FileNumberStart()} + list->FileNumberCount();
      result = reached < list->TotalNumberOfFiles() ? S_PID002D_STREAMING : S_PID002D_OK;
      DebugLogFmt(kTrace, "%s.Process_GetFileListMessage (MsgNo: %d, Cmd: %0.2x, Total: %d, Start: %d, Count: %d)",
                  kName, no, command, list->TotalNumberOfFiles(), list->FileNumberStart(), list->FileNumberCount());
    }
  } else if (open && answer == 0x81) {
    std::string name;
    if (r != 0) {
      result = Refused("Process_FileOpenMessage", message, command, r, E_CN_PACK_FAIL);
    } else if (!a.Has(2)) {
      result = Cut("Process_FileOpenMessage", message);
    } else {
      open->SetFileHandle(a.Word());
      if (a.Name(name) && name == open->FileName()) {
        if (auto copied = open->Clone()) DoQueueResult(std::move(copied));
      } else {
        result = E_CN_PACK_FAIL;
      }
      DebugLogFmt(kTrace, "%s.Process_FileOpenMessage (MsgNo: %d, Cmd: %0.2x, FileHandle: %0.4x, FileName: %s)",
                  kName, no, command, open->FileHandle(), name);
    }
  } else if (close && answer == 0x82) {
    if (r != 0) {
      result = Refused("Process_FileCloseMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(2)) {
      result = Cut("Process_FileCloseMessage", message);
    } else {
      close->SetFileHandle(a.Word());
      auto closed = std::make_unique<TKvPID002D_FileCloseMessage>();
      closed->SetFileHandle(close->FileHandle());
      DoQueueResult(std::move(closed));
      DebugLogFmt(kTrace, "%s.Process_FileCloseMessage (MsgNo: %d, Cmd: %0.2x, FileHandle: %0.4x)", kName, no,
                  command, close->FileHandle());
    }
  } else if (read) {
    if (r != 0) {
      Notify(message, command, r, 0);
      result = Refused("Process_FileReadMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(8)) {
      result = Cut("Process_FileReadMessage", message);
    } else {
      const uint16_t handle = a.Word();
      const uint32_t address = a.DWord();
      const uint16_t length = a.Word();
      if (address != read->FileReadStartAddress() || length != read->FileReadLength()) {
        DebugLogFmt(kTrace, "%s.Process_FileReadMessage S_CN_STACK_MORE_DATA (MsgNo: %d, Address: %0.8x, Length: "
                    "%0.4x)", kName, no, address, length);
        result = S_CN_STACK_MORE_DATA;
      } else if (!a.Has(length)) {
        // Fewer data bytes than the answer names: nothing of them is kept.
        result = Cut("Process_FileReadMessage", message);
      } else {
        read->SetFileHandle(handle);
        read->Data().Clear();
        AppendRange(read->Data(), stream, a.Pos(), length);
        read->Data().SetPosition(0);
        DebugLogFmt(kTrace, "%s.Process_FileReadMessage (MsgNo: %d, Cmd: %0.2x, FileHandle: %0.4x, Address: %0.8x, "
                    "Length: %0.4x)", kName, no, command, handle, address, length);
      }
    }
  } else if (write) {
    if (r != 0) {
      Notify(message, command, r, 0);
      result = Refused("Process_FileWriteMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(16)) {
      result = Cut("Process_FileWriteMessage", message);
    } else {
      const uint16_t handle = a.Word();
      const uint32_t address = a.DWord();
      const uint16_t length = a.Word();
      const uint32_t maxSize = a.DWord();
      const uint32_t stamp = a.DWord();
      if (address == write->FileWriteStartAddress() && length == write->FileWriteLength()) {
        write->SetFileHandle(handle);
        write->SetFileMaxSize(maxSize);
        write->SetFileTimeStamp(stamp);
        DebugLogFmt(kTrace, "%s.Process_FileWriteMessage (MsgNo: %d, Cmd: %0.2x, FileHandle: %0.4x, "
                    "FileWriteStartAddress: %0.8x, FileWriteLength: %0.4x)", kName, no, command, handle, address,
                    length);
      } else {
        DebugLogFmt(kTrace,
                    "TKvPID002D_FileTransfer.Process_FileWriteMessage S_CN_STACK_MORE_DATA (MsgNo: %d, Cmd: %0.2x, "
                    "ResultCode: %0.2x, FileHandle: %0.2x, FileWriteStartAddress: %0.8x, FileWriteLength: %0.4x, "
                    "FileMaxSize: %0.8x, FileTimeStamp: %0.8x)",
                    no, command, r, handle, address, length, maxSize, stamp);
        result = S_CN_STACK_MORE_DATA;
      }
    }
  } else if (del) {
    std::string name;
    if (r != 0) {
      result = Refused("Process_FileDeleteMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (a.Name(name)) {
      del->SetFileName(name);
      DebugLogFmt(kTrace, "%s.Process_FileDeleteMessage (MsgNo: %d, Cmd: %0.2x, FileName: %s)", kName, no, command,
                  name);
    } else {
      result = E_CN_PACK_FAIL;
    }
  } else if (details) {
    std::string name;
    if (r != 0) {
      result = Refused("Process_GetFileDetailsMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(20)) {
      result = Cut("Process_GetFileDetailsMessage", message);
    } else {
      const uint32_t size = a.DWord();
      const uint32_t header = a.DWord();
      const uint32_t maxSize = a.DWord();
      const uint32_t stamp = a.DWord();
      const uint8_t options = a.Byte();
      const uint16_t range = a.Word();
      const uint8_t counters = a.Byte();
      if (!a.Name(name) || !a.Has(counters)) {
        result = Cut("Process_GetFileDetailsMessage", message);
      } else {
        details->SetFileSize(size);
        details->SetFileHeaderSize(header);
        details->SetFileMaxSize(maxSize);
        details->SetFileTimeStamp(stamp);
        details->SetFileOptions(options);
        details->SetFileSubBlockCounterRange(range);
        details->SetNumberOfSubBlockCounter(counters);
        details->SetFileName(name);
        if (counters > 0) {
          details->SubBlockCounters().Clear();
          AppendRange(details->SubBlockCounters(), stream, a.Pos(), counters);
          details->SubBlockCounters().SetPosition(0);
        }
        DebugLogFmt(kTrace, "%s.Process_GetFileDetailsMessage (MsgNo: %d, Cmd: %0.2x, FileSize: %0.8x, FileName: %s, "
                    "Counters: %d)", kName, no, command, size, name, counters);
      }
    }
  } else if (copy) {
    std::string name;
    if (r != 0) {
      result = Refused("Process_CopyFileMessage", message, command, r, E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(1)) {
      result = Cut("Process_CopyFileMessage", message);
    } else {
      const uint8_t count = a.Byte();
      if (!a.Name(name)) {
        result = Cut("Process_CopyFileMessage", message);
      } else {
        copy->SetDestinationCount(count);
        copy->SetFileName(name);
        copy->Data().Clear();
        AppendRange(copy->Data(), stream, a.Pos(), a.Left());
        copy->Data().SetPosition(0);
        DebugLogFmt(kTrace, "%s.Process_CopyFileMessage (MsgNo: %d, Cmd: %0.2x, DestinationCount: %d, FileName: %s)",
                    kName, no, command, count, name);
      }
    }
  } else if (readStream || (combined && answer == 0x88)) {
    // A page of a stream: totals, handle, address, length and the data.
    const char* op = readStream ? "Process_FileReadStreamMessage" : "Process_FileOpenReadCloseStreamMessage";
    if (r != 0) {
      Notify(message, command, r, readStream ? readStream->FileHandle() : 0);
      result = Refused(op, message, command, r, readStream ? E_CN_PACK_FAIL : E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(16)) {
      result = Cut(op, message);
    } else {
      const uint32_t received = a.DWord();
      const uint32_t total = a.DWord();
      const uint16_t handle = a.Word();
      const uint32_t address = a.DWord();
      const uint16_t length = a.Word();
      if (!a.Has(length)) {
        result = Cut(op, message);
      } else {
        TKvStreamMessage& target = readStream ? static_cast<TKvStreamMessage&>(*readStream) : *combined;
        if (readStream) {
          readStream->SetFileReadStreamTotalLengthReceived(received);
          readStream->SetFileReadStreamTotalLength(total);
          readStream->SetFileHandle(handle);
          readStream->SetFileReadStartAddress(address);
          readStream->SetFileReadLength(length);
        } else {
          combined->SetFileReadStreamTotalLengthReceived(received);
          combined->SetFileReadStreamTotalLength(total);
          combined->SetFileHandle(handle);
          combined->SetFileReadStartAddress(address);
          combined->SetFileReadLength(length);
        }
        target.Data().SetPosition(target.Data().Size());
        AppendRange(target.Data(), stream, a.Pos(), length);
        target.Data().SetPosition(0);
        result = received < total ? S_PID002D_STREAMING : S_PID002D_OK;
        DebugLogFmt(kTrace, "%s.%s (MsgNo: %d, Cmd: %0.2x, Received: %0.8x, Total: %0.8x, FileHandle: %0.4x, "
                    "Address: %0.8x, Length: %0.4x)", kName, op, no, command, received, total, handle, address, length);
      }
    }
  } else if (writeStream) {
    if (r == csPID002D_ResultCode_Busy) {
      DebugLogFmt(kTrace, "%s.Process_FileWriteStreamMessage S_CN_STACK_BUSY_RECEIVED (MsgNo: %d)", kName, no);
      result = S_CN_STACK_BUSY_RECEIVED;
    } else if (r != 0) {
      Notify(message, command, r, 0);
      result = Refused("Process_FileWriteStreamMessage", message, command, r, E_CN_PACK_FAIL);
    } else if (!a.Has(24)) {
      result = Cut("Process_FileWriteStreamMessage", message);
    } else {
      writeStream->SetFileWriteStreamTotalLengthSent(a.DWord());
      writeStream->SetFileWriteStreamTotalLength(a.DWord());
      writeStream->SetFileHandle(a.Word());
      writeStream->SetFileWriteStartAddress(a.DWord());
      writeStream->SetFileWriteLength(a.Word());
      writeStream->SetFileMaxSize(a.DWord());
      writeStream->SetFileTimeStamp(a.DWord());
      const uint32_t sent = writeStream->FileWriteStreamTotalLengthSent();
      const uint32_t total = writeStream->FileWriteStreamTotalLength();
      result = (sent == 0 || total == 0) ? E_CN_PACK_FAIL : sent < total ? S_PID002D_STREAMING : S_PID002D_OK;
      DebugLogFmt(kTrace, "%s.Process_FileWriteStreamMessage (MsgNo: %d, Cmd: %0.2x, Sent: %0.8x, Total: %0.8x, "
                  "FileHandle: %0.4x)", kName, no, command, sent, total, writeStream->FileHandle());
    }
  } else if (combined && answer == 0x81) {
    std::string name;
    if (r != 0) {
      result = Refused("Process_FileOpenReadCloseStreamMessage (open)", message, command, r,
                       E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(2)) {
      result = Cut("Process_FileOpenReadCloseStreamMessage", message);
    } else {
      const uint16_t handle = a.Word();
      if (!a.Name(name)) {
        result = Cut("Process_FileOpenReadCloseStreamMessage", message);
      } else {
        combined->SetFileHandle(handle);
        combined->SetFileName(name);
        auto opened = std::make_unique<TKvPID002D_FileOpenMessage>();
        opened->SetFileHandle(handle);
        opened->SetFileName(name);
        DoQueueResult(std::move(opened));
        result = S_PID002D_STREAMING;
        DebugLogFmt(kTrace, "%s.Process_FileOpenReadCloseStreamMessage (open) (MsgNo: %d, FileHandle: %0.4x, "
                    "FileName: %s)", kName, no, handle, name);
        // A data packet may follow in the same payload behind its PID byte:
        // it is read here, so it is not lost.
        if (a.Left() > 1 && a.Here()[0] == 0x2D && a.Here()[1] == 0x88) {
          StreamRemoveHead(&stream, a.Pos() + 1);
          stream.SetPosition(0);
          return ProcessAnswer(stream, message);
        }
      }
    }
  } else if (combined && answer == 0x82) {
    if (r != 0) {
      result = Refused("Process_FileOpenReadCloseStreamMessage (close)", message, command, r,
                       E_PID002D_GENERAL_FAILURE);
    } else if (!a.Has(2)) {
      result = Cut("Process_FileOpenReadCloseStreamMessage", message);
    } else {
      combined->SetFileHandle(a.Word());
      auto closed = std::make_unique<TKvPID002D_FileCloseMessage>();
      closed->SetFileHandle(combined->FileHandle());
      DoQueueResult(std::move(closed));
      DebugLogFmt(kTrace, "%s.Process_FileOpenReadCloseStreamMessage (close) (MsgNo: %d, FileHandle: %0.4x)", kName,
                  no, combined->FileHandle());
    }
  }
  stream.Clear();
  return result;
}

void RegisterPID002DFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID002D_Message::StaticClass(),
        &TKvPID002D_NotifyMessage::StaticClass(),
        &TKvPID002D_GetFileListMessage::StaticClass(),
        &TKvPID002D_FileOpenMessage::StaticClass(),
        &TKvPID002D_FileCloseMessage::StaticClass(),
        &TKvPID002D_FileReadMessage::StaticClass(),
        &TKvPID002D_FileWriteMessage::StaticClass(),
        &TKvPID002D_FileDeleteMessage::StaticClass(),
        &TKvPID002D_GetFileDetailsMessage::StaticClass(),
        &TKvPID002D_CopyFileMessage::StaticClass(),
        &TKvPID002D_FileReadStreamMessage::StaticClass(),
        &TKvPID002D_FileWriteStreamMessage::StaticClass(),
        &TKvPID002D_FileOpenReadCloseStreamMessage::StaticClass(),
        &TKvPID002D_FileOpenReadCloseRangeMessage::StaticClass(),
        &TKvPID002D_FileOpenWriteCloseStreamMessage::StaticClass(),
        &TKvPID002D_FileOpenWriteCloseMessage::StaticClass(),
        &TKvPID002D_FileReadDataMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x002D, &TKvPID002D_Message::StaticClass());
    AddPIDFamilyClass(0x002D, &TKvPID002D_NotifyMessage::StaticClass());
    AddPIDFamilyClass(0x002D, &TKvPID002D_FileOpenWriteCloseStreamMessage::StaticClass());
    AddPIDFamilyClass(0x002D, &TKvPID002D_FileOpenWriteCloseMessage::StaticClass());
    AddPIDFamilyClass(0x002D, &TKvPID002D_FileReadDataMessage::StaticClass());
    RegisterPIDResultCodeNamer(0x002D, &PID002DResultCodeToStr);
  });
  RegisterPIDProtocol(0x002D,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TKvPID002D_FileTransfer>(c); });
}


// ---- Splitting a file into a write batch ---------------------------------------------------

uint32_t ReadFileHeaderSize(platform::TStream& stream) {
  uint8_t head[19] = {};
  stream.SetPosition(0);
  if (stream.Read(head, 7) != 7) return 0;
  const uint16_t version = static_cast<uint16_t>(head[4] | head[5] << 8);
  const uint8_t count = head[6];
  if (version == 1 && count != 0) return 7u + 14u * count;
  if (stream.Read(head + 7, 12) != 12) return 0;
  if (version == 2 && count != 0) return 12u + 14u * count;
  return 0;
}

uint32_t TKvPID002D_FileOpenWriteCloseMessage::SplitStream(platform::TStream* stream, int32_t waitTime,
                                                          int32_t closeTime) {
  Clear();
  if (!stream) return E_CN_PACK_FAIL;
  const int64_t size = stream->Size();
  FFileHeaderSize = size > 0 ? ReadFileHeaderSize(*stream) : 0;
  if (FPacketMaxWritableLength == 0 || size <= 0 || FFileMaxSize == 0 || size > int64_t(FFileMaxSize) ||
      FFileHeaderSize == 0 || FFileName.empty() || (FFileModeMask != 2 && FFileModeMask != 3))
    return E_CN_PACK_FAIL;
  auto retries = [this](TKvCustomMessage& item) {
    item.SetRetryIncremental(RetryIncremental());
    item.SetWaitPushAttempts(WaitPushAttempts());
    item.SetRetryTimeout(RetryTimeout());
    item.SetWaitPushTimeout(WaitPushTimeout());
    item.SetRetryCountMax(RetryCountMax());
    item.SetIPPacketDestination(IPPacketDestination());
  };
  auto open = std::make_unique<TKvPID002D_FileOpenMessage>();
  open->SetFileName(FFileName);
  open->SetTransactionId(FTransactionId);
  open->SetTag(Tag());
  open->SetFileModeMask(FFileModeMask);
  retries(*open);
  open->SetWaitTimeBeforeSendingNextPacket(waitTime);
  InList().Add(std::move(open));
  stream->SetPosition(0);
  std::vector<uint8_t> packet(FPacketMaxWritableLength);
  for (int64_t offset = 0; offset < size;) {
    const uint16_t length = static_cast<uint16_t>(std::min<int64_t>(size - offset, FPacketMaxWritableLength));
    if (stream->Read(packet.data(), length) != length) {
      Clear();
      return E_CN_PACK_FAIL;
    }
    auto write = std::make_unique<TKvPID002D_FileWriteMessage>();
    write->SetTransactionId(FTransactionId);
    write->SetFileHandle(FFileHandle);
    write->SetFileWriteStartAddress(static_cast<uint32_t>(offset));
    write->SetFileTotalSize(static_cast<uint32_t>(size));
    write->SetFileHeaderSize(FFileHeaderSize);
    retries(*write);
    write->SetWaitTimeBeforeSendingNextPacket(waitTime);
    write->SetFileWriteLength(length);
    write->SetTag(Tag());
    write->Data().WriteBuffer(packet.data(), length);
    InList().Add(std::move(write));
    offset += length;
  }
  auto close = std::make_unique<TKvPID002D_FileCloseMessage>();
  close->SetTransactionId(FTransactionId);
  close->SetFileHandle(FFileHandle);
  retries(*close);
  close->SetRetryTimeout(closeTime > 1000 ? static_cast<uint32_t>(closeTime) : RetryTimeout());
  close->SetWaitTimeBeforeSendingNextPacket(waitTime);
  close->SetTag(Tag());
  InList().Add(std::move(close));
  return S_PID002D_OK;
}

}  // namespace netmoor
