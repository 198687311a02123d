// Typed cell editors of the string tree: the editor kinds, the paint set-up
// the application fills when an editor's look is asked for, and the link
// base that places one editor control in the focused cell, and the factory
// through which the editor families register their link classes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/graphics.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/types.h"
#include "platform/wintimer.h"
#include "treeview/types.h"

namespace treeview {

class TCustomLatticeStringTree;

enum class TltEditorType : uint8_t {
  lt_None,
  lt_Default,
  lt_DefaultEdit,
  vc_Button,
  vc_HotButton,
  vc_CheckBox,
  vc_RadioButton,
  vc_ComboBox,
  vc_ComboList,
  vc_PercentBar,
  Rz_Button,
  Rz_BitButton,
  Rz_ButtonEdit,
  Rz_DateTimeEdit,
  Rz_DateTimePicker,
  Rz_Edit,
  Rz_ComboBox,
  Rz_MaskEdit,
  Rz_NumericEdit,
  Rz_SpinEdit,
  Rz_TimeSpinEdit,
  Rz_MenuButton,
  png_BitButton,
  Tms_CheckListEdit,
  Tms_EditButton
};

// What the application is told while the editors of the focused cell are made.
class TltEditorSetup : public TObject {
 public:
  TltEditorSetup() { Reset(); }
  void Reset() {
    HideFocusRect = false;
    ShowEditors = true;
    FocusRectFitToEditor = true;
  }
  void Assign(const TltEditorSetup& source) {
    HideFocusRect = source.HideFocusRect;
    ShowEditors = source.ShowEditors;
    FocusRectFitToEditor = source.FocusRectFitToEditor;
  }
  bool HideFocusRect = false;
  bool ShowEditors = true;
  bool FocusRectFitToEditor = true;
};

// The look of a menu-button editor.
class TltMenuButtonPaintSetup : public TObject {
 public:
  TltMenuButtonPaintSetup() { Reset(); }
  void Reset();
  void Assign(const TltMenuButtonPaintSetup& source);

  platform::gui::TAlignment Alignment = platform::gui::TAlignment::taLeftJustify;
  uint8_t AlignmentVertical = 1;
  std::string Caption;
  platform::gui::TColor DownColor = 0xEEEEEE;
  platform::gui::TColor DefaultColor = 0xEEEEEE;
  int32_t DisabledIndex = -1;
  bool Enabled = true;
  bool Flat = false;
  platform::gui::TFont Font;
  bool HotTrack = true;
  platform::gui::TColor HotTrackColor = platform::gui::clBtnShadow;
  uint8_t HotTrackColorType = 1;
  platform::gui::TImageList* Images = nullptr;  // not owned
  int32_t ImageIndex = -1;
  uint8_t Layout = 0;
  int32_t Margin = 0;
  int32_t TextShadowDepth = 0;
  uint8_t TextStyle = 0;
  platform::gui::TColor TextHighlightColor = static_cast<platform::gui::TColor>(0xFF000014);
  platform::gui::TColor TextShadowColor = platform::gui::clBtnShadow;
  bool ShowDownPattern = false;
  bool ShowArrow = true;
  int32_t Spacing = 4;
  bool LightTextStyle = false;
};

// How an editor looks when it is painted into a cell; one per tree.
class TltEditorPaintSetup : public TObject {
 public:
  TltEditorPaintSetup() { Reset(); }
  void Reset();
  // Every field but the value, the mouse point, the percent bar, the time
  // fields and the wide-text switch.
  void Assign(const TltEditorPaintSetup& source);
  void SetChecked(bool value) {
    Checked = value;
    CheckState = Checked ? 1 : 0;
  }
  void SetTimeKind(uint8_t kind);
  // 0 and 1 only for kind 2, 2 and more only for kinds 0 and 1.
  void SetAmPmMode(uint8_t value);
  void SetShowSeconds(bool value);
  uint8_t TimeKind() const { return FTimeKind; }
  uint8_t AmPmMode() const { return FAmPmMode; }
  bool ShowSeconds() const { return FShowSeconds; }
  const std::string& TimeFormat() const { return FTimeFormat; }

  int32_t CheckState = -1;
  bool RightToLeft = false;
  bool Checked = false;
  platform::gui::TColor OutlineColor = platform::gui::clNone;
  int32_t OutlineWidth = 1;
  platform::gui::TColor CellColor = platform::gui::clWindow;
  uint8_t EditFrameStyle = 4;
  platform::gui::TTextLayout TextLayout = platform::gui::TTextLayout::tlCenter;
  bool Enabled = true;
  bool FrameVisible = true;
  platform::gui::TColor FrameColor = platform::gui::clBtnFace;
  bool ShowFocusRect = false;
  bool FocusRectFitToEditor = true;
  platform::gui::TAlignment Alignment = platform::gui::TAlignment::taLeftJustify;
  std::u16string Text;
  int32_t MouseX = 0, MouseY = 0;
  int32_t Percent = 50;
  uint8_t PercentTextPosition = 0;
  bool UseSystemTimeFormat = true;
  platform::gui::TRect CellRect;
  bool WideTextOutput = false;
  std::string FontName = "Arial";
  uint8_t FontStyle = 0;
  int32_t FontSize = 8;
  TltMenuButtonPaintSetup MenuButton;
  platform::gui::TBitmap* Picture = nullptr;  // glyph of the bit-button kinds; not owned

 private:
  void BuildTimeFormat();
  uint8_t FTimeKind = 2;
  uint8_t FAmPmMode = 1;
  bool FShowSeconds = false;
  std::string FTimeFormat;
};

// The direction of the last mouse move: bits of TThumbPos (none, top,
// bottom, left, right).
struct TMouseMotion {
  static constexpr uint8_t None = 1u << 0, Top = 1u << 1, Bottom = 1u << 2, Left = 1u << 3, Right = 1u << 4;
  int32_t LastX = 0;
  int32_t LastY = 0;
  uint8_t Direction = None;
  // A smaller X counts as moving right, a smaller Y as moving up; equal
  // coordinates count as left and bottom.
  void Update(int32_t x, int32_t y) {
    Direction = static_cast<uint8_t>((x < LastX ? Right : Left) | (y < LastY ? Top : Bottom));
    LastX = x;
    LastY = y;
  }
  bool Holds(uint8_t bit) const { return (Direction & bit) != 0; }
};

// One editor control in one place of the focused cell. A family derives
// from it, creates its control in its constructor (hidden, without parent)
// and hands it over with SetEditControl; the link frees the control with
// itself. The tree frees ended links later, from its message loop, so that
// a control may end its own edit inside one of its handlers.
class TEditLink : public TObject {
 public:
  TEditLink(TBaseLatticeTree* owner, bool keyboardInUse, int32_t refIndex);
  ~TEditLink() override;
  TEditLink(const TEditLink&) = delete;
  TEditLink& operator=(const TEditLink&) = delete;

  // ---- Fields ----------------------------------------------------------------------
  platform::gui::TAlignment Alignment() const { return FAlignment; }
  TColumnIndex Column() const { return FColumn; }
  bool ControlActive() const { return FControlActive; }
  platform::gui::TWinControl* EditControl() const { return FEditControl; }
  PLatticeNode Node() const { return FNode; }
  bool Ended() const { return FEnded; }
  TCustomLatticeStringTree* Tree() const { return FTree; }
  TBaseLatticeTree* Owner() const { return FOwner; }
  int32_t Margin() const { return FMargin; }
  int32_t TopOffset() const { return FTopOffset; }
  int32_t Height() const { return FHeight; }
  int32_t Width() const { return FWidth; }
  bool FrameVisible() const { return FFrameVisible; }
  platform::gui::TColor FrameColor() const { return FFrameColor; }
  uint8_t FrameStyle() const { return FFrameStyle; }
  int32_t RefIndex() const { return FRefIndex; }
  bool TextLoaded() const { return FTextLoaded; }
  void SetTextLoaded(bool value) { FTextLoaded = value; }
  const std::u16string& InitialText() const { return FInitialText; }
  bool& CancelKey() { return FCancelKey; }
  bool RestylePending() const { return FRestylePending; }
  // True until the 100 ms timer of the link has fired.
  bool Fresh() const { return FFresh; }
  bool KeyboardInUse() const { return FKeyboardInUse; }
  void SetKeyboardInUse(bool value) { FKeyboardInUse = value; }
  // The canvas the edit family draws its text with (made with the control).
  platform::gui::TControlCanvas* Canvas() const { return FCanvas.get(); }
  platform::gui::TRect& TextRect() { return FTextRect; }

  // ---- Virtual operations -------------------------------------------------------------
  virtual void SetFrameColor(platform::gui::TColor value);
  virtual void SetFrameVisible(bool value);
  virtual void SetFrameStyle(uint8_t value);
  // Frees the timer and the canvas; families may free more.
  virtual void ReleaseResources();
  virtual void TimerTick();
  // Enables and shows the control; false once ended.
  virtual bool ShowEditor();
  // Stops the edit without committing; false when it had already ended.
  virtual bool CancelEditing();
  // Stops the edit and commits a changed text (ControlText); false when it
  // had already ended.
  virtual bool FinishEditing();
  // Binds the link to its cell and parents the control to the tree; false
  // for a tree that is not a string tree.
  virtual bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column);
  virtual void ForwardMessage(platform::TMessage&) {}
  // The control's rectangle inside a cell rectangle by the sizing values.
  virtual platform::gui::TRect AdjustRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
  // The application may replace the text; the first call after the editor
  // was created or shown loads it into the control.
  virtual void UpdateText(std::u16string& text);
  virtual TltEditorType EditorType() const = 0;
  // The control has the keyboard focus.
  virtual bool EditorFocused() const;
  virtual platform::gui::TRect GetEditorBounds(const platform::gui::TRect& given = {}) const;
  virtual int32_t EditorLeft() const;
  virtual int32_t EditorRight() const;
  virtual int32_t EditorTop() const;
  virtual int32_t EditorBottom() const;
  virtual int32_t EditorHeight() const;
  virtual int32_t EditorWidth() const;
  // The tree has painted the focused cell; canvas brush = the cell colour.
  virtual void Painting(platform::gui::TCanvas& canvas);
  // The application's answer whether the editor draws its text with font.
  virtual bool PaintText(platform::gui::TFont& font);
  // Repaints the control after a frame change; false when none is pending.
  virtual bool ApplyFrameChanges();
  // Gives the control the rectangle AdjustRect makes of the cell rectangle;
  // nothing once ended.
  virtual void SetEditorBounds(const platform::gui::TRect& r);
  virtual void SetSizing(int32_t margin, int32_t topOffset, int32_t height, int32_t width);
  // The control takes the focus (when visible and enabled); the tree's
  // focus-changed notification for editors follows.
  virtual void FocusEditor();
  // A menu-button editor takes the paint set-up's look before it is prepared.
  virtual void ApplyMenuButtonLook(const TltMenuButtonPaintSetup&) {}

  // ---- Tests and helpers ----------------------------------------------------------------
  // ControlActive := the control exists, is visible and enabled.
  bool CheckActive();
  // The tree's last mouse position lies strictly inside the control.
  bool MouseOverEditor() const;
  // ... strictly inside its right part of the given width.
  bool MouseOverRightPart(int32_t width) const;
  // The text differs from the one the control was loaded with.
  bool TextChanged(const std::u16string& text) const { return text != FInitialText; }
  // Gives the cell a new text (not a check box's) and reports it.
  void CommitText(const std::u16string& text);
  // The control went away by itself (CM_RELEASE): the link forgets it.
  void ControlGone() { FEditControl = nullptr; FControlActive = false; }

 protected:
  // Takes over the control; it is freed with the link (or goes with the tree).
  void SetEditControl(platform::gui::TWinControl* control);
  // Puts a loaded text into the control.
  virtual void LoadText(const std::u16string&) {}
  // The control's text for committing; false when the control has none.
  virtual bool ControlText(std::u16string&) const { return false; }
  // Hides the control and marks the link ended; false when it was.
  bool StopEditing();

  TBaseLatticeTree* FOwner;
  TCustomLatticeStringTree* FTree = nullptr;
  PLatticeNode FNode = nullptr;
  TColumnIndex FColumn = NoColumn;
  platform::gui::TWinControl* FEditControl = nullptr;
  platform::gui::TAlignment FAlignment = platform::gui::TAlignment::taLeftJustify;
  bool FControlActive = false;
  bool FEnded = false;
  int32_t FMargin = 0, FTopOffset = 0, FHeight = 0, FWidth = 0;
  bool FFrameVisible = true;
  platform::gui::TColor FFrameColor = platform::gui::clBtnFace;
  uint8_t FFrameStyle = 0;
  int32_t FRefIndex;
  bool FTextLoaded = false;
  std::u16string FInitialText;
  bool FCancelKey = false;
  bool FRestylePending = false;
  bool FFresh = true;
  std::unique_ptr<platform::TTimer> FTimer;
  bool FKeyboardInUse;
  std::unique_ptr<platform::gui::TControlCanvas> FCanvas;
  platform::gui::TRect FTextRect;
};

// Makes the link of one editor kind: (tree, keyboard in use, place, the
// paint set-up's picture). The editor families register theirs; the kinds
// that are only painted have none.
using TEditLinkFactory = std::function<std::unique_ptr<TEditLink>(TBaseLatticeTree* tree, bool keyboardInUse,
                                                                  int32_t refIndex, platform::gui::TBitmap* picture)>;
void RegisterEditLinkClass(TltEditorType kind, TEditLinkFactory factory);
// The registered factory of a kind (empty when none).
const TEditLinkFactory& EditLinkClass(TltEditorType kind);
// The families' registrations (run once by the two calls above).
void RegisterButtonEditors();
void RegisterFramedButtonEditors();
void RegisterSpinEditors();
void RegisterTextEditors();
void RegisterDateEditors();
void RegisterListEditors();
void RegisterBitButtonEditors();

}  // namespace treeview
