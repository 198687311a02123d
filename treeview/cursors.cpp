// The tree's cursor pictures (see cursors.h).
#include "treeview/cursors.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace treeview {

using namespace platform::gui;

namespace {

constexpr TColor kInk = 0x000000, kRim = 0xFFFFFF;

struct TDirection {
  int32_t dx, dy;
};

// Coordinates along a direction (a) and across it (b), from the hot spot.
void Along(int32_t px, int32_t py, TDirection d, double& a, double& b) {
  const double length = std::sqrt(double(d.dx * d.dx + d.dy * d.dy));
  const double ux = d.dx / length, uy = d.dy / length;
  a = px * ux + py * uy;
  b = std::fabs(px * uy - py * ux);
}

// An arrow head pointing along d, its apex `tip` pixels out, `depth` deep.
bool InHead(int32_t px, int32_t py, TDirection d, double tip, double depth) {
  double a, b;
  Along(px, py, d, a, b);
  return a <= tip && a > tip - depth && b <= tip - a + 0.5;
}

// A shaft three pixels wide along d, from `from` to `to` pixels out.
bool InShaft(int32_t px, int32_t py, TDirection d, double from, double to) {
  double a, b;
  Along(px, py, d, a, b);
  return a >= from && a <= to && b <= 1.0;
}

bool InDot(int32_t px, int32_t py) { return px * px + py * py <= 6; }

// Draws the ink of a shape, a one-pixel white rim round it, the rest see-through.
std::unique_ptr<TBitmap> Draw(const std::function<bool(int32_t, int32_t)>& ink) {
  auto picture = std::make_unique<TBitmap>(kCursorSize, kCursorSize);
  picture->SetPixelFormat(TPixelFormat::pf32bit);
  TCanvas& c = picture->Canvas();
  std::vector<bool> inked(size_t(kCursorSize * kCursorSize));
  for (int32_t y = 0; y < kCursorSize; ++y)
    for (int32_t x = 0; x < kCursorSize; ++x)
      inked[size_t(y * kCursorSize + x)] = ink(x - kCursorHotSpot, y - kCursorHotSpot);
  const auto at = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < kCursorSize && y < kCursorSize && inked[size_t(y * kCursorSize + x)];
  };
  for (int32_t y = 0; y < kCursorSize; ++y)
    for (int32_t x = 0; x < kCursorSize; ++x) {
      TColor colour = clFuchsia;
      if (at(x, y)) {
        colour = kInk;
      } else {
        for (int32_t ny = y - 1; ny <= y + 1 && colour == clFuchsia; ++ny)
          for (int32_t nx = x - 1; nx <= x + 1; ++nx)
            if (at(nx, ny)) {
              colour = kRim;
              break;
            }
      }
      c.SetPixel(x, y, colour);
    }
  return picture;
}

constexpr TDirection kNorth{0, -1}, kSouth{0, 1}, kEast{1, 0}, kWest{-1, 0};

// The panning cursor of a name: the middle dot with arrow heads; a single
// direction also has its shaft.
bool PanningDirections(std::string_view name, std::vector<TDirection>& heads, bool& shaft) {
  struct TEntry {
    const char* Name;
    std::vector<TDirection> Heads;
    bool Shaft;
  };
  static const TEntry kEntries[] = {
      {"LT_MOVEALL", {kNorth, kSouth, kEast, kWest}, false},
      {"LT_MOVEEW", {kEast, kWest}, false},
      {"LT_MOVENS", {kNorth, kSouth}, false},
      {"LT_MOVEN", {kNorth}, true},
      {"LT_MOVES", {kSouth}, true},
      {"LT_MOVEE", {kEast}, true},
      {"LT_MOVEW", {kWest}, true},
      {"LT_MOVENE", {{1, -1}}, true},
      {"LT_MOVENW", {{-1, -1}}, true},
      {"LT_MOVESE", {{1, 1}}, true},
      {"LT_MOVESW", {{-1, 1}}, true},
  };
  for (const TEntry& e : kEntries)
    if (name == e.Name) {
      heads = e.Heads;
      shaft = e.Shaft;
      return true;
    }
  return false;
}

}  // namespace

std::unique_ptr<TBitmap> LoadResourceCursor(std::string_view name) {
  if (name == "LT_HEADERSPLIT") {
    // Two bars across the column border, an arrow to each side.
    return Draw([](int32_t px, int32_t py) {
      if ((px == -2 || px == 1) && std::abs(py) <= 8) return true;
      for (TDirection d : {kEast, kWest}) {
        const double start = d.dx > 0 ? 3 : 4;  // clear of the bars on either side
        if (InHead(px, py, d, 11, 5) || InShaft(px, py, d, start, 7)) return true;
      }
      return false;
    });
  }
  std::vector<TDirection> heads;
  bool shaft = false;
  if (!PanningDirections(name, heads, shaft)) return nullptr;
  return Draw([heads, shaft](int32_t px, int32_t py) {
    if (InDot(px, py)) return true;
    for (TDirection d : heads)
      if (InHead(px, py, d, 12, 5) || (shaft && InShaft(px, py, d, 4, 8))) return true;
    return false;
  });
}

}  // namespace treeview
