// The framed combo box.
#include "uikit/rzcombobox.h"

#include <algorithm>

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

TRzComboBox::TRzComboBox(TComponent* owner)
    : TltEdit(owner), FList(std::make_unique<TltListBox>(nullptr)), FFrameColor(clBtnShadow) {
  // Clicks are item choices, not mouse releases.
  SetControlStyle(ControlStyle() & ~csClickEvents);
  FList->SetVisible(false);
  FList->OnClick = [this](TObject*) {
    int32_t i = FList->ItemIndex();
    if (i >= 0) PickItem(i);
    SetDroppedDown(false);
  };
  WatchDropDown(FList);
}

TRzComboBox::~TRzComboBox() { FList.reset(); }

int32_t TRzComboBox::IndexOf(const std::string& text) const {
  auto it = std::find(FItems.begin(), FItems.end(), text);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TRzComboBox::SetItemIndex(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) {
    FItemIndex = -1;
    if (!Editable()) TltEdit::SetText({});
    FList->SetItemIndex(-1);
    return;
  }
  FItemIndex = index;
  TltEdit::SetText(FItems[static_cast<size_t>(index)]);
  FList->SetItemIndex(index);
}

void TRzComboBox::PickItem(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) return;
  FItemIndex = index;
  FList->SetItemIndex(index);
  const std::string& text = FItems[static_cast<size_t>(index)];
  SetModified(true);
  // The text without its own change notification: Click, then Change.
  if (Text() != text) TCustomControl::SetText(text);
  SelectAll();
  Click();
  Change();
}

void TRzComboBox::SetStyle(TComboStyle style) {
  if (style == FStyle) return;
  FStyle = style;
  if (!Editable() && DroppedDown() == false && FItemIndex < 0) TltEdit::SetText({});
  Resize();  // the button comes or goes
  Invalidate();
}

bool TRzComboBox::DroppedDown() const { return FList && FList->Visible(); }

void TRzComboBox::DropDown() {
  if (!FList) return;
  if (OnDropDown) OnDropDown(this);
  FList->Font().Assign(Font());
  FList->Clear();
  for (const std::string& item : FItems) FList->Add(platform::Cp1252ToUtf16(item));
  if (Parent()) FList->SetParent(Parent());
  int32_t rows = std::clamp<int32_t>(FList->Count(), 1, 8);
  FList->SetBounds(Left(), Top() + Height(), Width(), rows * FList->ItemHeight() + 2);
  FList->SetItemIndex(FItemIndex);
  FList->SetVisible(true);
  FList->BringToFront();
  Invalidate();
}

void TRzComboBox::SetDroppedDown(bool value) {
  if (value == DroppedDown()) return;
  if (value) {
    if (FStyle == TComboStyle::csSimple || !FList) return;
    DropDown();
    return;
  }
  FList->SetVisible(false);
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TRzComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  bool open = DroppedDown();
  switch (key) {
    case VK_UP:
    case VK_DOWN: {
      TCustomControl::KeyDown(key, shift);
      if (key == 0 || FItems.empty()) return;
      int32_t i = FItemIndex < 0 ? 0 : FItemIndex + (key == VK_DOWN ? 1 : -1);
      i = std::clamp<int32_t>(i, 0, static_cast<int32_t>(FItems.size()) - 1);
      if (i != FItemIndex) PickItem(i);
      return;
    }
    case VK_ESCAPE:
      TCustomControl::KeyDown(key, shift);
      if (open) SetDroppedDown(false);
      return;
    default: break;
  }
  if (!Editable() || !FAllowEdit) {
    TCustomControl::KeyDown(key, shift);
    return;
  }
  TltEdit::KeyDown(key, shift);
}

void TRzComboBox::KeyPress(char16_t& key) {
  if (key == 13) {
    TCustomControl::KeyPress(key);
    if (DroppedDown()) SetDroppedDown(false);
    return;
  }
  if (!Editable() || !FAllowEdit) {
    // A list-only combo goes to the first item starting with the character.
    TCustomControl::KeyPress(key);
    if (key < 32) return;
    std::string c = platform::Utf16ToCp1252(std::u16string(1, key));
    for (int32_t i = 0; i < static_cast<int32_t>(FItems.size()); ++i)
      if (!FItems[static_cast<size_t>(i)].empty() && FItems[static_cast<size_t>(i)].compare(0, 1, c) == 0) {
        if (i != FItemIndex) PickItem(i);
        break;
      }
    return;
  }
  TltEdit::KeyPress(key);
  if (key >= 32 && FAutoDropDown && !DroppedDown()) SetDroppedDown(true);
}

void TRzComboBox::Dispatch(platform::TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDOWN: {
      TltEdit::Dispatch(m);
      // The button part, or the whole control of a list-only style, toggles the list.
      if (OverButton(GET_X_LPARAM(m.LParam)) || !Editable()) SetDroppedDown(!DroppedDown());
      return;
    }
    case CM_EXIT:
      TltEdit::Dispatch(m);
      if (DroppedDown()) SetDroppedDown(false);
      return;
    default: TltEdit::Dispatch(m);
  }
}

void TRzComboBox::Paint() {
  TltEdit::Paint();
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  if (FFrameVisible && FFrameStyle != 0) FrameRect(c, r, FFrameColor);
  if (FStyle == TComboStyle::csSimple) return;
  int32_t inset = HasBorder() ? 2 : 1;
  TRect button(r.Right - FButtonWidth - inset, r.Top + inset, r.Right - inset, r.Bottom - inset);
  DrawEditorBox(c, button, 0, 0, clBtnFace, Enabled(), DroppedDown(), false);
}

}  // namespace uikit
