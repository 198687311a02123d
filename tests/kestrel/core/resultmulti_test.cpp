// The failed-port signalling on pseudo-terminals: what each port receives,
// on which line settings, and when on the test clock.
#include "kestrel/core/resultmulti.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/pty.h"

namespace kestrel::test {
namespace {

// Reads one pty's master end and notes every frame with its arrival time.
class TFrameCapture {
 public:
  explicit TFrameCapture(int com) : FPty(com) {
    FThread = std::thread([this] { Run(); });
  }
  ~TFrameCapture() {
    FQuit = true;
    FThread.join();
  }
  int Com() const { return FPty.ComNumber(); }
  struct TFrame {
    std::vector<uint8_t> Bytes;
    uint32_t At = 0;
    sim::TLineSettings Line;
  };
  std::vector<TFrame> Frames() {
    std::lock_guard<std::mutex> g(FLock);
    return FFrames;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(FLock);
    return FFrames.size();
  }
  bool WaitFor(size_t frames, int realMs = 20000) {
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, std::chrono::milliseconds(realMs), [&] { return FFrames.size() >= frames; });
  }

 private:
  void Run() {
    std::vector<uint8_t> pending;
    uint32_t started = 0;
    while (!FQuit) {
      uint8_t buffer[256];
      const int n = FPty.Read(buffer, sizeof buffer, 5);
      if (n < 0) return;
      if (n == 0) continue;
      if (pending.empty()) started = platform::GetTickCount();
      pending.insert(pending.end(), buffer, buffer + n);
      while (pending.size() >= 37) {
        TFrame f;
        f.Bytes.assign(pending.begin(), pending.begin() + 37);
        pending.erase(pending.begin(), pending.begin() + 37);
        f.At = started;
        f.Line = FPty.Line();
        std::lock_guard<std::mutex> g(FLock);
        FFrames.push_back(std::move(f));
        FChanged.notify_all();
      }
    }
  }

  sim::TPtyPort FPty;
  std::atomic<bool> FQuit{false};
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<TFrame> FFrames;
  std::thread FThread;
};

class ResultMultiTest : public ::testing::Test {
 protected:
  void SetUp() override { FOldSink = platform::SetDebugSink([](std::string_view) {}); }
  void TearDown() override { platform::SetDebugSink(FOldSink); }
  platform::TTimeScaleGuard FScale{4};
  platform::TDebugSink FOldSink;
};

TEST(SignalFrame, Is0x72Then35ZerosThen0x72) {
  std::vector<uint8_t> expected(37, 0);
  expected[0] = expected[36] = 0x72;
  EXPECT_EQ(SignalFrame(), expected);
}

TEST_F(ResultMultiTest, FailedPortsGetTheFramePortAfterPortInRoundsUntilTheRoundEndsAfterMarkStopped) {
  TFrameCapture first(71), other(72), second(73);
  TResultMulti signal;
  // 74 has no device: it is skipped, the others still get their frames.
  signal.SetPorts({71, 74, 73});
  ASSERT_TRUE(first.WaitFor(3));
  ASSERT_TRUE(second.WaitFor(2));
  signal.MarkStopped();
  // The round that runs goes to its end: the second port gets as many frames as the first.
  const uint32_t stoppedAt = platform::GetTickCount();
  platform::Sleep(2 * (3 * kSignalPortGapMs + kSignalRoundGapMs));
  const auto a = first.Frames();
  const auto b = second.Frames();
  EXPECT_EQ(a.size(), b.size());
  EXPECT_GE(a.size(), 3u);
  EXPECT_LE(a.size(), 4u);
  EXPECT_LE(platform::TickDiff(b.back().At, stoppedAt), 3 * kSignalPortGapMs + 200);
  EXPECT_EQ(other.Count(), 0u);

  for (const auto* frames : {&a, &b})
    for (const auto& f : *frames) {
      EXPECT_EQ(f.Bytes, SignalFrame());
      EXPECT_EQ(f.Line.Baud, kSignalBaud);
      EXPECT_EQ(f.Line.DataBits, 8);
      EXPECT_EQ(f.Line.Parity, 'N');
      EXPECT_EQ(f.Line.StopBits, 1);
    }
  // Port after port about 100 ms apart (71, then the absent 74, then 73),
  // and 500 ms after the round's last port before the next round.
  constexpr uint32_t kSlack = 250;
  // A frame's time is taken when its capture thread has read it, so a
  // capture that wakes late makes the gap after it look shorter by as much.
  constexpr uint32_t kReadLate = 40;
  for (size_t r = 0; r < b.size(); ++r) {
    const uint32_t gap = platform::TickDiff(b[r].At, a[r].At);
    EXPECT_GE(gap, 2 * kSignalPortGapMs - kReadLate) << r;
    EXPECT_LE(gap, 2 * kSignalPortGapMs + kSlack) << r;
    if (r + 1 < a.size()) {
      const uint32_t round = platform::TickDiff(a[r + 1].At, b[r].At);
      EXPECT_GE(round, kSignalPortGapMs + kSignalRoundGapMs - kReadLate) << r;
      EXPECT_LE(round, kSignalPortGapMs + kSignalRoundGapMs + kSlack) << r;
    }
  }

  // A new list starts it again; Stop ends the thread.
  signal.SetPorts({72});
  ASSERT_TRUE(other.WaitFor(2));
  signal.Stop();
  signal.WaitFor();
  EXPECT_EQ(first.Count(), a.size());
}

TEST_F(ResultMultiTest, AnEmptyListWritesNothingAndStopEndsAnIdleThread) {
  TFrameCapture port(75);
  auto signal = std::make_unique<TResultMulti>();
  signal->SetPorts({});
  const uint32_t rounds = signal->Rounds();
  platform::Sleep(3 * kSignalRoundGapMs);
  EXPECT_GT(signal->Rounds(), rounds);
  signal->MarkStopped();
  signal.reset();
  EXPECT_EQ(port.Count(), 0u);
}

// The main window's close while the list changes under a running round.
TEST_F(ResultMultiTest, PortListsReplacedWhileARoundRunsAreSafe) {
  TFrameCapture port(76);
  TResultMulti signal;
  for (int i = 0; i < 50; ++i) {
    signal.SetPorts(i % 2 ? std::vector<int32_t>{76} : std::vector<int32_t>{76, 77, 78});
    if (i % 7 == 0) signal.MarkStopped();
  }
  signal.SetPorts({76});
  ASSERT_TRUE(port.WaitFor(1));
  signal.Stop();
}

}  // namespace
}  // namespace kestrel::test
