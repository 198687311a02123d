// Pop-up menus: the component a control opens at a screen point. The menu
// reports its opening through OnPopup; the items themselves are the owner's.
// Main menus: a tree of items with captions and shortcuts; a form's main
// menu (the TMainMenu it owns) runs the item of a shortcut pressed on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/component.h"
#include "platform/gui/types.h"

namespace platform::gui {

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* owner) : TComponent(owner) {}
  // The control that opened the menu last.
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* c) { FPopupComponent = c; }
  // Opens the menu at the screen point (raises OnPopup).
  virtual void Popup(int32_t x, int32_t y) {
    FPopupPoint = TPoint{x, y};
    if (OnPopup) OnPopup(this);
  }
  TPoint PopupPoint() const { return FPopupPoint; }

  std::function<void(TObject* Sender)> OnPopup;

 private:
  TComponent* FPopupComponent = nullptr;
  TPoint FPopupPoint;
};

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
