#include "netmoor/pids/pid00a5.h"

#include <mutex>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "platform/exception.h"

namespace netmoor {

std::string PID00A5ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID00A5_GENERAL_FAILURE: return "E_PID00A5_GENERAL_FAILURE";
    case E_PID00A5_INVALID_COMMAND: return "E_PID00A5_INVALID_COMMAND";
    case E_PID00A5_INVALID_DESTINATION: return "E_PID00A5_INVALID_DESTINATION";
    case E_PID00A5_INVALID_LENGTH: return "E_PID00A5_INVALID_LENGTH";
    case E_PID00A5_ERROR_CHECKSUM: return "E_PID00A5_ERROR_CHECKSUM";
    default: return {};
  }
}

// ---- Messages ---------------------------------------------------------------------------------------

KV_IMPLEMENT_PROPS(TKvPID00A5_Message, TKvStreamMessage, KvProp<&M::FCommand>("Command", 0))

std::string TKvPID00A5_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID00A5ResultCodeToStr, code, *this);
}

// A message of the family: its table, Assign, and a constructor that sets
// its command.
#define KV_PID00A5_IMPLEMENT(Cls, Parent, CommandCode, ...)    \
  KV_IMPLEMENT_OWN_PROPERTIES(Cls, Parent, __VA_ARGS__)       \
  Cls::Cls() {                                                \
    ApplyDefaults(*this, OwnProperties());                    \
    FCommand = CommandCode;                                   \
  }
// One without properties of its own.
#define KV_PID00A5_IMPLEMENT_PLAIN(Cls, CommandCode)          \
  KV_IMPLEMENT_CLASS_NOPROPS(Cls, TKvPID00A5_Message)         \
  KV_IMPLEMENT_ASSIGN(Cls, TKvPID00A5_Message)                \
  Cls::Cls() { FCommand = CommandCode; }

#define KV_ANSWER KvProp<&M::FAnswerResult>("AnswerResult", 0)
#define KV_PAGE KvProp<&M::FPageNumber>("PageNumber", 0)
#define KV_TARGET                                                                                        \
  KvStrProp<&M::FSerialNumber, &M::SetSerialNumber>("SerialNumber"), KvProp<&M::FFamilyID>("FamilyID", 0), \
      KvProp<&M::FProductID>("ProductID", 0), KvProp<&M::FProcessorID>("ProcessorID", 0),                \
      KvProp<&M::FChecksumID>("ChecksumID", 0)

KV_PID00A5_IMPLEMENT_PLAIN(TKvPID00A5_KeepAliveMessage, 0x00)
KV_PID00A5_IMPLEMENT_PLAIN(TKvPID00A5_UnlockParallelProgrammingMessage, 0x01)
KV_PID00A5_IMPLEMENT(TKvPID00A5_WriteCmdMessage, TKvPID00A5_Message, 0x11, KV_PAGE, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_BusQueryLocalBusMessage, TKvPID00A5_Message, 0x20, KV_TARGET,
                     KvProp<&M::FBinType>("BinType", 0), KvProp<&M::FProcessorSelection>("ProcessorSelection", 0),
                     KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_EnterProgrammingMessage, TKvPID00A5_Message, kPID00A5EnterProgramming, KV_TARGET,
                     KvProp<&M::FBinType>("BinType", 0), KvProp<&M::FProcessorSelection>("ProcessorSelection", 0),
                     KvProp<&M::FTimeoutBeforeCpuReset>("TimeoutBeforeCpuReset", 0),
                     KvProp<&M::FEncryptionType>("EncryptionType", 0), KV_ANSWER,
                     KvProp<&M::FMaxBaudRate>("MaxBaudRate", 0), KvProp<&M::FBufferSize>("BufferSize", 0),
                     KvProp<&M::FFlashEraseTime>("FlashEraseTime", 0),
                     KvProp<&M::FFlashWriteTime>("FlashWriteTime", 0),
                     KvProp<&M::FBootloaderVersion>("BootloaderVersion", 0),
                     KvProp<&M::FBootloaderRevision>("BootloaderRevision", 0),
                     KvProp<&M::FBootloaderBuild>("BootloaderBuild", 0))
KV_PID00A5_IMPLEMENT(TKvPID00A5_RequestBootUpdateMessage, TKvPID00A5_EnterProgrammingMessage,
                     kPID00A5EnterProgramming,
                     KvProp<&M::FRequestBootUpdateWithFileName>("RequestBootUpdateWithFileName", 0),
                     KvStrProp<&M::FFileName, &M::SetFileName>("FileName"),
                     KvProp<&M::FBootLoaderBaudRateConnection>("BootLoaderBaudRateConnection", 0))
KV_PID00A5_IMPLEMENT(TKvPID00A5_WriteBroadcastCmdMessage, TKvPID00A5_Message, 0x31, KV_PAGE)
KV_PID00A5_IMPLEMENT(TKvPID00A5_ValidateProgrammingMessage, TKvPID00A5_Message, 0x32, KV_TARGET,
                     KvProp<&M::FGlobalCRC>("GlobalCRC", 0), KV_ANSWER)
KV_PID00A5_IMPLEMENT_PLAIN(TKvPID00A5_ExitBootloaderMessage, 0x33)
KV_PID00A5_IMPLEMENT_PLAIN(TKvPID00A5_ExitBootloaderFromPanelMessage, 0x35)
KV_PID00A5_IMPLEMENT(TKvPID00A5_GetStatusOfFlashEraseMessage, TKvPID00A5_Message, 0x36, KV_TARGET, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_SetBaudRateMessage, TKvPID00A5_Message, 0x40, KvProp<&M::FBaudRate>("BaudRate", 0))
KV_PID00A5_IMPLEMENT(TKvPID00A5_BootloaderIPRequestInfoMessage, TKvPID00A5_Message, 0x50, KV_ANSWER,
                     KvProp<&M::FBootMode>("BootMode", 0), KvProp<&M::FBootIPVersion>("BootIPVersion", 0),
                     KvProp<&M::FBootIPRevision>("BootIPRevision", 0), KvProp<&M::FBootIPBuild>("BootIPBuild", 0),
                     KvProp<&M::FBootIPDate>("BootIPDate", 0), KvProp<&M::FBootIPMonth>("BootIPMonth", 0),
                     KvProp<&M::FBootIPCentury>("BootIPCentury", 0), KvProp<&M::FBootIPYear>("BootIPYear", 0),
                     KvProp<&M::FFutureUse1>("FutureUse1", 0), KvProp<&M::FFutureUse2>("FutureUse2", 0))
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAEnterProgrammingMessage, TKvPID00A5_Message, kPID00A5EnterProgramming, KV_TARGET,
                     KvProp<&M::FBinType>("BinType", 0), KvProp<&M::FProcessorSelection>("ProcessorSelection", 0),
                     KvProp<&M::FBusProgramming>("BusProgramming", 0),
                     KvProp<&M::FFPGAIDRequested>("FPGAIDRequested", 0), KV_ANSWER,
                     KvProp<&M::FMaxBaudRate>("MaxBaudRate", 0), KvProp<&M::FBufferSize>("BufferSize", 0),
                     KvProp<&M::FFPGAInitializeTime>("FPGAInitializeTime", 0),
                     KvProp<&M::FFPGAAuthenticateTime>("FPGAAuthenticateTime", 0),
                     KvProp<&M::FFPGAEraseTime>("FPGAEraseTime", 0), KvProp<&M::FFPGAWriteTime>("FPGAWriteTime", 0),
                     KvProp<&M::FFPGAVerifyTime>("FPGAVerifyTime", 0), KvProp<&M::FFPGALockTime>("FPGALockTime", 0))
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAInitializeMessage, TKvPID00A5_Message, 0x61,
                     KvProp<&M::FGuiBsrPatternBitsFromSTAPLFile>("GuiBsrPatternBitsFromSTAPLFile", 0), KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAAuthenticateMessage, TKvPID00A5_Message, 0x62, KV_PAGE, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAEraseMessage, TKvPID00A5_Message, 0x62, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAProgramMessage, TKvPID00A5_Message, 0x65, KV_PAGE, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAVerifyMessage, TKvPID00A5_Message, 0x66, KV_PAGE, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGALockMessage, TKvPID00A5_Message, 0x67, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAExitProgrammingMessage, TKvPID00A5_Message, 0x68, KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_FPGAProcessValidationMessage, TKvPID00A5_Message, 0x69, KV_TARGET,
                     KvProp<&M::FFreeByte>("FreeByte", 0), KvProp<&M::FProcessorSelection>("ProcessorSelection", 0),
                     KV_ANSWER)
KV_PID00A5_IMPLEMENT(TKvPID00A5_StatisticMessage, TKvPID00A5_Message, 0xA0, KvProp<&M::FSubCmd>("SubCmd", 0),
                     KvProp<&M::FAction>("Action", 0), KvProp<&M::FNbBytesSubCmd>("NbBytesSubCmd", 0), KV_ANSWER)

#undef KV_TARGET
#undef KV_PAGE
#undef KV_ANSWER
#undef KV_PID00A5_IMPLEMENT_PLAIN
#undef KV_PID00A5_IMPLEMENT

// ---- Handler -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x00A5);

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint8_t Sum8(const uint8_t* bytes, int64_t count) {
  uint8_t sum = 0;
  for (int64_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// The identity bytes both entry requests carry after the serial number.
void WriteIdentity(TKvMemoryStream& w, const TKvPID00A5_EnterProgrammingMessage& m) {
  w.WriteByte(m.FamilyID());
  w.WriteByte(m.ProductID());
  w.WriteByte(m.ProcessorID());
  w.WriteByte(m.ChecksumID());
  w.WriteByte(m.BinType());
  w.WriteByte(m.ProcessorSelection());
  w.WriteByte(m.TimeoutBeforeCpuReset());
  w.WriteByte(m.EncryptionType());
}

void FinishPacket(TKvMemoryStream& w) {
  w.WriteByte(Sum8(w.Memory(), w.Size()));
  w.SetPosition(0);
}

}  // namespace

void PID00A5SerialBytes(const std::string& serial, bool strict, uint8_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (serial.empty() || serial.size() > 8) return;
  std::string digits = serial;
  digits.resize(8, '0');
  uint8_t bytes[4] = {};
  for (size_t i = 0; i < 8; ++i) {
    int d = HexDigit(digits[i]);
    if (d < 0) {
      if (strict) throw platform::EConvertError("'" + serial + "' is not a valid serial number");
      d = 0;
    }
    bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] * 16 + d);
  }
  for (int i = 0; i < 4; ++i) out[i] = bytes[i];
}

TPID00A5_Bootloader::TPID00A5_Bootloader(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x00A5;
  CurrentPID = 0x00A5;
}

uint32_t TPID00A5_Bootloader::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *stream;
  uint8_t serial[4];
  // A send starts clean: a checksum error of an earlier answer must not stop its retry.
  if (dynamic_cast<TKvPID00A5_EnterProgrammingMessage*>(message) &&
      CodeFailed(static_cast<uint32_t>(message->ResultCode())))
    message->SetResultCode(0);
  if (auto* m = dynamic_cast<TKvPID00A5_RequestBootUpdateMessage*>(message)) {
    const std::string& name = m->FileName();
    w.Clear();
    // The length travels in the low byte only: a longer name is refused, not cut.
    if (name.size() > static_cast<size_t>(kPID00A5MaxFileName)) {
      DebugLogFmt(kTrace, "TPID00A5_Bootloader.Prepare: file name of %d characters too long",
                  static_cast<int32_t>(name.size()));
      return E_CN_PACK_FAIL;
    }
    PID00A5SerialBytes(m->SerialNumber(), false, serial);
    const int32_t n = static_cast<int32_t>(name.size());
    w.WriteByte(kPID00A5Start);
    w.WriteWord(static_cast<uint16_t>(19 + n));
    w.WriteByte(m->Command());
    w.WriteBuffer(serial, 4);
    WriteIdentity(w, *m);
    w.WriteByte(0x01);
    w.WriteByte(static_cast<uint8_t>(n));
    if (n > 0) w.WriteBuffer(name.data(), n);
    FinishPacket(w);
    DebugLogFmt(kTrace, "TPID00A5_Bootloader.Prepare_RequestBootUpdate (MsgNo: %d, Serial: %s, FileName: %s)",
                m->MsgNumber(), m->SerialNumber(), name);
    return platform::S_OK;
  }
  if (auto* m = dynamic_cast<TKvPID00A5_EnterProgrammingMessage*>(message)) {
    w.Clear();
    try {
      PID00A5SerialBytes(m->SerialNumber(), true, serial);
    } catch (const platform::EConvertError& e) {
      DebugLogFmt(kTrace, "TPID00A5_Bootloader.Prepare_EnterProgramming: %s", std::string(e.what()));
      return E_CN_PACK_FAIL;
    }
    // Written into the stream given, which the stacks send.
    w.WriteByte(kPID00A5Start);
    w.WriteWord(kPID00A5EnterPacket);
    w.WriteByte(m->Command());
    w.WriteBuffer(serial, 4);
    WriteIdentity(w, *m);
    FinishPacket(w);
    DebugLogFmt(kTrace, "TPID00A5_Bootloader.Prepare_EnterProgramming (MsgNo: %d, Serial: %s)", m->MsgNumber(),
                m->SerialNumber());
    return platform::S_OK;
  }
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID00A5_Bootloader::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message || stream->Size() < 3) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const int64_t size = stream->Size();
  // The answer is given without its start byte. It may still come with it
  // (and with the PID byte before it): a length byte of these answers is
  // never 0xA5.
  int64_t from = 0;
  while (from < 2 && size - from > 3 && b[from] == kPID00A5Start) ++from;
  if (b[from + 2] != kPID00A5Answer) {
    DebugLogFmt(kTrace, "TPID00A5_Bootloader.Process: command %0.2x is no answer", b[from + 2]);
    return E_CN_STACK_INVALID_COMMAND;
  }
  auto* boot = dynamic_cast<TKvPID00A5_RequestBootUpdateMessage*>(message);
  auto* enter = dynamic_cast<TKvPID00A5_EnterProgrammingMessage*>(message);
  if (!enter) return E_CN_STACK_INVALID_COMMAND;
  const int64_t fixed = boot ? kPID00A5BootUpdateAnswer : kPID00A5EnterAnswer;
  std::vector<uint8_t> p;
  p.reserve(static_cast<size_t>(size - from + 1));
  p.push_back(kPID00A5Start);
  p.insert(p.end(), b + from, b + size);
  stream->Clear();
  const int64_t have = static_cast<int64_t>(p.size());
  if (have < fixed) return E_CN_STACK_INVALID_LENGTH;
  // The checksum must lie inside the answer and behind its fields.
  const int64_t length = PeekWord(p.data() + 1);
  if (length < fixed || length > have) {
    DebugLogFmt(kTrace, "TPID00A5_Bootloader.Process: length %d, %d bytes received", static_cast<int32_t>(length),
                static_cast<int32_t>(have));
    enter->SetResultCode(static_cast<int32_t>(E_PID00A5_INVALID_LENGTH));
    return E_CN_STACK_INVALID_LENGTH;
  }
  if (Sum8(p.data(), length - 1) != p[static_cast<size_t>(length - 1)]) {
    enter->SetResultCode(static_cast<int32_t>(E_PID00A5_ERROR_CHECKSUM));
    DebugLog(kTrace, "TPID00A5_Bootloader.ProcessEnterProgramming CHECKSUM ERROR");
    return E_CN_UNPACK_FAIL;
  }
  enter->SetResultCode(static_cast<int32_t>(S_PID00A5_OK));
  enter->SetAnswerResult(p[4]);
  enter->SetMaxBaudRate(p[5]);
  enter->SetBufferSize(static_cast<uint16_t>((p[6] + 1) * 16));
  enter->SetFamilyID(p[7]);
  enter->SetProductID(p[8]);
  enter->SetProcessorID(p[9]);
  enter->SetChecksumID(p[10]);
  enter->SetFlashEraseTime(p[11]);
  enter->SetFlashWriteTime(p[12]);
  enter->SetEncryptionType(p[13]);
  enter->SetBootloaderVersion(p[14]);
  enter->SetBootloaderRevision(p[15]);
  enter->SetBootloaderBuild(p[16]);
  if (boot) boot->SetBootLoaderBaudRateConnection(p[17]);
  DebugLogFmt(kTrace, "TPID00A5_Bootloader.Process (MsgNo: %d, AnswerResult: %0.2x, BufferSize: %d, Boot: %d.%d.%d)",
              message->MsgNumber(), p[4], enter->BufferSize(), p[14], p[15], p[16]);
  return platform::S_OK;
}

void RegisterPID00A5Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID00A5_Message::StaticClass(),
        &TKvPID00A5_KeepAliveMessage::StaticClass(),
        &TKvPID00A5_UnlockParallelProgrammingMessage::StaticClass(),
        &TKvPID00A5_WriteCmdMessage::StaticClass(),
        &TKvPID00A5_BusQueryLocalBusMessage::StaticClass(),
        &TKvPID00A5_EnterProgrammingMessage::StaticClass(),
        &TKvPID00A5_RequestBootUpdateMessage::StaticClass(),
        &TKvPID00A5_WriteBroadcastCmdMessage::StaticClass(),
        &TKvPID00A5_ValidateProgrammingMessage::StaticClass(),
        &TKvPID00A5_ExitBootloaderMessage::StaticClass(),
        &TKvPID00A5_ExitBootloaderFromPanelMessage::StaticClass(),
        &TKvPID00A5_GetStatusOfFlashEraseMessage::StaticClass(),
        &TKvPID00A5_SetBaudRateMessage::StaticClass(),
        &TKvPID00A5_BootloaderIPRequestInfoMessage::StaticClass(),
        &TKvPID00A5_FPGAEnterProgrammingMessage::StaticClass(),
        &TKvPID00A5_FPGAInitializeMessage::StaticClass(),
        &TKvPID00A5_FPGAAuthenticateMessage::StaticClass(),
        &TKvPID00A5_FPGAEraseMessage::StaticClass(),
        &TKvPID00A5_FPGAProgramMessage::StaticClass(),
        &TKvPID00A5_FPGAVerifyMessage::StaticClass(),
        &TKvPID00A5_FPGALockMessage::StaticClass(),
        &TKvPID00A5_FPGAExitProgrammingMessage::StaticClass(),
        &TKvPID00A5_FPGAProcessValidationMessage::StaticClass(),
        &TKvPID00A5_StatisticMessage::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x00A5, &TKvPID00A5_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x00A5, &PID00A5ResultCodeToStr);
  });
  RegisterPIDProtocol(0x00A5, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID00A5_Bootloader>(c); });
}

}  // namespace netmoor
