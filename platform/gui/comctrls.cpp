/*
 * Draws and runs tabbed pages, a column list, a progress bar, a status bar and a frame animation,
 * painting them itself on a canvas. Setters typically store a value and invalidate, and Paint
 * later draws the control from the stored fields. Tab sheets and list items report their changes
 * to the owning control, which lays out, redraws and raises the events. Painting and mouse
 * handling take their geometry from the same helpers and margins, so a change to one side must be
 * matched on the other. The list clamps its scroll positions whenever its items, columns or client
 * size change the limits.
 */
#include "platform/gui/comctrls.h"

#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/sysutils.h"
#include "platform/wintimer.h"

namespace platform::gui {

namespace {

// A classic tab or header face: raised lines on the sides given.
void Line(TCanvas& c, TColor color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  c.Pen().SetColor(color);
  c.MoveTo(x1, y1);
  c.LineTo(x2, y2);
}

void FillSolid(TCanvas& c, const TRect& r, TColor color) {
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(color);
  c.FillRect(r);
}

uint32_t AlignFlags(TAlignment a) {
  return a == TAlignment::taCenter ? DT_CENTER : a == TAlignment::taRightJustify ? DT_RIGHT : DT_LEFT;
}

// A list view's row caption starts after the check box's room (or the
// indent) and keeps this much room on either side.
constexpr int32_t kCaptionMargin = 2;
// 20 pixels clear the check box, which StateIconRect places from x 4 to 17.
int32_t CaptionIndent(bool checkboxes) { return checkboxes ? 20 : 2; }

}  // namespace

// ---- TTabSheet ------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
  // A sheet starts hidden; ShowPage makes it visible when it becomes the active page.
  SetVisible(false);
}

// RemovePage takes the sheet out of FPages. The loop in the page control's destructor relies on
// this: it deletes the last page until the vector is empty.
TTabSheet::~TTabSheet() {
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* p) {
  if (p == FPageControl) return;
  // The sheet leaves its old control first, since RemovePage clears FPageControl and InsertPage
  // then sets it anew. A null p just detaches the sheet.
  if (FPageControl) FPageControl->RemovePage(this);
  if (p) p->InsertPage(this);
}

// Sheets with hidden tabs are counted too, so the result fits Pages and FTabs alike; a sheet
// without a page control gives -1.
int32_t TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  auto& pages = FPageControl->FPages;
  return static_cast<int32_t>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetTabVisible(bool v) {
  if (v == FTabVisible) return;
  FTabVisible = v;
  if (FPageControl) {
    // FTabVisible is already false here, so the search passes this sheet over. It goes through
    // ChangeByUser, so OnChanging and OnChange run as they do for a click.
    if (!v && FPageControl->ActivePage() == this) FPageControl->SelectNextPage(true);
    FPageControl->LayoutTabs();
    FPageControl->Invalidate();
  }
}

void TTabSheet::SetText(const std::string& text) {
  TCustomControl::SetText(text);
  if (FPageControl) {
    FPageControl->LayoutTabs();
    FPageControl->Invalidate();
  }
}

void TTabSheet::Paint() { FillSolid(Canvas(), ClientRect(), Color()); }

// ---- TPageControl ---------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetControlStyle((ControlStyle() | csAcceptsControls) & ~csClickEvents);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  // The pages are children: free them while this control is whole.
  while (!FPages.empty()) delete FPages.back();
}

void TPageControl::InsertPage(TTabSheet* page) {
  FPages.push_back(page);
  page->FPageControl = this;
  page->SetParent(this);
  LayoutTabs();
  TRect r = DisplayRect();
  page->SetBoundsRect(r);
  // The first page with a visible tab becomes active through ShowPage directly, so adding pages
  // raises neither OnChanging nor OnChange.
  if (!FActivePage && page->TabVisible()) ShowPage(page);
  Invalidate();
}

// Also runs from the sheet's destructor, so the sheet is only unhooked here, neither hidden nor
// given another parent. A page that is not in the list is ignored.
void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(FPages.begin(), FPages.end(), page);
  if (it == FPages.end()) return;
  bool wasActive = page == FActivePage;
  FPages.erase(it);
  page->FPageControl = nullptr;
  if (wasActive) {
    // Cleared before ShowPage, which would otherwise treat the leaving sheet as the old page and
    // work on it. The first sheet with a visible tab takes over, unless the whole control is going
    // away.
    FActivePage = nullptr;
    if (!IsDestroyingControl() && !IsDestroying())
      for (TTabSheet* p : FPages)
        if (p->TabVisible()) {
          ShowPage(p);
          break;
        }
  }
  if (!IsDestroyingControl()) {
    LayoutTabs();
    Invalidate();
  }
}

int32_t TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePage(TTabSheet* page) {
  // A sheet of another page control is ignored, while null is accepted and leaves no page showing.
  if (page && page->PageControl() != this) return;
  ShowPage(page);
}

void TPageControl::SetActivePageIndex(int32_t i) {
  SetActivePage(i >= 0 && i < PageCount() ? Pages(i) : nullptr);
}

// The new page shows first (its OnShow), then the old one hides (its OnHide).
void TPageControl::ShowPage(TTabSheet* page) {
  if (page == FActivePage) return;
  TTabSheet* old = FActivePage;
  if (old) {
    // When the focus lies inside the page about to be hidden, the page control takes it over
    // first, so that it does not stay in a hidden control.
    TCustomForm* f = ParentForm();
    if (f && f->ActiveControl() && old->ContainsControl(f->ActiveControl()) && CanFocus() && Showing()) SetFocus();
  }
  // Set before the events, so that an OnShow handler asking for the active page gets the new one.
  FActivePage = page;
  if (page) {
    page->SetBoundsRect(DisplayRect());
    page->BringToFront();
    page->SetVisible(true);
    if (page->OnShow) page->OnShow(page);
  }
  // An OnShow handler may have moved the old page to another control, and then it is no longer
  // hidden from here.
  if (old && old->PageControl() == this) {
    old->SetVisible(false);
    if (old->OnHide) old->OnHide(old);
  }
  Invalidate();
}

// The way for clicks and arrow keys: OnChanging may refuse before anything changes, and OnChange
// follows the switch. SetActivePage goes straight to ShowPage and raises neither.
bool TPageControl::ChangeByUser(TTabSheet* page) {
  if (!page || page == FActivePage) return false;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return false;
  ShowPage(page);
  if (OnChange) OnChange(this);
  return true;
}

void TPageControl::SelectNextPage(bool goForward) {
  const int32_t n = PageCount();
  if (n == 0) return;
  int32_t cur = ActivePageIndex();
  for (int32_t k = 1; k <= n; ++k) {
    // Adding 2 * n keeps the sum from going negative before the remainder is taken. Of 3 pages,
    // going back from page 0 gives (0 - 1 + 6) % 3 = 2, the last one. With no active page, forward
    // starts at the first page and backward at the last.
    int32_t i = ((cur < 0 ? (goForward ? -1 : 0) : cur) + (goForward ? k : -k) + 2 * n) % n;
    if (Pages(i)->TabVisible() && Pages(i) != FActivePage) {
      ChangeByUser(Pages(i));
      return;
    }
  }
}

void TPageControl::LayoutTabs() {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(Font());
  FTabHeight = scratch.Canvas().TextHeight("Wg") + 6;
  // Each page gets an entry, and a hidden tab keeps an empty rectangle, so indexes agree with
  // FPages. Captions 30 and 40 pixels wide give tabs from 2 to 44 and from 44 to 96.
  FTabs.assign(FPages.size(), TRect());
  int32_t x = 2;
  for (size_t i = 0; i < FPages.size(); ++i) {
    if (!FPages[i]->TabVisible()) continue;
    int32_t w = scratch.Canvas().TextWidth(FPages[i]->Caption()) + 12;
    FTabs[i] = TRect(x, 2, x + w, 2 + FTabHeight);
    x += w;
  }
}

TRect TPageControl::DisplayRect() {
  if (FTabs.size() != FPages.size() || FTabHeight == 0) LayoutTabs();
  TRect r = ClientRect();
  // The area below the tabs, with a 4-pixel margin. A client area of 289 by 193 with a tab height
  // of 19 gives (4, 25, 285, 189). The max calls keep the rectangle from turning inside out in a
  // very small control.
  return TRect(4, 2 + FTabHeight + 4, std::max(4, r.Right - 4), std::max(2 + FTabHeight + 4, r.Bottom - 4));
}

TRect TPageControl::TabRect(int32_t pageIndex) {
  if (FTabs.size() != FPages.size()) LayoutTabs();
  if (pageIndex < 0 || pageIndex >= static_cast<int32_t>(FTabs.size())) return TRect();
  return FTabs[static_cast<size_t>(pageIndex)];
}

int32_t TPageControl::IndexOfTabAt(int32_t x, int32_t y) {
  if (FTabs.size() != FPages.size()) LayoutTabs();
  // The active tab stands out: it is tested first.
  int32_t active = ActivePageIndex();
  if (active >= 0) {
    TRect r = FTabs[static_cast<size_t>(active)];
    // Follows Paint, which draws the selected tab 2 pixels wider on both sides and 2 pixels
    // higher, over the edges of its neighbours.
    InflateRect(r, 2, 2);
    if (!FTabs[static_cast<size_t>(active)].IsEmpty() && r.Contains(TPoint(x, y))) return active;
  }
  for (size_t i = 0; i < FTabs.size(); ++i)
    if (!FTabs[i].IsEmpty() && FTabs[i].Contains(TPoint(x, y))) return static_cast<int32_t>(i);
  return -1;
}

void TPageControl::AlignControls(TControl* control, TRect& rect) {
  TRect r = DisplayRect();
  for (TTabSheet* p : FPages) p->SetBoundsRect(r);
  TCustomControl::AlignControls(control, rect);
}

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    int32_t i = IndexOfTabAt(x, y);
    if (i >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      ChangeByUser(Pages(i));
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TPageControl::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // key is read after the inherited call, so a value changed there decides whether the page
  // changes.
  if (key == VK_RIGHT || key == VK_LEFT) SelectNextPage(key == VK_RIGHT);
}

void TPageControl::Dispatch(TMessage& m) {
  // Claims the arrow keys, which dialog navigation would otherwise use to move the focus; KeyDown
  // needs them to change pages.
  if (m.Msg == WM_GETDLGCODE) {
    m.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::Dispatch(m);
  switch (m.Msg) {
    case WM_SIZE:
      for (TTabSheet* p : FPages) p->SetBoundsRect(DisplayRect());
      Invalidate();
      break;
    case CM_FONTCHANGED:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      LayoutTabs();
      Invalidate();
      break;
    default: break;
  }
}

void TPageControl::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  if (FTabs.size() != FPages.size()) LayoutTabs();
  TRect frame(0, 2 + FTabHeight, r.Right, r.Bottom);
  TRect e = frame;
  DrawEdge(c, e, EDGE_RAISED, BF_RECT);
  c.Font().Assign(Font());
  int32_t active = ActivePageIndex();
  auto drawTab = [&](size_t i, bool selected) {
    TRect t = FTabs[i];
    if (t.IsEmpty()) return;
    if (selected) {
      InflateRect(t, 2, 0);
      t.Top -= 2;
      // The extra pixel at the bottom covers the top line of the frame, so the selected tab looks
      // joined to its page.
      t.Bottom += 1;
    }
    FillSolid(c, TRect(t.Left, t.Top + 1, t.Right, t.Bottom), clBtnFace);
    Line(c, clBtnHighlight, t.Left, t.Bottom - 1, t.Left, t.Top + 2);
    Line(c, clBtnHighlight, t.Left + 1, t.Top + 1, t.Left + 2, t.Top);
    Line(c, clBtnHighlight, t.Left + 2, t.Top, t.Right - 2, t.Top);
    Line(c, clBtnShadow, t.Right - 2, t.Top + 1, t.Right - 2, t.Bottom);
    Line(c, cl3DDkShadow, t.Right - 1, t.Top + 2, t.Right - 1, t.Bottom);
    c.SetPixel(t.Right - 2, t.Top + 1, cl3DDkShadow);
    TRect text(t.Left, t.Top + (selected ? 1 : 2), t.Right, t.Bottom);
    c.SetBkMode(TRANSPARENT);
    DrawText(c, FPages[i]->Caption(), text, DT_CENTER | DT_SINGLELINE | DT_TOP | (selected ? 0 : 0));
    if (selected && Focused()) {
      TRect f(t.Left + 3, t.Top + 3, t.Right - 3, t.Bottom - 2);
      c.Brush().SetColor(Color());
      c.DrawFocusRect(f);
    }
  };
  // The selected tab is drawn last, because it overlaps its neighbours and the frame.
  for (size_t i = 0; i < FTabs.size(); ++i)
    if (static_cast<int32_t>(i) != active) drawTab(i, false);
  if (active >= 0) drawTab(static_cast<size_t>(active), true);
}

// ---- TListItem / TListItems -----------------------------------------------------------

void TListItem::SetCaption(const std::string& c) {
  FCaption = c;
  FOwner->Invalidate();
}

void TListItem::AddSubItem(const std::string& s) {
  FSubItems.push_back(s);
  FOwner->Invalidate();
}

void TListItem::SetChecked(bool c) {
  // Setting the same state again ends here, so OnItemChecked reports only real changes.
  if (c == FChecked) return;
  FChecked = c;
  FOwner->ItemChecked(this);
}

void TListItem::SetSelected(bool s) {
  if (s == FSelected) return;
  // One item at most stays selected: the others are deselected first, and each raises OnSelectItem
  // with false before this item raises it with true. The nested call passes false, so it goes no
  // deeper.
  if (s)
    for (int32_t i = 0; i < FOwner->FItems.Count(); ++i)
      if (TListItem* o = FOwner->FItems.Item(i); o != this && o->FSelected) o->SetSelected(false);
  FSelected = s;
  FOwner->ItemSelected(this, s);
}

int32_t TListItem::Index() const { return FOwner->FItems.IndexOf(this); }

// Counts rows from the top index, so an item scrolled off above gets a smaller or negative top.
// With a header of 19, rows of 16 and top index 3, item 5 spans y 51 to 67. Sideways scrolling is
// not applied.
TRect TListItem::DisplayRect() const {
  TListView* lv = FOwner;
  int32_t row = Index() - lv->TopIndex();
  int32_t top = lv->HeaderHeight() + row * lv->RowHeight();
  return TRect(0, top, lv->ClientWidth(), top + lv->RowHeight());
}

// The list owns the item. The pointer stays good when other items are added, deleted or sorted,
// since only the unique_ptrs move; Delete or Clear ends it.
TListItem* TListItems::Add() {
  FItems.push_back(std::unique_ptr<TListItem>(new TListItem(FOwner)));
  FOwner->ItemsChanged();
  return FItems.back().get();
}

// i must lie from 0 to Count() - 1. Deleting the selected item raises no OnSelectItem.
void TListItems::Delete(int32_t i) {
  FItems.erase(FItems.begin() + i);
  FOwner->ItemsChanged();
}

void TListItems::Clear() {
  FItems.clear();
  // Reset here directly, because during an update ItemsChanged returns before it clamps the top
  // index.
  FOwner->FTopIndex = 0;
  FOwner->ItemsChanged();
}

int32_t TListItems::IndexOf(const TListItem* item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == item) return static_cast<int32_t>(i);
  return -1;
}

// ---- TListView ------------------------------------------------------------------------

TListView::TListView(TComponent* owner) : TCustomControl(owner), FItems(this) {
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  SetBounds(0, 0, 250, 150);
}

TListView::~TListView() = default;

TListColumn& TListView::AddColumn(const std::string& caption, int32_t width) {
  FColumns.push_back(TListColumn{caption, width, TAlignment::taLeftJustify});
  UpdateScrollBar();
  Invalidate();
  return FColumns.back();
}

void TListView::SetCheckboxes(bool v) {
  FCheckboxes = v;
  Invalidate();
}
void TListView::SetRowSelect(bool v) {
  FRowSelect = v;
  Invalidate();
}
void TListView::SetGridLines(bool v) {
  FGridLines = v;
  Invalidate();
}
void TListView::SetShowColumnHeaders(bool v) {
  FShowHeaders = v;
  Invalidate();
}

// The canvas may still carry another font, so the list's own is assigned before measuring. With
// check boxes a row is at least 16 pixels high, which leaves room for the 13-pixel box.
int32_t TListView::RowHeight() {
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  return std::max(c.TextHeight("Wg") + 3, FCheckboxes ? 16 : 0);
}

int32_t TListView::HeaderHeight() {
  if (!FShowHeaders) return 0;
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  return c.TextHeight("Wg") + 6;
}

int32_t TListView::VisibleRowCount() {
  // Only whole rows count; one cut off at the bottom does not, so scrolling can still bring it
  // fully into view. A client height of 150 with a header of 19 and rows of 16 gives 131 / 16 = 8.
  return std::max(0, (ClientHeight() - HeaderHeight()) / std::max(1, RowHeight()));
}

TListItem* TListView::Selected() const {
  for (int32_t i = 0; i < FItems.Count(); ++i)
    if (FItems.Item(i)->Selected()) return FItems.Item(i);
  return nullptr;
}

void TListView::SetSelected(TListItem* item) {
  if (item)
    item->SetSelected(true);
  else if (TListItem* s = Selected())
    s->SetSelected(false);
}

int32_t TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

void TListView::SetItemIndex(int32_t i) { SetSelected(i >= 0 && i < FItems.Count() ? FItems.Item(i) : nullptr); }

void TListView::SetTopIndex(int32_t i) {
  // The last page stays full: with 20 items and 8 whole rows the top index stops at 12.
  int32_t maxTop = std::max(0, FItems.Count() - VisibleRowCount());
  i = std::clamp(i, 0, maxTop);
  if (i == FTopIndex) return;
  FTopIndex = i;
  UpdateScrollBar();
  Invalidate();
}

int32_t TListView::ColumnsWidth() const {
  int32_t total = 0;
  for (const TListColumn& col : FColumns) total += col.Width;
  return total;
}

// Measures the header and the rows of the whole list, not just the visible ones, and adds back the
// margins that Paint takes off, so that a column of this width shows its texts uncut. Column 0
// also needs the indent before the caption, and a row without the sub-item is passed over.
int32_t TListView::FitWidth(int32_t column) {
  const TListColumn& col = Column(column);
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  // A text's last glyph may ink a pixel past its advance (an "r"), which the
  // cell would clip.
  auto text = [&c](const std::string& s) { return c.TextWidth(s) + kInkOverhang; };
  int32_t width = text(col.Caption) + 2 * kCellMargin;
  for (int32_t row = 0; row < FItems.Count(); ++row) {
    const TListItem* item = FItems.Item(row);
    if (column == 0) {
      width = std::max(width, CaptionIndent(FCheckboxes) + 2 * kCaptionMargin + text(item->Caption()));
    } else if (size_t(column - 1) < item->SubItems().size()) {
      width = std::max(width, text(item->SubItems()[size_t(column - 1)]) + 2 * kCellMargin);
    }
  }
  return width;
}

void TListView::SetHorzPos(int32_t x) {
  // Columns of 400 pixels in a client area of 250 can scroll from 0 to 150; when they all fit, the
  // position is held at 0.
  x = std::clamp(x, 0, std::max(0, ColumnsWidth() - ClientWidth()));
  if (x == FHorzPos) return;
  FHorzPos = x;
  UpdateScrollBar();
  Invalidate();
}

void TListView::ItemsChanged() {
  // Between BeginUpdate and EndUpdate the refresh is put off, so filling a long list costs one
  // refresh instead of one for each item.
  if (FUpdating) return;
  // Passing the present value looks idle but clamps it, which matters once items have been
  // removed.
  SetTopIndex(FTopIndex);
  UpdateScrollBar();
  Invalidate();
}

void TListView::EndUpdate() {
  // Updates nest: only the outermost end refreshes, and an end without a matching start does
  // nothing.
  if (FUpdating > 0 && --FUpdating == 0) ItemsChanged();
}

void TListView::ItemChecked(TListItem* item) {
  Invalidate();
  if (OnItemChecked) OnItemChecked(this, item);
}

void TListView::ItemSelected(TListItem* item, bool selected) {
  Invalidate();
  if (OnSelectItem) OnSelectItem(this, item, selected);
}

void TListView::UpdateScrollBar() {
  // Showing or hiding a bar changes the client size, and the WM_SIZE that follows leads back here
  // through Dispatch; FUpdatingBars stops that second entry.
  if (!HandleAllocated() || FUpdatingBars) return;
  FUpdatingBars = true;
  // Each bar takes room from the client area and so may call for the other:
  // the two settle within a few rounds.
  bool vert = false, horz = false;
  for (int round = 0; round < 3; ++round) {
    const int32_t width = ClientWidth(), height = ClientHeight();
    const int32_t rows = VisibleRowCount();
    vert = FItems.Count() > rows && rows > 0;
    horz = ColumnsWidth() > width && width > 0;
    ShowScrollBar(Handle(), SB_VERT, vert);
    ShowScrollBar(Handle(), SB_HORZ, horz);
    // An unchanged client area means that the bars still agree with the sizes they were chosen by.
    if (ClientWidth() == width && ClientHeight() == height) break;
  }
  const int32_t rows = VisibleRowCount();
  const int32_t maxTop = std::max(0, FItems.Count() - rows);
  const int32_t maxLeft = std::max(0, ColumnsWidth() - ClientWidth());
  // A larger client area or fewer items can leave the positions past their new limits. The fields
  // are set directly, since the setters would call this method again.
  if (FTopIndex > maxTop || FHorzPos > maxLeft) {
    FTopIndex = std::min(FTopIndex, maxTop);
    FHorzPos = std::min(FHorzPos, maxLeft);
    Invalidate();
  }
  SCROLLINFO si{};
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  if (vert) {
    // The range is inclusive, and the system lets the thumb reach nMax - nPage + 1: for 20 items
    // and a page of 8 that is 19 - 8 + 1 = 12, the same limit as maxTop.
    si.nMax = FItems.Count() - 1;
    si.nPage = static_cast<uint32_t>(rows);
    si.nPos = FTopIndex;
    SetScrollInfo(Handle(), SB_VERT, si, true);
  }
  if (horz) {
    si.nMax = ColumnsWidth() - 1;
    si.nPage = static_cast<uint32_t>(ClientWidth());
    si.nPos = FHorzPos;
    SetScrollInfo(Handle(), SB_HORZ, si, true);
  }
  // Noted so that WM_PAINT can tell when a column width has changed without passing through here.
  FBarsColumnsWidth = ColumnsWidth();
  FUpdatingBars = false;
}

void TListView::ScrollSideways(int32_t code, int32_t thumb) {
  const int32_t page = std::max(1, ClientWidth());
  switch (code) {
    case SB_LINELEFT: SetHorzPos(FHorzPos - kHorzLine); break;
    case SB_LINERIGHT: SetHorzPos(FHorzPos + kHorzLine); break;
    case SB_PAGELEFT: SetHorzPos(FHorzPos - page); break;
    case SB_PAGERIGHT: SetHorzPos(FHorzPos + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: SetHorzPos(thumb); break;
    case SB_LEFT: SetHorzPos(0); break;
    // Passing more than the limit is fine, because SetHorzPos clamps; the arrow and page steps
    // rely on this too.
    case SB_RIGHT: SetHorzPos(ColumnsWidth()); break;
    default: break;
  }
}

TRect TListView::StateIconRect(int32_t row) {
  int32_t top = HeaderHeight() + (row - FTopIndex) * RowHeight();
  int32_t h = RowHeight();
  // Centres the 13-pixel box in the row: a row of 16 leaves 1 pixel above it. Paint and the hit
  // test both use this rectangle, so the box is clickable where it is drawn.
  int32_t y = top + (h - 13) / 2;
  return TRect(4 - FHorzPos, y, 17 - FHorzPos, y + 13);
}

TListItem* TListView::GetItemAt(int32_t x, int32_t y) {
  THitTests h = GetHitTestInfoAt(x, y);
  if (!(h & (htOnItem | htOnLabel | htOnStateIcon | htOnIcon))) return nullptr;
  // The flags tested above are given only for a point on an existing row, so the index is in range
  // here.
  int32_t row = FTopIndex + (y - HeaderHeight()) / RowHeight();
  return FItems.Item(row);
}

THitTests TListView::GetHitTestInfoAt(int32_t x, int32_t y) {
  // Points outside the client area may set two flags at once, such as above and to the left, and
  // no row is looked up for them.
  THitTests h = 0;
  if (y < HeaderHeight()) h |= htAbove;
  if (y >= ClientHeight()) h |= htBelow;
  if (x < 0) h |= htToLeft;
  if (x >= ClientWidth()) h |= htToRight;
  if (h) return h;
  int32_t row = FTopIndex + (y - HeaderHeight()) / std::max(1, RowHeight());
  if (row >= FItems.Count()) return htNowhere;
  int32_t labelLeft = CaptionIndent(FCheckboxes);
  if (FCheckboxes && StateIconRect(row).Contains(TPoint(x, y))) return htOnStateIcon;
  // Columns are measured from the first column's left edge, scrolled or not.
  const int32_t cx = x + FHorzPos;
  int32_t firstWidth = FColumns.empty() ? ClientWidth() : FColumns[0].Width;
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  // The label reaches 4 pixels past the caption's width but never beyond the first column, as the
  // selection bar in Paint does without row selection.
  int32_t labelRight = std::min(firstWidth, labelLeft + c.TextWidth(FItems.Item(row)->Caption()) + 4);
  if (cx >= labelLeft && cx < labelRight) return htOnItem | htOnLabel;
  // Right of the label, a point belongs to the item only with row selection. Otherwise htOnRight
  // stands alone, so GetItemAt returns null and a click there selects nothing.
  if (cx < (FColumns.empty() ? ClientWidth() : ColumnsWidth())) return FRowSelect ? (htOnItem | htOnRight) : htOnRight;
  return htNowhere | htOnRight;
}

void TListView::AlphaSort() {
  if (OnCompare) {
    CustomSort([this](TListItem* a, TListItem* b) {
      // Stays 0 when the handler does not set it, which makes the two items equal and keeps their
      // order.
      int32_t r = 0;
      OnCompare(this, a, b, 0, r);
      return r;
    });
    return;
  }
  CustomSort([](TListItem* a, TListItem* b) { return platform::CompareText(a->Caption(), b->Caption()); });
}

void TListView::CustomSort(const std::function<int32_t(TListItem*, TListItem*)>& compare) {
  // A stable sort keeps the order of equal items, so sorting by one column and then by another
  // leaves the first order within ties. Selection and check marks live in the items and move with
  // them. compare must give a consistent order, as std::stable_sort requires.
  std::stable_sort(FItems.FItems.begin(), FItems.FItems.end(),
                   [&](const std::unique_ptr<TListItem>& a, const std::unique_ptr<TListItem>& b) {
                     return compare(a.get(), b.get()) < 0;
                   });
  Invalidate();
}

void TListView::SetColumnWidth(int32_t i, int32_t width) {
  TListColumn& column = Column(i);
  // Raised to the minimum before the comparison, so dragging on below it changes nothing and
  // raises no further OnColumnResize.
  width = std::max(width, kMinColumnWidth);
  if (column.Width == width) return;
  column.Width = width;
  UpdateScrollBar();
  Invalidate();
  if (OnColumnResize) OnColumnResize(this, i);
}

int32_t TListView::DividerAt(int32_t x, int32_t y) {
  constexpr int32_t kGrip = 3;
  if (!FShowHeaders || y < 0 || y >= HeaderHeight()) return -1;
  // Turns x into unscrolled column coordinates. With a first column of 100 and a scroll of 20, a
  // mouse at 81 becomes 101, which lies within 97 to 103 and finds column 0.
  x += FHorzPos;
  int32_t right = 0;
  int32_t found = -1;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    right += FColumns[i].Width;
    // The last divider within reach wins, so a column sized down to its
    // minimum can still be widened.
    if (x >= right - kGrip && x <= right + kGrip) found = static_cast<int32_t>(i);
  }
  return found;
}

void TListView::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (FSizingColumn >= 0 && FSizingColumn < ColumnCount()) {
    // Reverses the offset MouseDown stored: a 100-pixel first column grabbed at 102 stores 2, and
    // a mouse moved to 130 gives a width of 128 when unscrolled.
    SetColumnWidth(FSizingColumn, x + FHorzPos - FSizingLeft);
  } else {
    const bool over = DividerAt(x, y) >= 0;
    // The cursor changes only on crossing into or out of a divider's reach; saving it on every
    // move would store crHSplit as the cursor to go back to.
    if (over != FDividerCursor) {
      if (over) FCursorBeforeSizing = Cursor();
      SetCursor(over ? crHSplit : FCursorBeforeSizing);
      FDividerCursor = over;
    }
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TListView::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft && FSizingColumn >= 0) {
    if (FSizingColumn < ColumnCount()) SetColumnWidth(FSizingColumn, x + FHorzPos - FSizingLeft);
    // The drag ends in the fields before the capture is let go, so later moves no longer resize
    // the column.
    FSizingColumn = -1;
    SetMouseCapture(false);
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TListView::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (CanFocus() && !Focused()) SetFocus();
  if (button == TMouseButton::mbLeft && DividerAt(x, y) >= 0) {
    FSizingColumn = DividerAt(x, y);
    // The divider keeps its distance from the mouse while it is dragged.
    FSizingLeft = x + FHorzPos - FColumns[size_t(FSizingColumn)].Width;
    // With the capture, moves and the button's release still arrive when the mouse leaves the
    // list.
    SetMouseCapture(true);
  } else if (button == TMouseButton::mbLeft) {
    if (FShowHeaders && y >= 0 && y < HeaderHeight()) {
      int32_t left = -FHorzPos;
      for (size_t i = 0; i < FColumns.size(); ++i) {
        if (x >= left && x < left + FColumns[i].Width) {
          // Invalidate only asks for a paint, so the pressed look shows if the list is painted
          // while OnColumnClick runs. Afterwards the loop is left at once, whatever the handler
          // did to the columns.
          FPressedColumn = static_cast<int32_t>(i);
          Invalidate();
          if (OnColumnClick) OnColumnClick(this, FColumns[i], static_cast<int32_t>(i));
          FPressedColumn = -1;
          Invalidate();
          break;
        }
        left += FColumns[i].Width;
      }
    } else {
      THitTests h = GetHitTestInfoAt(x, y);
      TListItem* item = (h & (htOnItem | htOnLabel | htOnStateIcon)) ? GetItemAt(x, y) : nullptr;
      // A click on the check box toggles it first and then selects the row as well.
      if (item && (h & htOnStateIcon)) item->SetChecked(!item->Checked());
      if (item && item->FOwner == this) item->SetSelected(true);
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TListView::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (key == VK_LEFT || key == VK_RIGHT) {
    SetHorzPos(FHorzPos + (key == VK_LEFT ? -kHorzLine : kHorzLine));
    return;
  }
  const int32_t n = FItems.Count();
  if (n == 0) return;
  // -1 when nothing is selected, and then both Up and Down lead to row 0.
  int32_t cur = ItemIndex();
  int32_t next = cur;
  switch (key) {
    case VK_UP: next = std::max(0, cur - 1); break;
    case VK_DOWN: next = std::min(n - 1, cur + 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    // A page is one row less than the visible count, so that one row stays in sight as a link; the
    // inner max still moves one row in a very low list.
    case VK_PRIOR: next = std::max(0, cur - std::max(1, VisibleRowCount() - 1)); break;
    case VK_NEXT: next = std::min(n - 1, cur + std::max(1, VisibleRowCount() - 1)); break;
    case VK_SPACE:
      if (FCheckboxes && cur >= 0) FItems.Item(cur)->SetChecked(!FItems.Item(cur)->Checked());
      return;
    default: return;
  }
  if (next == cur) return;
  SetItemIndex(next);
  // Scrolls just far enough to show the row: with 8 visible rows, moving from row 9 to 10 sets the
  // top to 10 - 8 + 1 = 3, which makes it the last whole row.
  if (next < FTopIndex) SetTopIndex(next);
  if (next >= FTopIndex + VisibleRowCount()) SetTopIndex(next - VisibleRowCount() + 1);
}

void TListView::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_PAINT:
      // A column's width may have been set straight through Column(): the
      // bars follow before the list paints.
      if (ColumnsWidth() != FBarsColumnsWidth) UpdateScrollBar();
      break;
    case WM_GETDLGCODE: m.Result = DLGC_WANTARROWS; return;
    case WM_LBUTTONDBLCLK:
      TCustomControl::Dispatch(m);
      return;
    case WM_VSCROLL: {
      int32_t page = std::max(1, VisibleRowCount());
      switch (LOWORD(m.WParam)) {
        case SB_LINEUP: SetTopIndex(FTopIndex - 1); break;
        case SB_LINEDOWN: SetTopIndex(FTopIndex + 1); break;
        case SB_PAGEUP: SetTopIndex(FTopIndex - page); break;
        case SB_PAGEDOWN: SetTopIndex(FTopIndex + page); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTopIndex(HIWORD(m.WParam)); break;
        case SB_TOP: SetTopIndex(0); break;
        case SB_BOTTOM: SetTopIndex(FItems.Count()); break;
        default: break;
      }
      return;
    }
    case WM_HSCROLL: ScrollSideways(LOWORD(m.WParam), HIWORD(m.WParam)); return;
    // One notch is a delta of 120, positive when turned away from the user, hence the minus: it
    // moves three rows up. The rows divide first and count whole notches, while the sideways
    // scroll multiplies first, so a delta of 40 moves it by one kHorzLine.
    case WM_MOUSEWHEEL:
      // With Shift the wheel scrolls sideways, three arrow steps a notch.
      if (GET_KEYSTATE_WPARAM(m.WParam) & MK_SHIFT)
        SetHorzPos(FHorzPos - GET_WHEEL_DELTA_WPARAM(m.WParam) * 3 * kHorzLine / 120);
      else
        SetTopIndex(FTopIndex - GET_WHEEL_DELTA_WPARAM(m.WParam) / 120 * 3);
      m.Result = 0;
      return;
    case WM_MOUSEHWHEEL:
      // A tilt to the right is positive, so it is added here where the vertical wheel's delta is
      // subtracted.
      SetHorzPos(FHorzPos + GET_WHEEL_DELTA_WPARAM(m.WParam) * 3 * kHorzLine / 120);
      m.Result = 0;
      return;
    default: break;
  }
  TCustomControl::Dispatch(m);
  // Done after the inherited handling, once the control has dealt with its new size.
  if (m.Msg == WM_SIZE) UpdateScrollBar();
  if (m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS || m.Msg == CM_FONTCHANGED) Invalidate();
}

void TListView::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  c.Font().Assign(Font());
  c.SetBkMode(TRANSPARENT);
  int32_t hh = HeaderHeight();
  // The columns in client coordinates: scrolled sideways by FHorzPos.
  const int32_t x0 = -FHorzPos;
  int32_t total = ColumnsWidth();
  if (FShowHeaders) {
    int32_t left = x0;
    for (size_t i = 0; i <= FColumns.size(); ++i) {
      // The loop makes one pass more than there are columns: it fills the header from the last
      // column to the right edge, and ends when nothing is left there.
      bool rest = i == FColumns.size();
      TRect h(left, 0, rest ? std::max(left, r.Right) : left + FColumns[i].Width, hh);
      if (h.IsEmpty()) break;
      FillSolid(c, h, clBtnFace);
      TRect e = h;
      if (static_cast<int32_t>(i) == FPressedColumn) {
        c.Brush().SetColor(clBtnShadow);
        c.FrameRect(e);
      } else {
        DrawEdge(c, e, EDGE_RAISED, BF_RECT | BF_SOFT);
      }
      if (!rest) {
        TRect t(h.Left + kCellMargin, h.Top, h.Right - kCellMargin, h.Bottom);
        DrawText(c, FColumns[i].Caption, t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | AlignFlags(FColumns[i].Alignment));
        left += FColumns[i].Width;
      }
    }
  }
  // From here on nothing drawn can reach into the header.
  c.IntersectClipRect(TRect(0, hh, r.Right, r.Bottom));
  int32_t rh = RowHeight();
  bool focused = Focused();
  for (int32_t row = FTopIndex; row < FItems.Count(); ++row) {
    int32_t top = hh + (row - FTopIndex) * rh;
    // Painting stops at the first row below the client area, so its cost follows the visible rows
    // and not the length of the list; a row cut off at the bottom is still drawn.
    if (top >= r.Bottom) break;
    TListItem* item = FItems.Item(row);
    int32_t labelLeft = x0 + CaptionIndent(FCheckboxes);
    int32_t firstWidth = x0 + (FColumns.empty() ? r.Right : FColumns[0].Width);
    if (FCheckboxes) {
      TRect box = StateIconRect(row);
      DrawFrameControl(c, box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (item->Checked() ? DFCS_CHECKED : 0));
    }
    if (item->Selected()) {
      TRect sel(labelLeft, top, FRowSelect ? std::max(x0 + total, firstWidth) : firstWidth, top + rh);
      // Without row selection the bar covers just the caption, matching the label of
      // GetHitTestInfoAt.
      if (!FRowSelect) sel.Right = std::min(firstWidth, labelLeft + c.TextWidth(item->Caption()) + 4);
      FillSolid(c, sel, focused ? clHighlight : clBtnFace);
      if (focused) {
        c.Brush().SetColor(clHighlight);
        c.DrawFocusRect(sel);
      }
    }
    auto textColor = [&](bool inSelection) {
      return item->Selected() && inSelection && focused ? clHighlightText : Font().Color();
    };
    // The colour must be set after StateIconRect, because that calls RowHeight, which assigns the
    // list's font to the canvas again.
    c.Font().SetColor(textColor(true));
    c.SetBkMode(TRANSPARENT);
    TRect t(labelLeft + kCaptionMargin, top, firstWidth - kCaptionMargin, top + rh);
    DrawText(c, item->Caption(), t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    int32_t left = firstWidth;
    for (size_t col = 1; col < FColumns.size(); ++col) {
      c.Font().SetColor(textColor(FRowSelect));
      TRect s(left + kCellMargin, top, left + FColumns[col].Width - kCellMargin, top + rh);
      // Column 0 shows the caption, so column 1 takes sub-item 0. A row with too few sub-items
      // leaves its cells blank.
      if (col - 1 < item->SubItems().size())
        DrawText(c, item->SubItems()[col - 1], s,
                 DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | AlignFlags(FColumns[col].Alignment));
      left += FColumns[col].Width;
    }
  }
  if (FGridLines) {
    c.Pen().SetColor(clBtnFace);
    // Lines lie on the last pixel of each row and go on below the last item down to the bottom
    // edge.
    for (int32_t y = hh + rh - 1; y < r.Bottom; y += rh) Line(c, clBtnFace, 0, y, std::max(x0 + total, r.Right), y);
    int32_t x = x0;
    for (const TListColumn& col : FColumns) {
      x += col.Width;
      Line(c, clBtnFace, x - 1, hh, x - 1, r.Bottom);
    }
  }
}

// ---- TProgressBar ---------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 150, 16);
  SetParentColor(false);
  SetColor(clBtnFace);
}

void TProgressBar::SetRange(int32_t min, int32_t max) {
  FMin = min;
  // A max below min is raised to min before the clamp, which needs its limits in order. The range
  // is then empty, and Paint draws only the frame.
  FMax = std::max(min, max);
  FPosition = std::clamp(FPosition, FMin, FMax);
  Invalidate();
}

void TProgressBar::SetPosition(int32_t p) {
  p = std::clamp(p, FMin, FMax);
  if (p == FPosition) return;
  FPosition = p;
  Invalidate();
}

void TProgressBar::StepIt() {
  int32_t p = FPosition + FStep;
  // Steps past the end wrap round with what is left over: from 95 with a step of 10 in a range of
  // 0 to 100, 105 becomes 5.
  if (p > FMax) p = FMin + (p - FMax);
  SetPosition(p);
}

void TProgressBar::SetSmooth(bool v) {
  FSmooth = v;
  Invalidate();
}

void TProgressBar::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  TRect in = r;
  DrawEdge(c, in, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  InflateRect(in, -1, -1);
  if (FMax <= FMin || in.IsEmpty()) return;
  // Multiplied in 64 bits: a width of 146 at position 20000000 gives 2920000000, more than an
  // int32_t holds.
  int32_t full = static_cast<int32_t>(static_cast<int64_t>(in.Width()) * (FPosition - FMin) / (FMax - FMin));
  if (FSmooth) {
    FillSolid(c, TRect(in.Left, in.Top, in.Left + full, in.Bottom), clHighlight);
    return;
  }
  // Blocks two thirds of the height wide with a two-pixel gap.
  int32_t block = std::max(2, in.Height() * 2 / 3);
  // A block is drawn whole once its left edge lies before full, so the bar may run ahead by part
  // of a block, but never past the frame. An inner height of 12 gives blocks of 8, one every 10
  // pixels.
  for (int32_t x = in.Left; x < in.Left + full; x += block + 2)
    FillSolid(c, TRect(x, in.Top, std::min(x + block, in.Right), in.Bottom), clHighlight);
}

// ---- TStatusBar -----------------------------------------------------------------------

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner) {
  SetAlign(TAlign::alBottom);
  SetBounds(0, 0, 200, 19);
  SetControlStyle(ControlStyle() | csAcceptsControls);
}

TStatusPanel& TStatusBar::AddPanel(const std::string& text, int32_t width) {
  FPanels.push_back(TStatusPanel{text, width, TAlignment::taLeftJustify});
  Invalidate();
  return FPanels.back();
}

void TStatusBar::SetPanelText(int32_t i, const std::string& text) {
  Panel(i).Text = text;
  Invalidate();
}

void TStatusBar::SetSimplePanel(bool v) {
  FSimplePanel = v;
  Invalidate();
}
void TStatusBar::SetSimpleText(const std::string& t) {
  FSimpleText = t;
  Invalidate();
}
void TStatusBar::SetSizeGrip(bool v) {
  FSizeGrip = v;
  Invalidate();
}
void TStatusBar::SetOwnerDraw(bool v) {
  FOwnerDraw = v;
  Invalidate();
}

// The last panel runs to the right edge whatever its Width; the others end 2 pixels before the
// next one. Widths of 50 and 80 put panel 0 at 0 to 48 and start panel 1 at 50.
TRect TStatusBar::PanelRect(int32_t i) {
  TRect r = ClientRect();
  int32_t left = 0;
  for (int32_t k = 0; k < i; ++k) left += FPanels.at(static_cast<size_t>(k)).Width;
  bool last = i == PanelCount() - 1;
  int32_t right = last ? r.Right : left + FPanels.at(static_cast<size_t>(i)).Width - 2;
  return TRect(left, r.Top + 2, std::max(left, right), r.Bottom);
}

void TStatusBar::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  c.Font().Assign(Font());
  c.SetBkMode(TRANSPARENT);
  // Returns the area inside the edge, which BF_ADJUST has shrunk; owner drawing gets it as its
  // rectangle.
  auto sunken = [&](TRect p, const std::string& text, TAlignment a) {
    TRect e = p;
    DrawEdge(c, e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    TRect t(e.Left + 2, e.Top, e.Right - 2, e.Bottom);
    DrawText(c, text, t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | AlignFlags(a));
    return e;
  };
  if (FSimplePanel || FPanels.empty()) {
    sunken(TRect(0, 2, r.Right, r.Bottom), FSimpleText, TAlignment::taLeftJustify);
  } else {
    for (int32_t i = 0; i < PanelCount(); ++i) {
      // With owner drawing the text is left empty, so that only the sunken frame is drawn before
      // the handler runs.
      TRect inner = sunken(PanelRect(i), FOwnerDraw ? std::string() : FPanels[static_cast<size_t>(i)].Text,
                           FPanels[static_cast<size_t>(i)].Alignment);
      if (FOwnerDraw && OnDrawPanel) {
        // Saving and restoring undoes the clip and whatever the handler changes in the device
        // context, so neither reaches the next panel.
        c.SaveDC();
        c.IntersectClipRect(inner);
        OnDrawPanel(this, i, inner);
        c.RestoreDC(-1);
      }
    }
  }
  TCustomForm* f = ParentForm();
  if (FSizeGrip && f && f->BorderStyle() == TBorderStyle::bsSizeable) {
    // The grip is a square as wide as a scroll bar but no higher than the status bar.
    int32_t s = std::min(r.Height(), GetSystemMetrics(SM_CXVSCROLL));
    TRect grip(r.Right - s, r.Bottom - s, r.Right, r.Bottom);
    DrawFrameControl(c, grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
}

// ---- TAnimate -------------------------------------------------------------------------

namespace {
constexpr UINT_PTR kAnimateTimer = 1;
}

TAnimate::TAnimate(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 100, 80); }

TAnimate::~TAnimate() {
  if (FTimerOn && HandleAllocated()) KillTimer(Handle(), kAnimateTimer);
}

void TAnimate::SetFrames(TBitmap& strip, int32_t frameCount) {
  FStrip.Assign(strip);
  // The strip holds its frames side by side: 400 pixels with 8 frames make each 50 wide. A count
  // of 0 or less becomes 0, which the other methods take as nothing to show, so the strip's width
  // is never divided by it.
  FFrameCount = std::max(0, frameCount);
  FFrame = 0;
  if (FFrameCount > 0) SetBounds(Left(), Top(), FStrip.Width() / FFrameCount, FStrip.Height());
  Invalidate();
}

void TAnimate::Seek(int32_t frame) {
  if (FFrameCount == 0) return;
  FFrame = std::clamp(frame, 0, FFrameCount - 1);
  Invalidate();
}

void TAnimate::NextFrame() {
  if (FFrameCount == 0) return;
  FFrame = FFrame + 1 >= FFrameCount ? 0 : FFrame + 1;
  Invalidate();
}

void TAnimate::SetActive(bool v) {
  FActive = v;
  UpdateTimer();
}

void TAnimate::SetInterval(uint32_t ms) {
  FInterval = ms;
  UpdateTimer();
}

void TAnimate::SetTransparent(bool v) {
  FTransparent = v;
  Invalidate();
}

// Stops a running timer and sets it anew, so a changed interval counts at once; an interval of 0
// stops the animation. FTimerOn tells whether the system granted the timer.
void TAnimate::UpdateTimer() {
  bool want = FActive && FInterval > 0;
  if (FTimerOn && HandleAllocated()) KillTimer(Handle(), kAnimateTimer);
  FTimerOn = false;
  if (want) FTimerOn = SetTimer(Handle(), kAnimateTimer, FInterval) != 0;
}

// The timer belongs to the window, so it is stopped while the handle still exists. FActive stays
// as it was, so a later UpdateTimer can start the timer again.
void TAnimate::DestroyWnd() {
  if (FTimerOn) KillTimer(Handle(), kAnimateTimer);
  FTimerOn = false;
  TCustomControl::DestroyWnd();
}

void TAnimate::Dispatch(TMessage& m) {
  // Ticks of the animation's own timer end here; other timer messages go on to the inherited
  // handling.
  if (m.Msg == WM_TIMER && m.WParam == kAnimateTimer) {
    NextFrame();
    return;
  }
  TCustomControl::Dispatch(m);
}

void TAnimate::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillSolid(c, r, Color());
  if (FFrameCount == 0 || FStrip.Empty()) return;
  int32_t w = FStrip.Width() / FFrameCount;
  if (FTransparent) {
    // The strip's bottom left pixel gives the transparent colour, and all frames share it.
    TransparentBlt(c, 0, 0, w, FStrip.Height(), FStrip.Canvas(), FFrame * w, 0, w, FStrip.Height(),
                   FStrip.Canvas().Pixel(0, FStrip.Height() - 1));
  } else {
    BitBlt(c, 0, 0, w, FStrip.Height(), &FStrip.Canvas(), FFrame * w, 0, SRCCOPY);
  }
}

}  // namespace platform::gui
