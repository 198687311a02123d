// The framed push button and the menu button.
#include "uikit/framedbuttons.h"

#include <algorithm>

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

// ---- Framed button ---------------------------------------------------------------------

TRzButton::TRzButton(TComponent* owner) : TCustomControl(owner), FFrameColor(clBtnShadow) {
  SetBounds(0, 0, 75, 25);
  SetColor(clBtnFace);
  SetTabStop(true);
}

// Like the setters after it, returns early on an unchanged value, so assigning the same value
// again costs no repaint.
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

// Only a press begun with Space is undone; one begun with the mouse stays. With FSpacePressed
// cleared, the later WM_KEYUP fails its test in Dispatch and no Click follows.
void TRzButton::CancelKeyPress() {
  if (!FSpacePressed) return;
  FSpacePressed = false;
  FPressed = false;
  Invalidate();
}

void TRzButton::Click() { TCustomControl::Click(); }

// The two mouse handlers only keep the sunken look in FPressed; neither calls Click itself.
void TRzButton::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !Enabled()) return;
  FPressed = true;
  Invalidate();
}

void TRzButton::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseUp(button, shift, x, y);
  // Tests FPressed and not Enabled(), so a button disabled while it is held down still comes back
  // up.
  if (button != TMouseButton::mbLeft || !FPressed) return;
  FPressed = false;
  Invalidate();
}

void TRzButton::Dispatch(platform::TMessage& m) {
  // Space presses the button and its release clicks it; Return clicks at once.
  if (m.Msg == WM_KEYDOWN) {
    // The key is read before the base class gets m by reference, so the tests below do not depend
    // on what it leaves there.
    uint16_t key = static_cast<uint16_t>(m.WParam);
    TCustomControl::Dispatch(m);
    // Asked after the base dispatch, so a button disabled during that call does not react to the
    // key.
    if (!Enabled()) return;
    // Windows repeats WM_KEYDOWN while a key is held; FSpacePressed lets only the first one press
    // and repaint.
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
    // A Space that went down on another control before the focus came here has not set
    // FSpacePressed, so its release does nothing.
    if (key == VK_SPACE && FSpacePressed) {
      // Both flags are cleared before Click, so code run by the click finds the button already
      // released. If the button was disabled in the meantime, it still rises but does not click.
      FSpacePressed = false;
      FPressed = false;
      Invalidate();
      if (Enabled()) Click();
    }
    return;
  }
  // Once the focus has gone, the key-up goes to another control. Without the cancel the button
  // would stay sunken and keep waiting for that release.
  if (m.Msg == CM_EXIT) {
    CancelKeyPress();
    TCustomControl::Dispatch(m);
    return;
  }
  TCustomControl::Dispatch(m);
}

// Works from the outside in: background, optional one-pixel frame, then the edge. BF_ADJUST makes
// DrawEdge shrink face to the area within the edge, which is what PaintFace receives.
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
  // A clear brush keeps the text from painting a box behind itself; it is set back to solid once
  // the caption is drawn.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  TRect text = face;
  if (FPressed) OffsetRect(text, 1, 1);
  uint32_t flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (Enabled()) {
    DrawText(canvas, Caption(), text, flags);
  } else {
    // The disabled caption looks engraved: a highlight copy one pixel right and down, then the
    // shadow-coloured copy over it. In the reverse order the highlight would cover the darker
    // text.
    TRect shifted = text;
    OffsetRect(shifted, 1, 1);
    canvas.Font().SetColor(clBtnHighlight);
    DrawText(canvas, Caption(), shifted, flags);
    canvas.Font().SetColor(clBtnShadow);
    DrawText(canvas, Caption(), text, flags);
  }
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  if (FShowFocusRect && Focused()) {
    // Taken from face and not from text, so the focus rectangle stays put while the caption moves
    // with a press.
    TRect focus = face;
    InflateRect(focus, -2, -2);
    DrawFocusRect(canvas, focus);
  }
}

// ---- Menu button -----------------------------------------------------------------------

TRzMenuButton::TRzMenuButton(TComponent* owner) : TRzButton(owner) {}

// FDown is separate from the pressed flag of the base class: releasing the mouse or Space does not
// clear it. State() combines the two.
void TRzMenuButton::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  Invalidate();
}

// Changes made through Look() do not pass this comparison and need a LookChanged() call to show.
void TRzMenuButton::SetImageIndex(int32_t value) {
  if (value == FLook.ImageIndex) return;
  FLook.ImageIndex = value;
  Invalidate();
}

void TRzMenuButton::Click() {
  if (FDropDownMenu) {
    // (0, Height()) is the client point just under the bottom-left corner; Popup is given screen
    // coordinates, hence the conversion. The popup component is set first, so it already names
    // this button when the menu opens.
    TPoint p = ClientToScreen(TPoint(0, Height()));
    FDropDownMenu->SetPopupComponent(this);
    FDropDownMenu->Popup(p.X, p.Y);
  }
  TRzButton::Click();
}

// The mouse messages are only noted here and still go on to the base class, whereas a context menu
// request that has a menu ends here.
void TRzMenuButton::Dispatch(platform::TMessage& m) {
  if (m.Msg == CM_MOUSEENTER || m.Msg == CM_MOUSELEAVE) {
    bool inside = m.Msg == CM_MOUSEENTER;
    if (inside != FMouseInside) {
      // The flag is kept even without HotTrack, so State() is right if HotTrack is switched on
      // while the mouse is inside. Only the repaint depends on it.
      FMouseInside = inside;
      if (FLook.HotTrack) Invalidate();
    }
  }
  if (m.Msg == WM_CONTEXTMENU && FPopupMenu) {
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam));
    return;
  }
  TRzButton::Dispatch(m);
}

// Down wins over Hot, and it does not ask Enabled(): a disabled button with FDown set still
// reports Down. Hot needs the mouse inside, HotTrack and an enabled button.
TRzMenuButtonState TRzMenuButton::State() const {
  if (FDown || Pressed()) return TRzMenuButtonState::Down;
  if (FMouseInside && FLook.HotTrack && Enabled()) return TRzMenuButtonState::Hot;
  return TRzMenuButtonState::Normal;
}

void TRzMenuButton::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  // The framed button's frame, then the face inside it.
  if (FrameVisible()) {
    FrameRect(canvas, r, FrameColor());
    InflateRect(r, -1, -1);
  }
  PaintMenuButtonFace(canvas, r, FLook, platform::Utf8ToUtf16(Caption()), Font(), Enabled(), State());
  // Drawn after the face, because the face is copied over the whole of r and would cover it.
  if (ShowFocusRect() && Focused()) {
    TRect focus = r;
    InflateRect(focus, -4, -4);
    DrawFocusRect(canvas, focus);
  }
}

void TRzMenuButton::PaintFace(TCanvas& canvas, const TRect& face) {
  PaintMenuButtonFace(canvas, face, FLook, platform::Utf8ToUtf16(Caption()), Font(), Enabled(), State());
}

// ---- The menu button's face --------------------------------------------------------------

namespace {

// TColor holds red in the lowest byte, so shifts 0, 8 and 16 give red, green and blue.
int32_t Channel(TColor c, int shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

TColor FromChannels(int32_t r, int32_t g, int32_t b) {
  // Each channel is clamped on its own; otherwise a sum such as 240 + 20 = 260 would carry into
  // the next channel.
  auto clamp = [](int32_t v) { return static_cast<TColor>(std::clamp(v, 0, 255)); };
  return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16);
}

TColor Shifted(TColor color, int32_t amount) {
  // System colours such as clBtnFace are symbolic values, so they must be resolved to real
  // channels before any arithmetic.
  TColor c = ColorToRGB(color);
  return FromChannels(Channel(c, 0) + amount, Channel(c, 8) + amount, Channel(c, 16) + amount);
}

// A colour of hue (0-239), lightness and saturation (0-240).
TColor FromHls(int32_t hue, int32_t lum, int32_t sat) {
  double h = hue / 240.0, l = lum / 240.0, s = sat / 240.0;
  auto part = [](double p, double q, double t) {
    // The hue is a circle: adding or taking a third for red and blue can leave 0 to 1, and this
    // wraps it back.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  // q is the highest and p the lowest channel value. For (136, 180, 220) they are about 0.979 and
  // 0.521, which gives red 133, green 203 and blue 250.
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  auto v = [](double x) { return static_cast<int32_t>(x * 255 + 0.5); };
  return FromChannels(v(part(p, q, h + 1.0 / 3)), v(part(p, q, h)), v(part(p, q, h - 1.0 / 3)));
}

void Line(TCanvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor colour) {
  c.Pen().SetColor(colour);
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

// The hot-tracking border: an outer line with cut corners, a dark ring, and
// inside it the bevel of the state; returns the face inside all of them.
TRect HotTrackBorder(TCanvas& c, const TRect& all, const TRzMenuButtonLook& look, TColor face, bool enabled,
                     TRzMenuButtonState state) {
  TRect r = all;
  // A disabled face gets a single ring whatever the state, so its inside starts one pixel in and
  // not two.
  if (!enabled) {
    TColor ring = look.DefaultColor == clBtnFace ? LighterColor(clBtnShadow, 30) : DarkerColor(face, 80);
    FrameRect(c, r, ring);
    InflateRect(r, -1, -1);
    return r;
  }
  TColor outerDark = DarkerColor(clBtnFace, 20), outerLight = LighterColor(clBtnFace, 20);
  // LineTo leaves out its end point, so each of these four lines stops short of the corner pixels,
  // which keep the face colour.
  Line(c, r.Left + 1, r.Top, r.Right - 1, r.Top, outerDark);
  Line(c, r.Left, r.Top + 1, r.Left, r.Bottom - 1, outerDark);
  Line(c, r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom - 1, outerLight);
  Line(c, r.Right - 1, r.Top + 1, r.Right - 1, r.Bottom - 1, outerLight);
  InflateRect(r, -1, -1);
  FrameRect(c, r, face == ColorToRGB(clBtnFace) ? cl3DDkShadow : DarkerColor(face, 150));
  InflateRect(r, -1, -1);
  if (state == TRzMenuButtonState::Normal) {
    // Shades fade across three rows at the top and bottom and two columns at the right; the left
    // has none. At 75 by 25, r is (2, 2, 73, 23) and the returned face (2, 5, 71, 20).
    static constexpr int32_t kTop[3] = {20, 15, 10}, kDark[3] = {10, 20, 30};
    for (int32_t i = 0; i < 3; ++i) Line(c, r.Left, r.Top + i, r.Right, r.Top + i, LighterColor(face, kTop[i]));
    for (int32_t i = 0; i < 3; ++i)
      Line(c, r.Left, r.Bottom - 3 + i, r.Right, r.Bottom - 3 + i, DarkerColor(face, kDark[i]));
    for (int32_t i = 0; i < 2; ++i)
      Line(c, r.Right - 2 + i, r.Top + 3, r.Right - 2 + i, r.Bottom - 3, DarkerColor(face, kDark[i + 1]));
    return TRect(r.Left, r.Top + 3, r.Right - 2, r.Bottom - 3);
  }
  if (state == TRzMenuButtonState::Hot) {
    TColor light, dark;
    if (look.HotTrackColorType) {
      light = LighterColor(look.HotTrackColor, 30);
      dark = DarkerColor(look.HotTrackColor, 30);
    } else {
      light = FromHls(136, 180, 220);
      dark = DarkerColor(light, 30);
    }
    TRect inner;
    DrawBevelLines(c, r, light, inner, 15, 2, dark);
    return inner;
  }
  // Down adds no bevel; the caller's darker fill shows the press.
  return r;
}

// The border without hot tracking; returns the face inside it.
TRect PlainBorder(TCanvas& c, const TRect& all, const TRzMenuButtonLook& look, TColor face, bool down) {
  TRect r = all;
  if (look.Flat) {
    if (down) {
      TRect inner;
      DrawBevelLines(c, r, clBtnShadow, inner, 15, 1, clBtnHighlight);
      return inner;
    }
    DrawEdge(c, r, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
    return r;
  }
  if (face == ColorToRGB(clBtnFace)) {
    DrawEdge(c, r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    return r;
  }
  // A face of its own colour: the border in lighter and darker shades of it.
  TRect inner;
  // Two nested bevels, each one pixel wide. Pressing swaps the light and dark sides, so the light
  // seems to fall into the face.
  if (down) {
    DrawBevelLines(c, r, DarkerColor(face, 100), inner, 15, 1, LighterColor(face, 60));
    DrawBevelLines(c, inner, DarkerColor(face, 50), inner, 15, 1, face);
  } else {
    DrawBevelLines(c, r, LighterColor(face, 60), inner, 15, 1, DarkerColor(face, 100));
    DrawBevelLines(c, inner, face, inner, 15, 1, DarkerColor(face, 50));
  }
  return inner;
}

void CaptionCopy(TCanvas& c, const std::u16string& caption, TRect r, int32_t dx, int32_t dy, TColor colour,
                 uint32_t flags) {
  // r is a by-value copy, so successive calls all offset from the same caption position.
  OffsetRect(r, dx, dy);
  c.Font().SetColor(colour);
  DrawText(c, std::u16string_view(caption), r, flags);
}

}  // namespace

TColor DarkerColor(TColor color, int32_t amount) { return Shifted(color, -amount); }
TColor LighterColor(TColor color, int32_t amount) { return Shifted(color, amount); }

// All geometry is in the bitmap's own coordinates, starting at (0, 0); rect matters only for the
// size and the final copy. The order is border, fill, pattern, glyph, caption, arrow, each over
// the one before.
void PaintMenuButtonFace(TCanvas& canvas, const TRect& rect, const TRzMenuButtonLook& look,
                         const std::u16string& caption, const TFont& font, bool enabled, TRzMenuButtonState state) {
  int32_t w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0) return;
  bool down = state == TRzMenuButtonState::Down;
  TBitmap picture(w, h);
  TCanvas& c = picture.Canvas();
  TRect all(0, 0, w, h);
  // Resolved to RGB here, so the border helpers and the pattern can compare it with other resolved
  // colours.
  TColor face = ColorToRGB(down ? look.DownColor : look.DefaultColor);
  c.Brush().SetColor(face);
  c.FillRect(all);
  c.Pen().SetStyle(TPenStyle::psSolid);
  c.Pen().SetWidth(1);
  TRect inside = look.HotTrack ? HotTrackBorder(c, all, look, face, enabled, state)
                               : PlainBorder(c, all, look, face, down);
  if (look.HotTrack) {
    TColor fill = face;
    if (down && enabled) fill = DarkerColor(face, 10);
    c.Brush().SetColor(fill);
    c.FillRect(inside);
  }
  if (down && look.ShowDownPattern) {
    // A silver face would hide a silver checker, so gray takes its place there. The loop bounds
    // are clamped to the bitmap because the border can use up a very small button.
    TColor second = face == ColorToRGB(clSilver) ? clGray : clSilver;
    for (int32_t y = std::max(inside.Top, 0); y < std::min(inside.Bottom, h); ++y)
      for (int32_t x = std::max(inside.Left, 0); x < std::min(inside.Right, w); ++x)
        if ((x + y) % 2) c.SetPixel(x, y, second);
  }
  // Glyph and caption inside the content rectangle.
  int32_t inset = look.HotTrack ? 3 : 4;
  TRect content(inset, inset, w - inset, h - inset);
  // Keeps the arrow's strip free: at width 75 without HotTrack the content ends at 75 - 4 - 12 =
  // 59, where the arrow begins.
  if (look.ShowArrow) content.Right -= 12;
  c.Font().Assign(font);
  TRect measured = content;
  // The font must be set before this. The content width goes in as the wrapping limit, and
  // measured comes back with the size of the text.
  DrawText(c, std::u16string_view(caption), measured, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
  int32_t tw = caption.empty() ? 0 : measured.Width(), th = caption.empty() ? 0 : measured.Height();
  // A disabled button uses its own image if DisabledIndex is set, else the normal one. An index
  // outside the list means no glyph, and the caption is placed as if there were none.
  int32_t index = enabled || look.DisabledIndex < 0 ? look.ImageIndex : look.DisabledIndex;
  bool glyph = look.Images && index >= 0 && index < look.Images->Count();
  int32_t gw = glyph ? look.Images->Width() : 0, gh = glyph ? look.Images->Height() : 0;
  // The gap counts only between two things; with a glyph or a caption alone it would push the
  // block off centre.
  int32_t spacing = glyph && tw > 0 ? std::max(look.Spacing, 0) : 0;
  bool horizontal = look.Layout <= 1;
  // Example: content (4, 4, 59, 21), a 16 by 16 glyph, a 30 by 13 caption and Spacing 4 make a
  // block of 50 by 16. Centred it starts at (6, 4), so with Layout 0 the glyph is at (6, 4) and
  // the caption at (26, 5).
  int32_t blockW = horizontal ? gw + spacing + tw : std::max(gw, tw);
  int32_t blockH = horizontal ? std::max(gh, th) : gh + spacing + th;
  // The block: from Margin at its edge, else centred.
  int32_t bx = content.Left + (content.Width() - blockW) / 2, by = content.Top + (content.Height() - blockH) / 2;
  // Margin moves the block only along the axis of its Layout; the other axis stays centred. A
  // negative Margin or Spacing leaves both centred.
  if (look.Margin >= 0 && look.Spacing >= 0) {
    if (look.Layout == 0) bx = content.Left + look.Margin;
    if (look.Layout == 1) bx = content.Right - look.Margin - blockW;
    if (look.Layout == 2) by = content.Top + look.Margin;
    if (look.Layout == 3) by = content.Bottom - look.Margin - blockH;
  }
  TPoint glyphAt, textAt;
  switch (look.Layout) {
    case 1: textAt = {bx, by + (blockH - th) / 2}; glyphAt = {bx + tw + spacing, by + (blockH - gh) / 2}; break;
    case 2: glyphAt = {bx + (blockW - gw) / 2, by}; textAt = {bx + (blockW - tw) / 2, by + gh + spacing}; break;
    case 3: textAt = {bx + (blockW - tw) / 2, by}; glyphAt = {bx + (blockW - gw) / 2, by + th + spacing}; break;
    default: glyphAt = {bx, by + (blockH - gh) / 2}; textAt = {bx + gw + spacing, by + (blockH - th) / 2}; break;
  }
  if (down) {
    glyphAt = TPoint(glyphAt.X + 1, glyphAt.Y + 1);
    textAt = TPoint(textAt.X + 1, textAt.Y + 1);
  }
  // An image chosen through DisabledIndex is drawn as a normal one, since it already shows the
  // disabled look; otherwise ImageIndex is drawn with the flag false.
  if (glyph) look.Images->Draw(c, glyphAt.X, glyphAt.Y, index, enabled || look.DisabledIndex >= 0);
  if (tw > 0) {
    // With a Margin the caption keeps to its side of the block, else it is centred.
    TRect text(textAt.X, textAt.Y, textAt.X + tw, textAt.Y + th);
    // The text rectangle is just as wide as the measured text, so alignment shows only in the
    // shorter lines of a wrapped caption.
    uint32_t align = look.Alignment == TAlignment::taRightJustify ? DT_RIGHT
                     : look.Alignment == TAlignment::taCenter     ? DT_CENTER
                                                                  : DT_LEFT;
    uint32_t flags = align | DT_EXPANDTABS | DT_WORDBREAK;
    c.Brush().SetStyle(TBrushStyle::bsClear);
    TColor colour = font.Color();
    // The disabled look replaces any TextStyle and ignores the font's colour.
    if (!enabled) {
      CaptionCopy(c, caption, text, 1, 1, clBtnHighlight, flags);
      CaptionCopy(c, caption, text, 0, 0, clBtnShadow, flags);
    } else {
      if (look.TextStyle == 1 || look.TextStyle == 2) {
        // Raised: the light above-left and the shadow below-right; recessed the other way round.
        int32_t d = look.TextStyle == 1 ? -1 : 1;
        CaptionCopy(c, caption, text, d, d, look.TextHighlightColor, flags);
        if (!look.LightTextStyle) CaptionCopy(c, caption, text, -d, -d, look.TextShadowColor, flags);
      } else if (look.TextStyle == 3) {
        int32_t depth = look.TextShadowDepth;
        CaptionCopy(c, caption, text, depth, depth, look.TextShadowColor, flags);
      }
      // The caption itself comes last, on top of its highlight and shadow copies.
      CaptionCopy(c, caption, text, 0, 0, colour, flags);
    }
    c.Brush().SetStyle(TBrushStyle::bsSolid);
  }
  if (look.ShowArrow) {
    int32_t ax = w - 10 - 6 + (down ? 1 : 0), ay = h / 2 + 2 - 3 + (down ? 1 : 0);
    DrawTriangle(c, ax, ay, 6, false, enabled ? clWindowText : clBtnShadow);
  }
  // The target canvas is touched only here, with the finished picture, so the separate drawing
  // steps never show on screen.
  canvas.CopyRect(rect, c, all);
}

}  // namespace uikit
