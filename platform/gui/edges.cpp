// Classic 3-D edges and frame controls (the unthemed look).
#include <QPainter>

#include <algorithm>

#include "platform/gui/graphics.h"
#include "platform/gui/qtglue.h"

namespace platform::gui {

namespace {

// One ring of an edge: top and left in tl, bottom and right in br (the
// bottom-left and top-right corners belong to br).
void Ring(TCanvas& c, const TRect& r, uint32_t sides, TColor tl, TColor br) {
  // The strips below are built from single edges and would land outside an empty rectangle.
  if (r.IsEmpty()) return;
  if (sides & BF_LEFT) FillRect(c, TRect(r.Left, r.Top, r.Left + 1, r.Bottom), tl);
  if (sides & BF_TOP) FillRect(c, TRect(r.Left, r.Top, r.Right, r.Top + 1), tl);
  if (sides & BF_RIGHT) FillRect(c, TRect(r.Right - 1, r.Top, r.Right, r.Bottom), br);
  if (sides & BF_BOTTOM) FillRect(c, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), br);
}

// Moves in just the sides that were drawn, by the ring's one pixel; a side left out keeps its
// place. With BF_TOP alone, (0, 0, 20, 20) becomes (0, 1, 20, 20).
void Shrink(TRect& r, uint32_t sides) {
  if (sides & BF_LEFT) ++r.Left;
  if (sides & BF_TOP) ++r.Top;
  if (sides & BF_RIGHT) --r.Right;
  if (sides & BF_BOTTOM) --r.Bottom;
}

void Diagonal(TCanvas& c, const TRect& r, uint32_t flags, TColor col) {
  TPen save;
  save.Assign(c.Pen());
  c.Pen().SetColor(col);
  c.Pen().SetStyle(TPenStyle::psSolid);
  c.Pen().SetWidth(1);
  bool upward = (flags & (BF_BOTTOM | BF_LEFT)) == (BF_BOTTOM | BF_LEFT) ||
                (flags & (BF_TOP | BF_RIGHT)) == (BF_TOP | BF_RIGHT);
  if (upward) {
    c.MoveTo(r.Left, r.Bottom - 1);
    c.LineTo(r.Right, r.Top - 1);
  } else {
    c.MoveTo(r.Left, r.Top);
    c.LineTo(r.Right, r.Bottom);
  }
  c.Pen().Assign(save);
}

}  // namespace

// Chooses a colour pair for each ring, then works inwards: outer ring, inner ring, middle. The
// caller's rect moves only with BF_ADJUST, which hands back what the rings leave; PushButton and
// the check box fill that remainder without touching the edge.
bool DrawEdge(TCanvas& canvas, TRect& rect, uint32_t edge, uint32_t flags) {
  uint32_t outer = edge & BDR_OUTER;
  uint32_t inner = edge & BDR_INNER;
  uint32_t sides = flags & BF_RECT;
  TColor otl = 0, obr = 0, itl = 0, ibr = 0;
  TColor middle = clBtnFace;
  if (flags & BF_MONO) {
    otl = obr = clWindowFrame;
    itl = ibr = clWindow;
    middle = clWindow;
  } else if (flags & BF_FLAT) {
    otl = obr = clBtnShadow;
    itl = ibr = clBtnFace;
    middle = clWindow;
  } else {
    if (outer == BDR_RAISEDOUTER) {
      otl = (flags & BF_SOFT) ? clBtnHighlight : cl3DLight;
      obr = cl3DDkShadow;
    } else if (outer == BDR_SUNKENOUTER) {
      otl = clBtnShadow;
      obr = clBtnHighlight;
    } else if (outer == BDR_OUTER) {
      otl = clBtnShadow;
      obr = cl3DDkShadow;
    }
    if (inner == BDR_RAISEDINNER) {
      itl = (flags & BF_SOFT) ? cl3DLight : clBtnHighlight;
      ibr = clBtnShadow;
    } else if (inner == BDR_SUNKENINNER) {
      itl = cl3DDkShadow;
      ibr = cl3DLight;
    } else if (inner == BDR_INNER) {
      itl = cl3DDkShadow;
      ibr = clBtnShadow;
    }
  }
  TRect r = rect;
  if (flags & BF_DIAGONAL) {
    if (outer) Diagonal(canvas, r, flags, obr);
    if (flags & BF_ADJUST) rect = r;
    return true;
  }
  // Each ring is drawn before the rectangle shrinks past it. With both edges on all four sides,
  // (0, 0, 20, 20) gets its inner ring on (1, 1, 19, 19) and leaves (2, 2, 18, 18).
  if (outer) {
    Ring(canvas, r, sides, otl, obr);
    Shrink(r, sides);
  }
  if (inner) {
    Ring(canvas, r, sides, itl, ibr);
    Shrink(r, sides);
  }
  if ((flags & BF_MIDDLE) && !r.IsEmpty()) FillRect(canvas, r, middle);
  if (flags & BF_ADJUST) rect = r;
  return true;
}

namespace {

// The largest square centred in r, so round and square marks keep their shape in an oblong one. A
// 21 x 13 rectangle gives s = 13, placed 4 pixels in from the left and 0 from the top.
TRect Square(const TRect& r) {
  int s = std::min(r.Width(), r.Height());
  int l = r.Left + (r.Width() - s) / 2;
  int t = r.Top + (r.Height() - s) / 2;
  return TRect(l, t, l + s, t + s);
}

void CheckMark(TCanvas& c, const TRect& box, TColor col) {
  // A 7 x 7 tick, three pixels thick, centred in the box.
  int cx = box.Left + (box.Width() - 7) / 2;
  int cy = box.Top + (box.Height() - 7) / 2;
  // The top row of the tick in each column: down to 4, then up to 0. With three pixels per column
  // the lowest row is 4 + 2 = 6, which makes the 7 rows.
  static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
  for (int i = 0; i < 7; ++i) FillRect(c, TRect(cx + i, cy + kTop[i], cx + i + 1, cy + kTop[i] + 3), col);
}

// Builds a triangle from one-pixel strips, each two pixels longer or shorter than the last. For a
// 12 x 12 face size is 4: up and left start at the tip with 1, 3, 5, 7, while down and right use
// half to run 7, 5, 3, 1. An unlisted direction draws nothing.
void Arrow(TCanvas& c, const TRect& r, uint32_t dir, TColor col) {
  int size = std::max(2, std::min(r.Width(), r.Height()) / 3);
  int cx = r.Left + r.Width() / 2;
  int cy = r.Top + r.Height() / 2;
  for (int i = 0; i < size; ++i) {
    int half = size - 1 - i;
    switch (dir) {
      case DFCS_SCROLLUP: FillRect(c, TRect(cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1), col); break;
      case DFCS_SCROLLDOWN:
      case DFCS_SCROLLCOMBOBOX:
        FillRect(c, TRect(cx - half, cy - size / 2 + i, cx + half + 1, cy - size / 2 + i + 1), col);
        break;
      case DFCS_SCROLLLEFT: FillRect(c, TRect(cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1), col); break;
      case DFCS_SCROLLRIGHT:
        FillRect(c, TRect(cx - size / 2 + i, cy - half, cx - size / 2 + i + 1, cy + half + 1), col);
        break;
      default: break;
    }
  }
}

// Draws the edge and the face and leaves r as the face, where the callers put their glyph. r comes
// in by two pixels a side, or by one when pushed and flat, as that edge has a single ring.
void PushButton(TCanvas& c, TRect& r, uint32_t state) {
  if (state & DFCS_PUSHED) {
    if (state & DFCS_FLAT) {
      DrawEdge(c, r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST | BF_FLAT);
    } else {
      FrameRect(c, r, cl3DDkShadow);
      TRect in = r;
      InflateRect(in, -1, -1);
      FrameRect(c, in, clBtnShadow);
      r = in;
      InflateRect(r, -1, -1);
    }
    FillRect(c, r, clBtnFace);
  } else {
    DrawEdge(c, r, EDGE_RAISED, BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0) | ((state & DFCS_MONO) ? BF_MONO : 0));
    FillRect(c, r, clBtnFace);
  }
}

void RadioButton(TCanvas& c, const TRect& rect, uint32_t state) {
  TRect r = Square(rect);
  CanvasPainter cp(c);
  if (!cp.Active() || r.Width() < 4) return;
  QPainter& p = cp.P();
  // Qt's one-pixel outline reaches one pixel past the rectangle's width and height, so q is made
  // one smaller to stay inside the square.
  QRect q(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
  QColor fill = qt::ToQColor((state & (DFCS_PUSHED | DFCS_INACTIVE)) ? clBtnFace : clWindow);
  if (state & (DFCS_FLAT | DFCS_MONO)) {
    p.setPen(qt::ToQColor((state & DFCS_MONO) ? clWindowFrame : clBtnShadow));
    p.setBrush(fill);
    p.drawEllipse(q);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(qt::ToQColor(clBtnHighlight));
    p.drawEllipse(q);
    p.setPen(qt::ToQColor(clBtnShadow));
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: 180 degrees
    // from 45 cover the upper left half, and from 225 the lower right. The highlight disc drawn
    // first stays visible as the lower right rim.
    p.drawArc(q, 45 * 16, 180 * 16);
    QRect in = q.adjusted(1, 1, -1, -1);
    p.setPen(qt::ToQColor(cl3DLight));
    p.drawArc(in, 225 * 16, 180 * 16);
    p.setPen(qt::ToQColor(cl3DDkShadow));
    p.drawArc(in, 45 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(in.adjusted(1, 1, -1, -1));
  }
  if (state & DFCS_CHECKED) {
    int d = std::max(2, r.Width() / 3);
    int x = r.Left + (r.Width() - d) / 2, y = r.Top + (r.Height() - d) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(qt::ToQColor((state & DFCS_INACTIVE) ? clBtnShadow : clWindowText));
    p.drawEllipse(QRect(x, y, d, d));
  }
}

}  // namespace

bool DrawFrameControl(TCanvas& canvas, TRect& rect, uint32_t type, uint32_t state) {
  // The low byte says which control or glyph is meant; modifiers such as DFCS_PUSHED and
  // DFCS_CHECKED lie above it and are tested on state.
  uint32_t kind = state & 0xFF;
  switch (type) {
    case DFC_BUTTON: {
      if (kind & DFCS_BUTTONPUSH) {
        TRect r = rect;
        PushButton(canvas, r, state);
        if (state & DFCS_ADJUSTRECT) rect = r;
        return true;
      }
      // The check box has no bit of its own to test, so it is what remains after the push button
      // and the radio kinds.
      if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) {
        RadioButton(canvas, rect, state);
        return true;
      }
      // Check box (two- or three-state).
      TRect box = Square(rect);
      if (state & DFCS_MONO) {
        FrameRect(canvas, box, clWindowFrame);
        InflateRect(box, -1, -1);
      } else if (state & DFCS_FLAT) {
        FrameRect(canvas, box, clBtnShadow);
        InflateRect(box, -1, -1);
      } else {
        DrawEdge(canvas, box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      }
      bool third = (kind & DFCS_BUTTON3STATE) && (state & DFCS_CHECKED);
      FillRect(canvas, box, (state & (DFCS_PUSHED | DFCS_INACTIVE)) || third ? clBtnFace : clWindow);
      if (state & DFCS_CHECKED)
        CheckMark(canvas, box, third || (state & DFCS_INACTIVE) ? clBtnShadow : clWindowText);
      return true;
    }
    case DFC_SCROLL: {
      TRect r = rect;
      if (kind == DFCS_SCROLLSIZEGRIP) {
        FillRect(canvas, r, clBtnFace);
        for (int i = 0; i < 3; ++i) {
          // off runs 3, 7, 11: three ridges across the corner, each a highlight line with a shadow
          // line one pixel further from the corner.
          int off = 3 + i * 4;
          for (int k = 0; k < 2; ++k) {
            TColor col = k == 0 ? clBtnHighlight : clBtnShadow;
            TPen save;
            save.Assign(canvas.Pen());
            canvas.Pen().SetColor(col);
            canvas.MoveTo(r.Right - off - k, r.Bottom);
            canvas.LineTo(r.Right, r.Bottom - off - k - 1);
            canvas.Pen().Assign(save);
          }
        }
        return true;
      }
      PushButton(canvas, r, state);
      if (state & DFCS_PUSHED) OffsetRect(r, 1, 1);
      if (state & DFCS_INACTIVE) {
        TRect s = r;
        OffsetRect(s, 1, 1);
        // The highlight copy, one pixel down and right, must go first so that the shadow-coloured
        // arrow covers it and looks engraved.
        Arrow(canvas, s, kind, clBtnHighlight);
        Arrow(canvas, r, kind, clBtnShadow);
      } else {
        Arrow(canvas, r, kind, clBtnText);
      }
      return true;
    }
    case DFC_CAPTION: {
      TRect r = rect;
      PushButton(canvas, r, state);
      TColor col = (state & DFCS_INACTIVE) ? clBtnShadow : clBtnText;
      // The glyph takes half the face's shorter side. A raised 16 x 14 button leaves a 12 x 10
      // face, so s is 5 and the glyph starts 3 pixels in and 2 down.
      int s = std::max(2, std::min(r.Width(), r.Height()) / 2);
      int x = r.Left + (r.Width() - s) / 2, y = r.Top + (r.Height() - s) / 2;
      TPen save;
      save.Assign(canvas.Pen());
      canvas.Pen().SetColor(col);
      switch (kind) {
        case DFCS_CAPTIONCLOSE:
          canvas.MoveTo(x, y);
          canvas.LineTo(x + s, y + s);
          canvas.MoveTo(x + s - 1, y);
          canvas.LineTo(x - 1, y + s);
          break;
        case DFCS_CAPTIONMIN: FillRect(canvas, TRect(x, y + s - 2, x + s, y + s), col); break;
        case DFCS_CAPTIONMAX:
        case DFCS_CAPTIONRESTORE:
          FrameRect(canvas, TRect(x, y, x + s, y + s), col);
          FillRect(canvas, TRect(x, y, x + s, y + 2), col);
          break;
        default: canvas.TextOut(x, y - 2, "?"); break;
      }
      canvas.Pen().Assign(save);
      return true;
    }
    case DFC_MENU: {
      FillRect(canvas, rect, clWhite);
      if (kind == DFCS_MENUCHECK)
        CheckMark(canvas, rect, clBlack);
      else if (kind == DFCS_MENUBULLET) {
        int d = std::max(2, rect.Width() / 3);
        int x = rect.Left + (rect.Width() - d) / 2, y = rect.Top + (rect.Height() - d) / 2;
        FillRect(canvas, TRect(x, y, x + d, y + d), clBlack);
      } else {
        // Arrow knows only the DFCS_SCROLL directions, so the menu arrow borrows the one to the
        // right.
        Arrow(canvas, rect, DFCS_SCROLLRIGHT, clBlack);
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace platform::gui
