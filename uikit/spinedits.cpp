// The kit's number and time spin edits.
#include "uikit/spinedits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/gui/winapi.h"
#include "uikit/drawing.h"
#include "uikit/strings.h"

namespace uikit {

using namespace platform::gui;

namespace {
const std::string kAmPmLetters = "AMPM";
}  // namespace

// ---- Common part -----------------------------------------------------------------------

TRzCustomSpinEdit::TRzCustomSpinEdit(TComponent* owner)
    : TltEdit(owner), FFrameColor(clBtnShadow), FFormats(platform::LocaleFormatSettings()) {
  SetBounds(0, 0, 65, 21);
}

void TRzCustomSpinEdit::SetAlignment(TAlignment value) {
  if (value == FAlignment) return;
  FAlignment = value;
  Invalidate();
}

void TRzCustomSpinEdit::SetFormats(const platform::TFormatSettings& value) {
  FFormats = value;
  ShowValue();
}

TRect TRzCustomSpinEdit::UpButtonRect() const {
  TRect r = ClientRect();
  int32_t inset = HasBorder() ? 2 : 0;
  return TRect(r.Right - inset - ButtonWidth, r.Top + inset, r.Right - inset, r.Top + r.Height() / 2);
}

TRect TRzCustomSpinEdit::DownButtonRect() const {
  TRect r = ClientRect();
  TRect up = UpButtonRect();
  int32_t inset = HasBorder() ? 2 : 0;
  return TRect(up.Left, up.Bottom, up.Right, r.Bottom - inset);
}

void TRzCustomSpinEdit::ButtonClick(TSpinButton button) {
  Step(button);
  SetModified(true);
  if (OnButtonClick) OnButtonClick(this, button);
  if (OnChanged) OnChanged(this);
}

void TRzCustomSpinEdit::Beep() { MessageBeep(0); }

void TRzCustomSpinEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if ((key == VK_UP || key == VK_DOWN) && FAllowArrowKeyEdit) {
    TCustomControl::KeyDown(key, shift);
    if (key == 0) return;
    ButtonClick(key == VK_UP ? TSpinButton::sbUp : TSpinButton::sbDown);
    return;
  }
  if (key == VK_DELETE && (!FAllowKeyEdit || ReadOnly())) {
    TCustomControl::KeyDown(key, shift);
    return;
  }
  TltEdit::KeyDown(key, shift);
}

void TRzCustomSpinEdit::KeyPress(char16_t& key) {
  bool edits = key == 8 || key >= 32;
  if (key == 13) {
    if (FBeepOnReturn) Beep();
    key = 0;
  } else if (edits && (!FAllowKeyEdit || (key != 8 && !AcceptsChar(key)))) {
    Beep();
    key = 0;
  }
  TltEdit::KeyPress(key);
}

void TRzCustomSpinEdit::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TltEdit::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !Enabled() || ReadOnly()) return;
  TPoint p(x, y);
  if (PtInRect(UpButtonRect(), p))
    ButtonClick(TSpinButton::sbUp);
  else if (PtInRect(DownButtonRect(), p))
    ButtonClick(TSpinButton::sbDown);
}

void TRzCustomSpinEdit::Resize() {
  TltEdit::Resize();
  TRect r = EditRect();
  r.Right = UpButtonRect().Left - 1;
  SetEditRectangle(r);
}

void TRzCustomSpinEdit::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  FillRect(canvas, r, Enabled() ? Color() : clBtnFace);
  if (FFrameVisible) {
    TRect inner;
    DrawFrameBorder(canvas, r, true, inner, 1, FFrameColor, 2);
  } else if (HasBorder()) {
    DrawEdge(canvas, r, EDGE_SUNKEN, BF_RECT);
  }
  canvas.Font().Assign(Font());
  if (!Enabled()) canvas.Font().SetColor(clGrayText);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  const std::string shown = DisplayText();
  PaintLine([&](TRect& text, uint32_t align, bool) {
    DrawText(canvas, shown, text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  });
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  DrawEditorFrame(0, canvas, UpButtonRect(), clBtnFace, false, false, ArrowUp);
  DrawEditorFrame(0, canvas, DownButtonRect(), clBtnFace, false, false, ArrowDown);
}

// ---- Number ----------------------------------------------------------------------------

TRzSpinEdit::TRzSpinEdit(TComponent* owner) : TRzCustomSpinEdit(owner) { ShowValue(); }

double TRzSpinEdit::Clamped(double value) const {
  return FCheckRange && FMax > FMin ? std::clamp(value, FMin, FMax) : value;
}

void TRzSpinEdit::SetValue(double value) {
  FValue = Clamped(value);
  ShowValue();
}

void TRzSpinEdit::SetRange(double min, double max) {
  FMin = min;
  FMax = max;
}

void TRzSpinEdit::ShowValue() { TltEdit::SetText(platform::FloatToStr(FValue, Formats())); }

void TRzSpinEdit::Change() {
  double v = 0;
  if (platform::TryStrToFloat(Text(), v, Formats())) FValue = v;
  TRzCustomSpinEdit::Change();
}

void TRzSpinEdit::Step(TSpinButton button) {
  double v = FValue + (button == TSpinButton::sbUp ? FIncrement : -FIncrement);
  // The buttons stay within Min..Max whenever a range is given.
  if (FMax > FMin) v = std::clamp(v, FMin, FMax);
  FValue = v;
  ShowValue();
}

bool TRzSpinEdit::AcceptsChar(char16_t ch) const {
  return (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'+' ||
         ch == static_cast<char16_t>(static_cast<unsigned char>(Formats().DecimalSeparator));
}

// ---- Time ------------------------------------------------------------------------------

TRzTimeSpinEdit::TRzTimeSpinEdit(TComponent* owner)
    : TRzCustomSpinEdit(owner), FTimeDisplay(Is24HourTimeFormat() ? TTimeDisplay::td24Hour : TTimeDisplay::td12Hour) {
  SetBounds(0, 0, 80, 21);
  ShowValue();
}

std::string TRzTimeSpinEdit::FormatValue(platform::TDateTime value) const {
  const platform::TFormatSettings& fs = Formats();
  std::string sep(1, fs.TimeSeparator);
  bool twelve = FTimeDisplay == TTimeDisplay::td12Hour;
  std::string format = std::string(twelve ? "h" : "hh") + sep + "nn";
  if (FShowSeconds) format += sep + "ss";
  if (!twelve) return platform::FormatDateTime(format, value);
  // The 12-hour clock with the locale's markers in place of AM and PM.
  std::string out = platform::FormatDateTime(format + " ampm", value);
  bool pm = out.size() >= 2 && out.compare(out.size() - 2, 2, "PM") == 0;
  const std::string& marker = pm ? fs.TimePMString : fs.TimeAMString;
  if (!marker.empty()) out = out.substr(0, out.size() - 2) + marker;
  return out;
}

void TRzTimeSpinEdit::ShowValue() {
  // The shown text may drop the seconds; the value keeps them.
  FShowing = true;
  TltEdit::SetText(FormatValue(FValue));
  FShowing = false;
}

void TRzTimeSpinEdit::SetValue(platform::TDateTime value) {
  FValue = value - std::floor(value);
  ShowValue();
}

void TRzTimeSpinEdit::SetTimeDisplay(TTimeDisplay value) {
  if (value == FTimeDisplay) return;
  FTimeDisplay = value;
  ShowValue();
}

void TRzTimeSpinEdit::SetShowSeconds(bool value) {
  if (value == FShowSeconds) return;
  FShowSeconds = value;
  ShowValue();
}

void TRzTimeSpinEdit::Change() {
  platform::TDateTime v = 0;
  if (!FShowing && platform::TryStrToTime(Text(), v, Formats())) FValue = v - std::floor(v);
  TRzCustomSpinEdit::Change();
}

bool TRzTimeSpinEdit::CanChange(platform::TDateTime value) {
  bool allow = true;
  if (OnChanging) OnChanging(this, value, allow);
  return allow;
}

void TRzTimeSpinEdit::Step(TSpinButton button) {
  // The field of the caret: hours before the first separator, then minutes,
  // then seconds; after the digits the AM/PM half.
  const std::string& text = Text();
  size_t caret = std::min<size_t>(static_cast<size_t>(std::max(0, SelStart())), text.size());
  size_t blank = text.find(' ');
  double unit = 1.0 / 24;
  if (FTimeDisplay == TTimeDisplay::td12Hour && blank != std::string::npos && caret > blank) {
    unit = 0.5;
  } else {
    int fields = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(caret),
                                             Formats().TimeSeparator));
    if (fields == 1) unit = 1.0 / (24 * 60);
    if (fields >= 2) unit = FShowSeconds ? 1.0 / (24 * 60 * 60) : 1.0 / (24 * 60);
  }
  double v = FValue + (button == TSpinButton::sbUp ? unit : -unit);
  // Whole seconds, wrapped round midnight.
  v = std::round(v * 86400.0) / 86400.0;
  v -= std::floor(v);
  if (v >= 1.0) v = 0;
  if (!CanChange(v)) return;
  FValue = v;
  int32_t keep = SelStart();
  ShowValue();
  SetSelStart(keep);
}

bool TRzTimeSpinEdit::AcceptsChar(char16_t ch) const {
  if ((ch >= u'0' && ch <= u'9') || ch == u' ') return true;
  if (ch == static_cast<char16_t>(static_cast<unsigned char>(Formats().TimeSeparator))) return true;
  if (FTimeDisplay != TTimeDisplay::td12Hour) return false;
  // The letters of the AM/PM markers.
  char16_t up = ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
  for (const std::string* s : {&Formats().TimeAMString, &Formats().TimePMString, &kAmPmLetters})
    for (char c : *s)
      if (static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c))) == up) return true;
  return false;
}

}  // namespace uikit
