// The panning window and its pictures (see panning.h).
#include "treeview/panning.h"

#include <cstdlib>
#include <cstring>

#include "platform/gui/winapi.h"

namespace treeview {

using namespace platform::gui;

namespace {

constexpr int32_t kSize = 32;
constexpr TColor kFace = 0xF4F4F4, kRim = 0x505050, kArrow = 0x202020;

// An arrow head pointing away from the middle along (dx, dy): its apex
// `tip` pixels out, its base five pixels nearer the middle.
bool InArrow(int32_t x, int32_t y, int32_t dx, int32_t dy) {
  // Coordinates along the arrow (a) and across it (b), from the middle.
  int32_t px = x - kSize / 2, py = y - kSize / 2;
  int32_t a = px * dx + py * dy;
  int32_t b = std::abs(px * dy - py * dx);
  const int32_t tip = 11, depth = 5;
  return a <= tip && a > tip - depth && b <= tip - a;
}

}  // namespace

std::unique_ptr<TBitmap> PanningPicture(const char* name) {
  bool ew = name && std::strcmp(name, "LT_MOVEEW") == 0;
  bool all = name && std::strcmp(name, "LT_MOVEALL") == 0;
  auto picture = std::make_unique<TBitmap>(kSize, kSize);
  TCanvas& c = picture->Canvas();
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      // Twice the distance from the centre of the picture (its middle lies between pixels).
      int32_t dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
      int32_t d2 = dx * dx + dy * dy;
      TColor color = clFuchsia;
      if (d2 <= 30 * 30) color = kFace;
      if (d2 > 28 * 28 && d2 <= 30 * 30) color = kRim;
      bool vertical = !ew, horizontal = ew || all;
      if ((vertical && (InArrow(x, y, 0, -1) || InArrow(x, y, 0, 1))) ||
          (horizontal && (InArrow(x, y, -1, 0) || InArrow(x, y, 1, 0))))
        color = kArrow;
      // The middle dot.
      if (std::abs(dx) <= 3 && std::abs(dy) <= 3) color = kArrow;
      c.SetPixel(x, y, color);
    }
  }
  return picture;
}

TRegion PictureRegion(TBitmap& picture, TColor key) {
  TRegion region;
  TColor rgb = ColorToRGB(key);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    int32_t x = 0;
    while (x < picture.Width()) {
      while (x < picture.Width() && picture.Canvas().Pixel(x, y) == rgb) ++x;
      int32_t start = x;
      while (x < picture.Width() && picture.Canvas().Pixel(x, y) != rgb) ++x;
      if (x > start) CombineRgn(region, region, CreateRectRgn(start, y, x, y + 1), RGN_OR);
    }
  }
  return region;
}

TPanningWindow::TPanningWindow(TWinControl* owner, const char* pictureName)
    : TCustomControl(nullptr), FOwner(owner), FPictureName(pictureName), FPicture(PanningPicture(pictureName)) {
  SetVisible(false);
  SetBounds(0, 0, kSize, kSize);
}

void TPanningWindow::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style = WS_POPUP;
  params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  params.WndParent = FOwner && FOwner->HandleAllocated() ? FOwner->Handle() : 0;
}

void TPanningWindow::Paint() { Canvas().Draw(0, 0, *FPicture); }

void TPanningWindow::ShowAt(TPoint screenPoint) {
  SetBounds(screenPoint.X - kSize / 2, screenPoint.Y - kSize / 2, kSize, kSize);
  HandleNeeded();
  TRegion shape = PictureRegion(*FPicture, clFuchsia);
  SetWindowRgn(Handle(), &shape, false);
  SetWindowPos(Handle(), 0, Left(), Top(), kSize, kSize, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  SetVisible(true);
  InvalidateRect(Handle(), nullptr, false);
  UpdateWindow(Handle());
}

}  // namespace treeview
