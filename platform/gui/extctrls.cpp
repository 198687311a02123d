/*
 * Draws a picture, a bevel, a gauge and a captioned panel, manages a group of radio buttons and
 * passes on the ticks of a timer. The painted controls keep their settings in fields, ask for a
 * repaint when one is set, and read them again in Paint. The radio group instead deletes and
 * recreates its child buttons whenever its items change, then sets their checks from the stored
 * index and lays them out in columns. Clicks travel back from a button to that index, while a flag
 * blocks them during changes made by code.
 */
#include "platform/gui/extctrls.h"

#include <algorithm>

#include "platform/sysutils.h"

namespace platform::gui {

// ---- TImage ---------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 105, 105);
  SetControlStyle(ControlStyle() | csReplicatable);
}

void TImage::PictureChanged() {
  // An empty picture has no size to take, so the control keeps its own. SetAutoSize comes through
  // here too, which makes switching it on resize at once.
  if (FAutoSize && !FPicture.Empty()) SetBounds(Left(), Top(), FPicture.Width(), FPicture.Height());
  Invalidate();
}

void TImage::SetStretch(bool v) {
  FStretch = v;
  Invalidate();
}
void TImage::SetCenter(bool v) {
  FCenter = v;
  Invalidate();
}
void TImage::SetTransparent(bool v) {
  FTransparent = v;
  Invalidate();
}
void TImage::SetAutoSize(bool v) {
  FAutoSize = v;
  PictureChanged();
}

void TImage::Paint() {
  if (FPicture.Empty()) return;
  TCanvas& c = Canvas();
  TRect dest(0, 0, FPicture.Width(), FPicture.Height());
  // Stretching wins over centring. A picture larger than the control gets a negative offset and
  // shows its middle: 140 wide in 100 starts at -20.
  if (FStretch) {
    dest = ClientRect();
  } else if (FCenter) {
    OffsetRect(dest, (Width() - FPicture.Width()) / 2, (Height() - FPicture.Height()) / 2);
  }
  if (FTransparent) {
    TransparentBlt(c, dest.Left, dest.Top, dest.Width(), dest.Height(), FPicture.Canvas(), 0, 0, FPicture.Width(),
                   FPicture.Height(), FPicture.Canvas().Pixel(0, FPicture.Height() - 1));
  } else {
    c.StretchDraw(dest, FPicture);
  }
}

// ---- TBevel ---------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape s) {
  FShape = s;
  Invalidate();
}
void TBevel::SetStyle(TBevelStyle s) {
  FStyle = s;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& c = Canvas();
  TColor first = FStyle == TBevelStyle::bsLowered ? clBtnShadow : clBtnHighlight;
  TColor second = FStyle == TBevelStyle::bsLowered ? clBtnHighlight : clBtnShadow;
  const int32_t w = Width(), h = Height();
  auto line = [&](TColor col, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    c.Pen().SetColor(col);
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
  };
  auto box = [&](TRect r, TColor tl, TColor br) {
    line(tl, r.Left, r.Bottom - 1, r.Left, r.Top);
    line(tl, r.Left, r.Top, r.Right - 1, r.Top);
    line(br, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
    line(br, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1);
  };
  switch (FShape) {
    case TBevelShape::bsBox: box(TRect(0, 0, w, h), first, second); break;
    case TBevelShape::bsFrame:
      // The second box lies one pixel down and right of the first and covers it where they cross,
      // which gives a groove or ridge two pixels wide.
      box(TRect(0, 0, w - 1, h - 1), first, first);
      box(TRect(1, 1, w, h), second, second);
      break;
    case TBevelShape::bsTopLine:
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
      break;
    case TBevelShape::bsBottomLine:
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
      break;
    case TBevelShape::bsLeftLine:
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
      break;
    case TBevelShape::bsRightLine:
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
      break;
    case TBevelShape::bsSpacer: break;
  }
}

// ---- TRadioGroup ----------------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* owner) : TGroupBox(owner) {}

TRadioGroup::~TRadioGroup() {
  // The buttons are children: free them while this group is whole.
  std::vector<TRadioButton*> buttons;
  buttons.swap(FButtons);
  for (TRadioButton* b : buttons) delete b;
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  FItems = items;
  // An index past the new end becomes none: 4 with three items left turns into -1. One still in
  // range stays, whatever its item now says.
  if (FItemIndex >= static_cast<int32_t>(FItems.size())) FItemIndex = -1;
  Rebuild();
}

void TRadioGroup::AddItem(const std::string& item) {
  FItems.push_back(item);
  Rebuild();
}

void TRadioGroup::SetItemIndex(int32_t i) {
  if (i < -1 || i >= ItemCount()) i = -1;
  FItemIndex = i;
  // If SetChecked fires a button's OnClick, the flag makes that handler return, so FItemIndex
  // stays as set and Click is not called.
  FUpdating = true;
  for (size_t k = 0; k < FButtons.size(); ++k) FButtons[k]->SetChecked(static_cast<int32_t>(k) == i);
  FUpdating = false;
}

void TRadioGroup::SetColumns(int32_t n) {
  // At least one column, since ArrangeButtons divides by FColumns.
  FColumns = std::clamp(n, 1, 16);
  ArrangeButtons();
}

void TRadioGroup::Rebuild() {
  std::vector<TRadioButton*> old;
  old.swap(FButtons);
  for (TRadioButton* b : old) delete b;
  for (size_t i = 0; i < FItems.size(); ++i) {
    // With no owner given, the group frees the buttons itself, here and in its destructor.
    auto* b = new TRadioButton(nullptr);
    b->SetCaption(FItems[i]);
    b->SetParent(this);
    b->OnClick = [this, i](TObject*) {
      if (FUpdating) return;
      FItemIndex = static_cast<int32_t>(i);
      Click();
    };
    FButtons.push_back(b);
  }
  SetItemIndex(FItemIndex);
  ArrangeButtons();
}

void TRadioGroup::ArrangeButtons() {
  if (FButtons.empty()) return;
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(Font());
  int32_t top = scratch.Canvas().TextHeight("Wg") + 1;
  const auto n = static_cast<int32_t>(FButtons.size());
  // Rounds up, and items fill one column before the next begins: five items in two columns make
  // three rows, with 0 to 2 on the left and 3 and 4 on the right. Rows never get lower than the
  // button height of 17, so in a short group they run past the bottom instead of overlapping.
  int32_t rows = (n + FColumns - 1) / FColumns;
  int32_t colWidth = (Width() - 10) / FColumns;
  int32_t rowHeight = std::max(17, (Height() - top - 4) / std::max(1, rows));
  for (int32_t i = 0; i < n; ++i) {
    int32_t col = i / rows, row = i % rows;
    FButtons[static_cast<size_t>(i)]->SetBounds(8 + col * colWidth, top + row * rowHeight + (rowHeight - 17) / 2,
                                                colWidth - 4, 17);
  }
}

void TRadioGroup::Dispatch(TMessage& m) {
  // The base class goes first, to take in the message before the layout reads Width and Font.
  TGroupBox::Dispatch(m);
  if (m.Msg == WM_SIZE || m.Msg == CM_FONTCHANGED) ArrangeButtons();
}

// ---- TGauge ---------------------------------------------------------------------------

TGauge::TGauge(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 100, 20); }

void TGauge::SetRange(int32_t min, int32_t max) {
  FMin = min;
  // A max below min is raised to min, because the clamps here and in SetProgress need ordered
  // bounds.
  FMax = std::max(min, max);
  FProgress = std::clamp(FProgress, FMin, FMax);
  Invalidate();
}

void TGauge::SetProgress(int32_t p) {
  p = std::clamp(p, FMin, FMax);
  if (p == FProgress) return;
  FProgress = p;
  Invalidate();
}

int32_t TGauge::PercentDone() const {
  if (FMax <= FMin) return 0;
  // The product needs 64 bits: 30,000,000 * 100 is beyond int32_t. The division drops the
  // fraction, so 2 of 3 gives 66.
  return static_cast<int32_t>(static_cast<int64_t>(FProgress - FMin) * 100 / (FMax - FMin));
}

void TGauge::SetKind(TGaugeKind k) {
  FKind = k;
  Invalidate();
}
void TGauge::SetForeColor(TColor c) {
  FForeColor = c;
  Invalidate();
}
void TGauge::SetBackColor(TColor c) {
  FBackColor = c;
  Invalidate();
}
void TGauge::SetShowText(bool v) {
  FShowText = v;
  Invalidate();
}

void TGauge::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(clBlack);
  c.FrameRect(r);
  InflateRect(r, -1, -1);
  c.Brush().SetColor(FBackColor);
  c.FillRect(r);
  int32_t pct = PercentDone();
  TRect bar = r;
  if (FKind == TGaugeKind::gkHorizontalBar) bar.Right = r.Left + r.Width() * pct / 100;
  if (FKind == TGaugeKind::gkVerticalBar) bar.Top = r.Bottom - r.Height() * pct / 100;
  if (FKind != TGaugeKind::gkText && !bar.IsEmpty()) {
    c.Brush().SetColor(FForeColor);
    c.FillRect(bar);
  }
  if (!FShowText) return;
  c.Font().Assign(Font());
  c.SetBkMode(TRANSPARENT);
  std::string text = platform::IntToStr(pct) + "%";
  TRect t = r;
  // The text shows in the back colour over the bar and in the fore colour beside it.
  c.Font().SetColor(FForeColor);
  DrawText(c, text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (FKind != TGaugeKind::gkText && !bar.IsEmpty()) {
    // The same text is drawn again at the same place, clipped to the bar, so a digit cut by the
    // bar's end changes colour there.
    c.SaveDC();
    c.IntersectClipRect(bar);
    c.Font().SetColor(FBackColor);
    t = r;
    DrawText(c, text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    c.RestoreDC(-1);
  }
}

// ---- TTimer ---------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner), FTimer(std::make_unique<platform::TTimer>()) {
  // OnTimer is looked up at each tick, so it may be set or cleared later.
  FTimer->OnTimer = [this](platform::TTimer*) {
    if (OnTimer) OnTimer(this);
  };
}

TTimer::~TTimer() = default;

// ---- TPanel ---------------------------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetText(const std::string& text) {
  TCustomControl::SetText(text);
  // Paint draws the caption, so a new text needs a repaint.
  Invalidate();
}

void TPanel::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetColor(Color());
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.FillRect(r);
  if (Caption().empty()) return;
  c.Font().Assign(Font());
  DrawControlText(c, Caption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Enabled());
}

}  // namespace platform::gui
