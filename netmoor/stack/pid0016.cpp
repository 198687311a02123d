#include "netmoor/stack/pid0016.h"

#include <mutex>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/core/xxtea.h"

namespace netmoor {

KV_IMPLEMENT_CLASS(TKvPID0016_Message, TKvStreamMessage)
KV_IMPLEMENT_ASSIGN(TKvPID0016_Message, TKvStreamMessage)
TKvPID0016_Message::TKvPID0016_Message() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0016_Message::OwnProperties() {
  using M = TKvPID0016_Message;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FEncryptionType>("EncryptionType", 0),
                                          KvProp<&M::FPaddingLength>("PaddingLength", 0)};
  return props;
}

std::string PID0016ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID0016_GENERAL_FAILURE: return "E_PID0016_GENERAL_FAILURE";
    case E_PID0016_USUPPORTED_ENCRYPTION: return "E_PID0016_USUPPORTED_ENCRYPTION";
    case E_PID0016_INVALID_LENGTH: return "E_PID0016_INVALID_LENGTH";
    case E_PID0016_ENCRYPTION_KEY_FAILURE: return "E_PID0016_ENCRYPTION_KEY_FAILURE";
    case E_PID0016_CYPHER_INTEGRITY_FAILURE: return "E_PID0016_CYPHER_INTEGRITY_FAILURE";
    default: return {};
  }
}

std::string TKvPID0016_Message::GetResultCodeText(int32_t code) const {
  const std::string name = PID0016ResultCodeToStr(static_cast<uint32_t>(code));
  return name.empty() ? TKvStreamMessage::GetResultCodeText(code) : name;
}

void RegisterPID0016Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClass(TKvPID0016_Message::StaticClass());
    RegisterPIDFamily(0x0016, &TKvPID0016_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0016, &PID0016ResultCodeToStr);
  });
}

const TKvPID0016_Encryption::TKey TKvPID0016_Encryption::BaseKey = {
    0x3A, 0xC5, 0x7E, 0x1B, 0xD0, 0x66, 0xF2, 0x09, 0x8C, 0x4D, 0xB3, 0xE7, 0x15, 0xA2, 0x5F, 0xCB};
const TKvPID0016_Encryption::TKey TKvPID0016_Encryption::IndexValues = {
    0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C, 0x15, 0xF3, 0x9C, 0xC0, 0x60, 0x5C, 0xED, 0xC8, 0x34};

TKvPID0016_Encryption::TKvPID0016_Encryption(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config),
      FSessionKey(BaseKey),
      FModuleIdentifier(std::make_unique<TKvMemoryStream>()),
      FHostModuleIdentifier(std::make_unique<TKvMemoryStream>()) {
  RegisterPID0016Family();
  PID = 0x0016;
  CurrentPID = 0x0016;
}

uint32_t TKvPID0016_Encryption::MixSessionData(platform::TMemoryStream* stream) {
  if (!stream || stream->Size() == 0) return E_PID0016_ENCRYPTION_KEY_FAILURE;
  const uint8_t* b = stream->Memory();
  const int64_t n = stream->Size();
  for (size_t i = 0; i < FSessionKey.size(); ++i) FSessionKey[i] ^= b[static_cast<int64_t>(i) % n];
  KeyReady = true;
  return S_PID0016_OK;
}

TKvPID0016_Encryption::TKey TKvPID0016_Encryption::PacketKey(TKvMemoryStream& identifier) {
  FMixState.fill(0);
  const uint8_t* id = identifier.Memory();
  for (int64_t k = 0; k < identifier.Size(); ++k) FMixState[static_cast<size_t>(k % 4)] = id[k] ^ MixByte;
  TKey key;
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = FSessionKey[i] ^ FMixState[i % 4] ^ IndexValues[i];
    ++FMixState[i % 4];
  }
  return key;
}

uint32_t TKvPID0016_Encryption::Prepare(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_PID0016_GENERAL_FAILURE;
  stream->SetPosition(0);
  const TKey key = PacketKey(*FModuleIdentifier);
  stream->ReadVarWord();  // InnerPID stands for it
  TKvMemoryStream body;
  body.WriteWord(kPID0016IntegrityWord);
  body.WriteVarWord(InnerPID);
  const int64_t pos = stream->Position();
  if (stream->Size() > pos) body.WriteBuffer(stream->Memory() + pos, static_cast<int32_t>(stream->Size() - pos));
  TKvMemoryStream out;
  uint8_t pad = 0;
  const int32_t n = XXTEAEncryptStream(key, &body, &out, pad);
  if (n <= 0 || out.Size() < body.Size()) {
    stream->SetPosition(0);
    return E_PID0016_GENERAL_FAILURE;
  }
  stream->Clear();
  stream->WriteByte(kPID0016EncryptionType);
  stream->WriteByte(pad);
  stream->WriteBuffer(out.Memory(), static_cast<int32_t>(out.Size()));
  stream->SetPosition(0);
  return S_PID0016_OK;
}

uint32_t TKvPID0016_Encryption::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_PID0016_GENERAL_FAILURE;
  stream->SetPosition(0);
  const uint32_t result = [&]() -> uint32_t {
    if (stream->Size() < 1 || stream->ReadVarWord() != 0x16) return E_PID0016_GENERAL_FAILURE;
    const int64_t head = stream->Position();
    if (stream->Size() < head + 2) return E_PID0016_GENERAL_FAILURE;
    const uint8_t type = stream->Memory()[head];
    const uint8_t pad = stream->Memory()[head + 1];
    if (type != kPID0016EncryptionType) return E_PID0016_USUPPORTED_ENCRYPTION;
    const TKey key = PacketKey(*FHostModuleIdentifier);
    TKvMemoryStream cipher;
    const int64_t n = stream->Size() - head - 2;
    if (n > 0) cipher.WriteBuffer(stream->Memory() + head + 2, static_cast<int32_t>(n));
    TKvMemoryStream plain;
    const int32_t got = XXTEADecryptStream(key, &cipher, &plain, pad);
    if (got <= 0 || plain.Size() != n - pad) return E_PID0016_GENERAL_FAILURE;
    if (plain.Size() < 2) return E_PID0016_GENERAL_FAILURE;
    plain.SetPosition(0);
    if (plain.ReadWord() != kPID0016IntegrityWord) return E_PID0016_CYPHER_INTEGRITY_FAILURE;
    if (plain.Size() < 3) return E_PID0016_INVALID_LENGTH;
    const uint16_t inner = plain.ReadVarWord();
    if (plain.Position() > plain.Size()) return E_PID0016_INVALID_LENGTH;
    InnerPID = inner;
    stream->Clear();
    stream->WriteBuffer(plain.Memory() + 2, static_cast<int32_t>(plain.Size() - 2));
    return S_PID0016_OK;
  }();
  stream->SetPosition(0);
  return result;
}

}  // namespace netmoor
