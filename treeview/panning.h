// The floating window of wheel panning: a small picture at the point where
// the middle button went down, shaped to the picture, shown without taking
// the activation while the tree pans.
#pragma once

#include <memory>

#include "platform/gui/controls.h"
#include "platform/gui/graphics.h"

namespace treeview {

// The panning pictures, 32 x 32, clFuchsia where the window is see-through:
// "LT_MOVEALL" (four arrows), "LT_MOVEEW" (left and right), "LT_MOVENS" (up
// and down). Any other name gives the up-and-down picture.
std::unique_ptr<platform::gui::TBitmap> PanningPicture(const char* name);

// The part of a picture that is not the key colour, row by row.
platform::gui::TRegion PictureRegion(platform::gui::TBitmap& picture, platform::gui::TColor key);

class TPanningWindow : public platform::gui::TCustomControl {
 public:
  // A pop-up tool window owned by `owner` (a window of the program).
  TPanningWindow(platform::gui::TWinControl* owner, const char* pictureName);
  const char* PictureName() const { return FPictureName; }
  platform::gui::TBitmap& Picture() { return *FPicture; }
  // Shows the window centred on a screen point, without activation.
  void ShowAt(platform::gui::TPoint screenPoint);

 protected:
  void CreateParams(platform::gui::TCreateParams& params) override;
  void Paint() override;

 private:
  platform::gui::TWinControl* FOwner;
  const char* FPictureName;
  std::unique_ptr<platform::gui::TBitmap> FPicture;
};

}  // namespace treeview
