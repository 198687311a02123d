/*
 * Keeps a list of equally sized pictures, each a colour image with a byte mask, and draws them
 * pixel by pixel onto a canvas. Bitmaps enter through Piece, which cuts out one picture and works
 * out its mask. Normal drawing runs through DrawEx, which handles background, blending and
 * overlays, while DrawDisabled makes an embossed version. Changes to the pictures or drawing
 * settings end in Change, which notifies the registered links and then OnChange. While an update
 * is open, Change only notes that something happened, and the last EndUpdate sends a single
 * notification.
 */
#include "platform/gui/imagelist.h"

#include <algorithm>

#include "platform/gui/qtglue.h"

namespace platform::gui {

struct TImageList::Image {
  QImage color;                // w x h, opaque
  std::vector<uint8_t> mask;   // 1 = transparent
};

COLORREF ImageListColor(TColor c) {
  // Both values are markers, not colours, so they are translated before ColorToRGB could turn them
  // into one.
  if (c == clNone) return CLR_NONE;
  if (c == clDefault) return CLR_DEFAULT;
  return static_cast<COLORREF>(ColorToRGB(c) & 0xFFFFFF);
}

TChangeLink::~TChangeLink() {
  if (FSender) FSender->UnRegisterChanges(this);
}

TImageList::TImageList(TComponent* owner, int32_t width, int32_t height)
    : TComponent(owner), FWidth(std::max(1, width)), FHeight(std::max(1, height)) {
  std::fill(std::begin(FOverlays), std::end(FOverlays), -1);
}

TImageList::~TImageList() {
  // A link may outlive the list; with FSender cleared its destructor does not call back into the
  // freed list.
  for (TChangeLink* l : FLinks) l->FSender = nullptr;
}

void TImageList::SetSize(int32_t w, int32_t h) {
  w = std::max(1, w);
  h = std::max(1, h);
  if (w == FWidth && h == FHeight) return;
  FWidth = w;
  FHeight = h;
  // Drawing uses FWidth as the row length of each mask, so pictures cut at the old size cannot
  // stay.
  FImages.clear();
  Change();
}

void TImageList::Change() {
  if (FUpdateCount > 0) {
    FChanged = true;
    return;
  }
  FChanged = false;
  // Walks a copy, because a handler may register or unregister links and so change FLinks during
  // the loop.
  for (TChangeLink* l : std::vector<TChangeLink*>(FLinks))
    if (l->OnChange) l->OnChange(this);
  if (OnChange) OnChange(this);
}

void TImageList::EndUpdate() {
  // Only the call that brings the count to zero notifies, and a surplus call does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChanged) Change();
}

void TImageList::RegisterChanges(TChangeLink* link) {
  if (!link) return;
  // A link belongs to one list at a time, so it leaves its former list first. Registering twice
  // adds no second entry.
  if (link->FSender && link->FSender != this) link->FSender->UnRegisterChanges(link);
  link->FSender = this;
  if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) FLinks.push_back(link);
}

void TImageList::UnRegisterChanges(TChangeLink* link) {
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), link), FLinks.end());
  if (link && link->FSender == this) link->FSender = nullptr;
}

namespace {

// Cuts the w by h picture starting at column x0. Parts beyond the source stay opaque white. Rows
// are read as QRgb, so source and mask must hold 32-bit pixels.
std::unique_ptr<TImageList::Image> Piece(const QImage& src, const QImage* mask, int x0, int w, int h, bool keyed,
                                         QRgb key) {
  auto img = std::make_unique<TImageList::Image>();
  img->color = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  img->color.fill(0xFFFFFFFFu);
  img->mask.assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h && y < src.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    const QRgb* m = mask && y < mask->height() ? reinterpret_cast<const QRgb*>(mask->constScanLine(y)) : nullptr;
    QRgb* d = reinterpret_cast<QRgb*>(img->color.scanLine(y));
    for (int x = 0; x < w && x0 + x < src.width(); ++x) {
      QRgb p = s[x0 + x] | 0xFF000000u;
      d[x] = p;
      bool transparent = false;
      if (keyed) transparent = (p & 0xFFFFFF) == (key & 0xFFFFFF);
      // Where a mask pixel exists it overrides the colour key; light means transparent, with the
      // limit at grey 128.
      if (m && x0 + x < mask->width()) transparent = qGray(m[x0 + x]) >= 128;
      img->mask[static_cast<size_t>(y) * w + x] = transparent ? 1 : 0;
    }
  }
  return img;
}

}  // namespace

int32_t TImageList::Add(TBitmap& image, TBitmap* mask) {
  if (image.Empty()) return -1;
  const QImage& src = image.impl().image;
  const QImage* m = mask && !mask->Empty() ? &mask->impl().image : nullptr;
  int32_t first = Count();
  // Only whole pictures count: a bitmap 70 wide in a list of width 16 gives 4, and the last 6
  // columns are dropped. A bitmap narrower than one picture still gives one, padded with white.
  int pieces = std::max(1, image.Width() / FWidth);
  for (int i = 0; i < pieces; ++i) FImages.push_back(Piece(src, m, i * FWidth, FWidth, FHeight, false, 0));
  Change();
  return first;
}

int32_t TImageList::AddMasked(TBitmap& image, TColor maskColor) {
  if (image.Empty()) return -1;
  const QImage& src = image.impl().image;
  QRgb key = qt::ToQColor(maskColor).rgb();
  int32_t first = Count();
  int pieces = std::max(1, image.Width() / FWidth);
  for (int i = 0; i < pieces; ++i) FImages.push_back(Piece(src, nullptr, i * FWidth, FWidth, FHeight, true, key));
  Change();
  return first;
}

int32_t TImageList::LoadStrip(TBitmap& strip) {
  if (strip.Empty()) return -1;
  // Held open so that clearing, resizing and adding reach the listeners as one change.
  BeginUpdate();
  Clear();
  // Pictures in a strip are square, so a strip of 64 by 16 gives four of 16 by 16. Its top left
  // pixel names the transparent colour.
  SetSize(strip.Height(), strip.Height());
  FImages.clear();
  TColor key = strip.Canvas().Pixel(0, 0);
  int32_t r = AddMasked(strip, key);
  EndUpdate();
  return r;
}

void TImageList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  // Later pictures move down by one index.
  FImages.erase(FImages.begin() + index);
  Change();
}

void TImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Change();
}

bool TImageList::Replace(int32_t index, TBitmap& image, TBitmap* mask) {
  if (index < 0 || index >= Count() || image.Empty()) return false;
  const QImage* m = mask && !mask->Empty() ? &mask->impl().image : nullptr;
  FImages[static_cast<size_t>(index)] = Piece(image.impl().image, m, 0, FWidth, FHeight, false, 0);
  Change();
  return true;
}

bool TImageList::Overlay(int32_t imageIndex, int32_t overlay) {
  // Slots count from 0 here, but from 1 in the style bits of DrawEx, where 0 means no overlay.
  // Slot 0 is thus drawn with the style value 1 << 8.
  if (overlay < 0 || overlay > 14 || imageIndex < 0 || imageIndex >= Count()) return false;
  FOverlays[overlay] = imageIndex;
  return true;
}

void TImageList::GetBitmap(int32_t index, TBitmap& out) const {
  out.SetSize(FWidth, FHeight);
  if (index < 0 || index >= Count()) return;
  const Image& im = *FImages[static_cast<size_t>(index)];
  // Without a background colour, transparent pixels come out in fuchsia, since the bitmap gets no
  // mask along with it.
  QRgb bk = qt::ToQColor(FBkColor == clNone ? clFuchsia : FBkColor).rgb();
  for (int y = 0; y < FHeight; ++y) {
    uint32_t* row = out.ScanLine(y);
    const QRgb* s = reinterpret_cast<const QRgb*>(im.color.constScanLine(y));
    for (int x = 0; x < FWidth; ++x) row[x] = im.mask[static_cast<size_t>(y) * FWidth + x] ? bk : s[x];
  }
}

void TImageList::SetBkColor(TColor c) {
  if (c == FBkColor) return;
  FBkColor = c;
  Change();
}
void TImageList::SetBlendColor(TColor c) {
  if (c == FBlendColor) return;
  FBlendColor = c;
  Change();
}
void TImageList::SetDrawingStyle(TDrawingStyle s) {
  if (s == FDrawingStyle) return;
  FDrawingStyle = s;
  Change();
}
void TImageList::SetImageType(TImageType t) {
  if (t == FImageType) return;
  FImageType = t;
  Change();
}
void TImageList::SetMasked(bool m) {
  if (m == FMasked) return;
  FMasked = m;
  Change();
}

namespace {

QRgb Mix(QRgb a, QRgb b, int percentB) {
  int p = percentB;
  // The weights add up to 100: channel values 200 and 100 at 25 percent give (200 * 75 + 100 * 25)
  // / 100 = 175.
  return qRgb((qRed(a) * (100 - p) + qRed(b) * p) / 100, (qGreen(a) * (100 - p) + qGreen(b) * p) / 100,
              (qBlue(a) * (100 - p) + qBlue(b) * p) / 100);
}

// COLORREF keeps red in the lowest byte, whereas QRgb keeps blue there.
QRgb FromColorRef(COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

bool TImageList::DrawEx(int32_t index, TCanvas& canvas, int32_t x, int32_t y, int32_t dx, int32_t dy, COLORREF bk,
                        COLORREF fg, uint32_t style) {
  if (index < 0 || index >= Count()) return false;
  const Image& im = *FImages[static_cast<size_t>(index)];
  // Zero or less means full size; a larger value is cut to the picture size, as the mask and
  // colour rows end there.
  int w = dx > 0 ? std::min(dx, FWidth) : FWidth;
  int h = dy > 0 ? std::min(dy, FHeight) : FHeight;
  // The list's own background may itself be CLR_NONE, so this comes before the transparency test.
  if (bk == CLR_DEFAULT) bk = ImageListColor(FBkColor);
  bool transparent = (style & ILD_TRANSPARENT) || bk == CLR_NONE || !FMasked;
  if (!FMasked) transparent = false;
  QRgb bkc = bk == CLR_NONE || bk == CLR_DEFAULT ? 0 : FromColorRef(bk);
  int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
  QRgb fgc = fg == CLR_DEFAULT ? qt::ToQColor(clHighlight).rgb() : FromColorRef(fg);
  if (fg == CLR_NONE) blend = 0;
  bool maskOnly = (style & ILD_MASK) != 0;
  qt::ForEachPixel(canvas, QRect(x, y, w, h), [&](QRgb& d, int px, int py) {
    bool masked = FMasked && im.mask[static_cast<size_t>(py) * FWidth + px];
    if (maskOnly) {
      d = masked ? 0xFFFFFFFFu : 0xFF000000u;
      return;
    }
    if (masked) {
      // Transparent pixels take the background colour, or leave the canvas as it was when drawing
      // transparently.
      if (!transparent && bk != CLR_NONE) d = bkc | 0xFF000000u;
      return;
    }
    QRgb s = reinterpret_cast<const QRgb*>(im.color.constScanLine(py))[px];
    if (blend) s = Mix(s, fgc, blend);
    d = s | 0xFF000000u;
  });
  uint32_t ov = (style & ILD_OVERLAYMASK) >> 8;
  if (ov >= 1 && ov <= 15 && !maskOnly) {
    int32_t oi = FOverlays[ov - 1];
    // The overlay is drawn over the picture without blending. The style passed carries no overlay
    // bits, so the recursion stops after one level.
    if (oi >= 0 && oi < Count() && oi != index) DrawEx(oi, canvas, x, y, dx, dy, CLR_NONE, CLR_NONE, ILD_TRANSPARENT);
  }
  return true;
}

void TImageList::DrawDisabled(TCanvas& canvas, int32_t x, int32_t y, int32_t index, int32_t overlay) {
  if (index < 0 || index >= Count()) return;
  auto ink = [&](int32_t idx, int ox, int oy, TColor col) {
    const Image& im = *FImages[static_cast<size_t>(idx)];
    QRgb c = qt::ToQColor(col).rgb();
    qt::ForEachPixel(canvas, QRect(x + ox, y + oy, FWidth, FHeight), [&](QRgb& d, int px, int py) {
      if (FMasked && im.mask[static_cast<size_t>(py) * FWidth + px]) return;
      QRgb s = reinterpret_cast<const QRgb*>(im.color.constScanLine(py))[px];
      // Only the darker pixels leave ink; light ones keep the canvas as it is.
      if (qGray(s) < 0xC0) d = c;
    });
  };
  int32_t oi = overlay >= 0 && overlay < 15 ? FOverlays[overlay] : -1;
  // The highlight goes down first, one pixel right and below, and the shadow then covers it except
  // at the edges, which gives the embossed look. Picture and overlay share each pass so that the
  // overlay's highlight cannot cover the picture's shadow.
  ink(index, 1, 1, clBtnHighlight);
  if (oi >= 0 && oi < Count()) ink(oi, 1, 1, clBtnHighlight);
  ink(index, 0, 0, clBtnShadow);
  if (oi >= 0 && oi < Count()) ink(oi, 0, 0, clBtnShadow);
}

void TImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled) {
  if (!enabled) {
    DrawDisabled(canvas, x, y, index);
    return;
  }
  uint32_t style = FImageType == TImageType::itMask ? ILD_MASK : ILD_NORMAL;
  switch (FDrawingStyle) {
    // In Win32, ILD_FOCUS and ILD_SELECTED equal ILD_BLEND25 and ILD_BLEND50, so DrawEx mixes in
    // 25 or 50 percent of the blend colour. A blend colour of clNone turns this off, and clDefault
    // uses the highlight colour.
    case TDrawingStyle::dsFocus: style |= ILD_FOCUS; break;
    case TDrawingStyle::dsSelected: style |= ILD_SELECTED; break;
    case TDrawingStyle::dsTransparent: style |= ILD_TRANSPARENT; break;
    case TDrawingStyle::dsNormal: break;
  }
  DrawEx(index, canvas, x, y, 0, 0, ImageListColor(FBkColor), ImageListColor(FBlendColor), style);
}

}  // namespace platform::gui
