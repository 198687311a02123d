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

void BM_Aes256Ecb_Core(benchmark::State& state) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  platform::TAesKeySchedule ks;
  ks.SetKey(kKey.data(), 32);
  for (auto _ : state) {
    for (size_t i = 0; i < data.size(); i += 16) ks.EncryptBlock(&data[i], &data[i]);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes256Ecb_CoreRun(benchmark::State& state) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  platform::TAesKeySchedule ks;
  ks.SetKey(kKey.data(), 32);
  for (auto _ : state) {
    ks.EncryptBlocks(data.data(), data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes256Ecb_CoreRowwise(benchmark::State& state) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  platform::TAesKeySchedule ks;
  ks.SetKey(kKey.data(), 32);
  for (auto _ : state) {
    for (size_t i = 0; i < data.size(); i += 16) ks.EncryptBlockRowwise(&data[i], &data[i]);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The adapter as the library calls it: key set-up on every call.
void BM_Aes256Ecb_Adapter(benchmark::State& state) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  netmoor::TKvCryptoAdapter_AES_256_ECB a;
  a.SetKey(kKey.data(), 32);
  for (auto _ : state) {
    a.Encrypt(data.data(), static_cast<int32_t>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Aes256Ecb_Nettle(benchmark::State& state) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  aes256_ctx ctx;
  aes256_set_encrypt_key(&ctx, kKey.data());
  for (auto _ : state) {
    aes256_encrypt(&ctx, data.size(), data.data(), data.data());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

#ifdef KESTREL_BENCH_OPENSSL
void BM_Aes256Ecb_OpenSSL(benchmark::State& state) {
  auto data = Data(static_cast<size_t>(state.range(0)));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, kKey.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int outLen = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, data.data(), &outLen, data.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(data.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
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
