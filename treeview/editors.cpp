#include "treeview/editors.h"

#include "treeview/stringtree.h"

namespace treeview {

void TltEditorPaintSetup::Reset() {
  CheckState = -1;
  RightToLeft = false;
  Checked = false;
  OutlineColor = platform::gui::clNone;
  OutlineWidth = 1;
  CellColor = platform::gui::clWindow;
  EditFrameStyle = 4;
  TextLayout = platform::gui::TTextLayout::tlCenter;
  Enabled = true;
  FrameVisible = true;
  FrameColor = platform::gui::clBtnFace;
  ShowFocusRect = false;
  FocusRectFitToEditor = true;
  Alignment = platform::gui::TAlignment::taLeftJustify;
  Text.clear();
  MouseX = MouseY = 0;
  Percent = 50;
  PercentTextPosition = 0;
  UseSystemTimeFormat = true;
  CellRect = platform::gui::TRect();
  WideTextOutput = false;
  FontName = "Arial";
  FontStyle = 0;
  FontSize = 8;
  FTimeKind = 2;
  FAmPmMode = 1;
  FShowSeconds = false;
  BuildTimeFormat();
}

void TltEditorPaintSetup::Assign(const TltEditorPaintSetup& s) {
  if (&s == this) return;
  RightToLeft = s.RightToLeft;
  Checked = s.Checked;
  OutlineColor = s.OutlineColor;
  OutlineWidth = s.OutlineWidth;
  CellColor = s.CellColor;
  EditFrameStyle = s.EditFrameStyle;
  TextLayout = s.TextLayout;
  Enabled = s.Enabled;
  FrameVisible = s.FrameVisible;
  FrameColor = s.FrameColor;
  ShowFocusRect = s.ShowFocusRect;
  FocusRectFitToEditor = s.FocusRectFitToEditor;
  Alignment = s.Alignment;
  Text = s.Text;
  UseSystemTimeFormat = s.UseSystemTimeFormat;
  CellRect = s.CellRect;
  FontName = s.FontName;
  FontStyle = s.FontStyle;
  FontSize = s.FontSize;
}

void TltEditorPaintSetup::BuildTimeFormat() {
  switch (FTimeKind) {
    case 0: FTimeFormat = "H'h'mm"; break;
    case 1: FTimeFormat = FShowSeconds ? "HH:mm:ss" : "HH:mm"; break;
    default: FTimeFormat = FShowSeconds ? "hh:mm:ss" : "hh:mm"; break;
  }
  if (FAmPmMode == 1 && FTimeKind == 2) FTimeFormat += " AMPM";
}

void TltEditorPaintSetup::SetTimeKind(uint8_t kind) {
  FTimeKind = kind;
  SetAmPmMode(kind == 2 ? 1 : 2);
  BuildTimeFormat();
}

void TltEditorPaintSetup::SetAmPmMode(uint8_t value) {
  bool twelveHour = FTimeKind == 2;
  if ((value <= 1) != twelveHour) return;
  FAmPmMode = value;
  BuildTimeFormat();
}

void TltEditorPaintSetup::SetShowSeconds(bool value) {
  FShowSeconds = value;
  SetTimeKind(FTimeKind);
}

bool TEditLink::PrepareEditing(TCustomLatticeStringTree* tree, PLatticeNode node, TColumnIndex column) {
  if (!tree) return false;
  FTree = tree;
  FNode = node;
  FColumn = column;
  return true;
}

void TEditLink::UpdateText(std::u16string& text) {
  if (!EditControl()) return;
  if (FTree) FTree->DoExEditorGetText(EditControl(), FRefIndex, text);
  if (FTextLoaded) return;
  FInitialText = text;
  LoadText(text);
  FTextLoaded = true;
}

bool TEditLink::PaintText(platform::gui::TFont& font) {
  bool allowed = true;
  if (FTree) FTree->DoExEditorPaintText(EditControl(), FRefIndex, allowed, font);
  return allowed;
}

}  // namespace treeview
