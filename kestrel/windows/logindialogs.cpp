#include "kestrel/windows/logindialogs.h"

#include "kestrel/core/messages.h"
#include "platform/gui/dialogs.h"
#include "platform/sysutils.h"
#include "platform/text.h"

namespace kestrel {

using platform::gui::TComponent;

namespace {

uikit::TRzBitBtn* NewButton(platform::gui::TWinControl* parent, const std::string& caption, int32_t left,
                            int32_t top) {
  auto* button = new uikit::TRzBitBtn(parent);
  button->SetParent(parent);
  button->SetCaption(caption);
  button->SetBounds(left, top, 90, 27);
  return button;
}

TCodeEdit* NewField(platform::gui::TWinControl* parent, int32_t left, int32_t top) {
  auto* edit = new TCodeEdit(parent);
  edit->SetParent(parent);
  edit->SetParentColor(false);
  edit->SetColor(platform::gui::clWindow);
  edit->SetBounds(left, top, 120, 21);
  return edit;
}

}  // namespace

// ---- the shared part ------------------------------------------------------------------

TLoginFormBase::TLoginFormBase(TComponent* owner, TLoginDialog dialog) : TForm(owner), FDialog(dialog) {
  SetCaption("Product Login");
  SetBorderStyle(platform::gui::TBorderStyle::bsDialog);
  SetPosition(platform::gui::TPosition::poScreenCenter);
  FIDEdit = NewField(this, 120, 0);
  FPSEdit = NewField(this, 120, 0);
  FPSEdit->SetPasswordChar('*');
  FIDEdit->OnKeyPress = [this](platform::gui::TObject*, char16_t& key) { FieldKeyPress(key); };
  FPSEdit->OnKeyPress = [this](platform::gui::TObject*, char16_t& key) { FieldKeyPress(key); };
  FOKButton = NewButton(this, "Login", 0, 0);
  FCancelButton = NewButton(this, "Cancel", 0, 0);
  FOKButton->OnClick = [this](platform::gui::TObject*) { CheckEntry(); };
  // Escape presses Cancel wherever the focus is (the buttons are bitmap
  // buttons, not the dialog's cancel button).
  SetKeyPreview(true);
  OnKeyDown = [this](platform::gui::TObject*, uint16_t& key, platform::gui::TShiftState shift) {
    if (key != platform::gui::VK_ESCAPE || shift != 0 || !FCancelButton->Visible() || !FCancelButton->Enabled())
      return;
    key = 0;
    if (FCancelButton->OnClick) FCancelButton->OnClick(FCancelButton);
  };
}

uikit::TltLabel* TLoginFormBase::NewLabel(const std::string& caption, int32_t left, int32_t top) {
  auto* label = new uikit::TltLabel(this);
  label->SetParent(this);
  label->SetBounds(left, top, 100, 17);
  label->SetCaption(platform::Cp1252ToUtf16(caption));
  return label;
}

void TLoginFormBase::FieldKeyPress(char16_t& key) {
  switch (Rules().KeyAction(key)) {
    case TLoginKeyAction::Pass:
      return;
    case TLoginKeyAction::Drop:
      key = 0;
      return;
    case TLoginKeyAction::Accept:
      key = 0;
      CheckEntry();
      return;
    case TLoginKeyAction::Cancel:
      key = 0;
      SetModalResult(platform::gui::mrCancel);
      return;
  }
}

void TLoginFormBase::CheckEntry() {
  const TLoginVerdict verdict = Rules().Check(GetID(), GetPassword());
  if (!verdict.Message.empty()) {
    platform::gui::MessageBox(Handle(), verdict.Message, kCaptionError, platform::gui::MB_OK | platform::gui::MB_ICONERROR);
    FocusControl(verdict.Focus == TLoginField::ID ? FIDEdit : FPSEdit);
    return;
  }
  if (!verdict.Accepted) return;
  FIDEdit->SetText(verdict.ID);
  FPSEdit->SetText(verdict.Password);
  Accepted();
}

// ---- the connection's dialog ------------------------------------------------------------

TLogin::TLogin(TComponent* owner) : TLoginFormBase(owner, TLoginDialog::Connection) {
  SetBounds(0, 0, 270, 150);
  NewLabel("Information", 8, 8);
  FIDLabel = NewLabel("Panel ID :", 16, 40);
  FPSLabel = NewLabel("PC Password :", 16, 72);
  IDEdit()->SetBounds(120, 38, 130, 21);
  PasswordEdit()->SetBounds(120, 70, 130, 21);
  OKButton()->SetLeft(32);
  OKButton()->SetTop(108);
  CancelButton()->SetLeft(142);
  CancelButton()->SetTop(108);
  CancelButton()->OnClick = [this](platform::gui::TObject*) { SetModalResult(platform::gui::mrCancel); };
}

void TLogin::DoShow() {
  const TLoginRules rules = Rules();
  FIDLabel->SetCaption(platform::Cp1252ToUtf16(rules.IDLabel()));
  FPSLabel->SetCaption(platform::Cp1252ToUtf16(rules.PasswordLabel()));
  for (TCodeEdit* edit : {IDEdit(), PasswordEdit()}) {
    edit->SetMaxLength(rules.MaxLength());
    edit->SetUpperCase(rules.UpperCase());
  }
  if (!GetID().empty()) FocusControl(PasswordEdit());
  TLoginFormBase::DoShow();
}

void TLogin::Accepted() { SetModalResult(platform::gui::mrOk); }

// ---- a product slot's dialog -------------------------------------------------------------

TProductLoginForm::TProductLoginForm(TComponent* owner) : TLoginFormBase(owner, TLoginDialog::ProductSlot) {
  SetBounds(0, 0, 320, 200);
  FSerialGroup = NewLabel("Serial #: ", 8, 8);
  FSerialGroup->SetWidth(300);
  NewLabel("An attempt using the default panel ID and PC", 16, 32)->SetWidth(300);
  NewLabel("password has failed. Please enter the correct values.", 16, 50)->SetWidth(300);
  NewLabel("Panel ID:", 16, 82);
  NewLabel("PC Password:", 16, 114);
  IDEdit()->SetBounds(130, 80, 120, 21);
  PasswordEdit()->SetBounds(130, 112, 120, 21);
  for (TCodeEdit* edit : {IDEdit(), PasswordEdit()}) {
    edit->SetMaxLength(4);
    edit->SetUpperCase(true);
  }
  OKButton()->SetLeft(60);
  OKButton()->SetTop(152);
  CancelButton()->SetLeft(170);
  CancelButton()->SetTop(152);
  CancelButton()->OnClick = [this](platform::gui::TObject*) { CancelClick(); };
}

void TProductLoginForm::SetSerial(const std::string& serial) {
  FSerialGroup->SetCaption(platform::Cp1252ToUtf16(platform::Format("Serial #: %s", serial)));
}

void TProductLoginForm::DoShow() {
  FocusControl(PasswordEdit());
  PasswordEdit()->SelectAll();
  TLoginFormBase::DoShow();
}

void TProductLoginForm::Accepted() {
  PostLoginStep(FNotify, FSlot, FStep);
  Close();
}

void TProductLoginForm::CancelClick() {
  PostLoginStep(FNotify, FSlot, int32_t(kStepLoginCancelled));
  Close();
}

}  // namespace kestrel
