// The kit's calendar, clock and date/time picker.
#include "uikit/datetimepicker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/datetime.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "uikit/drawing.h"

namespace uikit {

using namespace platform::gui;

namespace {
// Pixel sizes of the month grid, shared by painting and hit testing. With the two-pixel margins,
// the calendar is 7 * 22 + 4 = 158 wide and 20 + 16 + 6 * 22 + 4 = 172 high.
constexpr int32_t kHeader = 20, kWeekRow = 16, kCell = 22;

void Parts(double date, int32_t& y, int32_t& m, int32_t& d) {
  uint16_t yy = 0, mm = 0, dd = 0;
  platform::DecodeDate(date, yy, mm, dd);
  y = yy, m = mm, d = dd;
}

// Clamps instead of wrapping, so callers may pass a day that the target month lacks: 31 February
// 2024 becomes the 29th. Year and month are clamped first because the day's limit is looked up
// from them.
double MakeDate(int32_t y, int32_t m, int32_t d) {
  y = std::clamp(y, 1, 9999);
  m = std::clamp(m, 1, 12);
  d = std::clamp<int32_t>(d, 1, platform::DaysInMonth(static_cast<uint16_t>(y), static_cast<uint16_t>(m)));
  return platform::EncodeDate(static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d));
}

void TimeParts(double t, int32_t& h, int32_t& n, int32_t& s) {
  uint16_t hh = 0, nn = 0, ss = 0, ms = 0;
  platform::DecodeTime(t, hh, nn, ss, ms);
  h = hh, n = nn, s = ss;
}

// Wraps each part on its own, with no carry: minute 60 becomes 0 and leaves the hour alone, and
// hour -1 becomes ((-1 % 24) + 24) % 24 = 23. A caller that wants a carry must change the hour
// itself. Milliseconds are dropped.
double MakeTime(int32_t h, int32_t n, int32_t s) {
  return platform::EncodeTime(static_cast<uint16_t>(((h % 24) + 24) % 24), static_cast<uint16_t>(((n % 60) + 60) % 60),
                              static_cast<uint16_t>(((s % 60) + 60) % 60), 0);
}
}  // namespace

// ---- Pick controls ---------------------------------------------------------------------

TltPickControl::TltPickControl(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetColor(clWindow);
}

// The key counts as taken even when no handler is assigned, so the calling KeyDown still clears
// it.
bool TltPickControl::PickKey(uint16_t key, double value) {
  if (key == VK_RETURN) {
    if (OnPick) OnPick(this, value);
  } else if (key == VK_ESCAPE) {
    if (OnCancel) OnCancel(this);
  } else {
    return false;
  }
  return true;
}

// ---- Calendar --------------------------------------------------------------------------

TltCalendar::TltCalendar(TComponent* owner) : TltPickControl(owner) {
  SetBounds(0, 0, 7 * kCell + 4, kHeader + kWeekRow + 6 * kCell + 4);
  // FDate holds whole days. Paint relies on this when it finds the selected day with an exact
  // comparison.
  FDate = std::floor(platform::Date());
}

void TltCalendar::SetDate(double value) {
  FDate = std::floor(value);
  Invalidate();
}

// Works back from the first of FDate's month by its weekday, counted from Sunday as 1. A month
// that starts on a Wednesday (4) begins the grid three days earlier; one that starts on a Sunday
// fills the first cell.
double TltCalendar::FirstShownDay() const {
  int32_t y, m, d;
  Parts(FDate, y, m, d);
  double first = MakeDate(y, m, 1);
  return first - (platform::DayOfWeek(first) - 1);
}

TRect TltCalendar::DayRect(double day) const {
  auto index = static_cast<int32_t>(std::floor(day) - FirstShownDay());
  // The view holds six weeks of seven days, enough for six leading days plus 31. Days outside it
  // get an empty rectangle.
  if (index < 0 || index >= 42) return {};
  int32_t x = 2 + (index % 7) * kCell, y = 2 + kHeader + kWeekRow + (index / 7) * kCell;
  return TRect(x, y, x + kCell, y + kCell);
}

TRect TltCalendar::PrevRect() const { return TRect(2, 2, 2 + kHeader, 2 + kHeader); }
TRect TltCalendar::NextRect() const { return TRect(ClientWidth() - 2 - kHeader, 2, ClientWidth() - 2, 2 + kHeader); }

void TltCalendar::AddMonths(int32_t months) {
  int32_t y, m, d;
  Parts(FDate, y, m, d);
  // Counts months from zero so that division carries the year: January 2024 less one is 2024 * 12
  // + 0 - 1 = 24287, which gives year 2023 and 11 + 1 = December. MakeDate then shortens the day,
  // so 31 March plus one month is 30 April.
  int32_t total = y * 12 + (m - 1) + months;
  SetDate(MakeDate(total / 12, total % 12 + 1, d));
}

void TltCalendar::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillRect(c, r, clWindow);
  FrameRect(c, r, clWindowFrame);
  c.Font().Assign(Font());
  // Text must not paint its own background, or it would cover the header and the highlight already
  // filled. The solid style is put back at the end.
  c.Brush().SetStyle(TBrushStyle::bsClear);
  TRect head(2, 2, r.Right - 2, 2 + kHeader);
  FillRect(c, head, clBtnFace);
  std::string title = platform::FormatDateTime("mmmm yyyy", FDate);
  DrawText(c, title, head, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  TRect prev = PrevRect(), next = NextRect();
  DrawText(c, std::string("<"), prev, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  DrawText(c, std::string(">"), next, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  static const char* const kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  for (int32_t i = 0; i < 7; ++i) {
    TRect cell(2 + i * kCell, 2 + kHeader, 2 + (i + 1) * kCell, 2 + kHeader + kWeekRow);
    DrawText(c, std::string(kDays[i]), cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  int32_t y, m, d;
  Parts(FDate, y, m, d);
  double first = FirstShownDay();
  for (int32_t i = 0; i < 42; ++i) {
    double day = first + i;
    int32_t dy, dm, dd;
    Parts(day, dy, dm, dd);
    TRect cell = DayRect(day);
    // Both sides are whole day numbers, so comparing doubles for equality is exact here.
    bool selected = day == FDate;
    if (selected) FillRect(c, cell, clHighlight);
    // Days of the neighbouring months are shown in grey but can still be clicked.
    c.Font().SetColor(selected ? clHighlightText : (dm == m ? clWindowText : clGrayText));
    DrawText(c, std::to_string(dd), cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  c.Brush().SetStyle(TBrushStyle::bsSolid);
}

void TltCalendar::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  TPoint p(x, y);
  // The header arrows only turn the month; OnPick does not fire for them.
  if (PrevRect().Contains(p)) return AddMonths(-1);
  if (NextRect().Contains(p)) return AddMonths(1);
  // The grid's start is taken before SetDate, because picking a grey day moves FDate to another
  // month and with it the whole grid.
  double first = FirstShownDay();
  for (int32_t i = 0; i < 42; ++i)
    if (DayRect(first + i).Contains(p)) {
      SetDate(first + i);
      if (OnPick) OnPick(this, FDate);
      return;
    }
}

void TltCalendar::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  switch (key) {
    case VK_LEFT: SetDate(FDate - 1); break;
    case VK_RIGHT: SetDate(FDate + 1); break;
    case VK_UP: SetDate(FDate - 7); break;
    case VK_DOWN: SetDate(FDate + 7); break;
    case VK_PRIOR: AddMonths(-1); break;
    case VK_NEXT: AddMonths(1); break;
    default:
      // Keys that PickKey refuses return here with key untouched; the handled ones fall through
      // and are cleared to zero.
      if (!PickKey(key, FDate)) return;
  }
  key = 0;
}

// ---- Clock -----------------------------------------------------------------------------

TltClock::TltClock(TComponent* owner) : TltPickControl(owner) {
  SetBounds(0, 0, 120, 136);
}

// Keeps the fraction of the day, so a full date and time may be passed. Neither this nor a key
// that moves the hands fires OnPick.
void TltClock::SetTime(double value) {
  FTime = value - std::floor(value);
  Invalidate();
}

void TltClock::SetParts(int32_t hour, int32_t minute, int32_t second) { SetTime(MakeTime(hour, minute, second)); }

void TltClock::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillRect(c, r, clWindow);
  FrameRect(c, r, clWindowFrame);
  // The lowest 16 pixels are kept for the digital time. At the initial 120 by 136 this gives size
  // 112, radius 56 and a centre at (60, 60). MouseDown repeats the same geometry, so the two must
  // change together.
  int32_t size = std::min(r.Width(), r.Height() - 16) - 8;
  int32_t cx = r.Width() / 2, cy = 4 + size / 2, radius = size / 2;
  c.Pen().SetColor(clWindowText);
  c.Brush().SetColor(clWindow);
  c.Ellipse(TRect(cx - radius, cy - radius, cx + radius, cy + radius));
  for (int32_t i = 0; i < 12; ++i) {
    // Angles run clockwise from twelve o'clock, so sine gives x and cosine gives y, subtracted
    // because y grows downwards.
    double a = i * M_PI / 6;
    c.MoveTo(cx + static_cast<int32_t>(std::sin(a) * (radius - 4)), cy - static_cast<int32_t>(std::cos(a) * (radius - 4)));
    c.LineTo(cx + static_cast<int32_t>(std::sin(a) * (radius - 1)), cy - static_cast<int32_t>(std::cos(a) * (radius - 1)));
  }
  int32_t h, n, s;
  TimeParts(FTime, h, n, s);
  // The hour hand moves on with the minutes: at 3:30 it stands at 3.5 * 30 = 105 degrees.
  double hourAngle = ((h % 12) + n / 60.0) * M_PI / 6, minuteAngle = n * M_PI / 30;
  c.MoveTo(cx, cy);
  c.LineTo(cx + static_cast<int32_t>(std::sin(hourAngle) * radius * 0.5),
           cy - static_cast<int32_t>(std::cos(hourAngle) * radius * 0.5));
  c.MoveTo(cx, cy);
  c.LineTo(cx + static_cast<int32_t>(std::sin(minuteAngle) * radius * 0.85),
           cy - static_cast<int32_t>(std::cos(minuteAngle) * radius * 0.85));
  c.Font().Assign(Font());
  c.Brush().SetStyle(TBrushStyle::bsClear);
  TRect digits(2, r.Bottom - 16, r.Right - 2, r.Bottom - 2);
  DrawText(c, platform::FormatDateTime("hh:nn", FTime), digits, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  c.Brush().SetStyle(TBrushStyle::bsSolid);
}

void TltClock::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  int32_t size = std::min(ClientWidth(), ClientHeight() - 16) - 8;
  int32_t cx = ClientWidth() / 2, cy = 4 + size / 2, radius = size / 2;
  // dy is flipped so that up is positive. Clicks outside the face, such as on the digits, are
  // ignored.
  double dx = x - cx, dy = cy - y, dist = std::hypot(dx, dy);
  if (dist > radius) return;
  // The arguments are swapped from the usual order so that zero is at twelve and the angle grows
  // clockwise. The left half comes out negative and is moved up by a full turn.
  double angle = std::atan2(dx, dy);
  if (angle < 0) angle += 2 * M_PI;
  int32_t h, n, s;
  TimeParts(FTime, h, n, s);
  if (dist < radius / 2.0) {
    // Rounds to the nearest hour mark; 350 degrees gives 11.67, rounded to 12, and the remainder
    // turns that into 0. Adding 12 for an afternoon time keeps the half of the day.
    auto hour = static_cast<int32_t>(std::lround(angle / (M_PI / 6))) % 12;
    SetParts((h >= 12 ? 12 : 0) + hour, n, 0);
  } else {
    // Rounds to the nearest five-minute mark: 100 degrees is 16.7 minutes, or 3.3 marks, which
    // gives 15. Just short of twelve o'clock it rounds to 60, which becomes 0.
    auto minute = static_cast<int32_t>(std::lround(angle / (M_PI / 30) / 5) * 5) % 60;
    SetParts(h, minute, 0);
  }
  if (OnPick) OnPick(this, FTime);
}

void TltClock::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  int32_t h, n, s;
  TimeParts(FTime, h, n, s);
  switch (key) {
    case VK_LEFT: SetParts(h - 1, n, s); break;
    case VK_RIGHT: SetParts(h + 1, n, s); break;
    // MakeTime does not carry, so the hour is stepped here: Up at 10:59 passes hour 11 and minute
    // 60, giving 11:00. Down at 0:00 passes -1 and -1, giving 23:59.
    case VK_UP: SetParts(n == 59 ? h + 1 : h, n + 1, s); break;
    case VK_DOWN: SetParts(n == 0 ? h - 1 : h, n - 1, s); break;
    default:
      if (!PickKey(key, FTime)) return;
  }
  key = 0;
}

// ---- Picker ----------------------------------------------------------------------------

TltDateTimePicker::TltDateTimePicker(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 186, 21);
  SetTabStop(true);
  SetColor(clWindow);
  // Formats and date must be set before Rebuild, which derives the text and the fields from them.
  FFormats = platform::LocaleFormatSettings();
  FDate = std::floor(platform::Date());
  Rebuild();
}

// The calendar goes while the picker's other members are still alive. reset clears the pointer
// before deleting, so a removal notice arriving meanwhile does not match in Notification.
TltDateTimePicker::~TltDateTimePicker() { FCalendar.reset(); }

void TltDateTimePicker::SetKind(TKind value) {
  FKind = value;
  FCurrent = 0;
  Rebuild();
}

// A change from code rebuilds the text but neither sets FUserChanged nor runs OnChange; that is
// left to UserValue.
void TltDateTimePicker::SetDate(double value) {
  FDate = std::floor(value);
  Rebuild();
}

void TltDateTimePicker::SetTime(double value) {
  FTime = value - std::floor(value);
  Rebuild();
}

void TltDateTimePicker::SetFormats(const platform::TFormatSettings& value) {
  FFormats = value;
  Rebuild();
}

void TltDateTimePicker::SetShowCheckbox(bool value) {
  FShowCheckbox = value;
  Invalidate();
}

void TltDateTimePicker::SetChecked(bool value) {
  FChecked = value;
  Invalidate();
}

void TltDateTimePicker::SetCurrentField(int32_t index) {
  // Without fields the upper bound below would be -1, and clamp needs its bounds in order.
  if (FFields.empty()) return;
  FCurrent = std::clamp<int32_t>(index, 0, FieldCount() - 1);
  // Digits typed so far belong to the field being left, so the next digit starts a new number.
  FTyped.clear();
  Invalidate();
}

// The text and its fields: digit runs (and the AM/PM mark) in the order the
// format names them.
void TltDateTimePicker::Rebuild() {
  std::string text = FKind == dtkDate ? platform::DateToStr(FDate, FFormats) : platform::TimeToStr(FTime, FFormats);
  // In this code page each character is one byte, so the field offsets below are both character
  // and byte positions.
  text = platform::Utf8ToCp1252(text);
  std::string format = FKind == dtkDate ? FFormats.ShortDateFormat : FFormats.LongTimeFormat;
  // Collects each part letter once, in order of first appearance: "dd/mm/yyyy" gives "dmy". An a
  // counts only where it begins an am mark.
  std::string order;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (c == 'a' && format.compare(i, 2, "am") != 0 && format.compare(i, 2, "AM") != 0) continue;
    if (std::string("dmyhnsa").find(c) != std::string::npos && order.find(c) == std::string::npos) order += c;
  }
  FFields.clear();
  // Walks the text and the order side by side. For "05/03/2024" with "dmy" the fields are d at 0
  // with length 2, m at 3 with length 2 and y at 6 with length 4; separators are stepped over.
  size_t i = 0, next = 0;
  while (i < text.size() && next < order.size()) {
    bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    bool alpha = std::isalpha(static_cast<unsigned char>(text[i])) != 0;
    if (!digit && !alpha) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && (digit ? std::isdigit(static_cast<unsigned char>(text[i]))
                                     : std::isalpha(static_cast<unsigned char>(text[i]))))
      ++i;
    char part = order[next];
    // A run of letters that is not the AM/PM mark is skipped without using up a part.
    if (!digit && part != 'a') continue;
    FFields.push_back({part, start, i - start});
    ++next;
  }
  // The new text may have fewer fields than before, so the current index is pulled back into
  // range; it is 0 when there are none.
  FCurrent = std::clamp<int32_t>(FCurrent, 0, std::max(0, FieldCount() - 1));
  TCustomControl::SetText(text);
  Invalidate();
}

void TltDateTimePicker::Change() {
  if (OnChange) OnChange(this);
}

// The path for values entered by the user. Values, flag and text are all updated before Change, so
// an OnChange handler sees the new state.
void TltDateTimePicker::UserValue(double date, double time) {
  FDate = std::floor(date);
  FTime = time - std::floor(time);
  FUserChanged = true;
  Rebuild();
  Change();
}

void TltDateTimePicker::Spin(int32_t delta) {
  if (FFields.empty()) return;
  char part = FFields[static_cast<size_t>(FCurrent)].Part;
  if (FKind == dtkDate) {
    int32_t y, m, d;
    Parts(FDate, y, m, d);
    if (part == 'd') {
      int32_t days = platform::DaysInMonth(static_cast<uint16_t>(y), static_cast<uint16_t>(m));
      // The day wraps within its month: 31 January plus one gives ((30 + 1) % 31 + 31) % 31 + 1 =
      // 1, still in January. The month wraps in the same way without touching the year.
      d = ((d - 1 + delta) % days + days) % days + 1;
    } else if (part == 'm') {
      m = ((m - 1 + delta) % 12 + 12) % 12 + 1;
    } else {
      y += delta;
    }
    UserValue(MakeDate(y, m, d), FTime);
  } else {
    int32_t h, n, s;
    TimeParts(FTime, h, n, s);
    if (part == 'h') h += delta;
    if (part == 'n') n += delta;
    if (part == 's') s += delta;
    // Either direction swaps the half of the day; MakeTime wraps 15 + 12 = 27 back to 3.
    if (part == 'a') h += 12;
    UserValue(FDate, MakeTime(h, n, s));
  }
}

void TltDateTimePicker::TypeDigit(int32_t digit) {
  if (FFields.empty()) return;
  char part = FFields[static_cast<size_t>(FCurrent)].Part;
  if (part == 'a') return;
  // Digits gather here between key presses; Rebuild leaves them alone, so a second digit extends
  // the first.
  FTyped += static_cast<char>('0' + digit);
  int32_t v = std::stoi(FTyped);
  int32_t width = part == 'y' ? 4 : 2;
  int32_t max = part == 'd' ? 31 : part == 'm' ? 12 : part == 'y' ? 9999 : part == 'h' ? 23 : 59;
  // A field is complete when it is full or when another digit would exceed its maximum. For a day,
  // 4 is complete at once since 40 > 31, while 3 waits because 30 or 31 may follow.
  bool done = static_cast<int32_t>(FTyped.size()) >= width || v * 10 > max;
  if (FKind == dtkDate) {
    int32_t y, m, d;
    Parts(FDate, y, m, d);
    // A leading zero leaves the value as it is until the next digit: 0 then 5 sets day 5.
    if (part == 'd' && v >= 1) d = v;
    if (part == 'm' && v >= 1) m = std::min(v, 12);
    // The year is taken over only when complete; otherwise typing 2024 would pass through the
    // years 2, 20 and 202.
    if (part == 'y' && done) y = std::max(1, v);
    if (part != 'y' || done) UserValue(MakeDate(y, m, d), FTime);
  } else {
    int32_t h, n, s;
    TimeParts(FTime, h, n, s);
    bool pm = h >= 12;
    bool twelve = FFields.back().Part == 'a';
    // With an AM/PM field the typed hour is 1 to 12 and keeps the current half of the day: 3 in
    // the afternoon becomes 15, and 12 becomes 0 + 12 = 12, or 0 in the morning.
    if (part == 'h') h = twelve ? (std::clamp(v, 1, 12) % 12 + (pm ? 12 : 0)) : std::min(v, 23);
    if (part == 'n') n = std::min(v, 59);
    if (part == 's') s = std::min(v, 59);
    UserValue(FDate, MakeTime(h, n, s));
  }
  if (done) {
    std::string keep;
    // The last field stays current, and SetCurrentField clears the typed digits, so further typing
    // there starts over.
    int32_t next = FCurrent + 1 < FieldCount() ? FCurrent + 1 : FCurrent;
    SetCurrentField(next);
    FTyped = keep;
  }
}

void TltDateTimePicker::DropDown() {
  if (FKind != dtkDate || DroppedDown()) return;
  if (!FCalendar) {
    // Created on first use and kept for later drops. It has no owner component, so the unique_ptr
    // is what frees it, unless Notification gives it up first.
    FCalendar = std::make_unique<TltCalendar>(nullptr);
    FCalendar->OnPick = [this](TObject*, double value) {
      // CloseUp merely hides the calendar, which matters because this handler runs inside the
      // calendar's own mouse or key handling.
      CloseUp();
      UserValue(value, FTime);
    };
    FCalendar->OnCancel = [this](TObject*) { CloseUp(); };
    FreeNotification(FCalendar.get());
  }
  FCalendar->SetVisible(false);
  if (Parent()) FCalendar->SetParent(Parent());
  FCalendar->SetDate(FDate);
  // Placed in the parent's coordinates, directly under the picker, while still hidden.
  FCalendar->SetLeft(Left());
  FCalendar->SetTop(Top() + Height());
  FCalendar->SetVisible(true);
  FCalendar->BringToFront();
}

void TltDateTimePicker::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // The calendar is already being destroyed by someone else, so the pointer is released rather
  // than reset; deleting it here would free it twice.
  if (operation == TOperation::opRemove && component == FCalendar.get()) (void)FCalendar.release();
}

void TltDateTimePicker::CloseUp() {
  if (FCalendar) FCalendar->SetVisible(false);
}

bool TltDateTimePicker::DroppedDown() const { return FCalendar && FCalendar->Visible(); }

void TltDateTimePicker::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  if (DroppedDown() && FCalendar) {
    // The calendar is opened without being given the focus, so the picker passes its keys on.
    // While it is open, each key is swallowed here, including those the calendar does not use.
    FCalendar->Perform(WM_KEYDOWN, key, 0);
    key = 0;
    return;
  }
  switch (key) {
    // SetCurrentField clamps the index, so moving past either end stays on the outermost field.
    case VK_LEFT: SetCurrentField(FCurrent - 1); break;
    case VK_RIGHT: SetCurrentField(FCurrent + 1); break;
    case VK_HOME: SetCurrentField(0); break;
    case VK_END: SetCurrentField(FieldCount() - 1); break;
    case VK_UP: Spin(1); break;
    case VK_DOWN:
      if (shift & ssAlt)
        DropDown();
      else
        Spin(-1);
      break;
    case VK_F1 + 3: DropDown(); break;  // F4
    default: return;
  }
  key = 0;
}

void TltDateTimePicker::KeyPress(char16_t& key) {
  TCustomControl::KeyPress(key);
  if (key >= u'0' && key <= u'9') {
    TypeDigit(key - u'0');
  } else if (key == u' ' && FShowCheckbox) {
    FChecked = !FChecked;
    FUserChanged = true;
    Invalidate();
    Change();
  } else if ((key == u'a' || key == u'A' || key == u'p' || key == u'P') && !FFields.empty() &&
             FFields[static_cast<size_t>(FCurrent)].Part == 'a') {
    int32_t h, n, s;
    TimeParts(FTime, h, n, s);
    bool pm = key == u'p' || key == u'P';
    // Acts only when the half of the day really changes, so typing P in the afternoon does not run
    // OnChange.
    if ((h >= 12) != pm) UserValue(FDate, MakeTime(h + 12, n, s));
  }
}

void TltDateTimePicker::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  // Like an edit, the picker takes the keyboard where it is clicked.
  if (CanFocus() && !Focused()) SetFocus();
  if (OverButton(x)) {
    if (FKind == dtkDate) {
      if (DroppedDown())
        CloseUp();
      else
        DropDown();
    } else {
      // The upper half of the button spins up, the lower half down, as Paint draws them.
      Spin(y < ClientHeight() / 2 ? 1 : -1);
    }
    return;
  }
  if (FShowCheckbox && x < 16) {
    FChecked = !FChecked;
    FUserChanged = true;
    Invalidate();
    Change();
    return;
  }
  // The field under the point.
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  // Must match where Paint starts the text: the two-pixel sunken edge plus a two-pixel margin, and
  // 16 more for the check box.
  int32_t left = 4 + (FShowCheckbox ? 16 : 0);
  for (int32_t i = 0; i < FieldCount(); ++i) {
    const TField& f = FFields[static_cast<size_t>(i)];
    // Measures from the start of the text to the end of the field, so a separator belongs to the
    // field after it: a click on the first slash of "05/03/2024" selects the month. Clicks past
    // the end select the last field.
    int32_t end = left + c.TextWidth(std::string_view(Text()).substr(0, f.Start + f.Length));
    if (x < end) {
      SetCurrentField(i);
      return;
    }
  }
  SetCurrentField(FieldCount() - 1);
}

// BF_ADJUST shrinks r to the area inside the edge. Paint lays out the button and text in what is
// left, so an override must shrink r too.
void TltDateTimePicker::PaintFrame(TCanvas& canvas, TRect& r) { DrawEdge(canvas, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST); }

void TltDateTimePicker::Paint() {
  TCanvas& c = Canvas();
  TRect r = ClientRect();
  FillRect(c, r, Enabled() ? Color() : clBtnFace);
  PaintFrame(c, r);
  TRect button(r.Right - ButtonWidth(), r.Top, r.Right, r.Bottom);
  if (FKind == dtkDate) {
    DrawEditorBox(c, button, 0, 0, clBtnFace, Enabled(), DroppedDown(), false);
  } else {
    TRect up(button.Left, button.Top, button.Right, button.Top + button.Height() / 2);
    TRect down(button.Left, up.Bottom, button.Right, button.Bottom);
    DrawEditorFrame(0, c, up, clBtnFace, false, false, ArrowUp);
    DrawEditorFrame(0, c, down, clBtnFace, false, false, ArrowDown);
  }
  int32_t left = r.Left + 2;
  if (FShowCheckbox) {
    TRect box(left, r.Top + (r.Height() - 13) / 2, left + 13, r.Top + (r.Height() - 13) / 2 + 13);
    DrawFrameControl(c, box, DFC_BUTTON, DFCS_BUTTONCHECK | (FChecked ? DFCS_CHECKED : 0));
    left += 16;
  }
  c.Font().Assign(Font());
  if (!Enabled() || (FShowCheckbox && !FChecked)) c.Font().SetColor(clGrayText);
  int32_t top = r.Top + (r.Height() - c.TextHeight(std::string_view("0"))) / 2;
  const std::string& text = Text();
  // Stays empty when the picker lacks the focus or has no fields.
  TRect selection;
  if (Focused() && !FFields.empty()) {
    const TField& f = FFields[static_cast<size_t>(FCurrent)];
    int32_t x0 = left + c.TextWidth(std::string_view(text).substr(0, f.Start));
    int32_t x1 = left + c.TextWidth(std::string_view(text).substr(0, f.Start + f.Length));
    selection = TRect(x0, top, x1, top + c.TextHeight(std::string_view("0")));
    FillRect(c, selection, clHighlight);
  }
  // Transparent text keeps the highlight filled above visible.
  c.Brush().SetStyle(TBrushStyle::bsClear);
  c.TextOut(left, top, text);
  DrawSelectedText(c, selection, [&] { c.TextOut(left, top, text); });
  c.Brush().SetStyle(TBrushStyle::bsSolid);
}

void TltDateTimePicker::Dispatch(platform::TMessage& m) {
  // When the focus leaves, the calendar is hidden and a half-typed number is dropped, so it cannot
  // continue on return.
  if (m.Msg == CM_EXIT) {
    CloseUp();
    FTyped.clear();
  }
  TCustomControl::Dispatch(m);
}

void TRzDateTimePicker::PaintFrame(TCanvas& canvas, TRect& r) {
  // The frame starts out invisible, so this picker looks like the plain one until FrameVisible is
  // set with a nonzero style.
  if (!FFrameVisible || FFrameStyle == 0) return TltDateTimePicker::PaintFrame(canvas, r);
  TRect inner = r;
  DrawFrameBorder(canvas, r, true, inner, 1, FFrameColor, 2);
  r = inner;
}

}  // namespace uikit
