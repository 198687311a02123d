// Check box, radio button and push button of the kit.
#include "uikit/buttons.h"

#include <algorithm>

#include "platform/gui/winapi.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

namespace {

uint8_t AlignLayout(TAlignment a) {
  return a == TAlignment::taRightJustify ? ButtonTextRight : a == TAlignment::taCenter ? ButtonTextCentered
                                                                                       : ButtonTextLeft;
}

// The glyph at the left (or right for right-to-left) of rect, caption beside it.
void PaintPicture(TCanvas& canvas, const TButtonPicture& p, const TRect& rect, bool radio) {
  if (p.Background != clNone) FillRect(canvas, rect, p.Background);
  int32_t top = rect.Top + (rect.Height() - CheckGlyphSize) / 2;
  int32_t left = p.RightToLeft ? rect.Right - CheckGlyphSize - 1 : rect.Left + 1;
  TRect glyph(left, top, left + CheckGlyphSize, top + CheckGlyphSize);
  TColor frame = p.FrameVisible && p.FrameColor != clNone ? p.FrameColor : clBtnShadow;
  TColor fill = p.Enabled ? clWindow : clBtnFace;
  TColor mark = p.Enabled ? clWindowText : clGrayText;
  if (radio) {
    canvas.Pen().SetColor(frame);
    canvas.Brush().SetColor(fill);
    canvas.Ellipse(glyph);
    if (p.Checked) {
      canvas.Pen().SetColor(mark);
      canvas.Brush().SetColor(mark);
      canvas.Ellipse(TRect(glyph.Left + 4, glyph.Top + 4, glyph.Right - 4, glyph.Bottom - 4));
    }
  } else {
    FillRect(canvas, glyph, fill);
    FrameRect(canvas, glyph, frame);
    if (p.Checked) {
      // A tick of three-pixel-high strokes.
      for (int32_t i = 0; i < 7; ++i) {
        int32_t x = glyph.Left + 3 + i;
        int32_t y = i < 3 ? glyph.Top + 5 + i : glyph.Top + 7 - (i - 2);
        FillRect(canvas, TRect(x, y, x + 1, y + 3), mark);
      }
    }
  }
  if (p.OutlineColor != clNone && p.OutlineWidth > 0) {
    TRect outer(glyph.Left - p.OutlineWidth, glyph.Top - p.OutlineWidth, glyph.Right + p.OutlineWidth,
                glyph.Bottom + p.OutlineWidth);
    for (int32_t i = 0; i < p.OutlineWidth; ++i)
      FrameRect(canvas, TRect(outer.Left + i, outer.Top + i, outer.Right - i, outer.Bottom - i), p.OutlineColor);
  }
  if (p.Caption.empty()) return;
  TRect text = rect;
  if (p.RightToLeft)
    text.Right = glyph.Left - 4;
  else
    text.Left = glyph.Right + 4;
  if (p.Font) canvas.Font().Assign(*p.Font);
  DrawButtonText(canvas, p.Caption, text, AlignLayout(p.Alignment), DT_VCENTER | DT_SINGLELINE, p.Enabled);
  if (p.Focused) {
    TRect focus = text;
    InflateRect(focus, 0, -1);
    DrawFocusRect(canvas, focus);
  }
}

}  // namespace

void PaintCheckBox(TCanvas& canvas, const TButtonPicture& picture, const TRect& rect) {
  PaintPicture(canvas, picture, rect, false);
}

void PaintRadioButton(TCanvas& canvas, const TButtonPicture& picture, const TRect& rect) {
  PaintPicture(canvas, picture, rect, true);
}

// ---- Check box -------------------------------------------------------------------------

TltCheckBox::TltCheckBox(TComponent* owner)
    : TCustomControl(owner), FFrameColor(clHighlight), FOutlineColor(clNone) {
  SetBounds(0, 0, 93, 17);
  SetTabStop(true);
}

void TltCheckBox::SetChecked(bool value) {
  if (FGrayed || value == FChecked) return;
  FChecked = value;
  Invalidate();
  DoChange();
}

void TltCheckBox::SetGrayed(bool value) {
  if (value == FGrayed) return;
  FGrayed = value;
  Invalidate();
}

void TltCheckBox::SetTextCaption(const std::u16string& value) {
  if (value == FTextCaption) return;
  FTextCaption = value;
  Invalidate();
}

void TltCheckBox::SetFrameVisible(bool value) {
  if (value == FFrameVisible) return;
  FFrameVisible = value;
  Invalidate();
}

void TltCheckBox::SetHorzAlignment(TAlignment value) {
  if (value == FHorzAlignment) return;
  FHorzAlignment = value;
  Invalidate();
}

void TltCheckBox::DoChange() {
  if ((ComponentState() & csLoading) == 0 && OnChange) OnChange(this);
}

void TltCheckBox::DoClick() {
  SetChecked(!FChecked);
  if (OnClick) OnClick(this);
}

// The platform's click of a mouse release over the box.
void TltCheckBox::Click() { DoClick(); }

void TltCheckBox::Dispatch(platform::TMessage& message) {
  if (message.Msg == WM_KEYUP) {
    TCustomControl::Dispatch(message);
    uint16_t key = static_cast<uint16_t>(message.WParam);
    bool accepted = key == VK_SPACE || (key == VK_RETURN && FWantSpecialKeys && FWantReturnInSpcKeys);
    if (accepted && Focused() && Enabled()) {
      Repaint();
      DoClick();
    }
    return;
  }
  TCustomControl::Dispatch(message);
}

void TltCheckBox::Paint() {
  TButtonPicture p;
  p.Caption = FTextCaption;
  p.Font = &Font();
  p.Alignment = FHorzAlignment;
  p.RightToLeft = UseRightToLeftAlignment();
  p.Background = FTransparent ? clNone : Color();
  p.FrameColor = FFrameColor;
  p.FrameVisible = FFrameVisible;
  p.OutlineWidth = FOutlineWidth;
  p.OutlineColor = FShowOutline ? FOutlineColor : clNone;
  p.Enabled = Enabled() && !FGrayed;
  p.Checked = FChecked;
  p.Focused = FShowFocusRect && TabStop() && Focused();
  PaintPicture(Canvas(), p, ClientRect(), IsRadio());
}

// ---- Radio button ----------------------------------------------------------------------

void TltRadioButton::DoChange() {
  if (Checked() && Parent()) {
    TWinControl* parent = Parent();
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
      auto* other = dynamic_cast<TltRadioButton*>(parent->Controls(i));
      if (other && other != this && other->GroupIndex() == FGroupIndex) other->SetChecked(false);
    }
  }
  if ((ComponentState() & csLoading) == 0 && OnChange) OnChange(this);
}

// ---- Push button -----------------------------------------------------------------------

TltButton::TltButton(TComponent* owner) : TCustomControl(owner), FFaceColor(clBtnFace) {
  SetBounds(0, 0, 80, 27);
  SetColor(clBtnFace);
  SetTabStop(true);
}

void TltButton::SetButtonCaption(const std::string& value) {
  SetText(value);
  Update();
  Invalidate();
}

void TltButton::SetFaceColor(TColor value) {
  FFaceColor = value;
  Invalidate();
}

void TltButton::SetFaceStyle(uint8_t value) {
  FFaceStyle = value;
  Invalidate();
}

void TltButton::Click() {
  if (Parent() && CanFocus() && !Focused()) SetFocus();
  TCustomControl::Click();
}

void TltButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button == TMouseButton::mbLeft) {
    FDown = true;
    Invalidate();
  }
}

void TltButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !FDown) return;
  FDown = false;
  Invalidate();
}

void TltButton::Dispatch(platform::TMessage& message) {
  if (message.Msg == WM_KEYDOWN && static_cast<uint16_t>(message.WParam) == VK_SPACE) {
    TCustomControl::Dispatch(message);
    Click();
    return;
  }
  TCustomControl::Dispatch(message);
}

void TltButton::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  // Face style 1 draws a one-pixel frame in the face colour's shadow round the face.
  FillRect(canvas, r, FFaceColor);
  DrawEdge(canvas, r, FDown ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (FFaceStyle != 0) FrameRect(canvas, ClientRect(), clWindowFrame);
  canvas.Font().Assign(Font());
  TRect text = ClientRect();
  if (FDown) OffsetRect(text, 1, 1);
  DrawButtonText(canvas, Caption(), text, ButtonTextCentered, DT_VCENTER | DT_SINGLELINE, Enabled());
}

}  // namespace uikit
