// The communication library binding over the real libQuillon.so (copied into
// a program folder of the test's own) and the panel simulator on a pty: the
// log-on, the panel's identification and the hang-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/quillonreference.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "sim/panel.h"
#include "sim/pty.h"

namespace {

namespace fs = std::filesystem;
using kestrel::TConnectionStateValues;
using kestrel::TPanelStatus;
using kestrel::TQuillonReference;

bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (done()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  platform::ProcessMessages();
  return done();
}

class RealQuillon : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    Folder = fs::temp_directory_path() /
             ("kestrel-k2-real-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder / "Ini");
    ASSERT_TRUE(platform::CopyFile(QUILLON_LIBRARY_PATH, (Folder / "libQuillon.so").string(), false));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
  fs::path Folder;
};

TEST_F(RealQuillon, LogOnIdentificationAndHangUpOverThePanelSimulator) {
  sim::TPtyPort pty(63);
  sim::TPanelSim panel(pty, false);
  std::ofstream(Folder / "Ini" / "COM.ini")
      << "[COM]\nConnectType=1\nSerialPort=63\nBaudRate=19200\nDNSPassword=dnsSecret63\n"
         "[Serial]\nPanelFailedCmdDelay=20000\n";
  TQuillonReference ref(Folder.string());
  std::vector<TConnectionStateValues> steps;
  std::vector<TPanelStatus> statuses;
  int hangUps = 0;
  ref.OnConnectionStatus = [&](TQuillonReference*, TConnectionStateValues v) { steps.push_back(v); };
  ref.OnConnectStatus = [&](TQuillonReference*, TPanelStatus s, int32_t) { statuses.push_back(s); };
  ref.OnPanelHangUpCompleted = [&](TQuillonReference*, platform::TMessage&) { ++hangUps; };
  ASSERT_TRUE(ref.Load());
  EXPECT_EQ(ref.BoundCount(), kestrel::kQuillonBoundFunctionCount);

  ASSERT_TRUE(ref.Dial("1234", "5678"));
  // Log-on: the wake-up bytes, then the 37-byte initialisation command.
  ASSERT_TRUE(PumpUntil([&] { return !panel.Frames().empty(); }));
  const sim::TPanelFrame first = panel.Frames()[0];
  EXPECT_EQ(first.WakeUpBytes, 37);
  ASSERT_EQ(first.Data.size(), sim::TPanelSim::FrameSize);
  EXPECT_EQ(first.Data[0], 0x5F);
  ASSERT_TRUE(PumpUntil([&] { return !steps.empty(); }));
  EXPECT_EQ(steps[0], TConnectionStateValues::csCONNECT_LOGON_PANEL);

  // Identification: the library reads the panel's answer and ends the session.
  ASSERT_TRUE(PumpUntil([&] { return hangUps > 0; })) << "no hang-up after the identification";
  EXPECT_EQ(ref.Status(), TPanelStatus::ps_Disconnected);
  EXPECT_EQ(statuses.back(), TPanelStatus::ps_Disconnected);

  ref.UnloadQuillonLibrary();
  EXPECT_FALSE(ref.Loaded());
}

// The library does not yet close the port for a hang-up that comes before the
// panel is identified, so no hang-up message follows; enabled once it does.
TEST_F(RealQuillon, DISABLED_AHangUpAskedForDuringTheLogOnEndsTheSession) {
  sim::TPtyPort pty(64);
  sim::TPanelSim panel(pty, true);
  std::ofstream(Folder / "Ini" / "COM.ini")
      << "[COM]\nConnectType=1\nSerialPort=64\nBaudRate=19200\n[Serial]\nPanelFailedCmdDelay=20000\n";
  TQuillonReference ref(Folder.string());
  int hangUps = 0;
  ref.OnPanelHangUpCompleted = [&](TQuillonReference*, platform::TMessage&) { ++hangUps; };
  ASSERT_TRUE(ref.Load());
  ASSERT_TRUE(ref.Dial("1234", "5678"));
  ASSERT_TRUE(PumpUntil([&] { return !panel.Frames().empty(); }));
  EXPECT_EQ(hangUps, 0);
  ASSERT_TRUE(ref.Hangup());
  ASSERT_TRUE(PumpUntil([&] { return hangUps > 0; }, 10000)) << "no hang-up";
  EXPECT_EQ(ref.Status(), TPanelStatus::ps_Disconnected);
}

}  // namespace
