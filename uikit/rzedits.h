// The framed edit controls the tree's text, date and numeric cell editors
// derive from: the framed edit with its key-edit lock, the mask edit, the
// edit with a button, the edit with its own button of the other pack, the
// numeric edit with its range and the date or time edit with a drop-down
// calendar or clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/localeformats.h"
#include "uikit/datetimepicker.h"
#include "uikit/edits.h"
#include "uikit/repaint.h"

namespace uikit {

using platform::gui::TAlignment;

// The edit-window notification a typed change arrives with, and the
// message that lets a framed edit fit its height to its font.
inline constexpr uint32_t CN_COMMAND = 0xBD11;
inline constexpr uint32_t CM_AUTOADJUST = 0xB7D5;
inline constexpr uint16_t EN_CHANGE = 0x0300;

// Draws text into r; a disabled text is drawn embossed (highlight one pixel
// down-right, then the shadow colour in place). A lone "&" gets a blank when
// prefixes are processed.
void DrawControlText(const std::string& text, platform::gui::TCanvas& canvas, bool enabled, uint32_t format,
                     TRect& r, const platform::gui::TFont& font);

// A one-line edit with a frame of its own, alignment and a key-edit lock.
// Every change of the text (typed or set) is reported as the edit window
// reports it, through CN_COMMAND, which runs OnChange and Changed.
class TRzEdit : public TltEdit {
 public:
  explicit TRzEdit(TComponent* owner);

  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor value) { SetRepainting(*this, FFrameColor, value); }
  // 0 none, 1 flat, other values a bevel in the frame colour.
  uint8_t FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(uint8_t value) { SetRepainting(*this, FFrameStyle, value); }
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value) { SetRepainting(*this, FFrameVisible, value); }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  // When false, keys do not change the text.
  bool AllowKeyEdit() const { return FAllowKeyEdit; }
  void SetAllowKeyEdit(bool value) { FAllowKeyEdit = value; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  // Extra room left of the text.
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t value);
  std::u16string WideText() const;
  void SetWideText(const std::u16string& text);
  void Dispatch(platform::TMessage& message) override;

 protected:
  // Sends the CN_COMMAND change notification.
  void Change() final;
  // The control's change notification for descendants.
  virtual void Changed() {}
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void Paint() override;
  void Resize() override;
  TAlignment TextAlignment() const override { return FAlignment; }
  virtual void PaintButton(platform::gui::TCanvas&, const TRect&) {}
  void AdjustHeight();

 private:
  TColor FFrameColor = platform::gui::clBtnShadow;
  uint8_t FFrameStyle = 1;
  bool FFrameVisible = false;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  bool FAllowKeyEdit = true;
  bool FAutoSize = true;
  int32_t FTextMargin = 0;
};

// An edit whose typed characters must fit its mask: 0 digit, 9 digit or
// blank, L letter, A letter or digit, C any character; other mask characters
// are literals, skipped while typing. An empty mask takes anything.
class TRzMaskEdit : public TRzEdit {
 public:
  explicit TRzMaskEdit(TComponent* owner) : TRzEdit(owner) {}
  const std::string& EditMask() const { return FEditMask; }
  void SetEditMask(const std::string& mask) { FEditMask = mask; }
  // The character fits the mask at position pos.
  bool Fits(char16_t ch, int32_t pos) const;

 protected:
  void KeyPress(char16_t& key) override;

 private:
  std::string FEditMask;
};

// A framed edit with a button at its right end; a click on the button runs
// ButtonClick, which fires OnButtonClick.
class TRzButtonEdit : public TRzEdit {
 public:
  explicit TRzButtonEdit(TComponent* owner) : TRzEdit(owner) {}
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool OverButton(int32_t x) const { return x >= ClientWidth() - FButtonWidth - 2; }
  bool ButtonDown() const { return FButtonDown; }
  void Dispatch(platform::TMessage& message) override;
  virtual void ButtonClick();

  platform::gui::TNotifyEvent OnButtonClick;

 protected:
  int32_t ButtonSpace() const override { return FButtonWidth; }
  void PaintButton(platform::gui::TCanvas& canvas, const TRect& r) override;

 private:
  int32_t FButtonWidth = 17;
  bool FButtonDown = false;
};

// The other pack's edit with a button; it has no frame of its own, and its
// read-only state is its key lock.
class TEditBtn : public TltEdit {
 public:
  explicit TEditBtn(TComponent* owner);
  int32_t ButtonWidth() const { return FButtonWidth; }
  bool OverButton(int32_t x) const { return x >= ClientWidth() - FButtonWidth - 2; }
  std::u16string WideText() const;
  void SetWideText(const std::u16string& text);
  void Dispatch(platform::TMessage& message) override;

  platform::gui::TNotifyEvent OnClickBtn;

 protected:
  void Paint() override;
  int32_t ButtonSpace() const override { return FButtonWidth; }

 private:
  int32_t FButtonWidth = 18;
};

// A number field: the value in the locale's decimal form, Min/Max with
// CheckRange, and a display format used while it has no focus ("" the
// shortest form, "0.00" two fixed decimals). Only digits, one decimal
// separator and a leading minus can be typed.
class TRzNumericEdit : public TRzEdit {
 public:
  explicit TRzNumericEdit(TComponent* owner);
  double Value() const;
  void SetValue(double value);
  double Min() const { return FMin; }
  double Max() const { return FMax; }
  void SetMin(double value) { FMin = value; }
  void SetMax(double value) { FMax = value; }
  bool CheckRange() const { return FCheckRange; }
  void SetCheckRange(bool value) { FCheckRange = value; }
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(const std::string& value) { FDisplayFormat = value; }
  const platform::TFormatSettings& Formats() const { return FFormats; }
  void SetFormats(const platform::TFormatSettings& value) { FFormats = value; }
  // The value changed since the control got the focus.
  bool ValueChanged() const { return Value() != FEnterValue; }
  bool InRange() const { return !FCheckRange || (Value() >= FMin && Value() <= FMax); }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void KeyPress(char16_t& key) override;
  // Focus in: remembers the value and shows it plainly.
  void EnterValue();
  // Focus out: an out-of-range value takes the focus back, any other is
  // shown in the display format; then OnExit.
  void ExitValue();

 private:
  std::string Plain(double value) const;
  double FMin = 0, FMax = 0;
  bool FCheckRange = false;
  std::string FDisplayFormat;
  platform::TFormatSettings FFormats;
  double FEnterValue = 0;
};

// A date or time edit: the text in the locale's short date or long time
// format, a drop-down button that opens a calendar or a clock. A picked
// value sets the text, marks the edit modified and runs the change.
class TRzDateTimeEdit : public TRzButtonEdit {
 public:
  enum TEditType : uint8_t { etDate, etTime };
  explicit TRzDateTimeEdit(TComponent* owner);
  ~TRzDateTimeEdit() override;
  TEditType EditType() const { return FEditType; }
  void SetEditType(TEditType value) { FEditType = value; }
  // The text as a date (or time); 0 when it does not convert.
  double Date() const;
  double Time() const { return Date(); }
  void SetDate(double value);
  void SetTime(double value) { SetDate(value); }
  // The text converts (an empty text does not).
  bool ValidText() const;
  const platform::TFormatSettings& Formats() const { return FFormats; }
  void SetFormats(const platform::TFormatSettings& value) { FFormats = value; }
  // Opens the calendar (etDate) or the clock (etTime); nothing when read-only.
  void DropDown();
  void CloseUp();
  bool DroppedDown() const;
  TltCalendar* Calendar() const { return FCalendar.get(); }
  TltClock* Clock() const { return FClock.get(); }
  void ButtonClick() override;

 protected:
  // A value was picked from the drop-down (after the text changed).
  virtual void DatePicked() {}
  // A drop-down freed with its parent is forgotten.
  void Notification(TComponent* component, platform::gui::TOperation operation) override;
  void PaintButton(platform::gui::TCanvas& canvas, const TRect& r) override;

 private:
  void Picked(double value);
  TEditType FEditType = etDate;
  platform::TFormatSettings FFormats;
  std::unique_ptr<TltCalendar> FCalendar;
  std::unique_ptr<TltClock> FClock;
};

}  // namespace uikit
