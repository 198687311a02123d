// The drag image: a translucent picture that follows the mouse while nodes
// or a header column are dragged. It keeps a copy of the screen under the
// picture, blends the picture onto it and shows the result in a top-most
// window without activation; small moves keep what stays covered and sample
// only the newly covered strips.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/controls.h"
#include "platform/gui/graphics.h"
#include "platform/gui/ole.h"

namespace treeview {

class TBaseLatticeTree;

enum class TLTDragMoveRestriction : uint8_t { dmrNone, dmrHorizontalOnly, dmrVerticalOnly };
using TLTDragImageStates = uint8_t;
inline constexpr TLTDragImageStates disHidden = 1, disInDrag = 2, disPrepared = 4, disSystemSupport = 8;

class TLTDragImage {
 public:
  explicit TLTDragImage(TBaseLatticeTree* owner);
  ~TLTDragImage();
  TLTDragImage(const TLTDragImage&) = delete;
  TLTDragImage& operator=(const TLTDragImage&) = delete;

  // The picture, its top-left on the screen and the hot spot (screen).
  void PrepareDrag(platform::gui::TBitmap& picture, platform::gui::TPoint imagePosition,
                   platform::gui::TPoint hotSpot, const platform::gui::PDataObject& dataObject);
  void ShowDragImage();
  void HideDragImage();
  void EndDrag();
  // Moves the picture by the change of the hot spot; false when nothing is to do.
  bool DragTo(platform::gui::TPoint p, bool forceRepaint);
  // The tree changed under the picture: the part of r (the tree's client
  // coordinates) under the picture is painted again into the back image
  // from the tree itself, with withNonClient also its frame and header (as
  // the tree prints them), and with reshow the picture is drawn again.
  void RecaptureBackground(TBaseLatticeTree* tree, const platform::gui::TRect& r, bool withNonClient, bool reshow);
  // The copy of what lies under the picture (empty outside a drag).
  platform::gui::TBitmap* BackImage() { return FBackImage.get(); }
  bool WillMove(platform::gui::TPoint p) const;
  platform::gui::TRect GetDragImageRect() const;
  bool Visible() const { return FStates == (disInDrag | disPrepared); }
  TLTDragImageStates States() const { return FStates; }

  uint8_t Transparency() const { return FTransparency; }
  void SetTransparency(uint8_t value) { FTransparency = value; }
  int8_t PreBlendBias() const { return FPreBlendBias; }
  void SetPreBlendBias(int8_t value) { FPreBlendBias = value; }
  int8_t PostBlendBias() const { return FPostBlendBias; }
  void SetPostBlendBias(int8_t value) { FPostBlendBias = value; }
  bool Fade() const { return FFade; }
  void SetFade(bool value) { FFade = value; }
  TLTDragMoveRestriction MoveRestriction() const { return FRestriction; }
  void SetMoveRestriction(TLTDragMoveRestriction value) { FRestriction = value; }
  platform::gui::TColor ColorKey() const { return FColorKey; }
  void SetColorKey(platform::gui::TColor value) { FColorKey = value; }
  // The picture with its computed alpha channel (empty outside a drag).
  platform::gui::TBitmap* DragImage() { return FDragImage.get(); }
  platform::gui::TBitmap* AlphaImage() { return FAlphaImage.get(); }
  platform::gui::TPoint ImagePosition() const { return FImagePosition; }
  platform::gui::TPoint LastPosition() const { return FLastPosition; }
  // The window the picture is shown in while visible.
  platform::gui::TWinControl* Window() const;

 private:
  void MakeAlphaChannel();
  void InternalShowDragImage();
  TBaseLatticeTree* FOwner;
  std::unique_ptr<platform::gui::TBitmap> FBackImage, FAlphaImage, FDragImage;
  platform::gui::TPoint FImagePosition, FLastPosition;
  uint8_t FTransparency = 128;
  int8_t FPreBlendBias = 0, FPostBlendBias = 0;
  bool FFade = false;
  TLTDragMoveRestriction FRestriction = TLTDragMoveRestriction::dmrNone;
  platform::gui::TColor FColorKey = platform::gui::clNone;
  TLTDragImageStates FStates = 0;
  std::unique_ptr<platform::gui::TCustomControl> FWindow;
};

}  // namespace treeview
