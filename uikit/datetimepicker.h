// The kit's date and time controls: a month calendar and a clock face (the
// drop-downs of the date/time edit and the picker) and the date/time picker
// itself, whose day, month, year or hour, minute, second fields are typed
// or spun, with an optional check box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/localeformats.h"
#include "uikit/repaint.h"

namespace uikit {

using platform::gui::TComponent;
using platform::gui::TRect;
using TDateTimePickEvent = std::function<void(platform::gui::TObject* Sender, double Value)>;

// What the calendar and the clock share: a focusable window-coloured
// control whose Return picks its value and whose Escape cancels.
class TltPickControl : public platform::gui::TCustomControl {
 public:
  explicit TltPickControl(TComponent* owner);
  TDateTimePickEvent OnPick;
  platform::gui::TNotifyEvent OnCancel;

 protected:
  // Return fires OnPick with value, Escape OnCancel; false for any other key.
  bool PickKey(uint16_t key, double value);
};

// A month of days: arrows and Page Up/Down move the day or the month, a
// click on a day or Return picks it, Escape cancels.
class TltCalendar : public TltPickControl {
 public:
  explicit TltCalendar(TComponent* owner);
  double Date() const { return FDate; }
  void SetDate(double value);
  // The first shown day of the month view (a Sunday) and a day's cell.
  double FirstShownDay() const;
  TRect DayRect(double day) const;
  // Header arrows: the previous and the next month.
  TRect PrevRect() const;
  TRect NextRect() const;
 protected:
  void Paint() override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;

 private:
  void AddMonths(int32_t months);
  double FDate = 0;
};

// A clock face: a click near the middle sets the hour (in the current half
// of the day), further out the minutes in steps of five; Left/Right move an
// hour, Up/Down a minute, Return picks, Escape cancels.
class TltClock : public TltPickControl {
 public:
  explicit TltClock(TComponent* owner);
  double Time() const { return FTime; }
  void SetTime(double value);
 protected:
  void Paint() override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;

 private:
  void SetParts(int32_t hour, int32_t minute, int32_t second);
  double FTime = 0;
};

// The date/time picker: Kind date or time; its text is the value in the
// locale's short date or long time format. One field is current: digits
// type into it, Up/Down spin it, Left/Right (when they reach the control)
// move between fields; F4 or Alt+Down drops the calendar of a date picker,
// whose button part (the right 17 pixels) a click opens too; a time picker's
// button part holds two spin halves. With ShowCheckbox, Space toggles
// Checked. A change by the user sets UserChanged and runs OnChange.
class TltDateTimePicker : public platform::gui::TCustomControl {
 public:
  enum TKind : uint8_t { dtkDate, dtkTime };
  explicit TltDateTimePicker(TComponent* owner);
  ~TltDateTimePicker() override;

  TKind Kind() const { return FKind; }
  void SetKind(TKind value);
  double Date() const { return FDate; }
  double Time() const { return FTime; }
  void SetDate(double value);
  void SetTime(double value);
  const platform::TFormatSettings& Formats() const { return FFormats; }
  void SetFormats(const platform::TFormatSettings& value);
  bool ShowCheckbox() const { return FShowCheckbox; }
  void SetShowCheckbox(bool value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  bool UserChanged() const { return FUserChanged; }
  void SetUserChanged(bool value) { FUserChanged = value; }
  int32_t FieldCount() const { return static_cast<int32_t>(FFields.size()); }
  int32_t CurrentField() const { return FCurrent; }
  void SetCurrentField(int32_t index);
  int32_t ButtonWidth() const { return 17; }
  bool OverButton(int32_t x) const { return x >= ClientWidth() - ButtonWidth() - 2; }
  void DropDown();
  void CloseUp();
  bool DroppedDown() const;
  TltCalendar* Calendar() const { return FCalendar.get(); }
  void Dispatch(platform::TMessage& message) override;

  platform::gui::TNotifyEvent OnChange;

 protected:
  virtual void Change();
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void Paint() override;
  // A calendar freed with its parent is forgotten.
  void Notification(TComponent* component, platform::gui::TOperation operation) override;
  // The look round the fields; the Raize picker adds its frame.
  virtual void PaintFrame(platform::gui::TCanvas& canvas, TRect& r);

 private:
  struct TField {
    char Part;  // d m y h n s a
    size_t Start, Length;
  };
  void Rebuild();
  void UserValue(double date, double time);
  void Spin(int32_t delta);
  void TypeDigit(int32_t digit);
  TKind FKind = dtkDate;
  double FDate = 0, FTime = 0;
  platform::TFormatSettings FFormats;
  bool FShowCheckbox = false;
  bool FChecked = true;
  bool FUserChanged = false;
  std::vector<TField> FFields;
  int32_t FCurrent = 0;
  std::string FTyped;
  std::unique_ptr<TltCalendar> FCalendar;
};

// The picker with a frame of its own (colour, style, visibility).
class TRzDateTimePicker : public TltDateTimePicker {
 public:
  explicit TRzDateTimePicker(TComponent* owner) : TltDateTimePicker(owner) {}
  platform::gui::TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(platform::gui::TColor value) { SetRepainting(*this, FFrameColor, value); }
  uint8_t FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(uint8_t value) { SetRepainting(*this, FFrameStyle, value); }
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value) { SetRepainting(*this, FFrameVisible, value); }

 protected:
  void PaintFrame(platform::gui::TCanvas& canvas, TRect& r) override;

 private:
  platform::gui::TColor FFrameColor = platform::gui::clBtnShadow;
  uint8_t FFrameStyle = 1;
  bool FFrameVisible = false;
};

}  // namespace uikit
