// The sortable list view of the product and multi-serial lists: report
// style with check boxes, a header font and colour of its own, and a click
// on a column header sorting by that column (again: the other way round).
#pragma once

#include <cstdint>

#include "platform/gui/comctrls.h"
#include "platform/gui/graphics.h"

namespace uikit {

class TCorvaneListView : public platform::gui::TListView {
 public:
  explicit TCorvaneListView(platform::gui::TComponent* owner);
  platform::gui::TFont& HeaderFont() { return FHeaderFont; }
  platform::gui::TColor HeaderColor() const { return FHeaderColor; }
  void SetHeaderColor(platform::gui::TColor color);
  // The column the rows are sorted by, -1 for none.
  int32_t SortColumn() const { return FSortColumn; }
  bool SortDescending() const { return FDescending; }
  // Sorts by a column's texts: numbers by value, other texts without regard to case.
  void SortBy(int32_t column, bool descending);
  // The titles are measured in the header's own font.
  int32_t FitWidth(int32_t column) override;

 protected:
  void Paint() override;

 private:
  platform::gui::TFont FHeaderFont;
  platform::gui::TColor FHeaderColor = platform::gui::clBtnFace;
  int32_t FSortColumn = -1;
  bool FDescending = false;
};

}  // namespace uikit
