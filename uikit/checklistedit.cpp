// The check-list edit and its drop-down check list.
#include "uikit/checklistedit.h"

#include <algorithm>

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "uikit/buttons.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

// ---- Checked items by text ---------------------------------------------------------------

namespace {
std::u16string TrimBlanks(const std::u16string& s) {
  size_t a = 0, e = s.size();
  while (a < e && s[a] <= u' ') ++a;
  while (e > a && s[e - 1] <= u' ') --e;
  return s.substr(a, e - a);
}
}  // namespace

void TCheckListText::SetItems(std::vector<std::u16string> items) {
  FItems = std::move(items);
  FChecked.assign(FItems.size(), false);
}

void TCheckListText::SetText(const std::u16string& text) {
  std::vector<std::u16string> names;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == FDelimiter) {
      std::u16string n = TrimBlanks(text.substr(start, i - start));
      if (!n.empty()) names.push_back(n);
      start = i + 1;
    }
  }
  for (size_t k = 0; k < FItems.size(); ++k)
    FChecked[k] = std::find(names.begin(), names.end(), FItems[k]) != names.end();
}

std::u16string TCheckListText::Text() const {
  std::u16string out;
  for (size_t k = 0; k < FItems.size(); ++k) {
    if (!FChecked[k]) continue;
    if (!out.empty()) out += FDelimiter;
    out += FItems[k];
  }
  return out;
}

void TCheckListText::LoadCellText(std::u16string& text, bool& textLoaded) {
  if (textLoaded) return;
  SetText(text);
  textLoaded = true;
  text = u"[" + text + u"]";
}

// ---- The drop-down check list ---------------------------------------------------------------

TltCheckListBox::TltCheckListBox(TComponent* owner, TCheckListText& items) : TCustomControl(owner), FItems(items) {
  SetColor(clWindow);
  SetVisible(false);
}

int32_t TltCheckListBox::ItemHeight() { return std::max(CheckGlyphSize + 4, std::abs(Font().Height()) + 4); }

int32_t TltCheckListBox::ItemAtPos(int32_t y) {
  if (y < 0) return -1;
  int32_t i = y / ItemHeight();
  return i < static_cast<int32_t>(FItems.Count()) ? i : -1;
}

void TltCheckListBox::SetItemIndex(int32_t index) {
  if (index < -1 || index >= static_cast<int32_t>(FItems.Count())) return;
  FItemIndex = index;
  Invalidate();
}

void TltCheckListBox::Paint() {
  TCanvas& c = Canvas();
  c.Brush().SetColor(Color());
  c.FillRect(ClientRect());
  FrameRect(c, ClientRect(), clWindowFrame);
  int32_t h = ItemHeight();
  for (size_t i = 0; i < FItems.Count(); ++i) {
    auto index = static_cast<int32_t>(i);
    TRect r(1, 1 + index * h, ClientWidth() - 1, 1 + (index + 1) * h);
    bool current = index == FItemIndex;
    TButtonPicture picture;
    picture.Caption = FItems.Item(i);
    picture.Font = &Font();
    picture.Background = current ? clHighlight : Color();
    picture.FrameColor = clHighlight;
    picture.OutlineColor = clNone;
    picture.Checked = FItems.Checked(i);
    c.Brush().SetColor(picture.Background);
    c.FillRect(r);
    TFont font;
    font.Assign(Font());
    font.SetColor(current ? clHighlightText : Font().Color());
    picture.Font = &font;
    PaintCheckBox(c, picture, TRect(r.Left + 2, r.Top, r.Right, r.Bottom));
  }
}

void TltCheckListBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  int32_t i = ItemAtPos(y - 1);
  if (i < 0) return;
  SetItemIndex(i);
  if (OnToggle) OnToggle(this);
}

// ---- The edit ------------------------------------------------------------------------------

TCheckListEdit::TCheckListEdit(TComponent* owner)
    : TltEdit(owner), FList(std::make_unique<TltCheckListBox>(nullptr, FChecks)) {
  FList->OnToggle = [this](TObject*) {
    if (FList->ItemIndex() >= 0) Toggle(static_cast<size_t>(FList->ItemIndex()));
  };
  WatchDropDown(FList);
}

TCheckListEdit::~TCheckListEdit() { FList.reset(); }

void TCheckListEdit::SetItems(std::vector<std::u16string> items) {
  FChecks.SetItems(std::move(items));
  FChecks.SetText(CheckText());
  FList->SetItemIndex(-1);
  FList->Invalidate();
}

void TCheckListEdit::SetText(const std::string& text) {
  FChecks.SetText(platform::Cp1252ToUtf16(text));
  TltEdit::SetText(text);
  FList->Invalidate();
}

void TCheckListEdit::SetCheckText(const std::u16string& text) { SetText(platform::Utf16ToCp1252(text)); }

std::u16string TCheckListEdit::CheckText() const { return platform::Cp1252ToUtf16(Text()); }

void TCheckListEdit::LoadCellText(std::u16string& text, bool& textLoaded) {
  if (textLoaded) return;
  std::u16string shown = text;
  FChecks.LoadCellText(text, textLoaded);
  TltEdit::SetText(platform::Utf16ToCp1252(shown));
  FList->Invalidate();
}

void TCheckListEdit::Toggle(size_t index) {
  if (index >= FChecks.Count() || ReadOnly()) return;
  FChecks.SetChecked(index, !FChecks.Checked(index));
  SetModified(true);
  TltEdit::SetText(platform::Utf16ToCp1252(FChecks.Text()));
  FList->Invalidate();
}

bool TCheckListEdit::DroppedDown() const { return FList && FList->Visible(); }

void TCheckListEdit::SetDroppedDown(bool value) {
  if (value == DroppedDown() || !FList) return;
  if (value) {
    FList->Font().Assign(Font());
    if (Parent()) FList->SetParent(Parent());
    int32_t rows = std::clamp<int32_t>(static_cast<int32_t>(FChecks.Count()), 1, 8);
    FList->SetBounds(Left(), Top() + Height(), Width(), rows * FList->ItemHeight() + 2);
    FList->SetVisible(true);
    FList->BringToFront();
  } else {
    FList->SetVisible(false);
  }
  Invalidate();
}

bool TCheckListEdit::ListKey(uint16_t key) {
  int32_t count = static_cast<int32_t>(FChecks.Count());
  if (!DroppedDown()) {
    if (key != VK_DOWN) return false;
    SetDroppedDown(true);
    return true;
  }
  switch (key) {
    case VK_DOWN:
      if (FList->ItemIndex() + 1 < count) FList->SetItemIndex(FList->ItemIndex() + 1);
      return true;
    case VK_UP:
      if (FList->ItemIndex() > 0) FList->SetItemIndex(FList->ItemIndex() - 1);
      return true;
    case VK_SPACE:
      if (FList->ItemIndex() >= 0) Toggle(static_cast<size_t>(FList->ItemIndex()));
      return true;
    case VK_RETURN:
    case VK_ESCAPE:
      SetDroppedDown(false);
      return true;
    default: return false;
  }
}

void TCheckListEdit::Dispatch(platform::TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      if (ListKey(static_cast<uint16_t>(m.WParam))) return;
      break;
    case WM_CHAR:
      // The text follows the checks: typed characters do not edit it.
      return;
    case WM_LBUTTONUP: {
      TltEdit::Dispatch(m);
      if (OverButton(GET_X_LPARAM(m.LParam))) SetDroppedDown(!DroppedDown());
      return;
    }
    case CM_EXIT:
      TltEdit::Dispatch(m);
      SetDroppedDown(false);
      return;
    default: break;
  }
  TltEdit::Dispatch(m);
}

void TCheckListEdit::Paint() {
  TltEdit::Paint();
  TRect r = ClientRect();
  int32_t inset = HasBorder() ? 2 : 0;
  TRect button(r.Right - FButtonWidth - inset, r.Top + inset, r.Right - inset, r.Bottom - inset);
  DrawEditorBox(Canvas(), button, 0, 0, clBtnFace, Enabled(), DroppedDown(), false);
}

}  // namespace uikit
