// The picture panel and the hot-spot label.
#include "uikit/panels.h"

#include "platform/gui/winapi.h"

namespace uikit {

using namespace platform::gui;

namespace {
// A colour's RGB parts each moved by delta (clamped).
TColor Shifted(TColor c, int delta) {
  TColor rgb = ColorToRGB(c);
  auto part = [delta](int v) { return static_cast<uint32_t>(std::clamp(v + delta, 0, 255)); };
  return part(GetRValue(rgb)) | part(GetGValue(rgb)) << 8 | part(GetBValue(rgb)) << 16;
}
}  // namespace

TltImagePanel::TltImagePanel(TComponent* owner)
    : TCustomControl(owner), FPicture(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 185, 41);
}

void TltImagePanel::SetPicture(const TBitmap* picture) {
  if (picture)
    FPicture->Assign(*picture);
  else
    FPicture->SetSize(0, 0);
  if (FAutoSize && OnPictureLayout) OnPictureLayout();
  Invalidate();
}

void TltImagePanel::SetAutoSize(bool value) {
  if (value == FAutoSize) return;
  FAutoSize = value;
  if (FAutoSize && HasPicture() && OnPictureLayout) OnPictureLayout();
}

void TltImagePanel::Paint() {
  TCanvas& c = Canvas();
  if (!FTransparent) {
    c.Brush().SetColor(Color());
    c.FillRect(ClientRect());
  }
  if (HasPicture()) c.Draw(0, 0, *FPicture);
}

TltLabel::TltLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  FFontColor = Font().Color();
  FFontHoverColor = Shifted(FFontColor, -15);
  FFontDownColor = Shifted(FFontColor, -50);
  FCurrent = FFontColor;
}

void TltLabel::SetCaption(const std::u16string& value) {
  if (value == FCaption) return;
  FCaption = value;
  Invalidate();
}

void TltLabel::SetFontColor(TColor value) {
  FFontColor = value;
  if (!FInside) FCurrent = value;
  Invalidate();
}

void TltLabel::Dispatch(platform::TMessage& m) {
  if (m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE) {
    FInside = m.Msg == CM_MOUSEENTER;
    if (FHotSpot) {
      FCurrent = FInside ? FFontHoverColor : FFontColor;
      Invalidate();
    }
  }
  TGraphicControl::Dispatch(m);
}

void TltLabel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (FHotSpot && button == TMouseButton::mbLeft) {
    FCurrent = FFontDownColor;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TltLabel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (FHotSpot && button == TMouseButton::mbLeft) {
    FCurrent = FInside ? FFontHoverColor : FFontColor;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TltLabel::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  if (!FTransparent) {
    c.Brush().SetColor(Color());
    c.FillRect(r);
  }
  c.Font().Assign(Font());
  c.Font().SetColor(FCurrent);
  c.Brush().SetStyle(TBrushStyle::bsClear);
  uint32_t format = DT_SINGLELINE | DT_NOPREFIX;
  if (FLayout == TTextLayout::tlCenter) format |= DT_VCENTER;
  if (FLayout == TTextLayout::tlBottom) format |= DT_BOTTOM;
  DrawTextW(c, FCaption, r, format);
}

}  // namespace uikit
