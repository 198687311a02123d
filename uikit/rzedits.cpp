// The framed edit controls.
#include "uikit/rzedits.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/gui/stdctrls.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

void DrawControlText(const std::string& text, TCanvas& canvas, bool enabled, uint32_t format, TRect& r,
                     const TFont& font) {
  std::string shown = (text == "&" && !(format & DT_NOPREFIX)) ? "& " : text;
  canvas.Font().Assign(font);
  platform::gui::DrawControlText(canvas, shown, r, format, enabled);
}

// ---- Framed edit -----------------------------------------------------------------------

TRzEdit::TRzEdit(TComponent* owner) : TltEdit(owner) {}

void TRzEdit::SetAlignment(TAlignment value) {
  if (value == FAlignment) return;
  FAlignment = value;
  Invalidate();
}

void TRzEdit::SetTextMargin(int32_t value) {
  FTextMargin = std::max(0, value);
  Resize();
  Invalidate();
}

std::u16string TRzEdit::WideText() const { return platform::Cp1252ToUtf16(Text()); }
void TRzEdit::SetWideText(const std::u16string& text) { SetText(platform::Utf16ToCp1252(text)); }

void TRzEdit::Change() { Perform(CN_COMMAND, MAKEWPARAM(0, EN_CHANGE), 0); }

void TRzEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (!FAllowKeyEdit && key == VK_DELETE) {
    TCustomControl::KeyDown(key, shift);
    return;
  }
  TltEdit::KeyDown(key, shift);
}

void TRzEdit::KeyPress(char16_t& key) {
  if (!FAllowKeyEdit) {
    TCustomControl::KeyPress(key);
    return;
  }
  TltEdit::KeyPress(key);
}

void TRzEdit::Resize() {
  TltEdit::Resize();
  bool framed = FFrameVisible && FFrameStyle != 0;
  int32_t inset = framed ? 1 : (HasBorder() ? 2 : 0);
  SetEditRectangle(TRect(inset + 1 + FTextMargin, inset, ClientWidth() - inset - ButtonSpace(), ClientHeight() - inset));
}

void TRzEdit::AdjustHeight() {
  if (!FAutoSize) return;
  TBitmap probe;
  probe.Canvas().Font().Assign(Font());
  int32_t h = probe.Canvas().TextHeight(std::string_view("Wg")) + 6;
  if (h != Height()) SetHeight(h);
}

void TRzEdit::Dispatch(platform::TMessage& m) {
  switch (m.Msg) {
    case CN_COMMAND:
      if (HIWORD(m.WParam) == EN_CHANGE) {
        TltEdit::Change();
        Changed();
      }
      return;
    case CM_AUTOADJUST: AdjustHeight(); return;
    case CM_FONTCHANGED:
      TltEdit::Dispatch(m);
      Perform(CM_AUTOADJUST, 0, 0);
      return;
    default: TltEdit::Dispatch(m); return;
  }
}

void TRzEdit::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  FillRect(canvas, r, Enabled() ? Color() : clBtnFace);
  if (FFrameVisible && FFrameStyle != 0) {
    TRect inner = r;
    DrawFrameBorder(canvas, r, true, inner, 1, FFrameColor, 2);
  } else if (HasBorder()) {
    TRect e = r;
    DrawEdge(canvas, e, EDGE_SUNKEN, BF_RECT);
  }
  if (ButtonSpace() > 0) {
    TRect inner = EditRect();
    PaintButton(canvas, TRect(inner.Right, inner.Top, inner.Right + ButtonSpace(), inner.Bottom));
  }
  // The text, and while focused its selection or the caret.
  canvas.Font().Assign(Font());
  const std::string shown = DisplayText();
  PaintLine([&](TRect& text, uint32_t align, bool selected) {
    TFont font;
    font.Assign(Font());
    if (selected) font.SetColor(clHighlightText);
    DrawControlText(shown, canvas, Enabled(), align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, text, font);
  });
}

// ---- Mask edit -------------------------------------------------------------------------

bool TRzMaskEdit::Fits(char16_t ch, int32_t pos) const {
  if (FEditMask.empty()) return true;
  if (pos < 0 || pos >= static_cast<int32_t>(FEditMask.size())) return false;
  auto c = static_cast<unsigned char>(ch < 256 ? ch : '?');
  switch (FEditMask[static_cast<size_t>(pos)]) {
    case '0': return std::isdigit(c) != 0;
    case '9': return std::isdigit(c) != 0 || c == ' ';
    case 'L': case 'l': return std::isalpha(c) != 0;
    case 'A': case 'a': return std::isalnum(c) != 0;
    case 'C': case 'c': return true;
    default: return ch == static_cast<unsigned char>(FEditMask[static_cast<size_t>(pos)]);
  }
}

void TRzMaskEdit::KeyPress(char16_t& key) {
  if (key >= 32 && !FEditMask.empty()) {
    int32_t pos = SelStart();
    // Literals at the caret are taken over as they are.
    while (pos < static_cast<int32_t>(FEditMask.size()) && std::string("09LlAaCc").find(FEditMask[static_cast<size_t>(pos)]) == std::string::npos &&
           key != static_cast<unsigned char>(FEditMask[static_cast<size_t>(pos)])) {
      char16_t literal = static_cast<unsigned char>(FEditMask[static_cast<size_t>(pos)]);
      TRzEdit::KeyPress(literal);
      ++pos;
    }
    if (!Fits(key, pos)) {
      key = 0;
      return;
    }
  }
  TRzEdit::KeyPress(key);
}

// ---- Button edit -----------------------------------------------------------------------

void TRzButtonEdit::ButtonClick() {
  if (OnButtonClick) OnButtonClick(this);
}

void TRzButtonEdit::PaintButton(TCanvas& canvas, const TRect& r) {
  TRect b = r;
  FillRect(canvas, b, clBtnFace);
  DrawEdge(canvas, b, FButtonDown ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  canvas.Font().Assign(Font());
  canvas.Font().SetColor(Enabled() ? clBtnText : clGrayText);
  int32_t oldMode = canvas.SetBkMode(TRANSPARENT);
  DrawText(canvas, std::string("..."), b, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  canvas.SetBkMode(oldMode);
}

void TRzButtonEdit::Dispatch(platform::TMessage& m) {
  if (m.Msg == WM_LBUTTONDOWN && OverButton(GET_X_LPARAM(m.LParam))) {
    TRzEdit::Dispatch(m);
    FButtonDown = true;
    Invalidate();
    return;
  }
  if (m.Msg == WM_LBUTTONUP && FButtonDown) {
    TRzEdit::Dispatch(m);
    FButtonDown = false;
    Invalidate();
    if (OverButton(GET_X_LPARAM(m.LParam))) ButtonClick();
    return;
  }
  TRzEdit::Dispatch(m);
}

// ---- The other pack's button edit --------------------------------------------------------

TEditBtn::TEditBtn(TComponent* owner) : TltEdit(owner) {}

std::u16string TEditBtn::WideText() const { return platform::Cp1252ToUtf16(Text()); }
void TEditBtn::SetWideText(const std::u16string& text) { SetText(platform::Utf16ToCp1252(text)); }

void TEditBtn::Paint() {
  TltEdit::Paint();
  TRect r = EditRect();
  TRect b(r.Right, r.Top, r.Right + FButtonWidth, r.Bottom);
  FillRect(Canvas(), b, clBtnFace);
  DrawEdge(Canvas(), b, EDGE_RAISED, BF_RECT | BF_ADJUST);
  DrawTriangle(Canvas(), b.Left + (b.Width() - 7) / 2, b.Top + (b.Height() - 4) / 2, 7, false,
               Enabled() ? clBtnText : clGrayText);
}

void TEditBtn::Dispatch(platform::TMessage& m) {
  if (m.Msg == WM_LBUTTONUP && OverButton(GET_X_LPARAM(m.LParam))) {
    TltEdit::Dispatch(m);
    if (OnClickBtn) OnClickBtn(this);
    return;
  }
  TltEdit::Dispatch(m);
}

// ---- Numeric edit ------------------------------------------------------------------------

TRzNumericEdit::TRzNumericEdit(TComponent* owner) : TRzEdit(owner) {
  FFormats = platform::LocaleFormatSettings();
  SetAlignment(TAlignment::taRightJustify);
  TCustomControl::SetText("0");
}

std::string TRzNumericEdit::Plain(double value) const {
  return platform::Utf8ToCp1252(platform::FloatToStr(value, FFormats));
}

double TRzNumericEdit::Value() const {
  double v = 0;
  return platform::TryStrToFloat(platform::Cp1252ToUtf8(Text()), v, FFormats) ? v : 0;
}

void TRzNumericEdit::SetValue(double value) { SetText(Plain(value)); }

void TRzNumericEdit::KeyPress(char16_t& key) {
  if (key >= 32) {
    bool digit = key >= u'0' && key <= u'9';
    bool separator = key == static_cast<unsigned char>(FFormats.DecimalSeparator) &&
                     (Text().find(FFormats.DecimalSeparator) == std::string::npos ||
                      SelText().find(FFormats.DecimalSeparator) != std::string::npos);
    bool minus = key == u'-' && SelStart() == 0 && Text().find('-') == std::string::npos;
    if (!digit && !separator && !minus) {
      key = 0;
      return;
    }
  }
  TRzEdit::KeyPress(key);
}

void TRzNumericEdit::EnterValue() {
  FEnterValue = Value();
  TCustomControl::SetText(Plain(FEnterValue));
  Invalidate();
}

void TRzNumericEdit::ExitValue() {
  if (!InRange()) {
    if (CanFocus()) SetFocus();
    return;
  }
  size_t dot = FDisplayFormat.find('.');
  if (dot != std::string::npos) {
    auto decimals = static_cast<int>(
        std::count(FDisplayFormat.begin() + static_cast<std::ptrdiff_t>(dot), FDisplayFormat.end(), '0'));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, Value());
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', FFormats.DecimalSeparator);
    TCustomControl::SetText(s);
  } else {
    TCustomControl::SetText(Plain(Value()));
  }
  Invalidate();
}

void TRzNumericEdit::Dispatch(platform::TMessage& m) {
  if (m.Msg == CM_ENTER) {
    EnterValue();
    TRzEdit::Dispatch(m);
    return;
  }
  if (m.Msg == CM_EXIT) {
    ExitValue();
    TRzEdit::Dispatch(m);
    return;
  }
  TRzEdit::Dispatch(m);
}

// ---- Date or time edit -------------------------------------------------------------------

TRzDateTimeEdit::TRzDateTimeEdit(TComponent* owner) : TRzButtonEdit(owner) {
  FFormats = platform::LocaleFormatSettings();
}

TRzDateTimeEdit::~TRzDateTimeEdit() {
  FCalendar.reset();
  FClock.reset();
}

bool TRzDateTimeEdit::ValidText() const {
  double v = 0;
  std::string s = platform::Cp1252ToUtf8(Text());
  if (s.empty()) return false;
  return FEditType == etDate ? platform::TryStrToDate(s, v, FFormats) : platform::TryStrToTime(s, v, FFormats);
}

double TRzDateTimeEdit::Date() const {
  double v = 0;
  std::string s = platform::Cp1252ToUtf8(Text());
  bool ok = !s.empty() &&
            (FEditType == etDate ? platform::TryStrToDate(s, v, FFormats) : platform::TryStrToTime(s, v, FFormats));
  return ok ? v : 0;
}

void TRzDateTimeEdit::SetDate(double value) {
  std::string s = FEditType == etDate ? platform::DateToStr(value, FFormats) : platform::TimeToStr(value, FFormats);
  SetText(platform::Utf8ToCp1252(s));
}

bool TRzDateTimeEdit::DroppedDown() const {
  return (FCalendar && FCalendar->Visible()) || (FClock && FClock->Visible());
}

void TRzDateTimeEdit::Picked(double value) {
  CloseUp();
  SetModified(true);
  SetDate(value);
  DatePicked();
}

void TRzDateTimeEdit::DropDown() {
  if (ReadOnly() || DroppedDown()) return;
  TCustomControl* popup = nullptr;
  if (FEditType == etDate) {
    if (!FCalendar) {
      FCalendar = std::make_unique<TltCalendar>(nullptr);
      FCalendar->OnPick = [this](TObject*, double v) { Picked(v); };
      FCalendar->OnCancel = [this](TObject*) { CloseUp(); };
      FreeNotification(FCalendar.get());
    }
    FCalendar->SetDate(ValidText() ? Date() : std::floor(platform::Date()));
    popup = FCalendar.get();
  } else {
    if (!FClock) {
      FClock = std::make_unique<TltClock>(nullptr);
      FClock->OnPick = [this](TObject*, double v) { Picked(v); };
      FClock->OnCancel = [this](TObject*) { CloseUp(); };
      FreeNotification(FClock.get());
    }
    FClock->SetTime(Date());
    popup = FClock.get();
  }
  popup->SetVisible(false);
  if (Parent()) popup->SetParent(Parent());
  popup->SetLeft(Left());
  popup->SetTop(Top() + Height());
  popup->SetVisible(true);
  popup->BringToFront();
}

void TRzDateTimeEdit::Notification(TComponent* component, TOperation operation) {
  TRzButtonEdit::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == FCalendar.get()) (void)FCalendar.release();
  if (component == FClock.get()) (void)FClock.release();
}

void TRzDateTimeEdit::CloseUp() {
  if (FCalendar) FCalendar->SetVisible(false);
  if (FClock) FClock->SetVisible(false);
}

void TRzDateTimeEdit::PaintButton(TCanvas& canvas, const TRect& r) {
  DrawEditorBox(canvas, r, 0, 0, clBtnFace, Enabled(), DroppedDown(), false);
}

void TRzDateTimeEdit::ButtonClick() {
  TRzButtonEdit::ButtonClick();
  if (DroppedDown())
    CloseUp();
  else
    DropDown();
}

}  // namespace uikit
