#include "netmoor/core/crypto_utils.h"

#include "netmoor/core/crypto_aes.h"
#include "netmoor/core/crypto_fse.h"
#include "netmoor/core/crypto_rc4.h"

namespace netmoor {

std::unique_ptr<TKvCryptoAdapter> SelectCryptoAdapter(uint8_t encryptionType) {
  std::unique_ptr<TKvCryptoAdapter> a;
  switch (encryptionType) {
    case 1:
    case 238: a = std::make_unique<TKvCryptoAdapter_AES_CVN>(); break;
    case 2: a = std::make_unique<TKvCryptoAdapter_AES_CBC>(); break;
    case 5: a = std::make_unique<TKvCryptoAdapter_AES_128_ECB>(); break;
    case 6: a = std::make_unique<TKvCryptoAdapter_AES_192_ECB>(); break;
    case 7: a = std::make_unique<TKvCryptoAdapter_AES_256_ECB>(); break;
    case 11: a = std::make_unique<TKvCryptoAdapter_RC4>(); break;
    case 12: a = std::make_unique<TKvCryptoAdapter_RC4_MD5>(); break;
    case 13: a = std::make_unique<TKvCryptoAdapter_CVN_FSE>(); break;
    default: return nullptr;
  }
  a->SetEncryptionType(encryptionType);
  return a;
}

}  // namespace netmoor
