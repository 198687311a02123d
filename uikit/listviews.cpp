/*
 * A list view with checkboxes that sorts itself when a column header is clicked and paints its
 * header in its own font and colour. The sort choice is kept in FSortColumn and FDescending, which
 * the next click reads to pick the direction.
 */
#include "uikit/listviews.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/gui/winapi.h"
#include "platform/sysutils.h"

namespace uikit {

using namespace platform::gui;

namespace {

const std::string& CellText(TListItem* item, int32_t column) {
  static const std::string empty;
  if (column == 0) return item->Caption();
  const auto& subs = item->SubItems();
  // Column 0 is the caption, so column 1 is sub-item 0. An item with too few sub-items counts as
  // empty; the static string keeps the returned reference valid.
  return size_t(column - 1) < subs.size() ? subs[size_t(column - 1)] : empty;
}

bool IsNumber(const std::string& text) {
  // Up to 18 digits always fit a long long, so std::stoll cannot throw. Signs and decimal points
  // make it text.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (!std::isdigit(uint8_t(c))) return false;
  return true;
}

}  // namespace

TCorvaneListView::TCorvaneListView(TComponent* owner) : TListView(owner) {
  SetCheckboxes(true);
  SetRowSelect(true);
  FHeaderFont.Assign(Font());
  OnColumnClick = [this](TObject*, TListColumn&, int32_t column) {
    // A second click on the same column reverses it; a new column starts ascending.
    SortBy(column, column == FSortColumn ? !FDescending : false);
  };
}

void TCorvaneListView::SetHeaderColor(TColor color) {
  FHeaderColor = color;
  Invalidate();
}

void TCorvaneListView::SortBy(int32_t column, bool descending) {
  FSortColumn = column;
  FDescending = descending;
  CustomSort([column, descending](TListItem* a, TListItem* b) {
    const std::string& x = CellText(a, column);
    const std::string& y = CellText(b, column);
    int32_t order;
    if (IsNumber(x) && IsNumber(y)) {
      const long long nx = std::stoll(x), ny = std::stoll(y);
      order = nx < ny ? -1 : nx > ny ? 1 : 0;
    } else {
      order = platform::CompareText(x, y);
    }
    return descending ? -order : order;
  });
}

int32_t TCorvaneListView::FitWidth(int32_t column) {
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(FHeaderFont);
  // The header font may be wider than the rows' font, so the larger width wins.
  return std::max(TListView::FitWidth(column), scratch.Canvas().TextWidth(Column(column).Caption) + kInkOverhang + 2 * kCellMargin);
}

void TCorvaneListView::Paint() {
  TListView::Paint();
  if (!ShowColumnHeaders()) return;
  // The header again, in its own font and colour.
  TCanvas& c = Canvas();
  // The restore at the end undoes the clip, font and background mode set here.
  const int32_t saved = c.SaveDC();
  const int32_t hh = HeaderHeight();
  c.IntersectClipRect(TRect(0, 0, ClientWidth(), hh));
  int32_t left = -HorzPos();  // the header moves sideways with the rows
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    TRect h(left, 0, left + Column(i).Width, hh);
    FillRect(c, h, FHeaderColor);
    TRect e = h;
    DrawEdge(c, e, EDGE_RAISED, BF_RECT | BF_SOFT);
    c.Font().Assign(FHeaderFont);
    c.SetBkMode(TRANSPARENT);
    TRect t(h.Left + kCellMargin, h.Top, h.Right - kCellMargin, h.Bottom);
    DrawText(c, Column(i).Caption, t, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    left += Column(i).Width;
  }
  // Fills the header strip right of the last column.
  if (left < ClientWidth()) {
    TRect rest(left, 0, ClientWidth(), hh);
    FillRect(c, rest, FHeaderColor);
    DrawEdge(c, rest, EDGE_RAISED, BF_RECT | BF_SOFT);
  }
  c.RestoreDC(saved);
}

}  // namespace uikit
