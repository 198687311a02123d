// The pop-up tool window and the list box of the kit.
#include "uikit/popups.h"

#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"

namespace uikit {

using namespace platform::gui;

// ---- Pop-up window ---------------------------------------------------------------------

TltPopupWindow::TltPopupWindow(TComponent* owner, uint8_t kind) : TCustomControl(owner), FKind(kind) {
  SetBounds(0, 0, 160, kind == pkEdit ? 42 : 62);
  SetVisible(false);
  SetTabStop(true);
  SetColor(clBtnFace);
}

TltPopupWindow::~TltPopupWindow() { FDestroying = true; }

void TltPopupWindow::Popup(int32_t x, int32_t y, int32_t width, int32_t height) {
  bool wasHidden = !Visible();
  SetBounds(x, y, width, height);
  SetVisible(true);
  if (wasHidden && Parent() && CanFocus()) SetFocus();
}

void TltPopupWindow::ArrangeControls(int32_t captionHeight) {
  if (FDestroying || (FCaptionHeight == captionHeight && FCaptionHeight >= 0)) return;
  FCaptionHeight = captionHeight;
  int32_t rows = FKind == pkEdit ? 1 : 2;
  SetHeight(captionHeight + rows * 20 + 2);
  Invalidate();
}

void TltPopupWindow::SetCaptionPicture(const TBitmap* bitmap) {
  if (FDestroying) return;
  if (!bitmap) {
    FPicture.reset();
  } else {
    FPicture = std::make_unique<TBitmap>();
    FPicture->Assign(*bitmap);
  }
  Invalidate();
}

std::u16string TltPopupWindow::GetEditText() const {
  if (FDestroying || FKind != pkEdit) return {};
  return FText;
}

void TltPopupWindow::SetEditText(const std::u16string& text) {
  if (FKind != pkEdit || text == FText) return;
  FText = text;
  FAllSelected = false;
  Invalidate();
  if (OnEditChange) OnEditChange(this);
}

void TltPopupWindow::SelectAllText() {
  FAllSelected = true;
  if (Parent() && CanFocus()) SetFocus();
  Invalidate();
}

double TltPopupWindow::GetDateTime() const {
  if (FDestroying || FKind != pkDateTime) return 0;
  return (FDateChecked ? FDate : 0) + (FTimeChecked ? FTime : 0);
}

void TltPopupWindow::SetDate(double date, bool checked) {
  FDate = date;
  FDateChecked = checked;
  if (OnEditChange) OnEditChange(this);
}

void TltPopupWindow::SetTime(double time, bool checked) {
  FTime = time;
  FTimeChecked = checked;
  if (OnEditChange) OnEditChange(this);
}

void TltPopupWindow::CloseClick() {
  if (OnCloseClick) OnCloseClick(this);
}

void TltPopupWindow::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetColor(Color());
  c.FillRect(r);
  int32_t bar = std::max(0, FCaptionHeight < 0 ? 16 : FCaptionHeight);
  c.Brush().SetColor(clActiveCaption);
  c.FillRect(TRect(0, 0, r.Right, bar));
  if (FPicture && !FPicture->Empty()) c.Draw(1, 1, *FPicture);
  TRect edit(2, bar + 2, r.Right - 2, bar + 20);
  c.Brush().SetColor(FAllSelected ? clHighlight : clWindow);
  c.FillRect(edit);
  c.Font().Assign(Font());
  if (FAllSelected) c.Font().SetColor(clHighlightText);
  if (FKind == pkEdit) c.TextOut(edit.Left + 2, edit.Top + 2, std::u16string_view(FText));
}

void TltPopupWindow::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key && OnEditKeyDown) OnEditKeyDown(this, key, shift);
}

void TltPopupWindow::KeyUp(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyUp(key, shift);
  if (key && OnEditKeyUp) OnEditKeyUp(this, key, shift);
}

void TltPopupWindow::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  if (FKind != pkEdit || key == 0) return;
  std::u16string text = FAllSelected ? std::u16string() : FText;
  if (key == 8) {
    if (!text.empty()) text.pop_back();
  } else if (key >= 32) {
    text.push_back(key);
  } else {
    return;
  }
  FAllSelected = false;
  if (text != FText) {
    FText = text;
    Invalidate();
    if (OnEditChange) OnEditChange(this);
  }
}

void TltPopupWindow::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (OnEditMouseDown) OnEditMouseDown(this, button, shift, x, y);
}

void TltPopupWindow::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (OnEditMouseUp) OnEditMouseUp(this, button, shift, x, y);
}

void TltPopupWindow::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseMove(shift, x, y);
  if (OnEditMouseMove) OnEditMouseMove(this, shift, x, y);
}

// ---- List box -------------------------------------------------------------------------------

TltListBox::TltListBox(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 120, 40);
  SetTabStop(true);
  SetColor(clWindow);
}

void TltListBox::Add(const std::u16string& text, std::shared_ptr<TObject> object) {
  FItems.push_back({text, std::move(object)});
  Invalidate();
}

void TltListBox::Clear() {
  FItems.clear();
  FItemIndex = -1;
  Invalidate();
}

void TltListBox::SetItemIndex(int32_t index) {
  if (index < -1 || index >= Count()) index = -1;
  if (index == FItemIndex) return;
  FItemIndex = index;
  Invalidate();
}

int32_t TltListBox::ItemHeight() const {
  return std::max(13, std::abs(const_cast<TltListBox*>(this)->Font().Height()) + 3);
}

int32_t TltListBox::ItemAtPos(int32_t y) const {
  if (y < 0) return -1;
  int32_t i = y / ItemHeight();
  return i < Count() ? i : -1;
}

int32_t TltListBox::WidestItem() {
  TBitmap b(1, 1);
  b.Canvas().Font().Assign(Font());
  int32_t w = 0;
  for (const auto& item : FItems) w = std::max(w, b.Canvas().TextWidth(std::u16string_view(item.Text)));
  return w;
}

void TltListBox::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (FMaxHeight > 0) height = std::min(height, FMaxHeight);
  TCustomControl::SetBounds(left, top, width, height);
}

void TltListBox::Paint() {
  TCanvas& c = Canvas();
  c.Brush().SetColor(Color());
  c.FillRect(ClientRect());
  c.Font().Assign(Font());
  int32_t h = ItemHeight();
  for (int32_t i = 0; i < Count(); ++i) {
    TRect r(0, i * h, ClientWidth(), (i + 1) * h);
    bool selected = i == FItemIndex;
    c.Brush().SetColor(selected ? clHighlight : Color());
    c.FillRect(r);
    c.Font().SetColor(selected ? clHighlightText : Font().Color());
    c.TextOut(r.Left + 2, r.Top + 1, std::u16string_view(FItems[static_cast<size_t>(i)].Text));
  }
}

void TltListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    int32_t i = ItemAtPos(y);
    if (i >= 0) SetItemIndex(i);
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TltListBox::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == VK_DOWN && FItemIndex + 1 < Count()) SetItemIndex(FItemIndex + 1);
  if (key == VK_UP && FItemIndex > 0) SetItemIndex(FItemIndex - 1);
}

}  // namespace uikit
