#include "netmoor/pids/pid000a.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000A_Message, TKvActionMessage)

std::string PID000AResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x02000A01u: return "S_PID_000ATOKEN_ALREADY_RELEASED";
    case 0x82000A00u: return "E_PID000A_RESULT_FAILURE";
    case 0x82000A01u: return "E_PID_000ATOKEN_UNKNOWN_CMD";
    case 0x82000A02u: return "E_PID_000ATOKEN_UNKNOWN_TYPE";
    case 0x82000A03u: return "E_PID_000ATOKEN_ALREADY_USED";
    default: return {};
  }
}

std::string TKvPID000A_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID000AResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS(TKvPID000A_AcquireMessage, TKvPID000A_Message)
KV_IMPLEMENT_ASSIGN(TKvPID000A_AcquireMessage, TKvPID000A_Message)
TKvPID000A_AcquireMessage::TKvPID000A_AcquireMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID000A_AcquireMessage::OwnProperties() {
  using M = TKvPID000A_AcquireMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FTimeOut>("TimeOut", 0)};
  return props;
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID000A_ReleaseMessage, TKvPID000A_Message)

// ---- Handler ---------------------------------------------------------------------------------

namespace {
constexpr uint32_t kTrace = FamilyTrace(0x000A);

// Command, a zero byte, a zero word and 0xFFFFFFFF: the fixed head of both commands.
void WriteHead(TKvMemoryStream& w, uint8_t command) {
  w.Clear();
  w.WriteByte(command);
  w.WriteByte(0);
  w.WriteWord(0);
  w.WriteDWord(0xFFFFFFFFu);
}
}  // namespace

TPID000A_Token::TPID000A_Token(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x000A;
  CurrentPID = 0x000A;
}

uint32_t TPID000A_Token::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  if (auto* a = dynamic_cast<TKvPID000A_AcquireMessage*>(message)) return PrepareAcquire(*a);
  if (dynamic_cast<TKvPID000A_ReleaseMessage*>(message)) return PrepareRelease();
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID000A_Token::PrepareAcquire(TKvPID000A_AcquireMessage& message) {
  DebugLog(kTrace, "TPID000A_Token.PrepareAcquire: === PREPARING TO ACQUIRE PROGRAMMING TOKEN === ");
  WriteHead(*FWorkStream, 0);
  FWorkStream->WriteWord(message.TimeOut());
  FWorkStream->SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID000A_Token::PrepareRelease() {
  DebugLog(kTrace, "TPID000A_Token.PrepareRelease: === PREPARING TO RELEASE PROGRAMMING TOKEN === ");
  WriteHead(*FWorkStream, 1);
  FWorkStream->SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID000A_Token::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  if (stream->Size() < 1) return E_CN_STACK_INVALID_LENGTH;
  switch (stream->Memory()[0]) {
    case 0:
      return ProcessAcquire(*stream, *message);
    case 1:
      return ProcessRelease(*stream, *message);
    default:
      return E_CN_STACK_INVALID_COMMAND;
  }
}

uint32_t TPID000A_Token::ProcessAcquire(TKvMemoryStream& stream, TKvCustomMessage& message) {
  if (stream.Size() < kPID000AReply) return E_CN_STACK_INVALID_LENGTH;
  message.SetResultCode(MakePIDResult(0x000A, stream.Memory()[8]));
  DebugLog(kTrace, CodeFailed(static_cast<uint32_t>(message.ResultCode()))
                       ? "TPID000A_Token.ProcessAcquire: === PROGRAMMING TOKEN ACQUIRE FAILED === "
                       : "TPID000A_Token.ProcessAcquire: === PROGRAMMING TOKEN ACQUIRED === ");
  return platform::S_OK;
}

uint32_t TPID000A_Token::ProcessRelease(TKvMemoryStream& stream, TKvCustomMessage& message) {
  if (stream.Size() < kPID000AReply) return E_CN_STACK_INVALID_LENGTH;
  message.SetResultCode(MakePIDResult(0x000A, stream.Memory()[8]));
  DebugLog(kTrace, CodeFailed(static_cast<uint32_t>(message.ResultCode()))
                       ? "TPID000A_Token.ProcessRelease: === PROGRAMMING TOKEN RELEASE FAILED === "
                       : "TPID000A_Token.ProcessRelease: === PROGRAMMING TOKEN RELEASED === ");
  return platform::S_OK;
}

void RegisterPID000AFamily() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID000A_Message::StaticClass(), &TKvPID000A_AcquireMessage::StaticClass(),
                                     &TKvPID000A_ReleaseMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x000A, &TKvPID000A_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x000A, &PID000AResultCodeToStr);
  });
  RegisterPIDProtocol(0x000A, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID000A_Token>(c); });
  RegisterPIDProtocol(0x001A, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID001A_Token_Crypt>(c); });
}

}  // namespace netmoor
