#include "netmoor/pids/pid002a_userauth.h"

#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/pids/pid002a.h"
#include "netmoor/pids/pid0011_eventdriven.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x002A);

}  // namespace

// ---- Messages -----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID002A_UserAuthenticationBaseMessage, TKvStreamMessage)
std::span<const TKvPropInfo> TKvPID002A_UserAuthenticationBaseMessage::OwnProperties() {
  using M = TKvPID002A_UserAuthenticationBaseMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FCommand>("Command", 0),
      KvProp<&M::FCommandResultCode>("CommandResultCode", 0x80),
      KvProp<&M::FTransactionID>("TransactionID", 0),
      KvProp<&M::FSourceID>("SourceID", 0),
      KvProp<&M::FUserDataType>("UserDataType", 0),
      KvProp<&M::FUserDataLength>("UserDataLength", 0),
      KvProp<&M::FUserNumber>("UserNumber", 0),
      KvProp<&M::FUserOptions>("UserOptions", 0),
      KvProp<&M::FAreaAllowedStart>("AreaAllowedStart", 0),
      KvProp<&M::FAreaAllowedMaskLength>("AreaAllowedMaskLength", 0)};
  return props;
}
TKvPID002A_UserAuthenticationBaseMessage::TKvPID002A_UserAuthenticationBaseMessage()
    : FUserData(std::make_unique<TKvMemoryStream>()), FAreaAllowedMask(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID002A_UserAuthenticationBaseMessage::~TKvPID002A_UserAuthenticationBaseMessage() = default;
void TKvPID002A_UserAuthenticationBaseMessage::Assign(const TKvPersistent& source) {
  TKvStreamMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID002A_UserAuthenticationBaseMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  AppendRange(*FUserData, *s->FUserData, 0, s->FUserData->Size());
  AppendRange(*FAreaAllowedMask, *s->FAreaAllowedMask, 0, s->FAreaAllowedMask->Size());
}

void TKvPID002A_UserAuthenticationBaseMessage::WriteData(TKvWriter& writer) {
  TKvStreamMessage::WriteData(writer);
  FUserDataLength = static_cast<uint8_t>(FUserData->Size());
  WriteFamilyBlock(writer, *FUserData);
  FAreaAllowedMaskLength = static_cast<uint8_t>(FAreaAllowedMask->Size());
  WriteFamilyBlock(writer, *FAreaAllowedMask);
}

void TKvPID002A_UserAuthenticationBaseMessage::ReadData(TKvReader& reader) {
  TKvStreamMessage::ReadData(reader);
  ReadFamilyBlock(reader, *FUserData);
  FUserDataLength = static_cast<uint8_t>(FUserData->Size());
  ReadFamilyBlock(reader, *FAreaAllowedMask);
  FAreaAllowedMaskLength = static_cast<uint8_t>(FAreaAllowedMask->Size());
}

std::string PID002AUserAuthenticationResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID002A_USER_AUTHENTICATION_GENERAL_FAILURE: return "E_PID002A_USER_AUTHENTICATION_GENERAL_FAILURE";
    case E_PID002A_USER_AUTHENTICATION_INVALID_COMMAND: return "E_PID002A_USER_AUTHENTICATION_INVALID_COMMAND";
    case E_PID002A_USER_AUTHENTICATION_INVALID_LENGTH: return "E_PID002A_USER_AUTHENTICATION_INVALID_LENGTH";
    default: return {};
  }
}

std::string TKvPID002A_UserAuthenticationBaseMessage::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID002AUserAuthenticationResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_UserAuthenticationLogin, TKvPID002A_UserAuthenticationBaseMessage)
KV_IMPLEMENT_ASSIGN(TKvPID002A_UserAuthenticationLogin, TKvPID002A_UserAuthenticationBaseMessage)
TKvPID002A_UserAuthenticationLogin::TKvPID002A_UserAuthenticationLogin() { FCommand = 0; }

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002A_UserAuthenticationLogout, TKvPID002A_UserAuthenticationBaseMessage)
KV_IMPLEMENT_ASSIGN(TKvPID002A_UserAuthenticationLogout, TKvPID002A_UserAuthenticationBaseMessage)
TKvPID002A_UserAuthenticationLogout::TKvPID002A_UserAuthenticationLogout() { FCommand = 1; }

// ---- Handler ------------------------------------------------------------------------------------

TKvPID002A_UserAuthentication::TKvPID002A_UserAuthentication(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID002AUserAuthentication();
  PID = 0x002A;
  CurrentPID = 0x002A;
}

uint32_t TKvPID002A_UserAuthentication::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  stream->Clear();
  const bool login = dynamic_cast<TKvPID002A_UserAuthenticationLogin*>(message) != nullptr;
  const bool logout = dynamic_cast<TKvPID002A_UserAuthenticationLogout*>(message) != nullptr;
  if (!login && !logout) return E_CN_STACK_INVALID_COMMAND;
  auto& m = *static_cast<TKvPID002A_UserAuthenticationBaseMessage*>(message);
  const int64_t length = m.UserData().Size();
  if (length > 0xFF) {
    DebugLogFmt(kTrace, "TKvPID002A_UserAuthentication.Prepare (MsgNo: %d): user data of %d bytes refused",
                m.MsgNumber(), static_cast<int32_t>(length));
    return E_CN_PACK_FAIL;
  }
  m.SetUserDataLength(static_cast<uint8_t>(length));
  stream->WriteByte(m.Command());
  stream->WriteByte(m.TransactionID());
  stream->WriteByte(m.SourceID());
  stream->WriteByte(m.UserDataType());
  stream->WriteByte(m.UserDataLength());
  const int64_t before = stream->Size();
  AppendRange(*stream, m.UserData(), 0, length);
  DebugLogFmt(kTrace, "TKvPID002A_UserAuthentication.%s (MsgNo: %d, Cmd: %0.2x)",
              login ? "Prepare_UserAuthenticationLoginMessage" : "Prepare_UserAuthenticationLogoutMessage",
              m.MsgNumber(), m.Command());
  if (stream->Size() - before < length) return E_CN_PACK_FAIL;
  stream->SetPosition(0);
  return S_PID002A_USER_AUTHENTICATION_OK;
}

uint32_t TKvPID002A_UserAuthentication::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream->Memory();
  const int64_t size = stream->Size();
  const uint8_t answer = b[0];
  if (answer != 0x80 && answer != 0x81) return E_CN_STACK_INVALID_COMMAND;
  const bool login = answer == 0x80;
  const char* name = login ? "Process_UserAuthenticationLoginMessage" : "Process_UserAuthenticationLogoutMessage";
  auto* m = dynamic_cast<TKvPID002A_UserAuthenticationBaseMessage*>(message);
  if (!m) {
    // Nothing to fill: the answer is dropped.
    DebugLogFmt(kTrace, "TKvPID002A_UserAuthentication.%s: no pending request, answer dropped", name);
    stream->Clear();
    return E_CN_UNPACK_FAIL;
  }
  uint32_t result = S_PID002A_USER_AUTHENTICATION_OK;
  if (size < 3) {
    if (size >= 2) m->SetTransactionID(b[1]);
    stream->Clear();
    return E_CN_PACK_FAIL;
  }
  m->SetTransactionID(b[1]);
  const uint8_t r = b[2];
  m->SetCommandResultCode(r);
  if (r == 0 || (r == 1 && login)) {
    if (r == 1) m->SetResultCode(static_cast<int32_t>(E_PID002A_USER_AUTHENTICATION_RESULT_1));
    int64_t pos = 3;
    // A truncated answer keeps the fields read so far, but it fails: the
    // user's rights are not all known.
    bool whole = false;
    if (size - pos >= 2) {
      m->SetUserNumber(PeekWord(b + pos));
      pos += 2;
      if (size - pos >= 2) {
        m->SetUserOptions(PeekWord(b + pos));
        pos += 2;
        if (size - pos >= 2) {
          m->SetAreaAllowedStart(b[pos]);
          m->SetAreaAllowedMaskLength(b[pos + 1]);
          pos += 2;
          m->AreaAllowedMask().Clear();
          whole = size - pos >= m->AreaAllowedMaskLength();
          if (whole) AppendRange(m->AreaAllowedMask(), *stream, pos, m->AreaAllowedMaskLength());
          m->AreaAllowedMask().SetPosition(0);
        }
      }
    }
    if (!whole) {
      m->SetResultCode(static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH));
      result = E_CN_STACK_INVALID_LENGTH;
    }
    DebugLogFmt(kTrace,
                "TKvPID002A_UserAuthentication.%s (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x, UserNumber: %dx, "
                "UserOptions: %0.2x)",
                name, m->MsgNumber(), m->Command(), r, m->UserNumber(), m->UserOptions());
  } else if (r >= 0x81 && r <= 0x85) {
    m->SetResultCode(static_cast<int32_t>(E_PID002A_USER_AUTHENTICATION_REFUSED_FIRST + (r - 0x81)));
  } else {
    m->SetResultCode(static_cast<int32_t>(E_PID002A_USER_AUTHENTICATION_GENERAL_FAILURE));
    result = E_PID002A_USER_AUTHENTICATION_GENERAL_FAILURE;
    DebugLogFmt(kTrace, "TKvPID002A_UserAuthentication.%s (MsgNo: %d, Cmd: %0.2x, ResultCode: %0.2x)", name,
                m->MsgNumber(), m->Command(), r);
  }
  stream->Clear();
  return result;
}

void RegisterPID002AUserAuthentication() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The central-station family first: its registration sets the family's roots anew.
    RegisterPID002AFamily();
    const TKvClassInfo* classes[] = {&TKvPID002A_UserAuthenticationBaseMessage::StaticClass(),
                                     &TKvPID002A_UserAuthenticationLogin::StaticClass(),
                                     &TKvPID002A_UserAuthenticationLogout::StaticClass()};
    RegisterClasses(classes);
    AddPIDFamilyClass(0x002A, &TKvPID002A_UserAuthenticationBaseMessage::StaticClass());
    RegisterPIDResultCodeNamer(0x022B, &PID002AUserAuthenticationResultCodeToStr);
    RegisterEventDrivenChild(0x002A, [](TPIDXXXX_Protocol_Config* c) {
      return std::make_unique<TKvPID002A_UserAuthentication>(c);
    });
  });
}

}  // namespace netmoor
