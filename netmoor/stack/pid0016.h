// PID 0016, the encryption of the event-driven stack: each inner packet is
// enciphered with XXTEA under a key that changes with every packet (session
// key, identifier mix and MixByte) and starts with a fixed integrity word.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "netmoor/core/message_props.h"
#include "netmoor/core/messages.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor {

inline constexpr uint32_t S_PID0016_OK = 0x02001600u;
inline constexpr uint32_t E_PID0016_GENERAL_FAILURE = 0x82001600u;
inline constexpr uint32_t E_PID0016_USUPPORTED_ENCRYPTION = 0x82001601u;
inline constexpr uint32_t E_PID0016_INVALID_LENGTH = 0x82001602u;
inline constexpr uint32_t E_PID0016_ENCRYPTION_KEY_FAILURE = 0x82001603u;
inline constexpr uint32_t E_PID0016_CYPHER_INTEGRITY_FAILURE = 0x82001604u;

inline constexpr uint8_t kPID0016EncryptionType = 0x0E;
// The word both ends put first in every enciphered body.
inline constexpr uint16_t kPID0016IntegrityWord = 0xC35A;

class TKvPID0016_Message : public TKvStreamMessage {
  KV_DECLARE_CLASS(TKvPID0016_Message)
  KV_MSG_CTOR_ASSIGN(TKvPID0016_Message)
  KV_MSG_PROPERTY(uint8_t, EncryptionType, 0)
  KV_MSG_PROPERTY(uint8_t, PaddingLength, 0)
 public:
  std::string GetResultCodeText(int32_t code) const override;
};

std::string PID0016ResultCodeToStr(uint32_t code);
void RegisterPID0016Family();

class TKvPID0016_Encryption : public TPIDXXXX_Protocol_Crypt {
 public:
  using TKey = std::array<uint8_t, 16>;
  static const TKey BaseKey;
  // The fixed per-index values of the per-packet key.
  static const TKey IndexValues;

  explicit TKvPID0016_Encryption(TPIDXXXX_Protocol_Config* config);

  // The stream holds a variable-length PID word and the inner payload; on
  // success it holds the PID 0016 packet (type, pad count, body).
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // The stream holds a received packet with its PID word; on success the
  // inner packet (InnerPID's word, payload). A failure leaves it unchanged.
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override;
  // XORs the session key with the stream's bytes, repeated.
  uint32_t MixSessionData(platform::TMemoryStream* stream);
  // The key of the next packet from that identifier (MixByte applied).
  TKey PacketKey(TKvMemoryStream& identifier);

  bool KeyReady = false;
  uint16_t InnerPID = 0xFFFF;
  uint8_t MixByte = 0;
  TKvMemoryStream& ModuleIdentifier() { return *FModuleIdentifier; }
  TKvMemoryStream& HostModuleIdentifier() { return *FHostModuleIdentifier; }
  const TKey& SessionKey() const { return FSessionKey; }

 private:
  std::array<uint8_t, 4> FMixState{};
  TKey FSessionKey;
  std::unique_ptr<TKvMemoryStream> FModuleIdentifier;
  std::unique_ptr<TKvMemoryStream> FHostModuleIdentifier;
};

}  // namespace netmoor
