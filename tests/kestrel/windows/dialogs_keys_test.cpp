// The dialogs as a user meets them: each laid out at its own size (no
// control over another or outside its parent, every caption whole), Escape
// closes each one that has a Cancel or Close button, Enter presses the
// default button.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/downgrade.h"
#include "kestrel/windows/aboutform.h"
#include "kestrel/windows/addproductform.h"
#include "kestrel/windows/audioversionform.h"
#include "kestrel/windows/callbackforms.h"
#include "kestrel/windows/downgradeforms.h"
#include "kestrel/windows/ftpselect.h"
#include "kestrel/windows/logindialogs.h"
#include "kestrel/windows/otherforms.h"
#include "kestrel/windows/progressform.h"
#include "layout.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "tests/kestrel/windows/formhelpers.h"

namespace {

using namespace platform::gui;
using namespace kestrel;

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "  " + line + "\n";
  return all;
}

TForm* MakeAbout() {
  static TfrmDataModel model;
  auto* about = CreateForm<TAboutForm>(nullptr);
  about->SetDataModel(&model);
  return about;
}

struct TDialog {
  const char* name;
  std::function<TForm*()> make;
  bool closesOnEscape;  // its Cancel closes it (else it asks the owner to end the job)
};

std::vector<TDialog> Dialogs() {
  return {
      {"About", [] { return MakeAbout(); }, true},
      {"Select (languages)", [] { return CreateForm<TLanguageForm>(nullptr); }, true},
      {"Add Products", [] { return CreateForm<TAddProductForm>(nullptr, nullptr); }, true},
      {"Audio Selection", [] { return CreateForm<TAudioVersionForm>(nullptr); }, true},
      {"Locate IP Modules", [] { return CreateForm<TfrmLocateIPModules>(nullptr); }, true},
      {"Waiting for call back...",
       [] {
         auto* form = CreateForm<TLocalIPForm>(nullptr);
         form->WaitingMode = true;  // its Cancel shows while it waits
         return form;
       },
       true},
      {"COM Port", [] { return CreateForm<TOpenComPortForm>(nullptr); }, true},
      {"Warning", [] { return CreateForm<TWarningForm>(nullptr); }, true},
      {"Product Info", [] { return CreateForm<TForm5>(nullptr); }, true},
      {"Product Info (NK730)", [] { return CreateForm<TLoginNK730Form>(nullptr); }, true},
      {"Web Login", [] { return CreateForm<TLoginWebForm>(nullptr); }, true},
      {"Authorized Downgrade Wizard", [] { return CreateForm<TAuthorizedDowngradeForm>(nullptr); }, true},
      {"Request Downgrade",
       [] { return CreateForm<TDowngradeRequestForm>(nullptr, DefaultDowngradeSettings(), std::string("/tmp/")); },
       true},
      {"Request In Process", [] { return CreateForm<TDowngradeProcessForm>(nullptr, std::string("the site")); },
       false},
      {"Downgrade Authorized", [] { return CreateForm<TDowngradeAuthorizedForm>(nullptr); }, true},
      {"Request In Process (error 1)", [] { return CreateForm<TDowngradeError1Form>(nullptr); }, true},
      {"Request In Process (error 3)", [] { return CreateForm<TDowngradeError3Form>(nullptr); }, true},
      {"Select Firmware(s) To Download", [] { return CreateForm<TFTPSelect>(nullptr); }, true},
      {"Login", [] { return CreateForm<TLogin>(nullptr); }, true},
      {"Login of a slot", [] { return CreateForm<TProductLoginForm>(nullptr); }, true},
  };
}

// Shows the dialog modally and presses the key in it as soon as it runs;
// a dialog the key does not close is closed by the test (and fails it).
TModalResult PressInModal(TForm* dialog, Qt::Key key, bool& closedByKey) {
  closedByKey = false;
  QTimer::singleShot(0, [&] {
    QTest::keyClick(dialog->WindowData()->widget, key);
    Application()->ProcessMessages();
    closedByKey = dialog->ModalResult() != mrNone;
    if (!closedByKey) dialog->SetModalResult(mrAbort);
  });
  return dialog->ShowModal();
}

TEST(Dialogs, EachIsLaidOutAtItsSize) {
  TScriptedDialogs boxes;
  TDialogServiceScope scope{&boxes};
  // The windows without a Cancel of their own count here too.
  std::vector<TDialog> windows = Dialogs();
  windows.push_back({"Progress", [] { return CreateForm<TfrmProgress>(nullptr); }, false});
  windows.push_back({"Recorder", [] { return CreateForm<TRecorderWaitForm>(nullptr); }, false});
  windows.push_back({"Waiting for call back... (SMS)", [] { return CreateForm<TLocalIPForm>(nullptr); }, false});
  for (const TDialog& d : windows) {
    SCOPED_TRACE(d.name);
    TForm* dialog = d.make();
    dialog->Show();
    Application()->ProcessMessages();
    const std::vector<std::string> problems = kestreltest::LayoutProblems(*dialog);
    EXPECT_TRUE(problems.empty()) << Join(problems);
    dialog->Hide();
    dialog->Free();
    Application()->ProcessMessages();
  }
}

// The button Escape stands for: Cancel or Close, else the only OK.
TControl* CancelOf(TWinControl* parent) {
  TControl* ok = nullptr;
  for (int32_t i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const std::string caption = c->Caption();
    if (caption == "Cancel" || caption == "&Cancel" || caption == "Close") return c;
    if (caption == "OK" && !ok) ok = c;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TControl* inner = CancelOf(w); inner && inner->Caption() != "OK") return inner;
  }
  return ok;
}

TEST(Dialogs, EscapePressesTheCancelOrCloseButtonOfEachDialog) {
  TScriptedDialogs boxes;
  TDialogServiceScope scope{&boxes};
  for (const TDialog& d : Dialogs()) {
    SCOPED_TRACE(d.name);
    TForm* dialog = d.make();
    int pressed = 0;
    bool closed = false;
    QTimer::singleShot(0, [&] {
      TControl* cancel = CancelOf(dialog);
      ASSERT_NE(cancel, nullptr);
      auto click = cancel->OnClick;
      cancel->OnClick = [&, click](TObject* sender) {
        ++pressed;
        if (click) click(sender);
      };
      QTest::keyClick(dialog->WindowData()->widget, Qt::Key_Escape);
      Application()->ProcessMessages();
      closed = dialog->ModalResult() != mrNone;
      if (!closed) dialog->SetModalResult(mrAbort);
    });
    dialog->ShowModal();
    EXPECT_EQ(pressed, 1);
    // A dialog whose Cancel asks its owner to end the job stays open for the owner to close.
    EXPECT_EQ(closed, d.closesOnEscape);
    EXPECT_FALSE(dialog->Visible());
    dialog->Free();
    Application()->ProcessMessages();
  }
}

TEST(Dialogs, EnterPressesTheDefaultButton) {
  TScriptedDialogs boxes;
  TDialogServiceScope scope{&boxes};
  struct Case {
    const char* name;
    std::function<TForm*()> make;
  } cases[] = {
      {"About", [] { return MakeAbout(); }},
      {"Select (languages)", [] { return CreateForm<TLanguageForm>(nullptr); }},
      {"Warning", [] { return CreateForm<TWarningForm>(nullptr); }},
      {"Web Login", [] { return CreateForm<TLoginWebForm>(nullptr); }},
      // Its only button is OK: Enter presses it as Escape does.
      {"Downgrade Authorized", [] { return CreateForm<TDowngradeAuthorizedForm>(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm* dialog = c.make();
    bool closed = false;
    EXPECT_EQ(PressInModal(dialog, Qt::Key_Return, closed), mrOk);
    EXPECT_TRUE(closed);
    dialog->Free();
    Application()->ProcessMessages();
  }
}

TEST(Dialogs, EscapeInTheProgressWindowAsksToCancel) {
  TScriptedDialogs boxes;
  TDialogServiceScope scope{&boxes};
  boxes.AnswerBox(IDNO);
  kestreltest::Owned<TfrmProgress> progress;
  progress->Show();
  Application()->ProcessMessages();
  QTest::keyClick(progress->WindowData()->widget, Qt::Key_Escape);
  Application()->ProcessMessages();
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Text, "Cancel current process ?");
  EXPECT_TRUE(progress->Visible()) << "No keeps it going";
}

}  // namespace
