#include "kestrel/windows/columnfit.h"

#include <algorithm>

namespace kestrel {

using namespace platform::gui;

void FitColumnsToTexts(TListView& list, int32_t statusColumn, int32_t statusLeast) {
  for (int32_t i = 0; i < list.ColumnCount(); ++i) {
    const int32_t fit = list.FitWidth(i);
    if (i != statusColumn) {
      if (list.Column(i).Width < fit) list.SetColumnWidth(i, fit);
      continue;
    }
    TCanvas& canvas = list.Canvas();
    canvas.Font().Assign(list.Font());
    int32_t widest = 0;
    for (int32_t row = 0; row < list.Items().Count(); ++row) {
      const auto& cells = list.Items()[row]->SubItems();
      if (i > 0 && size_t(i - 1) < cells.size()) widest = std::max(widest, canvas.TextWidth(cells[size_t(i - 1)]));
    }
    list.SetColumnWidth(i, std::max({widest + 30, statusLeast, fit}));
  }
  list.Invalidate();
}

}  // namespace kestrel
