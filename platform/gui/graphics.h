// Drawing: colours and system colours, system metrics, fonts, pens, brushes,
// regions, the canvas (a device context over QPainter), bitmaps, and the GDI
// calls written against a canvas (DrawText, BitBlt, DrawEdge, ...).
//
// Windows conventions kept: rectangles exclude their right and bottom edges;
// LineTo does not set its end point; a pattern brush is aligned to the brush
// origin in device coordinates; a monochrome pattern takes the text colour
// for its 0 bits and the background colour for its 1 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/types.h"

namespace platform {
class TStream;
}

namespace platform::gui {

class EInvalidOperation : public platform::Exception {
 public:
  using Exception::Exception;
};
class EInvalidGraphic : public platform::Exception {
 public:
  using Exception::Exception;
};

// ---- Colours -----------------------------------------------------------------

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colour indexes (COLOR_*) and their TColor values 0xFF000000 | index.
enum : int32_t {
  COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30, COLOR_COUNT = 31
};
constexpr TColor SysColor(int32_t index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(index)); }
inline constexpr TColor clScrollBar = SysColor(COLOR_SCROLLBAR);
inline constexpr TColor clBackground = SysColor(COLOR_BACKGROUND);
inline constexpr TColor clActiveCaption = SysColor(COLOR_ACTIVECAPTION);
inline constexpr TColor clInactiveCaption = SysColor(COLOR_INACTIVECAPTION);
inline constexpr TColor clMenu = SysColor(COLOR_MENU);
inline constexpr TColor clWindow = SysColor(COLOR_WINDOW);
inline constexpr TColor clWindowFrame = SysColor(COLOR_WINDOWFRAME);
inline constexpr TColor clMenuText = SysColor(COLOR_MENUTEXT);
inline constexpr TColor clWindowText = SysColor(COLOR_WINDOWTEXT);
inline constexpr TColor clCaptionText = SysColor(COLOR_CAPTIONTEXT);
inline constexpr TColor clActiveBorder = SysColor(COLOR_ACTIVEBORDER);
inline constexpr TColor clInactiveBorder = SysColor(COLOR_INACTIVEBORDER);
inline constexpr TColor clAppWorkSpace = SysColor(COLOR_APPWORKSPACE);
inline constexpr TColor clHighlight = SysColor(COLOR_HIGHLIGHT);
inline constexpr TColor clHighlightText = SysColor(COLOR_HIGHLIGHTTEXT);
inline constexpr TColor clBtnFace = SysColor(COLOR_BTNFACE);
inline constexpr TColor clBtnShadow = SysColor(COLOR_BTNSHADOW);
inline constexpr TColor clGrayText = SysColor(COLOR_GRAYTEXT);
inline constexpr TColor clBtnText = SysColor(COLOR_BTNTEXT);
inline constexpr TColor clInactiveCaptionText = SysColor(COLOR_INACTIVECAPTIONTEXT);
inline constexpr TColor clBtnHighlight = SysColor(COLOR_BTNHIGHLIGHT);
inline constexpr TColor cl3DDkShadow = SysColor(COLOR_3DDKSHADOW);
inline constexpr TColor cl3DLight = SysColor(COLOR_3DLIGHT);
inline constexpr TColor clInfoText = SysColor(COLOR_INFOTEXT);
inline constexpr TColor clInfoBk = SysColor(COLOR_INFOBK);
inline constexpr TColor clHotLight = SysColor(COLOR_HOTLIGHT);
inline constexpr TColor clGradientActiveCaption = SysColor(COLOR_GRADIENTACTIVECAPTION);
inline constexpr TColor clGradientInactiveCaption = SysColor(COLOR_GRADIENTINACTIVECAPTION);
inline constexpr TColor clMenuHighlight = SysColor(COLOR_MENUHILIGHT);
inline constexpr TColor clMenuBar = SysColor(COLOR_MENUBAR);

// The RGB value of a system colour (classic Windows scheme unless changed).
TColor GetSysColor(int32_t index);
// Changes system colours (tests, colour-scheme changes); the caller then sends
// WM_SYSCOLORCHANGE where needed (TApplication::NotifySysColorChange).
void SetSysColor(int32_t index, TColor rgb);
void ResetSysColors();
// A system colour to its RGB value; any other value (clNone too) unchanged.
TColor ColorToRGB(TColor color);

// ---- System metrics and parameters ------------------------------------------

enum : int32_t {
  SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
  SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
  SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
  SM_CYMENU = 15, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21, SM_SWAPBUTTON = 23, SM_CXFRAME = 32,
  SM_CYFRAME = 33, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37, SM_CXEDGE = 45, SM_CYEDGE = 46,
  SM_CXSMICON = 49, SM_CYSMICON = 50, SM_CXDRAG = 68, SM_CYDRAG = 69, SM_CXMENUCHECK = 71,
  SM_CYMENUCHECK = 72, SM_MOUSEWHEELPRESENT = 75, SM_CXFOCUSBORDER = 83, SM_CYFOCUSBORDER = 84
};
int32_t GetSystemMetrics(int32_t index);

inline constexpr uint32_t SPI_GETWORKAREA = 0x0030;
inline constexpr uint32_t SPI_GETWHEELSCROLLLINES = 0x0068;
inline constexpr uint32_t SPI_GETDRAGFULLWINDOWS = 0x0026;
inline constexpr uint32_t WHEEL_PAGESCROLL = 0xFFFFFFFFu;
inline constexpr int32_t WHEEL_DELTA = 120;
// SPI_GETWORKAREA writes a TRect, SPI_GETWHEELSCROLLLINES a uint32_t, SPI_GETDRAGFULLWINDOWS a bool.
bool SystemParametersInfo(uint32_t action, uint32_t param, void* value, uint32_t winIni = 0);
// Test and settings hooks.
void SetWheelScrollLines(uint32_t lines);  // WHEEL_PAGESCROLL for one page a notch
uint32_t GetDoubleClickTime();
void SetDoubleClickTime(uint32_t ms);
// The desktop (primary screen) rectangle and the work area.
TRect GetDesktopRect();

// ---- Graphics objects --------------------------------------------------------

class TGraphicsObject : public TObject {
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed();
};

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;
enum class TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;

class TFont : public TGraphicsObject {
 public:
  TFont();
  const std::string& Name() const { return FName; }
  void SetName(const std::string& name);
  // Points; Size and Height follow each other at PixelsPerInch (96).
  int32_t Size() const;
  void SetSize(int32_t points);
  // Pixels: negative = character height (em), positive = cell height.
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t height);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch pitch);
  uint8_t Charset() const { return FCharset; }
  void SetCharset(uint8_t charset);
  int32_t PixelsPerInch() const { return 96; }
  void Assign(const TFont& other);
  bool SameAs(const TFont& other) const;

 private:
  std::string FName;
  int32_t FHeight;
  TColor FColor;
  TFontStyles FStyle = 0;
  TFontPitch FPitch = TFontPitch::fpDefault;
  uint8_t FCharset = DEFAULT_CHARSET;
};

enum class TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode : uint8_t { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmXor, pmNotXor };

class TPen : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t width);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle style);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode mode);
  void Assign(const TPen& other);

 private:
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = TPenStyle::psSolid;
  TPenMode FMode = TPenMode::pmCopy;
};

class TBitmap;
enum class TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBrush : public TGraphicsObject {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle style);
  // A pattern bitmap (not owned); a monochrome one takes the canvas colours.
  TBitmap* Bitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* bitmap);
  void Assign(const TBrush& other);

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = TBrushStyle::bsSolid;
  TBitmap* FBitmap = nullptr;
};

// An 8 x 8 monochrome pattern: row r, bit (7 - c) of bits[r] is pixel (c, r).
// The result is owned by the caller and can be given to TBrush::SetBitmap.
std::unique_ptr<TBitmap> CreatePatternBitmap(const uint8_t (&bits)[8]);

// ---- Regions -----------------------------------------------------------------

enum : int32_t { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum : int32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

class TRegion {
 public:
  TRegion();
  explicit TRegion(const TRect& r);
  TRegion(const TRegion& other);
  TRegion& operator=(const TRegion& other);
  ~TRegion();
  bool IsEmpty() const;
  TRect Box() const;
  bool Contains(TPoint p) const;
  void Offset(int32_t dx, int32_t dy);
  std::vector<TRect> Rects() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int32_t Kind() const;
  bool operator==(const TRegion& other) const;
  struct Impl;
  Impl& impl() const { return *FImpl; }

 private:
  std::unique_ptr<Impl> FImpl;
};

inline TRegion CreateRectRgn(int32_t l, int32_t t, int32_t r, int32_t b) { return TRegion(TRect(l, t, r, b)); }
int32_t CombineRgn(TRegion& dst, const TRegion& a, const TRegion& b, int32_t mode);
inline bool PtInRegion(const TRegion& r, int32_t x, int32_t y) { return r.Contains({x, y}); }
inline int32_t GetRgnBox(const TRegion& r, TRect& box) {
  box = r.Box();
  return r.Kind();
}

// ---- Canvas ------------------------------------------------------------------

enum : int32_t { TRANSPARENT = 1, OPAQUE = 2 };

// Raster operations (BitBlt and TCanvas::CopyMode).
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t SRCERASE = 0x00440328;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr uint32_t PATCOPY = 0x00F00021;
inline constexpr uint32_t PATINVERT = 0x005A0049;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;
inline constexpr uint32_t cmSrcCopy = SRCCOPY;

// Text alignment (SetTextAlign).
inline constexpr uint32_t TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6;
inline constexpr uint32_t TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;
inline constexpr uint32_t TA_UPDATECP = 1, TA_RTLREADING = 256;

// ExtTextOut options.
inline constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_RTLREADING = 0x80;

struct TTextMetric {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

// Raw 32-bit pixels (BGRA bytes, top row first) behind a canvas.
struct TPixelBuffer {
  uint8_t* Bits = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;  // bytes per row
  uint32_t* Row(int32_t y) const { return reinterpret_cast<uint32_t*>(Bits + static_cast<ptrdiff_t>(y) * Stride); }
};

class TCanvasTarget;

// A drawing surface with the state of a device context: pen, brush, font,
// current position, background mode and colour, text colour, window and
// viewport origins, brush origin and clip region. Coordinates passed to the
// drawing calls are logical: device = logical - window origin + viewport origin.
class TCanvas : public TObject {
 public:
  // A canvas without a surface: measuring works, drawing does nothing.
  TCanvas();
  explicit TCanvas(TCanvasTarget* target);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint p) { FPenPos = p; }
  uint32_t CopyMode() const { return FCopyMode; }
  void SetCopyMode(uint32_t rop) { FCopyMode = rop; }
  bool HandleAllocated() const { return FTarget != nullptr; }

  // Device-context state.
  int32_t SetBkMode(int32_t mode);  // returns the previous mode
  int32_t BkMode() const { return FBkMode; }
  TColor SetBkColor(TColor color);
  TColor BkColor() const { return FBkColor; }
  TColor SetTextColor(TColor color);
  TColor TextColor() const { return FTextColor; }
  uint32_t SetTextAlign(uint32_t align);
  uint32_t TextAlign() const { return FTextAlign; }
  TPoint SetWindowOrg(TPoint org);  // return the previous values
  TPoint WindowOrg() const { return FWindowOrg; }
  TPoint SetViewportOrg(TPoint org);
  TPoint ViewportOrg() const { return FViewportOrg; }
  TPoint SetBrushOrg(TPoint org);  // device coordinates
  TPoint BrushOrg() const { return FBrushOrg; }
  TPoint LogicalToDevice(TPoint p) const;
  TPoint DeviceToLogical(TPoint p) const;

  // Clipping (logical coordinates, except SelectClipRgn: device coordinates).
  int32_t IntersectClipRect(const TRect& r);
  int32_t ExcludeClipRect(const TRect& r);
  int32_t SelectClipRgn(const TRegion* region);  // nullptr removes the clip region
  int32_t GetClipRgn(TRegion& region) const;     // 0 when there is none, 1 when copied
  TRect ClipRect() const;                         // GetClipBox, logical
  bool PtVisible(TPoint p) const;
  int32_t SaveDC();
  bool RestoreDC(int32_t saved);  // negative: relative to the newest

  // VCL drawing.
  void MoveTo(int32_t x, int32_t y);
  void LineTo(int32_t x, int32_t y);
  void Polyline(std::span<const TPoint> points);
  void Polygon(std::span<const TPoint> points);
  void Rectangle(const TRect& r);
  void Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { Rectangle(TRect(l, t, r, b)); }
  void RoundRect(const TRect& r, int32_t cornerW, int32_t cornerH);
  void Ellipse(const TRect& r);
  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);
  void DrawFocusRect(const TRect& r);
  TColor Pixel(int32_t x, int32_t y) const;  // clNone outside the surface
  void SetPixel(int32_t x, int32_t y, TColor color);
  void TextOut(int32_t x, int32_t y, std::string_view text);
  void TextOut(int32_t x, int32_t y, std::u16string_view text);
  void TextRect(const TRect& r, int32_t x, int32_t y, std::string_view text);
  void TextRect(const TRect& r, int32_t x, int32_t y, std::u16string_view text);
  TSize TextExtent(std::string_view text);
  TSize TextExtent(std::u16string_view text);
  int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
  int32_t TextWidth(std::u16string_view text) { return TextExtent(text).cx; }
  int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
  int32_t TextHeight(std::u16string_view text) { return TextExtent(text).cy; }
  TTextMetric TextMetrics();
  void Draw(int32_t x, int32_t y, TBitmap& bitmap);
  void StretchDraw(const TRect& dest, TBitmap& bitmap);
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
  void Lock();
  void Unlock();
  // The raw pixels of the surface (empty Bits without a surface).
  TPixelBuffer PixelBuffer();
  TCanvasTarget* Target() const { return FTarget; }
  // The clip region in device coordinates (null: none).
  const TRegion* ClipRegion() const { return FClip.get(); }
  // Internal: used by the surfaces to replace or drop their target.
  void SetTarget(TCanvasTarget* target);
  // Origins, brush origin and clip region back to a fresh device context's.
  void ResetDCState();

  struct State;

 private:
  void FontChanged();
  void BrushChanged();
  TCanvasTarget* FTarget = nullptr;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TPoint FPenPos;
  uint32_t FCopyMode = SRCCOPY;
  int32_t FBkMode = OPAQUE;
  TColor FBkColor = clWhite;
  TColor FTextColor = clBlack;
  uint32_t FTextAlign = 0;
  TPoint FWindowOrg;
  TPoint FViewportOrg;
  TPoint FBrushOrg;
  std::unique_ptr<TRegion> FClip;  // device coordinates; null = none
  std::vector<std::unique_ptr<State>> FSaved;
  int32_t FLockCount = 0;
};

// ---- Bitmaps -----------------------------------------------------------------

enum class TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TTransparentMode : uint8_t { tmAuto, tmFixed };

// A bitmap of 32-bit pixels (whatever the pixel format says; pf32bit keeps the
// alpha byte as data). ScanLine gives 4 bytes a pixel, BGRA.
class TBitmap : public TObject {
 public:
  TBitmap();
  TBitmap(int32_t width, int32_t height);
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t Width() const;
  int32_t Height() const;
  void SetWidth(int32_t w) { SetSize(w, Height()); }
  void SetHeight(int32_t h) { SetSize(Width(), h); }
  // Keeps the pixels that stay inside; new pixels are white.
  void SetSize(int32_t w, int32_t h);
  bool Empty() const { return Width() == 0 || Height() == 0; }
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat pf) { FPixelFormat = pf; }
  bool Monochrome() const { return FMonochrome; }
  void SetMonochrome(bool mono);
  TCanvas& Canvas() { return *FCanvas; }
  uint32_t* ScanLine(int32_t y);
  TPixelBuffer PixelBuffer();
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool t) { FTransparent = t; }
  // tmAuto: the bottom-left pixel; tmFixed: the colour set.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor c);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode m) { FTransparentMode = m; }
  void Assign(const TBitmap& other);
  // BMP and PNG files and streams.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  void LoadFromStream(TStream& stream);
  void LoadFromData(std::span<const uint8_t> data);

  struct Impl;
  Impl& impl() { return *FImpl; }

 private:
  std::unique_ptr<Impl> FImpl;
  std::unique_ptr<TCanvas> FCanvas;
  TPixelFormat FPixelFormat = TPixelFormat::pfDevice;
  bool FMonochrome = false;
  bool FTransparent = false;
  TTransparentMode FTransparentMode = TTransparentMode::tmAuto;
  TColor FTransparentColor = clDefault;
};

// ---- GDI calls against a canvas ----------------------------------------------

// DrawText flags.
inline constexpr uint32_t DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                          DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40,
                          DT_TABSTOP = 0x80, DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400,
                          DT_NOPREFIX = 0x800, DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000,
                          DT_PATH_ELLIPSIS = 0x4000, DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000,
                          DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000, DT_NOFULLWIDTHCHARBREAK = 0x80000,
                          DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;

// Draws (or with DT_CALCRECT measures) text in the rectangle with the canvas
// font, text colour and background mode. Returns the height of the text.
// DT_CALCRECT: nothing is drawn; Right becomes Left + the widest line (the
// lines as drawing would lay them out, wrapped and shortened) and Bottom
// Top + the lines' height.
int32_t DrawText(TCanvas& canvas, std::string_view text, TRect& rect, uint32_t format);
int32_t DrawText(TCanvas& canvas, std::u16string_view text, TRect& rect, uint32_t format);
// As DrawText; with DT_MODIFYSTRING the text becomes the lines as laid out
// (shortened with the ellipsis, lines joined by '\n').
int32_t DrawTextModify(TCanvas& canvas, std::u16string& text, TRect& rect, uint32_t format);
inline int32_t DrawTextW(TCanvas& canvas, std::u16string_view text, TRect& rect, uint32_t format) {
  return DrawText(canvas, text, rect, format);
}
bool ExtTextOut(TCanvas& canvas, int32_t x, int32_t y, uint32_t options, const TRect* rect, std::u16string_view text);
bool GetTextExtentPoint32(TCanvas& canvas, std::u16string_view text, TSize& size);
bool GetTextMetrics(TCanvas& canvas, TTextMetric& tm);
// Shortens to the longest prefix (right-to-left: suffix) that fits with "...".
std::u16string ShortenWithEllipsis(TCanvas& canvas, std::u16string_view text, int32_t width, bool rightToLeft);

bool BitBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, TCanvas* src, int32_t sx, int32_t sy,
            uint32_t rop);
bool StretchBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, TCanvas& src, int32_t sx, int32_t sy,
                int32_t sw, int32_t sh, uint32_t rop);
bool PatBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);
// Copies all but the source pixels of the key colour.
bool TransparentBlt(TCanvas& dst, int32_t x, int32_t y, int32_t w, int32_t h, TCanvas& src, int32_t sx, int32_t sy,
                    int32_t sw, int32_t sh, TColor keyColor);
void FillRect(TCanvas& canvas, const TRect& r, TColor color);
void FrameRect(TCanvas& canvas, const TRect& r, TColor color);
void DrawFocusRect(TCanvas& canvas, const TRect& r);

// DrawEdge.
inline constexpr uint32_t BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4,
                          BDR_SUNKENINNER = 0x8, BDR_OUTER = 0x3, BDR_INNER = 0xC, BDR_RAISED = 0x5,
                          BDR_SUNKEN = 0xA;
inline constexpr uint32_t EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6, EDGE_BUMP = 0x9;
inline constexpr uint32_t BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_TOPLEFT = 0x3,
                          BF_TOPRIGHT = 0x6, BF_BOTTOMLEFT = 0x9, BF_BOTTOMRIGHT = 0xC, BF_RECT = 0xF,
                          BF_DIAGONAL = 0x10, BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000,
                          BF_FLAT = 0x4000, BF_MONO = 0x8000;
// Classic 3-D edges; with BF_ADJUST the rectangle shrinks by the edge drawn.
bool DrawEdge(TCanvas& canvas, TRect& rect, uint32_t edge, uint32_t flags);

// DrawFrameControl.
inline constexpr uint32_t DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
inline constexpr uint32_t DFCS_BUTTONCHECK = 0x0, DFCS_BUTTONRADIOIMAGE = 0x1, DFCS_BUTTONRADIOMASK = 0x2,
                          DFCS_BUTTONRADIO = 0x4, DFCS_BUTTON3STATE = 0x8, DFCS_BUTTONPUSH = 0x10;
inline constexpr uint32_t DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1, DFCS_SCROLLLEFT = 0x2,
                          DFCS_SCROLLRIGHT = 0x3, DFCS_SCROLLCOMBOBOX = 0x5, DFCS_SCROLLSIZEGRIP = 0x8;
inline constexpr uint32_t DFCS_CAPTIONCLOSE = 0x0, DFCS_CAPTIONMIN = 0x1, DFCS_CAPTIONMAX = 0x2,
                          DFCS_CAPTIONRESTORE = 0x3, DFCS_CAPTIONHELP = 0x4;
inline constexpr uint32_t DFCS_MENUARROW = 0x0, DFCS_MENUCHECK = 0x1, DFCS_MENUBULLET = 0x2;
inline constexpr uint32_t DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200, DFCS_CHECKED = 0x400,
                          DFCS_TRANSPARENT = 0x800, DFCS_HOT = 0x1000, DFCS_ADJUSTRECT = 0x2000,
                          DFCS_FLAT = 0x4000, DFCS_MONO = 0x8000;
// Classic (unthemed) pictures of check boxes, radio buttons, push buttons,
// scroll arrows, caption buttons and menu marks.
bool DrawFrameControl(TCanvas& canvas, TRect& rect, uint32_t type, uint32_t state);

// Visual themes are never on: callers take their classic (unthemed) branch.
inline bool ThemeServicesEnabled() { return false; }

// Blends a colour over a rectangle: dst = (color * alpha + dst * (255 - alpha)) / 255.
void BlendRect(TCanvas& canvas, const TRect& r, TColor color, uint8_t alpha);

}  // namespace platform::gui
