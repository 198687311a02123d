// Timers, actions, shortcuts, the application message hook, nested modal
// loops and the form services the programs' windows use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_fixture.h"
#include "platform/clock.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/hints.h"
#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"

using namespace platform::gui;
using guitest::FormTest;

namespace {

using Log = std::vector<std::string>;

TEST_F(FormTest, TimerFiresOnTheTestClockUntilDisabled) {
  platform::TTimeScaleGuard fast(1000);
  auto* timer = new TTimer(form);
  timer->SetInterval(5000);  // 5 ms of real time
  int fired = 0;
  TObject* sender = nullptr;
  timer->OnTimer = [&](TObject* s) {
    ++fired;
    sender = s;
    if (fired == 3) timer->SetEnabled(false);
  };
  uint32_t start = platform::GetTickCount();
  EXPECT_TRUE(Application()->RunUntil([&] { return fired == 3; }, 60000));
  EXPECT_GE(platform::TicksSince(start), 15000u) << "three intervals of virtual time";
  EXPECT_EQ(sender, timer);
  Application()->RunUntil([] { return false; }, 20000);
  EXPECT_EQ(fired, 3);
  // A timer made disabled never fires; freeing the form stops its timers.
  timer->SetEnabled(true);
  form->Free();
  form = nullptr;
  Application()->RunUntil([] { return false; }, 20000);
  EXPECT_EQ(fired, 3);
}

TEST_F(FormTest, ActionsUpdateAtIdleAndRunFromTheirShortcutAndButton) {
  auto* actions = new TActionList(form);
  auto* connect = new TAction(actions);
  connect->SetCaption("Connect");
  connect->SetCategory("Connection");
  connect->SetShortCut(ShortCut(VK_F1 + 4, 0));  // F5
  bool allowed = true;
  connect->OnUpdate = [&](TObject*) { connect->SetEnabled(allowed); };
  connect->OnExecute = [&](TObject*) { log.push_back("connect"); };
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetAction(connect);
  EXPECT_EQ(button->Caption(), "Connect");
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetTop(40);
  ShowForm();
  edit->SetFocus();
  Key(Qt::Key_F5);
  EXPECT_EQ(log, (Log{"connect"}));
  Click(button, TPoint(10, 10));
  EXPECT_EQ(log, (Log{"connect", "connect"}));
  // OnUpdate switches it off at idle time; the button follows; F5 does nothing.
  allowed = false;
  Application()->RunUntil([&] { return !button->Enabled(); }, 1000);
  EXPECT_FALSE(connect->Enabled());
  EXPECT_FALSE(button->Enabled());
  edit->SetFocus();
  Key(Qt::Key_F5);
  EXPECT_EQ(log.size(), 2u);
  // An action freed first leaves the button without it.
  delete connect;
  EXPECT_EQ(button->Action(), nullptr);
  EXPECT_EQ(actions->ActionCount(), 0);
}

// A linked button shows its action's hint; the action's OnHint has the last
// word each time the hint is about to show (it may change it or refuse it).
TEST_F(FormTest, AnActionLendsItsHintAndItsOnHintDecidesWhatShows) {
  auto* actions = new TActionList(form);
  auto* connect = new TAction(actions);
  connect->SetCaption("Connect");
  connect->SetHint("Connect to product");
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetShowHint(true);
  button->SetHint("own");
  button->SetAction(connect);
  EXPECT_EQ(button->Hint(), "Connect to product");
  ShowForm();
  auto shownHint = [&] {
    Application()->CancelHint();
    Application()->ActivateHintFor(button, button->ClientToScreen(TPoint(5, 5)));
    return Application()->HintShowing() ? Application()->HintWindow()->Caption() : std::string("(none)");
  };
  EXPECT_EQ(shownHint(), "Connect to product");
  std::string kind = "Serial";
  bool show = true;
  connect->OnHint = [&](std::string& hint, bool& canShow) {
    log.push_back("hint " + hint);
    hint = "Connection Type: " + kind;
    canShow = show;
  };
  EXPECT_EQ(shownHint(), "Connection Type: Serial");
  kind = "GPRS Call Back";
  EXPECT_EQ(shownHint(), "Connection Type: GPRS Call Back") << "asked again at each showing";
  EXPECT_EQ(log, (Log{"hint Connect to product", "hint Connect to product"}));
  show = false;
  EXPECT_EQ(shownHint(), "(none)");
  // An action without a hint leaves the button's own.
  auto* plain = new TAction(actions);
  plain->SetCaption("Plain");
  button->SetHint("kept");
  button->SetAction(plain);
  EXPECT_EQ(button->Hint(), "kept");
  Application()->CancelHint();
}

TEST_F(FormTest, MainMenuShortcutClicksItsItem) {
  auto* menu = new TMainMenu(form);
  TMenuItem* file = menu->Items().Add("&File");
  TMenuItem* save = file->Add("&Save", ShortCut('S', ssCtrl));
  TMenuItem* gone = file->Add("&Hidden", ShortCut('H', ssCtrl));
  gone->SetEnabled(false);
  save->OnClick = [&](TObject*) { log.push_back("save"); };
  gone->OnClick = [&](TObject*) { log.push_back("hidden"); };
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  ShowForm();
  edit->SetFocus();
  Key(Qt::Key_S, Qt::ControlModifier);
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(log, (Log{"save"}));
  EXPECT_EQ(edit->Text(), "") << "the shortcut's key reaches no control";
}

// The main window's hook: F5, F9 and Ctrl+Alt with a letter, only on key-down,
// never marking the message handled; the focused control still gets the keys.
TEST_F(FormTest, ApplicationMessageHookSeesKeyDownsFirst) {
  auto* events = new TApplicationEvents(form);
  events->OnMessage = [&](platform::MSG& msg, bool&) {
    if (msg.message != WM_KEYDOWN || Screen()->ActiveForm() != form) return;
    if (msg.wParam == VK_F1 + 4) log.push_back("F5");
    if (msg.wParam == VK_F1 + 8) log.push_back("F9");
    if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) < 0 && msg.wParam == 'I') log.push_back("ctrl+alt+I");
  };
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  std::vector<uint16_t> keys;
  edit->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { keys.push_back(key); };
  ShowForm();
  edit->SetFocus();
  Key(Qt::Key_F5);
  Key(Qt::Key_F9);
  Key(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
  Key(Qt::Key_I);
  EXPECT_EQ(log, (Log{"F5", "F9", "ctrl+alt+I"}));
  EXPECT_NE(std::find(keys.begin(), keys.end(), VK_F1 + 8), keys.end());
  // A shortcut handler takes a key away from the control.
  events->OnShortCut = [&](platform::MSG& msg, bool& handled) { handled = msg.wParam == 'Q'; };
  Type("qw");
  EXPECT_EQ(edit->Text(), "iw");
}

TEST_F(FormTest, NestedModalLoopInsideAClickHandler) {
  auto* b = new TButton(form);
  b->SetParent(form);
  TForm* dialog = nullptr;
  TModalResult result = mrNone;
  bool processedInside = false;
  b->OnClick = [&](TObject*) {
    dialog = CreateForm<TForm>(form);
    dialog->SetBounds(0, 0, 200, 100);
    dialog->SetPosition(TPosition::poOwnerFormCenter);
    auto* ok = new TButton(dialog);
    ok->SetParent(dialog);
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    // The dialog's timer presses OK from within its modal loop.
    auto* timer = new TTimer(dialog);
    timer->SetInterval(10);
    timer->OnTimer = [&, ok](TObject*) {
      timer->SetEnabled(false);
      log.push_back(std::string("dialog at ") + std::to_string(dialog->Left()) + "," + std::to_string(dialog->Top()));
      Application()->ProcessMessages();
      processedInside = true;
      ok->Perform(CM_CLICKBUTTON, 0, 0);
    };
    result = dialog->ShowModal();
    log.push_back("modal returned");
    dialog->Free();
  };
  ShowForm();
  Click(b, TPoint(5, 5));
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(processedInside);
  // Centred on the owner: (100 + (420 - 200) / 2, 100 + (300 - 100) / 2).
  EXPECT_EQ(log, (Log{"dialog at 210,200", "modal returned"}));
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));
}

TEST_F(FormTest, HourglassCursorIsSavedAndRestored) {
  Screen()->SetCursor(crHandPoint);
  {
    THourglassCursor busy;
    EXPECT_EQ(Screen()->Cursor(), crHourGlass);
    {
      THourglassCursor inner;
      inner.Restore();
      EXPECT_EQ(Screen()->Cursor(), crHourGlass) << "the inner one gives back what it found";
    }
  }
  EXPECT_EQ(Screen()->Cursor(), crHandPoint);
  Screen()->SetCursor(crDefault);
}

TEST_F(FormTest, MaximisedFormKeepsItsNormalBounds) {
  form->SetConstraints(300, 200);
  form->SetBounds(50, 60, 200, 100);
  EXPECT_EQ(form->Width(), 300) << "minimum size";
  EXPECT_EQ(form->Height(), 200);
  ShowForm();
  TRect normal = form->BoundsRect();
  form->SetWindowState(TWindowState::wsMaximized);
  Application()->ProcessMessages();
  EXPECT_EQ(form->NormalBounds(), normal);
  // The bounds to come back to may be set while maximised (restored settings).
  TRect restored(40, 30, 40 + 500, 30 + 400);
  form->SetNormalBounds(restored);
  form->SetWindowState(TWindowState::wsNormal);
  Application()->ProcessMessages();
  EXPECT_EQ(form->BoundsRect(), restored);
  EXPECT_EQ(form->NormalBounds(), restored);
}

// Forms made in order: OnCreate runs as each one is built, the first one is
// the main form; freeing the owner frees the owned form with its OnDestroy.
TEST(FormServices, CreationOrderAndDestroyOfOwnedForms) {
  Log log;
  auto make = [&](TComponent* owner, const std::string& name) {
    auto* f = new TForm(owner);
    f->OnCreate = [&log, name](TObject*) { log.push_back("create " + name); };
    f->OnDestroy = [&log, name](TObject*) { log.push_back("destroy " + name); };
    f->AfterConstruction();
    return f;
  };
  TForm* main = make(nullptr, "main");
  TForm* progress = make(main, "progress");
  (void)progress;
  make(main, "about");
  EXPECT_EQ(log, (Log{"create main", "create progress", "create about"}));
  log.clear();
  main->Free();
  EXPECT_EQ(log, (Log{"destroy main", "destroy about", "destroy progress"}));
  Application()->ProcessMessages();
}

}  // namespace
