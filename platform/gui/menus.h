// Pop-up menus: the component a control opens at a screen point. The menu
// reports its opening through OnPopup; the items themselves are the owner's.
#pragma once

#include <functional>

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

}  // namespace platform::gui
