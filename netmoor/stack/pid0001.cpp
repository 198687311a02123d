#include "netmoor/stack/pid0001.h"

#include <cstring>
#include <mutex>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/local_adapters.h"
#include "netmoor/stack/pid0002.h"
#include "platform/hresult.h"
#include "platform/random.h"

namespace netmoor {

// ---- Messages ---------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0001_Message, TKvCustomMessage)

std::string PID0001ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x02000105u: return "S_PID0001_ALREADY_CONNECTED";
    case 0x82000100u: return "E_PID0001_RESULT_FAILURE";
    case 0x82000101u: return "E_PID0001_INVALID_SESSION";
    case 0x82000102u: return "E_PID0001_INVALID_COMMAND";
    case 0x82000103u: return "E_PID0001_INVALID_LOGIN";
    case 0x82000104u: return "E_PID0001_INVALID_PASSWORD";
    case 0x82000105u: return "E_PID0001_ALREADY_CONNECTED";
    case 0x82000106u: return "E_PID0001_DEVICE_LOCKED";
    case 0x82000107u: return "E_PID0001_SESSION_OVERLOAD";
    case 0x82000108u: return "E_PID0001_PC_ACCESS_DISABLED";
    case 0x82000109u: return "E_PID0001_CONNECTED_ON_SAME_PC";
    default: return {};
  }
}

std::string TKvPID0001_Message::GetResultCodeText(int32_t code) const {
  const std::string name = PID0001ResultCodeToStr(static_cast<uint32_t>(code));
  return name.empty() ? TKvCustomMessage::GetResultCodeText(code) : name;
}

KV_IMPLEMENT_CLASS(TKvPID0001_LoginMessage, TKvPID0001_Message)
TKvPID0001_LoginMessage::TKvPID0001_LoginMessage() : FProfileData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0001_LoginMessage::~TKvPID0001_LoginMessage() = default;
void TKvPID0001_LoginMessage::Assign(const TKvPersistent& source) {
  TKvPID0001_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0001_LoginMessage*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FProfileData->AssignBytes(*s->FProfileData);
}
std::span<const TKvPropInfo> TKvPID0001_LoginMessage::OwnProperties() {
  using M = TKvPID0001_LoginMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FLoginName>("LoginName", ""), KvStrProp<&M::FPassword>("Password", ""),
      KvProp<&M::FEncrypted>("Encrypted", 1),     KvProp<&M::FTimeout>("Timeout", 0),
      KvProp<&M::FProfileID>("ProfileID", 0),     KvProp<&M::FSessionID>("SessionID", 0),
      KvProp<&M::FEncryptionType>("EncryptionType", 1),
  };
  return props;
}
void TKvPID0001_LoginMessage::WriteData(TKvWriter& writer) {
  TKvPID0001_Message::WriteData(writer);
  WriteMessageBlock(writer, *FProfileData);
}
void TKvPID0001_LoginMessage::ReadData(TKvReader& reader) {
  TKvPID0001_Message::ReadData(reader);
  ReadMessageBlock(reader, *FProfileData);
}

KV_IMPLEMENT_CLASS(TKvPID0001_LoginV2Message, TKvPID0001_LoginMessage)
TKvPID0001_LoginV2Message::TKvPID0001_LoginV2Message() : FSourceAddress(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
  TByteArray mac;
  GetFirstEthernetMac(mac);
  if (!mac.empty()) FSourceAddress->WriteBuffer(mac.data(), static_cast<int32_t>(mac.size()));
  FSourceAddress->SetPosition(0);
}
TKvPID0001_LoginV2Message::~TKvPID0001_LoginV2Message() = default;
void TKvPID0001_LoginV2Message::Assign(const TKvPersistent& source) {
  TKvPID0001_LoginMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0001_LoginV2Message*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FSourceAddress->AssignBytes(*s->FSourceAddress);
}
std::span<const TKvPropInfo> TKvPID0001_LoginV2Message::OwnProperties() {
  using M = TKvPID0001_LoginV2Message;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FPC_Compatibility_ID>("PC_Compatibility_ID", 1),
      KvProp<&M::FPC_Radical_Compatibility_ID>("PC_Radical_Compatibility_ID", 1),
  };
  return props;
}
void TKvPID0001_LoginV2Message::WriteData(TKvWriter& writer) {
  TKvPID0001_LoginMessage::WriteData(writer);
  WriteMessageBlock(writer, *FSourceAddress);
}
void TKvPID0001_LoginV2Message::ReadData(TKvReader& reader) {
  TKvPID0001_LoginMessage::ReadData(reader);
  ReadMessageBlock(reader, *FSourceAddress);
}

#define KV_PID0001_CLASS(Cls, ParentCls) \
  KV_IMPLEMENT_CLASS(Cls, ParentCls)     \
  KV_IMPLEMENT_ASSIGN(Cls, ParentCls)

KV_PID0001_CLASS(TKvPID0001_LogoutMessage, TKvPID0001_Message)
TKvPID0001_LogoutMessage::TKvPID0001_LogoutMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0001_LogoutMessage::OwnProperties() {
  using M = TKvPID0001_LogoutMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FSilentMode>("SilentMode", 0)};
  return props;
}

KV_PID0001_CLASS(TKvPID0001_RefreshSessionMessage, TKvPID0001_Message)
TKvPID0001_RefreshSessionMessage::TKvPID0001_RefreshSessionMessage() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0001_RefreshSessionMessage::OwnProperties() {
  using M = TKvPID0001_RefreshSessionMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FSessionID>("SessionID", 0)};
  return props;
}

void RegisterPID0001Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {&TKvPID0001_Message::StaticClass(), &TKvPID0001_LoginMessage::StaticClass(),
                                     &TKvPID0001_LoginV2Message::StaticClass(),
                                     &TKvPID0001_LogoutMessage::StaticClass(),
                                     &TKvPID0001_RefreshSessionMessage::StaticClass()};
    RegisterClasses(classes);
    RegisterPIDFamily(0x0001, &TKvPID0001_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0001, &PID0001ResultCodeToStr);
  });
}

void RegisterSessionProtocols() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPID0001Family();
    RegisterClass(TKvPID0002_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0002, &PID0002ResultCodeToStr);
  });
  {
    RegisterPIDProtocol(0x0001, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0001_Authentify>(c); });
    RegisterPIDProtocol(0x0002,
                        [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0002_Validate_Stack>(c); });
    RegisterPIDProtocol(0x0024, [](TPIDXXXX_Protocol_Config* c) {
      return std::make_unique<TPID0024_Validate_Stack_Crypted>(c);
    });
  }
}

// ---- Handler ------------------------------------------------------------------------------------

namespace {
constexpr uint32_t kPID0001Trace = 0x04030000;

bool Failed(uint32_t code) { return (code & 0x80000000u) != 0; }

void AppendStream(TKvMemoryStream& out, TKvMemoryStream* stream) {
  if (stream && stream->Size() > 0) out.WriteBuffer(stream->Memory(), static_cast<int32_t>(stream->Size()));
}
}  // namespace

TPID0001_Authentify::TPID0001_Authentify(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  RegisterPID0001Family();
  TPID0001_Authentify::ResetIdentity();
  PID = 0x0001;
  CurrentPID = 0x0001;
}

void TPID0001_Authentify::ResetIdentity() {
  TPIDXXXX_Protocol_Crypt::ResetIdentity();
  PID = 0x0001;
  CurrentPID = 0x0001;
  SessionID = 0xFFFF;
  FCryptEnabled = true;
  SetEncryptionType(1);
}

void TPID0001_Authentify::SetEncryptionType(uint8_t value) {
  TPIDXXXX_Protocol_Crypt::SetEncryptionType(value);
  if (OnCryptoAdapterChanged) OnCryptoAdapterChanged(*this, FCryptoAdapter);
}

void TPID0001_Authentify::SetOwnedCryptoAdapter(std::unique_ptr<TKvCryptoAdapter> adapter) {
  FOwnAdapter = std::move(adapter);
  FCryptoAdapter = FOwnAdapter.get();
  if (FCryptoAdapter) FEncryptionType = FCryptoAdapter->EncryptionType();
}

uint32_t TPID0001_Authentify::PasswordBlock(const TKvPID0001_LoginMessage& login,
                                            uint8_t block[kPID0001PasswordBlock]) {
  const std::string& password = login.Password();
  std::memset(block, 0xEE, kPID0001PasswordBlock);
  std::memcpy(block, password.data(), password.size());
  SetEncryptionType(login.EncryptionType());
  if (!FCryptoAdapter) {
    // Nothing enciphers the block: it goes out only when the caller asked for
    // that (type 0); a type whose cipher is not here is refused.
    if (login.EncryptionType() != 0) {
      DebugLog(kStackEvent, "TPID0001_Authentify.Prepare: log-in without a cipher refused");
      std::memset(block, 0, kPID0001PasswordBlock);
      return E_PID0001_CLEAR_PASSWORD;
    }
    return platform::S_OK;
  }
  // The protocol keys the log-in block with the password itself (its first 16
  // bytes, filled up with 0xEE); the module deciphers it the same way, and
  // the reply is deciphered under the same key.
  FCryptoAdapter->SetKey(block, 16);
  try {
    if (Failed(FCryptoAdapter->Encrypt(block, kPID0001PasswordBlock))) return E_CN_PACK_FAIL;
  } catch (const ECryptoError&) {
    return E_CN_PACK_FAIL;
  }
  return platform::S_OK;
}

uint32_t TPID0001_Authentify::PrepareLogin(TKvMemoryStream* stream, TKvPID0001_LoginMessage& login) {
  const std::string& name = login.LoginName();
  const std::string& password = login.Password();
  if (password.size() > static_cast<size_t>(kPID0001PasswordBlock)) return E_PID0001_PASSWORD_TOO_LONG;
  if (name.size() > 255) return E_PID0001_NAME_TOO_LONG;
  uint8_t block[kPID0001PasswordBlock];
  const uint32_t r = PasswordBlock(login, block);
  if (r != platform::S_OK) return r;
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  if (auto* v2 = dynamic_cast<TKvPID0001_LoginV2Message*>(&login)) {
    w.WriteByte(0x02);
    w.WriteByte(login.Timeout());
    w.WriteByte(login.EncryptionType());
    w.WriteByte(login.ProfileID());
    // Eight source-address bytes from the current position, zeros where it has fewer.
    uint8_t address[8] = {};
    TKvMemoryStream& src = v2->SourceAddress();
    const int64_t left = StreamRemaining(&src);
    if (left > 0) src.Read(address, static_cast<int32_t>(std::min<int64_t>(left, 8)));
    w.WriteBuffer(address, 8);
    w.WriteByte(static_cast<uint8_t>(password.size()));
    w.WriteBuffer(block, kPID0001PasswordBlock);
    w.WriteWord(v2->PC_Compatibility_ID());
    w.WriteWord(v2->PC_Radical_Compatibility_ID());
    w.WriteByte(static_cast<uint8_t>(name.size()));
    if (!name.empty()) w.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  } else {
    w.WriteByte(0x00);
    w.WriteByte(login.Timeout());
    w.WriteByte(static_cast<uint8_t>(name.size()));
    w.WriteByte(static_cast<uint8_t>(password.size()));
    if (!name.empty()) w.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
    w.WriteBuffer(block, kPID0001PasswordBlock);
    w.WriteByte(login.ProfileID());
  }
  AppendStream(w, stream);
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0001_Authentify::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  stream->SetPosition(0);
  TKvCustomMessage* item = GetCurrentBatchItem(message);
  if (!item) item = message;
  FWorkStream->Clear();
  if (auto* login = dynamic_cast<TKvPID0001_LoginMessage*>(item)) return PrepareLogin(stream, *login);
  if (auto* logout = dynamic_cast<TKvPID0001_LogoutMessage*>(item)) {
    if (SessionID == 0xFFFF) return E_PID0001_INVALID_SESSION;
    if (logout->SilentMode()) {
      ResetIdentity();
      DoMessageCompleted(item);
      return platform::S_OK;
    }
    FWorkStream->WriteByte(0x01);
    FWorkStream->WriteWord(SessionID);
    AppendStream(*FWorkStream, stream);
    FWorkStream->SetPosition(0);
    return platform::S_OK;
  }
  if (dynamic_cast<TKvPID0001_RefreshSessionMessage*>(item)) {
    if (!FCryptoAdapter) return E_CN_PACK_FAIL;
    if (SessionID == 0xFFFF) return E_PID0001_INVALID_SESSION;
    TKvMemoryStream block;
    uint8_t nonce[4];
    platform::RandomBytes(nonce, sizeof nonce);
    block.WriteBuffer(nonce, 4);
    block.WriteWord(SessionID);
    if (Failed(FCryptoAdapter->EncryptStream(&block))) return E_CN_PACK_FAIL;
    FWorkStream->WriteByte(0x03);
    FWorkStream->WriteWord(SessionID);
    FWorkStream->WriteBuffer(block.Memory(), static_cast<int32_t>(block.Size()));
    FWorkStream->SetPosition(0);
    return platform::S_OK;
  }
  return E_CN_STACK_INVALID_COMMAND;
}

uint32_t TPID0001_Authentify::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  const uint8_t command = stream->Memory()[0];
  if (!message) return E_CN_UNPACK_FAIL;
  TKvCustomMessage* item = GetCurrentBatchItem(message);
  if (!item) item = message;
  switch (command) {
    case 0x00:
      return ProcessLogin(stream, item, false);
    case 0x02:
      return ProcessLogin(stream, item, true);
    case 0x01:
      return ProcessLogout(stream, item);
    case 0x03:
      return ProcessRefresh(stream, item);
    default:
      return E_CN_STACK_INVALID_COMMAND;
  }
}

uint32_t TPID0001_Authentify::ProcessLogin(TKvMemoryStream* stream, TKvCustomMessage* message, bool v2) {
  auto* login = dynamic_cast<TKvPID0001_LoginMessage*>(message);
  if (stream->Size() < 2 || !login) return E_CN_PACK_FAIL;
  FWorkStream->Clear();
  const uint8_t* b = stream->Memory();
  const int32_t size = static_cast<int32_t>(stream->Size());
  const uint32_t code = static_cast<uint32_t>(MakePIDResult(0x0001, b[1]));
  login->SetResultCode(static_cast<int32_t>(code));
  uint32_t result = platform::S_OK;
  if (Failed(code) && SessionID != 0xFFFF) {
    // A refused log-in leaves no session: nothing may go out under the key
    // the refused password left in the adapter.
    SessionID = 0xFFFF;
    if (OnSessionID) OnSessionID(*this, SessionID);
  }
  if (!Failed(code)) {
    if (size > 2) {
      FWorkStream->WriteBuffer(b + 2, size - 2);
      FWorkStream->SetPosition(0);
      if (FCryptoAdapter && Failed(FCryptoAdapter->DecryptStream(FWorkStream.get()))) result = E_CN_UNPACK_FAIL;
      FWorkStream->SetPosition(0);
      if (result == platform::S_OK && FWorkStream->Size() < 21) result = E_CN_STACK_INVALID_LENGTH;
      if (result == platform::S_OK) {
        TKvMemoryStream& w = *FWorkStream;
        const uint16_t session = w.ReadWord();
        uint8_t key[16];
        w.ReadBuffer(key, 16);
        const uint8_t profileID = w.ReadByte();
        const uint16_t profileLength = w.ReadWord();
        SessionID = session;
        login->SetSessionID(session);
        if (!v2 && OnSessionID) OnSessionID(*this, session);
        if (FCryptoAdapter) FCryptoAdapter->SetKey(key, 16);
        std::memset(key, 0, sizeof key);
        login->SetProfileID(profileID);
        login->ProfileData().Clear();
        if (profileLength != 0 && StreamRemaining(&w) >= profileLength)
          login->ProfileData().WriteBuffer(w.Memory() + w.Position(), profileLength);
        login->ProfileData().SetPosition(0);
        // The session key itself is never written to the log.
        DebugLogFmt(kPID0001Trace, "TPID0001_Authentify.Process: session %d opened", session);
        if (v2 && OnSessionID) OnSessionID(*this, session);
      }
    }
    if (result == platform::S_OK) {
      FWorkStream->Clear();
      stream->Clear();
      DoMessageReceived(login);
    }
  }
  login->SetCompleted();
  return result;
}

uint32_t TPID0001_Authentify::ProcessLogout(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (stream->Size() < 4) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t* b = stream->Memory();
  const uint16_t session = static_cast<uint16_t>(b[2] | (b[3] << 8));
  uint32_t result = E_CN_INVALID_SESSION;
  if (session == SessionID) {
    message->SetResultCode(MakePIDResult(0x0001, b[1]));
    SessionID = 0xFFFF;
    DoMessageReceived(message);
    result = platform::S_OK;
  }
  stream->Clear();
  message->SetCompleted();
  return result;
}

uint32_t TPID0001_Authentify::ProcessRefresh(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!FCryptoAdapter) return E_CN_PACK_FAIL;
  uint32_t result = platform::S_OK;
  if (stream->Size() < 2) {
    result = E_CN_STACK_INVALID_LENGTH;
  } else {
    const uint32_t code = static_cast<uint32_t>(MakePIDResult(0x0001, stream->Memory()[1]));
    message->SetResultCode(static_cast<int32_t>(code));
    if (!Failed(code)) {
      StreamRemoveHead(stream, 2);
      if (Failed(FCryptoAdapter->DecryptStream(stream)))
        result = E_CN_UNPACK_FAIL;
      else if (stream->Size() < 8)
        result = E_CN_STACK_INVALID_LENGTH;
      else {
        const uint8_t* b = stream->Memory();
        const uint16_t oldID = static_cast<uint16_t>(b[4] | (b[5] << 8));
        const uint16_t newID = static_cast<uint16_t>(b[6] | (b[7] << 8));
        if (oldID == SessionID) {
          SessionID = newID;
          if (auto* refresh = dynamic_cast<TKvPID0001_RefreshSessionMessage*>(message)) refresh->SetSessionID(newID);
          if (OnSessionID) OnSessionID(*this, newID);
          DoMessageReceived(message);
        } else {
          result = E_CN_INVALID_SESSION;
        }
      }
    }
  }
  message->SetCompleted();
  return result;
}

}  // namespace netmoor
