// Helpers of the session-layer tests: AES-128-ECB through nettle (apart from
// the library's own cipher) and a registered test family with a fake child.
#pragma once

#include <nettle/aes.h>

#include <cstdint>
#include <vector>

#include "netmoor/core/messages.h"
#include "netmoor/stack/pid_protocol.h"
#include "stack_helpers.h"

namespace stacktest {

inline Bytes NettleEcb(const Bytes& key16, Bytes data, bool encrypt) {
  aes128_ctx ctx;
  if (encrypt)
    aes128_set_encrypt_key(&ctx, key16.data());
  else
    aes128_set_decrypt_key(&ctx, key16.data());
  while (data.size() % 16) data.push_back(0xEE);
  if (encrypt)
    aes128_encrypt(&ctx, data.size(), data.data(), data.data());
  else
    aes128_decrypt(&ctx, data.size(), data.data(), data.data());
  return data;
}

inline Bytes Header(uint16_t session, uint16_t task, uint16_t seq, uint8_t flags, uint16_t pid) {
  return {static_cast<uint8_t>(session), static_cast<uint8_t>(session >> 8), static_cast<uint8_t>(task),
          static_cast<uint8_t>(task >> 8),  static_cast<uint8_t>(seq),         static_cast<uint8_t>(seq >> 8),
          flags,                            static_cast<uint8_t>(pid),         static_cast<uint8_t>(pid >> 8)};
}

// Family 0008 served by fake children (config messages stand for its
// messages) and family 0003 for unasked pushes; removed again at the end.
struct TFamilyScope {
  std::vector<TFakeChild*> made;
  TFamilyScope() {
    netmoor::RegisterPIDFamily(0x0008, &netmoor::TKvConfigMessage::StaticClass());
    for (uint16_t pid : {0x0008, 0x0003})
      netmoor::RegisterPIDProtocol(pid, [this, pid](netmoor::TPIDXXXX_Protocol_Config* c) {
        auto child = std::make_unique<TFakeChild>(c, pid);
        made.push_back(child.get());
        return child;
      });
  }
  ~TFamilyScope() {
    netmoor::RegisterPIDFamily(0x0008, nullptr);
    for (uint16_t pid : {0x0008, 0x0003}) netmoor::RegisterPIDProtocol(pid, {});
  }
  TFakeChild* Child(uint16_t pid) {
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      if ((*it)->PID == pid) return *it;
    return nullptr;
  }
};

}  // namespace stacktest
