// Push buttons with a picture beside the caption: the framed bit button
// (glyph, frame colour and visibility) and the PNG bit button (a picture
// with alpha). Both click on a mouse release inside them and on a Space
// key released after it went down on the button.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/controls.h"

namespace uikit {

using platform::gui::TColor;
using platform::gui::TComponent;

class TBitButtonBase : public platform::gui::TCustomControl {
 public:
  explicit TBitButtonBase(TComponent* owner);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  bool Down() const { return FDown; }
  // The picture drawn left of the caption (null: none).
  virtual platform::gui::TBitmap* Picture() const = 0;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Paint() override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void MouseUp(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
               int32_t y) override;
  virtual void PaintFrame(platform::gui::TCanvas&, const platform::gui::TRect&) {}

 private:
  bool FAutoSize = true;
  bool FDown = false;
  bool FSpaceDown = false;
};

class TRzBitBtn : public TBitButtonBase {
 public:
  explicit TRzBitBtn(TComponent* owner);
  // A copy of the bitmap; an empty one clears the glyph.
  void SetGlyph(const platform::gui::TBitmap* glyph);
  platform::gui::TBitmap* Glyph() const { return FGlyph.get(); }
  platform::gui::TBitmap* Picture() const override { return FGlyph.get(); }
  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor value);
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value);

 protected:
  void PaintFrame(platform::gui::TCanvas& canvas, const platform::gui::TRect& r) override;

 private:
  std::unique_ptr<platform::gui::TBitmap> FGlyph;
  TColor FFrameColor;
  bool FFrameVisible = false;
};

class TPngBitBtn : public TBitButtonBase {
 public:
  explicit TPngBitBtn(TComponent* owner);
  void SetPngImage(const platform::gui::TBitmap* image);
  platform::gui::TBitmap* PngImage() const { return FImage.get(); }
  platform::gui::TBitmap* Picture() const override { return FImage.get(); }

 private:
  std::unique_ptr<platform::gui::TBitmap> FImage;
};

}  // namespace uikit
