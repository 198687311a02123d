/*
 * Gives GDI-style drawing over 32-bit Qt images: system colours, fonts, pens, brushes, regions,
 * canvases, bitmaps and blits. A canvas holds drawing state and points at a target that supplies
 * the image, its origin and the system clip. Shapes are drawn through CanvasPainter; pixel code
 * such as RawBlit limits itself with qt::ImageClip, writes scan lines directly and reports the
 * area through Touched. Window and viewport origins turn logical into device coordinates, and the
 * target's origin turns those into image pixels. Font and brush changes call back into their
 * canvas and overwrite its text and background settings.
 */
#include "platform/gui/graphics.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "platform/exception.h"
#include "platform/gui/qtglue.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace platform::gui {

// ---- System colours and metrics ----------------------------------------------

namespace {

// Takes the usual web order and splits it into bytes for RGB: Hex(0x0A246A) passes red 0x0A, green
// 0x24 and blue 0x6A. The casts drop the higher bits.
constexpr TColor Hex(uint32_t rrggbb) {
  return RGB(static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8), static_cast<uint8_t>(rrggbb));
}

// The classic Windows scheme.
constexpr std::array<TColor, COLOR_COUNT> kClassicColors = {
    Hex(0xD4D0C8), Hex(0x3A6EA5), Hex(0x0A246A), Hex(0x808080), Hex(0xD4D0C8), Hex(0xFFFFFF), Hex(0x000000),
    Hex(0x000000), Hex(0x000000), Hex(0xFFFFFF), Hex(0xD4D0C8), Hex(0xD4D0C8), Hex(0x808080), Hex(0x0A246A),
    Hex(0xFFFFFF), Hex(0xD4D0C8), Hex(0x808080), Hex(0x808080), Hex(0x000000), Hex(0xD4D0C8), Hex(0xFFFFFF),
    Hex(0x404040), Hex(0xD4D0C8), Hex(0x000000), Hex(0xFFFFE1), Hex(0xB5B5B5), Hex(0x000080), Hex(0xA6CAF0),
    Hex(0xC0C0C0), Hex(0x0A246A), Hex(0xD4D0C8)};

// Guards the three settings below. It is not recursive, so a function that holds it must not call
// another one that locks it.
std::mutex gSysMutex;
std::array<TColor, COLOR_COUNT> gSysColors = kClassicColors;
uint32_t gWheelLines = 3;
uint32_t gDoubleClickTime = 500;

}  // namespace

// An index outside the table gives 0, which a caller cannot tell from a real black entry.
TColor GetSysColor(int32_t index) {
  std::lock_guard lock(gSysMutex);
  if (index < 0 || index >= COLOR_COUNT) return 0;
  return gSysColors[static_cast<size_t>(index)];
}

// Masking to 24 bits keeps an entry from being negative, so what ColorToRGB reads here is a plain
// colour and not another system colour reference. An index out of range is ignored.
void SetSysColor(int32_t index, TColor rgb) {
  std::lock_guard lock(gSysMutex);
  if (index >= 0 && index < COLOR_COUNT) gSysColors[static_cast<size_t>(index)] = rgb & 0xFFFFFF;
}

// Restores the colours alone; the wheel lines and the double-click time keep their values.
void ResetSysColors() {
  std::lock_guard lock(gSysMutex);
  gSysColors = kClassicColors;
}

// A negative value refers to a system colour by its low byte; other values pass through unchanged.
// With the classic table 0x80000005 means index 5, which is white. The lookup happens at the time
// of the call, so a stored result does not follow a later SetSysColor.
TColor ColorToRGB(TColor color) {
  if (color < 0) return GetSysColor(color & 0xFF);
  return color;
}

// Before a QGuiApplication exists, or when it has no primary screen, a fixed 1024 x 768 desktop is
// reported, so size calculations still get a usable rectangle.
TRect GetDesktopRect() {
  if (QGuiApplication::instance()) {
    if (QScreen* s = QGuiApplication::primaryScreen()) return qt::FromQRect(s->geometry());
  }
  return TRect(0, 0, 1024, 768);
}

// Apart from the screen size, which is read on each call, the answers are constants that do not
// follow the desktop's theme or scaling. An unknown index gives 0.
int32_t GetSystemMetrics(int32_t index) {
  switch (index) {
    case SM_CXSCREEN: return GetDesktopRect().Width();
    case SM_CYSCREEN: return GetDesktopRect().Height();
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVTHUMB: case SM_CXHTHUMB:
    case SM_CYVSCROLL: case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION: case SM_CYMENU: return 19;
    case SM_CXBORDER: case SM_CYBORDER: case SM_CXFOCUSBORDER: case SM_CYFOCUSBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_SWAPBUTTON: return 0;
    default: return 0;
  }
}

// `value` must point to the type the action writes: a TRect for the work area, a uint32_t for the
// wheel lines, a bool for full-window dragging. The unnamed parameters are ignored. A null pointer
// or an unknown action returns false and writes nothing.
bool SystemParametersInfo(uint32_t action, uint32_t, void* value, uint32_t) {
  if (!value) return false;
  switch (action) {
    case SPI_GETWORKAREA: {
      // The full desktop stands in when there is no screen to ask for its available area.
      TRect r = GetDesktopRect();
      if (QGuiApplication::instance()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) r = qt::FromQRect(s->availableGeometry());
      }
      *static_cast<TRect*>(value) = r;
      return true;
    }
    case SPI_GETWHEELSCROLLLINES: {
      std::lock_guard lock(gSysMutex);
      *static_cast<uint32_t*>(value) = gWheelLines;
      return true;
    }
    // Writes one bool, not a four-byte Windows BOOL, so a caller with a wider variable would have
    // just part of it set.
    case SPI_GETDRAGFULLWINDOWS: *static_cast<bool*>(value) = true; return true;
    default: return false;
  }
}

void SetWheelScrollLines(uint32_t lines) {
  std::lock_guard lock(gSysMutex);
  gWheelLines = lines;
}

uint32_t GetDoubleClickTime() {
  std::lock_guard lock(gSysMutex);
  return gDoubleClickTime;
}

void SetDoubleClickTime(uint32_t ms) {
  std::lock_guard lock(gSysMutex);
  gDoubleClickTime = ms;
}

// ---- Qt glue -------------------------------------------------------------------

namespace qt {

// Resolves system colour references first, so drawing code may pass either kind of colour. The
// result is opaque.
QColor ToQColor(TColor c) {
  TColor v = ColorToRGB(c) & 0xFFFFFF;
  return QColor(GetRValue(v), GetGValue(v), GetBValue(v));
}

TColor FromQRgb(QRgb rgb) { return RGB(static_cast<uint8_t>(qRed(rgb)), static_cast<uint8_t>(qGreen(rgb)), static_cast<uint8_t>(qBlue(rgb))); }

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
// Built from x + width because QRect::right() is the last column inside, while TRect's Right is
// one past it. QRect(10, 0, 5, 5) becomes Left 10, Right 15; right() would have given 14.
TRect FromQRect(const QRect& r) { return TRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }

QString ToQString(std::string_view cp1252) { return ToQString(Cp1252ToUtf16(cp1252)); }
// The length is passed explicitly, so the view needs no terminating zero. QString copies the
// characters, so the view may end afterwards.
QString ToQString(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
std::u16string ToU16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}
std::string ToCp1252(const QString& s) { return Utf16ToCp1252(ToU16(s)); }

// Maps a font to Qt by guessing a generic kind (fixed, serif or sans) from its pitch and name. The
// height's sign selects the meaning: negative is the em size in pixels, positive the full cell
// height, zero a default.
QFont ToQFont(const TFont& font) {
  QFont f;
  QString name = ToQString(font.Name());
  QString lower = name.toLower();
  bool mono = font.Pitch() == TFontPitch::fpFixed || lower.contains("courier") || lower.contains("console") ||
              lower.contains("consolas") || lower.contains("mono");
  // A name with "sans" is kept out, or "MS Sans Serif" would be taken for a serif face.
  bool serif = lower.contains("times") || (lower.contains("serif") && !lower.contains("sans"));
  // The requested family comes first; the DejaVu face of the same kind is used when that family is
  // not installed.
  f.setFamilies({name, mono ? QString("DejaVu Sans Mono") : serif ? QString("DejaVu Serif") : QString("DejaVu Sans")});
  f.setStyleHint(mono ? QFont::Monospace : serif ? QFont::Serif : QFont::SansSerif);
  if (mono) f.setFixedPitch(true);
  int h = font.Height();
  if (h < 0) {
    f.setPixelSize(-h);
  } else if (h > 0) {
    // A cell height: find the em size whose ascent + descent is h.
    f.setPixelSize(h);
    // The first try uses h as the em size and measures the cell it gives. If that is too tall, the
    // size shrinks in proportion: h = 20 with a measured cell of 24 gives 20 * 20 / 24 = 16. The
    // lower bound of 1 is needed because Qt rejects a pixel size of 0.
    int cell = QFontMetrics(f).height();
    if (cell > h) f.setPixelSize(std::max(1, h * h / cell));
  } else {
    // Height 0 means no preference and gets the same em size as TFont's default height of -11.
    f.setPixelSize(11);
  }
  f.setBold((font.Style() & fsBold) != 0);
  f.setItalic((font.Style() & fsItalic) != 0);
  f.setUnderline((font.Style() & fsUnderline) != 0);
  f.setStrikeOut((font.Style() & fsStrikeOut) != 0);
  f.setKerning(false);
  return f;
}

// The shift from logical coordinates to image pixels. With target origin (10, 10), viewport origin
// (5, 0) and window origin (2, 0), the logical point (0, 0) lands on pixel (13, 10).
// LogicalToDevice leaves out the target's origin, so the two must not be mixed.
QPoint Offset(const TCanvas& c) {
  QPoint o = c.Target() ? c.Target()->Origin() : QPoint(0, 0);
  return o + QPoint(c.ViewportOrg().X - c.WindowOrg().X, c.ViewportOrg().Y - c.WindowOrg().Y);
}

// The pixels that may be written, in image coordinates. The system clip and the selected clip are
// held in device coordinates, so they are intersected first and then moved by the target's origin.
// Without an image the region is empty.
QRegion ImageClip(const TCanvas& c) {
  TCanvasTarget* t = c.Target();
  if (!t || !t->Image()) return QRegion();
  QRegion r = t->SystemClip();
  if (c.ClipRegion()) r &= c.ClipRegion()->impl().r;
  r.translate(t->Origin());
  // SetPixel, RawBlit, BlendRect and DrawFocusRect index scan lines with no other bounds check on
  // the destination, so this cut to the image must stay.
  return r & QRegion(t->Image()->rect());
}

}  // namespace qt

using qt::ToQColor;
using qt::ToQRect;

// ---- Graphics objects -----------------------------------------------------------

void TGraphicsObject::Changed() {
  // There is one callback slot. A canvas takes it for its own font and brush, so assigning another
  // handler there stops the canvas from following their changes.
  if (OnChange) OnChange(this);
}

// The colour is a system colour reference, resolved when it is used, so it is not fixed at
// construction.
TFont::TFont() : FName("Tahoma"), FHeight(-11), FColor(clWindowText) {}

// An empty name is ignored and keeps the current face. As in the other font setters, setting the
// present value does not notify.
void TFont::SetName(const std::string& name) {
  if (name == FName || name.empty()) return;
  FName = name;
  Changed();
}
// Height and size have opposite signs. At 96 pixels per inch, SetSize(8) computes 10.67 and stores
// height -11; Size() turns that into 8.25 and rounds back to 8. A positive cell height therefore
// reads as a negative size.
int32_t TFont::Size() const { return static_cast<int32_t>(std::lround(-FHeight * 72.0 / PixelsPerInch())); }
void TFont::SetSize(int32_t points) { SetHeight(-static_cast<int32_t>(std::lround(points * PixelsPerInch() / 72.0))); }
void TFont::SetHeight(int32_t height) {
  if (height == FHeight) return;
  FHeight = height;
  Changed();
}
void TFont::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}
void TFont::SetStyle(TFontStyles style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}
void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == FPitch) return;
  FPitch = pitch;
  Changed();
}
void TFont::SetCharset(uint8_t charset) {
  if (charset == FCharset) return;
  FCharset = charset;
  Changed();
}
bool TFont::SameAs(const TFont& o) const {
  return FName == o.FName && FHeight == o.FHeight && FColor == o.FColor && FStyle == o.FStyle &&
         FPitch == o.FPitch && FCharset == o.FCharset;
}
// Copies the values but not OnChange, so the font stays tied to its own canvas. Equal fonts return
// without a notification, unlike the Assign of pens and brushes, which notifies every time.
void TFont::Assign(const TFont& o) {
  if (SameAs(o)) return;
  FName = o.FName;
  FHeight = o.FHeight;
  FColor = o.FColor;
  FStyle = o.FStyle;
  FPitch = o.FPitch;
  FCharset = o.FCharset;
  Changed();
}

void TPen::SetColor(TColor c) {
  if (c == FColor) return;
  FColor = c;
  Changed();
}
// Negative widths become 0. Widths 0 and 1 both draw a line one pixel wide.
void TPen::SetWidth(int32_t w) {
  w = std::max(0, w);
  if (w == FWidth) return;
  FWidth = w;
  Changed();
}
void TPen::SetStyle(TPenStyle s) {
  if (s == FStyle) return;
  FStyle = s;
  Changed();
}
void TPen::SetMode(TPenMode m) {
  if (m == FMode) return;
  FMode = m;
  Changed();
}
// The receiver keeps its own OnChange, which is called even when nothing differs.
void TPen::Assign(const TPen& o) {
  FColor = o.FColor;
  FWidth = o.FWidth;
  FStyle = o.FStyle;
  FMode = o.FMode;
  Changed();
}

// Giving a clear brush a colour makes it solid, even if the colour is the one it already holds;
// hence the style test in the early return. For a clear brush with a certain colour, set the
// colour first and the style after it.
void TBrush::SetColor(TColor c) {
  if (c == FColor && FStyle != TBrushStyle::bsClear) return;
  FColor = c;
  if (FStyle == TBrushStyle::bsClear) FStyle = TBrushStyle::bsSolid;
  Changed();
}
void TBrush::SetStyle(TBrushStyle s) {
  if (s == FStyle) return;
  FStyle = s;
  Changed();
}
// Keeps just the pointer, so the bitmap must outlive this brush and every brush that Assign copied
// it to, including those stored by SaveDC. Setting the same pointer again still notifies, which
// matters when the bitmap's contents changed.
void TBrush::SetBitmap(TBitmap* b) {
  FBitmap = b;
  Changed();
}
void TBrush::Assign(const TBrush& o) {
  FColor = o.FColor;
  FStyle = o.FStyle;
  FBitmap = o.FBitmap;
  Changed();
}

// Each byte is a row with its highest bit at the left; a set bit becomes white and a clear one
// black. 0xAA (10101010) gives white at x = 0, 2, 4 and 6. PatternFill later paints white as the
// canvas's background colour and black as its text colour.
std::unique_ptr<TBitmap> CreatePatternBitmap(const uint8_t (&bits)[8]) {
  auto b = std::make_unique<TBitmap>(8, 8);
  b->SetMonochrome(true);
  for (int y = 0; y < 8; ++y) {
    uint32_t* row = b->ScanLine(y);
    for (int x = 0; x < 8; ++x) row[x] = (bits[y] >> (7 - x)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  }
  return b;
}

// ---- Regions ---------------------------------------------------------------------

TRegion::TRegion() : FImpl(std::make_unique<Impl>()) {}
TRegion::TRegion(const TRect& r) : FImpl(std::make_unique<Impl>()) {
  // An empty rectangle leaves the region empty.
  if (!r.IsEmpty()) FImpl->r = QRegion(ToQRect(r));
}
// Copies the region's data, so changing one copy does not affect the other.
TRegion::TRegion(const TRegion& o) : FImpl(std::make_unique<Impl>(*o.FImpl)) {}
TRegion& TRegion::operator=(const TRegion& o) {
  *FImpl = *o.FImpl;
  return *this;
}
TRegion::~TRegion() = default;
bool TRegion::IsEmpty() const { return FImpl->r.isEmpty(); }
// Answers in the region's own coordinates; an empty region gives a default TRect.
TRect TRegion::Box() const { return IsEmpty() ? TRect() : qt::FromQRect(FImpl->r.boundingRect()); }
bool TRegion::Contains(TPoint p) const { return FImpl->r.contains(QPoint(p.X, p.Y)); }
void TRegion::Offset(int32_t dx, int32_t dy) { FImpl->r.translate(dx, dy); }
std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> v;
  for (const QRect& r : FImpl->r) v.push_back(qt::FromQRect(r));
  return v;
}
// The GDI complexity code: no pixels, one rectangle, or several. The clip functions return it, so
// their callers can skip drawing on NULLREGION.
int32_t TRegion::Kind() const {
  if (FImpl->r.isEmpty()) return NULLREGION;
  return FImpl->r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
bool TRegion::operator==(const TRegion& o) const { return FImpl->r == o.FImpl->r; }

// The result is built in a local first, so dst may be the same object as a or b. RGN_COPY ignores
// b. An unknown mode returns RGN_ERROR and leaves dst as it was.
int32_t CombineRgn(TRegion& dst, const TRegion& a, const TRegion& b, int32_t mode) {
  QRegion r;
  switch (mode) {
    case RGN_AND: r = a.impl().r & b.impl().r; break;
    case RGN_OR: r = a.impl().r | b.impl().r; break;
    case RGN_XOR: r = a.impl().r ^ b.impl().r; break;
    case RGN_DIFF: r = a.impl().r - b.impl().r; break;
    case RGN_COPY: r = a.impl().r; break;
    default: return RGN_ERROR;
  }
  dst.impl().r = r;
  return dst.Kind();
}

// ---- Canvas ----------------------------------------------------------------------

struct TCanvas::State {
  // Filled by Assign, which does not copy OnChange, so these copies cannot call back into the
  // canvas.
  TPen pen;
  TBrush brush;
  TFont font;
  TPoint penPos;
  uint32_t copyMode;
  int32_t bkMode;
  TColor bkColor, textColor;
  uint32_t textAlign;
  TPoint windowOrg, viewportOrg, brushOrg;
  // Null means that no clip was selected and the target's system clip applies. An empty region is
  // different: it lets nothing be drawn.
  std::unique_ptr<TRegion> clip;
};

TCanvas::TCanvas() : TCanvas(nullptr) {}

// The callbacks capture `this`, so a canvas must stay at the same address for its whole life. The
// target is kept as a plain pointer and is not deleted here.
TCanvas::TCanvas(TCanvasTarget* target) : FTarget(target) {
  FFont.OnChange = [this](TObject*) { FontChanged(); };
  FBrush.OnChange = [this](TObject*) { BrushChanged(); };
  // The callbacks have not fired yet, so the colours are taken over by hand. They are stored
  // resolved: a later SetSysColor does not reach them until the font or brush changes.
  FTextColor = ColorToRGB(FFont.Color());
  FBkColor = ColorToRGB(FBrush.Color());
}

TCanvas::~TCanvas() = default;

void TCanvas::SetTarget(TCanvasTarget* target) { FTarget = target; }

// Clears the origins, the clip and the SaveDC stack. Pen, brush, font, pen position and text
// settings survive. Levels returned by earlier SaveDC calls are no longer valid.
void TCanvas::ResetDCState() {
  FWindowOrg = FViewportOrg = FBrushOrg = TPoint();
  FClip.reset();
  FSaved.clear();
}

// Runs on any font change, a new size or style included, and replaces a colour set by
// SetTextColor. Call SetTextColor after the font is set up.
void TCanvas::FontChanged() { FTextColor = ColorToRGB(FFont.Color()); }

// Any brush change replaces what SetBkColor and SetBkMode set. A clear brush makes the background
// transparent, which also leaves the gaps of dashed lines unpainted; the other styles make it
// opaque.
void TCanvas::BrushChanged() {
  FBkColor = ColorToRGB(FBrush.Color());
  FBkMode = FBrush.Style() == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE;
}

// Like the setters that follow, returns the former value so that the caller can put it back
// afterwards.
int32_t TCanvas::SetBkMode(int32_t mode) {
  int32_t old = FBkMode;
  FBkMode = mode;
  return old;
}
TColor TCanvas::SetBkColor(TColor c) {
  TColor old = FBkColor;
  // Stored resolved, so the value handed back by the next call is a plain colour even if a system
  // colour was passed in.
  FBkColor = ColorToRGB(c);
  return old;
}
TColor TCanvas::SetTextColor(TColor c) {
  TColor old = FTextColor;
  FTextColor = ColorToRGB(c);
  return old;
}
uint32_t TCanvas::SetTextAlign(uint32_t a) {
  uint32_t old = FTextAlign;
  FTextAlign = a;
  return old;
}
TPoint TCanvas::SetWindowOrg(TPoint o) {
  TPoint old = FWindowOrg;
  FWindowOrg = o;
  return old;
}
TPoint TCanvas::SetViewportOrg(TPoint o) {
  TPoint old = FViewportOrg;
  FViewportOrg = o;
  return old;
}
TPoint TCanvas::SetBrushOrg(TPoint o) {
  TPoint old = FBrushOrg;
  FBrushOrg = o;
  return old;
}
// A pure shift with no scaling: with window origin (2, 0) and viewport origin (5, 0), x = 10
// becomes 13. The target's origin is not part of device coordinates; qt::Offset adds it.
TPoint TCanvas::LogicalToDevice(TPoint p) const {
  return {p.X - FWindowOrg.X + FViewportOrg.X, p.Y - FWindowOrg.Y + FViewportOrg.Y};
}
TPoint TCanvas::DeviceToLogical(TPoint p) const {
  return {p.X + FWindowOrg.X - FViewportOrg.X, p.Y + FWindowOrg.Y - FViewportOrg.Y};
}

namespace {

// A selected clip replaces the system clip here instead of being cut by it. Callers that need the
// area really visible must intersect with SystemClip themselves, as ClipRect and PtVisible do.
QRegion DeviceClip(const TCanvas& c) {
  if (c.ClipRegion()) return c.ClipRegion()->impl().r;
  if (c.Target()) return c.Target()->SystemClip();
  return QRegion();
}

// Moves the corner and keeps the size, which is enough because the mapping has no scale.
TRect ToDevice(const TCanvas& c, const TRect& r) {
  TPoint a = c.LogicalToDevice(r.TopLeft());
  return TRect(a.X, a.Y, a.X + r.Width(), a.Y + r.Height());
}

}  // namespace

int32_t TCanvas::IntersectClipRect(const TRect& r) {
  // Read before FClip is created below: a fresh, empty clip would hide the system clip and the
  // result would be empty. The first call thus starts from the system clip of that moment.
  QRegion cur = DeviceClip(*this);
  TRect d = ToDevice(*this, r);
  QRegion next = d.IsEmpty() ? QRegion() : cur & QRegion(ToQRect(d));
  if (!FClip) FClip = std::make_unique<TRegion>();
  // Stored in device coordinates, so a later change of the window or viewport origin does not move
  // the clip.
  FClip->impl().r = next;
  return FClip->Kind();
}

int32_t TCanvas::ExcludeClipRect(const TRect& r) {
  QRegion cur = DeviceClip(*this);
  TRect d = ToDevice(*this, r);
  // Excluding an empty rectangle removes nothing, but the current clip still becomes a selected
  // one.
  QRegion next = d.IsEmpty() ? cur : cur - QRegion(ToQRect(d));
  if (!FClip) FClip = std::make_unique<TRegion>();
  FClip->impl().r = next;
  return FClip->Kind();
}

// Null drops the selected clip and goes back to the target's system clip. Otherwise the region is
// copied, so the caller keeps its own; it is taken as device coordinates, without the origin shift
// that IntersectClipRect applies.
int32_t TCanvas::SelectClipRgn(const TRegion* region) {
  if (!region) {
    FClip.reset();
    return FTarget ? (FTarget->SystemClip().rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION) : NULLREGION;
  }
  FClip = std::make_unique<TRegion>(*region);
  return FClip->Kind();
}

// Returns 0 and leaves `region` untouched when no clip is selected; the system clip is not
// reported here.
int32_t TCanvas::GetClipRgn(TRegion& region) const {
  if (!FClip) return 0;
  region = *FClip;
  return 1;
}

// The bounding box of the visible area in logical coordinates. With a clip of several rectangles
// it also covers points that PtVisible rejects.
TRect TCanvas::ClipRect() const {
  QRegion r = DeviceClip(*this);
  if (FTarget) r &= FTarget->SystemClip();
  if (r.isEmpty()) return TRect();
  TRect d = qt::FromQRect(r.boundingRect());
  TPoint a = DeviceToLogical(d.TopLeft());
  return TRect(a.X, a.Y, a.X + d.Width(), a.Y + d.Height());
}

bool TCanvas::PtVisible(TPoint p) const {
  QRegion r = DeviceClip(*this);
  if (FTarget) r &= FTarget->SystemClip();
  TPoint d = LogicalToDevice(p);
  return r.contains(QPoint(d.X, d.Y));
}

// Returns the new depth, counted from 1. RestoreDC accepts that number, or a negative one counted
// from the newest state.
int32_t TCanvas::SaveDC() {
  auto s = std::make_unique<State>();
  s->pen.Assign(FPen);
  s->brush.Assign(FBrush);
  s->font.Assign(FFont);
  s->penPos = FPenPos;
  s->copyMode = FCopyMode;
  s->bkMode = FBkMode;
  s->bkColor = FBkColor;
  s->textColor = FTextColor;
  s->textAlign = FTextAlign;
  s->windowOrg = FWindowOrg;
  s->viewportOrg = FViewportOrg;
  s->brushOrg = FBrushOrg;
  if (FClip) s->clip = std::make_unique<TRegion>(*FClip);
  FSaved.push_back(std::move(s));
  return static_cast<int32_t>(FSaved.size());
}

bool TCanvas::RestoreDC(int32_t saved) {
  int32_t n = static_cast<int32_t>(FSaved.size());
  // With three saved states, -1 gives level 3 and -3 level 1, while a positive number is the level
  // itself. Restoring level 2 also discards level 3. Zero and levels beyond the stack return false
  // and change nothing.
  int32_t level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return false;
  // Taken out before the resize, which destroys this entry and those above it.
  std::unique_ptr<State> s = std::move(FSaved[static_cast<size_t>(level - 1)]);
  FSaved.resize(static_cast<size_t>(level - 1));
  // The brush and font must be assigned before the lines below: their callbacks overwrite FBkMode,
  // FBkColor and FTextColor, and the saved values then have to win.
  FPen.Assign(s->pen);
  FBrush.Assign(s->brush);
  FFont.Assign(s->font);
  FPenPos = s->penPos;
  FCopyMode = s->copyMode;
  FBkMode = s->bkMode;
  FBkColor = s->bkColor;
  FTextColor = s->textColor;
  FTextAlign = s->textAlign;
  FWindowOrg = s->windowOrg;
  FViewportOrg = s->viewportOrg;
  FBrushOrg = s->brushOrg;
  FClip = std::move(s->clip);
  return true;
}

// Just a counter: it takes no mutex and does not make another thread wait.
void TCanvas::Lock() { ++FLockCount; }
void TCanvas::Unlock() {
  if (FLockCount > 0) --FLockCount;
}

// Gives direct access to the pixels, with the stride in bytes. Writes through it ignore the clip
// and do not call Touched. The pointer holds until the target's image is replaced, for instance by
// TBitmap::SetSize. Without an image the buffer is returned as constructed.
TPixelBuffer TCanvas::PixelBuffer() {
  TPixelBuffer b;
  if (!FTarget || !FTarget->Image()) return b;
  QImage* img = FTarget->Image();
  b.Bits = img->bits();
  b.Width = img->width();
  b.Height = img->height();
  b.Stride = static_cast<int32_t>(img->bytesPerLine());
  return b;
}

namespace {

// Dash patterns of thin pens, in pixels (on, off, ...).
std::vector<int> DashPattern(TPenStyle s) {
  switch (s) {
    case TPenStyle::psDash: return {18, 6};
    case TPenStyle::psDot: return {3, 3};
    case TPenStyle::psDashDot: return {9, 6, 3, 6};
    case TPenStyle::psDashDotDot: return {9, 3, 3, 3, 3, 3};
    // Solid and the remaining styles: an empty pattern makes StrokePath set every pixel.
    default: return {};
  }
}

// The pixels of a line from a to b, b itself excluded (Bresenham).
void LinePixels(QPoint a, QPoint b, std::vector<QPoint>& out) {
  int x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // From (0, 0) to (3, 1) this emits (0, 0), (1, 0) and (2, 1). Leaving b out lets the next
  // segment begin there without setting the joint twice, which would cancel it under an XOR pen.
  // Equal end points emit nothing.
  while (!(x0 == x1 && y0 == y1)) {
    out.emplace_back(x0, y0);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Draws a polyline with the canvas pen; the last point is not set unless closed.
void StrokePath(TCanvas& c, CanvasPainter& cp, const std::vector<QPoint>& pts, bool closed) {
  const TPen& pen = c.Pen();
  if (pen.Style() == TPenStyle::psClear || pts.size() < 2 || pen.Mode() == TPenMode::pmNop) return;
  QPainter& p = cp.P();
  cp.ApplyPenMode(pen.Mode());
  // Thin lines are put together pixel by pixel, which keeps the end point rule and the dash
  // positions exact. Wider ones are left to Qt.
  if (pen.Width() <= 1) {
    std::vector<QPoint> px;
    for (size_t i = 0; i + 1 < pts.size(); ++i) LinePixels(pts[i], pts[i + 1], px);
    // The closing segment stops just before the first point, which the first segment has already
    // emitted.
    if (closed) LinePixels(pts.back(), pts.front(), px);
    std::vector<int> dash = DashPattern(pen.Style());
    QPolygon on;
    QPolygon off;
    if (dash.empty()) {
      on = QPolygon(static_cast<int>(px.size()));
      for (size_t i = 0; i < px.size(); ++i) on[static_cast<int>(i)] = px[i];
    } else {
      int period = 0;
      for (int d : dash) period += d;
      // The dash position runs on through the whole path and does not restart at corners. For
      // psDashDot (9, 6, 3, 6; period 24) pixel 16 leaves 1 after taking off 9 and 6, so k is 2;
      // even entries are dashes and odd ones gaps.
      for (size_t i = 0; i < px.size(); ++i) {
        int pos = static_cast<int>(i % static_cast<size_t>(period));
        size_t k = 0;
        while (pos >= dash[k]) pos -= dash[k++];
        ((k % 2) == 0 ? on : off) << px[i];
      }
    }
    p.setPen(QPen(cp.PenColor(pen), 0));
    p.drawPoints(on);
    // Gaps take the background colour just in opaque mode and with a plain copy pen; otherwise
    // what lies beneath shows through.
    if (!off.isEmpty() && c.BkMode() == OPAQUE && pen.Mode() == TPenMode::pmCopy) {
      p.setPen(QPen(ToQColor(c.BkColor()), 0));
      p.drawPoints(off);
    }
  } else {
    // Wide pens are solid whatever their dash style, and the round cap also covers the last point,
    // unlike the thin case.
    QPen qp(cp.PenColor(pen), pen.Width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(qp);
    QPolygon poly;
    for (const QPoint& q : pts) poly << q;
    if (closed)
      p.drawPolygon(poly);
    else
      p.drawPolyline(poly);
  }
  // The caller may go on using this painter, so the pen's raster mode must not stay on it.
  cp.ApplyPenMode(TPenMode::pmCopy);
}

QPolygon ToQPolygon(std::span<const TPoint> pts) {
  QPolygon poly;
  for (const TPoint& q : pts) poly << QPoint(q.X, q.Y);
  return poly;
}

}  // namespace

void TCanvas::MoveTo(int32_t x, int32_t y) { FPenPos = {x, y}; }

void TCanvas::LineTo(int32_t x, int32_t y) {
  {
    // The inner block ends the painter before the pen position moves. The position moves even when
    // nothing could be drawn. With a thin pen, MoveTo(0, 0) and LineTo(5, 0) set x = 0 to 4; the
    // next LineTo starts with 5.
    CanvasPainter cp(*this);
    if (cp.Active()) StrokePath(*this, cp, {QPoint(FPenPos.X, FPenPos.Y), QPoint(x, y)}, false);
  }
  FPenPos = {x, y};
}

// Does not use or move the pen position.
void TCanvas::Polyline(std::span<const TPoint> points) {
  CanvasPainter cp(*this);
  if (!cp.Active() || points.size() < 2) return;
  std::vector<QPoint> v;
  for (const TPoint& q : points) v.emplace_back(q.X, q.Y);
  StrokePath(*this, cp, v, false);
}

// The interior is filled first so that the outline lies on top. Fewer than two points draw
// nothing.
void TCanvas::Polygon(std::span<const TPoint> points) {
  CanvasPainter cp(*this);
  if (!cp.Active() || points.size() < 2) return;
  QBrush br = cp.Brush(FBrush);
  if (br.style() != Qt::NoBrush) {
    cp.ApplyHatchBackground();
    QPainterPath path;
    path.addPolygon(ToQPolygon(points));
    path.closeSubpath();
    // Areas enclosed an even number of times stay unfilled, such as the middle of a five-pointed
    // star drawn in one stroke.
    path.setFillRule(Qt::OddEvenFill);
    cp.P().fillPath(path, br);
  }
  std::vector<QPoint> v;
  for (const TPoint& q : points) v.emplace_back(q.X, q.Y);
  StrokePath(*this, cp, v, true);
}

void TCanvas::Rectangle(const TRect& r) {
  CanvasPainter cp(*this);
  if (!cp.Active() || r.IsEmpty()) return;
  QPainter& p = cp.P();
  QBrush br = cp.Brush(FBrush);
  cp.ApplyHatchBackground();
  bool noPen = FPen.Style() == TPenStyle::psClear || FPen.Mode() == TPenMode::pmNop;
  if (noPen) {
    // Without a pen the rectangle is one pixel smaller to the right and bottom.
    if (br.style() != Qt::NoBrush) p.fillRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), br);
    return;
  }
  int w = std::max(1, FPen.Width());
  // Fills just the space inside the frame, and skips it when the two sides of the frame meet.
  if (br.style() != Qt::NoBrush && r.Width() > 2 * w && r.Height() > 2 * w)
    p.fillRect(QRect(r.Left + w, r.Top + w, r.Width() - 2 * w, r.Height() - 2 * w), br);
  // Thin dashed frames follow the outline as one closed path, so the dashes run round the corners.
  // Right and Bottom are exclusive, hence the - 1.
  if (w == 1 && FPen.Style() != TPenStyle::psSolid && FPen.Style() != TPenStyle::psInsideFrame) {
    StrokePath(*this, cp,
               {QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Top), QPoint(r.Right - 1, r.Bottom - 1),
                QPoint(r.Left, r.Bottom - 1)},
               true);
    return;
  }
  cp.ApplyPenMode(FPen.Mode());
  QColor pc = cp.PenColor(FPen);
  // The frame is four strips that do not overlap, because an XOR pen would undo pixels painted
  // twice. With height 8 and pen width 5 the top strip takes 5 rows, the bottom one starts at
  // max(5, 3) = 5 and takes the other 3, and the side strips are left out.
  p.fillRect(QRect(r.Left, r.Top, r.Width(), std::min(w, r.Height())), pc);
  if (r.Height() > w) p.fillRect(QRect(r.Left, std::max(r.Top + w, r.Bottom - w), r.Width(), std::min(w, r.Height() - w)), pc);
  if (r.Height() > 2 * w) {
    p.fillRect(QRect(r.Left, r.Top + w, std::min(w, r.Width()), r.Height() - 2 * w), pc);
    if (r.Width() > w) p.fillRect(QRect(std::max(r.Left + w, r.Right - w), r.Top + w, std::min(w, r.Width() - w), r.Height() - 2 * w), pc);
  }
  cp.ApplyPenMode(TPenMode::pmCopy);
}

// cw and ch are the full width and height of the corner ellipse, so they are halved into Qt's
// radii. Corners of 1 or less are drawn as a plain rectangle.
void TCanvas::RoundRect(const TRect& r, int32_t cw, int32_t ch) {
  if (cw <= 1 || ch <= 1) {
    Rectangle(r);
    return;
  }
  CanvasPainter cp(*this);
  if (!cp.Active() || r.IsEmpty()) return;
  QPainter& p = cp.P();
  QBrush br = cp.Brush(FBrush);
  cp.ApplyHatchBackground();
  bool noPen = FPen.Style() == TPenStyle::psClear;
  p.setBrush(br);
  if (noPen)
    p.setPen(Qt::NoPen);
  else
    p.setPen(QPen(cp.PenColor(FPen), std::max(1, FPen.Width()) == 1 ? 0 : FPen.Width()));
  // Qt's outline with a thin pen reaches one pixel beyond the given size, so the size is reduced
  // to keep it inside r.
  p.drawRoundedRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), cw / 2.0, ch / 2.0);
}

void TCanvas::Ellipse(const TRect& r) {
  CanvasPainter cp(*this);
  if (!cp.Active() || r.IsEmpty()) return;
  QPainter& p = cp.P();
  p.setBrush(cp.Brush(FBrush));
  if (FPen.Style() == TPenStyle::psClear)
    p.setPen(Qt::NoPen);
  else
    p.setPen(QPen(cp.PenColor(FPen), FPen.Width() <= 1 ? 0 : FPen.Width()));
  // One pixel less each way, for the same reason as in RoundRect.
  p.drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
}

namespace {

// Fills with a bitmap brush pixel by pixel: the pattern's (0, 0) sits on the
// brush origin in device coordinates; monochrome patterns take the text
// colour for black and the background colour for white.
bool PatternFill(TCanvas& c, const TRect& r, bool invert) {
  // Returns false, with nothing drawn, when there is no usable bitmap or the brush is clear; the
  // caller then falls back to the ordinary brush.
  TBitmap* bm = c.Brush().Bitmap();
  if (!bm || bm->Empty() || c.Brush().Style() == TBrushStyle::bsClear) return false;
  const QImage& tex = bm->impl().image;
  int tw = tex.width(), th = tex.height();
  QRgb fg = ToQColor(c.TextColor()).rgb(), bg = ToQColor(c.BkColor()).rgb();
  bool mono = bm->Monochrome();
  QPoint off = qt::Offset(c);
  QPoint origin = c.Target() ? c.Target()->Origin() : QPoint();
  // The device position of the rectangle's corner, measured from the brush origin. Offset includes
  // the target's origin, so it is taken off again; neighbouring fills then continue the same
  // pattern whatever rectangle they start from.
  QPoint base = QPoint(r.Left, r.Top) + off - origin - QPoint(c.BrushOrg().X, c.BrushOrg().Y);
  qt::ForEachPixel(c, ToQRect(r), [&](QRgb& d, int x, int y) {
    // The remainder of a negative number is negative in C++, so the width is added and the
    // remainder taken again: -3 with a width of 8 gives 5.
    int px = ((base.x() + x) % tw + tw) % tw, py = ((base.y() + y) % th + th) % th;
    QRgb t = reinterpret_cast<const QRgb*>(tex.constScanLine(py))[px];
    if (mono) t = qGray(t) >= 128 ? bg : fg;
    // Inverting leaves the destination's alpha alone, while a plain fill makes the pixel opaque.
    d = invert ? (d ^ (t & 0xFFFFFF)) : (t | 0xFF000000u);
  });
  return true;
}

}  // namespace

void TCanvas::FillRect(const TRect& r) {
  if (r.IsEmpty()) return;
  // A brush bitmap wins over the brush's colour and style, except for bsClear.
  if (PatternFill(*this, r, false)) return;
  CanvasPainter cp(*this);
  if (!cp.Active() || r.IsEmpty()) return;
  QBrush br = cp.Brush(FBrush);
  if (br.style() == Qt::NoBrush) return;
  cp.ApplyHatchBackground();
  cp.P().fillRect(ToQRect(r), br);
}

// Draws a frame one pixel wide with the brush; the pen plays no part.
void TCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty()) return;
  // Bitmap brushes go edge by edge through FillRect, so the pattern keeps its place relative to
  // the brush origin on every side.
  if (FBrush.Bitmap() && !FBrush.Bitmap()->Empty()) {
    FillRect(TRect(r.Left, r.Top, r.Right, r.Top + 1));
    if (r.Height() > 1) FillRect(TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
    if (r.Height() > 2) {
      FillRect(TRect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1));
      if (r.Width() > 1) FillRect(TRect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1));
    }
    return;
  }
  CanvasPainter cp(*this);
  if (!cp.Active() || r.IsEmpty()) return;
  QBrush br = cp.Brush(FBrush);
  if (br.style() == Qt::NoBrush) return;
  QPainter& p = cp.P();
  p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), br);
  if (r.Height() > 1) p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), br);
  if (r.Height() > 2) {
    p.fillRect(QRect(r.Left, r.Top + 1, 1, r.Height() - 2), br);
    if (r.Width() > 1) p.fillRect(QRect(r.Right - 1, r.Top + 1, 1, r.Height() - 2), br);
  }
}

// Flips the border by XOR, so a second identical call removes it. Text colour, background colour
// and brush origin must be the same in both calls, or traces remain.
void TCanvas::DrawFocusRect(const TRect& r) {
  if (r.IsEmpty() || !FTarget || !FTarget->Image()) return;
  QImage* img = FTarget->Image();
  QRegion clip = qt::ImageClip(*this);
  QPoint off = qt::Offset(*this);
  QPoint org = QPoint(FBrushOrg.X, FBrushOrg.Y) + FTarget->Origin();
  // Without the alpha bits the XOR leaves the pixel's alpha unchanged. With black text on a white
  // background the even pixels are XORed with 0 and stay, and the odd ones are inverted.
  QRgb a = ToQColor(FTextColor).rgb() & 0xFFFFFF;
  QRgb b = ToQColor(FBkColor).rgb() & 0xFFFFFF;
  auto flip = [&](int x, int y) {
    QPoint q(x + off.x(), y + off.y());
    if (!clip.contains(q)) return;
    QRgb* px = reinterpret_cast<QRgb*>(img->scanLine(q.y())) + q.x();
    bool even = (((q.x() - org.x()) + (q.y() - org.y())) & 1) == 0;
    *px ^= even ? a : b;
  };
  for (int x = r.Left; x < r.Right; ++x) {
    flip(x, r.Top);
    if (r.Height() > 1) flip(x, r.Bottom - 1);
  }
  // The corners belong to the horizontal edges above. Starting one row in and ending one row early
  // keeps them from being flipped twice, which would cancel them.
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    flip(r.Left, y);
    if (r.Width() > 1) flip(r.Right - 1, y);
  }
  QRect touched = ToQRect(r).translated(off);
  FTarget->Touched(touched);
}

// Reading ignores the clip and depends just on the image's bounds; outside them, or without an
// image, the answer is clNone. SetPixel does obey the clip.
TColor TCanvas::Pixel(int32_t x, int32_t y) const {
  if (!FTarget || !FTarget->Image()) return clNone;
  QPoint q = QPoint(x, y) + qt::Offset(*this);
  QImage* img = FTarget->Image();
  if (!img->rect().contains(q)) return clNone;
  return qt::FromQRgb(reinterpret_cast<const QRgb*>(img->constScanLine(q.y()))[q.x()]);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
  if (!FTarget || !FTarget->Image()) return;
  QPoint q = QPoint(x, y) + qt::Offset(*this);
  if (!qt::ImageClip(*this).contains(q)) return;
  QImage* img = FTarget->Image();
  reinterpret_cast<QRgb*>(img->scanLine(q.y()))[q.x()] = ToQColor(color).rgb();
  FTarget->Touched(QRect(q, QSize(1, 1)));
}


void TCanvas::TextOut(int32_t x, int32_t y, std::string_view text) { ExtTextOut(*this, x, y, 0, nullptr, Cp1252ToUtf16(text)); }
void TCanvas::TextOut(int32_t x, int32_t y, std::u16string_view text) { ExtTextOut(*this, x, y, 0, nullptr, text); }
void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, std::string_view text) {
  TextRect(r, x, y, Cp1252ToUtf16(text));
}
void TCanvas::TextRect(const TRect& r, int32_t x, int32_t y, std::u16string_view text) {
  // The text is cut to r, and r is filled with the background just in opaque mode, so a clear
  // brush keeps what lies behind the text.
  ExtTextOut(*this, x, y, ETO_CLIPPED | (FBkMode == OPAQUE ? ETO_OPAQUE : 0), &r, text);
}

TSize TCanvas::TextExtent(std::string_view text) { return TextExtent(Cp1252ToUtf16(text)); }
// The height is that of the font's line, not of the ink, so empty text has width 0 but still a
// full height.
TSize TCanvas::TextExtent(std::u16string_view text) {
  QFontMetrics fm(qt::ToQFont(FFont));
  return TSize(fm.horizontalAdvance(qt::ToQString(text)), fm.height());
}

TTextMetric TCanvas::TextMetrics() {
  QFont f = qt::ToQFont(FFont);
  QFontMetrics fm(f);
  TTextMetric tm;
  tm.tmAscent = fm.ascent();
  tm.tmDescent = fm.descent();
  tm.tmHeight = fm.height();
  // The cell height beyond the em size. pixelSize() is usable here because ToQFont sets a pixel
  // size on each path.
  tm.tmInternalLeading = std::max(0, fm.height() - f.pixelSize());
  tm.tmExternalLeading = std::max(0, fm.leading());
  tm.tmAveCharWidth = fm.averageCharWidth();
  tm.tmMaxCharWidth = fm.maxWidth();
  tm.tmPitchAndFamily = f.fixedPitch() ? 0 : 1;  // TMPF_FIXED_PITCH set means variable
  tm.tmCharSet = FFont.Charset();
  return tm;
}

void TCanvas::Draw(int32_t x, int32_t y, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  // A transparent bitmap is copied without the pixels in its transparent colour, and the copy mode
  // is not used. StretchDraw does not look at this setting.
  if (bitmap.Transparent()) {
    TransparentBlt(*this, x, y, bitmap.Width(), bitmap.Height(), bitmap.Canvas(), 0, 0, bitmap.Width(),
                   bitmap.Height(), bitmap.TransparentColor());
  } else {
    BitBlt(*this, x, y, bitmap.Width(), bitmap.Height(), &bitmap.Canvas(), 0, 0, FCopyMode);
  }
}

void TCanvas::StretchDraw(const TRect& dest, TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  StretchBlt(*this, dest.Left, dest.Top, dest.Width(), dest.Height(), bitmap.Canvas(), 0, 0, bitmap.Width(),
             bitmap.Height(), FCopyMode);
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
  StretchBlt(*this, dest.Left, dest.Top, dest.Width(), dest.Height(), source, src.Left, src.Top, src.Width(),
             src.Height(), FCopyMode);
}

// ---- Bitmaps ---------------------------------------------------------------------

TBitmap::TBitmap() : FImpl(std::make_unique<Impl>()), FCanvas(std::make_unique<TCanvas>(FImpl.get())) {}

// The default constructor runs first, so the image holder and its canvas exist before SetSize. The
// canvas refers to the holder and not to the image itself, so it keeps working when the image is
// replaced.
TBitmap::TBitmap(int32_t w, int32_t h) : TBitmap() { SetSize(w, h); }

TBitmap::~TBitmap() = default;

int32_t TBitmap::Width() const { return FImpl->image.width(); }
int32_t TBitmap::Height() const { return FImpl->image.height(); }

// Keeps the upper left part that fits and makes the new area white, without scaling: 4 x 4 resized
// to 6 x 3 keeps 4 x 3 pixels. A zero or negative side drops the image. Pointers from ScanLine or
// PixelBuffer are stale after a change of size.
void TBitmap::SetSize(int32_t w, int32_t h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == Width() && h == Height()) return;
  if (w == 0 || h == 0) {
    FImpl->image = QImage();
    return;
  }
  QImage next(w, h, QImage::Format_ARGB32_Premultiplied);
  next.fill(0xFFFFFFFFu);
  if (!FImpl->image.isNull()) {
    int cw = std::min(w, Width()), ch = std::min(h, Height());
    for (int y = 0; y < ch; ++y)
      std::memcpy(next.scanLine(y), FImpl->image.constScanLine(y), static_cast<size_t>(cw) * 4);
  }
  FImpl->image = std::move(next);
}

// Reduces the present pixels to black or white at grey level 128. Later drawing is not reduced,
// which is why PatternFill applies the threshold itself. Switching it off leaves the pixels black
// and white.
void TBitmap::SetMonochrome(bool mono) {
  if (mono == FMonochrome) return;
  FMonochrome = mono;
  if (mono && !FImpl->image.isNull()) {
    for (int y = 0; y < Height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(FImpl->image.scanLine(y));
      for (int x = 0; x < Width(); ++x) row[x] = qGray(row[x]) >= 128 ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
}

// The row holds Width() pixels of 32 bits. An empty bitmap has height 0, so every index throws.
uint32_t* TBitmap::ScanLine(int32_t y) {
  if (y < 0 || y >= Height()) throw EInvalidOperation("Scan line index out of range");
  return reinterpret_cast<uint32_t*>(FImpl->image.scanLine(y));
}

TPixelBuffer TBitmap::PixelBuffer() { return FCanvas->PixelBuffer(); }

TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == TTransparentMode::tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (FImpl->image.isNull()) return clDefault;
  // In automatic mode the key is the bottom left pixel, so drawing on that corner changes which
  // colour is see-through.
  return qt::FromQRgb(reinterpret_cast<const QRgb*>(FImpl->image.constScanLine(Height() - 1))[0]);
}

// clDefault switches back to the automatic choice; any other colour becomes fixed.
void TBitmap::SetTransparentColor(TColor c) {
  FTransparentColor = c;
  FTransparentMode = c == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
}

void TBitmap::Assign(const TBitmap& o) {
  // A separate copy of the pixels. The canvas's own state, such as its pen and font, is not taken
  // over.
  FImpl->image = o.FImpl->image.copy();
  FPixelFormat = o.FPixelFormat;
  FMonochrome = o.FMonochrome;
  FTransparent = o.FTransparent;
  FTransparentMode = o.FTransparentMode;
  FTransparentColor = o.FTransparentColor;
}

// The path is read as UTF-8. A failed load throws before the present image is replaced.
void TBitmap::LoadFromFile(const std::string& path) {
  QImage img(QString::fromUtf8(path.c_str()));
  if (img.isNull()) throw EFOpenError("Cannot open file \"" + path + "\"");
  // The pixel code in this unit treats a scan line as 32-bit values, so other formats must be
  // converted before they are stored.
  FImpl->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Qt picks the file format from the path's extension. An empty bitmap cannot be saved and throws
// as well.
void TBitmap::SaveToFile(const std::string& path) const {
  if (!FImpl->image.save(QString::fromUtf8(path.c_str())))
    throw EFCreateError("Cannot create file \"" + path + "\"");
}

void TBitmap::LoadFromData(std::span<const uint8_t> data) {
  QImage img;
  if (!img.loadFromData(data.data(), static_cast<int>(data.size()))) throw EInvalidGraphic("Bitmap image is not valid");
  FImpl->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Takes everything from the current position to the end of the stream, so data placed after the
// image is consumed too. With nothing left, LoadFromData throws.
void TBitmap::LoadFromStream(TStream& stream) {
  int64_t n = stream.Size() - stream.Position();
  std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(0, n)));
  if (!buf.empty()) stream.ReadBuffer(buf.data(), static_cast<int64_t>(buf.size()));
  LoadFromData(buf);
}

// ---- Blits -----------------------------------------------------------------------

namespace {

uint32_t ApplyRop(uint32_t rop, uint32_t s, uint32_t d) {
  // Works on all 32 bits, alpha included; RawBlit puts the alpha right afterwards. An unknown code
  // acts like SRCCOPY.
  switch (rop) {
    case SRCCOPY: return s;
    case SRCPAINT: return s | d;
    case SRCAND: return s & d;
    case SRCINVERT: return s ^ d;
    case SRCERASE: return s & ~d;
    case NOTSRCCOPY: return ~s;
    case NOTSRCERASE: return ~(s | d);
    case MERGEPAINT: return ~s | d;
    case DSTINVERT: return ~d;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFFFFu;
    default: return s;
  }
}

// Copies src (image pixels at sp) to the canvas rectangle (logical x, y, w, h)
// through its clip. keyed: skip source pixels whose RGB is key.
bool RawBlit(TCanvas& dst, int x, int y, int w, int h, const QImage& src, QPoint sp, uint32_t rop, bool keyed,
             QRgb key) {
  TCanvasTarget* t = dst.Target();
  // A size of zero or less on an existing target counts as success with nothing to draw; a missing
  // target is a failure.
  if (!t || !t->Image() || w <= 0 || h <= 0) return t != nullptr;
  QImage* img = t->Image();
  QPoint off = qt::Offset(dst);
  QRect d(x + off.x(), y + off.y(), w, h);
  QRegion clip = qt::ImageClip(dst) & QRegion(d);
  bool forceAlpha = img->format() == QImage::Format_RGB32;
  // A plain copy keeps the source's alpha unless the image has none. Other operations also combine
  // the alpha bytes: SRCINVERT on two opaque pixels gives 0xFF ^ 0xFF = 0, so alpha is forced back
  // to opaque.
  bool keepAlpha = rop == SRCCOPY;
  for (const QRect& r : clip) {
    for (int py = r.top(); py <= r.bottom(); ++py) {
      int syy = sp.y() + (py - d.y());
      if (syy < 0 || syy >= src.height()) continue;
      const QRgb* srow = reinterpret_cast<const QRgb*>(src.constScanLine(syy));
      QRgb* drow = reinterpret_cast<QRgb*>(img->scanLine(py));
      for (int px = r.left(); px <= r.right(); ++px) {
        // Measured from the unclipped corner: if the rectangle starts at 10 and the clip at 12,
        // reading begins two pixels into the source. Positions outside the source leave the
        // destination as it is.
        int sxx = sp.x() + (px - d.x());
        if (sxx < 0 || sxx >= src.width()) continue;
        uint32_t s = srow[sxx];
        if (keyed && (s & 0xFFFFFF) == (key & 0xFFFFFF)) continue;
        uint32_t v = ApplyRop(rop, s, drow[px]);
        if (!keepAlpha || forceAlpha) v |= 0xFF000000u;
        drow[px] = v;
      }
    }
  }
  t->Touched(clip.boundingRect());
  return true;
}

// Returns the source's image and, in `origin`, the shift from its logical coordinates to pixels.
// The source's clip plays no part. `origin` is not set when the result is null.
const QImage* SourceImage(TCanvas* src, QPoint& origin) {
  if (!src || !src->Target() || !src->Target()->Image()) return nullptr;
  origin = qt::Offset(*src);
  return src->Target()->Image();
}

}  // namespace

bool BitBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, TCanvas* src, int32_t sx, int32_t sy,
            uint32_t rop) {
  // Pattern operations and the source-free ones below ignore src, which may then be null.
  if (rop == PATCOPY || rop == PATINVERT) return PatBlt(dst, x, y, w, h, rop);
  if (rop == DSTINVERT || rop == BLACKNESS || rop == WHITENESS) {
    QImage dummy(1, 1, QImage::Format_ARGB32_Premultiplied);
    dummy.fill(0);
    // Source-free operations: read the destination itself.
    TCanvasTarget* t = dst.Target();
    if (!t || !t->Image()) return false;
    QImage copy = t->Image()->copy();
    QPoint off = qt::Offset(dst);
    // ApplyRop does not use the source value for these operations. The copy has the destination's
    // size and is read at the same position, so no pixel is skipped as lying outside the source.
    return RawBlit(dst, x, y, w, h, copy, QPoint(x + off.x(), y + off.y()), rop, false, 0);
  }
  QPoint so;
  const QImage* simg = SourceImage(src, so);
  if (!simg) return false;
  QPoint sp(sx + so.x(), sy + so.y());
  // When source and destination share a target, the source is copied first. Scrolling down by one
  // row in place would otherwise read rows already overwritten and repeat the first one.
  if (src->Target() == dst.Target()) {
    QImage copy = simg->copy();
    return RawBlit(dst, x, y, w, h, copy, sp, rop, false, 0);
  }
  return RawBlit(dst, x, y, w, h, *simg, sp, rop, false, 0);
}

bool StretchBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, TCanvas& src, int32_t sx, int32_t sy,
                int32_t sw, int32_t sh, uint32_t rop) {
  // Equal sizes need no scaling, and BitBlt also deals with a shared target. Below, `part` is a
  // copy of its own, so overlap does no harm there either.
  if (w == sw && h == sh) return BitBlt(dst, x, y, w, h, &src, sx, sy, rop);
  QPoint so;
  const QImage* simg = SourceImage(&src, so);
  // Negative sizes return false; they do not mirror the picture.
  if (!simg || sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return false;
  QImage part = simg->copy(sx + so.x(), sy + so.y(), sw, sh).scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return RawBlit(dst, x, y, w, h, part, QPoint(0, 0), rop, false, 0);
}

bool TransparentBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, TCanvas& src, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh, TColor keyColor) {
  QPoint so;
  const QImage* simg = SourceImage(&src, so);
  if (!simg) return false;
  // A system colour is resolved here, and RawBlit compares the colour without alpha.
  QRgb key = ToQColor(keyColor).rgb();
  if (w == sw && h == sh) {
    if (src.Target() == dst.Target()) {
      QImage copy = simg->copy();
      return RawBlit(dst, x, y, w, h, copy, QPoint(sx + so.x(), sy + so.y()), SRCCOPY, true, key);
    }
    return RawBlit(dst, x, y, w, h, *simg, QPoint(sx + so.x(), sy + so.y()), SRCCOPY, true, key);
  }
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return false;
  // Nearest-pixel scaling is essential: smoothing would mix the key colour with its neighbours,
  // and those mixtures would no longer match the key and would show as a fringe.
  QImage part = simg->copy(sx + so.x(), sy + so.y(), sw, sh).scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  return RawBlit(dst, x, y, w, h, part, QPoint(0, 0), SRCCOPY, true, key);
}

bool PatBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
  // Bitmap brushes are handled pixel by pixel; the painter below serves the plain ones and the
  // operations without a pattern.
  if ((rop == PATCOPY || rop == PATINVERT) && PatternFill(dst, TRect(x, y, x + w, y + h), rop == PATINVERT))
    return true;
  CanvasPainter cp(dst);
  if (!cp.Active()) return dst.Target() != nullptr;
  QRect r(x, y, w, h);
  switch (rop) {
    case PATCOPY: cp.P().fillRect(r, cp.Brush(dst.Brush())); break;
    case PATINVERT:
      // The painter belongs to this call, so its composition mode need not be set back.
      cp.P().setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      cp.P().fillRect(r, cp.Brush(dst.Brush()));
      break;
    case DSTINVERT:
      cp.P().setCompositionMode(QPainter::RasterOp_NotDestination);
      // The operation inverts the destination and ignores the fill colour; black just fills the
      // argument.
      cp.P().fillRect(r, Qt::black);
      break;
    case BLACKNESS: cp.P().fillRect(r, Qt::black); break;
    case WHITENESS: cp.P().fillRect(r, Qt::white); break;
    default: return false;
  }
  return true;
}

// Uses the given colour and leaves the canvas's brush alone, so neither the callback nor the
// background settings are disturbed.
void FillRect(TCanvas& canvas, const TRect& r, TColor color) {
  CanvasPainter cp(canvas);
  if (cp.Active() && !r.IsEmpty()) cp.P().fillRect(ToQRect(r), ToQColor(color));
}

void FrameRect(TCanvas& canvas, const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  FillRect(canvas, TRect(r.Left, r.Top, r.Right, r.Top + 1), color);
  // The height and width tests keep the strips from overlapping or reaching outside a rectangle
  // one pixel high or wide.
  if (r.Height() > 1) FillRect(canvas, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), color);
  if (r.Height() > 2) {
    FillRect(canvas, TRect(r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1), color);
    if (r.Width() > 1) FillRect(canvas, TRect(r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1), color);
  }
}

void DrawFocusRect(TCanvas& canvas, const TRect& r) { canvas.DrawFocusRect(r); }

// Mixes colour into the pixels in whole numbers: alpha 0 keeps the destination and 255 gives the
// full colour. Colour 200 over 100 with alpha 128 gives (200 * 128 + 100 * 127) / 255 = 150. The
// destination's own alpha is kept.
void BlendRect(TCanvas& canvas, const TRect& r, TColor color, uint8_t alpha) {
  TCanvasTarget* t = canvas.Target();
  if (!t || !t->Image() || r.IsEmpty()) return;
  QImage* img = t->Image();
  QPoint off = qt::Offset(canvas);
  QRegion clip = qt::ImageClip(canvas) & QRegion(ToQRect(r).translated(off));
  QColor c = ToQColor(color);
  int a = alpha;
  for (const QRect& q : clip) {
    for (int y = q.top(); y <= q.bottom(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(img->scanLine(y));
      for (int x = q.left(); x <= q.right(); ++x) {
        QRgb d = row[x];
        int rr = (c.red() * a + qRed(d) * (255 - a)) / 255;
        int gg = (c.green() * a + qGreen(d) * (255 - a)) / 255;
        int bb = (c.blue() * a + qBlue(d) * (255 - a)) / 255;
        row[x] = qRgba(rr, gg, bb, qAlpha(d));
      }
    }
  }
  t->Touched(clip.boundingRect());
}

}  // namespace platform::gui
