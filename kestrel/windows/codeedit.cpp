#include "kestrel/windows/codeedit.h"

#include "platform/text.h"

namespace kestrel {

void TCodeEdit::SetPasswordChar(char value) {
  if (value == FPasswordChar) return;
  FPasswordChar = value;
  Invalidate();
}

void TCodeEdit::KeyPress(char16_t& key) {
  // The filter (OnKeyPress) sees the key as typed.
  TCustomControl::KeyPress(key);
  if (key == 0 || ReadOnly()) return;
  if (key == 8) {
    if (SelLength() == 0 && SelStart() > 0) {
      SetSelStart(SelStart() - 1);
      SetSelLength(1);
    }
    if (SelLength() > 0) ReplaceSelection({});
    return;
  }
  if (key < 32) return;
  if (FUpperCase && key >= u'a' && key <= u'z') key = char16_t(key - u'a' + u'A');
  if (FMaxLength > 0 && int32_t(Text().size()) - SelLength() >= FMaxLength) return;
  ReplaceSelection(platform::Utf16ToCp1252(std::u16string(1, key)));
}

std::string TCodeEdit::DisplayText() const {
  if (FPasswordChar == 0) return Text();
  return std::string(Text().size(), FPasswordChar);
}

}  // namespace kestrel
