// Pop-up menus: the component a control opens at a screen point. The menu
// reports its opening through OnPopup, then shows its items (when it has any
// visible ones) in windows of their own (popupmenu.cpp).
// Main menus: a tree of items with captions and shortcuts; a form's main
// menu (the TMainMenu it owns) runs the item of a shortcut pressed on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/component.h"
#include "platform/gui/controls.h"
#include "platform/gui/types.h"

namespace platform::gui {

// A menu item: caption, shortcut (a TShortCut of actnlist.h), enabled,
// visible and checked state, sub-items it owns, OnClick.
class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner) : TComponent(owner) {}
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& c) { FCaption = c; }
  uint16_t ShortCut() const { return FShortCut; }
  void SetShortCut(uint16_t s) { FShortCut = s; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool e) { FEnabled = e; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool c) { FChecked = c; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  // Adds a sub-item with a caption and returns it.
  TMenuItem* Add(const std::string& caption, uint16_t shortCut = 0) {
    FItems.push_back(std::make_unique<TMenuItem>(nullptr));
    FItems.back()->SetCaption(caption);
    FItems.back()->SetShortCut(shortCut);
    return FItems.back().get();
  }
  void Clear() { FItems.clear(); }
  virtual void Click() {
    if (FEnabled && OnClick) OnClick(this);
  }
  // The enabled, visible item (this one or below) of a shortcut, or null.
  TMenuItem* FindShortCut(uint16_t s) {
    if (!FEnabled || !FVisible) return nullptr;
    if (s != 0 && FShortCut == s) return this;
    for (auto& i : FItems)
      if (TMenuItem* hit = i->FindShortCut(s)) return hit;
    return nullptr;
  }

  std::function<void(TObject* Sender)> OnClick;

 private:
  std::string FCaption;
  uint16_t FShortCut = 0;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  std::vector<std::unique_ptr<TMenuItem>> FItems;
};

class TPopupMenuWindow;

// A pop-up menu. Popup raises OnPopup (where the owner enables its items),
// then shows the visible items at the point, a sub-menu beside its item, and
// returns: the menu is non-modal. While it is shown it takes the program's
// mouse and key input: Up and Down move the selection, Right or Return opens
// a sub-menu, Left or Escape closes the innermost one (Escape the menu at
// the top), a letter selects the next item it starts; the mouse selects the
// item under it, a button released over an enabled item chooses it, a button
// pressed outside the menu closes it: the left or middle one goes no further
// (nor do its release and a double click made of it), the right one then is
// the right click of the control under the mouse. A chosen item's OnClick
// runs once the menu has closed. Freeing the menu closes it.
class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;
  TMenuItem& Items() { return FItems; }
  // The control that opened the menu last.
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* c) { FPopupComponent = c; }
  // Opens the menu at the screen point (raises OnPopup). Asked again while
  // the menu is shown, it does nothing.
  virtual void Popup(int32_t x, int32_t y);
  TPoint PopupPoint() const { return FPopupPoint; }
  // Closes the menu (and its sub-menus) without a choice.
  void CloseMenu();
  bool Showing() const { return !FLevels.empty(); }

  // What is shown, for those who drive the menu by input: the open levels
  // (0 the menu itself), each level's window and items, the selected item's
  // index in its parent's Items (-1 none), an item's rectangle in the level
  // window's client coordinates.
  int32_t LevelCount() const { return static_cast<int32_t>(FLevels.size()); }
  TWinControl* LevelWindow(int32_t level) const;
  TMenuItem* LevelItems(int32_t level) const;
  int32_t SelectedIndex(int32_t level) const;
  TRect ItemRect(int32_t level, int32_t index) const;

  std::function<void(TObject* Sender)> OnPopup;
  // Raised when the menu has closed, chosen or not (before the chosen item's OnClick).
  std::function<void(TObject* Sender)> OnClose;

  // The shown menu's view of an input message (screen-wide): true = taken.
  bool HandleInput(MSG& m);

 private:
  void OpenLevel(TMenuItem* items, TPoint at, bool beside, const TRect& parentItem);
  void CloseLevelsAbove(int32_t level);
  void Select(int32_t level, int32_t index);
  // Opens the sub-menu of the selected item of a level; selectFirst for the keyboard.
  bool OpenSubMenu(int32_t level, bool selectFirst);
  void Choose(TMenuItem* item);
  void Finish();
  // The level and item at a screen point; false when outside every level.
  bool HitTest(TPoint screen, int32_t& level, int32_t& index) const;

  TMenuItem FItems{nullptr};
  TComponent* FPopupComponent = nullptr;
  TPoint FPopupPoint;
  std::vector<std::unique_ptr<TPopupMenuWindow>> FLevels;
  std::function<bool(MSG&)> FPreviousHook;
};

class TMainMenu : public TComponent {
 public:
  explicit TMainMenu(TComponent* owner) : TComponent(owner), FItems(nullptr) {}
  TMenuItem& Items() { return FItems; }
  // Clicks the item of the shortcut; true when there was one.
  bool IsShortCut(uint16_t s) {
    for (int32_t i = 0; i < FItems.Count(); ++i)
      if (TMenuItem* hit = FItems.Items(i)->FindShortCut(s)) {
        hit->Click();
        return true;
      }
    return false;
  }

 private:
  TMenuItem FItems;
};

}  // namespace platform::gui
