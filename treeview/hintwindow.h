// The tree's hint window: a tooltip laid over a cell whose text does not
// fit, or a hint box at the mouse; it paints the text itself (a draw tree
// paints its own hints) and appears with a fade or slide animation.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/hints.h"
#include "treeview/basetree.h"

namespace treeview {


class TLatticeTreeHintWindow : public platform::gui::THintWindow {
 public:
  explicit TLatticeTreeHintWindow(TComponent* owner);
  ~TLatticeTreeHintWindow() override;

  TRect CalcHintRect(int32_t maxWidth, const std::string& hint, void* data) override;
  void ActivateHint(TRect rect, const std::string& hint) override;
  bool IsHintMsg(const platform::MSG& msg) override;
  void ReleaseHandle() override;
  void Dispatch(platform::TMessage& message) override;

  const TLTHintData& HintData() const { return FHintData; }
  // The rendered hint (the window's pixels at step 0).
  platform::gui::TBitmap& HintBitmap() { return *FHintBitmap; }
  // Paints one animation step; (0, 0) is the finished hint.
  void AnimationStep(uint32_t step, uint32_t stepSize);
  // The animation kind of the last activation.
  THintAnimationType Animation() const { return FAnimation; }

  static platform::gui::THintWindow* Create(TComponent* owner) { return new TLatticeTreeHintWindow(owner); }

 protected:
  void CreateParams(platform::gui::TCreateParams& params) override;
  void Paint() override;

 private:
  bool StepCallback(uint32_t step, uint32_t stepSize);
  void RenderHint();
  void CopyToWindow(platform::gui::TBitmap& source, int32_t rows = -1);
  TLTHintData FHintData;
  std::unique_ptr<platform::gui::TBitmap> FBackground, FHintBitmap, FWork;
  int32_t FTextHeight = 0;
  THintAnimationType FAnimation = THintAnimationType::hatNone;
};

// Set when a hint window goes away (or a tree destroyed while it animated a
// hint); cleared when one is made and whenever it hides.
bool HintWindowDestroyed();
void SetHintWindowDestroyed(bool value);

}  // namespace treeview
