// Hints: the hint request a control answers with CM_HINTSHOW, the hint
// window base class, and the application's showing and hiding of hints.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/controls.h"

namespace platform::gui {

class THintWindow;
// The class of hint window a control asks for (a factory; equal pointers are
// the same class).
using THintWindowClass = THintWindow* (*)(TComponent* owner);

// CM_HINTSHOW: LParam points to it; result 0 shows the hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  THintWindowClass HintWindowClass = nullptr;
  TPoint HintPos;  // screen coordinates
  int32_t HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect;  // the control's client coordinates
  TPoint CursorPos;  // the control's client coordinates
  int32_t ReshowTimeout = 0;
  int32_t HideTimeout = 0;
  std::string HintStr;  // UTF-8
  void* HintData = nullptr;
};

class THintWindow : public TCustomControl {
 public:
  explicit THintWindow(TComponent* owner);
  ~THintWindow() override;
  // The window rectangle for a text (origin 0, 0).
  virtual TRect CalcHintRect(int32_t maxWidth, const std::string& hint, void* data);
  // Places the window at rect (screen coordinates) and shows it.
  virtual void ActivateHint(TRect rect, const std::string& hint);
  virtual void ActivateHintData(TRect rect, const std::string& hint, void* data);
  // Whether an input message removes the hint.
  virtual bool IsHintMsg(const MSG& msg);
  // Hides the window.
  virtual void ReleaseHandle();
  const std::string& Caption() const { return FCaption; }
  // The window's place on the desktop at the last activation.
  TRect ShownRect() const { return FShownRect; }

 protected:
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
  std::string FCaption;
  TRect FShownRect;
};

// The font of hints.
TFont& HintFont();
THintWindow* DefaultHintWindowClass(TComponent* owner);
// The text before the first "|" (all of it without one).
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

}  // namespace platform::gui
