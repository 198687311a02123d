// Pictures of the typed editors in cells that are not being edited: the
// dispatch by kind and the shared painters (editor text, edit box, side
// buttons, percent bar, menu-button face).
#include <algorithm>
#include <cctype>

#include "platform/text.h"
#include "treeview/stringtree.h"
#include "uikit/buttons.h"
#include "uikit/drawing.h"
#include "uikit/framedbuttons.h"
#include "uikit/strings.h"

namespace treeview {

using namespace platform::gui;

namespace {
// The room DrawEditorText keeps free at the right of right-aligned text. The callers here pass it
// with or without a button, so the text ends at the same distance in both cases.
constexpr int32_t kButtonWidth = 20;

// A negative d shrinks the rectangle.
TRect Inflate(const TRect& r, int32_t d) { return TRect(r.Left - d, r.Top - d, r.Right + d, r.Bottom + d); }
}  // namespace

// Fills box and writes the text into it; editorRect matters only for the focus rectangle. The font
// colour and the layout in FPaintSetup stay changed on return.
void TCustomLatticeStringTree::DrawEditorText(TCanvas& canvas, bool insideFocus, bool showFocus, int32_t xOffset,
                                              int32_t yOffset, bool enabled, int32_t buttonWidth, const TRect& box,
                                              const TRect& editorRect, TColumnIndex column,
                                              const std::u16string& text) {
  // Without the internal editors not even the background is filled.
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects)) return;
  if (!enabled) canvas.Font().SetColor(clGrayText);
  canvas.FillRect(box);
  TRect r(box.Left + xOffset, box.Top + yOffset, box.Right + xOffset, box.Bottom + yOffset);
  FPaintSetup->TextLayout = TTextLayout::tlTop;
  // This replaces the top just taken from the box: the text starts 4 pixels below yOffset,
  // whatever box.Top is.
  r.Top = yOffset + 4;
  TLatticeTreeColumns& columns = Header().Columns();
  TAlignment alignment =
      Header().UseColumns() && columns.IsValidColumn(column) ? columns[column]->Alignment() : Alignment();
  uint32_t format = DT_NOPREFIX;
  int32_t margin = TextMargin_ExEditor();
  if (BiDiMode() != TBiDiMode::bdLeftToRight) {
    r.Left += margin;
  } else if (alignment == TAlignment::taRightJustify) {
    // The text ends before the margin and the button. For a box from 0 to 100 with a margin of 4
    // and a button of 20, the right edge becomes 100 - 26 = 74.
    format |= DT_RIGHT;
    r.Right -= margin + buttonWidth + 2;
  } else if (alignment == TAlignment::taCenter) {
    format |= DT_CENTER;
  } else {
    r.Left += margin + 2;
  }
  // The box is already filled, so the text is drawn without a background of its own. The old mode
  // is put back because the canvas is used for further painting.
  int32_t oldMode = canvas.SetBkMode(TRANSPARENT);
  // The narrow output goes through code page 1252, so characters outside that page do not come
  // through unchanged.
  if (FPaintSetup->WideTextOutput)
    DrawText(canvas, std::u16string_view(text), r, format);
  else
    DrawText(canvas, std::string_view(platform::Utf16ToCp1252(text)), r, format);
  canvas.SetBkMode(oldMode);
  if (showFocus) canvas.DrawFocusRect(insideFocus ? Inflate(editorRect, 1) : Inflate(box, 2));
}

// Returns the outer rectangle r, not the inner text box, because callers pass the result to
// SideButtonArea to place their buttons.
TRect TCustomLatticeStringTree::DrawEditBoxPicture(TCanvas& canvas, const TRect& r, bool hasButton,
                                                   const std::u16string& text, int32_t xOffset, int32_t yOffset,
                                                   TColumnIndex column) {
  TRect box = r;
  if (FPaintSetup->FrameVisible)
    uikit::DrawFrameBorder(canvas, r, true, box, 1, FPaintSetup->FrameColor, 2);
  else
    ++xOffset;
  // The fill and the text stop where the button begins.
  if (hasButton) box.Right -= GetSystemMetrics(SM_CXVSCROLL);
  bool insideFocus = !(TreeOptions().PaintOptions() & toFocusRectFitToEditor);
  DrawEditorText(canvas, insideFocus, false, xOffset, yOffset, FPaintSetup->Enabled, kButtonWidth, box, r, column,
                 text);
  return r;
}

// Moves the frame left by d and trims d at the top and bottom, so the width stays the same. A
// frame of 0, 0, 100, 20 becomes -1, 1, 99, 19 with a visible frame and -2, 2, 98, 18 without one.
TRect TCustomLatticeStringTree::SideButtonArea(const TRect& frame) const {
  int32_t d = FPaintSetup->FrameVisible ? 1 : 2;
  return TRect(frame.Left - d, frame.Top + d, frame.Right - d, frame.Bottom - d);
}

void TCustomLatticeStringTree::DrawSpinButtons(TCanvas& canvas, const TRect& frame) {
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects) || HasState(tsDestroyPending)) return;
  canvas.Brush().SetColor(clBtnFace);
  TRect r = SideButtonArea(frame);
  TRect strip(r.Right - GetSystemMetrics(SM_CXVSCROLL), r.Top, r.Right, r.Bottom);
  // Integer halves: a strip 17 high gives two buttons of 8 and leaves one row over at the bottom.
  int32_t half = strip.Height() / 2;
  TRect up(strip.Left - 1, strip.Top, strip.Right, strip.Top + half);
  TRect down(strip.Left - 1, up.Bottom, strip.Right, up.Bottom + half);
  bool grid = (TreeOptions().PaintOptions() & toShowHorzGridLines) != 0;
  bool odd = (DefaultNodeHeight() % 2) != 0;
  // The lower button loses one row when the node height is odd without horizontal grid lines, or
  // even with them.
  if ((!grid && odd) || (grid && !odd)) --down.Bottom;
  uikit::DrawEditorFrame(0, canvas, up, clBtnFace, false, false, uikit::ArrowUp);
  uikit::DrawEditorFrame(0, canvas, down, clBtnFace, false, false, uikit::ArrowDown);
}

void TCustomLatticeStringTree::DrawDropDownButton(TCanvas& canvas, const TRect& frame, TColumnIndex column) {
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects) || HasState(tsDestroyPending)) return;
  canvas.Brush().SetColor(clBtnFace);
  TRect r = SideButtonArea(frame);
  r.Left = r.Right - GetSystemMetrics(SM_CXVSCROLL);
  TLatticeTreeColumns& columns = Header().Columns();
  // Painting without a valid column counts as enabled; otherwise a disabled column greys the
  // button even when the tree and the cell are enabled.
  bool columnEnabled = !columns.IsValidColumn(column) || (columns[column]->Options() & coEnabled);
  bool enabled = FPaintSetup->Enabled && Enabled() && columnEnabled;
  uikit::DrawEditorBox(canvas, r, 0, -2, clBtnFace, enabled, false, false);
}

void TCustomLatticeStringTree::DrawPercentBar(TCanvas& canvas, const TRect& r) {
  // Only the bar is limited to 0 to 100; the caption keeps the real value, so 130 shows a full bar
  // with "130%".
  int32_t percent = std::clamp(FPaintSetup->Percent, 0, 100);
  std::string caption = std::to_string(FPaintSetup->Percent) + "%";
  TRect inner = r;
  if (FPaintSetup->FrameVisible) uikit::DrawFrameBorder(canvas, r, true, inner, 1, FPaintSetup->FrameColor, 2);
  TRect outer = Inflate(inner, 1);
  canvas.Pen().SetColor(FPaintSetup->FrameColor);
  canvas.Brush().SetColor(clWhite);
  canvas.Rectangle(outer);
  int32_t width = outer.Width();
  if (percent > 0) {
    // The width is rounded up, and max keeps the right edge from falling left of the bar's start.
    // With outer from 0 to 102, 50 percent gives 51 - 2 = 49; 1 percent gives 2 - 2 = 0, which is
    // raised to 2.
    int32_t right = std::max(outer.Left + (width * percent + 99) / 100 - 2, outer.Left + 2);
    canvas.Pen().SetColor(clBackground);
    canvas.Brush().SetColor(clBackground);
    canvas.Rectangle(TRect(outer.Left + 2, outer.Top + 2, right, outer.Bottom - 2));
  }
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects)) return;
  canvas.Font().SetName(Font().Name());
  canvas.Font().SetSize(Font().Size());
  TRect text = Inflate(outer, -2);
  int32_t captionWidth = canvas.TextWidth(caption);
  // 1 puts the caption at the right and 2 in the middle; other values put it at the left.
  switch (FPaintSetup->PercentTextPosition) {
    case 1: text.Left = outer.Right - captionWidth - 4; break;
    case 2: text.Left = outer.Left + (width - captionWidth) / 2; break;
    default: text.Left = outer.Left + 2; break;
  }
  int32_t oldMode = canvas.SetBkMode(TRANSPARENT);
  canvas.Font().SetColor(clBlack);
  // The caption is drawn twice: first wholly in black, then in white clipped to the filled part,
  // so its colour changes where the bar ends. Both calls must use the same start, text.Left + 2,
  // or the two pictures would not coincide.
  canvas.TextRect(text, text.Left + 2, 5, caption);
  TRect white = text;
  // Here the width is rounded down, so the white part never reaches past the bar: with a width of
  // 102, 33 percent gives 31 here and 32 for the bar. If the caption starts right of the bar,
  // nothing is left to draw in white.
  white.Right = std::min(white.Right, outer.Left + percent * width / 100 - 2);
  if (white.Right > white.Left) {
    canvas.Font().SetColor(clWhite);
    canvas.TextRect(white, text.Left + 2, 5, caption);
  }
  canvas.SetBkMode(oldMode);
}

// The font and the enabled state come from the MenuButton part of the setup, not from the general
// Enabled the other buttons here use.
void TCustomLatticeStringTree::DrawMenuButtonFace(TCanvas& canvas, const TRect& r, const std::u16string& caption) {
  const TltMenuButtonPaintSetup& setup = FPaintSetup->MenuButton;
  // The same face as the live menu button, in its normal look (nothing
  // presses or hovers a painted cell).
  uikit::TRzMenuButtonLook look;
  look.Alignment = setup.Alignment;
  look.AlignmentVertical = setup.AlignmentVertical;
  look.DownColor = setup.DownColor;
  look.DefaultColor = setup.DefaultColor;
  look.ShowArrow = setup.ShowArrow;
  look.DisabledIndex = setup.DisabledIndex;
  look.Flat = setup.Flat;
  look.HotTrack = setup.HotTrack;
  look.HotTrackColor = setup.HotTrackColor;
  look.HotTrackColorType = setup.HotTrackColorType;
  look.Images = setup.Images;
  look.ImageIndex = setup.ImageIndex;
  look.Layout = setup.Layout;
  look.Margin = setup.Margin;
  look.TextShadowDepth = setup.TextShadowDepth;
  look.TextStyle = setup.TextStyle;
  look.TextHighlightColor = setup.TextHighlightColor;
  look.TextShadowColor = setup.TextShadowColor;
  look.ShowDownPattern = setup.ShowDownPattern;
  look.Spacing = setup.Spacing;
  look.LightTextStyle = setup.LightTextStyle;
  uikit::PaintMenuButtonFace(canvas, r, look, caption, setup.Font, setup.Enabled, uikit::TRzMenuButtonState::Normal);
}

// The enabled flag reaches only the caption; the glyph is drawn the same either way.
void TCustomLatticeStringTree::DrawButtonFace(TCanvas& canvas, const TRect& r, const std::u16string& caption,
                                              TColor captionColor, TBitmap* glyph, bool enabled, uint8_t layout,
                                              int32_t topOffset) {
  TRect face = r;
  uikit::DrawFrameSides(canvas, r, true, face, 1, FPaintSetup->FrameColor, FPaintSetup->FrameVisible, false);
  // The raised face: bevel width 1, neither pressed nor focused.
  TColor brush = canvas.Brush().Color();
  FillRect(canvas, face, clBtnFace);
  // DrawEdge gets a copy, so face stays as it is for the caption.
  TRect edge = face;
  DrawEdge(canvas, edge, BDR_RAISEDINNER, BF_RECT);
  // A null or empty glyph is skipped. Otherwise it is centred vertically: 16 pixels high in a
  // button of 24, it starts 4 below the top.
  if (glyph && glyph->Width() > 0 && glyph->Height() > 0)
    canvas.Draw(r.Left + 7, r.Top + (r.Height() - glyph->Height()) / 2, *glyph);
  canvas.Font().SetColor(captionColor);
  TRect text = face;
  if (layout == 1 || layout == 4)
    text.Top = (text.Bottom - text.Top) / 2 - canvas.TextHeight(u"Wg") / 2;
  else
    text.Top += topOffset;
  // Layouts 1 and 4 have set their own top from the text height, so they go without DT_VCENTER;
  // the others are centred in what topOffset leaves.
  uint32_t flags = DT_SINGLELINE | DT_NOPREFIX | (layout == 1 || layout == 4 ? 0u : DT_VCENTER);
  uikit::DrawButtonText(canvas, caption, text, uikit::ButtonTextCentered, flags, enabled);
  // The brush carries the cell's colour, which DrawCheckPicture for one reads as its background,
  // so it must not stay changed.
  canvas.Brush().SetColor(brush);
}

void TCustomLatticeStringTree::DrawCheckPicture(TCanvas& canvas, const TRect& r, bool radio, PLatticeNode node,
                                                const std::u16string& caption) {
  uikit::TButtonPicture p;
  p.Caption = caption;
  p.Alignment = FPaintSetup->Alignment;
  p.RightToLeft = FPaintSetup->RightToLeft;
  // The picture covers the cell under it with the cell's colour.
  p.Background = canvas.Brush().Color();
  p.FrameColor = FPaintSetup->FrameColor;
  p.FrameVisible = FPaintSetup->FrameVisible;
  p.OutlineWidth = FPaintSetup->OutlineWidth;
  p.OutlineColor = FPaintSetup->OutlineColor;
  // A disabled node greys a check box but not a radio button. With Enabled set, a check box
  // therefore needs a node that is not null.
  p.Enabled = radio ? FPaintSetup->Enabled : FPaintSetup->Enabled && !(node->States & vsDisabled);
  p.Checked = FPaintSetup->Checked;
  p.Focused = false;
  if (radio)
    uikit::PaintRadioButton(canvas, p, r);
  else
    uikit::PaintCheckBox(canvas, p, r);
}

// Paints one cell's editor from FPaintSetup, which has to describe this cell beforehand. The
// frame, the text and the buttons are drawn in that order, so a button lies over the edit box.
void TCustomLatticeStringTree::DrawCellEditor(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                              TltEditorType kind, const std::u16string& text, const TRect& r,
                                              const TRect&) {
  if (HasState(tsDestroyPending)) return;
  using K = TltEditorType;
  switch (kind) {
    case K::vc_Button: DrawButtonFace(canvas, r, text, clBlack, nullptr, FPaintSetup->Enabled, 8); break;
    case K::vc_HotButton: {
      // The node settles the row, so only the horizontal position is compared. This needs r and
      // the last mouse position to share the same horizontal coordinates.
      bool hot = node == HotNode() && LastMousePos().X >= r.Left && LastMousePos().X < r.Right;
      uikit::DrawHotButton(canvas, r, 18, Colors().FocusedSelectionColor(), FPaintSetup->FrameColor,
                           Colors().HotColor(), FPaintSetup->Enabled, false, hot);
      // Records the look just painted, so that UpdateHotButtonMarks can tell when the mouse
      // crosses the button's edge and a repaint is due.
      MarkHotButton(node, r.Left, r.Right, hot);
      break;
    }
    case K::vc_CheckBox: DrawCheckPicture(canvas, r, false, node, text); break;
    case K::vc_RadioButton: DrawCheckPicture(canvas, r, true, node, text); break;
    case K::vc_ComboBox: {
      TRect frame = DrawEditBoxPicture(canvas, r, true, text, 1, 1, column);
      TRect inner = SideButtonArea(frame);
      // The button takes the last 18 pixels of the inner area. With a visible frame from 0 to 100,
      // inner ends at 99 and the button is hot from 81 to 98. The mark below must use the same
      // range, or the repaint would not fit the look.
      bool hot = node == HotNode() && LastMousePos().X >= inner.Right - 18 && LastMousePos().X < inner.Right;
      uikit::DrawHotButton(canvas, inner, 18, Colors().FocusedSelectionColor(), FPaintSetup->FrameColor,
                           Colors().HotColor(), FPaintSetup->Enabled, false, hot);
      MarkHotButton(node, inner.Right - 18, inner.Right, hot);
      break;
    }
    case K::vc_PercentBar: DrawPercentBar(canvas, r); break;
    case K::Rz_Button:
      // The grey caption is this kind's disabled look.
      DrawButtonFace(canvas, r, text, FPaintSetup->Enabled ? clBlack : static_cast<TColor>(0xC8C8C8), nullptr,
                     true);
      break;
    case K::Rz_BitButton: DrawButtonFace(canvas, r, text, clBlack, FPaintSetup->Picture, FPaintSetup->Enabled); break;
    case K::png_BitButton:
      DrawButtonFace(canvas, r, text, clBlack, FPaintSetup->Picture, FPaintSetup->Enabled);
      break;
    case K::Rz_ButtonEdit: {
      TRect frame = DrawEditBoxPicture(canvas, r, true, text, 0, 0, column);
      TRect area = SideButtonArea(frame);
      // At most 19 pixels high, and lower only when the cell itself is.
      TRect button(area.Right - 17, area.Top, area.Right, std::min(area.Top + 19, area.Bottom));
      // The dots have a font of their own, and DrawButtonFace changes the colour too; the saved
      // copy brings both back for the next painter.
      TFont saved;
      saved.Assign(canvas.Font());
      canvas.Font().SetName("Arial Black");
      canvas.Font().SetSize(6);
      DrawButtonFace(canvas, button, u"...", clBlack, nullptr, FPaintSetup->Enabled);
      canvas.Font().Assign(saved);
      break;
    }
    case K::Rz_DateTimeEdit:
    case K::Rz_DateTimePicker:
    case K::Rz_ComboBox: {
      uint8_t style = FPaintSetup->EditFrameStyle;
      TRect box = r;
      bool combo = kind == K::Rz_ComboBox;
      // Only the combo box is limited in height: in a cell of 30 it is 23 high for styles 0 and 2
      // and 22 for the others. The date editors fill the cell.
      if (combo) box.Bottom = std::min(box.Bottom, box.Top + ((style == 0 || style == 2) ? 23 : 22));
      int32_t x = style == 2 ? 1 : (style == 3 || style == 4 ? 2 : 0);
      int32_t y = style == 2 ? 1 : 0;
      // Only the combo box cuts its text box short for the button. For the date editors the box
      // runs the full width and the button is drawn over it, so it has to come second.
      TRect frame = DrawEditBoxPicture(canvas, box, combo, text, x, y, column);
      // Style 1 shows no drop-down button.
      if (style != 1) DrawDropDownButton(canvas, frame, column);
      break;
    }
    case K::Rz_Edit:
    case K::Tms_EditButton:
    case K::Rz_MaskEdit:
    case K::Rz_NumericEdit: DrawEditBoxPicture(canvas, r, false, text, 0, 0, column); break;
    case K::Rz_SpinEdit: DrawSpinButtons(canvas, DrawEditBoxPicture(canvas, r, false, text, 0, 0, column)); break;
    case K::Rz_TimeSpinEdit: {
      TRect box = r;
      // Both characters are tested against 128 first, because isdigit is not defined for values
      // beyond an unsigned char.
      bool twoDigits = text.size() >= 2 && text[0] < 128 && text[1] < 128 && std::isdigit(text[0]) &&
                       std::isdigit(text[1]);
      // With a 12-hour clock a text such as "9:30" moves the whole box 3 pixels to the right,
      // while "10:30" stays.
      if (!uikit::Is24HourTimeFormat() && !twoDigits) box.Left += 3;
      TRect inner = box;
      if (FPaintSetup->FrameVisible) uikit::DrawFrameBorder(canvas, box, true, inner, 1, FPaintSetup->FrameColor, 2);
      bool insideFocus = (TreeOptions().PaintOptions() & toFocusRectFitToEditor) != 0;
      DrawEditorText(canvas, insideFocus, FPaintSetup->ShowFocusRect, 0, 0, FPaintSetup->Enabled, kButtonWidth, inner,
                     box, column, text);
      DrawSpinButtons(canvas, box);
      break;
    }
    case K::Rz_MenuButton: DrawMenuButtonFace(canvas, r, text); break;
    case K::Tms_CheckListEdit: {
      TRect frame = DrawEditBoxPicture(canvas, r, false, text, 0, 0, column);
      // Without the internal editors the cell keeps only its frame, if it has one.
      if (!(TreeOptions().MiscOptions() & toUseInternalObjects) || HasState(tsDestroyPending)) break;
      canvas.Brush().SetColor(clBtnFace);
      TRect area = SideButtonArea(frame);
      TRect strip(area.Right - GetSystemMetrics(SM_CXVSCROLL), area.Top, area.Right, area.Bottom);
      uikit::DrawEditorBox(canvas, TRect(strip.Left - 1, strip.Top + 2, strip.Right - 1, strip.Bottom), 0, 0,
                           clBtnFace, FPaintSetup->Enabled, false, false);
      break;
    }
    default: break;  // lt_None, lt_DefaultEdit, vc_ComboList: nothing
  }
}

// Called while painting. Only the hot node is tracked, with one mark for each button range;
// painting the same range again updates its mark, and a range that has moved is added as a new
// one.
void TCustomLatticeStringTree::MarkHotButton(PLatticeNode node, int32_t left, int32_t right, bool hot) {
  if (node != HotNode()) return;
  // The marks belong to one node, so a new hot node starts with an empty list.
  if (node != FHotButtonNode) {
    FHotButtonNode = node;
    FHotButtonMarks.clear();
  }
  for (THotButtonMark& m : FHotButtonMarks)
    if (m.Left == left && m.Right == right) {
      m.Hot = hot;
      return;
    }
  FHotButtonMarks.push_back({left, right, hot});
}

// Compares the last mouse position with the look each button was painted in, and repaints the node
// only when one of them has changed sides.
void TCustomLatticeStringTree::UpdateHotButtonMarks() {
  if (!FHotButtonNode) return;
  if (FHotButtonNode != HotNode() || !IsNodeOfTree(FHotButtonNode)) {
    // Another hot node: the old one was repainted when it stopped being hot.
    FHotButtonNode = nullptr;
    FHotButtonMarks.clear();
    return;
  }
  int32_t x = LastMousePos().X;
  for (THotButtonMark& m : FHotButtonMarks) {
    // The right edge is outside, as in the hot test while painting: a mark from 81 to 99 is hot at
    // 98 and not at 99.
    bool over = x >= m.Left && x < m.Right;
    if (over == m.Hot) continue;
    // Painted hot and left (or the other way round): painted again in the right look.
    m.Hot = over;
    InvalidateNode(FHotButtonNode);
  }
}

}  // namespace treeview
