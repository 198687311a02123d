// The two bit buttons.
#include "uikit/bitbuttons.h"

#include "platform/gui/winapi.h"

namespace uikit {

using namespace platform::gui;

namespace {
std::unique_ptr<TBitmap> CopyOf(const TBitmap* source) {
  if (!source || source->Empty()) return nullptr;
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(*source);
  return copy;
}
}  // namespace

TBitButtonBase::TBitButtonBase(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
  SetColor(clBtnFace);
  SetParentColor(false);
}

void TBitButtonBase::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    FDown = true;
    Invalidate();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TBitButtonBase::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft && FDown) {
    FDown = false;
    Invalidate();
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TBitButtonBase::Dispatch(platform::TMessage& m) {
  switch (m.Msg) {
    case WM_KEYDOWN:
      TCustomControl::Dispatch(m);
      if (m.WParam == VK_SPACE && !FSpaceDown) {
        FSpaceDown = FDown = true;
        Invalidate();
      }
      return;
    case WM_KEYUP: {
      bool click = m.WParam == VK_SPACE && FSpaceDown;
      TCustomControl::Dispatch(m);
      if (click) {
        FSpaceDown = FDown = false;
        Invalidate();
        Click();
      }
      return;
    }
    case CM_EXIT:
      FSpaceDown = FDown = false;
      Invalidate();
      break;
    default: break;
  }
  TCustomControl::Dispatch(m);
}

void TBitButtonBase::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  FillRect(canvas, r, Color());
  DrawEdge(canvas, r, FDown ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  PaintFrame(canvas, r);
  canvas.Font().Assign(Font());
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  // Picture and caption side by side, centred together, 4 pixels apart.
  TBitmap* picture = Picture();
  int32_t pictureWidth = picture ? picture->Width() : 0;
  int32_t textWidth = Caption().empty() ? 0 : canvas.TextWidth(Caption());
  int32_t gap = pictureWidth > 0 && textWidth > 0 ? 4 : 0;
  int32_t left = r.Left + (r.Width() - pictureWidth - gap - textWidth) / 2;
  int32_t shift = FDown ? 1 : 0;
  if (picture) canvas.Draw(left + shift, r.Top + (r.Height() - picture->Height()) / 2 + shift, *picture);
  TRect text(left + pictureWidth + gap + shift, r.Top + shift, r.Right, r.Bottom + shift);
  if (!Enabled()) canvas.Font().SetColor(clGrayText);
  DrawText(canvas, Caption(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

TRzBitBtn::TRzBitBtn(TComponent* owner) : TBitButtonBase(owner), FFrameColor(clBtnShadow) {}

void TRzBitBtn::SetGlyph(const TBitmap* glyph) {
  FGlyph = CopyOf(glyph);
  Invalidate();
}

void TRzBitBtn::SetFrameColor(TColor value) {
  if (value == FFrameColor) return;
  FFrameColor = value;
  Invalidate();
}

void TRzBitBtn::SetFrameVisible(bool value) {
  if (value == FFrameVisible) return;
  FFrameVisible = value;
  Invalidate();
}

void TRzBitBtn::PaintFrame(TCanvas& canvas, const TRect& r) {
  if (FFrameVisible) FrameRect(canvas, r, FFrameColor);
}

TPngBitBtn::TPngBitBtn(TComponent* owner) : TBitButtonBase(owner) {}

void TPngBitBtn::SetPngImage(const TBitmap* image) {
  FImage = CopyOf(image);
  Invalidate();
}

}  // namespace uikit
