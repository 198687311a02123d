// The progress window on its form: the steps, the detail texts, the
// countdown on the test clock and the close questions through the dialog seam.
#include "kestrel/windows/progressform.h"

#include <gtest/gtest.h>

#include <vector>

#include "grab.h"
#include "kestrel/core/messages.h"
#include "platform/clock.h"
#include "platform/gui/dialogs.h"

namespace {

using namespace platform::gui;
using kestrel::TfrmProgress;

// Stands for the main window: records the cancel requests it receives and the
// seconds the countdown had left then.
class TOwnerWindow : public TForm {
 public:
  using TForm::TForm;
  const TfrmProgress* Progress = nullptr;
  std::vector<int32_t> CancelsAt;
  void Dispatch(platform::TMessage& m) override {
    if (m.Msg == kestrel::WM_KESTREL_CANCEL)
      CancelsAt.push_back(Progress ? Progress->Countdown().SecondsLeft() : -1);
    TForm::Dispatch(m);
  }
};

struct ProgressFixture : ::testing::Test {
  TOwnerWindow* Owner = CreateForm<TOwnerWindow>(nullptr);
  TfrmProgress* Form = CreateForm<TfrmProgress>(nullptr);
  TScriptedDialogs Boxes;
  TDialogServiceScope Scope{&Boxes};
  uint32_t OldScale = platform::GetTimeScale();
  ProgressFixture() {
    Owner->Progress = Form;
    Form->SetOwnerWindow(Owner->Handle());
  }
  ~ProgressFixture() override {
    platform::SetTimeScale(OldScale);
    Form->Free();
    Owner->Free();
    Application()->ProcessMessages();
  }
};

TEST_F(ProgressFixture, ShowingStartsTheOperationAndClosingPutsTheCaptionBack) {
  EXPECT_EQ(Form->Caption(), "Progress");
  EXPECT_EQ(Form->CancelButton()->Caption(), "&Cancel");
  EXPECT_NE(Form->DescriptionMessage(), 0u);
  Form->SetSteps(kestrel::psDetecting | kestrel::psLoggingIn);
  Form->Show();
  EXPECT_TRUE(Form->OperationRunning());
  EXPECT_EQ(Form->DescriptionLabel()->Caption(), "Please wait...");
  EXPECT_TRUE(Form->CancelButton()->Enabled());
  Form->ShowDetecting(3, 4800, false, -1, 0);
  EXPECT_EQ(Form->DetailLabel()->Caption(), "Detecting on port 3, attempt 1") << "no baud text at 4800";
  EXPECT_FALSE(Form->Timer()->Enabled()) << "a delay of -1 starts no countdown";
  Form->ShowModuleAttempt({true, 1, 2, 3, 4});
  EXPECT_EQ(Form->Caption(), "Upgrade Progress - [module 1 of 2,  attempt 3 of 4]");
  Form->CloseProgress();
  EXPECT_TRUE(Boxes.Boxes.empty()) << "no question once the operation is over";
  EXPECT_FALSE(Form->Visible());
  EXPECT_EQ(Form->Caption(), "Upgrade Progress");
  EXPECT_EQ(Form->DetailLabel()->Caption(), "");
}

TEST_F(ProgressFixture, TheBarAndTheWaitGaugeTakeTurns) {
  Form->Show();
  EXPECT_FALSE(Form->ProgressBar()->Visible());
  EXPECT_TRUE(Form->WaitGauge()->Visible());
  Form->ShowProgressBar(true);
  EXPECT_TRUE(Form->ProgressBar()->Visible());
  EXPECT_FALSE(Form->WaitGauge()->Visible());
  EXPECT_EQ(Form->DetailLabel()->Caption(), "Processing block");
  Form->ShowBlock(3, 10);
  Form->SetPercent(30);
  EXPECT_EQ(Form->DetailLabel()->Caption(), "Processing block 3 of 10");
  Form->ShowProgressBar(true);  // already shown: nothing changes
  EXPECT_EQ(Form->ProgressBar()->Position(), 30);
  Form->ShowProgressBar(false);
  EXPECT_TRUE(Form->WaitGauge()->Visible());
  EXPECT_FALSE(Form->DetailLabel()->Visible());
}

TEST_F(ProgressFixture, WaitingForTheDelayPostsTheCancelAtFiveSecondsAndKeepsTheWindow) {
  Form->Show();
  platform::SetTimeScale(100);
  Form->ShowDetecting(1, 115200, false, 20, -1);
  EXPECT_EQ(Form->DetailLabel()->Caption(), "Detecting on port 1 at 115200 baud");
  EXPECT_EQ(Form->DescriptionLabel()->Caption(), "Delay time: 20 second(s)");
  Boxes.AnswerBox(IDYES);
  Form->Close();
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_EQ(Boxes.Boxes[0].Text, "Remaining delay, do you wish to wait?\r\n(Press CANCEL to continue ongoing update)");
  EXPECT_EQ(Boxes.Boxes[0].Flags & MB_ICONMASK, MB_ICONWARNING);
  EXPECT_TRUE(Form->Visible()) << "Yes keeps the window";
  // The twenty seconds are 0.2 s of real time here; the wait allows twenty
  // minutes of the test clock (12 s), room for an instrumented or loaded run,
  // and still far less than the countdown would take on a real clock.
  ASSERT_TRUE(Application()->RunUntil([&] { return !Form->Countdown().Running(); }, 20 * 60 * 1000));
  Application()->ProcessMessages();
  EXPECT_EQ(Owner->CancelsAt, std::vector<int32_t>{5});
  EXPECT_TRUE(Form->Visible()) << "the window does not close by itself at the end";
  EXPECT_EQ(Form->DescriptionLabel()->Caption(), "Please wait...");
}

TEST_F(ProgressFixture, TheCloseQuestions) {
  struct Case {
    bool Countdown;
    int32_t Answer;
    bool Closes;
    size_t Cancels;
  };
  const Case cases[] = {
      {true, IDNO, true, 1}, {true, IDCANCEL, false, 0}, {false, IDYES, true, 1}, {false, IDNO, false, 0}};
  for (const Case& c : cases) {
    Owner->CancelsAt.clear();
    Boxes.Boxes.clear();
    Form->Show();
    if (c.Countdown) Form->StartTimer(30, true);
    Boxes.AnswerBox(c.Answer);
    Form->CancelButton()->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    Form->CancelButton()->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    Application()->ProcessMessages();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, c.Countdown ? "Remaining delay, do you wish to wait?\r\n(Press CANCEL to continue ongoing update)"
                                               : "Cancel current process ?");
    EXPECT_EQ(Form->Visible(), !c.Closes) << c.Answer;
    EXPECT_EQ(Owner->CancelsAt.size(), c.Cancels) << c.Answer;
    Form->StartTimer(-1, false);
    Form->CloseProgress();
  }
}

TEST_F(ProgressFixture, DelayTextsAndReset) {
  Form->Show();
  Form->StartDelay(7);
  EXPECT_EQ(Form->DescriptionLabel()->Caption(), "Delay remaining time: 7 second(s)");
  EXPECT_TRUE(Form->Timer()->Enabled());
  Form->ShowDelay(6);
  EXPECT_EQ(Form->DescriptionLabel()->Caption(), "Delay remaining time: 6 second(s)");
  Form->ResetDelay();
  EXPECT_FALSE(Form->Timer()->Enabled());
  EXPECT_EQ(Form->DescriptionLabel()->Caption(), "Please wait...");
  Form->EnableCancel(false);
  EXPECT_FALSE(Form->CancelButton()->Enabled());
  Form->ShowOpeningPort(true);
  EXPECT_EQ(Form->DetailLabel()->Caption(), "Opening port");
  Form->ShowScanningPorts(2, 4);
  EXPECT_EQ(Form->DetailLabel()->Caption(), "Scanning ports... (2 of 4 completed)");
}

TEST_F(ProgressFixture, LooksAsItShould) {
  Form->SetSteps(kestrel::psConnecting | kestrel::psFormatting | kestrel::psTransferring | kestrel::psValidating |
                 kestrel::psReinitializing);
  Form->Show();
  Form->SetStep(5);
  Form->ShowProgressBar(true);
  Form->ShowBlock(12, 40);
  Form->SetPercent(30);
  kestreltest::ExpectLooksAsBefore(*Form, "progress");
  Form->CloseProgress();
}

}  // namespace
