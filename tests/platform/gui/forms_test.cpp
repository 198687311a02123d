// Forms, components and the dialog seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/window.h"
#include "platform/wintimer.h"

using namespace platform::gui;

namespace {

// Logs its life-cycle events into a vector that belongs to the test and has to outlive the form,
// because "destroy" is written while the form is being deleted. The handlers are set in the
// constructor, and OnCreate fires after that, so "create" is already logged when CreateForm
// returns. AllowClose and Action are read at the moment of closing, so a test can change them
// between two closes.
class TLogForm : public TForm {
 public:
  TLogForm(TComponent* owner, std::vector<std::string>* log) : TForm(owner), FLog(log) {
    OnCreate = [this](TObject*) { FLog->push_back("create"); };
    OnShow = [this](TObject*) { FLog->push_back("show"); };
    OnActivate = [this](TObject*) { FLog->push_back("activate"); };
    OnDeactivate = [this](TObject*) { FLog->push_back("deactivate"); };
    OnHide = [this](TObject*) { FLog->push_back("hide"); };
    OnCloseQuery = [this](TObject*, bool& can) {
      FLog->push_back("closequery");
      can = AllowClose;
    };
    OnClose = [this](TObject*, TCloseAction& a) {
      FLog->push_back("close");
      a = Action;
    };
    OnDestroy = [this](TObject*) { FLog->push_back("destroy"); };
  }
  bool AllowClose = true;
  TCloseAction Action = TCloseAction::caHide;

 private:
  std::vector<std::string>* FLog;
};

}  // namespace

// The log is cleared between the phases, so each comparison holds the events of one step. A close
// asks first, then hides, and "deactivate" comes after "hide"; Free adds just "destroy" to a form
// that is already hidden.
TEST(Forms, LifeCycleEventsInOrder) {
  std::vector<std::string> log;
  auto* f = CreateForm<TLogForm>(nullptr, &log);
  EXPECT_EQ(log, (std::vector<std::string>{"create"}));
  f->Show();
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->Active());
  EXPECT_EQ(log, (std::vector<std::string>{"create", "show", "activate"}));
  log.clear();
  f->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"closequery", "close", "hide", "deactivate"}));
  EXPECT_FALSE(f->Visible());
  log.clear();
  f->Free();
  EXPECT_EQ(log, (std::vector<std::string>{"destroy"}));
}

TEST(Forms, CloseQueryCanRefuseAClose) {
  std::vector<std::string> log;
  auto* f = CreateForm<TLogForm>(nullptr, &log);
  f->Show();
  f->AllowClose = false;
  log.clear();
  f->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"closequery"}));
  EXPECT_TRUE(f->Visible());
  // A close message takes the same road.
  log.clear();
  platform::PostMessage(f->Handle(), platform::WM_CLOSE, 0, 0);
  Application()->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"closequery"}));
  EXPECT_TRUE(f->Visible());
  f->AllowClose = true;
  platform::PostMessage(f->Handle(), platform::WM_CLOSE, 0, 0);
  Application()->ProcessMessages();
  EXPECT_FALSE(f->Visible());
  f->Free();
}

TEST(Forms, CloseWithCaFreeReleasesTheForm) {
  std::vector<std::string> log;
  auto* f = CreateForm<TLogForm>(nullptr, &log);
  f->Action = TCloseAction::caFree;
  f->Show();
  int before = Screen()->FormCount();
  f->Close();
  EXPECT_EQ(Screen()->FormCount(), before);  // not yet: once the queue is handled
  // Deletes the form, so f must not be used from here on and gets no Free of its own; the log can
  // still be read since it lives in the test.
  Application()->ProcessMessages();
  EXPECT_EQ(Screen()->FormCount(), before - 1);
  EXPECT_EQ(log.back(), "destroy");
}

TEST(Forms, ShowModalReturnsTheModalResultAndRespectsCloseQuery) {
  std::vector<std::string> log;
  auto* main = CreateForm<TForm>(nullptr);
  main->Show();
  auto* dlg = CreateForm<TLogForm>(main, &log);
  dlg->AllowClose = false;
  int step = 0;
  platform::TTimer timer;
  timer.SetInterval(10);
  // Runs inside the modal loop, as ShowModal below does not return until the dialog closes. The
  // first tick sets a result that the close query refuses, which puts ModalResult back to mrNone;
  // the second, about 10 ms later, checks that and closes with mrYes. Later ticks change nothing.
  timer.OnTimer = [&](platform::TTimer*) {
    ++step;
    if (step == 1) {
      EXPECT_FALSE(IsWindowEnabled(main->Handle()));  // the other task windows are disabled
      dlg->SetModalResult(mrOk);                     // refused by OnCloseQuery
    } else if (step == 2) {
      EXPECT_EQ(dlg->ModalResult(), mrNone);
      dlg->AllowClose = true;
      dlg->SetModalResult(mrYes);
    }
  };
  TModalResult r = dlg->ShowModal();
  timer.SetEnabled(false);
  EXPECT_EQ(r, mrYes);
  // At least two, because the timer may tick again before it is stopped.
  EXPECT_GE(step, 2);
  EXPECT_FALSE(dlg->Visible());
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));
  // The comma expression shows the form first; ShowModal then throws because a form that is
  // already visible can't be made modal.
  EXPECT_THROW((dlg->Show(), dlg->ShowModal()), EInvalidOperation);
  main->Free();  // frees the owned dialog too
}

TEST(Forms, ScriptedMessageBoxAnswersWithoutShowingAnything) {
  TScriptedDialogs script;
  // Puts script in charge of the dialogs until the end of the test. It is declared after script,
  // so it is destroyed while script still exists.
  TDialogServiceScope scope(&script);
  auto* main = CreateForm<TForm>(nullptr);
  Application()->SetMainForm(main);
  main->Show();
  script.AnswerBox(IDYES);
  int r = AppMessageBox(0, "Confirm", "Are you sure you want to exit ?", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(r, IDYES);
  ASSERT_EQ(script.Boxes.size(), 1u);
  EXPECT_EQ(script.Boxes[0].Caption, "Confirm");
  EXPECT_EQ(script.Boxes[0].Text, "Are you sure you want to exit ?");
  // The box was asked for with owner 0, yet the recorded owner is the main form's window; the
  // flags below have MB_SETFOREGROUND added to the two that were passed.
  EXPECT_EQ(script.Boxes[0].Owner, main->Handle());
  EXPECT_EQ(script.Boxes[0].Flags, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
  EXPECT_EQ(script.Unanswered, 0);
  // Without a scripted answer the default button comes back, and is counted.
  EXPECT_EQ(MessageBox(0, "x", "y", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(script.Unanswered, 1);
  EXPECT_TRUE(main->Active());
  Application()->SetMainForm(nullptr);
  main->Free();
}

TEST(Forms, MessageBoxInsideCloseQueryDecidesTheClose) {
  TScriptedDialogs script;
  TDialogServiceScope scope(&script);
  auto* f = CreateForm<TForm>(nullptr);
  f->OnCloseQuery = [](TObject*, bool& can) {
    can = Application()->MessageBox("Are you sure you want to exit ?", "Confirm", MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  f->Show();
  // Each close asks once and uses up one scripted answer, hence two recorded boxes at the end.
  script.AnswerBox(IDNO);
  f->Close();
  EXPECT_TRUE(f->Visible());
  script.AnswerBox(IDYES);
  f->Close();
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(script.Boxes.size(), 2u);
  f->Free();
}

TEST(Forms, ScriptedFileDialogs) {
  TScriptedDialogs script;
  TDialogServiceScope scope(&script);
  TOpenDialog open(nullptr);
  open.Filter = "Update files (*.cuf)|*.cuf|All files (*.*)|*.*";
  open.Title = "Select Firmware";
  script.AnswerFile("/tmp/a.cuf", 1);
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/tmp/a.cuf");
  script.CancelFile();
  EXPECT_FALSE(open.Execute());
  ASSERT_EQ(script.FileRequests.size(), 2u);
  EXPECT_EQ(script.FileRequests[0].Title, "Select Firmware");
  EXPECT_FALSE(script.FileRequests[0].Save);
  TSaveDialog save(nullptr);
  // Nothing is scripted for this one, so Execute returns false and is counted in Unanswered. The
  // cancelled open dialog was scripted and does not count, hence 1 below.
  EXPECT_FALSE(save.Execute());
  EXPECT_TRUE(script.FileRequests.back().Save);
  EXPECT_EQ(script.Unanswered, 1);
}

TEST(Components, OwnerFreesAndFreeNotificationTells) {
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    TComponent* removed = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      if (op == TOperation::opRemove) removed = c;
    }
  };
  auto* owner = new TComponent(nullptr);
  auto* list = new TImageList(owner);
  list->SetName("Images");
  EXPECT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->FindComponent("images"), list);
  TWatcher watcher(nullptr);
  // The watcher neither owns the list nor shares its owner, so it has to ask for the notice. It
  // lives on the stack and outlasts the list.
  watcher.FreeNotification(list);
  delete owner;  // frees the list, which tells the watcher
  // Compares the address alone; the list is already deleted and must not be dereferenced.
  EXPECT_EQ(watcher.removed, list);
}

TEST(Controls, ParentChildBoundsVisibilityAndAlignment) {
  auto* f = CreateForm<TForm>(nullptr);
  f->SetBounds(0, 0, 200, 100);
  auto* top = new TCustomControl(f);
  top->SetParent(f);
  // alTop keeps this height and takes the width from the form. alClient then gets what is left:
  // 100 - 20 = 80 high at first, 150 - 20 = 130 after the form grows.
  top->SetHeight(20);
  top->SetAlign(TAlign::alTop);
  auto* rest = new TCustomControl(f);
  rest->SetParent(f);
  rest->SetAlign(TAlign::alClient);
  f->Show();
  EXPECT_EQ(top->BoundsRect(), TRect(0, 0, 200, 20));
  EXPECT_EQ(rest->BoundsRect(), TRect(0, 20, 200, 100));
  f->SetBounds(0, 0, 300, 150);
  EXPECT_EQ(rest->BoundsRect(), TRect(0, 20, 300, 150));
  EXPECT_TRUE(rest->Showing());
  rest->Hide();
  EXPECT_FALSE(rest->Showing());
  EXPECT_EQ(f->ControlCount(), 2);
  // Font and colour flow from the parent while Parent* is set.
  f->Font().SetSize(12);
  EXPECT_EQ(top->Font().Size(), 12);
  // Setting a size of its own clears ParentFont, so the form's later change to 14 does not reach
  // this control and it stays at 8.
  top->Font().SetSize(8);
  f->Font().SetSize(14);
  EXPECT_EQ(top->Font().Size(), 8);
  EXPECT_FALSE(top->ParentFont());
  f->SetColor(clRed);
  EXPECT_EQ(rest->Color(), clRed);
  int changes = 0;
  rest->WindowProc = [&](TMessage& m) {
    if (m.Msg == CM_COLORCHANGED || m.Msg == CM_ENABLEDCHANGED || m.Msg == CM_FONTCHANGED) ++changes;
    rest->WndProc(m);
  };
  rest->SetColor(clBlue);
  rest->SetEnabled(false);
  rest->Font().SetColor(clGreen);
  EXPECT_EQ(changes, 3);
  EXPECT_FALSE(IsWindowEnabled(rest->Handle()));
  // The hook calls into rest, so it is taken off before Free destroys that control.
  rest->WindowProc = nullptr;
  f->Free();
}

TEST(Controls, CursorCodesReachTheWidget) {
  auto* f = CreateForm<TForm>(nullptr);
  auto* c = new TCustomControl(f);
  c->SetParent(f);
  c->SetBounds(0, 0, 50, 50);
  c->SetCursor(crHandPoint);
  f->Show();
  // Sends the message directly instead of moving the pointer; the last argument packs the hit-test
  // code in the low word and the mouse message in the high word.
  LRESULT r = platform::SendMessage(c->Handle(), WM_SETCURSOR, static_cast<WPARAM>(c->Handle()),
                                    MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(r, 1);
  EXPECT_EQ(FindWindowData(c->Handle())->widget->cursor().shape(), Qt::PointingHandCursor);
  // While set, the screen's cursor wins over the control's own hand. It is shared beyond this
  // form, so it goes back to crDefault before the test ends.
  Screen()->SetCursor(crHourGlass);
  platform::SendMessage(c->Handle(), WM_SETCURSOR, static_cast<WPARAM>(c->Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(FindWindowData(c->Handle())->widget->cursor().shape(), Qt::WaitCursor);
  Screen()->SetCursor(crDefault);
  f->Free();
}
