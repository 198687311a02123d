// The log-in dialogs: "Product Login" of a single connection (TLogin, modal)
// and of one product slot of a multi-serial update (TProductLoginForm,
// non-modal, answering with a step message). What they accept and when an
// entry is complete is TLoginRules (kestrel/core/login.h).
#pragma once

#include <cstdint>
#include <string>

#include "kestrel/core/login.h"
#include "kestrel/windows/codeedit.h"
#include "platform/gui/forms.h"
#include "uikit/bitbuttons.h"
#include "uikit/panels.h"

namespace kestrel {

// The caption of the dialogs' message boxes.
inline constexpr const char* kCaptionError = "Error";

// What both dialogs share: the two fields, the key filter and the OK check.
class TLoginFormBase : public platform::gui::TForm {
 public:
  uint8_t LoginType() const { return FLoginType; }
  void SetLoginType(uint8_t type) { FLoginType = type; }
  std::string GetID() const { return FIDEdit->Text(); }
  std::string GetPassword() const { return FPSEdit->Text(); }
  // For log-in type 1 a stored "A" shows as "0" and a stored "0" as a blank.
  void SetID(const std::string& text) { FIDEdit->SetText(Rules().DisplayText(text)); }
  void SetPassword(const std::string& text) { FPSEdit->SetText(Rules().DisplayText(text)); }

  TCodeEdit* IDEdit() const { return FIDEdit; }
  TCodeEdit* PasswordEdit() const { return FPSEdit; }
  uikit::TRzBitBtn* OKButton() const { return FOKButton; }
  uikit::TRzBitBtn* CancelButton() const { return FCancelButton; }

 protected:
  TLoginFormBase(platform::gui::TComponent* owner, TLoginDialog dialog);
  TLoginRules Rules() const { return TLoginRules(FDialog, FLoginType); }
  // The OK check: a refusal shows its message and focuses its field; an
  // accepted entry is written back to the fields and Accepted runs.
  void CheckEntry();
  virtual void Accepted() = 0;
  uikit::TltLabel* NewLabel(const std::string& caption, int32_t left, int32_t top);

 private:
  void FieldKeyPress(char16_t& key);
  TLoginDialog FDialog;
  uint8_t FLoginType = 0;
  TCodeEdit* FIDEdit;
  TCodeEdit* FPSEdit;
  uikit::TRzBitBtn* FOKButton;
  uikit::TRzBitBtn* FCancelButton;
};

// The single connection's dialog: a panel ID and PC password, or for log-in
// type 3 a user name and password. Shown modally; OK ends with mrOk.
class TLogin : public TLoginFormBase {
 public:
  explicit TLogin(platform::gui::TComponent* owner);
  uikit::TltLabel* IDLabel() const { return FIDLabel; }
  uikit::TltLabel* PasswordLabel() const { return FPSLabel; }

 protected:
  // Labels, limits and case for the log-in type; the focus to the password
  // when the ID is known.
  void DoShow() override;
  void Accepted() override;

 private:
  uikit::TltLabel* FIDLabel;
  uikit::TltLabel* FPSLabel;
};

// The dialog of a product slot, shown after the default codes failed. An
// accepted entry posts the step to run (lParam) for the slot (wParam) to the
// window to notify; Cancel posts step 7.
class TProductLoginForm : public TLoginFormBase {
 public:
  explicit TProductLoginForm(platform::gui::TComponent* owner);
  void SetSerial(const std::string& serial);
  std::u16string SerialCaption() const { return FSerialGroup->Caption(); }
  void SetNotifyWindow(platform::HWND window) { FNotify = window; }
  void SetSlot(int32_t slot) { FSlot = slot; }
  void SetStep(int32_t step) { FStep = step; }

 protected:
  // The focus to the password with its text selected.
  void DoShow() override;
  void Accepted() override;

 private:
  void CancelClick();
  uikit::TltLabel* FSerialGroup;
  platform::HWND FNotify = 0;
  int32_t FSlot = 0;
  int32_t FStep = 0;
};

}  // namespace kestrel
