#include "platform/aes.h"

#include <nettle/nettle-meta.h>

#include <cstring>

namespace platform {

bool TAesKeySchedule::SetKey(const uint8_t* key, size_t length) {
  if (key == nullptr) return false;
  switch (length) {
    case AES128_KEY_SIZE:
      aes128_set_encrypt_key(&FEnc.k128, key);
      aes128_invert_key(&FDec.k128, &FEnc.k128);
      FRounds = 10;
      return true;
    case AES192_KEY_SIZE:
      aes192_set_encrypt_key(&FEnc.k192, key);
      aes192_invert_key(&FDec.k192, &FEnc.k192);
      FRounds = 12;
      return true;
    case AES256_KEY_SIZE:
      aes256_set_encrypt_key(&FEnc.k256, key);
      aes256_invert_key(&FDec.k256, &FEnc.k256);
      FRounds = 14;
      return true;
    default:
      return false;
  }
}

uint32_t TAesKeySchedule::RoundKeyWord(int index) const {
  if (index < 0 || index >= 4 * (FRounds + 1)) return 0;
  // nettle keeps each word as the little-endian reading of its four key bytes.
  const uint32_t* keys = FRounds == 10 ? FEnc.k128.keys : FRounds == 12 ? FEnc.k192.keys : FEnc.k256.keys;
  const uint32_t w = keys[index];
  return (w << 24) | ((w << 8) & 0x00FF0000u) | ((w >> 8) & 0x0000FF00u) | (w >> 24);
}

namespace {

// nettle's AES of the key length that `rounds` stands for; nullptr without a key.
const nettle_cipher* CipherOf(int rounds) {
  switch (rounds) {
    case 10: return &nettle_aes128;
    case 12: return &nettle_aes192;
    case 14: return &nettle_aes256;
    default: return nullptr;
  }
}

void RunBlocks(nettle_cipher_func* nettle_cipher::*which, int rounds, const void* context, const uint8_t* in,
               uint8_t* out, size_t length) {
  length -= length % AesBlockSize;
  if (const nettle_cipher* cipher = CipherOf(rounds))
    (cipher->*which)(context, length, out, in);
  else if (out != in)
    std::memmove(out, in, length);
}

}  // namespace

void TAesKeySchedule::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t length) const {
  RunBlocks(&nettle_cipher::encrypt, FRounds, &FEnc, in, out, length);
}

void TAesKeySchedule::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t length) const {
  RunBlocks(&nettle_cipher::decrypt, FRounds, &FDec, in, out, length);
}

void TAesKeySchedule::EncryptBlock(const uint8_t* in, uint8_t* out) const { EncryptBlocks(in, out, AesBlockSize); }

void TAesKeySchedule::DecryptBlock(const uint8_t* in, uint8_t* out) const { DecryptBlocks(in, out, AesBlockSize); }

void AesTransposeBlock(const uint8_t* in, uint8_t* out) {
  uint8_t t[AesBlockSize];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[4 * c + r] = in[4 * r + c];
  std::memcpy(out, t, AesBlockSize);
}

void TAesKeySchedule::EncryptBlockRowwise(const uint8_t* in, uint8_t* out) const {
  uint8_t t[AesBlockSize];
  AesTransposeBlock(in, t);
  EncryptBlock(t, t);
  AesTransposeBlock(t, out);
}

void TAesKeySchedule::DecryptBlockRowwise(const uint8_t* in, uint8_t* out) const {
  uint8_t t[AesBlockSize];
  AesTransposeBlock(in, t);
  DecryptBlock(t, t);
  AesTransposeBlock(t, out);
}

}  // namespace platform
