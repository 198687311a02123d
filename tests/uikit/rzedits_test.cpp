// The framed edits, the mask, button, numeric and date/time edits, the
// calendar, the clock and the date/time picker.
#include "uikit/rzedits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/datetime.h"
#include "platform/gui/winapi.h"
#include "uikit/datetimepicker.h"

namespace {

using namespace platform::gui;
using namespace uikit;

// A parent whose window exists; the drop-downs of the edits are placed in it too. Declare it
// before the controls so that it outlives them.
struct Host {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  Host() {
    parent->SetBounds(0, 0, 400, 300);
    parent->HandleNeeded();
  }
};

// Goes through uint8_t so that a byte of 0x80 or more is not sign-extended: where char is signed,
// 0xE9 would otherwise arrive as a huge wParam.
void Type(TWinControl& c, const std::string& s) {
  for (char ch : s) c.Perform(WM_CHAR, static_cast<uint8_t>(ch), 0);
}

// A missing locale is recorded as a failure, but the test goes on with the settings returned; the
// ASSERT macros cannot be used in a function that returns a value.
platform::TFormatSettings Fmt(const char* name) {
  bool found = false;
  auto fs = platform::LocaleFormatSettings(name, &found);
  if (!found) ADD_FAILURE() << name << " is not installed";
  return fs;
}

TEST(FramedEdit, FrameColourChangesThroughTheEditWindowAndTheKeyLock) {
  Host host;
  TRzEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetBounds(0, 0, 100, 21);
  TBitmap bmp;
  bmp.SetSize(100, 21);
  edit.SetFrameColor(0x0000FF);
  edit.Perform(WM_PAINT, reinterpret_cast<WPARAM>(&bmp.Canvas()), 0);
  EXPECT_NE(ColorToRGB(bmp.Canvas().Pixel(0, 0)), 0x0000FF) << "no frame yet: the sunken edge";
  edit.SetFrameVisible(true);
  edit.Perform(WM_PAINT, reinterpret_cast<WPARAM>(&bmp.Canvas()), 0);
  EXPECT_EQ(ColorToRGB(bmp.Canvas().Pixel(0, 0)), 0x0000FF);
  EXPECT_EQ(ColorToRGB(bmp.Canvas().Pixel(99, 20)), 0x0000FF);

  int changes = 0, notices = 0;
  edit.OnChange = [&](TObject*) { ++changes; };
  // Sits in front of the edit's own message handling to count notifications. Each message must be
  // passed on to WndProc, or the edit would no longer type, paint or change.
  edit.WindowProc = [&](platform::TMessage& m) {
    if (m.Msg == CN_COMMAND) ++notices;
    edit.WndProc(m);
  };
  Type(edit, "ab");
  edit.SetText("xyz");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(notices, 3) << "typed and set texts both come as edit-window notifications";
  edit.SetAllowKeyEdit(false);
  // With the caret at the start, Delete has a character to remove and End has somewhere to go, so
  // both checks mean something.
  edit.SetSelStart(0);
  Type(edit, "q\b");
  edit.Perform(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(edit.Text(), "xyz");
  edit.Perform(WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(edit.SelStart(), 3) << "the caret still moves";
  // The edit was declared before notices and so outlives it; with the hook gone, messages sent
  // during its destruction cannot reach the dead counter.
  edit.WindowProc = nullptr;
}

TEST(MaskEdit, TypedCharactersFitTheMask) {
  TRzMaskEdit edit(nullptr);
  edit.SetEditMask("00/00");
  // 1 and 2 fill the first two places, x is refused, and 3 steps over the slash into the third.
  Type(edit, "12x34");
  EXPECT_EQ(edit.Text(), "12/34") << "the literal is taken over, the letter refused";
  edit.SetEditMask("");
  Type(edit, "x");
  EXPECT_EQ(edit.Text(), "12/34x");
}

TEST(ButtonEdit, OnlyAClickOnTheButtonFiresIt) {
  Host host;
  TRzButtonEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetBounds(0, 0, 120, 21);
  int clicks = 0;
  edit.OnButtonClick = [&](TObject*) { ++clicks; };
  edit.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  edit.Perform(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(clicks, 0);
  edit.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(112, 10));
  EXPECT_TRUE(edit.ButtonDown());
  edit.Perform(WM_LBUTTONUP, 0, MAKELPARAM(112, 10));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(edit.ButtonDown());
}

TEST(NumericEdit, LocaleDecimalsDisplayFormatAndRange) {
  Host host;
  TRzNumericEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetFormats(Fmt("de_DE.UTF-8"));
  edit.SelectAll();
  // The comma is the decimal separator here, so the point is refused, as are the x and the second
  // comma: -15,25 remains.
  Type(edit, "-1.5,25x,");
  EXPECT_EQ(edit.Text(), "-15,25");
  EXPECT_DOUBLE_EQ(edit.Value(), -15.25);
  // The format writes its decimal sign as a point, while the shown text takes the locale's comma.
  // It is applied when the focus leaves.
  edit.SetDisplayFormat("0.00");
  edit.Perform(CM_EXIT, 0, 0);
  EXPECT_EQ(edit.Text(), "-15,25");
  edit.SetValue(2.5);
  edit.Perform(CM_EXIT, 0, 0);
  EXPECT_EQ(edit.Text(), "2,50");
  edit.Perform(CM_ENTER, 0, 0);
  EXPECT_EQ(edit.Text(), "2,5") << "shown plainly while focused";
  // Going from 2,50 to 2,5 changes only what is shown, not the value, so it does not count as a
  // change.
  EXPECT_FALSE(edit.ValueChanged());
  edit.SetMin(0);
  edit.SetMax(2);
  edit.SetCheckRange(true);
  EXPECT_FALSE(edit.InRange());
  edit.Perform(CM_EXIT, 0, 0);
  EXPECT_EQ(edit.Text(), "2,5") << "an out-of-range value is not reformatted";
  edit.SetValue(1);
  EXPECT_TRUE(edit.ValueChanged());
}

TEST(DateTimeEdit, TheCalendarAndTheClockPickValues) {
  Host host;
  TRzDateTimeEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetBounds(10, 10, 120, 21);
  edit.SetFormats(Fmt("de_DE.UTF-8"));
  EXPECT_EQ(edit.Date(), 0);
  EXPECT_FALSE(edit.ValidText());
  edit.SetText("07.03.2024");
  EXPECT_EQ(edit.Date(), platform::EncodeDate(2024, 3, 7));
  edit.SetReadOnly(true);
  edit.DropDown();
  EXPECT_FALSE(edit.DroppedDown()) << "read-only";
  edit.SetReadOnly(false);
  edit.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(112, 10));
  edit.Perform(WM_LBUTTONUP, 0, MAKELPARAM(112, 10));
  ASSERT_TRUE(edit.DroppedDown());
  EXPECT_EQ(edit.Calendar()->Parent(), host.parent.get());
  EXPECT_EQ(edit.Calendar()->Top(), edit.Top() + edit.Height());
  // Down moves a week on, from the 7th to the 14th; Return picks that day, closes the calendar and
  // writes the text as a user's change.
  edit.Calendar()->Perform(WM_KEYDOWN, VK_DOWN, 0);
  edit.Calendar()->Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(edit.DroppedDown());
  EXPECT_EQ(edit.Text(), "14.03.2024");
  EXPECT_TRUE(edit.Modified());

  edit.SetEditType(TRzDateTimeEdit::etTime);
  edit.SetText("10:15:00");
  edit.DropDown();
  ASSERT_NE(edit.Clock(), nullptr);
  edit.Clock()->Perform(WM_KEYDOWN, VK_RIGHT, 0);  // an hour on
  edit.Clock()->Perform(WM_KEYDOWN, VK_DOWN, 0);   // a minute back
  edit.Clock()->Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(edit.Text(), "11:14:00");
}

TEST(Calendar, DaysArrowsAndTheFirstShownSunday) {
  TltCalendar cal(nullptr);
  cal.SetDate(platform::EncodeDate(2024, 3, 7));
  // DayOfWeek counts from 1 for Sunday. March 2024 begins on a Friday, so the first row starts at
  // the Sunday before it, 25 February.
  EXPECT_EQ(platform::DayOfWeek(cal.FirstShownDay()), 1);
  EXPECT_EQ(cal.FirstShownDay(), platform::EncodeDate(2024, 2, 25));
  double picked = 0;
  cal.OnPick = [&](TObject*, double v) { picked = v; };
  TRect r = cal.DayRect(platform::EncodeDate(2024, 3, 20));
  cal.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.Left + 3, r.Top + 3));
  EXPECT_EQ(picked, platform::EncodeDate(2024, 3, 20));
  TRect prev = cal.PrevRect();
  cal.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(prev.Left + 3, prev.Top + 3));
  EXPECT_EQ(cal.Date(), platform::EncodeDate(2024, 2, 20));
  cal.SetDate(platform::EncodeDate(2024, 1, 31));
  // Page Down goes a month on. There is no 31 February, so the day drops to 29, the last one in a
  // leap year.
  cal.Perform(WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(cal.Date(), platform::EncodeDate(2024, 2, 29)) << "the day is kept within the month";
}

TEST(Clock, ClicksSetTheHourInsideAndTheMinutesOutside) {
  TltClock clock(nullptr);
  clock.SetTime(platform::EncodeTime(14, 0, 0, 0));
  // Must match the clock's own layout: 16 pixels taken off the height and a 4 pixel margin round
  // the dial. If that layout changes, the points clicked below have to change with it.
  int size = std::min(clock.ClientWidth(), clock.ClientHeight() - 16) - 8;
  int cx = clock.ClientWidth() / 2, cy = 4 + size / 2, radius = size / 2;
  // A quarter of the radius from the centre sets the hour; with 14:00 as the old time, the 3 gives
  // 15.
  clock.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx + radius / 4, cy));  // 3 o'clock, inside
  uint16_t h, n, s, ms;
  platform::DecodeTime(clock.Time(), h, n, s, ms);
  EXPECT_EQ(h, 15) << "the afternoon is kept";
  // Close to the rim the click sets the minutes instead: straight down is 30, and the hour stays.
  clock.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy + radius - 3));  // 6, outside
  platform::DecodeTime(clock.Time(), h, n, s, ms);
  EXPECT_EQ(h, 15);
  EXPECT_EQ(n, 30);
}

TEST(DateTimePicker, FieldsTypedSpunAndPicked) {
  Host host;
  TltDateTimePicker p(nullptr);
  p.SetParent(host.parent.get());
  p.SetFormats(Fmt("en_US.UTF-8"));
  p.SetDate(platform::EncodeDate(2024, 3, 7));
  EXPECT_EQ(p.Text(), "03/07/2024");
  EXPECT_EQ(p.FieldCount(), 3);
  int changes = 0;
  p.OnChange = [&](TObject*) { ++changes; };
  Type(p, "12");  // month, then on to the day
  EXPECT_EQ(p.Text(), "12/07/2024");
  EXPECT_EQ(p.CurrentField(), 1);
  p.Perform(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(p.Text(), "12/08/2024");
  // Right goes from the day to the year field while the calendar is closed; once it is open, Left
  // moves a day back instead.
  p.Perform(WM_KEYDOWN, VK_RIGHT, 0);
  Type(p, "1999");
  EXPECT_EQ(p.Text(), "12/08/1999");
  EXPECT_TRUE(p.UserChanged());
  EXPECT_EQ(changes, 4);
  p.Perform(WM_KEYDOWN, VK_F1 + 3, 0);  // F4
  ASSERT_TRUE(p.DroppedDown());
  p.Perform(WM_KEYDOWN, VK_LEFT, 0);  // moves in the open calendar
  p.Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(p.DroppedDown());
  EXPECT_EQ(p.Text(), "12/07/1999");

  p.SetShowCheckbox(true);
  Type(p, " ");
  EXPECT_FALSE(p.Checked());

  p.SetKind(TltDateTimePicker::dtkTime);
  p.SetTime(platform::EncodeTime(9, 5, 0, 0));
  EXPECT_EQ(p.Text(), "09:05:00 AM");
  EXPECT_EQ(p.FieldCount(), 4);
  // Fields count from 0: hour, minute, second, then the AM/PM part as field 3.
  p.SetCurrentField(3);
  Type(p, "p");
  EXPECT_EQ(p.Text(), "09:05:00 PM");
  // The time itself stays the same; the German formats have no AM/PM part, so there is one field
  // fewer.
  p.SetFormats(Fmt("de_DE.UTF-8"));
  EXPECT_EQ(p.Text(), "21:05:00");
  EXPECT_EQ(p.FieldCount(), 3);
}

}  // namespace

namespace {

TEST(DateTimeEdit, ADropDownFreedWithTheParentIsForgotten) {
  auto parent = std::make_unique<TCustomControl>(nullptr);
  parent->SetBounds(0, 0, 300, 200);
  parent->HandleNeeded();
  auto* edit = new TRzDateTimeEdit(nullptr);
  edit->SetParent(parent.get());
  auto* picker = new TltDateTimePicker(nullptr);
  picker->SetParent(parent.get());
  edit->DropDown();
  picker->DropDown();
  ASSERT_NE(edit->Calendar(), nullptr);
  ASSERT_NE(picker->Calendar(), nullptr);
  // Deletes the calendars without telling the controls through their own methods. Unless each
  // control forgets its pointer, the next DropDown would use a freed object.
  delete edit->Calendar();
  delete picker->Calendar();
  EXPECT_EQ(edit->Calendar(), nullptr);
  EXPECT_EQ(picker->Calendar(), nullptr);
  edit->DropDown();
  picker->DropDown();
  parent.reset();  // the drop-downs go after the controls (the newest child first)
}

}  // namespace

namespace {

// Selected text is drawn in the highlight text colour over the highlight:
// inside the highlighted box no dark text pixel, but light ones.
void ExpectHighlightedText(TWinControl& c, const char* what) {
  TBitmap bmp;
  bmp.SetSize(c.Width(), c.Height());
  c.Perform(WM_PAINT, reinterpret_cast<WPARAM>(&bmp.Canvas()), 0);
  const TColor hl = ColorToRGB(clHighlight);
  // Starts inside out, so that the first match sets all four sides; right and bottom lie one past
  // the last match. A single pixel at (3, 4) gives 3, 4, 4, 5. With no match the width is negative
  // and the check below fails.
  TRect box{10000, 10000, -1, -1};
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (ColorToRGB(bmp.Canvas().Pixel(x, y)) == hl)
        box = TRect(std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1));
  // Leaves this helper only; the calling test goes on to its next control.
  ASSERT_GT(box.Width(), 4) << what << ": no selection drawn";
  int dark = 0, light = 0;
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x) {
      TColor p = ColorToRGB(bmp.Canvas().Pixel(x, y));
      int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
      if (r < 0x40 && g < 0x40 && b < 0x40) ++dark;
      if (r > 0xC0 && g > 0xC0 && b > 0xC0) ++light;
    }
  EXPECT_EQ(dark, 0) << what << ": black text on the highlight";
  EXPECT_GT(light, 5) << what << ": no highlight text";
}

TEST(SelectedText, UsesTheHighlightTextColour) {
  Host host;
  TRzEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetBounds(0, 0, 120, 21);
  edit.SetText("Selected");
  edit.SetFocus();
  edit.SelectAll();
  ExpectHighlightedText(edit, "framed edit");
  TltDateTimePicker picker(nullptr);
  picker.SetParent(host.parent.get());
  picker.SetBounds(0, 30, 140, 21);
  // No SelectAll here: given the focus, the picker highlights a part of its text by itself.
  picker.SetFocus();
  ExpectHighlightedText(picker, "date-time picker");
}

}  // namespace
