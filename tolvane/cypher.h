// The two processor-image scramblers of the converter. Both work byte by
// byte in place, keyed only by the byte's position in the buffer (a key
// position running 0..18 and a row position running 0..6, both starting
// again at 0 on every call); "Extended" also mixes in two key bytes taken
// from the image's structure descriptor. The tables are constants of the
// system: a device unscrambles with the same ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvane {

class TCypher {
 public:
  struct TTables {
    std::array<uint8_t, 19> Key;
    std::array<std::array<uint8_t, 8>, 7> Perm;  // each row a permutation of the bit numbers 0..7
    std::array<uint8_t, 8> Mask;                 // mask of bit number b; eight distinct single bits
  };

  virtual ~TCypher() = default;

  // False, touching nothing, when length is below 1; else the bytes
  // 0 .. length - 1 are changed in place and the result is true.
  virtual bool Scramble(uint8_t* buffer, std::ptrdiff_t length) = 0;
  virtual bool Unscramble(uint8_t* buffer, std::ptrdiff_t length) = 0;

  uint8_t Id = 0;                // stored with the part in the update file
  int32_t Descriptor1 = 0;       // fixed per class; nothing reads them
  int32_t Descriptor2 = 0;
  uint8_t KeyByte1 = 0;
  uint8_t KeyByte2 = 0;

 protected:
  TCypher(uint8_t id, int32_t d1, int32_t d2, uint8_t key1, uint8_t key2)
      : Id(id), Descriptor1(d1), Descriptor2(d2), KeyByte1(key1), KeyByte2(key2) {}
  // Runs the permutation with the extra XOR value over the buffer.
  static bool Run(const TTables& t, uint8_t extra, uint8_t* buffer, std::ptrdiff_t length, bool scramble);
};

// "Original" (id 59).
class TCypherCEF : public TCypher {
 public:
  TCypherCEF(uint8_t keyByte1, uint8_t keyByte2) : TCypher(59, 1, 3, keyByte1, keyByte2) {}
  bool Scramble(uint8_t* buffer, std::ptrdiff_t length) override;
  bool Unscramble(uint8_t* buffer, std::ptrdiff_t length) override;
  static const TTables& Tables();
};

// "Extended" (id 87): the key-table byte is XORed with both key bytes too.
class TCypherCEFex : public TCypher {
 public:
  TCypherCEFex(uint8_t keyByte1, uint8_t keyByte2) : TCypher(87, 1, 4, keyByte1, keyByte2) {}
  bool Scramble(uint8_t* buffer, std::ptrdiff_t length) override;
  bool Unscramble(uint8_t* buffer, std::ptrdiff_t length) override;
  static const TTables& Tables();
};

}  // namespace tolvane
