// The kit's skinned check box, radio button and push button, and the
// routines that paint check box and radio button pictures on a canvas.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/controls.h"

namespace uikit {

using platform::gui::TAlignment;
using platform::gui::TCanvas;
using platform::gui::TColor;
using platform::gui::TComponent;
using platform::gui::TFont;
using platform::gui::TRect;

class TltCheckBox : public platform::gui::TCustomControl {
 public:
  explicit TltCheckBox(TComponent* owner);

  bool Checked() const { return FChecked; }
  // Ignored while grayed; stores, repaints, then DoChange when it changed.
  void SetChecked(bool value);
  bool Grayed() const { return FGrayed; }
  void SetGrayed(bool value);
  const std::u16string& TextCaption() const { return FTextCaption; }
  void SetTextCaption(const std::u16string& value);
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor value) { FFrameColor = value; }
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value);
  TAlignment HorzAlignment() const { return FHorzAlignment; }
  void SetHorzAlignment(TAlignment value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value) { FTransparent = value; }
  bool WantSpecialKeys() const { return FWantSpecialKeys; }
  void SetWantSpecialKeys(bool value) { FWantSpecialKeys = value; }
  bool WantReturnInSpcKeys() const { return FWantReturnInSpcKeys; }
  void SetWantReturnInSpcKeys(bool value) { FWantReturnInSpcKeys = value; }
  bool ShowFocusRect() const { return FShowFocusRect; }
  void SetShowFocusRect(bool value) { FShowFocusRect = value; }
  bool ShowOutline() const { return FShowOutline; }
  void SetShowOutline(bool value) { FShowOutline = value; }
  TColor OutlineColor() const { return FOutlineColor; }
  void SetOutlineColor(TColor value) { FOutlineColor = value; }
  int32_t OutlineWidth() const { return FOutlineWidth; }
  void SetOutlineWidth(int32_t value) { FOutlineWidth = value; }
  bool Highlighted() const { return FHighlighted; }
  TColor HighlightColor() const { return FHighlightColor; }
  // Toggles the check and fires OnClick.
  virtual void DoClick();

  platform::gui::TNotifyEvent OnChange;
  void Dispatch(platform::TMessage& message) override;

 protected:
  // Fires OnChange unless loading.
  virtual void DoChange();
  void Paint() override;
  void Click() override;
  virtual bool IsRadio() const { return false; }

 private:
  bool FChecked = false;
  bool FGrayed = false;
  std::u16string FTextCaption;
  TColor FFrameColor;
  bool FFrameVisible = false;
  TAlignment FHorzAlignment = TAlignment::taLeftJustify;
  bool FAutoSize = true;
  bool FTransparent = false;
  bool FWantSpecialKeys = false;
  bool FWantReturnInSpcKeys = false;
  bool FShowFocusRect = true;
  bool FShowOutline = false;
  TColor FOutlineColor;
  int32_t FOutlineWidth = 1;
  bool FHighlighted = false;
  bool FHighlightSelected = false;
  TColor FHighlightColor = 255;
};

class TltRadioButton : public TltCheckBox {
 public:
  explicit TltRadioButton(TComponent* owner) : TltCheckBox(owner) {}
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t value) { FGroupIndex = value; }

 protected:
  // A checked button unchecks the others of its group among its parent's controls.
  void DoChange() override;
  bool IsRadio() const override { return true; }

 private:
  int32_t FGroupIndex = 0;
};

class TltButton : public platform::gui::TCustomControl {
 public:
  explicit TltButton(TComponent* owner);
  const std::string& ButtonCaption() const { return Caption(); }
  void SetButtonCaption(const std::string& value);
  TColor FaceColor() const { return FFaceColor; }
  void SetFaceColor(TColor value);
  uint8_t FaceStyle() const { return FFaceStyle; }
  void SetFaceStyle(uint8_t value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  int32_t Spacing() const { return FSpacing; }
  bool Down() const { return FDown; }
  // Takes the focus when allowed, then OnClick.
  void Click() override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Paint() override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void MouseUp(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
               int32_t y) override;

 private:
  TColor FFaceColor;
  uint8_t FFaceStyle = 0;
  bool FAutoSize = false;
  int32_t FSpacing = 4;
  bool FDown = false;
};

// Values of a painted check box or radio button picture.
struct TButtonPicture {
  std::u16string Caption;
  const TFont* Font = nullptr;  // the canvas font when null
  TAlignment Alignment = TAlignment::taLeftJustify;
  bool RightToLeft = false;
  TColor Background;
  TColor FrameColor;
  bool FrameVisible = false;
  int32_t OutlineWidth = 1;
  TColor OutlineColor;
  bool Enabled = true;
  bool Checked = false;
  bool Focused = false;
};

// The glyph size of the pictures.
inline constexpr int32_t CheckGlyphSize = 13;
void PaintCheckBox(TCanvas& canvas, const TButtonPicture& picture, const TRect& rect);
void PaintRadioButton(TCanvas& canvas, const TButtonPicture& picture, const TRect& rect);

}  // namespace uikit
