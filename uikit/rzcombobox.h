// The framed combo box of the suite's forms: an edit part, items and a
// drop-down list, in five styles; picking an item reports a click and a
// change, closing the list a close-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uikit/edits.h"
#include "uikit/popups.h"
#include "uikit/repaint.h"

namespace uikit {

// csDropDown: editable text and a list; csSimple: editable, no drop-down;
// the others show the chosen item only.
enum class TComboStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TRzComboBox : public TltEdit {
 public:
  explicit TRzComboBox(TComponent* owner);
  ~TRzComboBox() override;

  std::vector<std::string>& Items() { return FItems; }
  int32_t IndexOf(const std::string& text) const;
  int32_t ItemIndex() const { return FItemIndex; }
  // Selects an item and shows its text; -1 or an index out of range selects none.
  void SetItemIndex(int32_t index);
  TComboStyle Style() const { return FStyle; }
  void SetStyle(TComboStyle style);
  bool Editable() const { return FStyle == TComboStyle::csDropDown || FStyle == TComboStyle::csSimple; }
  bool DroppedDown() const;
  void SetDroppedDown(bool value);
  bool AllowEdit() const { return FAllowEdit; }
  void SetAllowEdit(bool value) { FAllowEdit = value; }
  bool AutoDropDown() const { return FAutoDropDown; }
  void SetAutoDropDown(bool value) { FAutoDropDown = value; }
  bool BeepOnInvalidKey() const { return FBeepOnInvalidKey; }
  void SetBeepOnInvalidKey(bool value) { FBeepOnInvalidKey = value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor value) { SetRepainting(*this, FFrameColor, value); }
  uint8_t FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(uint8_t value) { SetRepainting(*this, FFrameStyle, value); }
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value) { SetRepainting(*this, FFrameVisible, value); }
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool OverButton(int32_t x) const { return x >= ClientWidth() - FButtonWidth; }
  TltListBox* List() const { return FList.get(); }

  platform::gui::TNotifyEvent OnDropDown;
  platform::gui::TNotifyEvent OnCloseUp;
  void Dispatch(platform::TMessage& message) override;

 protected:
  // Opens the list (fires OnDropDown first).
  virtual void DropDown();
  // The user picked item index: its text is shown, then Click and Change.
  void PickItem(int32_t index);
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void Paint() override;
  int32_t ButtonSpace() const override { return FStyle == TComboStyle::csSimple ? 0 : FButtonWidth; }

 private:
  std::vector<std::string> FItems;
  std::unique_ptr<TltListBox> FList;
  int32_t FItemIndex = -1;
  TComboStyle FStyle = TComboStyle::csDropDown;
  bool FAllowEdit = true;
  bool FAutoDropDown = false;
  bool FBeepOnInvalidKey = true;
  bool FAutoSize = true;
  TColor FFrameColor;
  uint8_t FFrameStyle = 0;
  bool FFrameVisible = false;
  int32_t FButtonWidth = 17;
};

}  // namespace uikit
