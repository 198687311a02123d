#include "platform/aes.h"

#include <array>
#include <cstring>

namespace platform {
namespace {

constexpr uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

struct Tables {
  std::array<uint8_t, 256> sbox{};
  std::array<uint8_t, 256> inv{};
  std::array<uint32_t, 256> te[4]{};
  std::array<uint32_t, 256> td[4]{};
};

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
}

constexpr uint32_t Ror8(uint32_t w) { return (w >> 8) | (w << 24); }

constexpr Tables MakeTables() {
  Tables t;
  // Multiplicative inverse through powers of the generator 3.
  std::array<uint8_t, 256> exp{}, log{};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = GfMul(x, 3);
  }
  for (int a = 0; a < 256; ++a) {
    uint8_t b = a == 0 ? 0 : exp[(255 - log[a]) % 255];
    uint8_t s = b;
    for (int k = 1; k <= 4; ++k) s ^= static_cast<uint8_t>((b << k) | (b >> (8 - k)));
    s ^= 0x63;
    t.sbox[a] = s;
    t.inv[s] = static_cast<uint8_t>(a);
  }
  for (int a = 0; a < 256; ++a) {
    uint8_t s = t.sbox[a];
    uint8_t i = t.inv[a];
    uint32_t e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    uint32_t d = Word(GfMul(i, 14), GfMul(i, 9), GfMul(i, 13), GfMul(i, 11));
    for (int k = 0; k < 4; ++k) {
      t.te[k][a] = e;
      t.td[k][a] = d;
      e = Ror8(e);
      d = Ror8(d);
    }
  }
  return t;
}

constexpr Tables T = MakeTables();
static_assert(T.sbox[0x00] == 0x63 && T.sbox[0x53] == 0xED && T.inv[0x63] == 0x00);

constexpr uint8_t B(uint32_t w, int k) { return static_cast<uint8_t>(w >> (24 - 8 * k)); }

uint32_t SubWord(uint32_t w) {
  return Word(T.sbox[B(w, 0)], T.sbox[B(w, 1)], T.sbox[B(w, 2)], T.sbox[B(w, 3)]);
}

// InvMixColumns of one column word.
uint32_t InvMix(uint32_t w) {
  return T.td[0][T.sbox[B(w, 0)]] ^ T.td[1][T.sbox[B(w, 1)]] ^ T.td[2][T.sbox[B(w, 2)]] ^
         T.td[3][T.sbox[B(w, 3)]];
}

uint32_t Load(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

void Store(uint32_t w, uint8_t* p) {
  p[0] = B(w, 0);
  p[1] = B(w, 1);
  p[2] = B(w, 2);
  p[3] = B(w, 3);
}

}  // namespace

bool TAesKeySchedule::SetKey(const uint8_t* key, size_t length) {
  if (key == nullptr || (length != 16 && length != 24 && length != 32)) return false;
  const int nk = static_cast<int>(length / 4);
  const int rounds = nk + 6;
  const int total = 4 * (rounds + 1);
  uint32_t w[4 * (MaxRounds + 1)];
  for (int i = 0; i < nk; ++i) w[i] = Load(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t{rcon} << 24);
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  std::memcpy(FEnc, w, sizeof(uint32_t) * total);
  // Round keys in reverse order, InvMixColumns on all but the first and last.
  for (int r = 0; r <= rounds; ++r) {
    for (int c = 0; c < 4; ++c) {
      uint32_t k = w[4 * (rounds - r) + c];
      FDec[4 * r + c] = (r == 0 || r == rounds) ? k : InvMix(k);
    }
  }
  FRounds = rounds;
  return true;
}

void TAesKeySchedule::EncryptBlock(const uint8_t* in, uint8_t* out) const {
  if (FRounds == 0) {
    std::memmove(out, in, AesBlockSize);
    return;
  }
  const uint32_t* rk = FEnc;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1], s2 = Load(in + 8) ^ rk[2],
           s3 = Load(in + 12) ^ rk[3];
  for (int r = 1; r < FRounds; ++r) {
    rk += 4;
    uint32_t t0 = T.te[0][B(s0, 0)] ^ T.te[1][B(s1, 1)] ^ T.te[2][B(s2, 2)] ^ T.te[3][B(s3, 3)] ^ rk[0];
    uint32_t t1 = T.te[0][B(s1, 0)] ^ T.te[1][B(s2, 1)] ^ T.te[2][B(s3, 2)] ^ T.te[3][B(s0, 3)] ^ rk[1];
    uint32_t t2 = T.te[0][B(s2, 0)] ^ T.te[1][B(s3, 1)] ^ T.te[2][B(s0, 2)] ^ T.te[3][B(s1, 3)] ^ rk[2];
    uint32_t t3 = T.te[0][B(s3, 0)] ^ T.te[1][B(s0, 1)] ^ T.te[2][B(s1, 2)] ^ T.te[3][B(s2, 3)] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const auto& S = T.sbox;
  Store(Word(S[B(s0, 0)], S[B(s1, 1)], S[B(s2, 2)], S[B(s3, 3)]) ^ rk[0], out);
  Store(Word(S[B(s1, 0)], S[B(s2, 1)], S[B(s3, 2)], S[B(s0, 3)]) ^ rk[1], out + 4);
  Store(Word(S[B(s2, 0)], S[B(s3, 1)], S[B(s0, 2)], S[B(s1, 3)]) ^ rk[2], out + 8);
  Store(Word(S[B(s3, 0)], S[B(s0, 1)], S[B(s1, 2)], S[B(s2, 3)]) ^ rk[3], out + 12);
}

void TAesKeySchedule::DecryptBlock(const uint8_t* in, uint8_t* out) const {
  if (FRounds == 0) {
    std::memmove(out, in, AesBlockSize);
    return;
  }
  const uint32_t* rk = FDec;
  uint32_t s0 = Load(in) ^ rk[0], s1 = Load(in + 4) ^ rk[1], s2 = Load(in + 8) ^ rk[2],
           s3 = Load(in + 12) ^ rk[3];
  for (int r = 1; r < FRounds; ++r) {
    rk += 4;
    uint32_t t0 = T.td[0][B(s0, 0)] ^ T.td[1][B(s3, 1)] ^ T.td[2][B(s2, 2)] ^ T.td[3][B(s1, 3)] ^ rk[0];
    uint32_t t1 = T.td[0][B(s1, 0)] ^ T.td[1][B(s0, 1)] ^ T.td[2][B(s3, 2)] ^ T.td[3][B(s2, 3)] ^ rk[1];
    uint32_t t2 = T.td[0][B(s2, 0)] ^ T.td[1][B(s1, 1)] ^ T.td[2][B(s0, 2)] ^ T.td[3][B(s3, 3)] ^ rk[2];
    uint32_t t3 = T.td[0][B(s3, 0)] ^ T.td[1][B(s2, 1)] ^ T.td[2][B(s1, 2)] ^ T.td[3][B(s0, 3)] ^ rk[3];
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  rk += 4;
  const auto& I = T.inv;
  Store(Word(I[B(s0, 0)], I[B(s3, 1)], I[B(s2, 2)], I[B(s1, 3)]) ^ rk[0], out);
  Store(Word(I[B(s1, 0)], I[B(s0, 1)], I[B(s3, 2)], I[B(s2, 3)]) ^ rk[1], out + 4);
  Store(Word(I[B(s2, 0)], I[B(s1, 1)], I[B(s0, 2)], I[B(s3, 3)]) ^ rk[2], out + 8);
  Store(Word(I[B(s3, 0)], I[B(s2, 1)], I[B(s1, 2)], I[B(s0, 3)]) ^ rk[3], out + 12);
}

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
