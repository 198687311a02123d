// The tree's named picture resources (see pictures.h).
#include "treeview/pictures.h"

#include <array>
#include <functional>
#include <map>
#include <string>

#include "platform/gui/winapi.h"

namespace treeview {

using namespace platform::gui;

namespace {

// The plain colours and the transparent one.
constexpr TColor kWhite = 0x00FFFFFF, kSilver = 0x00C0C0C0, kGrey = 0x00808080, kBlack = 0x00000000;
constexpr TColor kMask = clFuchsia;

uint32_t Pixel(TColor c) {
  c = ColorToRGB(c);
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class TPainter {
 public:
  explicit TPainter(TBitmap& b) : FBitmap(b) {}
  void Put(int32_t x, int32_t y, TColor c) {
    if (x < 0 || y < 0 || x >= FBitmap.Width() || y >= FBitmap.Height()) return;
    FBitmap.ScanLine(y)[x] = Pixel(c);
  }
  void Fill(int32_t l, int32_t t, int32_t r, int32_t b, TColor c) {
    for (int32_t y = t; y < b; ++y)
      for (int32_t x = l; x < r; ++x) Put(x, y, c);
  }
  // Draws the 'X' cells of a pattern at (x, y).
  template <size_t N>
  void Pattern(int32_t x, int32_t y, const std::array<const char*, N>& rows, TColor c) {
    for (size_t r = 0; r < N; ++r)
      for (int32_t i = 0; rows[r][i]; ++i)
        if (rows[r][i] == 'X') Put(x + i, y + static_cast<int32_t>(r), c);
  }

 private:
  TBitmap& FBitmap;
};

std::unique_ptr<TBitmap> NewPicture(int32_t w, int32_t h, TColor ground) {
  auto b = std::make_unique<TBitmap>(w, h);
  b->SetPixelFormat(TPixelFormat::pf32bit);
  TPainter(*b).Fill(0, 0, w, h, ground);
  return b;
}

// ---- Check strips -----------------------------------------------------------------------------

// The marks, placed in the 13 x 13 box whose top-left is (1, 2) of a picture.
constexpr std::array<const char*, 7> kCheckMark = {
    "......X", ".....XX", "X...XXX", "XX.XXX.", "XXXXX..", ".XXX...", "..X....",
};
constexpr std::array<const char*, 8> kTickMark = {
    "........XX", ".......XXX", "......XXX.", "XX...XXX..", "XXX.XXX...", ".XXXXX....", "..XXX.....", "...X......",
};
constexpr std::array<const char*, 12> kRadioRing = {
    "....XXXX....", "..XX....XX..", ".X........X.", ".X........X.", "X..........X", "X..........X",
    "X..........X", "X..........X", ".X........X.", ".X........X.", "..XX....XX..", "....XXXX....",
};
constexpr std::array<const char*, 10> kRadioInside = {
    "...XXXX...", ".XXXXXXXX.", ".XXXXXXXX.", "XXXXXXXXXX", "XXXXXXXXXX",
    "XXXXXXXXXX", "XXXXXXXXXX", ".XXXXXXXX.", ".XXXXXXXX.", "...XXXX...",
};
constexpr std::array<const char*, 4> kRadioDot = {".XX.", "XXXX", "XXXX", ".XX."};

enum class TFrame { Sunken, Single };
enum class TMark { Check, Tick };

// The look of one check strip: per state (normal, hot, pressed, disabled)
// the box's fill and the mark's colour.
struct TCheckLook {
  TFrame Frame;
  TColor FrameColor;  // of a single frame (disabled: grey)
  TMark Mark;
  std::array<TColor, 4> Fill;
  std::array<TColor, 4> MarkColor;
  TColor HotRing;  // a ring inside the frame of the hot state, clNone: none
  // Push buttons: face, light and dark edge, and the pressed face.
  TColor Face, Light, Dark, PressedFace;
};

const TCheckLook& LookOf(std::string_view name) {
  static const std::map<std::string, TCheckLook, std::less<>> looks = {
      {"LT_CHECK_LIGHT",
       {TFrame::Sunken, kBlack, TMark::Check, {kWhite, kWhite, kSilver, kSilver}, {kBlack, kBlack, kBlack, kGrey},
        kSilver, kSilver, kWhite, kGrey, kSilver}},
      {"LT_CHECK_DARK",
       {TFrame::Sunken, kBlack, TMark::Check, {kSilver, kWhite, kGrey, kSilver}, {kBlack, kBlack, kWhite, kGrey},
        clNone, kSilver, kWhite, kBlack, kGrey}},
      {"LT_TICK_LIGHT",
       {TFrame::Single, kGrey, TMark::Tick, {kWhite, kWhite, kSilver, kSilver}, {kBlack, kBlack, kBlack, kGrey},
        kSilver, kSilver, kWhite, kGrey, kSilver}},
      {"LT_TICK_DARK",
       {TFrame::Single, kBlack, TMark::Tick, {kSilver, kWhite, kGrey, kSilver}, {kBlack, kBlack, kWhite, kGrey},
        clNone, kSilver, kWhite, kBlack, kGrey}},
      {"LT_FLAT",
       {TFrame::Single, kBlack, TMark::Check, {kWhite, kWhite, kSilver, kWhite}, {kBlack, kBlack, kBlack, kGrey},
        kGrey, kWhite, kBlack, kBlack, kSilver}},
      // Not mapped: blue frames, green marks and a warm hot ring.
      {"LT_XP",
       {TFrame::Single, TColor(0x0080511C), TMark::Check,
        {TColor(0x00FFFFFF), TColor(0x00F0F8FF), TColor(0x00C8D4DC), TColor(0x00F4F4F4)},
        {TColor(0x0021A121), TColor(0x0021A121), TColor(0x00218121), TColor(0x00B9C4C4)}, TColor(0x003BC7FF),
        TColor(0x00F0F4F4), TColor(0x00FFFFFF), TColor(0x0080511C), TColor(0x00D8E0E4)}},
  };
  auto it = looks.find(name);
  return it->second;
}

// Picture i of a check strip at x: 0 blank; 1-8 radio buttons, 9-16 check
// boxes, 17-20 mixed check boxes (by (i - 1) mod 4: normal, hot, pressed,
// disabled; checked for 5-8 and 13-16); 21-24 push buttons.
void DrawCheckPicture(TPainter& p, int32_t x, int32_t i, const TCheckLook& look) {
  if (i == 0) return;
  int32_t state = (i - 1) % 4;
  bool disabled = state == 3;
  TColor fill = look.Fill[state], mark = look.MarkColor[state];
  TColor frame = disabled ? (look.Frame == TFrame::Single && look.FrameColor == kBlack ? kGrey : look.FrameColor)
                          : look.FrameColor;
  const int32_t l = x + 1, t = 2, r = x + 14, b = 15;  // the 13 x 13 box
  if (i >= 21) {
    // A push button: raised face, sunken when pressed, flat when disabled.
    p.Fill(l, t, r, b, state == 2 ? look.PressedFace : look.Face);
    TColor light = look.Light, dark = look.Dark;
    if (state == 2) std::swap(light, dark);
    if (disabled) light = dark = kGrey;
    p.Fill(l, t, r, t + 1, light);
    p.Fill(l, t, l + 1, b, light);
    p.Fill(l, b - 1, r, b, dark);
    p.Fill(r - 1, t, r, b, dark);
    if (state == 1 && look.HotRing != clNone) {
      p.Fill(l + 1, t + 1, r - 1, t + 2, look.HotRing);
      p.Fill(l + 1, b - 2, r - 1, b - 1, look.HotRing);
    }
    return;
  }
  if (i <= 8) {
    // Radio buttons: a ring (3-D when sunken), the inside, the dot.
    p.Pattern(l + 1, t + 1, kRadioInside, fill);
    if (state == 1 && look.HotRing != clNone) {
      p.Pattern(l + 1, t + 1, kRadioInside, look.HotRing);
      p.Pattern(l + 2, t + 2, std::array<const char*, 8>{"..XXXX..", ".XXXXXX.", "XXXXXXXX", "XXXXXXXX", "XXXXXXXX",
                                                           "XXXXXXXX", ".XXXXXX.", "..XXXX.."},
                fill);
    }
    if (look.Frame == TFrame::Sunken) {
      // The inner ring of the sunken look: the inside's edge pixels, dark above-left, silver below-right.
      auto in = [](int32_t row, int32_t col) {
        return row >= 0 && row < 10 && col >= 0 && col < 10 && kRadioInside[row][col] == 'X';
      };
      for (int32_t row = 0; row < 10; ++row)
        for (int32_t col = 0; col < 10; ++col)
          if (in(row, col) && (!in(row - 1, col) || !in(row + 1, col) || !in(row, col - 1) || !in(row, col + 1)))
            p.Put(l + 1 + col, t + 1 + row, col + row < 9 ? (disabled ? kGrey : kBlack) : kSilver);
    }
    for (int32_t row = 0; row < 12; ++row)
      for (int32_t col = 0; kRadioRing[row][col]; ++col) {
        if (kRadioRing[row][col] != 'X') continue;
        TColor c = frame;
        if (look.Frame == TFrame::Sunken) c = disabled ? kGrey : (col + row < 11 ? kGrey : kWhite);
        p.Put(l + col, t + row, c);
      }
    if (i >= 5) p.Pattern(l + 4, t + 4, kRadioDot, mark);
    return;
  }
  // Check boxes.
  p.Fill(l, t, r, b, fill);
  if (look.Frame == TFrame::Sunken) {
    p.Fill(l, t, r, t + 1, kGrey);
    p.Fill(l, t, l + 1, b, kGrey);
    p.Fill(l, b - 1, r, b, kWhite);
    p.Fill(r - 1, t, r, b, kWhite);
    TColor inner = disabled ? kGrey : kBlack;
    p.Fill(l + 1, t + 1, r - 1, t + 2, inner);
    p.Fill(l + 1, t + 1, l + 2, b - 1, inner);
    p.Fill(l + 1, b - 2, r - 1, b - 1, kSilver);
    p.Fill(r - 2, t + 1, r - 1, b - 1, kSilver);
    if (state == 1 && look.HotRing != clNone) {
      p.Fill(l + 2, t + 2, r - 2, t + 3, look.HotRing);
      p.Fill(l + 2, t + 2, l + 3, b - 2, look.HotRing);
      p.Fill(l + 2, b - 3, r - 2, b - 2, look.HotRing);
      p.Fill(r - 3, t + 2, r - 2, b - 2, look.HotRing);
    }
  } else {
    p.Fill(l, t, r, t + 1, frame);
    p.Fill(l, t, l + 1, b, frame);
    p.Fill(l, b - 1, r, b, frame);
    p.Fill(r - 1, t, r, b, frame);
    if (state == 1 && look.HotRing != clNone) {
      p.Fill(l + 1, t + 1, r - 1, t + 2, look.HotRing);
      p.Fill(l + 1, t + 1, l + 2, b - 1, look.HotRing);
      p.Fill(l + 1, b - 2, r - 1, b - 1, look.HotRing);
      p.Fill(r - 2, t + 1, r - 1, b - 1, look.HotRing);
    }
  }
  if (i >= 17) {
    p.Fill(l + 3, t + 3, r - 3, b - 3, mark);  // mixed: a square
  } else if (i >= 13) {
    if (look.Mark == TMark::Check)
      p.Pattern(l + 3, t + 3, kCheckMark, mark);
    else
      p.Pattern(l + 2, t + 2, kTickMark, mark);
  }
}

std::unique_ptr<TBitmap> CheckStrip(std::string_view name) {
  constexpr int32_t kCount = 25;
  auto strip = NewPicture(16 * kCount, 16, kMask);
  TPainter p(*strip);
  const TCheckLook& look = LookOf(name);
  for (int32_t i = 0; i < kCount; ++i) DrawCheckPicture(p, 16 * i, i, look);
  return strip;
}

// ---- Utilities, search button, shaded buttons --------------------------------------------------

void Triangle(TCanvas& c, TPoint a, TPoint b, TPoint d, TColor colour) {
  c.Pen().SetColor(colour);
  c.Brush().SetColor(colour);
  TPoint points[3] = {a, b, d};
  c.Polygon(points);
}

// 0 and 1 the left and right drop marks, 2 and 3 the sort glyphs for
// descending and ascending order, 4 and 5 their themed forms, 6 to 8 the
// left, middle and right pieces of the hover strip (its top three rows).
std::unique_ptr<TBitmap> UtilitiesStrip() {
  constexpr int32_t kCount = 9;
  auto strip = NewPicture(16 * kCount, 16, kMask);
  TCanvas& c = strip->Canvas();
  c.Brush().SetColor(kBlack);
  c.FillRect(TRect(0, 2, 2, 14));
  Triangle(c, {2, 4}, {2, 12}, {6, 8}, kBlack);
  c.Brush().SetColor(kBlack);
  c.FillRect(TRect(16 + 14, 2, 16 + 16, 14));
  Triangle(c, {16 + 13, 4}, {16 + 13, 12}, {16 + 9, 8}, kBlack);
  Triangle(c, {32 + 4, 6}, {32 + 12, 6}, {32 + 8, 10}, kGrey);
  Triangle(c, {48 + 4, 10}, {48 + 12, 10}, {48 + 8, 6}, kGrey);
  Triangle(c, {64 + 3, 6}, {64 + 13, 6}, {64 + 8, 11}, TColor(0x00A0A0A0));
  Triangle(c, {80 + 3, 11}, {80 + 13, 11}, {80 + 8, 6}, TColor(0x00A0A0A0));
  static constexpr TColor kStrip[3] = {TColor(0x0031B2F9), TColor(0x0050C1FA), TColor(0x0080D3FB)};
  TPainter p(*strip);
  for (int32_t piece = 6; piece <= 8; ++piece)
    for (int32_t row = 0; row < 3; ++row)
      p.Fill(piece * 16 + (piece == 6 ? 1 : 0), row, piece * 16 + 16 - (piece == 8 ? 1 : 0), row + 1, kStrip[row]);
  return strip;
}

// A magnifier.
std::unique_ptr<TBitmap> SearchButton() {
  auto b = NewPicture(16, 16, kMask);
  TCanvas& c = b->Canvas();
  c.Pen().SetColor(kBlack);
  c.Pen().SetWidth(2);
  c.Brush().SetColor(kWhite);
  c.Ellipse(TRect(2, 2, 11, 11));
  c.MoveTo(10, 10);
  c.LineTo(14, 14);
  c.Pen().SetWidth(1);
  return b;
}

// The shaded expand buttons: a rounded blue-grey frame round a face shading
// from white down to a cool grey, the sign in dark blue.
std::unique_ptr<TBitmap> ShadedButton(bool plus) {
  auto b = NewPicture(9, 9, kMask);
  TPainter p(*b);
  static constexpr TColor kShade[7] = {TColor(0x00FFFFFF), TColor(0x00F7F7F5), TColor(0x00EEEDEA), TColor(0x00E4E2DE),
                                       TColor(0x00DAD7D2), TColor(0x00CFCBC5), TColor(0x00C4BFB8)};
  for (int32_t row = 0; row < 7; ++row) p.Fill(1, 1 + row, 8, 2 + row, kShade[row]);
  constexpr TColor kFrame = TColor(0x00A28E7A);
  p.Fill(1, 0, 8, 1, kFrame);
  p.Fill(1, 8, 8, 9, kFrame);
  p.Fill(0, 1, 1, 8, kFrame);
  p.Fill(8, 1, 9, 8, kFrame);
  constexpr TColor kSign = TColor(0x00602000);
  p.Fill(2, 4, 7, 5, kSign);
  if (plus) p.Fill(4, 2, 5, 7, kSign);
  return b;
}

}  // namespace

std::unique_ptr<TBitmap> LoadResourcePicture(std::string_view name) {
  if (name == "LT_CHECK_LIGHT" || name == "LT_CHECK_DARK" || name == "LT_TICK_LIGHT" || name == "LT_TICK_DARK" ||
      name == "LT_FLAT" || name == "LT_XP")
    return CheckStrip(name);
  if (name == "LT_UTILITIES") return UtilitiesStrip();
  if (name == "LT_SEARCHBUTTON") return SearchButton();
  if (name == "LT_XPBUTTONPLUS") return ShadedButton(true);
  if (name == "LT_XPBUTTONMINUS") return ShadedButton(false);
  return nullptr;
}

void MapPictureColors(TBitmap& picture) {
  const uint32_t white = Pixel(kWhite), silver = Pixel(kSilver), grey = Pixel(kGrey), black = Pixel(kBlack);
  const uint32_t window = Pixel(clWindow), face = Pixel(clBtnFace), shadow = Pixel(clBtnShadow),
                 text = Pixel(clBtnText);
  for (int32_t y = 0; y < picture.Height(); ++y) {
    uint32_t* row = picture.ScanLine(y);
    for (int32_t x = 0; x < picture.Width(); ++x) {
      uint32_t v = row[x] | 0xFF000000u;
      if (v == white)
        row[x] = window;
      else if (v == silver)
        row[x] = face;
      else if (v == grey)
        row[x] = shadow;
      else if (v == black)
        row[x] = text;
    }
  }
}

bool BuildImageList(TImageList& list, std::string_view name, bool mapColors) {
  std::unique_ptr<TBitmap> strip = LoadResourcePicture(name);
  if (!strip || strip->Height() <= 0) return false;
  if (mapColors) MapPictureColors(*strip);
  list.Clear();
  list.SetSize(strip->Height(), strip->Height());
  return list.LoadStrip(*strip) >= 0;
}

}  // namespace treeview
