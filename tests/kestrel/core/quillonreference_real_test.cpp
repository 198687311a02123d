// The communication library binding over the real libQuillon.so (copied into
// a program folder of the test's own) and the panel simulator on a pty: the
// log-on, the panel's identification and the hang-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kestrel/core/quillonreference.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "sim/legacy_panel.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "sim/pty.h"

namespace {

namespace fs = std::filesystem;
using kestrel::TConnectionStateValues;
using kestrel::TPanelStatus;
using kestrel::TQuillonReference;

using kestrel_test::PumpUntil;

class RealQuillon : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    fs::create_directories(Folder / "Ini");
    ASSERT_TRUE(platform::CopyFile(QUILLON_LIBRARY_PATH, (Folder / "libQuillon.so").string(), false));
  }
  kestrel_test::TempFolder Temp;
  const fs::path& Folder = Temp.Path;
};

TEST_F(RealQuillon, LogOnIdentificationAndHangUpOverThePanelSimulator) {
  // The communication logs of earlier sessions in the program folder.
  const fs::path logs = fs::path(platform::ProgramFolder()) / "COM_LOG";
  std::set<fs::path> earlier;
  if (fs::is_directory(logs))
    for (const auto& entry : fs::recursive_directory_iterator(logs)) earlier.insert(entry.path());
  sim::TPtyPort pty(63);
  sim::TServedLegacyPanel served(pty);
  served.Panel.SkipWakeUp = true;
  served.Panel.PravikProductID = 5;
  served.Panel.ConfirmationLength = 6;
  served.Start();
  std::ofstream(Folder / "Ini" / "COM.ini")
      << "[COM]\nConnectType=1\nSerialPort=63\nBaudRate=19200\nDNSUserName=dnsUser63\nDNSPassword=dnsSecret63\n"
         "[Serial]\nPanelFailedCmdDelay=20000\n[LOG]\nEnabled=1\n";
  TQuillonReference ref(Folder.string());
  std::vector<TConnectionStateValues> steps;
  std::vector<TPanelStatus> statuses;
  int hangUps = 0;
  std::vector<int> accepted;
  ref.OnConnectionStatus = [&](TQuillonReference*, TConnectionStateValues v) { steps.push_back(v); };
  ref.OnConnectStatus = [&](TQuillonReference*, TPanelStatus s, int32_t) { statuses.push_back(s); };
  ref.OnPanelHangUpCompleted = [&](TQuillonReference*, platform::TMessage&) { ++hangUps; };
  ref.OnValidUserCode = [&](TQuillonReference*, int32_t, uint8_t product) { accepted.push_back(product); };
  ASSERT_TRUE(ref.Load());
  EXPECT_EQ(ref.BoundCount(), kestrel::kQuillonBoundFunctionCount);

  ASSERT_TRUE(ref.Dial("1234", "5678"));
  ASSERT_TRUE(PumpUntil([&] { return !steps.empty(); }));
  EXPECT_EQ(steps[0], TConnectionStateValues::csCONNECT_LOGON_PANEL);

  // Identification and log-on: the panel confirms the PC password.
  ASSERT_TRUE(PumpUntil([&] { return !accepted.empty(); })) << "no verdict on the log-on";
  EXPECT_EQ(accepted, std::vector<int>{5});
  EXPECT_EQ(served.Panel.WakeUpBytes, 37);
  EXPECT_EQ(served.Panel.Connections, 1);
  EXPECT_EQ(served.Panel.Logins, 1);

  // The hang-up: the terminate frame, then the session's end.
  EXPECT_TRUE(ref.Disconnect());
  ASSERT_TRUE(PumpUntil([&] { return hangUps > 0; })) << "no hang-up";
  ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates > 0; }));
  ASSERT_TRUE(PumpUntil([&] { return ref.Status() == TPanelStatus::ps_Disconnected; }));
  EXPECT_EQ(statuses.back(), TPanelStatus::ps_Disconnected);
  served.Stop();

  ref.UnloadQuillonLibrary();
  EXPECT_FALSE(ref.Loaded());

  // The communication log was written and names none of the credentials,
  // nor the PC password the log-on carried (56 78).
  ASSERT_TRUE(fs::is_directory(logs));
  size_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(logs)) {
    if (!entry.is_regular_file() || earlier.count(entry.path()) != 0) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += text.size();
    for (const char* secret : {"dnsUser63", "dnsSecret63", "56 78"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
  }
  EXPECT_GT(bytes, 0u);
}

}  // namespace
