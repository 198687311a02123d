// The cipher adapter factory keyed by the encryption-type byte.
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/core/crypto_adapter.h"

namespace netmoor {

// 1 and 238 row-wise AES-256, 2 AES-128-CBC, 5/6/7 AES-128/192/256-ECB, 11 RC4,
// 12 RC4 with MD5, 13 the FSE scrambler; any other byte gives nullptr. The
// adapter's EncryptionType is the byte given.
std::unique_ptr<TKvCryptoAdapter> SelectCryptoAdapter(uint8_t encryptionType);

}  // namespace netmoor
