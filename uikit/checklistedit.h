// The edit with a drop-down check list: its text names the checked items,
// and setting the text checks exactly the items it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "uikit/edits.h"

namespace uikit {

// The items of a check list; its text names the checked items, separated by
// the delimiter.
class TCheckListText {
 public:
  explicit TCheckListText(std::vector<std::u16string> items = {}, char16_t delimiter = u',')
      : FItems(std::move(items)), FChecked(FItems.size(), false), FDelimiter(delimiter) {}
  // Checks exactly the items named in the text (blanks around names ignored).
  void SetText(const std::u16string& text);
  std::u16string Text() const;
  bool Checked(size_t index) const { return index < FChecked.size() && FChecked[index]; }
  void SetChecked(size_t index, bool value) {
    if (index < FChecked.size()) FChecked[index] = value;
  }
  size_t Count() const { return FItems.size(); }
  const std::u16string& Item(size_t index) const { return FItems.at(index); }
  void SetItems(std::vector<std::u16string> items);
  char16_t Delimiter() const { return FDelimiter; }
  // The first load checks the named items and hands the caller "[text]";
  // later loads leave the caller's text alone.
  void LoadCellText(std::u16string& text, bool& textLoaded);

 private:
  std::vector<std::u16string> FItems;
  std::vector<bool> FChecked;
  char16_t FDelimiter;
};

// The drop-down list of the check-list edit: one check box per item and a
// current item; a click on an item toggles it.
class TltCheckListBox : public platform::gui::TCustomControl {
 public:
  TltCheckListBox(TComponent* owner, TCheckListText& items);
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t index);
  int32_t ItemHeight();
  int32_t ItemAtPos(int32_t y);
  platform::gui::TNotifyEvent OnToggle;

 protected:
  void Paint() override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;

 private:
  TCheckListText& FItems;
  int32_t FItemIndex = -1;
};

class TCheckListEdit : public TltEdit {
 public:
  explicit TCheckListEdit(TComponent* owner);
  ~TCheckListEdit() override;

  void SetItems(std::vector<std::u16string> items);
  TCheckListText& CheckList() { return FChecks; }
  bool Checked(size_t index) const { return FChecks.Checked(index); }
  // The user's toggle: the text then names the checked items.
  void Toggle(size_t index);
  // Shows the text as given and checks the items it names.
  void SetText(const std::string& text) override;
  void SetCheckText(const std::u16string& text);
  std::u16string CheckText() const;
  // Checks the items named by a cell text loaded first and brackets it.
  void LoadCellText(std::u16string& text, bool& textLoaded);
  bool DroppedDown() const;
  void SetDroppedDown(bool value);
  TltCheckListBox* List() const { return FList.get(); }
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool OverButton(int32_t x) const { return x >= ClientWidth() - FButtonWidth; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }

  void Dispatch(platform::TMessage& message) override;

 protected:
  // The list's keys: Down opens the list or moves on, Up moves back, Space
  // toggles the current item, Return and Escape close the list. True when
  // the key was taken.
  virtual bool ListKey(uint16_t key);
  void Paint() override;
  int32_t ButtonSpace() const override { return FButtonWidth; }

 private:
  TCheckListText FChecks;
  std::unique_ptr<TltCheckListBox> FList;
  int32_t FButtonWidth = 17;
  bool FAutoSize = true;
};

}  // namespace uikit
