// The device end of the PID 0016 encryption of the event-driven link: each
// packet's body (integrity word, inner PID as a variable-length word, inner
// payload) is enciphered with the library's XXTEA variant under a key made
// anew for every packet from the session key, the sender's identifier mix and
// the mix byte. The device deciphers the host's packets with the mix of the
// module identifier and enciphers its own with the mix of the host identifier.
#pragma once

#include <array>
#include <cstdint>

#include "sim/link.h"

namespace sim {

class TPid0016Device {
 public:
  using TKey = std::array<uint8_t, 16>;
  // The constants both ends share.
  static constexpr uint16_t kIntegrityWord = 0xC35A;
  static const TKey kBaseKey;
  static const TKey kIndexValues;

  Bytes ModuleIdentifier;
  Bytes HostIdentifier;
  uint8_t MixByte = 0;
  TKey SessionKey = kBaseKey;

  // The session key XORed with the data, repeated.
  void MixSessionData(const Bytes& data);
  // A host packet after its PID word (type, pad count, body): the inner PID
  // and payload. The device's result byte otherwise: 0x01 another type,
  // 0x04 a body that is not the integrity word, 0x00 when too short.
  bool Decipher(const Bytes& packet, uint16_t& innerPid, Bytes& payload, uint8_t& failure);
  // A device packet with its PID word 0x16 first.
  Bytes Encipher(uint16_t innerPid, const Bytes& payload);

  // The XXTEA variant (the sum of three terms in the mix): 0xEE padding to
  // whole words (at least two), pad count out.
  static Bytes XxteaEncrypt(const TKey& key, Bytes data, uint8_t& pad);
  static Bytes XxteaDecrypt(const TKey& key, Bytes data, uint8_t pad);

 private:
  TKey PacketKey(const Bytes& identifier);
  std::array<uint8_t, 4> FMix{};
};

}  // namespace sim
