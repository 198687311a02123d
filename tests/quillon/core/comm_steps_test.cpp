#include "quillon/core/comm_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"

namespace quillon {
namespace {

TEST(CommSteps, Texts) {
  struct Row {
    uint8_t step;
    const char* text;
  } rows[] = {{0, "Not Initialized"}, {1, "OffLine"}, {6, "Dialing..."}, {10, "Incoming Ring !"},
              {15, "Uploading Module Versions & Revisions..."}, {16, "Idle"}, {26, "Receive Module Update Status"},
              {27, ""}, {29, "Transfer Records Downloading"}, {30, ""}, {31, ""}, {255, ""}};
  for (const Row& r : rows) EXPECT_EQ(CommunicationStepToText(r.step).str(), r.text) << int(r.step);
  EXPECT_EQ(CommunicationStepToText(TCommunicationSteps::Connected_1).str(), "Connected");
}

TEST(CommSteps, ByteRoutines) {
  std::vector<uint8_t> buf(40, 0);
  FillBytes(buf, 36, 0x11);
  EXPECT_EQ(buf[36], 0x11);
  EXPECT_EQ(buf[37], 0);
  FillBytes(buf, -1, 0x22);
  EXPECT_EQ(buf[0], 0x11);
  const std::vector<uint8_t> src = {7, 8, 9};
  CopyByteRange(buf, 36, src);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(buf[2], 9);
  EXPECT_EQ(buf[3], 0x11);
  const std::vector<uint8_t> sum = {0x50, 0x00, 0x80};
  EXPECT_EQ(SumBytes(sum, 2), 0xD0);
  EXPECT_EQ(SumBytes(sum, -1), 0);
  EXPECT_EQ(TestBit(0x80, 7), 1);
  EXPECT_EQ(TestBit(0x80, 39), 1);
  EXPECT_EQ(TestBit(0x80, 6), 0);
  const uint8_t four[] = {0x12, 0xAB, 0x00, 0x7F};
  EXPECT_EQ(FourBytesToHex(four), "12AB007F");
  EXPECT_EQ(Crc8Step(0, 1), 0x5E);
}

struct TThrowingDestructor {
  ~TThrowingDestructor() noexcept(false) { throw std::runtime_error("boom"); }
};

TEST(CommSteps, FreeAndNilEx) {
  std::unique_ptr<int> none;
  FreeAndNilEx(none);
  EXPECT_EQ(none, nullptr);
  auto bad = std::make_unique<TThrowingDestructor>();
  EXPECT_NO_THROW(FreeAndNilEx(bad));
  EXPECT_EQ(bad, nullptr);
}

TEST(CommSteps, TicksElapsed) {
  EXPECT_TRUE(TicksElapsed(1000, 1500, 500));
  EXPECT_TRUE(TicksElapsed(1500, 1000, 500));
  EXPECT_FALSE(TicksElapsed(1000, 1499, 500));
  EXPECT_TRUE(TicksElapsed(0xFFFFFF00u, 0x100u, 0x200));
  EXPECT_FALSE(TicksElapsed(0xFFFFFF00u, 0x100u, 0x201));
}

TEST(CommSteps, WaitWithMessagesServesTheQueue) {
  platform::TTimeScaleGuard fast(100);
  int handled = 0;
  const platform::HWND w = platform::CreateWindow("QuillonWaitTest", "", [&](platform::HWND h, platform::UINT m,
                                                                             platform::WPARAM wp, platform::LPARAM lp) {
    if (m == platform::WM_USER + 7) ++handled;
    return platform::DefWindowProc(h, m, wp, lp);
  });
  ASSERT_TRUE(platform::PostMessage(w, platform::WM_USER + 7, 0, 0));
  const uint32_t start = platform::GetTickCount();
  WaitWithMessages(200);
  EXPECT_GE(platform::TicksSince(start), 200u);
  EXPECT_EQ(handled, 1);
  platform::DestroyWindow(w);
}

}  // namespace
}  // namespace quillon
