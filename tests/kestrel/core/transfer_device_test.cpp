// A whole transfer through the update manager and the real update library to
// the keypad simulator on a pty, answered by the program's own decisions: the
// version question, the result texts and the ending. A clean run programs the
// image; replies corrupted until the retries run out end with the library's
// failure code; a stop during the blocks ends as stopped.
#include <gtest/gtest.h>

#include "kestrel/core/failuretext.h"
#include "kestrel/core/transferresults.h"
#include "kestrel/core/updatemanager.h"
#include "kestrel/core/versioncheck.h"
#include "managerfixture.h"
#include "ostrel/api/keypad_rig.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace kestrel::test {
namespace {

class DeviceTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(ostrel::test::WriteKeypadFile(File));
    ASSERT_TRUE(Manager.Load(OSTREL_LIBRARY_PATH));
    ASSERT_NE(Manager.Handle(), nullptr);
    Manager.ComParameters().Assign(ostrel::test::SerialParameters(Com));
    Manager.OnProgVersion = [this](ostrel::TProductInfoList& list, const TVersion& version,
                                   const platform::TStringList&, bool& cancelled) {
      cancelled = CheckTransferVersions(list, version, false, [this](const TVersionPrompt& prompt) {
        Prompts.push_back(prompt.Text);
        return true;
      });
    };
    Manager.OnProgInitialize = [this](int32_t total) { Blocks.SetTotal(total); };
    Manager.OnProgProgramming = [this](int32_t step) { Shown.push_back(Blocks.Text(step)); };
    Manager.OnProgSuccess = [this](ostrel::TProductInfoList& list) { End("success", list); };
    Manager.OnProgStopped = [this](ostrel::TProductInfoList& list) { End("stopped", list); };
    Manager.OnFailure = [this](const ostrel::TResultParameters& r, ostrel::TProductInfoList* list) {
      Failure = r.Result;
      if (list) End("failure", *list);
      else Ending = "failure";
    };
  }
  void TearDown() override { platform::SetDebugSink(FOldSink); }
  void End(const char* how, ostrel::TProductInfoList& list) {
    Ending = how;
    for (int32_t i = 0; i < list.Count(); ++i) Results.push_back(ResultText(list.Items(i)->Result));
  }
  void Start() {
    ostrel::TProductInfoList products;
    products.Add(ostrel::test::KeypadInfo());
    ASSERT_EQ(Manager.Prog(File, &products), 2);
  }
  bool Ended(int limitMs = 60000) {
    return PumpUntil([this] { return !Ending.empty(); }, limitMs);
  }

  static constexpr int Com = 86;
  ostrel::test::TTempFolder Folder;
  const std::string File = Folder.File("keypad.cuf");
  platform::TDebugSink FOldSink;
  TUpdateManager Manager;
  TBlockProgress Blocks;
  std::vector<std::string> Prompts, Shown, Results;
  std::string Ending;
  int Failure = -1;
  // The waits of erasing and writing, and the reply time-outs, ten times faster.
  platform::TTimeScaleGuard FScale{10};
};

TEST_F(DeviceTransfer, ACleanRunProgramsTheImageAndReportsSuccess) {
  ostrel::test::TKeypadRig rig(Com);
  Start();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Ending, "success");
  EXPECT_EQ(Results, std::vector<std::string>{"Success"});
  EXPECT_TRUE(Prompts.empty());  // 4.5.6 is newer than what the keypad reports
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back().rfind("Processing block ", 0), 0u);
  ASSERT_EQ(rig.FlashSize(), 768u);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(rig.FlashAt(i), ostrel::test::ImageByte(int32_t(i))) << i;
}

TEST_F(DeviceTransfer, RepliesCorruptedUntilTheRetriesRunOutEndWithTheLibrarysCode) {
  ostrel::test::TKeypadRig rig(Com);
  rig.Fault(0x11, sim::TBootFault::Corrupt, 1000);
  Start();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Ending, "failure");
  ASSERT_GT(Failure, 2);
  EXPECT_NE(Failure, 6);
  // The unit carries the programming step's own code.
  ASSERT_EQ(Results.size(), 1u);
  EXPECT_EQ(Results[0].rfind("Unable to update (code: ", 0), 0u) << Results[0];
  EXPECT_NE(GetFailureText(uint8_t(Failure)), GetFailureText(0));  // a code with a message of its own
}

TEST_F(DeviceTransfer, AStopDuringTheBlocksEndsAsStopped) {
  ostrel::test::TKeypadRig rig(Com);
  rig.PauseAtBlock(1);
  Start();
  ASSERT_TRUE(PumpUntil([&] { return rig.WaitPaused(0); }, 60000));
  EXPECT_TRUE(Manager.Stop());
  rig.Resume();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(Ending, "stopped");
  EXPECT_EQ(Results, std::vector<std::string>{"Stopped"});
  EXPECT_LT(rig.FlashSize(), 768u);
}

}  // namespace
}  // namespace kestrel::test
