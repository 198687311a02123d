/*
 * Implements the standard controls (labels, buttons, check marks, group boxes, edits and combo
 * boxes), which draw themselves on a TCanvas. Input reaches the key, mouse and Dispatch overrides,
 * which change fields and call Invalidate; Paint then draws from those fields. Setters called from
 * code mostly do the same, and some also raise the click or change event. Text is handled as one
 * cp1252 byte per character, so a selection position is a byte offset into Text(). The edit and
 * the combo box share the same helpers: FSel holds the selection, FMouse turns presses and drags
 * into changes of it, and FLine lays out one line, which has to be placed before it is painted or
 * hit-tested.
 */
#include "platform/gui/stdctrls.h"

#include "platform/gui/hints.h"

#include <QChar>

#include <algorithm>

#include "platform/gui/actnlist.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace platform::gui {

namespace {

// Measures text in a font (DT_CALCRECT on a scratch canvas).
TRect MeasureText(const TFont& font, const std::string& text, int32_t width, uint32_t flags) {
  // One pixel is enough, because DT_CALCRECT only computes the rectangle and draws nothing.
  TBitmap scratch(1, 1);
  scratch.Canvas().Font().Assign(font);
  TRect r(0, 0, width, 0);
  // Empty text is measured as one space, so an empty autosized label keeps the height of a line
  // instead of collapsing to nothing.
  DrawText(scratch.Canvas(), text.empty() ? std::string(" ") : text, r, flags | DT_CALCRECT);
  return r;
}

int32_t FontLineHeight(const TFont& font) { return MeasureText(font, "Wg", 0, DT_SINGLELINE).Height(); }

// One character gives one byte, and ecNormal changes only the encoding. For example U+00E9 with
// ecUpperCase becomes U+00C9 before it is turned into its cp1252 byte.
char ConvertCase(char16_t ch, TEditCharCase mode) {
  QChar q(ch);
  if (mode == TEditCharCase::ecUpperCase) q = q.toUpper();
  if (mode == TEditCharCase::ecLowerCase) q = q.toLower();
  return static_cast<char>(CharToCp1252(q.unicode()));
}

// The result has the same length as the input, so selection offsets stay valid across a
// conversion. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended where char is
// signed.
std::string ConvertCase(std::string_view text, TEditCharCase mode) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(ConvertCase(Cp1252ToChar(static_cast<uint8_t>(c)), mode));
  return out;
}

}  // namespace

// Disabled text is drawn twice for an etched look: a highlight copy one pixel right and down, then
// the shadow copy over it. The background mode has to be transparent, or the second pass would
// wipe out the first. Font colour and background mode are put back for the caller.
void DrawControlText(TCanvas& canvas, const std::string& text, TRect& rect, uint32_t flags, bool enabled) {
  int32_t oldMode = canvas.SetBkMode(TRANSPARENT);
  TColor keep = canvas.Font().Color();
  if (!enabled) {
    TRect lit = rect;
    OffsetRect(lit, 1, 1);
    canvas.Font().SetColor(clBtnHighlight);
    DrawText(canvas, text, lit, flags);
    canvas.Font().SetColor(clBtnShadow);
  }
  DrawText(canvas, text, rect, flags);
  canvas.Font().SetColor(keep);
  canvas.SetBkMode(oldMode);
}

// ---- TLabel ---------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  SetControlStyle(ControlStyle() | csReplicatable);
}

void TLabel::SetText(const std::string& text) {
  if (text == Text()) return;
  TGraphicControl::SetText(text);
  AdjustBounds();
  Invalidate();
}

void TLabel::SetAlignment(TAlignment a) {
  FAlignment = a;
  Invalidate();
}
void TLabel::SetLayout(TTextLayout l) {
  FLayout = l;
  Invalidate();
}
void TLabel::SetAutoSize(bool v) {
  FAutoSize = v;
  AdjustBounds();
}
void TLabel::SetWordWrap(bool v) {
  FWordWrap = v;
  AdjustBounds();
  Invalidate();
}
void TLabel::SetTransparent(bool v) {
  FTransparent = v;
  Invalidate();
}

// Fits the label to its text. With word wrap the width is given and only the height follows;
// without it both follow the text.
void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  uint32_t flags = FWordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  TRect r = MeasureText(Font(), Text(), FWordWrap ? Width() : 0, flags | DT_EXPANDTABS);
  int32_t left = Left();
  // Keeps the right edge in place. With left 10, width 65 and a new text width of 40, left becomes
  // 35 and the right edge stays at 75.
  if (!FWordWrap && FAlignment == TAlignment::taRightJustify) left += Width() - r.Width();
  SetBounds(left, Top(), FWordWrap ? Width() : r.Width(), r.Height());
}

void TLabel::Dispatch(TMessage& m) {
  // The base class goes first, so that a font it takes over while handling the message is the one
  // measured below.
  TGraphicControl::Dispatch(m);
  if (m.Msg == CM_FONTCHANGED || m.Msg == CM_PARENTFONTCHANGED) AdjustBounds();
}

void TLabel::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  if (!FTransparent) {
    c.Brush().SetColor(Color());
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.FillRect(r);
  }
  uint32_t flags = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0);
  if (FAlignment == TAlignment::taCenter) flags |= DT_CENTER;
  if (FAlignment == TAlignment::taRightJustify) flags |= DT_RIGHT;
  if (FLayout != TTextLayout::tlTop) {
    TRect calc = r;
    DrawText(c, Text(), calc, flags | DT_CALCRECT);
    int32_t shift = r.Height() - calc.Height();
    // A client height of 40 with text 16 high gives a shift of 24: 12 for the centre, 24 for the
    // bottom. Text taller than the label gives a negative shift and starts above the top edge.
    r.Top += FLayout == TTextLayout::tlCenter ? shift / 2 : shift;
  }
  c.Font().Assign(Font());
  DrawControlText(c, Text(), r, flags, Enabled());
}

// ---- TButtonControl -------------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetControlStyle((ControlStyle() | csClickEvents) & ~csDoubleClicks);
}

// Unlinks from the action, which would otherwise keep a pointer to a destroyed client.
TButtonControl::~TButtonControl() { SetAction(nullptr); }

// The old action is unlinked before the new one is stored, so the button is linked to one action
// at a time. Setting null only detaches: the caption, hint and states copied earlier stay as they
// are.
void TButtonControl::SetAction(TAction* action) {
  if (action == FAction) return;
  if (FAction) FAction->UnlinkClient(this);
  FAction = action;
  if (FAction) {
    FAction->LinkClient(this);
    ActionChanged();
  }
}

void TButtonControl::ActionChanged() {
  if (!FAction) return;
  SetCaption(FAction->Caption());
  SetEnabled(FAction->Enabled());
  SetVisible(FAction->Visible());
  // An action without a hint leaves the button's own hint alone.
  if (!FAction->Hint().empty()) SetHint(FAction->Hint());
  Invalidate();
}

void TButtonControl::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // An action being destroyed is only forgotten. Calling UnlinkClient on it here, as SetAction
  // does, would reach into an object that is going away.
  if (operation == TOperation::opRemove && component == FAction) FAction = nullptr;
}

// An OnClick handler takes precedence over the action: the action runs only when no handler is
// set, and then the base Click is not called.
void TButtonControl::Click() {
  FDown = false;
  Invalidate();
  if (FAction && !OnClick) {
    FAction->Execute();
    return;
  }
  TCustomControl::Click();
}

void TButtonControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    FDown = true;
    Invalidate();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TButtonControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Ends only the pressed look; this method does not call Click itself.
  if (button == TMouseButton::mbLeft && FDown) {
    FDown = false;
    Invalidate();
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void TButtonControl::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // The key is tested after the base call, which gets it by reference and may change it. The FDown
  // test makes the repeats of a held space bar do nothing.
  if (key == VK_SPACE && !FDown) {
    FDown = true;
    Invalidate();
  }
}

void TButtonControl::KeyUp(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyUp(key, shift);
  // The click comes on release, and only if the button is still pressed. FDown is cleared when the
  // focus is lost, so a space bar released after that does not click.
  if (key == VK_SPACE && FDown) Click();
}

void TButtonControl::Dispatch(TMessage& m) {
  switch (m.Msg) {
    case WM_LBUTTONDBLCLK: m.Msg = WM_LBUTTONDOWN; break;  // a quick second click is a click
    case CM_CLICKBUTTON:
      // A disabled button swallows the message without clicking.
      if (Enabled()) Click();
      return;
    case CM_HINTSHOW:
      // The linked action has the last word on the hint.
      if (FAction && m.LParam && !FAction->DoHint(reinterpret_cast<THintInfo*>(m.LParam)->HintStr)) {
        // When DoHint returns false the message ends here with result 1 and the base class does
        // not see it.
        m.Result = 1;
        return;
      }
      break;
    case WM_KILLFOCUS:
      // The key release may go to another control now, so the pressed state has to end here.
      FDown = false;
      Invalidate();
      break;
    case WM_SETFOCUS: Invalidate(); break;
    case CM_ENABLEDCHANGED:
    case CM_TEXTCHANGED: Invalidate(); break;
    default: break;
  }
  TCustomControl::Dispatch(m);
}

void TButtonControl::PaintFocus(TRect r) {
  if (!Focused()) return;
  Canvas().Brush().SetColor(Color());
  Canvas().DrawFocusRect(r);
}

// ---- TButton --------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TButtonControl(owner) { SetBounds(0, 0, 75, 25); }

void TButton::SetDefault(bool v) {
  FDefault = v;
  Invalidate();
}

void TButton::Click() {
  // The modal result is set before the click is raised, so an OnClick handler runs with it in
  // place and can still change it on the form.
  if (TCustomForm* f = ParentForm(); f && FModalResult != mrNone) f->SetModalResult(FModalResult);
  TButtonControl::Click();
}

void TButton::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetColor(clBtnFace);
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.FillRect(r);
  bool framed = FDefault || Focused();
  if (framed) {
    c.Brush().SetColor(clWindowFrame);
    c.FrameRect(r);
    // The face moves inside the dark frame, so that the edge drawn next does not cover it.
    InflateRect(r, -1, -1);
  }
  if (FDown) {
    c.Brush().SetColor(clBtnShadow);
    c.FrameRect(r);
  } else {
    TRect e = r;
    DrawFrameControl(c, e, DFC_BUTTON, DFCS_BUTTONPUSH);
  }
  // Taken from the whole client area and not from r, so the caption does not move when the dark
  // frame comes or goes; only pressing shifts it by one pixel.
  TRect text = ClientRect();
  if (FDown) OffsetRect(text, 1, 1);
  c.Font().Assign(Font());
  DrawControlText(c, Caption(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Enabled());
  TRect focus = ClientRect();
  InflateRect(focus, -4, -4);
  PaintFocus(focus);
}

// ---- TCheckBox / TRadioButton ---------------------------------------------------------

namespace {

// The 13-pixel picture left of the caption, vertically centred; the focus
// frame round the caption.
void PaintMarkAndCaption(TButtonControl& b, TCanvas& c, uint32_t kind, uint32_t state, const std::string& caption,
                         bool focused) {
  TRect r = b.ClientRect();
  c.Brush().SetColor(b.Color());
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.FillRect(r);
  // In a box 17 high the picture starts at (17 - 13) / 2 = 2 and covers rows 2 to 14.
  int32_t top = (r.Height() - 13) / 2;
  TRect mark(0, top, 13, top + 13);
  if (!b.Enabled()) state |= DFCS_INACTIVE;
  DrawFrameControl(c, mark, DFC_BUTTON, kind | state);
  c.Font().Assign(b.Font());
  // The caption starts at 17: the 13 pixels of the picture and a gap of 4.
  TRect text(17, 0, r.Right, r.Bottom);
  TRect calc = text;
  DrawText(c, caption, calc, DT_SINGLELINE | DT_CALCRECT);
  int32_t h = calc.Height();
  text.Top = (r.Height() - h) / 2;
  text.Bottom = text.Top + h;
  DrawControlText(c, caption, text, DT_SINGLELINE, b.Enabled());
  if (focused) {
    // One pixel larger than the text on each side, with the right side held within the control
    // when the caption is too long for it.
    TRect f(text.Left - 1, text.Top - 1, std::min(r.Right, text.Left + calc.Width() + 1), text.Bottom + 1);
    c.DrawFocusRect(f);
  }
}

}  // namespace

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner) { SetBounds(0, 0, 97, 17); }

// A change made from code raises the click too, except while loading. The base Click is named
// explicitly: the check box's own Click would move on to the next state, call SetState again and
// never come to an end.
void TCheckBox::SetState(TCheckBoxState s) {
  if (s == FState) return;
  FState = s;
  Invalidate();
  if (!Loading()) TButtonControl::Click();
}

// Moves one step round the cycle: unchecked, grayed if allowed, checked, unchecked. The click
// event is not raised here but by SetState, once the new state is stored.
void TCheckBox::Click() {
  FDown = false;
  switch (FState) {
    case TCheckBoxState::cbUnchecked:
      SetState(FAllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked);
      break;
    case TCheckBoxState::cbChecked: SetState(TCheckBoxState::cbUnchecked); break;
    case TCheckBoxState::cbGrayed: SetState(TCheckBoxState::cbChecked); break;
  }
}

void TCheckBox::Paint() {
  uint32_t state = 0;
  if (FState == TCheckBoxState::cbChecked) state = DFCS_CHECKED;
  // The grayed state has no picture of its own; it is a check mark drawn inactive.
  if (FState == TCheckBoxState::cbGrayed) state = DFCS_CHECKED | DFCS_INACTIVE;
  if (FDown) state |= DFCS_PUSHED;
  PaintMarkAndCaption(*this, Canvas(), DFCS_BUTTONCHECK, state, Caption(), Focused());
}

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool v) {
  // This early return also ends the recursion below, where each sibling is told to uncheck.
  if (v == FChecked) return;
  FChecked = v;
  SetTabStop(v);
  Invalidate();
  // Unchecking ends here, so buttons that give way to another one raise no click.
  if (!v) return;
  // The group is whatever radio buttons share the parent, so separate groups need separate
  // parents. They are unchecked before the click is raised, and a handler finds only this one
  // checked.
  if (TWinControl* p = Parent()) {
    for (int32_t i = 0; i < p->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(p->Controls(i)); other && other != this) other->SetChecked(false);
  }
  if (!Loading()) TButtonControl::Click();
}

void TRadioButton::Click() {
  FDown = false;
  Invalidate();
  // Clicking a button that is already checked raises no event, because SetChecked returns at once.
  SetChecked(true);
}

void TRadioButton::Paint() {
  uint32_t state = FChecked ? DFCS_CHECKED : 0;
  if (FDown) state |= DFCS_PUSHED;
  PaintMarkAndCaption(*this, Canvas(), DFCS_BUTTONRADIO, state, Caption(), Focused());
}

// ---- TGroupBox ------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() | csAcceptsControls);
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::SetText(const std::string& text) {
  TCustomControl::SetText(text);
  Invalidate();
}

// Keeps aligned children below the caption and off the edge. With a line height of 13, a rectangle
// of (0, 0, 185, 105) becomes (2, 15, 183, 103).
void TGroupBox::AlignControls(TControl* control, TRect& rect) {
  int32_t h = FontLineHeight(Font());
  rect.Top += h;
  InflateRect(rect, -2, -2);
  TCustomControl::AlignControls(control, rect);
}

void TGroupBox::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetColor(Color());
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.FillRect(r);
  c.Font().Assign(Font());
  int32_t h = c.TextHeight("0");
  // The top edge runs through the middle of the caption line: for a height of 13 it is at 13 / 2 -
  // 1 = 5.
  TRect frame(0, h / 2 - 1, r.Right, r.Bottom);
  DrawEdge(c, frame, EDGE_ETCHED, BF_RECT);
  if (Caption().empty()) return;
  TRect text(8, 0, 0, h);
  DrawText(c, Caption(), text, DT_SINGLELINE | DT_CALCRECT);
  // The patch breaks the etched line around the caption, so it has to be filled after the edge is
  // drawn. A text spanning 8 to 50 clears 7 to 52, and is then drawn at 8 again.
  text.Right += 2;
  text.Left -= 1;
  c.Brush().SetColor(Color());
  c.FillRect(text);
  text.Left += 1;
  DrawControlText(c, Caption(), text, DT_SINGLELINE, Enabled());
}

// ---- TCustomEdit ----------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
  SetParentColor(false);
  SetColor(clWindow);
  SetCursor(crIBeam);
  SetControlStyle(ControlStyle() & ~csClickEvents);
}

void TCustomEdit::SetText(const std::string& text) {
  std::string t = FCharCase == TEditCharCase::ecNormal ? text : ConvertCase(text, FCharCase);
  // Compared after the case conversion, so setting "abc" where "ABC" already stands in an
  // upper-case edit raises no Change.
  if (t == Text()) return;
  TCustomControl::SetText(t);
  // The old start may lie past the end of the new text, so it is set again against that text,
  // before Change lets a handler see both.
  FSel.SetStart(FSel.Start, t);
  Invalidate();
  Change();
}

void TCustomEdit::SetCharCase(TEditCharCase c) {
  FCharCase = c;
  // Going back to ecNormal leaves the text as it is, since the original case is not kept.
  // Otherwise SetText raises Change only if the conversion altered something.
  if (c != TEditCharCase::ecNormal) SetText(ConvertCase(Text(), c));
}

void TCustomEdit::SetPasswordChar(char c) {
  FPasswordChar = c;
  Invalidate();
}

void TCustomEdit::SetSelStart(int32_t v) {
  FSel.SetStart(v, Text());
  Invalidate();
}

void TCustomEdit::SetSelLength(int32_t v) {
  FSel.SetLength(v, Text());
  Invalidate();
}

void TCustomEdit::SelectAll() {
  FSel.All(Text());
  Invalidate();
}

std::string TCustomEdit::SelText() const { return FSel.Selected(Text()); }

void TCustomEdit::SetSelText(const std::string& text) { Replace(text, false); }

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// Replaces the selection; a typed text is cut to MaxLength and its case
// converted (a text set from code is cut too, as the platform's edit does).
void TCustomEdit::Replace(const std::string& text, bool typed) {
  std::string t = FCharCase == TEditCharCase::ecNormal ? text : ConvertCase(text, FCharCase);
  std::string cur = Text();
  if (FMaxLength > 0) {
    // The selected characters will go, so they count as room. With MaxLength 10, a text of 8 and 3
    // selected, 5 characters fit.
    int32_t room = FMaxLength - static_cast<int32_t>(cur.size()) + FSel.Length;
    // A deletion passes an empty text and must get through even when the edit is full.
    if (room <= 0 && typed && !t.empty()) {
      MessageBeep(0);
      return;
    }
    // Room is negative when the text already exceeds the limit; without the max the cast would
    // turn it into a huge size.
    if (static_cast<int32_t>(t.size()) > room) t.resize(static_cast<size_t>(std::max(room, 0)));
  }
  // The edit is worked out on copies of the text and the selection. FSel is stored after the text
  // is set and before Change, so a handler finds the two in agreement.
  TEditSelection sel = FSel;
  sel.Replace(cur, t);
  TCustomControl::SetText(cur);
  FSel = sel;
  FModified = true;
  Invalidate();
  Change();
}

void TCustomEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  const std::string& t = Text();
  const int32_t len = TEditSelection::Size(t);
  int32_t caret = FSel.End();
  // Home and End go to the ends of the caret's line.
  int32_t lineStart = 0, lineEnd = len;
  // With "ab\r\ncd" and the caret at 4, searching back from 2 finds the break at 2 and the line
  // starts at 4. Below 2 no break can end at or before the caret, and the subtraction would go
  // negative and search the whole text.
  if (MultiLine()) {
    size_t before = caret >= 2 ? t.rfind("\r\n", static_cast<size_t>(caret - 2)) : std::string::npos;
    if (before != std::string::npos) lineStart = static_cast<int32_t>(before + 2);
    size_t after = t.find("\r\n", static_cast<size_t>(caret));
    if (after != std::string::npos) lineEnd = static_cast<int32_t>(after);
  }
  // A true result means the selection took the key, so nothing else handles it.
  if (FSel.Move(key, (shift & ssShift) != 0, lineStart, lineEnd, t)) {
    Invalidate();
    return;
  }
  // SelectForDelete prepares the selection and Replace then removes it. The second argument is
  // true for Delete here and false for Backspace in KeyPress.
  if (key == VK_DELETE && !FReadOnly && FSel.SelectForDelete(t, true)) Replace("", false);
}

void TCustomEdit::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  // A key of 0 means that the base call, which gets it by reference, has used it up.
  if (key == 0 || FReadOnly) return;
  if (key == 8) {
    if (FSel.SelectForDelete(Text(), false)) Replace("", false);
    return;
  }
  // Ctrl+A arrives as character 1.
  if (key == 1) {
    SelectAll();
    return;
  }
  if (key == 13) {
    // Enter is stored as the two bytes "\r\n", the separator that the line searches here look for.
    if (MultiLine()) Replace("\r\n", true);
    return;
  }
  // Other control characters must not end up in the text.
  if (key < 32) return;
  Replace(std::string(1, ConvertCase(key, FCharCase)), true);
}

// The mask is as long as the text, so a position in the shown string is also a position in the
// real one. A multi-line edit ignores the password character.
std::string TCustomEdit::Shown(std::string_view text) const {
  if (FPasswordChar && !MultiLine()) return std::string(text.size(), FPasswordChar);
  return std::string(text);
}

TRect TCustomEdit::TextRect() const {
  TRect frame = ClientRect();
  InflateRect(frame, -1, -1);
  frame.Left += 1;
  return frame;
}

// Lays the line out in FLine. FLine.PositionAt and FLine.Paint come after this call, with the same
// canvas and shown string, since they work from that layout.
void TCustomEdit::PlaceLine(TCanvas& canvas, const std::string& shown) {
  FLine.Place(canvas, shown, TextRect(), TAlignment::taLeftJustify, FMouse.Caret(FSel));
}

int32_t TCustomEdit::PositionAt(TPoint p) {
  TCanvas& c = Canvas();
  // Mouse handlers come here outside Paint, so the canvas may not hold the edit's font yet.
  c.Font().Assign(Font());
  const std::string& t = Text();
  if (!MultiLine()) {
    const std::string shown = Shown(t);
    PlaceLine(c, shown);
    return FLine.PositionAt(c, shown, p.X);
  }
  int32_t lineH = std::max(1, c.TextHeight("Wg"));
  size_t begin = 0;
  int32_t line = std::max(0, (p.Y - 1) / lineH);
  for (int32_t i = 0; i < line; ++i) {
    size_t nl = t.find("\r\n", begin);
    if (nl == std::string::npos) break;
    begin = nl + 2;
  }
  size_t end = t.find("\r\n", begin);
  if (end == std::string::npos) end = t.size();
  std::string shown = Shown(std::string_view(t).substr(begin, end - begin));
  // NearestPosition counts from the start of the line, so the line's own offset is added.
  return static_cast<int32_t>(begin) + TEditLine::NearestPosition(c, shown, TextRect().Left, p.X);
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    FMouse.Press(FSel, Text(), PositionAt(TPoint(x, y)), (shift & ssDouble) != 0);
    Invalidate();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomEdit::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  // The position is worked out only during a drag, and the edit is repainted only when Drag
  // returns true.
  if (FMouse.Dragging && FMouse.Drag(FSel, PositionAt(TPoint(x, y)))) Invalidate();
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomEdit::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) FMouse.Release();
  TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomEdit::CreateParams(TCreateParams& p) {
  TCustomControl::CreateParams(p);
  p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::Dispatch(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    // A multi-line edit asks for all keys, so that Enter reaches it instead of pressing the
    // dialog's default button.
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (MultiLine() ? DLGC_WANTALLKEYS : 0);
    return;
  }
  TCustomControl::Dispatch(m);
  // The caret and the selection show only while the edit has the focus.
  if (m.Msg == CM_ENABLEDCHANGED || m.Msg == CM_FONTCHANGED || m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS)
    Invalidate();
}

void TCustomEdit::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  // A read-only edit keeps its normal colour; only a disabled one gets the button face.
  c.Brush().SetColor(Enabled() && !FReadOnly ? Color() : (Enabled() ? Color() : clBtnFace));
  c.FillRect(r);
  TRect frame = r;
  InflateRect(frame, -1, -1);
  // A scrolled line can be wider than the edit; the clip keeps it off the border.
  c.IntersectClipRect(frame);
  c.Font().Assign(Font());
  if (!Enabled()) c.Font().SetColor(clGrayText);
  c.SetBkMode(TRANSPARENT);
  int32_t lineH = c.TextHeight("Wg");
  const std::string& t = Text();
  const bool focused = Focused();
  if (!MultiLine()) {
    const std::string shown = Shown(t);
    PlaceLine(c, shown);
    FLine.Paint(c, shown, FSel, focused, [&](TRect& line, uint32_t, bool) {
      c.TextOut(line.Left, line.Top + (line.Height() - lineH) / 2, shown);
    });
    return;
  }
  const int32_t x = TextRect().Left;
  int32_t y = frame.Top + 1;
  size_t begin = 0;
  // The part after the last break is drawn before the loop ends, so an empty text still gets one
  // pass and can show its caret.
  while (true) {
    size_t end = t.find("\r\n", begin);
    size_t stop = end == std::string::npos ? t.size() : end;
    std::string shown = Shown(std::string_view(t).substr(begin, stop - begin));
    c.TextOut(x, y, shown);
    if (focused) {
      // The part of the selection on this line, or the caret when it stands here.
      const auto first = static_cast<int32_t>(begin), last = static_cast<int32_t>(stop);
      // Clamping cuts the selection to this line. In "ab\r\ncd" with 1 to 5 selected, the first
      // line (0 to 2) gets 1 to 2 and the second (4 to 6) gets 4 to 5. A line outside the
      // selection gets lo equal to hi and no mark.
      const int32_t lo = std::clamp(FSel.Start, first, last), hi = std::clamp(FSel.End(), first, last);
      const bool caretHere = FSel.Length == 0 && FSel.Start >= first && FSel.Start <= last;
      if (lo < hi || caretHere)
        TEditLine::PaintMarks(c, shown, x, y, lineH, lo - first, hi - first, caretHere ? FSel.Start - first : -1,
                              [&] { c.TextOut(x, y, shown); });
    }
    if (end == std::string::npos) break;
    begin = end + 2;
    y += lineH;
  }
}

// ---- TMemo ----------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TCustomEdit(owner) { SetBounds(0, 0, 185, 89); }

// Returns a list built from the text; changing it does not change the memo until it is passed to
// SetLines.
platform::TStringList TMemo::Lines() const {
  platform::TStringList l;
  l.SetText(Text());
  return l;
}

void TMemo::SetLines(const platform::TStringList& lines) {
  std::string t = lines.Text();
  // Drops the line break that ends the joined text, which would otherwise show as an empty last
  // line.
  if (t.size() >= 2) t.resize(t.size() - 2);
  SetText(t);
}

// An empty memo takes the line without a leading break, so adding an empty line to it changes
// nothing.
void TMemo::AddLine(const std::string& line) { SetText(Text().empty() ? line : Text() + "\r\n" + line); }

// ---- TComboBox ------------------------------------------------------------------------

// The list a combo box drops: shown in the box's form below the box, with the
// mouse selecting; it never takes the focus.
class TComboDropList : public TCustomControl {
 public:
  // Measures the items once, when the list is created. FTops gets one entry more than there are
  // items: heights of 16 and 20 give 0, 16, 36, so item i spans FTops[i] to FTops[i + 1].
  TComboDropList(TComboBox* combo) : TCustomControl(combo), FCombo(combo) {
    SetParentColor(false);
    SetColor(clWindow);
    SetControlStyle(ControlStyle() & ~csClickEvents);
    FHot = combo->ItemIndex();
    const int32_t n = combo->Items().Count();
    int32_t y = 0;
    for (int32_t i = 0; i < n; ++i) {
      FTops.push_back(y);
      y += combo->MeasureItem(i);
    }
    FTops.push_back(y);
    FShown = std::min(n, combo->DropDownCount());
  }
  int32_t Hot() const { return FHot; }
  void SetHot(int32_t i) {
    const int32_t n = FCombo->Items().Count();
    if (n == 0) return;
    // An index of -1 becomes 0, so a list opened with nothing chosen highlights its first item.
    FHot = std::clamp(i, 0, n - 1);
    if (FHot < FTop) FTop = FHot;
    // Scrolls down until the highlighted item fits. With items 16 high, three shown (48) and item
    // 4 highlighted, FTop goes from 0 to 2, where 80 - 32 = 48. An item taller than the list stops
    // at the top.
    while (FTop < FHot && FTops[static_cast<size_t>(FHot + 1)] - FTops[static_cast<size_t>(FTop)] > ContentHeight())
      ++FTop;
    Invalidate();
  }
  // The height of DropDownCount items from the first.
  int32_t ContentHeight() const {
    size_t last = static_cast<size_t>(std::min<int32_t>(FShown, static_cast<int32_t>(FTops.size()) - 1));
    // At least one item height, so an empty combo box still drops a visible list.
    return std::max(FCombo->ItemHeight(), FTops[last] - FTops[0]);
  }
  // Subtracts the one-pixel frame and adds the scrolled-off height. With items 16 high and FTop 2,
  // y = 20 becomes 51, which is item 3 (48 to 64). Returns -1 on the top frame and below the last
  // item.
  int32_t ItemAt(int32_t y) const {
    int32_t base = FTops[static_cast<size_t>(FTop)];
    for (size_t i = static_cast<size_t>(FTop); i + 1 < FTops.size(); ++i)
      if (y - 1 + base >= FTops[i] && y - 1 + base < FTops[i + 1]) return static_cast<int32_t>(i);
    return -1;
  }

 protected:
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override {
    int32_t i = ItemAt(y);
    if (i >= 0 && i != FHot) SetHot(i);
    TCustomControl::MouseMove(shift, x, y);
  }
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    // CloseList deletes this list, so the box and the item are fetched first, the base call comes
    // before it, and no member may be used after it. An item of -1 closes without choosing.
    TComboBox* combo = FCombo;
    int32_t i = ItemAt(y);
    TCustomControl::MouseUp(button, shift, x, y);
    if (button == TMouseButton::mbLeft) combo->CloseList(i);  // frees this list
  }
  void Paint() override {
    TCanvas& c = Canvas();
    TRect r = ClientRect();
    c.Brush().SetColor(clWindow);
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.FillRect(r);
    c.Brush().SetColor(clWindowFrame);
    c.FrameRect(r);
    int32_t base = FTops[static_cast<size_t>(FTop)];
    for (size_t i = static_cast<size_t>(FTop); i + 1 < FTops.size(); ++i) {
      TRect item(1, 1 + FTops[i] - base, r.Right - 1, 1 + FTops[i + 1] - base);
      if (item.Top >= r.Bottom - 1) break;
      TOwnerDrawState st = static_cast<int32_t>(i) == FHot ? (odSelected | odFocused) : 0;
      c.Font().Assign(FCombo->Font());
      // Saved for each item, so that neither the clip nor what an owner-draw handler changes on
      // the device context carries over to the next one.
      c.SaveDC();
      c.IntersectClipRect(TRect(1, 1, r.Right - 1, r.Bottom - 1));
      FCombo->DrawItem(c, static_cast<int32_t>(i), item, st);
      c.RestoreDC(-1);
    }
  }

 private:
  TComboBox* FCombo;
  std::vector<int32_t> FTops;
  int32_t FShown = 0;
  int32_t FHot = -1;
  // The first visible item; the list scrolls by whole items.
  int32_t FTop = 0;
};

TComboBox::TComboBox(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  SetBounds(0, 0, 145, 21);
  // Mouse clicks do not count as Click here; Choose calls it when the item changes.
  SetControlStyle(ControlStyle() & ~csClickEvents);
}

TComboBox::~TComboBox() {
  if (FList) {
    TComboDropList* l = FList;
    // Cleared before the delete, so that anything called back while the list goes away finds the
    // box already closed.
    FList = nullptr;
    RemoveFreeNotification(l);
    delete l;
  }
}

void TComboBox::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // The list sits on the form, so it can be destroyed by something other than this box; the
  // pointer must not outlive it.
  if (operation == TOperation::opRemove && component == FList) FList = nullptr;
}

void TComboBox::SetStyle(TComboBoxStyle s) {
  FStyle = s;
  Invalidate();
}

int32_t TComboBox::AddItem(const std::string& text, void* object) {
  int32_t i = FItems.AddObject(text, object);
  ItemsChanged();
  return i;
}

void TComboBox::ClearItems() {
  FItems.Clear();
  FItemIndex = -1;
  ItemsChanged();
}

void TComboBox::ItemsChanged() {
  if (FItemIndex >= FItems.Count()) FItemIndex = -1;
  // Except in the csDropDown style the text mirrors the chosen item. In that style a typed text
  // survives changes to the list.
  if (FStyle != TComboBoxStyle::csDropDown) TCustomControl::SetText(FItemIndex >= 0 ? FItems[FItemIndex] : "");
  Invalidate();
}

void TComboBox::SetSorted(bool v) {
  std::string cur = FItemIndex >= 0 ? FItems[FItemIndex] : std::string();
  void* obj = FItemIndex >= 0 ? FItems.Objects(FItemIndex) : nullptr;
  FItems.SetSorted(v);
  if (FItemIndex >= 0) {
    // Sorting moves the items, so the chosen one is looked up again: by object first, which tells
    // equal texts apart, then by text. Items without an object share a null one, so the first
    // match may be the wrong item, and the text check catches that.
    FItemIndex = FItems.IndexOfObject(obj);
    if (FItemIndex < 0 || FItems[FItemIndex] != cur) FItemIndex = FItems.IndexOf(cur);
  }
  ItemsChanged();
}

// An index out of range means no choice. The csDropDown style then keeps its typed text, while the
// others become empty. No event is raised; Choose does that for the user's choices.
void TComboBox::SetItemIndex(int32_t i) {
  if (i < -1 || i >= FItems.Count()) i = -1;
  FItemIndex = i;
  TCustomControl::SetText(i >= 0 ? FItems[i] : (FStyle == TComboBoxStyle::csDropDown ? Text() : ""));
  FSel.All(Text());
  if (FList) FList->SetHot(i);
  Invalidate();
}

void TComboBox::SetText(const std::string& text) {
  int32_t i = FItems.IndexOf(text);
  if (FStyle != TComboBoxStyle::csDropDown) {
    // Outside the csDropDown style only the text of an existing item is accepted; other text
    // leaves the choice unchanged.
    if (i >= 0) SetItemIndex(i);
    return;
  }
  FItemIndex = i;
  TCustomControl::SetText(text);
  FSel.All(text);
  Invalidate();
}

void TComboBox::SetItemHeight(int32_t h) {
  FItemHeight = std::max(1, h);
  Invalidate();
}

int32_t TComboBox::MeasureItem(int32_t index) {
  int32_t h = FItemHeight;
  if (FStyle == TComboBoxStyle::csOwnerDrawVariable && OnMeasureItem) OnMeasureItem(this, index, h);
  // At least 1, so that item tops in the drop list keep rising and each item has a row that can be
  // hit.
  return std::max(1, h);
}

void TComboBox::DrawItem(TCanvas& c, int32_t index, TRect rect, TOwnerDrawState state) {
  bool owner = FStyle == TComboBoxStyle::csOwnerDrawFixed || FStyle == TComboBoxStyle::csOwnerDrawVariable;
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor((state & odSelected) ? clHighlight : Color());
  c.Font().SetColor((state & odSelected) ? clHighlightText : Font().Color());
  if (owner && OnDrawItem) {
    // The handler draws on this box's canvas.
    TControlCanvas& own = *FCanvas;
    // The box's canvas is bound to the target for the handler's sake and then bound back, since
    // the target may belong to the drop list. The handler also fills the background, as FillRect
    // below is skipped, and gets index -1 when the box is painted with nothing chosen.
    TCanvas* keep = own.BoundDC();
    own.Bind(&c);
    own.Brush().Assign(c.Brush());
    own.Font().Assign(c.Font());
    OnDrawItem(this, index, rect, state);
    own.Bind(keep);
    return;
  }
  c.FillRect(rect);
  if (index >= 0 && index < FItems.Count()) {
    TRect t = rect;
    t.Left += 2;
    c.SetBkMode(TRANSPARENT);
    DrawText(c, FItems[index], t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
}

TRect TComboBox::Inner() const {
  TRect in = ClientRect();
  InflateRect(in, -2, -2);  // the sunken edge
  return in;
}

TRect TComboBox::Button() const {
  const TRect in = Inner();
  return TRect(in.Right - GetSystemMetrics(SM_CXVSCROLL), in.Top, in.Right, in.Bottom);
}

// For a box of 145 by 21 and a scroll bar 16 wide, Inner is (2, 2, 143, 19), the button starts at
// 127 and this is (3, 3, 126, 18).
TRect TComboBox::ItemPart() const {
  const TRect in = Inner();
  return TRect(in.Left + 1, in.Top + 1, Button().Left - 1, in.Bottom - 1);
}

void TComboBox::PlaceLine(TCanvas& c) {
  const TRect item = ItemPart();
  FLine.Place(c, Text(), TRect(item.Left + 1, item.Top, item.Right, item.Bottom), TAlignment::taLeftJustify,
              FMouse.Caret(FSel));
}

int32_t TComboBox::EditPosition(int32_t x) {
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  PlaceLine(c);
  return FLine.PositionAt(c, Text(), x);
}

void TComboBox::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(Enabled() ? Color() : clBtnFace);
  c.FillRect(r);
  TRect in = r;
  DrawEdge(c, in, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  TRect button = Button();
  DrawFrameControl(c, button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (DroppedDown() ? DFCS_PUSHED | DFCS_FLAT : 0) |
                                              (Enabled() ? 0 : DFCS_INACTIVE));
  TRect item = ItemPart();
  // While the list is open the highlight is shown there, not in the box.
  bool focused = Focused() && !DroppedDown();
  TOwnerDrawState st = odComboBoxEdit | (focused ? odSelected | odFocused : 0) | (Enabled() ? 0 : odDisabled);
  c.Font().Assign(Font());
  c.SaveDC();
  c.IntersectClipRect(item);
  if (FStyle == TComboBoxStyle::csDropDown) {
    // The edit part: the text (scrolled to keep the caret in view), its
    // selection and the caret.
    c.Brush().SetColor(Color());
    c.FillRect(item);
    const std::string& t = Text();
    const int32_t h = c.TextHeight("Wg");
    c.SetBkMode(TRANSPARENT);
    PlaceLine(c);
    FLine.Paint(c, t, FSel, Focused(), [&](TRect& line, uint32_t, bool) {
      c.TextOut(line.Left, line.Top + (line.Height() - h) / 2, t);
    });
    // The edit part shows its own selection and caret, so it gets no focus rectangle.
    focused = false;
  } else {
    DrawItem(c, FItemIndex, item, st);
  }
  c.RestoreDC(-1);
  if (focused) {
    c.Brush().SetColor(Color());
    c.DrawFocusRect(item);
  }
}

void TComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (!v) {
    CloseList(-2);
    return;
  }
  TCustomForm* form = ParentForm();
  if (!form) return;
  // Called before the list is built, so a handler can still fill the items that the list's
  // constructor measures.
  if (OnDropDown) OnDropDown(this);
  if (FList || !ParentForm()) return;  // the handler may have dropped it or moved the box
  auto* list = new TComboDropList(this);
  FreeNotification(list);
  // The list is a child of the form while the box may sit in nested parents, so the point goes by
  // way of screen coordinates.
  TPoint at = form->ScreenToClient(ClientToScreen(TPoint(0, Height())));
  // Two more pixels for the frame at the top and bottom.
  list->SetBounds(at.X, at.Y, Width(), list->ContentHeight() + 2);
  list->SetParent(form);
  list->BringToFront();
  FList = list;
  // The constructor sets the highlight without scrolling; this brings the chosen item into view.
  list->SetHot(FItemIndex);
  Invalidate();
}

// A negative index closes without choosing. FList is cleared first, so a nested call returns at
// once, and the list is gone before the handlers run: Click and OnChange from Choose, then
// OnCloseUp.
void TComboBox::CloseList(int32_t chosen) {
  if (!FList) return;
  TComboDropList* l = FList;
  FList = nullptr;
  RemoveFreeNotification(l);
  delete l;
  Invalidate();
  if (chosen >= 0) Choose(chosen);
  if (OnCloseUp) OnCloseUp(this);
}

// The path for choices made by the user. Picking the current item again raises no event.
void TComboBox::Choose(int32_t index) {
  if (index < 0 || index >= FItems.Count() || index == FItemIndex) return;
  SetItemIndex(index);
  Click();
  if (OnChange) OnChange(this);
}

void TComboBox::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    if (OnEditPart(x)) {
      // The edit part: the caret where clicked, a drag or a double click selects.
      if (DroppedDown()) CloseList(-2);
      FMouse.Press(FSel, Text(), EditPosition(x), (shift & ssDouble) != 0);
      Invalidate();
    } else {
      SetDroppedDown(!DroppedDown());
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TComboBox::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (FMouse.Dragging && FMouse.Drag(FSel, EditPosition(x))) Invalidate();
  TCustomControl::MouseMove(shift, x, y);
}

void TComboBox::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == TMouseButton::mbLeft) FMouse.Release();
  TCustomControl::MouseUp(button, shift, x, y);
}

void TComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // VK_F1 + 3 is F4, which opens and closes the list like Alt+Down.
  if ((key == VK_DOWN && (shift & ssAlt)) || key == VK_F1 + 3) {
    SetDroppedDown(!DroppedDown());
    return;
  }
  if (FStyle == TComboBoxStyle::csDropDown) {
    // The edit part takes the caret keys and Delete.
    const std::string& t = Text();
    if (FSel.Move(key, (shift & ssShift) != 0, 0, TEditSelection::Size(t), t)) {
      Invalidate();
      return;
    }
    if (key == VK_DELETE) {
      if (FSel.SelectForDelete(t, true)) EditText("");
      return;
    }
  }
  // With the list open the keys move only its highlight, and Enter makes the choice; with it
  // closed each move chooses an item at once and raises the events.
  int32_t cur = FList ? FList->Hot() : FItemIndex;
  int32_t next = cur;
  switch (key) {
    case VK_UP: next = std::max(0, cur - 1); break;
    case VK_DOWN: next = std::min(FItems.Count() - 1, cur + 1); break;
    case VK_HOME: next = 0; break;
    case VK_END: next = FItems.Count() - 1; break;
    case VK_RETURN:
      if (FList) CloseList(FList->Hot());
      return;
    case VK_ESCAPE:
      if (FList) CloseList(-2);
      return;
    default: return;
  }
  // Without items, VK_DOWN and VK_END would give -1 and the other moves 0, none of them an item.
  if (FItems.Count() == 0) return;
  if (FList)
    FList->SetHot(next);
  else
    Choose(next);
}

void TComboBox::EditText(const std::string& typed) {
  std::string t = Text();
  FSel.Replace(t, typed);
  TEditSelection sel = FSel;
  // Typed text is not tied to an item, even if it equals one. The base SetText is called because
  // the box's own would look for a match and select the whole text.
  FItemIndex = -1;
  TCustomControl::SetText(t);
  FSel = sel;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TComboBox::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  if (FStyle == TComboBoxStyle::csDropDown) {
    if (key == 8 && FSel.SelectForDelete(Text(), false)) EditText("");
    if (key >= 32) EditText(std::string(1, static_cast<char>(CharToCp1252(key))));
    return;
  }
  if (key < 32) return;
  // Letters typed in quick succession spell the start of an item, as in a
  // list box: the first item from the current one that starts with them.
  // One letter (or the same one again) moves on to the next item with it.
  constexpr uint32_t kTypeAheadMs = 1000;
  const uint32_t now = platform::GetTickCount();
  // A pause of more than a second starts a new word.
  if (now - FTypedAt > kTypeAheadMs) FTyped.clear();
  FTypedAt = now;
  const char16_t want = QChar(key).toUpper().unicode();
  FTyped += want;
  const bool sameLetter = std::all_of(FTyped.begin(), FTyped.end(), [&](char16_t c) { return c == want; });
  const int32_t n = FItems.Count();
  // Compares in upper case, as FTyped is stored; an item shorter than the prefix does not match.
  const auto startsWith = [&](int32_t i, const std::u16string& prefix) {
    const std::string& s = FItems[i];
    if (s.size() < prefix.size()) return false;
    for (size_t c = 0; c < prefix.size(); ++c)
      if (QChar(Cp1252ToChar(static_cast<uint8_t>(s[c]))).toUpper().unicode() != prefix[c]) return false;
    return true;
  };
  const auto pick = [&](int32_t i) {
    if (FList)
      FList->SetHot(i);
    else
      Choose(i);
  };
  const int32_t from = FList ? FList->Hot() : FItemIndex;
  if (FTyped.size() > 1 && !sameLetter) {
    // Starts at the current item, so a growing word can stay where it is. With Sage, Salt and
    // Star, S picks Sage, SA keeps it and SAL moves to Salt.
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = ((from < 0 ? 0 : from) + k) % n;
      if (startsWith(i, FTyped)) {
        pick(i);
        return;
      }
    }
    return;  // nothing starts so: the selection stays
  }
  // Starts one past the current item and comes to that item last, so repeating a letter walks
  // through its matches and wraps round. With nothing chosen, from is -1 and the first index tried
  // is 0.
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = (from + k + n) % n;
    if (startsWith(i, std::u16string(1, want))) {
      pick(i);
      return;
    }
  }
}

void TComboBox::DoExit() {
  FTyped.clear();
  // Leaving the box closes the list without choosing the highlighted item.
  CloseList(-2);
  Invalidate();
  TCustomControl::DoExit();
}

void TComboBox::Dispatch(TMessage& m) {
  if (m.Msg == WM_GETDLGCODE) {
    // An open list needs Enter and Escape, which a dialog would otherwise use for its default and
    // cancel buttons.
    m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FList ? DLGC_WANTALLKEYS : 0);
    return;
  }
  // A double click on the button (or the list) is a second press; on the edit part it takes a word.
  if (m.Msg == WM_LBUTTONDBLCLK && !OnEditPart(GET_X_LPARAM(m.LParam))) m.Msg = WM_LBUTTONDOWN;
  TCustomControl::Dispatch(m);
  if (m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS || m.Msg == CM_ENABLEDCHANGED || m.Msg == CM_FONTCHANGED)
    Invalidate();
}

}  // namespace platform::gui
