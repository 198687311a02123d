// Shared resources and drawing routines of the tree control.
#include "treeview/resources.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/gui/forms.h"
#include "treeview/cursors.h"
#include "treeview/header.h"
#include "treeview/pictures.h"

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

TSharedImages& Shared() {
  static TSharedImages shared;
  return shared;
}

// One picture of a system check set: 0 blank; 1-8 radio, 9-16 check box,
// 17-20 three-state check box (by (i - 1) mod 4: normal, hot, pushed,
// disabled; checked for 5-8 and 13-20), drawn as frame controls.
void DrawSystemCheckPicture(TCanvas& c, int32_t x, int32_t size, int32_t i, bool flat) {
  if (i == 0) return;
  TRect r(x + 1, 2, x + size - 2, size - 1);
  int32_t k = i - 1;
  uint32_t kind = k < 8 ? DFCS_BUTTONRADIO : (k < 16 ? DFCS_BUTTONCHECK : DFCS_BUTTON3STATE);
  static constexpr uint32_t kStates[4] = {0, DFCS_HOT, DFCS_PUSHED, DFCS_INACTIVE};
  uint32_t state = kStates[k % 4];
  if ((k >= 4 && k <= 7) || k >= 12) state |= DFCS_CHECKED;
  if (flat) state |= DFCS_FLAT;
  DrawFrameControl(c, r, DFC_BUTTON, kind | state);
}

// A system set: 21 frame-control pictures on a transparent (pure red) ground,
// then the push buttons 21-24 of pictures (centred in the larger squares).
void BuildSystemList(TImageList& list, int32_t size, bool flat, const TImageList& pictures) {
  constexpr int32_t kCount = 25;
  TBitmap strip(size * kCount, size);
  strip.SetPixelFormat(TPixelFormat::pf32bit);
  strip.Canvas().Brush().SetColor(clRed);
  strip.Canvas().FillRect(TRect(0, 0, size * kCount, size));
  for (int32_t i = 0; i <= 20; ++i) DrawSystemCheckPicture(strip.Canvas(), i * size, size, i, flat);
  TColor transparent = pictures.BkColor() == clNone ? clFuchsia : ColorToRGB(pictures.BkColor());
  for (int32_t i = 21; i < kCount && i < pictures.Count(); ++i) {
    TBitmap one;
    pictures.GetBitmap(i, one);
    int32_t dx = i * size + (size - one.Width()) / 2, dy = (size - one.Height()) / 2;
    for (int32_t y = 0; y < one.Height(); ++y)
      for (int32_t x = 0; x < one.Width(); ++x) {
        TColor c = one.Canvas().Pixel(x, y);
        if (c != transparent) strip.Canvas().SetPixel(dx + x, dy + y, c);
      }
  }
  list.Clear();
  list.SetSize(size, size);
  list.AddMasked(strip, clRed);
}

// The strips of the named lists, in the order of the kinds ckLightCheck .. ckXP.
constexpr const char* kCheckStrips[6] = {"LT_CHECK_LIGHT", "LT_CHECK_DARK", "LT_TICK_LIGHT",
                                         "LT_TICK_DARK",   "LT_FLAT",       "LT_XP"};

void BuildAll(TSharedImages& s) {
  if (!s.Utilities) s.Utilities = std::make_unique<TImageList>(nullptr, 16, 16);
  BuildImageList(*s.Utilities, "LT_UTILITIES", true);
  if (!s.SearchButton) s.SearchButton = std::make_unique<TBitmap>(16, 16);
  if (std::unique_ptr<TBitmap> search = LoadResourcePicture("LT_SEARCHBUTTON")) {
    MapPictureColors(*search);
    s.SearchButton->Assign(*search);
  }
  for (size_t k = 0; k < s.Lists.size(); ++k)
    if (!s.Lists[k]) s.Lists[k] = std::make_unique<TImageList>(nullptr, 16, 16);
  for (size_t k = 0; k < 6; ++k) BuildImageList(*s.Lists[k], kCheckStrips[k], k != 5);
  int32_t size = GetSystemMetrics(SM_CXMENUCHECK) + 3;
  BuildSystemList(*s.Lists[6], size, false, *s.Lists[static_cast<size_t>(TCheckImageKind::ckDarkCheck)]);
  BuildSystemList(*s.Lists[7], size, true, *s.Lists[static_cast<size_t>(TCheckImageKind::ckFlat)]);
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
  // The header's split cursor into the program's cursor table.
  if (auto split = LoadResourceCursor("LT_HEADERSPLIT"))
    platform::gui::Screen()->SetCustomCursor(crHeaderSplit, *split, kCursorHotSpot, kCursorHotSpot);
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
