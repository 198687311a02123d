/*
 * Answers key, character and value questions purely from the arguments and a small value object,
 * so no control is touched here. A key-down passes through two steps: ClassifyEditorKey picks the
 * rule of the editor kind, then RouteEditorKey applies the handler's cancel flag to that answer.
 * Characters are judged separately by CharReachesControl, so a dropped key-down does not settle
 * the fate of its character. TEditorValue carries a number from Load through the user's changes to
 * CommitText, which relies on the changed flag that Load clears and UserSetValue raises.
 */
#include "treeview/editorrules.h"

#include "platform/gui/winapi.h"
#include "platform/text.h"

namespace treeview {

using platform::gui::ssCtrl;
using platform::gui::ssShift;
using platform::gui::TShiftState;
using namespace platform::gui;  // VK_ codes

namespace {

bool ShiftOrCtrl(TShiftState s) { return (s & (ssShift | ssCtrl)) != 0; }
bool IsPageOrEnds(uint16_t k) { return k == VK_PRIOR || k == VK_NEXT || k == VK_END || k == VK_HOME; }
// With a selection starting at 0 the key stays in the control, which can still collapse the
// selection.
bool LeftMoves(const TCaretState& c) { return c.SelStart == 0 && c.SelLength == 0; }
// For five characters, a selection of 0 to 5 moves on, but a selection of 2 to 5 stays although it
// reaches the end. An empty text counts as caret at end, since 0 >= 0.
bool RightMoves(const TCaretState& c) { return c.WholeTextSelected() || c.CaretAtEnd(); }
TKeyRoute Route(bool tree) { return tree ? TKeyRoute::Tree : TKeyRoute::Control; }

// The text-edit rule of the edit kinds.
TKeyRoute TextEditKey(uint16_t k, TShiftState s, const TCaretState& c) {
  switch (k) {
    case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_PRIOR: case VK_NEXT: case VK_UP: case VK_DOWN:
      return TKeyRoute::Tree;
    case VK_SPACE: case VK_END: case VK_HOME:
      // Plain keys type a space or move the caret, so the tree gets them only with a modifier.
      return Route(ShiftOrCtrl(s));
    case VK_LEFT: return Route(LeftMoves(c));
    case VK_RIGHT: return Route(RightMoves(c));
    default: return TKeyRoute::Control;
  }
}

// Takes no caret state, so the arrows leave the picker unconditionally.
TKeyRoute PickerKey(uint16_t k, TShiftState s) {
  switch (k) {
    case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
      return TKeyRoute::Tree;
    case VK_SPACE: case VK_END: case VK_HOME:
      return Route(ShiftOrCtrl(s));
    default: return TKeyRoute::Control;
  }
}

// Keys of an open list: Up and Down move in it, Escape closes it.
TKeyRoute OpenListKey(uint16_t k, bool escapeToControl) {
  if (k == VK_UP || k == VK_DOWN) return TKeyRoute::Control;
  if (k == VK_ESCAPE && escapeToControl) return TKeyRoute::Control;
  return TKeyRoute::Dropped;
}

// The closed-list table of the combos: `pagesAlways` for the editable
// style, `listOnly` moves Left and Right on always.
TKeyRoute ClosedComboKey(uint16_t k, TShiftState s, const TCaretState& c, bool spaceAlways, bool pagesAlways,
                         bool leftAlways, bool rightAlways) {
  if (k == VK_TAB || k == VK_RETURN || k == VK_ESCAPE || k == VK_UP || k == VK_DOWN) return TKeyRoute::Tree;
  if (k == VK_SPACE) return Route(spaceAlways || ShiftOrCtrl(s));
  if (IsPageOrEnds(k)) return Route(pagesAlways || ShiftOrCtrl(s));
  if (k == VK_LEFT) return Route(leftAlways || LeftMoves(c));
  if (k == VK_RIGHT) return Route(rightAlways || RightMoves(c));
  return TKeyRoute::Control;
}

}  // namespace

TKeyRoute ClassifyEditorKey(TltEditorType kind, uint16_t key, TShiftState shift, const TCaretState& caret,
                            const TListState& list) {
  switch (kind) {
    case TltEditorType::Rz_Edit:
    case TltEditorType::Rz_MaskEdit:
    case TltEditorType::Rz_ButtonEdit:
    case TltEditorType::Tms_EditButton:
    case TltEditorType::Rz_DateTimeEdit:
    case TltEditorType::Rz_NumericEdit:
    case TltEditorType::Rz_SpinEdit:
    case TltEditorType::Rz_TimeSpinEdit:
      return TextEditKey(key, shift, caret);
    case TltEditorType::Rz_DateTimePicker:
      return PickerKey(key, shift);
    case TltEditorType::Rz_ComboBox: {
      bool ownerDraw = list.Style == TComboStyle::csOwnerDrawVariable;
      // Has to come before ClosedComboKey, which would send Space to the tree because spaceAlways
      // is passed as true.
      if (!list.DroppedDown && key == VK_SPACE && ownerDraw) return TKeyRoute::OpenList;
      if (list.DroppedDown) return OpenListKey(key, true);
      return ClosedComboKey(key, shift, caret, true, list.Style == TComboStyle::csDropDown, ownerDraw, ownerDraw);
    }
    case TltEditorType::vc_ComboList:
      // Escape's key-down is dropped while the list shows; its character hides the list.
      if (list.DroppedDown) return OpenListKey(key, false);
      return ClosedComboKey(key, shift, caret, true, false, false, list.ReadOnly);
    case TltEditorType::vc_ComboBox: {
      bool listOnly = list.ComboStyle == 2;
      if (!list.DroppedDown && key == VK_SPACE && listOnly) return TKeyRoute::OpenList;
      if (list.DroppedDown) return OpenListKey(key, true);
      return ClosedComboKey(key, shift, caret, true, list.ComboStyle == 1, listOnly, listOnly);
    }
    case TltEditorType::Tms_CheckListEdit:
      // An open check list keeps all keys, Tab and Escape included.
      if (list.DroppedDown) return TKeyRoute::Control;
      switch (key) {
        case VK_TAB: case VK_RETURN: case VK_ESCAPE: case VK_SPACE:
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
          return TKeyRoute::Tree;
        default: return Route(IsPageOrEnds(key) && ShiftOrCtrl(shift));
      }
    case TltEditorType::Rz_BitButton:
    case TltEditorType::png_BitButton:
      return TKeyRoute::Tree;
    default:
      return TKeyRoute::Dropped;
  }
}

TKeyRoute RouteEditorKey(TltEditorType kind, TKeyRoute classified, bool cancelKey) {
  // The flag has the opposite sense here: true lets the key through to the tree, and the
  // classified route is ignored.
  if (kind == TltEditorType::Rz_BitButton || kind == TltEditorType::png_BitButton)
    return cancelKey ? TKeyRoute::Tree : TKeyRoute::Control;  // the pass flag
  // Cancelling also overrides OpenList, so a cancelled Space does not drop the list.
  if (cancelKey) return TKeyRoute::Dropped;
  return classified;
}

// Tab (0x09), Return (0x0D) and Escape (0x1B) all lie below 0x20 and fail the test.
bool CharEditsText(char16_t ch) { return ch == 0x08 || ch >= 0x20; }

bool CharReachesControl(TltEditorType kind, char16_t ch, const TListState& list) {
  bool tabOrEscape = ch == 0x09 || ch == 0x1B;
  switch (kind) {
    case TltEditorType::Rz_NumericEdit:
      return ch != 0x1B;
    case TltEditorType::Rz_ComboBox:
      if (tabOrEscape) return false;
      // Return is passed on only while the list is open; the vc_ComboBox case below also passes it
      // when closed.
      return ch != 0x0D || list.DroppedDown;
    case TltEditorType::vc_ComboBox:
      if (list.DroppedDown) return ch == 0x0D;
      return !tabOrEscape;
    case TltEditorType::vc_ComboList:
      return true;  // the list's own character handling (Escape hides the list)
    default:
      return !tabOrEscape;
  }
}

// ---- Values -------------------------------------------------------------------------

bool TEditorValue::Convert(const std::string& text, double& value) const {
  switch (FKind) {
    case TValueKind::Date: return platform::TryStrToDate(text, value, FFormats);
    case TValueKind::Time: return platform::TryStrToTime(text, value, FFormats);
    case TValueKind::Number: return platform::TryStrToFloat(text, value, FFormats);
  }
  return false;
}

void TEditorValue::Load(const std::u16string& cellText) {
  double v = 0;
  FConverted = !cellText.empty() && Convert(platform::Utf16ToUtf8(cellText), v);
  // Discards whatever a failed conversion may have left in v.
  FValue = FConverted ? v : 0;
  FUserChanged = false;
}

// A failed conversion leaves the earlier value and its changed flag as they were.
bool TEditorValue::UserSetText(const std::u16string& text) {
  double v = 0;
  if (!Convert(platform::Utf16ToUtf8(text), v)) return false;
  UserSetValue(v);
  return true;
}

// Setting the same value again still counts as a change; CommitText later compares the texts.
void TEditorValue::UserSetValue(double value) {
  FValue = value;
  FUserChanged = true;
}

std::u16string TEditorValue::Text() const {
  switch (FKind) {
    case TValueKind::Date: return platform::Utf8ToUtf16(platform::DateToStr(FValue, FFormats));
    case TValueKind::Time: return platform::Utf8ToUtf16(platform::TimeToStr(FValue, FFormats));
    case TValueKind::Number: return platform::Utf8ToUtf16(platform::FloatToStr(FValue, FFormats));
  }
  return {};
}

bool TEditorValue::InRange() const {
  // Both limits belong to the range: with 0 to 10 checked, 10 passes and 10.5 does not. Dates and
  // times pass regardless of the limits.
  return FKind != TValueKind::Number || !FCheckRange || (FValue >= FMin && FValue <= FMax);
}

bool TEditorValue::CommitText(const std::u16string& initialText, std::u16string& out) const {
  // Returning here leaves `out` untouched, whereas an unchanged text below fills `out` and still
  // gives false.
  if (!FUserChanged || !InRange()) return false;
  out = Text();
  return out != initialText;
}

// ---- Lists --------------------------------------------------------------------------

bool PointInRightPart(const platform::gui::TRect& b, const platform::gui::TPoint& p, int32_t width) {
  // All edges are excluded: for Left 0, Right 100 and width 20, X from 81 to 99 hits. The test
  // against Left matters when width exceeds the control's own width.
  return p.X > b.Right - width && p.X < b.Right && p.Y > b.Top && p.Y < b.Bottom && p.X > b.Left;
}

}  // namespace treeview
