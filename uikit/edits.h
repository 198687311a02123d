// The kit's one-line text edit and the two combo controls built on it: the
// combo list (an edit with a separate drop-down list box) and the combo box
// (items, a hot button and an owner-drawn drop-down list).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/editline.h"
#include "platform/gui/editselection.h"
#include "uikit/popups.h"

namespace uikit {

using platform::gui::TColor;
using platform::gui::TComponent;
using platform::gui::TRect;

// A one-line edit: text (CP1252), caret and selection, read-only state and
// the change notification. A left click (on the text or on the frame round
// it) focuses it and puts the caret at the character boundary nearest the
// mouse; dragging selects from there, a double click selects the word
// clicked. While focused it shows the caret and the selection; a text wider
// than the edit scrolls sideways to keep the caret in view.
class TltEdit : public platform::gui::TCustomControl {
 public:
  explicit TltEdit(TComponent* owner);

  void SetText(const std::string& text) override;
  int32_t SelStart() const { return FSel.Start; }
  int32_t SelLength() const { return FSel.Length; }
  void SetSelStart(int32_t value);
  void SetSelLength(int32_t value);
  void SelectAll();
  std::string SelText() const;
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  bool HasBorder() const { return FBorder; }
  void SetBorder(bool value);
  // The rectangle the text is drawn in.
  TRect EditRect() const { return FEditRect; }
  void SetEditRectangle(const TRect& r) { FEditRect = r; }
  // The caret position (0 to the text's length) nearest a client x, in the
  // text as it is painted (scrolled or not).
  int32_t PositionAt(int32_t x);
  void Dispatch(platform::TMessage& message) override;

  platform::gui::TNotifyEvent OnChange;

 protected:
  // Runs OnChange.
  virtual void Change();
  // The text as painted (a masked field shows something else than its text).
  virtual std::string DisplayText() const { return Text(); }
  // How the painted text sits in the edit rectangle.
  virtual platform::gui::TAlignment TextAlignment() const { return platform::gui::TAlignment::taLeftJustify; }
  // The width kept free at the right for a button: the edit rectangle ends
  // before it, so a scrolled text and its caret never go under the button.
  virtual int32_t ButtonSpace() const { return 0; }
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(platform::gui::TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void Paint() override;
  // Paints the text line of the edit rectangle through draw (in the canvas
  // font, which the caller has set), then, while focused, the selection or
  // the caret; the one way every edit of the kit shows its text.
  void PaintLine(const platform::gui::TEditLine::TDrawText& draw);
  void Resize() override;
  // Replaces the selection by text (typing).
  void ReplaceSelection(const std::string& text);
  // A drop-down of this control is shown in the control's parent, which frees it with its other children:
  // the slot then lets it go instead of freeing it again.
  template <class T>
  void WatchDropDown(std::unique_ptr<T>& slot) {
    FreeNotification(slot.get());
    FDropDowns.push_back([&slot](TComponent* gone) {
      if (slot.get() == gone) (void)slot.release();
    });
  }
  void Notification(TComponent* component, platform::gui::TOperation operation) override;

 private:
  std::vector<std::function<void(TComponent*)>> FDropDowns;
  platform::gui::TEditSelection FSel;
  bool FReadOnly = false;
  bool FModified = false;
  // Lays the painted text out for the caret (the moving end of a drag).
  void PlaceLine(platform::gui::TCanvas& canvas, const std::string& shown);
  platform::gui::TMouseSelection FMouse;
  platform::gui::TEditLine FLine;
  bool FBorder = true;
  TRect FEditRect;
};

using TComboSelectEvent = std::function<void(platform::gui::TObject* Sender, int32_t Index)>;

// The edit with a separate drop-down list of texts.
class TLTComboList : public TltEdit {
 public:
  explicit TLTComboList(TComponent* owner);
  ~TLTComboList() override;

  std::vector<std::string>& Items() { return FItems; }
  bool AutoDropDown() const { return FAutoDropDown; }
  void SetAutoDropDown(bool value) { FAutoDropDown = value; }
  bool AutoDropDownWidth() const { return FAutoDropDownWidth; }
  void SetAutoDropDownWidth(bool value) { FAutoDropDownWidth = value; }
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool TextChanged() const { return FTextChanged; }
  // Shows the list when hidden (never hides it).
  void ShowList(bool unused = true);
  void HideList();
  bool ListShowing() const;
  TltListBox* List() const { return FList.get(); }
  // Fills the list from the items in the edit's font and brings it to the front.
  void PrepareList();
  // Sets the edit's text rectangle by the border and the button.
  virtual void SetEditRect(TRect& r);
  virtual void DoSelect(platform::gui::TObject* Sender, int32_t Index);
  // A point on the button part (client coordinates).
  bool OverButton(int32_t x) const { return x >= ClientWidth() - FButtonWidth; }

  TComboSelectEvent OnItemSelected;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Change() override;
  void Paint() override;
  void MouseMove(platform::gui::TShiftState shift, int32_t x, int32_t y) override;
  int32_t ButtonSpace() const override { return FButtonWidth; }

 private:
  void ListClicked();
  std::vector<std::string> FItems;
  std::unique_ptr<TltListBox> FList;
  bool FAutoDropDown = false;
  bool FAutoDropDownWidth = true;
  bool FTextChanged = false;
  int32_t FButtonWidth = 17;
  platform::gui::TCursor FSavedCursor = platform::gui::crDefault;
  bool FCursorSaved = false;
};

// The combo box: items, a hot button and a drop-down list; style 2 is list only.
class TLTCustomComboBox : public TltEdit {
 public:
  explicit TLTCustomComboBox(TComponent* owner);
  ~TLTCustomComboBox() override;

  std::vector<std::string>& Items() { return FItems; }
  // A text set by the program is the accepted one.
  void SetText(const std::string& text) override;
  int32_t IndexOf(const std::string& text) const;
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t index);
  uint8_t Style() const { return FStyle; }
  void SetStyle(uint8_t style);
  bool ListOnly() const { return FListOnly; }
  bool AutoItemHeight() const { return FAutoItemHeight; }
  void SetAutoItemHeight(bool value) { FAutoItemHeight = value; }
  bool DroppedDown() const { return FDroppedDown; }
  void SetDroppedDown(bool value);
  bool AutoDropDown() const { return FAutoDropDown; }
  void SetAutoDropDown(bool value) { FAutoDropDown = value; }
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool OverButton(int32_t x) const { return x >= ClientWidth() - FButtonWidth; }
  // Look: 0 classic, 1 flat; takes the look's selection and border colours.
  uint8_t AppearanceStyle() const { return FAppearanceStyle; }
  void SetAppearanceStyle(uint8_t value);
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor value);
  TColor BorderHotColor() const { return FBorderHotColor; }
  void SetBorderHotColor(TColor value);
  TColor SelectionColor() const { return FSelectionColor; }
  // Draws the button part at once.
  void RedrawFrame();
  TltListBox* List() const { return FList.get(); }

  platform::gui::TNotifyEvent OnSelect;
  platform::gui::TNotifyEvent OnCloseUp;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Paint() override;
  void MouseMove(platform::gui::TShiftState shift, int32_t x, int32_t y) override;
  void KeyPress(char16_t& key) override;
  int32_t ButtonSpace() const override { return FButtonWidth; }
  // The selection notification.
  virtual void Select();

 private:
  void ListClicked();
  std::vector<std::string> FItems;
  std::unique_ptr<TltListBox> FList;
  int32_t FItemIndex = -1;
  uint8_t FStyle = 0;
  bool FListOnly = false;
  bool FAutoItemHeight = true;
  bool FDroppedDown = false;
  bool FAutoDropDown = false;
  int32_t FButtonWidth = 18;
  uint8_t FAppearanceStyle = 0;
  TColor FBorderColor;
  TColor FBorderHotColor;
  TColor FSelectionColor;
  std::string FAccepted;
  platform::gui::TCursor FSavedCursor = platform::gui::crDefault;
  bool FCursorSaved = false;
};

// A colour lightened towards white by amount (0..255) on each RGB channel;
// system colours are resolved first.
TColor LightenColor(TColor color, int32_t amount);

}  // namespace uikit
