// The framed push button and the menu button.
#include "uikit/framedbuttons.h"

#include "platform/gui/winapi.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

// ---- Framed button ---------------------------------------------------------------------

TRzButton::TRzButton(TComponent* owner) : TCustomControl(owner), FFrameColor(clBtnShadow) {
  SetBounds(0, 0, 75, 25);
  SetColor(clBtnFace);
  SetTabStop(true);
}

void TRzButton::SetFrameColor(TColor value) {
  if (value == FFrameColor) return;
  FFrameColor = value;
  Invalidate();
}

void TRzButton::SetFrameVisible(bool value) {
  if (value == FFrameVisible) return;
  FFrameVisible = value;
  Invalidate();
}

void TRzButton::SetShowFocusRect(bool value) {
  if (value == FShowFocusRect) return;
  FShowFocusRect = value;
  Invalidate();
}

void TRzButton::CancelKeyPress() {
  if (!FSpacePressed) return;
  FSpacePressed = false;
  FPressed = false;
  Invalidate();
}

void TRzButton::Click() { TCustomControl::Click(); }

void TRzButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !Enabled()) return;
  FPressed = true;
  Invalidate();
}

void TRzButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !FPressed) return;
  FPressed = false;
  Invalidate();
}

void TRzButton::Dispatch(platform::TMessage& m) {
  // Space presses the button and its release clicks it; Return clicks at once.
  if (m.Msg == WM_KEYDOWN) {
    uint16_t key = static_cast<uint16_t>(m.WParam);
    TCustomControl::Dispatch(m);
    if (!Enabled()) return;
    if (key == VK_SPACE && !FSpacePressed) {
      FSpacePressed = true;
      FPressed = true;
      Invalidate();
    } else if (key == VK_RETURN) {
      Click();
    }
    return;
  }
  if (m.Msg == WM_KEYUP) {
    uint16_t key = static_cast<uint16_t>(m.WParam);
    TCustomControl::Dispatch(m);
    if (key == VK_SPACE && FSpacePressed) {
      FSpacePressed = false;
      FPressed = false;
      Invalidate();
      if (Enabled()) Click();
    }
    return;
  }
  if (m.Msg == CM_EXIT) {
    CancelKeyPress();
    TCustomControl::Dispatch(m);
    return;
  }
  TCustomControl::Dispatch(m);
}

void TRzButton::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  FillRect(canvas, r, Color());
  TRect face = r;
  if (FFrameVisible) {
    FrameRect(canvas, face, FFrameColor);
    InflateRect(face, -1, -1);
  }
  DrawEdge(canvas, face, FPressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  PaintFace(canvas, face);
}

void TRzButton::PaintFace(TCanvas& canvas, const TRect& face) {
  canvas.Font().Assign(Font());
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TRect text = face;
  if (FPressed) OffsetRect(text, 1, 1);
  uint32_t flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (Enabled()) {
    DrawText(canvas, Caption(), text, flags);
  } else {
    TRect shifted = text;
    OffsetRect(shifted, 1, 1);
    canvas.Font().SetColor(clBtnHighlight);
    DrawText(canvas, Caption(), shifted, flags);
    canvas.Font().SetColor(clBtnShadow);
    DrawText(canvas, Caption(), text, flags);
  }
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  if (FShowFocusRect && Focused()) {
    TRect focus = face;
    InflateRect(focus, -2, -2);
    DrawFocusRect(canvas, focus);
  }
}

// ---- Menu button -----------------------------------------------------------------------

TRzMenuButton::TRzMenuButton(TComponent* owner) : TRzButton(owner) {}

void TRzMenuButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  Invalidate();
}

void TRzMenuButton::SetImageIndex(int32_t value) {
  if (value == FLook.ImageIndex) return;
  FLook.ImageIndex = value;
  Invalidate();
}

void TRzMenuButton::Click() {
  if (FDropDownMenu) {
    TPoint p = ClientToScreen(TPoint(0, Height()));
    FDropDownMenu->SetPopupComponent(this);
    FDropDownMenu->Popup(p.X, p.Y);
  }
  TRzButton::Click();
}

void TRzMenuButton::Dispatch(platform::TMessage& m) {
  if (m.Msg == WM_CONTEXTMENU && FPopupMenu) {
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    return;
  }
  TRzButton::Dispatch(m);
}

void TRzMenuButton::PaintFace(TCanvas& canvas, const TRect& face) {
  const TRzMenuButtonLook& look = FLook;
  bool down = FDown || Pressed();
  FillRect(canvas, face, down ? look.DownColor : look.DefaultColor);
  TRect content = face;
  InflateRect(content, -2, -2);
  if (look.ShowArrow) {
    DrawTriangle(canvas, content.Right - 8, content.Top + content.Height() / 2 - 1, 7, false,
                 Enabled() ? clWindowText : clBtnShadow);
    content.Right -= 11;
  }
  int32_t index = Enabled() || look.DisabledIndex < 0 ? look.ImageIndex : look.DisabledIndex;
  if (look.Images && index >= 0 && index < look.Images->Count()) {
    int32_t y = content.Top + (content.Height() - look.Images->Height()) / 2;
    int32_t x = look.Margin >= 0 ? content.Left + look.Margin : content.Left;
    look.Images->Draw(canvas, x, y, index, Enabled());
    content.Left = x + look.Images->Width() + look.Spacing;
  } else if (look.Margin >= 0) {
    content.Left += look.Margin;
  }
  canvas.Font().Assign(Font());
  if (!Enabled()) canvas.Font().SetColor(clBtnShadow);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  uint32_t flags = DT_SINGLELINE | DT_NOPREFIX;
  flags |= look.Alignment == TAlignment::taRightJustify ? DT_RIGHT
           : look.Alignment == TAlignment::taCenter     ? DT_CENTER
                                                        : DT_LEFT;
  flags |= look.AlignmentVertical == 0 ? DT_TOP : look.AlignmentVertical == 2 ? DT_BOTTOM : DT_VCENTER;
  if (down) OffsetRect(content, 1, 1);
  DrawText(canvas, Caption(), content, flags);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  if (ShowFocusRect() && Focused()) {
    TRect focus = face;
    InflateRect(focus, -2, -2);
    DrawFocusRect(canvas, focus);
  }
}

}  // namespace uikit
