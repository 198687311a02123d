#include "tolvane/forms/pictures.h"

#include <algorithm>

namespace tolvane {

using namespace platform::gui;

namespace {

void Box(TCanvas& c, int32_t l, int32_t t, int32_t r, int32_t b, TColor fill, TColor line) {
  c.Brush().SetColor(fill);
  c.Pen().SetColor(line);
  c.Rectangle(l, t, r, b);
}

void Line(TCanvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor colour) {
  c.Pen().SetColor(colour);
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

// One 16 x 16 image on the mask colour.
void StartImage(TBitmap& b) {
  b.SetSize(16, 16);
  b.Canvas().Brush().SetColor(clFuchsia);
  b.Canvas().FillRect(TRect(0, 0, 16, 16));
}

}  // namespace

void DrawBanner(TBitmap& picture, int32_t width) {
  picture.SetSize(width, kBannerHeight);
  TCanvas& c = picture.Canvas();
  // A band from deep blue to the window colour's blue-grey, left to right.
  const int32_t from[3] = {0x10, 0x24, 0x6A}, to[3] = {0x8C, 0xA8, 0xD0};
  for (int32_t x = 0; x < width; ++x) {
    const int32_t k = width > 1 ? x * 255 / (width - 1) : 0;
    const auto mix = [&](int i) { return uint8_t(from[i] + (to[i] - from[i]) * k / 255); };
    Line(c, x, 0, x, kBannerHeight, RGB(mix(0), mix(1), mix(2)));
  }
  // A chip with its pins at the left, the program's name and what it does.
  Box(c, 14, 10, 38, 34, RGB(0x30, 0x30, 0x38), RGB(0xE0, 0xE0, 0xE8));
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t at = 13 + i * 6;
    Line(c, 9, at, 14, at, RGB(0xE0, 0xC0, 0x40));
    Line(c, 38, at, 43, at, RGB(0xE0, 0xC0, 0x40));
  }
  Box(c, 19, 15, 33, 29, RGB(0x50, 0x90, 0x50), RGB(0x80, 0xC0, 0x80));
  c.Brush().SetStyle(TBrushStyle::bsClear);
  c.Font().SetSize(15);
  c.Font().SetStyle(fsBold);
  c.Font().SetColor(clWhite);
  c.TextOut(54, 3, std::string_view("Tolvane"));
  c.Font().SetSize(8);
  c.Font().SetStyle(0);
  c.TextOut(56, 26, std::string_view("Firmware file converter"));
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  Line(c, 0, kBannerHeight - 1, width, kBannerHeight - 1, RGB(0x08, 0x18, 0x48));
}

void FillStructureImages(TImageList& images) {
  images.SetSize(16, 16);
  TBitmap b;
  // 0: a document with a folded corner.
  StartImage(b);
  {
    TCanvas& c = b.Canvas();
    Box(c, 3, 1, 13, 15, clWhite, RGB(0x40, 0x40, 0x40));
    for (int32_t y = 5; y < 13; y += 2) Line(c, 5, y, 11, y, RGB(0x80, 0x80, 0x90));
  }
  images.AddMasked(b, clFuchsia);
  // 1: a closed folder.
  StartImage(b);
  {
    TCanvas& c = b.Canvas();
    Box(c, 1, 3, 7, 6, RGB(0xE8, 0xC0, 0x50), RGB(0x90, 0x70, 0x10));
    Box(c, 1, 5, 15, 14, RGB(0xF0, 0xD0, 0x60), RGB(0x90, 0x70, 0x10));
  }
  images.AddMasked(b, clFuchsia);
  // 2: a chip.
  StartImage(b);
  {
    TCanvas& c = b.Canvas();
    Box(c, 4, 3, 12, 13, RGB(0x30, 0x30, 0x38), RGB(0x10, 0x10, 0x10));
    for (int32_t y = 4; y < 13; y += 3) {
      Line(c, 1, y, 4, y, RGB(0xA0, 0xA0, 0xA0));
      Line(c, 12, y, 15, y, RGB(0xA0, 0xA0, 0xA0));
    }
  }
  images.AddMasked(b, clFuchsia);
  // 3: an open folder with a green plus: add a file.
  StartImage(b);
  {
    TCanvas& c = b.Canvas();
    Box(c, 0, 3, 6, 6, RGB(0xE8, 0xC0, 0x50), RGB(0x90, 0x70, 0x10));
    Box(c, 0, 5, 12, 14, RGB(0xD8, 0xB0, 0x40), RGB(0x90, 0x70, 0x10));
    const TPoint front[4] = {TPoint(2, 8), TPoint(14, 8), TPoint(11, 13), TPoint(0, 13)};
    c.Brush().SetColor(RGB(0xF8, 0xDC, 0x70));
    c.Pen().SetColor(RGB(0x90, 0x70, 0x10));
    c.Polygon(front);
    Box(c, 10, 0, 16, 6, RGB(0x20, 0xA0, 0x30), RGB(0x10, 0x60, 0x18));
    Line(c, 11, 3, 15, 3, clWhite);
    Line(c, 13, 1, 13, 5, clWhite);
  }
  images.AddMasked(b, clFuchsia);
}

}  // namespace tolvane
