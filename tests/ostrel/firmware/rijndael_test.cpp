#include "ostrel/firmware/rijndael.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "openssl_oracle.h"
#include "platform/aes.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace ostrel {
namespace {

using Block = std::array<uint8_t, 16>;

Block FromHex16(const char* hex) {
  auto v = testutil::FromHex(hex);
  Block b{};
  std::copy(v.begin(), v.end(), b.begin());
  return b;
}

Block Seq16() {
  Block b;
  for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

// Known answers computed with openssl (transpose, AES-256-ECB under
// 00..0f + 16 x EE, transpose).
TEST(Rijndael, KnownAnswers) {
  struct {
    const char* plain;
    const char* cipher;
  } const cases[] = {
      {"00112233445566778899aabbccddeeff", "18ed0ddd2ac847f3176462140be98ffb"},
      {"00000000000000000000000000000000", "e45ee7d552139132f4e2e1efe75968d6"},
  };
  const Block key = Seq16();
  for (const auto& c : cases) {
    Block b = FromHex16(c.plain);
    EXPECT_EQ(RijndaelEncryptBlock(key, b, 16), 0);
    EXPECT_EQ(testutil::ToHex(b.data(), 16), c.cipher);
    EXPECT_EQ(RijndaelDecryptBlock(key, b, 16), 0);
    EXPECT_EQ(testutil::ToHex(b.data(), 16), c.plain);
  }
  EXPECT_EQ(RijndaelKeyFill, 0xEE);
}

TEST(Rijndael, MatchesOpensslOnRandomBlocks) {
  if (!testutil::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  std::mt19937 g(3);
  for (int round = 0; round < 4; ++round) {
    Block key, block;
    for (auto& b : key) b = static_cast<uint8_t>(g());
    for (auto& b : block) b = static_cast<uint8_t>(g());
    std::vector<uint8_t> fullKey(key.begin(), key.end());
    fullKey.resize(32, 0xEE);
    std::vector<uint8_t> t(16);
    platform::AesTransposeBlock(block.data(), t.data());
    auto oracle = testutil::OpensslEnc("-aes-256-ecb -nopad -K " + testutil::ToHex(fullKey), t);
    ASSERT_TRUE(oracle.has_value());
    ASSERT_EQ(oracle->size(), 16u);
    platform::AesTransposeBlock(oracle->data(), oracle->data());
    RijndaelEncryptBlock(key, block, 0);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), *oracle);
  }
}

TEST(Rijndael, LengthIsIgnoredAndEveryKeyByteCounts) {
  const Block key = Seq16();
  Block ref = FromHex16("00112233445566778899aabbccddeeff");
  RijndaelEncryptBlock(key, ref, 16);
  for (int32_t length : {0, 1, 15, 17, -1, 1000}) {
    Block b = FromHex16("00112233445566778899aabbccddeeff");
    RijndaelEncryptBlock(key, b, length);
    EXPECT_EQ(b, ref) << length;
  }
  for (int i = 0; i < 16; ++i) {
    Block k2 = key;
    k2[i] ^= 0x80;
    Block b = FromHex16("00112233445566778899aabbccddeeff");
    RijndaelEncryptBlock(k2, b, 16);
    EXPECT_NE(b, ref) << i;
  }
}

TEST(TicksElapsed, Table) {
  struct {
    uint32_t start, now, ms;
    bool expected;
  } const cases[] = {
      {100, 100, 0, true},          {100, 150, 50, true},  {100, 149, 50, false},
      {0xFFFFFFF0u, 0x10, 32, true}, {0xFFFFFFF0u, 0x10, 33, false},  // across the wrap
      {150, 100, 50, true},          {150, 100, 51, false},            // magnitude of a negative distance
      {0, 0x80000000u, 0x80000000u, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TicksElapsed(c.start, c.now, c.ms), c.expected) << c.start << " " << c.now << " " << c.ms;
}

TEST(WaitWithMessages, ZeroReturnsAtOnce) {
  const uint32_t t0 = platform::GetTickCount();
  EXPECT_TRUE(WaitWithMessages(0));
  EXPECT_LT(platform::GetTickCount() - t0, 50u);
}

TEST(WaitWithMessages, WaitsTheTimeAndDispatchesMessages) {
  platform::TTimeScaleGuard fast(100);
  int handled = 0;
  platform::HWND wnd = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg == platform::WM_USER + 1) ++handled;
  });
  ASSERT_NE(wnd, 0);
  ASSERT_TRUE(platform::PostMessage(wnd, platform::WM_USER + 1, 0, 0));
  ASSERT_TRUE(platform::PostMessage(wnd, platform::WM_USER + 1, 0, 0));
  const uint32_t t0 = platform::GetTickCount();
  EXPECT_TRUE(WaitWithMessages(2000));
  EXPECT_GE(platform::GetTickCount() - t0, 2000u);
  EXPECT_EQ(handled, 2);
  platform::DeallocateHWnd(wnd);
}

TEST(WaitWithMessages, QuitTakenDuringTheWaitIsPostedAgain) {
  platform::TTimeScaleGuard fast(100);
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
  }
  platform::PostQuitMessage(7);
  WaitWithMessages(100);
  ASSERT_TRUE(platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE));
  EXPECT_EQ(msg.message, platform::WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
}  // namespace ostrel
