// What the cell editor kinds decide without a window: where a key goes,
// which typed characters reach the text, how a cell text becomes a date,
// time or number and back, when a finished editor writes its cell, when a
// combo drops its list and what a check-list editor shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/types.h"
#include "platform/localeformats.h"
#include "treeview/editors.h"
#include "uikit/checklistedit.h"
#include "uikit/rzcombobox.h"

namespace treeview {

// OpenList: the list drops down first and the key is then dropped.
enum class TKeyRoute : uint8_t { Tree, Control, Dropped, OpenList };

// The caret and selection of an edit field, in characters.
struct TCaretState {
  int32_t SelStart = 0;
  int32_t SelLength = 0;
  int32_t TextLength = 0;
  bool WholeTextSelected() const { return TextLength > 0 && SelStart == 0 && SelLength == TextLength; }
  bool CaretAtEnd() const { return SelLength == 0 && SelStart >= TextLength; }
};

// Combo box styles of the framed combo.
using uikit::TComboStyle;

// The state a combo-like kind classifies its keys by.
struct TListState {
  bool DroppedDown = false;
  TComboStyle Style = TComboStyle::csDropDown;  // Rz_ComboBox
  uint8_t ComboStyle = 1;                       // vc_ComboBox: 0 simple, 1 editable, 2 list-only, 3 owner-drawn
  bool ReadOnly = false;                        // vc_ComboList
};

// Whether a key-down is a tree key or a control key for the kind (the list
// state matters only to the list kinds; a key of an open list goes to the
// control for Up and Down, closes it for Escape, and is dropped otherwise).
// Kinds without an editor control answer Dropped.
TKeyRoute ClassifyEditorKey(TltEditorType kind, uint16_t key, platform::gui::TShiftState shift,
                            const TCaretState& caret, const TListState& list = {});
// Where a key-down goes after OnExEditorKeyDown: nowhere when cancelled.
// The bit buttons pass every key to the tree unless the handler cleared
// their pass flag (which arrives in place of CancelKey).
TKeyRoute RouteEditorKey(TltEditorType kind, TKeyRoute classified, bool cancelKey);
// A typed character reaches the control's own handling (Tab and Escape
// never reach an edit's text; the numeric edit lets Tab through to its
// character handling, which does not take it into the text).
bool CharReachesControl(TltEditorType kind, char16_t ch, const TListState& list = {});
// The character changes the text of an edit field: printable characters
// and Backspace, never Tab, Return or Escape.
bool CharEditsText(char16_t ch);

// ---- Values of the date, time and numeric kinds -----------------------------------

enum class TValueKind : uint8_t { Date, Time, Number };

// The value an editor holds and whether the user changed it since the text
// was loaded. A cell text that does not convert loads as 0 but keeps the
// editor from writing it back unless the user changes the value.
class TEditorValue {
 public:
  TEditorValue(TValueKind kind, platform::TFormatSettings formats) : FKind(kind), FFormats(std::move(formats)) {}
  // Loads the cell text: empty or not convertible gives 0.
  void Load(const std::u16string& cellText);
  // The user typed text (or picked a date); false when it does not convert.
  bool UserSetText(const std::u16string& text);
  void UserSetValue(double value);
  double Value() const { return FValue; }
  bool Converted() const { return FConverted; }
  bool UserChanged() const { return FUserChanged; }
  // The value as text: the short date, the long time, the shortest decimal.
  std::u16string Text() const;
  // Min/Max of the numeric edit; refused values are never committed.
  void SetRange(double min, double max, bool check) {
    FMin = min;
    FMax = max;
    FCheckRange = check;
  }
  bool InRange() const;
  // The text to give the cell on finishing, or false for no commit: only a
  // change by the user, in range, whose text differs from the initial text.
  bool CommitText(const std::u16string& initialText, std::u16string& out) const;
  const platform::TFormatSettings& Formats() const { return FFormats; }

 private:
  bool Convert(const std::string& text, double& value) const;
  TValueKind FKind;
  platform::TFormatSettings FFormats;
  double FValue = 0;
  bool FConverted = false;
  bool FUserChanged = false;
  double FMin = 0, FMax = 0;
  bool FCheckRange = false;
};

// ---- List kinds ---------------------------------------------------------------------

// The combo's "drop on load": cleared on every focus-in, set from the
// OnExEditorBtnClick answer when a mouse click on the button part (the
// control's right `width` pixels) focused a fresh editor; the list drops at
// the following text load of a fresh editor.
class TComboDropRule {
 public:
  // Focus in; `btnClick` is asked only for a click on the button part and
  // answers Allowed.
  template <class BtnClick>
  void Enter(bool keyboardInUse, bool overRightPart, bool fresh, BtnClick&& btnClick) {
    FDropOnLoad = false;
    if (!keyboardInUse && overRightPart && fresh) FDropOnLoad = btnClick();
  }
  // Text load: true when the list drops now.
  bool Load(bool fresh, bool droppedDown) {
    if (!fresh || droppedDown || !FDropOnLoad) return false;
    FDropOnLoad = false;
    return true;
  }
  bool DropOnLoad() const { return FDropOnLoad; }

 private:
  bool FDropOnLoad = false;
};

// Strictly inside the right `width` pixels of the bounds.
bool PointInRightPart(const platform::gui::TRect& bounds, const platform::gui::TPoint& p, int32_t width);

// The items of a check-list editor (one implementation with the kit's
// check-list edit): its text names the checked items.
using uikit::TCheckListText;

}  // namespace treeview
