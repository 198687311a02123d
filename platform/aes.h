// AES block cipher (128-, 192- and 256-bit keys), one block at a time, over
// nettle (which uses the processor's AES instructions where there are any).
// Byte k of a block is state row k mod 4, column k div 4 (the standard order);
// the row-wise forms load byte k into row k div 4, column k mod 4 instead, which
// equals transpose, standard AES, transpose.
#pragma once

#include <nettle/aes.h>

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr size_t AesBlockSize = 16;

class TAesKeySchedule {
 public:
  static constexpr int MaxRounds = 14;

  TAesKeySchedule() = default;
  // Expands a 16-, 24- or 32-byte key; returns false (and keeps nothing) for
  // any other length.
  bool SetKey(const uint8_t* key, size_t length);
  // 10, 12 or 14 once a key is set, 0 before.
  int Rounds() const { return FRounds; }
  // Word index of the encryption schedule, first key byte in the high byte
  // (0 for an index past the schedule or without a key).
  uint32_t RoundKeyWord(int index) const;

  // in and out may be the same 16 bytes. Without a key they leave out
  // unchanged (a copy of in).
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;
  // Any number of whole blocks (length a multiple of 16; a rest is left alone).
  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t length) const;
  void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t length) const;
  void EncryptBlockRowwise(const uint8_t* in, uint8_t* out) const;
  void DecryptBlockRowwise(const uint8_t* in, uint8_t* out) const;

 private:
  // nettle's encryption and decryption contexts; the member in use follows
  // FRounds (10: 128-bit key, 12: 192, 14: 256).
  union Context {
    aes128_ctx k128;
    aes192_ctx k192;
    aes256_ctx k256;
  };
  Context FEnc{};
  Context FDec{};
  int FRounds = 0;
};

// Swaps byte 4r+c with byte 4c+r of a 16-byte block (in and out may alias).
void AesTransposeBlock(const uint8_t* in, uint8_t* out);

}  // namespace platform
