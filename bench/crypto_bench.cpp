// AES-256-ECB throughput of the platform's AES (one block a call, a run of
// blocks, the row-wise form) beside nettle called directly (and OpenSSL when
// built with it) on the same data, and CRC-16 throughput.
#include <benchmark/benchmark.h>
#include <nettle/aes.h>

#include <cstdint>
#include <random>
#include <vector>

#include "netmoor/core/crc16.h"
#include "netmoor/core/crypto_aes.h"
#include "platform/aes.h"

#ifdef KESTREL_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

std::vector<uint8_t> Data(size_t n) {
  std::mt19937 g(1);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

const std::vector<uint8_t> kKey = Data(32);

// Enciphers the benchmark's data in place with `encipher(data, size)` on every
// iteration and counts the bytes.
template <class F>
void Throughput(benchmark::State& state, F encipher) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    encipher(data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

platform::TAesKeySchedule Schedule() {
  platform::TAesKeySchedule ks;
  ks.SetKey(kKey.data(), 32);
  return ks;
}

// One block a call, as the row-wise and module-frame callers go.
void BM_Aes256Ecb_Core(benchmark::State& state) {
  const auto ks = Schedule();
  Throughput(state, [&](uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; i += 16) ks.EncryptBlock(d + i, d + i);
  });
}

// A run of blocks in one call.
void BM_Aes256Ecb_CoreRun(benchmark::State& state) {
  const auto ks = Schedule();
  Throughput(state, [&](uint8_t* d, size_t n) { ks.EncryptBlocks(d, d, n); });
}

void BM_Aes256Ecb_CoreRowwise(benchmark::State& state) {
  const auto ks = Schedule();
  Throughput(state, [&](uint8_t* d, size_t n) {
    for (size_t i = 0; i < n; i += 16) ks.EncryptBlockRowwise(d + i, d + i);
  });
}

// The adapter as the library calls it: key set-up on every call.
void BM_Aes256Ecb_Adapter(benchmark::State& state) {
  netmoor::TKvCryptoAdapter_AES_256_ECB a;
  a.SetKey(kKey.data(), 32);
  Throughput(state, [&](uint8_t* d, size_t n) { a.Encrypt(d, static_cast<int32_t>(n)); });
}

void BM_Aes256Ecb_Nettle(benchmark::State& state) {
  aes256_ctx ctx;
  aes256_set_encrypt_key(&ctx, kKey.data());
  Throughput(state, [&](uint8_t* d, size_t n) { aes256_encrypt(&ctx, n, d, d); });
}

#ifdef KESTREL_BENCH_OPENSSL
void BM_Aes256Ecb_OpenSSL(benchmark::State& state) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, kKey.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int outLen = 0;
  Throughput(state, [&](uint8_t* d, size_t n) { EVP_EncryptUpdate(ctx, d, &outLen, d, static_cast<int>(n)); });
  EVP_CIPHER_CTX_free(ctx);
}
#endif

void BM_Crc16(benchmark::State& state) {
  const auto data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(netmoor::CalcCRC16(data.data(), 0, static_cast<int32_t>(data.size()), 0xFFFF));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Aes256Ecb_Core)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Aes256Ecb_CoreRun)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Aes256Ecb_CoreRowwise)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Aes256Ecb_Adapter)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Aes256Ecb_Nettle)->Arg(1024)->Arg(64 * 1024);
#ifdef KESTREL_BENCH_OPENSSL
BENCHMARK(BM_Aes256Ecb_OpenSSL)->Arg(1024)->Arg(64 * 1024);
#endif
BENCHMARK(BM_Crc16)->Arg(1024)->Arg(64 * 1024);
