// The spin edits: a one-line edit with up and down buttons at its right,
// for a number (TRzSpinEdit) or a time of day (TRzTimeSpinEdit). Values are
// read and written in the formats of a locale (the user's by default).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/localeformats.h"
#include "uikit/edits.h"
#include "uikit/repaint.h"

namespace uikit {

using platform::gui::TAlignment;

enum class TSpinButton : uint8_t { sbUp, sbDown };
using TSpinButtonClickEvent = std::function<void(platform::gui::TObject* Sender, TSpinButton Button)>;

class TRzCustomSpinEdit : public TltEdit {
 public:
  explicit TRzCustomSpinEdit(TComponent* owner);

  // Typing changes the text.
  bool AllowKeyEdit() const { return FAllowKeyEdit; }
  void SetAllowKeyEdit(bool value) { FAllowKeyEdit = value; }
  // Up and Down spin the value.
  bool AllowArrowKeyEdit() const { return FAllowArrowKeyEdit; }
  void SetAllowArrowKeyEdit(bool value) { FAllowArrowKeyEdit = value; }
  // A refused Return beeps like any other refused character.
  bool BeepOnReturn() const { return FBeepOnReturn; }
  void SetBeepOnReturn(bool value) { FBeepOnReturn = value; }
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor value) { SetRepainting(*this, FFrameColor, value); }
  uint8_t FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(uint8_t value) { SetRepainting(*this, FFrameStyle, value); }
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value) { SetRepainting(*this, FFrameVisible, value); }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  const platform::TFormatSettings& Formats() const { return FFormats; }
  void SetFormats(const platform::TFormatSettings& value);

  static constexpr int32_t ButtonWidth = 17;
  // The up and down buttons (client coordinates).
  TRect UpButtonRect() const;
  TRect DownButtonRect() const;
  // A spin button pressed: the value steps (the text counts as modified),
  // then OnButtonClick and OnChanged.
  virtual void ButtonClick(TSpinButton button);

  TSpinButtonClickEvent OnButtonClick;
  platform::gui::TNotifyEvent OnChanged;

 protected:
  // Steps the value one increment up or down.
  virtual void Step(TSpinButton button) = 0;
  // The character may stand in the value's text.
  virtual bool AcceptsChar(char16_t ch) const = 0;
  // Shows the value in the formats (after a format change).
  virtual void ShowValue() = 0;
  // A refused key.
  virtual void Beep();
  TAlignment TextAlignment() const override { return FAlignment; }
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void Paint() override;
  void Resize() override;

 private:
  bool FAllowKeyEdit = true;
  bool FAllowArrowKeyEdit = true;
  bool FBeepOnReturn = true;
  TColor FFrameColor;
  uint8_t FFrameStyle = 0;
  bool FFrameVisible = false;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  platform::TFormatSettings FFormats;
};

// A number between Min and Max, stepped by Increment; the text is the value
// with the locale's decimal separator.
class TRzSpinEdit : public TRzCustomSpinEdit {
 public:
  explicit TRzSpinEdit(TComponent* owner);
  double Value() const { return FValue; }
  // Shows the value (kept within Min..Max when CheckRange is on).
  void SetValue(double value);
  double Min() const { return FMin; }
  double Max() const { return FMax; }
  void SetRange(double min, double max);
  double Increment() const { return FIncrement; }
  void SetIncrement(double value) { FIncrement = value; }
  bool CheckRange() const { return FCheckRange; }
  void SetCheckRange(bool value) { FCheckRange = value; }

 protected:
  // A text that reads as a number becomes the value.
  void Change() override;
  void Step(TSpinButton button) override;
  bool AcceptsChar(char16_t ch) const override;
  void ShowValue() override;

 private:
  double Clamped(double value) const;
  double FValue = 0;
  double FMin = 0, FMax = 100;
  double FIncrement = 1;
  bool FCheckRange = false;
};

enum class TTimeDisplay : uint8_t { td12Hour, td24Hour };
// Asked before a spin changes the time; AllowChange false keeps it.
using TTimeChangingEvent = std::function<void(platform::gui::TObject* Sender, double NewValue, bool& AllowChange)>;

// A time of day (the fraction of a TDateTime); the buttons step the field
// the caret is in (hours, minutes, seconds, or the AM/PM half of the day).
class TRzTimeSpinEdit : public TRzCustomSpinEdit {
 public:
  explicit TRzTimeSpinEdit(TComponent* owner);
  platform::TDateTime Value() const { return FValue; }
  void SetValue(platform::TDateTime value);
  TTimeDisplay TimeDisplay() const { return FTimeDisplay; }
  void SetTimeDisplay(TTimeDisplay value);
  bool ShowSeconds() const { return FShowSeconds; }
  void SetShowSeconds(bool value);
  // The value as the control shows it.
  std::string FormatValue(platform::TDateTime value) const;

  TTimeChangingEvent OnChanging;

 protected:
  // A text that reads as a time becomes the value.
  void Change() override;
  void Step(TSpinButton button) override;
  bool AcceptsChar(char16_t ch) const override;
  void ShowValue() override;
  // Whether the time may become value (OnChanging).
  virtual bool CanChange(platform::TDateTime value);

 private:
  platform::TDateTime FValue = 0;
  TTimeDisplay FTimeDisplay;
  bool FShowSeconds = true;
  bool FShowing = false;
};

}  // namespace uikit
