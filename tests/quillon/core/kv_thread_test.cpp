#include "quillon/core/kv_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/exception.h"
#include "quillon/core/exception_log.h"
#include "temp_folder.h"

namespace quillon {
namespace {

class TSyncThread : public TKvCustomThread {
 public:
  ~TSyncThread() override {
    if (Started() && !Finished()) {
      Terminate();
      WaitFor();
    }
  }
  std::atomic<uint32_t> RanOn{0};
  std::atomic<int> Result{-1};
  bool Raise = false;

 protected:
  void Execute() override {
    const bool ok = Synchronize([this] {
      RanOn = platform::GetCurrentThreadId();
      if (Raise) throw std::runtime_error("in sync");
    });
    Result = ok ? 1 : 0;
  }
};

class TWaitingThread : public TKvCustomThread {
 public:
  ~TWaitingThread() override {
    if (Started() && !Finished()) {
      Terminate();
      WaitFor();
    }
  }

 protected:
  void Execute() override { StopEvent().WaitFor(platform::INFINITE); }
};

class KvThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ExceptionLogSetup(FTmp.Path(), "libQuillon.so");
    CreateSynchronizerWindow();
  }
  void TearDown() override { DestroySynchronizerWindow(); }
  quillon_test::TTempFolder FTmp;
};

TEST_F(KvThread, SynchronizeRunsOnTheLoadingThread) {
  EXPECT_EQ(KvMainThreadId(), platform::GetCurrentThreadId());
  ASSERT_NE(SynchronizerWindow(), 0);
  TSyncThread t;
  t.Start();
  t.WaitFor();
  EXPECT_EQ(t.RanOn.load(), platform::GetCurrentThreadId());
  EXPECT_EQ(t.Result.load(), 1);
}

TEST_F(KvThread, ExceptionStaysOnTheLoadingThread) {
  TSyncThread t;
  t.Raise = true;
  t.Start();
  t.WaitFor();
  EXPECT_EQ(t.Result.load(), 0);
  EXPECT_EQ(t.FatalException(), nullptr);
  std::ifstream f(ExceptionLogPath(), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_NE(s.str().find("message: in sync"), std::string::npos);
}

TEST_F(KvThread, TerminateWakesTheStopEvent) {
  TWaitingThread t;
  t.Start();
  EXPECT_FALSE(t.StopRequested());
  t.Terminate();
  EXPECT_TRUE(t.StopRequested());
  EXPECT_TRUE(t.Terminated());
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

TEST_F(KvThread, OnTerminateRunsOnTheLoadingThread) {
  TWaitingThread t;
  uint32_t ranOn = 0;
  t.OnTerminate = [&](platform::TThread*) { ranOn = platform::GetCurrentThreadId(); };
  t.Start();
  t.Terminate();
  t.WaitFor();
  EXPECT_EQ(ranOn, platform::GetCurrentThreadId());
}

TEST(KvThreadNoWindow, SynchronizeRaises) {
  DestroySynchronizerWindow();
  class TDirect : public TKvCustomThread {
   protected:
    void Execute() override {}
  } t;
  EXPECT_THROW(t.Synchronize([] {}), platform::Exception);
}

}  // namespace
}  // namespace quillon
