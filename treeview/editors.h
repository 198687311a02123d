// Typed cell editors of the string tree: the editor kinds, the paint set-up
// the application fills when an editor's look is asked for, and the link
// base that places one editor control in the focused cell.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/graphics.h"
#include "platform/gui/types.h"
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

 private:
  void BuildTimeFormat();
  uint8_t FTimeKind = 2;
  uint8_t FAmPmMode = 1;
  bool FShowSeconds = false;
  std::string FTimeFormat;
};

// One editor control in one place of the focused cell. The string tree asks
// its links for the cell text and for the font their text is drawn with.
class TEditLink : public TObject {
 public:
  explicit TEditLink(int32_t refIndex) : FRefIndex(refIndex) {}
  ~TEditLink() override = default;
  int32_t RefIndex() const { return FRefIndex; }
  PLatticeNode Node() const { return FNode; }
  TColumnIndex Column() const { return FColumn; }
  TCustomLatticeStringTree* Tree() const { return FTree; }
  // The editor control (nullptr while the link has none).
  virtual TObject* EditControl() const { return nullptr; }
  virtual TltEditorType EditorType() const = 0;
  bool TextLoaded() const { return FTextLoaded; }
  const std::u16string& InitialText() const { return FInitialText; }
  // Binds the link to its cell; false for a tree of another kind.
  virtual bool PrepareEditing(TCustomLatticeStringTree* tree, PLatticeNode node, TColumnIndex column);
  // The application may replace the text; the first call after the editor
  // was shown loads it into the control.
  virtual void UpdateText(std::u16string& text);
  // The application's answer whether the editor draws its text with font.
  virtual bool PaintText(platform::gui::TFont& font);
  // Shows the editor again: the next UpdateText loads the text.
  virtual bool ShowEditor() {
    FTextLoaded = false;
    return true;
  }

 protected:
  // Puts a loaded text into the control.
  virtual void LoadText(const std::u16string&) {}
  TCustomLatticeStringTree* FTree = nullptr;
  PLatticeNode FNode = nullptr;
  TColumnIndex FColumn = NoColumn;
  int32_t FRefIndex;
  bool FTextLoaded = false;
  std::u16string FInitialText;
};

}  // namespace treeview
