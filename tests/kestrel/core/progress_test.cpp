#include "kestrel/core/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestrel::TProgressSteps;
using kestrel::TStepState;

// The states of rows 1 to 9 as letters: p pending, c current, d done, - absent.
std::string States(const TProgressSteps& steps) {
  std::string out;
  for (uint8_t id = 1; id <= 9; ++id) {
    const kestrel::TProgressStepRow* row = steps.Row(id);
    out += !row ? '-' : row->State == TStepState::Pending ? 'p' : row->State == TStepState::Current ? 'c' : 'd';
  }
  return out;
}

TEST(ProgressSteps, FlagsAddTheirRowsInIdOrder) {
  TProgressSteps steps;
  steps.SetSteps(kestrel::psDownloading | kestrel::psDetecting | kestrel::psConnectingWeb | 0x001);
  ASSERT_EQ(steps.Rows().size(), 3u);
  EXPECT_EQ(steps.Rows()[0].Text, "Detecting");
  EXPECT_EQ(steps.Rows()[1].Text, std::string("Connecting with ") + kestrel::kProgressWebSiteName);
  EXPECT_EQ(steps.Rows()[2].Text, "Downloading selected firmware(s)");
  steps.SetSteps(0x3FE);
  EXPECT_EQ(States(steps), "ppppppppp");
  EXPECT_EQ(steps.Rows()[6].Text, "Re-Initializing");
  EXPECT_EQ(steps.CurrentStep(), 0);
}

TEST(ProgressSteps, EachStepSetsItsRows) {
  struct Case {
    uint8_t From, Step;
    const char* Expected;
  };
  const Case cases[] = {
      {0, 1, "cpppppppp"}, {1, 2, "dcppppppp"}, {2, 3, "dccpppppp"}, {3, 4, "dcdcppppp"},
      {4, 5, "dcddcpppp"}, {5, 6, "dcdddcppp"}, {6, 7, "dcddddcpp"}, {7, 8, "dcddddccp"},
      {8, 9, "dcddddcdc"}, {9, 3, "dccppppdc"},
  };
  TProgressSteps steps;
  steps.SetSteps(0x3FE);
  for (const Case& c : cases) {
    ASSERT_EQ(steps.CurrentStep(), c.From);
    EXPECT_TRUE(steps.SetStep(c.Step));
    EXPECT_EQ(States(steps), c.Expected) << "step " << int(c.Step);
    EXPECT_EQ(steps.CurrentStep(), c.Step);
  }
}

TEST(ProgressSteps, TheSameStepOrAbsentRowsChangeNothingButTheCurrentStep) {
  TProgressSteps steps;
  steps.SetSteps(kestrel::psDetecting | kestrel::psLoggingIn);
  steps.SetStep(1);
  EXPECT_FALSE(steps.SetStep(1));
  EXPECT_EQ(States(steps), "cp-------");
  EXPECT_TRUE(steps.SetStep(5));
  EXPECT_EQ(States(steps), "cp-------");
  EXPECT_EQ(steps.CurrentStep(), 5);
}

TEST(ProgressTexts, DetailLines) {
  EXPECT_EQ(kestrel::DetectingText(3, 4800, false, -1), "Detecting on port 3");
  EXPECT_EQ(kestrel::DetectingText(3, 9600, false, -1), "Detecting on port 3 at 9600 baud");
  EXPECT_EQ(kestrel::DetectingText(3, 921600, false, 0), "Detecting on port 3 at 921600 baud, attempt 1");
  EXPECT_EQ(kestrel::DetectingText(3, 921601, false, 2), "Detecting on port 3, attempt 3");
  EXPECT_EQ(kestrel::DetectingText(10000, 115200, true, -1), "Detecting via TURN on port 10000");
  EXPECT_EQ(kestrel::BlockText(2, 9), "Processing block 2 of 9");
  EXPECT_EQ(kestrel::ScanningPortsText(1, 4), "Scanning ports... (1 of 4 completed)");
  EXPECT_EQ(kestrel::DelayTimeText(20), "Delay time: 20 second(s)");
  EXPECT_EQ(kestrel::DelayRemainingText(3), "Delay remaining time: 3 second(s)");
  EXPECT_EQ(kestrel::ModuleAttemptCaption({true, 2, 5, 1, 3}),
            "Upgrade Progress - [module 2 of 5,  attempt 1 of 3]");
  EXPECT_EQ(kestrel::ModuleAttemptCaption({}), "Upgrade Progress");
}

TEST(ProgressCountdown, WaitingForTheDelayCancelsAtFiveSecondsAndDoesNotCloseAtTheEnd) {
  kestrel::TProgressCountdown countdown;
  ASSERT_TRUE(countdown.Start(20, true));
  countdown.SetCancelAtEnd(true);
  int cancels = 0, closes = 0, cancelAt = -1;
  for (int i = 0; i < 20; ++i) {
    const auto tick = countdown.Tick();
    EXPECT_TRUE(tick.ShowText);
    if (tick.Cancel) ++cancels, cancelAt = countdown.SecondsLeft();
    if (tick.Close) ++closes;
    EXPECT_EQ(tick.Ended, i == 19);
  }
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(cancelAt, 5);
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(countdown.Running());
}

TEST(ProgressCountdown, StartingWithMinusOneStopsAndRestartingForgetsTheAnswer) {
  kestrel::TProgressCountdown countdown;
  countdown.Start(10, false);
  countdown.SetCancelAtEnd(true);
  EXPECT_FALSE(countdown.Start(-1, true));
  EXPECT_FALSE(countdown.Running());
  EXPECT_FALSE(countdown.CancelAtEnd());
  EXPECT_TRUE(countdown.ShowText()) << "the show-text flag is kept";
  countdown.Start(3, false);
  countdown.Reset();
  const auto tick = countdown.Tick();
  EXPECT_TRUE(tick.Ended);
  EXPECT_FALSE(tick.ShowText);
}

}  // namespace
