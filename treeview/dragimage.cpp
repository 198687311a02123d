// The drag image (see dragimage.h).
#include "treeview/dragimage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gui/winapi.h"
#include "treeview/basetree.h"
#include "treeview/resources.h"

namespace treeview {

using namespace platform::gui;

namespace {

// The top-most window without activation that shows the blended picture.
class TDragImageWindow : public TCustomControl {
 public:
  // The bitmap is borrowed. It is the drag image's FAlphaImage, which must outlive this window;
  // EndDrag therefore destroys the window first.
  explicit TDragImageWindow(TBitmap* content) : TCustomControl(nullptr), FContent(content) { SetVisible(false); }
  void SetContent(TBitmap* content) { FContent = content; }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    // The styles are assigned, not added, so nothing the base class chose remains. Without a
    // parent the popup is placed in screen coordinates.
    params.Style = WS_POPUP;
    // The mouse goes through to the windows under the picture.
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
    params.WndParent = 0;
  }
  void Paint() override {
    // The content already includes the background blended in, so a plain copy is enough and the
    // window itself needs no transparency.
    if (FContent) BitBlt(Canvas(), 0, 0, FContent->Width(), FContent->Height(), &FContent->Canvas(), 0, 0, SRCCOPY);
  }

 private:
  TBitmap* FContent;
};

}  // namespace

TLTDragImage::TLTDragImage(TBaseLatticeTree* owner) : FOwner(owner) {}

TLTDragImage::~TLTDragImage() { EndDrag(); }

TWinControl* TLTDragImage::Window() const { return FWindow.get(); }

void TLTDragImage::PrepareDrag(TBitmap& picture, TPoint imagePosition, TPoint hotSpot, const PDataObject&) {
  // The platform's drag loop has no picture of its own: this object draws it.
  FStates &= ~disSystemSupport;
  // Leaving here skips the flags set at the end, without which ShowDragImage does nothing. An
  // empty picture would also make MakeAlphaChannel divide by zero.
  if (!AlphaBlendAvailable() || picture.Width() <= 0 || picture.Height() <= 0) return;
  FLastPosition = hotSpot;
  int32_t w = picture.Width(), h = picture.Height();
  FBackImage = std::make_unique<TBitmap>(w, h);
  FAlphaImage = std::make_unique<TBitmap>(w, h);
  FDragImage = std::make_unique<TBitmap>(w, h);
  // ScanLine is read and written as one 32-bit value per pixel, with the alpha in the top byte.
  for (TBitmap* b : {FBackImage.get(), FAlphaImage.get(), FDragImage.get()}) b->SetPixelFormat(TPixelFormat::pf32bit);
  if (FPreBlendBias != 0)
    AlphaBlend(&picture.Canvas(), FDragImage->Canvas(), TRect(0, 0, w, h), TPoint(0, 0), TBlendMode::bmConstantAlpha,
               255, FPreBlendBias);
  else
    BitBlt(FDragImage->Canvas(), 0, 0, w, h, &picture.Canvas(), 0, 0, SRCCOPY);
  // The key is compared with the picture as given, before any bias.
  MakeAlphaChannel();
  // Has to follow MakeAlphaChannel, which overwrites the alpha of every pixel. Pixels in the key
  // colour get alpha 0 and so drop out of the per-pixel blend.
  if (FColorKey != clNone) {
    TColor key = ColorToRGB(FColorKey);
    // A TColor has red in its lowest byte, a pixel has blue there, so the two are swapped: key
    // 0xFF8040 becomes 0x4080FF.
    uint32_t keyRgb = (key & 0xFF) << 16 | (key & 0xFF00) | ((key >> 16) & 0xFF);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if ((picture.ScanLine(y)[x] & 0xFFFFFF) == keyRgb) FDragImage->ScanLine(y)[x] &= 0x00FFFFFF;
  }
  FImagePosition = imagePosition;
  // The picture starts hidden; ShowDragImage requires this very combination of flags.
  FStates |= disHidden | disInDrag | disPrepared;
}

// Fades the picture from its centre outwards by 255 * exp(-8d), d being the distance divided by
// the longer side. In a 100 x 50 picture the pixel (50, 25) has d = 0 and alpha 255, while (0, 25)
// has d = 0.5 and alpha 5.
void TLTDragImage::MakeAlphaChannel() {
  int32_t w = FDragImage->Width(), h = FDragImage->Height();
  // A double, so that the divisions below keep their fractions; in integers nearly all distances
  // would become 0.
  double m = std::max(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* row = FDragImage->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      double dx = (x - w / 2) / m, dy = (y - h / 2) / m;
      double d = std::sqrt(dx * dx + dy * dy);
      auto alpha = static_cast<uint32_t>(std::lround(255.0 * std::exp(-8.0 * d)));
      row[x] = (row[x] & 0x00FFFFFF) | (alpha << 24);
    }
  }
}

void TLTDragImage::InternalShowDragImage() {
  int32_t w = FBackImage->Width(), h = FBackImage->Height();
  // Each blend starts from a fresh copy, so FBackImage stays free of the picture and can be reused
  // for the next move.
  BitBlt(FAlphaImage->Canvas(), 0, 0, w, h, &FBackImage->Canvas(), 0, 0, SRCCOPY);
  // The alpha made by MakeAlphaChannel counts only with a fade or a colour key; otherwise the
  // whole picture gets the one transparency value.
  bool perPixel = FFade || FColorKey != clNone;
  AlphaBlend(&FDragImage->Canvas(), FAlphaImage->Canvas(), TRect(0, 0, w, h), TPoint(0, 0),
             perPixel ? TBlendMode::bmMasterAlpha : TBlendMode::bmConstantAlpha, FTransparency, FPostBlendBias);
  if (!FWindow) FWindow = std::make_unique<TDragImageWindow>(FAlphaImage.get());
  FWindow->SetBounds(FImagePosition.X, FImagePosition.Y, w, h);
  FWindow->HandleNeeded();
  SetWindowPos(FWindow->Handle(), 0, FImagePosition.X, FImagePosition.Y, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  FWindow->SetVisible(true);
  InvalidateRect(FWindow->Handle(), nullptr, false);
  // Paints at once instead of waiting for the next paint message, so the picture keeps up with the
  // mouse.
  UpdateWindow(FWindow->Handle());
}

void TLTDragImage::ShowDragImage() {
  // Compares the whole set, not single bits: a picture that is already showing or was not prepared
  // is left as it is.
  if (FStates != (disHidden | disInDrag | disPrepared)) return;
  FStates &= ~disHidden;
  TRect screen(FImagePosition.X, FImagePosition.Y, FImagePosition.X + FBackImage->Width(),
               FImagePosition.Y + FBackImage->Height());
  // The fill comes before the screen copy, so any pixel the copy leaves out has the tree's colour,
  // or the window colour without an owner.
  FBackImage->Canvas().Brush().SetColor(FOwner ? FOwner->Color() : clWindow);
  FBackImage->Canvas().FillRect(TRect(0, 0, screen.Width(), screen.Height()));
  // The screen is sampled while the window is still hidden; afterwards the sample would contain
  // the picture itself.
  CopyFromScreen(FBackImage->Canvas(), 0, 0, screen);
  InternalShowDragImage();
}

void TLTDragImage::HideDragImage() {
  if (!Visible()) return;
  FStates |= disHidden;
  if (FWindow && FWindow->HandleAllocated()) ShowWindow(FWindow->Handle(), SW_HIDE);
  if (FWindow) FWindow->SetVisible(false);
}

void TLTDragImage::EndDrag() {
  // The window goes before the bitmaps because it paints from FAlphaImage. With nothing showing
  // the resets do no harm, so the destructor can call this after a finished drag.
  HideDragImage();
  FStates &= ~(disInDrag | disPrepared);
  FWindow.reset();
  FBackImage.reset();
  FAlphaImage.reset();
  FDragImage.reset();
}

// Refreshes the saved background after the tree changed beneath the picture; without it the next
// blend would show the old content. The tree paints into the back image because the screen there
// shows the drag window. r is in client coordinates.
void TLTDragImage::RecaptureBackground(TBaseLatticeTree* tree, const TRect& r, bool withNonClient, bool reshow) {
  if (!Visible() || !tree || !tree->HandleAllocated()) return;
  TPoint origin = tree->ClientToScreen(TPoint(0, 0));
  TRect image = GetDragImageRect();
  auto intersect = [](const TRect& a, const TRect& b) {
    return TRect(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom));
  };
  bool painted = false;
  TRect screen(r.Left + origin.X, r.Top + origin.Y, r.Right + origin.X, r.Bottom + origin.Y);
  TRect part = intersect(screen, image);
  if (part.Right > part.Left && part.Bottom > part.Top) {
    // Content coordinates are client coordinates minus the scroll offsets.
    TRect window(part.Left - origin.X - tree->OffsetX(), part.Top - origin.Y - tree->OffsetY(),
                 part.Right - origin.X - tree->OffsetX(), part.Bottom - origin.Y - tree->OffsetY());
    // With r (0, 0, 200, 20), the client origin at (300, 100), the image from (350, 90) to (450,
    // 130) and a vertical offset of -40, the part is (350, 100, 450, 120), the window (50, 40,
    // 150, 60) and the target (0, 10).
    TPoint target(part.Left - image.Left, part.Top - image.Top);
    tree->PaintTree(FBackImage->Canvas(), window, target,
                    ipBackground | ipColumnColor | ipFocusRect | ipSelection | ipDropMark | ipGridLines,
                    TPixelFormat::pf32bit);
    painted = true;
  }
  if (withNonClient) {
    // The frame and the header as the tree prints them, where they lie under the picture.
    TRect frame;
    GetWindowRect(tree->Handle(), frame);
    TRect covered = intersect(frame, image);
    if (covered.Right > covered.Left && covered.Bottom > covered.Top) {
      // Holds the whole window frame, so positions in it are relative to the frame's corner,
      // whereas those in the back image are relative to the picture's.
      TBitmap print(frame.Width(), frame.Height());
      print.SetPixelFormat(TPixelFormat::pf32bit);
      print.Canvas().Brush().SetColor(tree->Color());
      print.Canvas().FillRect(TRect(0, 0, frame.Width(), frame.Height()));
      platform::SendMessage(tree->Handle(), WM_PRINT, reinterpret_cast<platform::WPARAM>(&print.Canvas()),
                            PRF_NONCLIENT);
      TRect client(origin.X, origin.Y, origin.X + tree->ClientWidth(), origin.Y + tree->ClientHeight());
      // The strips of the covered part outside the client area: above, below, left, right of it.
      TRect strips[4] = {TRect(covered.Left, covered.Top, covered.Right, std::min(covered.Bottom, client.Top)),
                         TRect(covered.Left, std::max(covered.Top, client.Bottom), covered.Right, covered.Bottom),
                         TRect(covered.Left, std::max(covered.Top, client.Top), std::min(covered.Right, client.Left),
                               std::min(covered.Bottom, client.Bottom)),
                         TRect(std::max(covered.Left, client.Right), std::max(covered.Top, client.Top),
                               covered.Right, std::min(covered.Bottom, client.Bottom))};
      for (const TRect& s : strips) {
        // A side of the frame the picture does not touch yields an empty or inverted rectangle,
        // which is skipped.
        if (s.Right <= s.Left || s.Bottom <= s.Top) continue;
        BitBlt(FBackImage->Canvas(), s.Left - image.Left, s.Top - image.Top, s.Width(), s.Height(), &print.Canvas(),
               s.Left - frame.Left, s.Top - frame.Top, SRCCOPY);
        painted = true;
      }
    }
  }
  // Blends again only if some background really changed.
  if (reshow && painted) InternalShowDragImage();
}

TRect TLTDragImage::GetDragImageRect() const {
  if (!Visible()) return TRect();
  return TRect(FImagePosition.X, FImagePosition.Y, FImagePosition.X + FBackImage->Width(),
               FImagePosition.Y + FBackImage->Height());
}

bool TLTDragImage::WillMove(TPoint p) const {
  if (!Visible()) return false;
  // A restricted drag looks at its free axis alone, so movement across it does not count, matching
  // what DragTo does.
  switch (FRestriction) {
    case TLTDragMoveRestriction::dmrHorizontalOnly: return p.X != FLastPosition.X;
    case TLTDragMoveRestriction::dmrVerticalOnly: return p.Y != FLastPosition.Y;
    default: return p.X != FLastPosition.X || p.Y != FLastPosition.Y;
  }
}

bool TLTDragImage::DragTo(TPoint p, bool forceRepaint) {
  // Old minus new: a move 5 to the right gives dx = -5, and subtracting it moves the image
  // position by +5.
  int32_t dx = FLastPosition.X - p.X, dy = FLastPosition.Y - p.Y;
  if (FRestriction == TLTDragMoveRestriction::dmrHorizontalOnly) dy = 0;
  if (FRestriction == TLTDragMoveRestriction::dmrVerticalOnly) dx = 0;
  if (dx == 0 && dy == 0 && !forceRepaint) return false;
  if (Visible()) {
    int32_t w = FBackImage->Width(), h = FBackImage->Height();
    TPoint newPos(FImagePosition.X - dx, FImagePosition.Y - dy);
    // After a shift by the full width or height no saved background overlaps the new place, so
    // there is nothing to reuse.
    if (std::abs(dx) >= w || std::abs(dy) >= h || forceRepaint) {
      // Everything anew: the window goes, the screen under the new place is sampled.
      if (FWindow && FWindow->HandleAllocated()) ShowWindow(FWindow->Handle(), SW_HIDE);
      // Lets the owner finish its pending painting while the picture is hidden, so the sample
      // shows its current state.
      if (forceRepaint && FOwner && FOwner->HandleAllocated()) UpdateWindow(FOwner->Handle());
      FImagePosition = newPos;
      FBackImage->Canvas().Brush().SetColor(FOwner ? FOwner->Color() : clWindow);
      FBackImage->Canvas().FillRect(TRect(0, 0, w, h));
      CopyFromScreen(FBackImage->Canvas(), 0, 0, TRect(newPos.X, newPos.Y, newPos.X + w, newPos.Y + h));
    } else {
      // What stays covered moves within the back image; the strips the
      // picture now covers come from the screen (the window does not cover them).
      TBitmap kept(w, h);
      BitBlt(kept.Canvas(), 0, 0, w, h, &FBackImage->Canvas(), 0, 0, SRCCOPY);
      // The background shifts against the movement, so each saved pixel stays over the same screen
      // point. Reading from the separate copy keeps source and target from overlapping.
      BitBlt(FBackImage->Canvas(), dx, dy, w, h, &kept.Canvas(), 0, 0, SRCCOPY);
      FImagePosition = newPos;
      int32_t a = std::abs(dx), b = std::abs(dy);
      if (dx != 0) {
        // Moving right uncovers a strip at the right edge, moving left one at the left. For w =
        // 100 and dx = -5, columns 95 to 99 are sampled from the screen.
        int32_t left = dx < 0 ? w - a : 0;
        CopyFromScreen(FBackImage->Canvas(), left, 0, TRect(newPos.X + left, newPos.Y, newPos.X + left + a, newPos.Y + h));
      }
      if (dy != 0) {
        int32_t top = dy < 0 ? h - b : 0;
        CopyFromScreen(FBackImage->Canvas(), 0, top, TRect(newPos.X, newPos.Y + top, newPos.X + w, newPos.Y + top + b));
      }
    }
    InternalShowDragImage();
  }
  // Noted for a hidden picture too, so the next difference is measured from the latest point.
  FLastPosition = p;
  return true;
}

}  // namespace treeview
