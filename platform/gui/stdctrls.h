// The standard controls: label, push button, check box, radio button, group
// box, one-line edit, memo and combo box. Each paints itself through its
// canvas in the classic look and takes its input as window messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/editline.h"
#include "platform/gui/editselection.h"
#include "platform/gui/forms.h"
#include "platform/stringlist.h"

namespace platform::gui {

class TAction;

// Sent to a button control to click it as the user would (default and cancel buttons).
inline constexpr UINT CM_CLICKBUTTON = CM_BASE + 200;


// Draws a control's caption in rect with DrawText flags and a transparent
// background; disabled text is the classic embossed grey. The canvas keeps
// its background mode and font colour.
void DrawControlText(TCanvas& canvas, const std::string& text, TRect& rect, uint32_t flags, bool enabled);

// A caption without window: alignment, layout, word wrap, auto size and a
// transparent background.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* owner);
  void SetText(const std::string& text) override;
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment a);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout l);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  void Dispatch(TMessage& message) override;

 protected:
  void Paint() override;

 private:
  void AdjustBounds();
  TAlignment FAlignment = TAlignment::taLeftJustify;
  TTextLayout FLayout = TTextLayout::tlTop;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FTransparent = false;
};

// The common part of push buttons, check boxes and radio buttons: focus on
// a click, Space pushes, an action lends caption, enabled state, hint and
// click (and its OnHint decides the hint shown).
class TButtonControl : public TCustomControl {
 public:
  explicit TButtonControl(TComponent* owner);
  ~TButtonControl() override;
  TAction* Action() const { return FAction; }
  void SetAction(TAction* action);
  // The action's caption, enabled state and hint (its OnUpdate may change them).
  void ActionChanged();
  void Dispatch(TMessage& message) override;

 protected:
  void Click() override;
  void Notification(TComponent* component, TOperation operation) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void PaintFocus(TRect r);
  bool FDown = false;  // pushed by mouse or Space

 private:
  TAction* FAction = nullptr;
};

// A push button. A click sets the form's ModalResult to the button's first,
// then runs OnClick. Return presses the form's default button and Escape its
// cancel button (wherever the focus is, unless the focused control wants them).
class TButton : public TButtonControl {
 public:
  explicit TButton(TComponent* owner);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult r) { FModalResult = r; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool v) { FCancel = v; }

 protected:
  void Click() override;
  void Paint() override;

 private:
  TModalResult FModalResult = 0;
  bool FDefault = false;
  bool FCancel = false;
};

enum class TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

// A check box: a click (or Space) turns the state on (unchecked, checked,
// grayed when allowed), then OnClick runs. Setting Checked from code also
// runs OnClick, as the platform's check box does.
class TCheckBox : public TButtonControl {
 public:
  explicit TCheckBox(TComponent* owner);
  bool Checked() const { return FState == TCheckBoxState::cbChecked; }
  void SetChecked(bool v) { SetState(v ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked); }
  TCheckBoxState State() const { return FState; }
  void SetState(TCheckBoxState s);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool v) { FAllowGrayed = v; }

 protected:
  void Click() override;
  void Paint() override;

 private:
  TCheckBoxState FState = TCheckBoxState::cbUnchecked;
  bool FAllowGrayed = false;
};

// A radio button: checking it unchecks the other radio buttons of its parent
// and runs OnClick; a click on a checked button changes nothing.
class TRadioButton : public TButtonControl {
 public:
  explicit TRadioButton(TComponent* owner);
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);

 protected:
  void Click() override;
  void Paint() override;

 private:
  bool FChecked = false;
};

// A frame with a caption that holds other controls.
class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* owner);
  void SetText(const std::string& text) override;

 protected:
  void Paint() override;
  // Aligned children keep inside the frame, below the caption.
  void AlignControls(TControl* control, TRect& rect) override;
};

enum class TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };

// The editing part of the edit and the memo: text (CP1252), caret and
// selection, MaxLength (0 = none), case conversion, read-only state,
// password character, OnChange after every change (typed or set).
// Keys go KeyDown (OnKeyDown; a key set to 0 is dropped) and then the
// character through KeyPress (OnKeyPress; 0 drops it). A click puts the
// caret at the nearest character boundary, a drag selects from there and a
// double click selects the word. While focused it shows the caret and the
// selection; the one-line edit scrolls its text sideways to keep the caret
// in view.
class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* owner);
  void SetText(const std::string& text) override;
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t n) { FMaxLength = n < 0 ? 0 : n; }
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase c);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char c);
  int32_t SelStart() const { return FSel.Start; }
  int32_t SelLength() const { return FSel.Length; }
  void SetSelStart(int32_t v);
  void SetSelLength(int32_t v);
  void SelectAll();
  std::string SelText() const;
  void SetSelText(const std::string& text);
  void Clear() { SetText(""); }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }

  TNotifyEvent OnChange;
  void Dispatch(TMessage& message) override;

 protected:
  virtual void Change();
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void Paint() override;
  void CreateParams(TCreateParams& params) override;
  // Lines as painted (the memo splits at CR LF).
  virtual bool MultiLine() const { return false; }
  // The caret position of a client point, in the text as painted.
  int32_t PositionAt(TPoint p);
  std::string Shown(std::string_view text) const;

 private:
  void Replace(const std::string& text, bool typed);
  // The rectangle the text stands in, inside the frame; the one-line text
  // laid out in it for the caret (the moving end of a drag).
  TRect TextRect() const;
  void PlaceLine(TCanvas& canvas, const std::string& shown);
  TEditLine FLine;
  TMouseSelection FMouse;
  int32_t FMaxLength = 0;
  TEditCharCase FCharCase = TEditCharCase::ecNormal;
  bool FReadOnly = false;
  char FPasswordChar = 0;
  TEditSelection FSel;
  bool FModified = false;
  bool FSettingText = false;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
};

// Several lines; Return starts a new line. Lines() reads them; the text is
// the lines joined by CR LF.
class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TComponent* owner);
  platform::TStringList Lines() const;
  void SetLines(const platform::TStringList& lines);
  void AddLine(const std::string& line);

 protected:
  bool MultiLine() const override { return true; }
};

enum class TComboBoxStyle : uint8_t { csDropDown, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
using TOwnerDrawState = uint16_t;
inline constexpr TOwnerDrawState odSelected = 0x1, odDisabled = 0x4, odFocused = 0x10, odComboBoxEdit = 0x1000;
using TDrawItemEvent =
    std::function<void(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = std::function<void(TWinControl* Control, int32_t Index, int32_t& Height)>;

class TComboDropList;

// A combo box: editable (csDropDown: typed text runs OnChange and leaves no
// item chosen; its edit part takes the caret, drags and double clicks as an
// edit does, its button drops the list) or a drop-down list, with items and their objects (Items()
// is a string list; Sorted keeps it in text order), ItemIndex, a list that
// drops below the box (OnDropDown first), owner drawing of fixed or
// variable item height (OnMeasureItem per item when the list drops). A
// choice made by the user runs OnClick, then OnChange, then OnCloseUp; a
// change of ItemIndex from code runs no event.
class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* owner);
  ~TComboBox() override;
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle s);
  // Add, insert and delete items here, then call ItemsChanged (or use AddItem).
  platform::TStringList& Items() { return FItems; }
  int32_t AddItem(const std::string& text, void* object);
  void ClearItems();
  void ItemsChanged();
  bool Sorted() const { return FItems.Sorted(); }
  void SetSorted(bool v);
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t i);
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t h);
  int32_t DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t n) { FDropDownCount = n < 1 ? 1 : n; }
  bool DroppedDown() const { return FList != nullptr; }
  void SetDroppedDown(bool v);
  TCanvas& Canvas() { return TCustomControl::Canvas(); }
  void SetText(const std::string& text) override;
  // The editable style's caret and selection.
  int32_t SelStart() const { return FSel.Start; }
  std::string SelText() const { return FSel.Selected(Text()); }

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;
  void Dispatch(TMessage& message) override;

 protected:
  friend class TComboDropList;
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void DoExit() override;
  void Notification(TComponent* component, TOperation operation) override;
  virtual void DrawItem(TCanvas& canvas, int32_t index, TRect rect, TOwnerDrawState state);
  int32_t MeasureItem(int32_t index);
  // A choice of the user: the new index, then OnClick, OnChange.
  void Choose(int32_t index);

 private:
  void CloseList(int32_t chosen);
  // The editable style: typed text replaces the selection, OnChange follows.
  void EditText(const std::string& typed);
  // The box inside its edge, the button at its right, and the item (or
  // edit) part left of the button.
  TRect Inner() const;
  TRect Button() const;
  TRect ItemPart() const;
  // The editable style's text line laid out for the caret; the caret
  // position nearest a client x of the edit part, and whether x is on it.
  void PlaceLine(TCanvas& canvas);
  int32_t EditPosition(int32_t x);
  bool OnEditPart(int32_t x) const { return FStyle == TComboBoxStyle::csDropDown && x < Button().Left; }
  TEditSelection FSel;
  TEditLine FLine;
  TMouseSelection FMouse;
  TComboBoxStyle FStyle = TComboBoxStyle::csDropDown;
  platform::TStringList FItems;
  int32_t FItemIndex = -1;
  int32_t FItemHeight = 16;
  int32_t FDropDownCount = 8;
  TComboDropList* FList = nullptr;
  // The list styles' type-ahead: the letters typed in quick succession
  // (upper case) and when the last one came.
  std::u16string FTyped;
  uint32_t FTypedAt = 0;
};

}  // namespace platform::gui
