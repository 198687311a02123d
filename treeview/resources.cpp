// Shared resources and drawing routines of the tree control.
#include "treeview/resources.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "platform/text.h"

namespace treeview {

using namespace platform::gui;

namespace {

constexpr char16_t kEllipsis[] = u"...";

struct TSharedImages {
  std::mutex Lock;  // serialises building the lists
  bool Initialized = false;
  // ckLightCheck .. ckFlat, ckXP, ckSystem, ckSystemFlat.
  std::array<std::unique_ptr<TImageList>, 8> Lists;
  std::unique_ptr<TImageList> Utilities;
  std::unique_ptr<TBitmap> SearchButton;
};

constexpr TColor kMaskColour = clFuchsia;

void Triangle(TCanvas& c, TPoint a, TPoint b, TPoint d, TColor colour) {
  c.Pen().SetColor(colour);
  c.Brush().SetColor(colour);
  TPoint points[3] = {a, b, d};
  c.Polygon(points);
}

// The utilities strip: drop marks, sort glyphs (plain and themed) and the
// XP hover strip, on the mask colour.
void BuildUtilities(TImageList& list) {
  constexpr int32_t kCount = 9;
  TBitmap strip(16 * kCount, 16);
  TCanvas& c = strip.Canvas();
  c.Brush().SetColor(kMaskColour);
  c.FillRect(TRect(0, 0, 16 * kCount, 16));
  TColor mark = clBtnText;
  // 0: a bar at the left edge with an arrow pointing into the cell; 1 mirrored.
  c.Brush().SetColor(mark);
  c.FillRect(TRect(0, 2, 2, 14));
  Triangle(c, {2, 4}, {2, 12}, {6, 8}, mark);
  c.Brush().SetColor(mark);
  c.FillRect(TRect(16 + 14, 2, 16 + 16, 14));
  Triangle(c, {16 + 13, 4}, {16 + 13, 12}, {16 + 9, 8}, mark);
  // 2, 3: sort glyphs (down for descending, up for ascending); 4, 5 themed.
  Triangle(c, {32 + 4, 6}, {32 + 12, 6}, {32 + 8, 10}, clBtnShadow);
  Triangle(c, {48 + 4, 10}, {48 + 12, 10}, {48 + 8, 6}, clBtnShadow);
  Triangle(c, {64 + 3, 6}, {64 + 13, 6}, {64 + 8, 11}, TColor(0x00A0A0A0));
  Triangle(c, {80 + 3, 11}, {80 + 13, 11}, {80 + 8, 6}, TColor(0x00A0A0A0));
  // 6-8: the orange hover strip (three rows at the top of each picture).
  static constexpr TColor kStrip[3] = {TColor(0x0031B2F9), TColor(0x0050C1FA), TColor(0x0080D3FB)};
  for (int32_t piece = 6; piece <= 8; ++piece)
    for (int32_t row = 0; row < 3; ++row) {
      c.Brush().SetColor(kStrip[row]);
      int32_t l = piece * 16 + (piece == 6 ? 1 : 0), r = piece * 16 + 16 - (piece == 8 ? 1 : 0);
      c.FillRect(TRect(l, row, r, row + 1));
    }
  list.Clear();
  list.SetSize(16, 16);
  list.AddMasked(strip, kMaskColour);
}

// A magnifier on the mask colour.
void BuildSearchButton(TBitmap& b) {
  b.SetSize(16, 16);
  TCanvas& c = b.Canvas();
  c.Brush().SetColor(kMaskColour);
  c.FillRect(TRect(0, 0, 16, 16));
  c.Pen().SetColor(clBtnText);
  c.Pen().SetWidth(2);
  c.Brush().SetColor(clWindow);
  c.Ellipse(TRect(2, 2, 11, 11));
  c.MoveTo(10, 10);
  c.LineTo(14, 14);
  c.Pen().SetWidth(1);
}

TSharedImages& Shared() {
  static TSharedImages shared;
  return shared;
}

// One picture of the check strip: 0 blank; 1-8 radio, 9-16 check box,
// 17-20 three-state check box (by (i - 1) mod 4: normal, hot, pushed,
// disabled; checked for 5-8 and 13-20); 21-24 push buttons.
void DrawCheckPicture(TCanvas& c, int32_t x, int32_t size, int32_t i, bool flat) {
  if (i == 0) return;
  TRect r(x + 1, 2, x + size - 2, size - 1);
  uint32_t state = 0;
  uint32_t kind = 0;
  if (i <= 20) {
    int32_t k = i - 1;
    kind = k < 8 ? DFCS_BUTTONRADIO : (k < 16 ? DFCS_BUTTONCHECK : DFCS_BUTTON3STATE);
    static constexpr uint32_t kStates[4] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};
    state = kStates[k % 4];
    if ((k >= 4 && k <= 7) || k >= 12) state |= DFCS_CHECKED;
  } else {
    kind = DFCS_BUTTONPUSH;
    static constexpr uint32_t kStates[4] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};
    state = kStates[(i - 21) % 4];
  }
  if (flat) state |= DFCS_FLAT;
  DrawFrameControl(c, r, DFC_BUTTON, kind | state);
}

// A strip of 25 square pictures on a transparent (pure red) ground.
void BuildList(TImageList& list, int32_t size, bool flat) {
  constexpr int32_t kCount = 25;
  TBitmap strip(size * kCount, size);
  strip.Canvas().Brush().SetColor(clRed);
  strip.Canvas().FillRect(TRect(0, 0, size * kCount, size));
  for (int32_t i = 0; i < kCount; ++i) DrawCheckPicture(strip.Canvas(), i * size, size, i, flat);
  list.Clear();
  list.SetSize(size, size);
  list.AddMasked(strip, clRed);
}

void BuildAll(TSharedImages& s) {
  if (!s.Utilities) s.Utilities = std::make_unique<TImageList>(nullptr, 16, 16);
  BuildUtilities(*s.Utilities);
  if (!s.SearchButton) s.SearchButton = std::make_unique<TBitmap>(16, 16);
  BuildSearchButton(*s.SearchButton);
  for (size_t k = 0; k < s.Lists.size(); ++k) {
    if (!s.Lists[k]) s.Lists[k] = std::make_unique<TImageList>(nullptr, 16, 16);
    bool system = k >= 6;
    int32_t size = system ? GetSystemMetrics(SM_CXMENUCHECK) + 3 : 16;
    bool flat = k == static_cast<size_t>(TCheckImageKind::ckFlat) || k == 7;
    BuildList(*s.Lists[k], size, flat);
  }
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline uint32_t BlendPixel(uint32_t t, uint32_t s, int32_t alpha, int32_t bias) {
  uint32_t out = 0;
  for (int32_t b = 0; b < 32; b += 8) {
    int32_t tv = static_cast<int32_t>((t >> b) & 0xFF);
    int32_t sv = static_cast<int32_t>((s >> b) & 0xFF);
    int32_t v = Clamp255(tv + ((alpha * (sv - tv)) >> 8) + bias);
    out |= static_cast<uint32_t>(v) << b;
  }
  return out;
}

}  // namespace

void InitializeGlobalStructures() {
  TSharedImages& s = Shared();
  std::lock_guard<std::mutex> lock(s.Lock);
  if (s.Initialized) return;
  s.Initialized = true;
  BuildAll(s);
}

void RebuildCheckImageLists() {
  TSharedImages& s = Shared();
  std::lock_guard<std::mutex> lock(s.Lock);
  if (!s.Initialized) return;
  BuildAll(s);
}

bool AlphaBlendAvailable() { return true; }

TImageList* UtilityImages() {
  InitializeGlobalStructures();
  return Shared().Utilities.get();
}

TBitmap& SearchButtonBitmap() {
  InitializeGlobalStructures();
  return *Shared().SearchButton;
}

TImageList* SharedCheckImages(TCheckImageKind kind) {
  if (kind == TCheckImageKind::ckCustom) return nullptr;
  InitializeGlobalStructures();
  size_t k = static_cast<size_t>(kind);
  if (kind == TCheckImageKind::ckSystem) k = 6;
  if (kind == TCheckImageKind::ckSystemFlat) k = 7;
  return Shared().Lists[k].get();
}

void AlphaBlend(TCanvas* source, TCanvas& target, const TRect& r, TPoint targetPoint, TBlendMode mode,
                int32_t constantAlpha, int32_t bias) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  TPixelBuffer dst = target.PixelBuffer();
  if (!dst.Bits) return;
  constantAlpha = std::clamp(constantAlpha, 0, 255);
  if (mode == TBlendMode::bmConstantAlphaAndColor) {
    TColor rgb = ColorToRGB(static_cast<TColor>(bias));
    uint32_t c = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    TRect t(std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, dst.Width), std::min(r.Bottom, dst.Height));
    for (int32_t y = t.Top; y < t.Bottom; ++y) {
      uint32_t* row = dst.Row(y);
      for (int32_t x = t.Left; x < t.Right; ++x) {
        uint32_t out = 0;
        for (int32_t b = 0; b < 32; b += 8) {
          int32_t tv = static_cast<int32_t>((row[x] >> b) & 0xFF);
          int32_t cv = static_cast<int32_t>((c >> b) & 0xFF);
          out |= static_cast<uint32_t>((cv * constantAlpha + tv * (256 - constantAlpha)) >> 8) << b;
        }
        row[x] = out;
      }
    }
    return;
  }
  if (!source) return;
  TPixelBuffer src = source->PixelBuffer();
  if (!src.Bits) return;
  for (int32_t dy = 0; dy < r.Height(); ++dy) {
    int32_t sy = r.Top + dy, ty = targetPoint.Y + dy;
    if (sy < 0 || sy >= src.Height || ty < 0 || ty >= dst.Height) continue;
    const uint32_t* srow = src.Row(sy);
    uint32_t* trow = dst.Row(ty);
    for (int32_t dx = 0; dx < r.Width(); ++dx) {
      int32_t sx = r.Left + dx, tx = targetPoint.X + dx;
      if (sx < 0 || sx >= src.Width || tx < 0 || tx >= dst.Width) continue;
      uint32_t s = srow[sx];
      int32_t sourceAlpha = static_cast<int32_t>(s >> 24);
      int32_t a = constantAlpha;
      if (mode == TBlendMode::bmPerPixelAlpha) a = sourceAlpha;
      if (mode == TBlendMode::bmMasterAlpha) a = (constantAlpha * sourceAlpha) >> 8;
      trow[tx] = BlendPixel(trow[tx], s, a, bias);
    }
  }
}

void DrawTextW(TCanvas& canvas, std::u16string_view text, TRect& r, uint32_t format, bool adjustRight) {
  TTextMetric tm;
  GetTextMetrics(canvas, tm);
  int32_t lineHeight = tm.tmHeight;
  bool calc = (format & DT_CALCRECT) != 0;
  bool single = (format & DT_SINGLELINE) != 0;
  uint32_t options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  if (format & DT_RTLREADING) options |= ETO_RTLREADING;
  TRect clip = r;
  uint32_t oldAlign = canvas.TextAlign();
  uint32_t align = TA_TOP;
  int32_t x = r.Left;
  if (format & DT_RIGHT) {
    align |= TA_RIGHT;
    x = r.Right;
  } else if (format & DT_CENTER) {
    align |= TA_CENTER;
    x = (r.Left + r.Right) / 2;
  }
  int32_t y = (format & DT_VCENTER) ? (r.Top + r.Bottom - lineHeight) / 2 : r.Top;
  if (!calc) canvas.SetTextAlign(align);
  auto isLineEnd = [](char16_t ch) { return ch == u'\0' || ch == u'\n' || ch == u'\r' || ch == u'\u2028'; };
  int32_t widest = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = pos;
    if (single)
      end = text.size();
    else
      while (end < text.size() && !isLineEnd(text[end])) ++end;
    std::u16string_view line = text.substr(pos, end - pos);
    if (calc) {
      widest = std::max(widest, canvas.TextWidth(line));
    } else {
      TRect lineRect = single ? clip : TRect(clip.Left, y, clip.Right, y + lineHeight);
      ExtTextOut(canvas, x, y, options, &lineRect, line);
    }
    y += lineHeight;
    pos = end;
    if (pos >= text.size()) break;
    // One CR (or line separator), then one LF.
    if (text[pos] == u'\r' || text[pos] == u'\u2028') ++pos;
    if (pos < text.size() && text[pos] == u'\n') ++pos;
    if (pos < text.size() && text[pos] == u'\0') ++pos;
    if (pos >= text.size()) break;
    if (!calc && y >= r.Bottom) break;
  }
  if (!calc) canvas.SetTextAlign(oldAlign);
  if (calc) {
    r.Bottom = y;
    if (adjustRight) r.Right = r.Left + widest;
  }
}

std::u16string ShortenString(TCanvas& canvas, std::u16string_view text, int32_t width, bool rightToLeft,
                             int32_t ellipsisWidth) {
  if (ellipsisWidth == 0) ellipsisWidth = canvas.TextWidth(std::u16string_view(kEllipsis));
  if (text.empty() || width <= 0 || width <= ellipsisWidth) return {};
  size_t lo = 0, hi = text.size() - 1;
  if (!rightToLeft) {
    while (lo < hi) {
      size_t mid = (lo + hi + 1) / 2;
      if (canvas.TextWidth(text.substr(0, mid)) + ellipsisWidth > width)
        hi = mid - 1;
      else
        lo = mid;
    }
    return std::u16string(text.substr(0, lo)) + kEllipsis;
  }
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (canvas.TextWidth(text.substr(mid)) + ellipsisWidth > width)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::u16string(kEllipsis) + std::u16string(text.substr(lo));
}

TRect OrderRect(const TRect& r) {
  return TRect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom));
}

void ShowError(const std::u16string& message, int32_t helpContext) {
  throw ELatticeTreeError(platform::Utf16ToUtf8(message), helpContext);
}

}  // namespace treeview
