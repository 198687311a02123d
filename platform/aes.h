// FIPS-197 AES block cipher (128-, 192- and 256-bit keys), one block at a time.
// Byte k of a block is state row k mod 4, column k div 4 (the FIPS-197 order);
// the row-wise forms load byte k into row k div 4, column k mod 4 instead, which
// equals transpose, standard AES, transpose.
#pragma once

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
  // The encryption schedule as FIPS-197 words (word i, byte j = row j).
  const uint32_t* RoundKeyWords() const { return FEnc; }

  // in and out may be the same 16 bytes. Without a key they leave out
  // unchanged (a copy of in).
  void EncryptBlock(const uint8_t* in, uint8_t* out) const;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const;
  void EncryptBlockRowwise(const uint8_t* in, uint8_t* out) const;
  void DecryptBlockRowwise(const uint8_t* in, uint8_t* out) const;

 private:
  uint32_t FEnc[4 * (MaxRounds + 1)] = {};
  uint32_t FDec[4 * (MaxRounds + 1)] = {};  // equivalent inverse cipher
  int FRounds = 0;
};

// Swaps byte 4r+c with byte 4c+r of a 16-byte block (in and out may alias).
void AesTransposeBlock(const uint8_t* in, uint8_t* out);

}  // namespace platform
