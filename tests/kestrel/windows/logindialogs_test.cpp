// The log-in dialogs on their forms: the fields as the user types into them,
// the buttons as clicked, message boxes through the dialog seam and the step
// messages of a product slot.
#include "kestrel/windows/logindialogs.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/messages.h"
#include "kestrel/windows/loginrun.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"
#include "platform/gui/window.h"
#include "platform/messages.h"
#include "tests/platform/gui/caret_pixels.h"
#include "treeview/golden.h"
#include "paintform.h"

namespace {

using namespace platform::gui;
using kestrel::TLogin;
using kestrel::TProductLoginForm;

void Type(TWinControl& c, const std::string& keys) {
  for (char ch : keys) c.Perform(WM_CHAR, static_cast<uint8_t>(ch), 0);
}

void ClickOn(TControl& c) {
  c.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  c.Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// A dialog of either kind, freed at the end of the test.
template <class T>
struct Dialog {
  T* Form = CreateForm<T>(nullptr);
  TScriptedDialogs Boxes;
  TDialogServiceScope Scope{&Boxes};
  explicit Dialog(uint8_t type) { Form->SetLoginType(type); }
  ~Dialog() { Form->Free(); }
  T* operator->() const { return Form; }
};

TEST(LoginDialog, TypeOneShowsTheStoredCodeAndStoresTypedZerosAsA) {
  Dialog<TLogin> dlg(1);
  dlg->SetID("1A0B");
  dlg->SetPassword("AAAA");
  dlg->Show();
  EXPECT_EQ(dlg->IDEdit()->Text(), "10 B");
  EXPECT_EQ(dlg->PasswordEdit()->Text(), "0000");
  dlg->IDEdit()->SetText("");
  Type(*dlg->IDEdit(), "1a0A5b0");  // the letter A is refused, b becomes B, a fifth character does not fit
  EXPECT_EQ(dlg->IDEdit()->Text(), "105B");
  dlg->IDEdit()->SetText("");
  Type(*dlg->IDEdit(), "1050");
  ClickOn(*dlg->OKButton());
  EXPECT_TRUE(dlg.Boxes.Boxes.empty());
  EXPECT_EQ(dlg->ModalResult(), mrOk);
  EXPECT_EQ(dlg->GetID(), "1A5A");
  EXPECT_EQ(dlg->GetPassword(), "AAAA");
}

// The same entry as Qt input: key events into the field's window, a mouse click on Login.
TEST(LoginDialog, QtKeyEventsPassTheSameFilter) {
  Dialog<TLogin> dlg(1);
  dlg->SetID("1A0B");
  dlg->Show();
  QWidget* id = dlg->IDEdit()->WindowData()->widget;
  ASSERT_NE(id, nullptr);
  dlg->IDEdit()->SetText("");
  dlg->IDEdit()->SetFocus();
  QTest::keyClicks(id, "1A050");
  EXPECT_EQ(dlg->IDEdit()->Text(), "1050") << "the letter A is refused";
  dlg->PasswordEdit()->SetFocus();
  QTest::keyClicks(dlg->PasswordEdit()->WindowData()->widget, "0b0f");
  EXPECT_EQ(dlg->PasswordEdit()->Text(), "0B0F");
  QTest::mouseClick(dlg->OKButton()->WindowData()->widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(dlg.Boxes.Boxes.empty());
  EXPECT_EQ(dlg->ModalResult(), mrOk);
  EXPECT_EQ(dlg->GetID(), "1A5A");
  EXPECT_EQ(dlg->GetPassword(), "ABAF");
}

TEST(LoginDialog, TypeTwoRefusesAThreeCharacterPassword) {
  Dialog<TLogin> dlg(2);
  dlg->Show();
  Type(*dlg->IDEdit(), "a0f1");
  EXPECT_EQ(dlg->IDEdit()->Text(), "A0F1") << "A can be typed and 0 stays 0";
  Type(*dlg->PasswordEdit(), "123");
  ClickOn(*dlg->OKButton());
  ASSERT_EQ(dlg.Boxes.Boxes.size(), 1u);
  EXPECT_EQ(dlg.Boxes.Boxes[0].Text, "Invalid PC Password value.    ");
  EXPECT_EQ(dlg.Boxes.Boxes[0].Caption, "Error");
  EXPECT_EQ(dlg.Boxes.Boxes[0].Flags & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(dlg.Boxes.Boxes[0].Owner, dlg->Handle());
  EXPECT_EQ(dlg->ActiveControl(), dlg->PasswordEdit());
  EXPECT_EQ(dlg->ModalResult(), mrNone) << "the dialog stays open";
  EXPECT_EQ(dlg->GetID(), "A0F1");
}

TEST(LoginDialog, TypeThreeAsksForAUserNameOfAnyLength) {
  Dialog<TLogin> dlg(3);
  dlg->Show();
  EXPECT_EQ(dlg->IDLabel()->Caption(), u"User name :");
  EXPECT_EQ(dlg->PasswordLabel()->Caption(), u"Password :");
  Type(*dlg->IDEdit(), "u");
  Type(*dlg->PasswordEdit(), "p");
  ClickOn(*dlg->OKButton());
  EXPECT_TRUE(dlg.Boxes.Boxes.empty());
  EXPECT_EQ(dlg->ModalResult(), mrOk);
  EXPECT_EQ(dlg->GetID(), "u") << "normal case";
  dlg->IDEdit()->SetText("");
  Type(*dlg->IDEdit(), "LongUserName2");
  EXPECT_EQ(dlg->GetID(), "LongUserName2");
}

// What the user sees of the fields: a user name selected by a drag shows
// highlighted while its field has the focus (the next key replaces it), and
// Tab takes the caret on, leaving the field as it looked unfocused.
TEST(LoginDialog, TheFieldsShowTheSelectionAndTheCaretOnlyWithTheFocus) {
  Dialog<TLogin> dlg(3);
  dlg->Show();
  Application()->ProcessMessages();
  kestrel::TCodeEdit* name = dlg->IDEdit();
  kestrel::TCodeEdit* password = dlg->PasswordEdit();
  QWidget* widget = name->WindowData()->widget;
  const QRect client = name->WindowData()->ClientRectInWindow();
  TBitmap probe(1, 1);
  probe.Canvas().Font().Assign(name->Font());
  auto at = [&](size_t n) {
    const int32_t x = name->EditRect().Left + probe.Canvas().TextWidth(std::string_view(name->Text()).substr(0, n));
    return QPoint(client.x() + x, client.y() + name->ClientHeight() / 2);
  };
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at(0));
  QTest::keyClicks(widget, "installer");
  Application()->ProcessMessages();
  ASSERT_EQ(name->Text(), "installer");
  password->SetFocus();
  Application()->ProcessMessages();
  const QImage idle = guitest::Shot(name);

  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at(0));
  QTest::mouseMove(widget, at(9));
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at(9));
  Application()->ProcessMessages();
  ASSERT_TRUE(name->Focused());
  EXPECT_EQ(name->SelText(), "installer");
  const QImage selected = guitest::Shot(name);
  int highlighted = 0;
  for (int y = 0; y < selected.height(); ++y)
    for (int x = 0; x < selected.width(); ++x) highlighted += selected.pixel(x, y) == guitest::Rgb(clHighlight);
  EXPECT_GT(highlighted, probe.Canvas().TextWidth(std::string_view("installer"))) << "the selection is drawn";
  EXPECT_TRUE(guitest::CaretColumns(password, guitest::Shot(password)).empty());

  QTest::keyClick(widget, Qt::Key_Tab);
  Application()->ProcessMessages();
  ASSERT_TRUE(password->Focused());
  EXPECT_TRUE(guitest::Shot(name) == idle) << "unfocused, the field shows neither selection nor caret";
  EXPECT_EQ(guitest::CaretColumns(password, guitest::Shot(password)).size(), 1u);
}

TEST(LoginDialog, EnterChecksAndEscapeCancels) {
  Dialog<TLogin> dlg(2);
  dlg->Show();
  Type(*dlg->IDEdit(), "12\r");
  ASSERT_EQ(dlg.Boxes.Boxes.size(), 1u);
  EXPECT_EQ(dlg.Boxes.Boxes[0].Text, "Invalid Panel ID value.    ");
  EXPECT_EQ(dlg->ActiveControl(), dlg->IDEdit());
  EXPECT_EQ(dlg->GetID(), "12") << "Enter is not typed";
  Type(*dlg->IDEdit(), "\x1b");
  EXPECT_EQ(dlg->ModalResult(), mrCancel);
}

// The question about a call-back's caller names it in the dialog's caption;
// Escape cancels and nothing typed is kept.
TEST(LoginDialog, TheRunDialogNamesTheCallerInItsCaption) {
  TScriptedDialogs boxes;
  TDialogServiceScope scope{&boxes};
  std::string caption;
  QTimer::singleShot(0, [&] {
    TCustomForm* shown = Screen()->ActiveForm();
    if (!shown) return;
    caption = shown->Caption();
    auto* login = dynamic_cast<TLogin*>(shown);
    if (login) Type(*login->IDEdit(), "\x1b");
  });
  std::string id = "installer", password;
  EXPECT_FALSE(kestrel::RunLoginDialog(nullptr, 3, id, password, "caller 127.0.0.1, serial 0A0B0C0D"));
  EXPECT_NE(caption.find(" - caller 127.0.0.1, serial 0A0B0C0D"), std::string::npos) << caption;
  EXPECT_EQ(id, "installer");
}

TEST(LoginDialog, AKnownIDSendsTheFocusToThePassword) {
  Dialog<TLogin> dlg(1);
  dlg->SetID("1234");
  dlg->Show();
  EXPECT_EQ(dlg->ActiveControl(), dlg->PasswordEdit());
}

struct StepWindow {
  std::vector<platform::TMessage> Got;
  platform::HWND Wnd = platform::AllocateHWnd([this](platform::TMessage& m) {
    if (m.Msg >= platform::WM_USER) Got.push_back(m);
  });
  ~StepWindow() { platform::DeallocateHWnd(Wnd); }
};

TEST(ProductLoginDialog, AValidEntryPostsTheStepForTheSlot) {
  StepWindow main;
  Dialog<TProductLoginForm> dlg(1);
  dlg->SetSerial("00A1B2C3");
  dlg->SetID("1234");
  dlg->SetPassword("1A2A");
  dlg->SetNotifyWindow(main.Wnd);
  dlg->SetSlot(2);
  dlg->SetStep(5);
  dlg->Show();
  EXPECT_EQ(dlg->SerialCaption(), u"Serial #: 00A1B2C3");
  EXPECT_EQ(dlg->ActiveControl(), dlg->PasswordEdit());
  EXPECT_EQ(dlg->PasswordEdit()->SelText(), "1020") << "the password is selected, shown by the type 1 rule";
  Type(*dlg->PasswordEdit(), "5bB0F");
  EXPECT_EQ(dlg->PasswordEdit()->Text(), "5B0F") << "typing replaces the selection; lower-case letters are refused";
  ClickOn(*dlg->OKButton());
  platform::ProcessMessages();
  ASSERT_EQ(main.Got.size(), 1u);
  EXPECT_EQ(main.Got[0].Msg, kestrel::WM_KESTREL_STEP);
  EXPECT_EQ(main.Got[0].WParam, 2u);
  EXPECT_EQ(main.Got[0].LParam, 5);
  EXPECT_EQ(dlg->GetPassword(), "5BAF");
  EXPECT_FALSE(dlg->Visible());
}

TEST(ProductLoginDialog, CancelPostsStepSevenAndARefusalPostsNothing) {
  StepWindow main;
  Dialog<TProductLoginForm> dlg(2);
  dlg->SetNotifyWindow(main.Wnd);
  dlg->SetSlot(3);
  dlg->SetStep(6);
  dlg->Show();
  Type(*dlg->IDEdit(), "12");
  ClickOn(*dlg->OKButton());
  ASSERT_EQ(dlg.Boxes.Boxes.size(), 1u);
  EXPECT_EQ(dlg.Boxes.Boxes[0].Text, "Invalid Panel ID value.    ");
  ClickOn(*dlg->CancelButton());
  platform::ProcessMessages();
  ASSERT_EQ(main.Got.size(), 1u);
  EXPECT_EQ(main.Got[0].WParam, 3u);
  EXPECT_EQ(main.Got[0].LParam, kestrel::kStepLoginCancelled);
  EXPECT_FALSE(dlg->Visible());
}

TEST(LoginDialog, TheFormsLookAsTheyShould) {
  Dialog<TLogin> login(1);
  login->SetID("1A0B");
  login->SetPassword("1234");
  login->Show();
  treetest::ExpectGolden(*kestrel_test::PaintForm(*login.Form), "login_connection");
  Dialog<TProductLoginForm> slot(2);
  slot->SetSerial("00A1B2C3");
  slot->SetID("1234");
  slot->Show();
  treetest::ExpectGolden(*kestrel_test::PaintForm(*slot.Form), "login_product_slot");
}

// The password field paints one asterisk per character, as a field holding asterisks would.
TEST(LoginDialog, ThePasswordIsPaintedMasked) {
  Dialog<TLogin> dlg(2);
  dlg->Show();
  dlg->PasswordEdit()->SetText("1A2B");
  auto paint = [](TWinControl& c) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetSize(c.Width(), c.Height());
    c.Perform(WM_PAINT, reinterpret_cast<WPARAM>(&bmp->Canvas()), 0);
    return bmp;
  };
  auto masked = paint(*dlg->PasswordEdit());
  kestrel::TCodeEdit plain(nullptr);
  plain.SetParent(dlg.Form);
  plain.SetParentColor(false);
  plain.SetColor(dlg->PasswordEdit()->Color());
  plain.SetBounds(0, 0, dlg->PasswordEdit()->Width(), dlg->PasswordEdit()->Height());
  plain.SetText("****");
  auto expected = paint(plain);
  int differing = 0, dark = 0;
  for (int y = 0; y < masked->Height(); ++y)
    for (int x = 0; x < masked->Width(); ++x) {
      if ((masked->ScanLine(y)[x] ^ expected->ScanLine(y)[x]) & 0x00FFFFFF) ++differing;
      if ((masked->ScanLine(y)[x] & 0xFF) < 0x80) ++dark;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(dark, 10) << "something is drawn";
  plain.SetParent(nullptr);
}

}  // namespace
