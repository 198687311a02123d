/*
 * Exercises a number and a time spin edit through typed keys, mouse messages and direct button
 * clicks. A typed character is either taken into the text, which the value follows, or refused
 * with a beep; the spin buttons change the value, and the text follows. Quiet turns the beeps into
 * a count, so that refusals can be checked.
 */
#include "uikit/spinedits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"

namespace {

using namespace platform::gui;
using uikit::TRzSpinEdit;
using uikit::TRzTimeSpinEdit;
using uikit::TSpinButton;
using uikit::TTimeDisplay;

// Reports a missing locale but still returns the settings it got, so the test runs on and may fail
// further down as a consequence.
platform::TFormatSettings Formats(const char* name) {
  bool found = false;
  auto fs = platform::LocaleFormatSettings(name, &found);
  if (!found) ADD_FAILURE() << name << " is not installed";
  return fs;
}

// Counts the refused keys instead of beeping.
template <class Base>
class Quiet : public Base {
 public:
  Quiet() : Base(nullptr) {}
  int beeps = 0;

 protected:
  void Beep() override { ++beeps; }
};

void Type(TWinControl& c, const std::u16string& s) {
  // char16_t is unsigned, so characters above 0x7F need no cast on their way into wParam.
  for (char16_t ch : s) c.Perform(WM_CHAR, ch, 0);
}

TEST(SpinEditTest, TypingTakesNumberCharactersInTheLocaleAndBeepsForOthers) {
  for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    auto fs = Formats(locale);
    Quiet<TRzSpinEdit> spin;
    spin.SetFormats(fs);
    // The selection makes the first typed character replace the initial text instead of joining
    // it.
    spin.SelectAll();
    std::u16string typed = std::u16string(u"-2") + static_cast<char16_t>(fs.DecimalSeparator) + u"5x";
    Type(spin, typed);
    EXPECT_EQ(spin.Text(), std::string("-2") + fs.DecimalSeparator + "5");
    EXPECT_DOUBLE_EQ(spin.Value(), -2.5);
    EXPECT_EQ(spin.beeps, 1) << "the letter";
    EXPECT_TRUE(spin.Modified());
  }
}

TEST(SpinEditTest, ARefusedReturnBeepsOnlyWhenAsked) {
  for (bool beep : {true, false}) {
    Quiet<TRzSpinEdit> spin;
    spin.SetBeepOnReturn(beep);
    Type(spin, u"\r");
    EXPECT_EQ(spin.beeps, beep ? 1 : 0);
    Type(spin, u"q");
    EXPECT_EQ(spin.beeps, beep ? 2 : 1) << "other refused characters always beep";
  }
}

TEST(SpinEditTest, WithoutKeyEditTypingChangesNothing) {
  Quiet<TRzSpinEdit> spin;
  spin.SetValue(3);
  spin.SetAllowKeyEdit(false);
  spin.SelectAll();
  // Backspace arrives as a character but Delete as a key-down, so the lock has to hold on both
  // paths; with all text selected, either one getting through would show.
  Type(spin, u"7\b");
  spin.Perform(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(spin.Text(), "3");
  EXPECT_FALSE(spin.Modified());
}

TEST(SpinEditTest, ButtonsStepWithinTheRangeAndReportInOrder) {
  TRzSpinEdit spin(nullptr);
  spin.SetFormats(Formats("en_US.UTF-8"));
  spin.SetRange(0, 2);
  spin.SetIncrement(0.75);
  spin.SetValue(1);
  std::vector<std::string> order;
  spin.OnButtonClick = [&](TObject*, TSpinButton b) { order.push_back(b == TSpinButton::sbUp ? "up" : "down"); };
  spin.OnChanged = [&](TObject*) { order.push_back("changed"); };
  spin.ButtonClick(TSpinButton::sbUp);
  EXPECT_DOUBLE_EQ(spin.Value(), 1.75);
  // 1.75 + 0.75 would be 2.5, so the step is cut to end at 2 and not refused as a whole.
  spin.ButtonClick(TSpinButton::sbUp);
  EXPECT_DOUBLE_EQ(spin.Value(), 2) << "kept at Max";
  EXPECT_EQ(spin.Text(), "2");
  // From 2 the clicks give 1.25, 0.5, then 0 in place of -0.25, and the fourth stays at 0.
  for (int i = 0; i < 4; ++i) spin.ButtonClick(TSpinButton::sbDown);
  EXPECT_DOUBLE_EQ(spin.Value(), 0) << "kept at Min";
  EXPECT_EQ(order[0], "up");
  EXPECT_EQ(order[1], "changed");
  EXPECT_TRUE(spin.Modified());
}

TEST(SpinEditTest, MouseOnTheButtonsSpinsArrowKeysOnlyWhenAllowed) {
  std::unique_ptr<TCustomControl> host = std::make_unique<TCustomControl>(nullptr);
  host->SetBounds(0, 0, 200, 100);
  host->HandleNeeded();
  TRzSpinEdit spin(nullptr);
  spin.SetParent(host.get());
  spin.SetBounds(0, 0, 80, 22);
  spin.SetValue(5);
  // The points come from the control's own rectangles, so the test does not depend on the size of
  // the buttons.
  TRect up = spin.UpButtonRect(), down = spin.DownButtonRect();
  spin.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(up.Left + 2, up.Top + 2));
  spin.Perform(WM_LBUTTONUP, 0, MAKELPARAM(up.Left + 2, up.Top + 2));
  EXPECT_DOUBLE_EQ(spin.Value(), 6);
  spin.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.Left + 2, down.Bottom - 2));
  spin.Perform(WM_LBUTTONUP, 0, MAKELPARAM(down.Left + 2, down.Bottom - 2));
  EXPECT_DOUBLE_EQ(spin.Value(), 5);
  spin.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_DOUBLE_EQ(spin.Value(), 5) << "the text part does not spin";
  spin.Perform(WM_KEYDOWN, VK_UP, 0);
  EXPECT_DOUBLE_EQ(spin.Value(), 6);
  spin.SetAllowArrowKeyEdit(false);
  spin.Perform(WM_KEYDOWN, VK_UP, 0);
  EXPECT_DOUBLE_EQ(spin.Value(), 6);
}

TEST(TimeSpinEditTest, ShowsTheTimeByDisplayAndSeconds) {
  struct Case {
    TTimeDisplay display;
    bool seconds;
    const char* text;
  };
  const Case cases[] = {
      {TTimeDisplay::td24Hour, false, "14:05"},
      {TTimeDisplay::td24Hour, true, "14:05:09"},
      {TTimeDisplay::td12Hour, false, "2:05 PM"},
      {TTimeDisplay::td12Hour, true, "2:05:09 PM"},
  };
  for (const Case& c : cases) {
    TRzTimeSpinEdit t(nullptr);
    t.SetFormats(Formats("en_US.UTF-8"));
    t.SetTimeDisplay(c.display);
    t.SetShowSeconds(c.seconds);
    t.SetValue(platform::EncodeTime(14, 5, 9, 0) + 45000);  // the date part is dropped
    EXPECT_EQ(t.Text(), c.text);
    // Adding 45000 days costs some rounding, hence the tolerance: 1e-6 of a day is under 0.1
    // second, while losing the 9 seconds would be a difference of about 1e-4.
    EXPECT_NEAR(t.Value(), platform::EncodeTime(14, 5, 9, 0), 1e-6) << "seconds kept";
  }
}

TEST(TimeSpinEditTest, TheButtonsStepTheFieldOfTheCaret) {
  TRzTimeSpinEdit t(nullptr);
  t.SetFormats(Formats("en_US.UTF-8"));
  t.SetTimeDisplay(TTimeDisplay::td12Hour);
  t.SetShowSeconds(true);
  t.SetValue(platform::EncodeTime(11, 59, 30, 0));  // "11:59:30 AM"
  struct Step {
    int caret;
    TSpinButton button;
    const char* text;
  };
  // Each step works on the text the one before left, and the caret counts in that text. A minute
  // past 59 carries into the hour, so 12:59 becomes 1:00. Caret 6 in 1:00:30 PM is in the seconds;
  // caret 9 is in the PM, where a step moves by twelve hours. The last two steps run back past
  // midnight: 1 AM, 12 AM, 11 PM.
  const Step steps[] = {
      {1, TSpinButton::sbUp, "12:59:30 PM"},  {4, TSpinButton::sbUp, "1:00:30 PM"},
      {6, TSpinButton::sbDown, "1:00:29 PM"}, {9, TSpinButton::sbUp, "1:00:29 AM"},
      {0, TSpinButton::sbDown, "12:00:29 AM"}, {0, TSpinButton::sbDown, "11:00:29 PM"},
  };
  for (const Step& s : steps) {
    t.SetSelStart(s.caret);
    t.ButtonClick(s.button);
    EXPECT_EQ(t.Text(), s.text) << "caret " << s.caret;
  }
}

TEST(TimeSpinEditTest, ChangingCanRefuseASpinAndTypedTimesBecomeTheValue) {
  TRzTimeSpinEdit t(nullptr);
  t.SetFormats(Formats("de_DE.UTF-8"));
  t.SetTimeDisplay(TTimeDisplay::td24Hour);
  t.SetShowSeconds(false);
  t.SetValue(platform::EncodeTime(8, 0, 0, 0));
  // The handler answers through allow; with false the click leaves the shown time at 08:00.
  t.OnChanging = [](TObject*, double, bool& allow) { allow = false; };
  t.ButtonClick(TSpinButton::sbUp);
  EXPECT_EQ(t.Text(), "08:00");
  t.OnChanging = nullptr;
  t.SelectAll();
  // The hour is accepted without a leading zero, although the control shows 08:00 with one.
  Type(t, u"9:45");
  EXPECT_DOUBLE_EQ(t.Value(), platform::EncodeTime(9, 45, 0, 0));
  Quiet<TRzTimeSpinEdit> q;
  q.SetTimeDisplay(TTimeDisplay::td24Hour);
  Type(q, u"a");
  EXPECT_EQ(q.beeps, 1) << "no AM/PM letters on the 24-hour clock";
}

}  // namespace
