// More controls: picture, bevel, radio group, gauge, and the timer
// component on the platform's window timers (and so on the test clock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/stdctrls.h"
#include "platform/wintimer.h"

namespace platform::gui {

// A picture without window: drawn at the top-left, centred or stretched;
// transparent draws all but the picture's bottom-left colour.
class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  TBitmap& Picture() { return FPicture; }
  // Call after changing the picture.
  void PictureChanged();
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v);
  bool Center() const { return FCenter; }
  void SetCenter(bool v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);

 protected:
  void Paint() override;

 private:
  TBitmap FPicture;
  bool FStretch = false;
  bool FCenter = false;
  bool FTransparent = false;
  bool FAutoSize = false;
};

enum class TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle : uint8_t { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* owner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape s);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle s);

 protected:
  void Paint() override;

 private:
  TBevelShape FShape = TBevelShape::bsBox;
  TBevelStyle FStyle = TBevelStyle::bsLowered;
};

// A group box of radio buttons, one per item, in Columns columns. ItemIndex
// is the checked one (-1: none); a user's choice runs OnClick.
class TRadioGroup : public TGroupBox {
 public:
  explicit TRadioGroup(TComponent* owner);
  ~TRadioGroup() override;
  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Items(int32_t i) const { return FItems.at(static_cast<size_t>(i)); }
  void SetItems(const std::vector<std::string>& items);
  void AddItem(const std::string& item);
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t i);
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t n);
  // The radio button of an item.
  TRadioButton* Buttons(int32_t i) const { return FButtons.at(static_cast<size_t>(i)); }
  void Dispatch(TMessage& message) override;

 private:
  void Rebuild();
  void ArrangeButtons();
  std::vector<std::string> FItems;
  std::vector<TRadioButton*> FButtons;  // children, freed with this group
  int32_t FItemIndex = -1;
  int32_t FColumns = 1;
  bool FUpdating = false;
};

enum class TGaugeKind : uint8_t { gkText, gkHorizontalBar, gkVerticalBar };

// A gauge: a bar of Progress between MinValue and MaxValue in ForeColor on
// BackColor, with the percentage as text when ShowText.
class TGauge : public TGraphicControl {
 public:
  explicit TGauge(TComponent* owner);
  int32_t MinValue() const { return FMin; }
  int32_t MaxValue() const { return FMax; }
  void SetRange(int32_t min, int32_t max);
  int32_t Progress() const { return FProgress; }
  void SetProgress(int32_t p);
  void AddProgress(int32_t v) { SetProgress(FProgress + v); }
  int32_t PercentDone() const;
  TGaugeKind Kind() const { return FKind; }
  void SetKind(TGaugeKind k);
  TColor ForeColor() const { return FForeColor; }
  void SetForeColor(TColor c);
  TColor BackColor() const { return FBackColor; }
  void SetBackColor(TColor c);
  bool ShowText() const { return FShowText; }
  void SetShowText(bool v);

 protected:
  void Paint() override;

 private:
  int32_t FMin = 0, FMax = 100, FProgress = 0;
  TGaugeKind FKind = TGaugeKind::gkHorizontalBar;
  TColor FForeColor = clBlack;
  TColor FBackColor = clWhite;
  bool FShowText = true;
};

// A plain container: its face in its colour and its caption, when it has
// one, in the middle. Bands of a form are panels aligned to its edges.
class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* owner);
  void SetText(const std::string& text) override;

 protected:
  void Paint() override;
};

// The timer as a component of a form: Interval (ms), Enabled, OnTimer, on
// the window timer of the creating thread (so it follows the test clock).
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  uint32_t Interval() const { return FTimer->Interval(); }
  void SetInterval(uint32_t ms) { FTimer->SetInterval(ms); }
  bool Enabled() const { return FTimer->Enabled(); }
  void SetEnabled(bool on) { FTimer->SetEnabled(on); }
  TNotifyEvent OnTimer;

 private:
  std::unique_ptr<platform::TTimer> FTimer;
};

}  // namespace platform::gui
