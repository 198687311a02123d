// The update manager over the real update library: a scan over a
// pseudo-terminal finds the keypad simulator, and the program can end while
// a scan still runs.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "kestrel/core/updatemanager.h"
#include "managerfixture.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/identify_device.h"
#include "sim/pty.h"
#include "ostrel/api/keypad_rig.h"

namespace kestrel::test {
namespace {

void SerialScanParameters(ostrel::TComParameters& p, int com) { p.Assign(ostrel::test::SerialParameters(com)); }

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The process's thread count once it is down to `limit`, or after ten seconds
// what it is then. The library's unload has waited for its self-deleting
// threads to leave their objects (TThread::WaitForSelfDeletions), but each
// still returns through the thread library's exit, and the kernel lists it
// until it has reaped it. A detached thread offers nothing to wait on for that
// (no handle to join, and even a join returns before the kernel drops the
// thread from /proc/self/task), so the list is read again, a millisecond
// apart, within the deadline.
int ThreadCountDownTo(int limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int n = ThreadCount();
  while (n > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadCount();
  }
  return n;
}

class DeviceScan : public ::testing::Test {
 protected:
  void SetUp() override { FOldSink = platform::SetDebugSink([](std::string_view) {}); }
  void TearDown() override { platform::SetDebugSink(FOldSink); }
  // Identify answers must come within 250 ms of virtual time: 25 ms here.
  platform::TTimeScaleGuard FScale{10};
  platform::TDebugSink FOldSink;
};

TEST_F(DeviceScan, AScanFindsTheKeypadAndListsItWithItsVersion) {
  constexpr int kCom = 83;
  sim::TPtyPort pty(kCom);
  sim::TIdentifyDevice device(ostrel::test::ScannedKeypad(), 57600);
  device.Start(pty);

  TUpdateManager manager;
  std::vector<uint8_t> failures;
  manager.OnFailure = [&](const ostrel::TResultParameters& r, ostrel::TProductInfoList*) {
    failures.push_back(r.Result);
  };
  bool found = false, stopped = false;
  ostrel::TScanResult result;
  manager.OnScanSuccess = [&](const ostrel::TScanResult& r) {
    result.Assign(r);
    found = true;
  };
  manager.OnScanStopped = [&] { stopped = true; };
  ASSERT_TRUE(manager.Load(OSTREL_LIBRARY_PATH));
  ASSERT_NE(manager.Handle(), nullptr);
  SerialScanParameters(manager.ComParameters(), kCom);
  ASSERT_EQ(manager.Scan(true, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return found || stopped || !failures.empty(); }, 60000));
  device.Stop();
  ASSERT_TRUE(found) << (failures.empty() ? -1 : failures[0]);
  EXPECT_EQ(result.Port, uint32_t(kCom));
  EXPECT_EQ(result.BaudRate, 57600u);
  ASSERT_EQ(manager.ProductList().Count(), 1);
  ostrel::TProductInfo& keypad = *manager.ProductList().GetProductInfo(0);
  EXPECT_EQ(keypad.FamilyCode, 0xA1);
  EXPECT_EQ(keypad.ProductCode, 113);
  EXPECT_EQ(keypad.SerialNumber.str(), "00123456");
  const ostrel::TProcessorInfo& cpu = FirstProcessor(keypad);
  EXPECT_EQ(VersionText(TVersion(cpu.VersionMajor, cpu.VersionMinor, cpu.VersionBuild)), "3.01.004");
  EXPECT_EQ(manager.ComParameters().Port, kCom);
  EXPECT_TRUE(manager.Stop());
}

// Loads the library, starts a scan that finds nothing, and destroys the
// manager while the scan runs, as the program does when it exits.
void ExitDuringAScan(int com) {
  auto manager = std::make_unique<TUpdateManager>();
  int progress = 0;
  manager->OnScanProgress = [&] { ++progress; };
  ASSERT_TRUE(manager->Load(OSTREL_LIBRARY_PATH));
  SerialScanParameters(manager->ComParameters(), com);
  ASSERT_EQ(manager->Scan(true, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return progress > 0; }, 30000));
  ASSERT_EQ(manager->Task(), TaskScan);
  manager.reset();
  platform::ProcessMessages();
}

TEST_F(DeviceScan, TheProgramEndsDuringARunningScan) {
  constexpr int kCom = 84;
  sim::TPtyPort pty(kCom);  // nobody answers: the scan goes on trying
  // The first round starts what the process keeps (the platform's own threads).
  ExitDuringAScan(kCom);
  const int threadsBefore = ThreadCount();
  ExitDuringAScan(kCom);
  ExitDuringAScan(kCom);
  // A thread the process started in the first round may end later (fewer
  // threads then); one the library left behind would make more.
  EXPECT_LE(ThreadCountDownTo(threadsBefore), threadsBefore) << "the library's threads ended with it";
}

// A modal dialog: the thread's messages are served until `ms` of test-clock time have passed.
void ShowDialogFor(uint32_t ms) {
  const uint32_t start = platform::GetTickCount();
  while (!platform::TicksElapsed(start, ms)) {
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
    platform::ProcessMessages();
  }
}

TEST_F(DeviceScan, SlowHandlersReadOnlyWhatTheirNotificationCarries) {
  constexpr int kCom = 85;
  ostrel::test::TKeypadRig rig(kCom);
  ostrel::test::TTempFolder folder;
  const std::string file = folder.File("keypad.cuf");
  ASSERT_TRUE(ostrel::test::WriteKeypadFile(file));

  TUpdateManager manager;
  ASSERT_TRUE(manager.Load(OSTREL_LIBRARY_PATH));
  SerialScanParameters(manager.ComParameters(), kCom);
  manager.OnProgVersion = [](ostrel::TProductInfoList& list, const TVersion&, const platform::TStringList&, bool&) {
    if (list.Count() > 0) FirstProcessor(*list.GetProductInfo(0)).Update() = 1;
  };
  // The load handler holds the thread past the sender's time-out, so the
  // next notification reaches the window after its sender went on.
  manager.OnProgLoad = [] { platform::Sleep(1500); };
  std::string formatted;
  bool ended = false, succeeded = false;
  manager.OnProgFormat = [&](ostrel::TProductInfoList* list, int32_t) {
    ShowDialogFor(5000);  // the transfer goes on meanwhile
    if (list && list->Count() > 0) formatted = list->GetProductInfo(0)->SerialNumber.str();
  };
  manager.OnProgSuccess = [&](ostrel::TProductInfoList&) { ended = succeeded = true; };
  manager.OnProgStopped = [&](ostrel::TProductInfoList&) { ended = true; };
  manager.OnFailure = [&](const ostrel::TResultParameters&, ostrel::TProductInfoList*) { ended = true; };

  ostrel::TProductInfoList products;
  products.Add(ostrel::test::KeypadInfo());
  ASSERT_EQ(manager.Prog(file, &products), 2);
  ASSERT_TRUE(PumpUntil([&] { return ended && !formatted.empty(); }, 60000));
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(formatted, "00123456");
  ASSERT_EQ(manager.ProductList().Count(), 1);
  EXPECT_EQ(manager.ProductList().GetProductInfo(0)->Result, 2);
}

}  // namespace
}  // namespace kestrel::test
