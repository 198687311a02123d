// The kit's small pop-up controls the tree uses: the pop-up tool window with
// a caption bar and either a text edit (kind 0) or two date/time values with
// check boxes (kind 1), and a list box of texts with attached objects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"

namespace uikit {

using platform::gui::TBitmap;
using platform::gui::TComponent;
using platform::gui::TMouseButton;
using platform::gui::TObject;
using platform::gui::TShiftState;

class TltPopupWindow;
using TPopupNotifyEvent = std::function<void(TltPopupWindow* Sender)>;
using TPopupKeyEvent = std::function<void(TltPopupWindow* Sender, uint16_t& Key, TShiftState Shift)>;
using TPopupMouseEvent =
    std::function<void(TltPopupWindow* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TPopupMouseMoveEvent = std::function<void(TltPopupWindow* Sender, TShiftState Shift, int32_t X, int32_t Y)>;

class TltPopupWindow : public platform::gui::TCustomControl {
 public:
  enum TPopupKind : uint8_t { pkEdit = 0, pkDateTime = 1 };
  TltPopupWindow(TComponent* owner, uint8_t kind);
  ~TltPopupWindow() override;

  uint8_t Kind() const { return FKind; }
  // Places and shows the window; a window that was hidden focuses its edit.
  void Popup(int32_t x, int32_t y, int32_t width, int32_t height);
  // Lays out the caption bar and the rows for a caption bar height.
  void ArrangeControls(int32_t captionHeight);
  int32_t CaptionHeight() const { return FCaptionHeight; }
  void SetCaptionPicture(const TBitmap* bitmap);
  // The window the pop-up belongs to (its parent form).
  void SetParentForm(platform::gui::TWinControl* form) { FParentForm = form; }
  platform::gui::TWinControl* ParentForm() const { return FParentForm; }

  // The edit's text (empty for the date/time kind); setting it runs the change.
  std::u16string GetEditText() const;
  void SetEditText(const std::u16string& text);
  // Selects the edit's whole text and focuses it.
  void SelectAllText();
  bool AllTextSelected() const { return FAllSelected; }
  // The first picker's date plus the second's time; an unchecked picker counts 0.
  double GetDateTime() const;
  void SetDate(double date, bool checked);
  void SetTime(double time, bool checked);
  // The close button.
  void CloseClick();

  TPopupNotifyEvent OnCloseClick;
  TPopupKeyEvent OnEditKeyDown;
  TPopupKeyEvent OnEditKeyUp;
  TPopupNotifyEvent OnEditChange;
  TPopupMouseMoveEvent OnEditMouseMove;
  TPopupMouseEvent OnEditMouseDown;
  TPopupMouseEvent OnEditMouseUp;

 protected:
  void Paint() override;
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;

 private:
  uint8_t FKind;
  bool FDestroying = false;
  int32_t FCaptionHeight = -1;
  bool FAllSelected = false;
  std::u16string FText;
  double FDate = 0, FTime = 0;
  bool FDateChecked = false, FTimeChecked = false;
  std::unique_ptr<TBitmap> FPicture;
  platform::gui::TWinControl* FParentForm = nullptr;
};

// A list of texts, each with an object the list shares; one item selected.
class TltListBox : public platform::gui::TCustomControl {
 public:
  explicit TltListBox(TComponent* owner);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::u16string& Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)).Text; }
  std::shared_ptr<TObject> Objects(int32_t index) const { return FItems.at(static_cast<size_t>(index)).Object; }
  void Add(const std::u16string& text, std::shared_ptr<TObject> object = nullptr);
  void Clear();
  // -1 = none; an index out of range selects nothing.
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t index);
  int32_t ItemHeight() const;
  // The item at a client y, or -1.
  int32_t ItemAtPos(int32_t y) const;
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t value) { FMaxHeight = value; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t value) { FTag = value; }
  // The pixel width of the widest item in the list's font.
  int32_t WidestItem();
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void KeyDown(uint16_t& key, TShiftState shift) override;

 private:
  struct TItem {
    std::u16string Text;
    std::shared_ptr<TObject> Object;
  };
  std::vector<TItem> FItems;
  int32_t FItemIndex = -1;
  int32_t FMaxHeight = 0;
  int32_t FTag = 0;
};

}  // namespace uikit
