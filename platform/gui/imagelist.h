// Image lists: equal-sized images with masks, drawn transparently, blended,
// with overlays or disabled.
#pragma once

#include <memory>
#include <vector>

#include "platform/gui/component.h"
#include "platform/gui/graphics.h"

namespace platform::gui {

// COLORREF values of the image-list calls (not TColor: 0xFF000000 is no system colour here).
using COLORREF = uint32_t;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000u;
// clNone -> CLR_NONE, clDefault -> CLR_DEFAULT, any other colour its RGB value.
COLORREF ImageListColor(TColor c);

inline constexpr uint32_t ILD_NORMAL = 0x0, ILD_TRANSPARENT = 0x1, ILD_BLEND25 = 0x2, ILD_FOCUS = 0x2,
                          ILD_BLEND50 = 0x4, ILD_SELECTED = 0x4, ILD_BLEND = 0x4, ILD_MASK = 0x10,
                          ILD_IMAGE = 0x20, ILD_OVERLAYMASK = 0xF00;
constexpr uint32_t INDEXTOOVERLAYMASK(uint32_t i) { return i << 8; }

enum class TDrawingStyle : uint8_t { dsFocus, dsSelected, dsNormal, dsTransparent };
enum class TImageType : uint8_t { itImage, itMask };

class TImageList;

// Told whenever its image list changes.
class TChangeLink {
 public:
  TChangeLink() = default;
  ~TChangeLink();
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  TImageList* Sender() const { return FSender; }
  TNotifyEvent OnChange;

 private:
  friend class TImageList;
  TImageList* FSender = nullptr;
};

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner, int32_t width = 16, int32_t height = 16);
  ~TImageList() override;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Changing the size clears the list.
  void SetSize(int32_t width, int32_t height);
  void SetWidth(int32_t w) { SetSize(w, FHeight); }
  void SetHeight(int32_t h) { SetSize(FWidth, h); }
  int32_t Count() const { return static_cast<int32_t>(FImages.size()); }

  // Adds the bitmap cut into Width-wide pieces; mask: white = transparent
  // (null: every pixel shows). Returns the index of the first piece, -1 on failure.
  int32_t Add(TBitmap& image, TBitmap* mask);
  // As Add, the pixels of maskColor being transparent.
  int32_t AddMasked(TBitmap& image, TColor maskColor);
  // Width = height = bitmap height, then the bitmap cut into squares, the
  // top-left pixel's colour being transparent.
  int32_t LoadStrip(TBitmap& strip);
  void Delete(int32_t index);
  void Clear();
  bool Replace(int32_t index, TBitmap& image, TBitmap* mask);
  // Overlay image 0..14 (INDEXTOOVERLAYMASK(overlay + 1) in the draw style).
  bool Overlay(int32_t imageIndex, int32_t overlay);
  // The image as a bitmap (transparent pixels in the list's BkColor, or clFuchsia with clNone).
  void GetBitmap(int32_t index, TBitmap& out) const;

  TColor BkColor() const { return FBkColor; }
  void SetBkColor(TColor c);
  TColor BlendColor() const { return FBlendColor; }
  void SetBlendColor(TColor c);
  TDrawingStyle DrawingStyle() const { return FDrawingStyle; }
  void SetDrawingStyle(TDrawingStyle s);
  TImageType ImageType() const { return FImageType; }
  void SetImageType(TImageType t);
  bool Masked() const { return FMasked; }
  void SetMasked(bool m);

  // Draws with the list's drawing style and image type; disabled images are
  // drawn embossed in clBtnHighlight and clBtnShadow.
  void Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled = true);
  // ImageList_DrawEx: dx, dy 0 = the image size; bk: CLR_NONE transparent,
  // CLR_DEFAULT the list's BkColor; fg: blend colour for ILD_BLEND25/50,
  // CLR_DEFAULT = clHighlight, CLR_NONE = no blending.
  bool DrawEx(int32_t index, TCanvas& canvas, int32_t x, int32_t y, int32_t dx, int32_t dy, COLORREF bk,
              COLORREF fg, uint32_t style);
  // Drawn greyed, as for a disabled control, with the overlay when given.
  void DrawDisabled(TCanvas& canvas, int32_t x, int32_t y, int32_t index, int32_t overlay = -1);

  void RegisterChanges(TChangeLink* link);
  void UnRegisterChanges(TChangeLink* link);
  TNotifyEvent OnChange;
  // Brackets several changes so that one change notification follows.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  struct Image;

 private:
  void Change();
  int32_t FWidth, FHeight;
  std::vector<std::unique_ptr<Image>> FImages;
  int32_t FOverlays[15];
  TColor FBkColor = clNone;
  TColor FBlendColor = clNone;
  TDrawingStyle FDrawingStyle = TDrawingStyle::dsNormal;
  TImageType FImageType = TImageType::itImage;
  bool FMasked = true;
  int32_t FUpdateCount = 0;
  bool FChanged = false;
  std::vector<TChangeLink*> FLinks;
};

}  // namespace platform::gui
