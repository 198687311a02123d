// The check box, radio button and push button cell editors: each a kit
// control that reports to its link, and the link that makes, prepares,
// places and finishes it.
#pragma once

#include "treeview/editors.h"
#include "uikit/buttons.h"

namespace treeview {

// The controls need only pointers to the links, so declarations suffice. The links' inline Control
// methods cast to the controls, which must be complete by then, hence controls first and links
// after.
class TVCCheckBoxLink;
class TVCRadioButtonLink;
class TVCButtonLink;

// Lives on the heap and deletes itself when CM_RELEASE arrives. It reports changes, clicks and
// keys through its link, and falls back to plain kit behaviour without one.
class TVCCheckBox : public uikit::TltCheckBox {
 public:
  explicit TVCCheckBox(TVCCheckBoxLink* link);
  // Null after release, so callers have to test it.
  TEditLink* Link() const { return FLink; }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void DoChange() override;
  void DoClick() override;

 private:
  TEditLink* FLink;
  // The same object as FLink under its own type. Both are set in the constructor and cleared
  // together on release.
  TVCCheckBoxLink* FCheckLink;
};

// Works like the check box control, except that entering it with the mouse on a fresh editor also
// clicks it.
class TVCRadioButton : public uikit::TltRadioButton {
 public:
  explicit TVCRadioButton(TVCRadioButtonLink* link);
  TEditLink* Link() const { return FLink; }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void DoChange() override;
  void DoClick() override;

 private:
  TEditLink* FLink;
  TVCRadioButtonLink* FRadioLink;
};

// Overrides Click where the other two override DoClick, and has no change event because it holds
// no value.
class TVCButton : public uikit::TltButton {
 public:
  explicit TVCButton(TVCButtonLink* link);
  TEditLink* Link() const { return FLink; }
  void Click() override;
  void Dispatch(platform::TMessage& message) override;

 private:
  TEditLink* FLink;
  TVCButtonLink* FButtonLink;
};

// Creates its control in the constructor and is told through ControlGone when the control goes
// away, after which Control must be tested before use.
class TVCCheckBoxLink : public TEditLink {
 public:
  TVCCheckBoxLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  // The cast holds because the constructor installs a TVCCheckBox as the edit control.
  TVCCheckBox* Control() const { return static_cast<TVCCheckBox*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::vc_CheckBox; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void SetFrameColor(platform::gui::TColor value) override;
  void SetFrameVisible(bool value) override;
  // Only the check box link passes messages on to its control this way. The other two links here
  // keep the inherited behaviour.
  void ForwardMessage(platform::TMessage& message) override;

 protected:
  void LoadText(const std::u16string& text) override;
  bool ControlText(std::u16string& text) const override;
};

// Differs from the check box link mainly in preparation, where it takes the tree's font, and in
// painting, where the shared font helper does the work.
class TVCRadioButtonLink : public TEditLink {
 public:
  TVCRadioButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TVCRadioButton* Control() const { return static_cast<TVCRadioButton*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::vc_RadioButton; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void SetFrameColor(platform::gui::TColor value) override;
  void SetFrameVisible(bool value) override;

 protected:
  void LoadText(const std::u16string& text) override;
  bool ControlText(std::u16string& text) const override;
};

// Maps the frame onto the button's face: colour to face colour, visibility to face style. It also
// places the button one pixel inside the cell.
class TVCButtonLink : public TEditLink {
 public:
  TVCButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TVCButton* Control() const { return static_cast<TVCButton*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::vc_Button; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void SetFrameColor(platform::gui::TColor value) override;
  void SetFrameVisible(bool value) override;

 protected:
  void LoadText(const std::u16string& text) override;
  // Converts the caption back from the single-byte form in which LoadText stored it.
  bool ControlText(std::u16string& text) const override;
};

}  // namespace treeview
