// Pictures of the typed editors in cells that are not being edited.
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

void TCustomLatticeStringTree::DrawCellEditor(TCanvas&, PLatticeNode, TColumnIndex, TltEditorType,
                                              const std::u16string&, const TRect&, const TRect&) {}

}  // namespace treeview
