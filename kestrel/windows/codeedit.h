// The entry field of the log-in dialogs: a one-line edit whose typed
// characters pass the OnKeyPress filter first, then the field's own limits
// (a maximum length, upper case), and whose text can be shown masked.
#pragma once

#include <cstdint>
#include <string>

#include "uikit/edits.h"

namespace kestrel {

class TCodeEdit : public uikit::TltEdit {
 public:
  explicit TCodeEdit(platform::gui::TComponent* owner) : TltEdit(owner) {}

  // 0 = no limit.
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t value) { FMaxLength = value; }
  bool UpperCase() const { return FUpperCase; }
  void SetUpperCase(bool value) { FUpperCase = value; }
  // Each character is shown as this one; 0 shows the text.
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char value);

 protected:
  void KeyPress(char16_t& key) override;
  std::string DisplayText() const override;

 private:
  int32_t FMaxLength = 0;
  bool FUpperCase = false;
  char FPasswordChar = 0;
};

}  // namespace kestrel
