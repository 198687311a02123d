// The kit's edit, combo list and combo box.
#include "uikit/edits.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

TColor LightenColor(TColor color, int32_t amount) {
  if (color == clNone) return color;
  // A system colour is an index rather than channel values, so it has to be resolved before the
  // channels are taken apart.
  TColor rgb = ColorToRGB(color);
  // Channels stop at 255 and a negative amount counts as 0. With amount 10, 0x80 becomes 0x8A and
  // 0xF8 becomes 0xFF.
  auto up = [amount](uint32_t c) { return std::min<uint32_t>(255, c + static_cast<uint32_t>(std::max(0, amount))); };
  return static_cast<TColor>(up(rgb & 0xFF) | up((rgb >> 8) & 0xFF) << 8 | up((rgb >> 16) & 0xFF) << 16);
}

// ---- Edit ------------------------------------------------------------------------------

TltEdit::TltEdit(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetTabStop(true);
  SetColor(clWindow);
  SetCursor(crIBeam);
}

void TltEdit::SetText(const std::string& text) {
  // Setting the same text again causes no repaint and no OnChange.
  if (text == Text()) return;
  TCustomControl::SetText(text);
  // The start is applied again against the new text, because the old position may lie past the end
  // of a shorter one. This happens before Change, so a handler sees text and caret that match.
  FSel.SetStart(FSel.Start, text);
  Invalidate();
  Change();
}

void TltEdit::SetSelStart(int32_t value) {
  FSel.SetStart(value, Text());
  Invalidate();
}

void TltEdit::SetSelLength(int32_t value) {
  FSel.SetLength(value, Text());
  Invalidate();
}

void TltEdit::SelectAll() {
  FSel.All(Text());
  Invalidate();
}

std::string TltEdit::SelText() const { return FSel.Selected(Text()); }

void TltEdit::SetBorder(bool value) {
  FBorder = value;
  // The edit rectangle depends on the border, so it is worked out again here.
  Resize();
  Invalidate();
}

void TltEdit::Change() {
  if (OnChange) OnChange(this);
}

void TltEdit::Resize() {
  TCustomControl::Resize();
  int32_t inset = FBorder ? 2 : 0;
  // A bordered client area of 121 by 21 without a button gives (3, 2, 119, 19); a button of 17
  // pulls the right edge to 102. A rectangle given to SetEditRectangle lasts until the next Resize
  // replaces it.
  FEditRect = TRect(inset + 1, inset, ClientWidth() - inset - ButtonSpace(), ClientHeight() - inset);
}

void TltEdit::ReplaceSelection(const std::string& text) {
  std::string s = Text();
  TEditSelection sel = FSel;
  sel.Replace(s, text);
  FModified = true;
  // The base SetText is called directly, past the overrides: the combo box's SetText would record
  // the half-typed text as accepted, and TltEdit's would run Change before the new caret is
  // stored.
  TCustomControl::SetText(s);
  FSel = sel;
  Invalidate();
  Change();
}

void TltEdit::PlaceLine(TCanvas& canvas, const std::string& shown) {
  // Painting and mouse hits both lay the line out here, so a click is measured against the same
  // placement that is painted. The canvas font must be set beforehand.
  FLine.Place(canvas, shown, FEditRect, TextAlignment(), FMouse.Caret(FSel));
}

int32_t TltEdit::PositionAt(int32_t x) {
  TCanvas& canvas = Canvas();
  canvas.Font().Assign(Font());
  const std::string shown = DisplayText();
  PlaceLine(canvas, shown);
  // DisplayText may be longer than the real text, so the result is limited to a valid position in
  // Text().
  return std::min(FLine.PositionAt(canvas, shown, x), static_cast<int32_t>(Text().size()));
}

void TltEdit::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    // A click on the frame counts as one on the nearest character; one on a
    // button part of a derived edit (right of the edit rectangle, which then
    // ends short of the frame) leaves the caret where it is.
    constexpr int32_t kFrame = 3;
    // A plain bordered edit 121 wide ends its rectangle at 119, not below 118, so a click at any x
    // counts. With a 17 pixel button the rectangle ends at 102 and clicks from there on are left
    // alone.
    if (x < FEditRect.Right || FEditRect.Right >= ClientWidth() - kFrame) {
      FMouse.Press(FSel, Text(), PositionAt(x), (shift & ssDouble) != 0);
      Invalidate();
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TltEdit::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  // The position is worked out just while dragging, and a repaint follows when Drag reports true.
  if (FMouse.Dragging && FMouse.Drag(FSel, PositionAt(x))) Invalidate();
  TCustomControl::MouseMove(shift, x, y);
}

void TltEdit::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) FMouse.Release();
  TCustomControl::MouseUp(button, shift, x, y);
}

void TltEdit::KeyDown(uint16_t& key, TShiftState shift) {
  // The base class goes first and gets key by reference, so a change it makes to the key is
  // respected below.
  TCustomControl::KeyDown(key, shift);
  const std::string& text = Text();
  if (FSel.Move(key, false, 0, static_cast<int32_t>(text.size()), text)) {
    Invalidate();
    return;
  }
  // SelectForDelete turns the key into a selection to remove, and replacing that by an empty text
  // does the deletion. Its last argument tells Delete (true) from Backspace (false, in KeyPress).
  // Going through ReplaceSelection also sets FModified and runs Change.
  if (key == VK_DELETE && !FReadOnly && FSel.SelectForDelete(text, true)) ReplaceSelection({});
}

void TltEdit::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  // Key 0 means that the base call has used the character up.
  if (key == 0 || FReadOnly) return;
  if (key == 8) {
    if (FSel.SelectForDelete(Text(), false)) ReplaceSelection({});
  } else if (key >= 32) {
    ReplaceSelection(platform::Utf16ToCp1252(std::u16string(1, key)));
  }
}

void TltEdit::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  FillRect(canvas, r, Enabled() ? Color() : clBtnFace);
  if (FBorder) DrawEdge(canvas, r, EDGE_SUNKEN, BF_RECT);
  canvas.Font().Assign(Font());
  if (!Enabled()) canvas.Font().SetColor(clGrayText);
  // The clear brush keeps the text from filling its own background. It is set back to solid at the
  // end because derived Paint methods go on drawing on this canvas.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  const std::string shown = DisplayText();
  PaintLine([&](TRect& text, uint32_t align, bool) {
    // DT_NOPREFIX shows an ampersand as typed instead of underlining the next letter.
    DrawText(canvas, shown, text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  });
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

void TltEdit::PaintLine(const TEditLine::TDrawText& draw) {
  TCanvas& canvas = Canvas();
  const std::string shown = DisplayText();
  PlaceLine(canvas, shown);
  FLine.Paint(canvas, shown, FSel, Focused(), draw);
}

void TltEdit::Dispatch(platform::TMessage& m) {
  TCustomControl::Dispatch(m);
  // The caret and the selection show only while the edit has the focus.
  if (m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS) Invalidate();
}

void TltEdit::Notification(TComponent* component, platform::gui::TOperation operation) {
  TCustomControl::Notification(component, operation);
  // Each watcher compares the component with its own slot, so the removal of an unrelated
  // component changes nothing. After a match the slot is null, which is why the combo controls
  // test FList before showing or hiding it.
  if (operation == platform::gui::TOperation::opRemove)
    for (auto& drop : FDropDowns) drop(component);
}

// ---- Combo list ------------------------------------------------------------------------

TLTComboList::TLTComboList(TComponent* owner) : TltEdit(owner), FList(std::make_unique<TltListBox>(nullptr)) {
  FList->SetVisible(false);
  FList->OnClick = [this](TObject*) { ListClicked(); };
  // The watcher keeps a reference to the FList member itself, not to the list it holds now.
  WatchDropDown(FList);
}

// reset empties the slot before deleting the list, so a removal notice that arrives during the
// delete finds no match and releases nothing. The base class, which holds the watcher, is still
// whole at this point.
TLTComboList::~TLTComboList() { FList.reset(); }

void TLTComboList::Change() {
  TltEdit::Change();
  // The flag goes up after OnChange, so a handler of the first change still reads false. Changes
  // by the program count as well as typing.
  FTextChanged = true;
}

bool TLTComboList::ListShowing() const { return FList && FList->Visible(); }

void TLTComboList::PrepareList() {
  FList->Font().Assign(Font());
  // The list is rebuilt from FItems each time, so changes made through Items() appear at the next
  // opening. FList must not be null here.
  FList->Clear();
  for (const std::string& item : FItems) FList->Add(platform::Cp1252ToUtf16(item));
  FList->BringToFront();
}

void TLTComboList::ShowList(bool) {
  if (!FList || ListShowing()) return;
  // Filling comes first because the width, the row count and the item height below are read from
  // the filled list in its final font.
  PrepareList();
  // As a child of the edit's parent the list can hang below the edit, outside its bounds.
  if (Parent()) FList->SetParent(Parent());
  int32_t width = Width();
  if (FAutoDropDownWidth) width = std::max(width, FList->WidestItem() + 8);
  // No items still give one row, and 30 items give 8. Three items 16 high make a list 3 * 16 + 2 =
  // 50 high.
  int32_t rows = std::clamp<int32_t>(FList->Count(), 1, 8);
  FList->SetBounds(Left(), Top() + Height(), width, rows * FList->ItemHeight() + 2);
  int32_t index = -1;
  // The loop does not stop at a match, so among equal items the last one is marked; without a
  // match nothing is.
  for (int32_t i = 0; i < static_cast<int32_t>(FItems.size()); ++i)
    if (FItems[static_cast<size_t>(i)] == Text()) index = i;
  FList->SetItemIndex(index);
  FList->SetVisible(true);
  FList->BringToFront();
}

void TLTComboList::HideList() {
  if (FList) FList->SetVisible(false);
}

void TLTComboList::ListClicked() {
  // The index is read before the list is hidden and checked against FItems, which may have changed
  // since the list was filled.
  int32_t i = FList->ItemIndex();
  HideList();
  if (i < 0 || i >= static_cast<int32_t>(FItems.size())) return;
  // The text is in place before OnItemSelected runs. Picking the item already shown brings no
  // OnChange, but the selection event still comes.
  SetText(FItems[static_cast<size_t>(i)]);
  DoSelect(this, i);
}

void TLTComboList::DoSelect(TObject* sender, int32_t index) {
  if (OnItemSelected) OnItemSelected(sender, index);
}

void TLTComboList::SetEditRect(TRect& r) {
  r = EditRect();
  // At design time r just receives the current rectangle and the edit keeps it.
  if ((ComponentState() & csDesigning) != 0) return;
  r.Bottom = ClientHeight() + 1;
  // With a border and a client area of 121 by 21 the result is (2, 1, 100, 22), which holds until
  // the next Resize.
  r.Right = ClientWidth() - FButtonWidth - 4;
  r.Top = HasBorder() ? 1 : 4;
  r.Left = HasBorder() ? 2 : 4;
  SetEditRectangle(r);
}

void TLTComboList::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TltEdit::MouseMove(shift, x, y);
  if (OverButton(x)) {
    // The cursor is saved once on entering the button; saving it on each move would store the hand
    // itself as the one to restore.
    if (!FCursorSaved) {
      FSavedCursor = Cursor();
      FCursorSaved = true;
    }
    SetCursor(crHandPoint);
  } else if (FCursorSaved) {
    SetCursor(FSavedCursor);
    FCursorSaved = false;
  }
}

void TLTComboList::Dispatch(platform::TMessage& m) {
  if (m.Msg == WM_CHAR) {
    char16_t c = static_cast<char16_t>(m.WParam);
    // Enter stops here and does not reach the edit, so OnKeyPress is called by hand; what the
    // handler writes to key is not used.
    if (c == 13) {
      char16_t key = 13;
      if (OnKeyPress) OnKeyPress(this, key);
      auto it = std::find(FItems.begin(), FItems.end(), Text());
      if (it != FItems.end()) {
        // The text already equals the item, so TltEdit::SetText would return without an event. The
        // direct call followed by Change makes Enter report the match through OnChange.
        TCustomControl::SetText(*it);
        SetSelStart(0);
        Change();
        if (ListShowing()) HideList();
      }
      return;
    }
    if (c == 27) HideList();
    // The base call inserts the character, so the lookup after it must wait to see the new text.
    // Escape closes the list but is still passed on.
    TltEdit::Dispatch(m);
    // Incremental lookup: the list follows the first item starting with the text.
    if (ListShowing()) {
      for (int32_t i = 0; i < static_cast<int32_t>(FItems.size()); ++i)
        if (!Text().empty() && FItems[static_cast<size_t>(i)].rfind(Text(), 0) == 0) {
          FList->SetItemIndex(i);
          break;
        }
    }
    return;
  }
  if (m.Msg == WM_LBUTTONUP) {
    TltEdit::Dispatch(m);
    // The coordinate is signed: a release 5 pixels left of the control arrives as 0xFFFB, which
    // would pass as 65531 and count as over the button without the cast.
    int32_t x = static_cast<int16_t>(LOWORD(m.LParam));
    if (OverButton(x) || FAutoDropDown) {
      if (ListShowing())
        HideList();
      else
        ShowList(true);
    }
    return;
  }
  TltEdit::Dispatch(m);
}

void TLTComboList::Paint() {
  TltEdit::Paint();
  TRect r = ClientRect();
  // Inside the border of a 121 by 21 control this is (102, 2, 119, 19), so it begins where the
  // edit rectangle set by Resize ends.
  TRect button(r.Right - FButtonWidth - (HasBorder() ? 2 : 0), r.Top + (HasBorder() ? 2 : 0),
               r.Right - (HasBorder() ? 2 : 0), r.Bottom - (HasBorder() ? 2 : 0));
  DrawEditorBox(Canvas(), button, 0, 0, clBtnFace, Enabled(), ListShowing(), false);
}

// ---- Combo box -------------------------------------------------------------------------

TLTCustomComboBox::TLTCustomComboBox(TComponent* owner)
    : TltEdit(owner),
      FList(std::make_unique<TltListBox>(nullptr)),
      FBorderColor(clBtnShadow),
      FBorderHotColor(LightenColor(clBtnShadow, 10)),
      FSelectionColor(clHighlight) {
  FList->SetVisible(false);
  FList->OnClick = [this](TObject*) { ListClicked(); };
  WatchDropDown(FList);
}

// The list goes while the base class and its watcher still exist, as in the combo list.
TLTCustomComboBox::~TLTCustomComboBox() { FList.reset(); }

int32_t TLTCustomComboBox::IndexOf(const std::string& text) const {
  auto it = std::find(FItems.begin(), FItems.end(), text);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TLTCustomComboBox::SetItemIndex(int32_t index) {
  if (FItems.empty()) {
    FItemIndex = -1;
    return;
  }
  // With items present, an index out of range, -1 included, is ignored and does not clear the
  // choice.
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) return;
  FItemIndex = index;
  FAccepted = FItems[static_cast<size_t>(index)];
  // FAccepted is set first, so it is already right when OnChange runs inside this call. OnSelect
  // is not raised here; that is left to a choice made in the list or with Enter.
  TltEdit::SetText(FAccepted);
  if (FDroppedDown) FList->SetItemIndex(index);
  Select();
}

void TLTCustomComboBox::Select() {}

void TLTCustomComboBox::SetText(const std::string& text) {
  // Recorded even when the text is the same, because a typed text becomes accepted this way.
  // FItemIndex stays as it was.
  FAccepted = text;
  TltEdit::SetText(text);
}

void TLTCustomComboBox::SetStyle(uint8_t style) {
  if (style == FStyle) return;
  FStyle = style;
  // A change of style overwrites an earlier SetReadOnly: style 2 turns it on, any other style
  // turns it off.
  SetReadOnly(style == 2);
  FListOnly = ReadOnly();
}

void TLTCustomComboBox::SetDroppedDown(bool value) {
  // Opening needs a list, while closing works without one, so the flag can still be cleared after
  // the list has gone.
  if (value == FDroppedDown || (value && !FList)) return;
  FDroppedDown = value;
  if (value) {
    FList->Font().Assign(Font());
    FList->Clear();
    for (const std::string& item : FItems) FList->Add(platform::Cp1252ToUtf16(item));
    if (Parent()) FList->SetParent(Parent());
    int32_t rows = std::clamp<int32_t>(FList->Count(), 1, 8);
    // Without automatic height each row counts as 16 pixels: 12 items give 8 * 16 + 2 = 130.
    int32_t itemHeight = FAutoItemHeight ? FList->ItemHeight() : 16;
    FList->SetBounds(Left(), Top() + Height(), Width(), rows * itemHeight + 2);
    FList->SetItemIndex(FItemIndex);
    FList->SetVisible(true);
    FList->BringToFront();
  } else {
    if (FList) FList->SetVisible(false);
    if (OnCloseUp) OnCloseUp(this);
  }
  RedrawFrame();
}

void TLTCustomComboBox::ListClicked() {
  int32_t i = FList->ItemIndex();
  // Closing comes first, so OnCloseUp runs while the old text and index still stand; OnSelect
  // follows once both are new.
  SetDroppedDown(false);
  if (i < 0) return;
  SetItemIndex(i);
  if (OnSelect) OnSelect(this);
}

void TLTCustomComboBox::SetAppearanceStyle(uint8_t value) {
  FAppearanceStyle = value;
  // The look's colours: classic shadow frame, flat a dark frame.
  FSelectionColor = clHighlight;
  // Both border colours are replaced, so colours of the caller's own have to be set after the
  // appearance style.
  FBorderColor = value == 0 ? clBtnShadow : clWindowFrame;
  FBorderHotColor = LightenColor(FBorderColor, 10);
  Invalidate();
}

void TLTCustomComboBox::SetBorderColor(TColor value) {
  if (value == FBorderColor) return;
  FBorderColor = value;
  Invalidate();
}

void TLTCustomComboBox::SetBorderHotColor(TColor value) {
  if (value == FBorderHotColor) return;
  FBorderHotColor = value;
  Invalidate();
}

void TLTCustomComboBox::RedrawFrame() {
  // This draws outside a paint message, so it needs an existing window; without one the next Paint
  // shows the state.
  if (!HandleAllocated()) return;
  TRect r = ClientRect();
  DrawHotButton(Canvas(), r, FButtonWidth, FSelectionColor, FBorderColor, FBorderHotColor, Enabled(), FDroppedDown,
                false);
}

void TLTCustomComboBox::Paint() {
  TltEdit::Paint();
  // The border and the button come after the base painting, because its background fill covers the
  // whole client area.
  FrameRect(Canvas(), ClientRect(), FBorderColor);
  DrawHotButton(Canvas(), ClientRect(), FButtonWidth, FSelectionColor, FBorderColor, FBorderHotColor, Enabled(),
                FDroppedDown, false);
}

void TLTCustomComboBox::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TltEdit::MouseMove(shift, x, y);
  // In style 2 the text cannot be typed into, so the arrow replaces the text cursor over the whole
  // control.
  if (OverButton(x) || FStyle == 2) {
    if (!FCursorSaved) {
      FSavedCursor = Cursor();
      FCursorSaved = true;
    }
    SetCursor(crArrow);
  } else if (FCursorSaved) {
    SetCursor(FSavedCursor);
    FCursorSaved = false;
  }
}

void TLTCustomComboBox::KeyPress(char16_t& key) {
  // The character has to be in the text before the lookup compares it with the items.
  TltEdit::KeyPress(key);
  // Incremental lookup in an open list.
  if (FDroppedDown && !Text().empty())
    for (int32_t i = 0; i < static_cast<int32_t>(FItems.size()); ++i)
      if (FItems[static_cast<size_t>(i)].rfind(Text(), 0) == 0) {
        FList->SetItemIndex(i);
        break;
      }
}

void TLTCustomComboBox::Dispatch(platform::TMessage& m) {
  if (m.Msg == WM_CHAR && m.WParam == 13) {
    char16_t key = 13;
    if (OnKeyPress) OnKeyPress(this, key);
    int32_t i = IndexOf(Text());
    if (i >= 0) {
      FItemIndex = i;
      FAccepted = FItems[static_cast<size_t>(i)];
      // The text is equal already, so the base call and an explicit Change are used, as
      // TltEdit::SetText would return early. A text that matches no item is left standing but not
      // accepted.
      TCustomControl::SetText(FAccepted);
      SetSelStart(0);
      Change();
      Select();
      if (FDroppedDown) SetDroppedDown(false);
      if (OnSelect) OnSelect(this);
    }
    return;
  }
  if (m.Msg == CM_EXIT) {
    TltEdit::Dispatch(m);
    // Leaving the control drops typed text that was not accepted: with "Red" accepted and "Re"
    // typed, "Red" returns. The base call does this without running Change.
    TCustomControl::SetText(FAccepted);
    Invalidate();
    if (FDroppedDown) SetDroppedDown(false);
    return;
  }
  if (m.Msg == WM_LBUTTONUP) {
    TltEdit::Dispatch(m);
    int32_t x = static_cast<int16_t>(LOWORD(m.LParam));
    // In style 2 the whole surface works as the button, as it does with FAutoDropDown. The base
    // call before it has already ended any mouse selection.
    if (OverButton(x) || FAutoDropDown || FStyle == 2) SetDroppedDown(!FDroppedDown);
    return;
  }
  TltEdit::Dispatch(m);
}

}  // namespace uikit
