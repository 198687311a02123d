#include "netmoor/pids/pid000c_diagnostic.h"

#include <algorithm>

#include "netmoor/pids/family_handler.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(kPID000C);

void WriteSources(TKvMemoryStream& w, TKvMemoryStream& sources) {
  w.WriteByte(static_cast<uint8_t>(sources.Size()));
  AppendRange(w, sources, 0, sources.Size());
}

}  // namespace

uint32_t PID000CResultCode(uint8_t status) {
  return status < 0x80 ? 0x02000C00u + status : 0x82000C00u | (status & 0x7Fu);
}

TPID000C_Diagnostic::TPID000C_Diagnostic(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {
  PID = kPID000C;
  CurrentPID = kPID000C;
}

uint32_t TPID000C_Diagnostic::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  auto* registration = dynamic_cast<TKvPID000C_RegistrationMessage*>(message);
  auto* reg = dynamic_cast<TKvPID000C_RegisterMessage*>(message);
  auto* unreg = dynamic_cast<TKvPID000C_UnRegisterMessage*>(message);
  if (!reg && !unreg) return E_CN_STACK_INVALID_COMMAND;
  TKvMemoryStream& sources = registration->Sources();
  if (sources.Size() > 0xFF) {
    DebugLogFmt(kTrace, "TPID000C_Diagnostic.Prepare: %d source bytes do not fit the command",
                static_cast<int32_t>(sources.Size()));
    return E_CN_PACK_FAIL;
  }
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  if (reg) {
    w.WriteByte(0x00);
    w.WriteWord(reg->SessionID());
    uint8_t password[kPID000CPasswordSize] = {};
    const std::string& text = reg->Password();
    std::copy_n(text.begin(), std::min<size_t>(text.size(), kPID000CPasswordSize), password);
    w.WriteBuffer(password, kPID000CPasswordSize);
    w.WriteByte(reg->Category());
    w.WriteByte(reg->DetailLevel());
    WriteSources(w, sources);
    // The command holds the password: its size only.
    DebugLogFmt(kTrace, "TPID000C_Diagnostic.Prepare: register, session %d, category %d, %d sources",
                reg->SessionID(), reg->Category(), static_cast<int32_t>(sources.Size()));
  } else {
    w.WriteByte(0x01);
    w.WriteWord(unreg->SessionID());
    w.WriteByte(unreg->Category());
    WriteSources(w, sources);
    DebugLogFmt(kTrace, "TPID000C_Diagnostic.Prepare: unregister, session %d, category %d, %d sources",
                unreg->SessionID(), unreg->Category(), static_cast<int32_t>(sources.Size()));
  }
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID000C_Diagnostic::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream) return E_CN_UNPACK_FAIL;
  if (stream->Size() == 0) return E_CN_STACK_INVALID_LENGTH;
  uint32_t r;
  switch (stream->Memory()[0]) {
    case 0x00:
      r = ProcessAnswer(*stream, message, kPID000CRegisterHeader);
      break;
    case 0x01:
      r = ProcessAnswer(*stream, message, kPID000CUnRegisterHeader);
      break;
    case 0x02:
      r = ProcessDump(*stream);
      break;
    default:
      return E_CN_STACK_INVALID_COMMAND;
  }
  if (!CodeFailed(r)) stream->Clear();
  return r;
}

uint32_t TPID000C_Diagnostic::ProcessAnswer(TKvMemoryStream& stream, TKvCustomMessage* message, int32_t header) {
  if (stream.Size() < header) return E_CN_STACK_INVALID_LENGTH;
  auto* registration = dynamic_cast<TKvPID000C_RegistrationMessage*>(message);
  if (!registration) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream.Memory();
  registration->SetResultCode(static_cast<int32_t>(PID000CResultCode(b[1])));
  const int64_t failed = static_cast<int64_t>(b[header - 1]) * 2;
  TKvMemoryStream& list = registration->ResultFailed();
  list.Clear();
  if (stream.Size() - header >= failed) AppendRange(list, stream, header, failed);
  list.SetPosition(0);
  DebugLogFmt(kTrace, "TPID000C_Diagnostic.Process: answer %d, status %0.2x, %d failed sources", b[0], b[1],
              b[header - 1]);
  DoMessageReceived(message);
  return platform::S_OK;
}

uint32_t TPID000C_Diagnostic::ProcessDump(TKvMemoryStream& stream) {
  uint32_t result = S_CN_STACK_SYS_DIAG_DUMP;
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  int64_t at = 0;
  while (at < size) {
    if (size - at < kPID000CDumpRecordHeader) {
      result = E_CN_STACK_INVALID_LENGTH;
      break;
    }
    const int64_t length = b[at + 3];
    if (size - at - kPID000CDumpRecordHeader < length) {
      result = E_CN_STACK_INVALID_LENGTH;
      break;
    }
    auto dump = std::make_unique<TKvPID000C_DumpMessage>();
    dump->SetCategory(b[at + 1]);
    dump->SetSource(b[at + 2]);
    AppendRange(dump->Data(), stream, at + kPID000CDumpRecordHeader, length);
    dump->Data().SetPosition(0);
    DoQueueResult(std::move(dump));
    at += kPID000CDumpRecordHeader + length;
  }
  if (CodeFailed(result))
    DebugLogFmt(kTrace, "TPID000C_Diagnostic.Process: dump record cut short at byte %d of %d", static_cast<int32_t>(at),
                static_cast<int32_t>(size));
  return result;
}

void RegisterPID000CDiagnostic() {
  RegisterPID000CFamily();
  RegisterPIDProtocol(kPID000C, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID000C_Diagnostic>(c); });
}

}  // namespace netmoor
