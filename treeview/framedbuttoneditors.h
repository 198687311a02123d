// The framed push button and the menu button cell editors: each a kit
// control that reports to its link, and the link that makes, prepares,
// places and finishes it.
#pragma once

#include <memory>

#include "treeview/editors.h"
#include "uikit/framedbuttons.h"

namespace treeview {

class TLTRzButtonLink;
class TLTRzMenuButtonLink;

class TLTRzButton : public uikit::TRzButton {
 public:
  explicit TLTRzButton(TLTRzButtonLink* link);
  TEditLink* Link() const { return FLink; }
  void Click() override;
  void Dispatch(platform::TMessage& message) override;

 private:
  TEditLink* FLink;
  TLTRzButtonLink* FButtonLink;
};

class TLTRzMenuButton : public uikit::TRzMenuButton {
 public:
  explicit TLTRzMenuButton(TLTRzMenuButtonLink* link);
  ~TLTRzMenuButton() override;
  TEditLink* Link() const { return FLink; }
  void Click() override;
  void Dispatch(platform::TMessage& message) override;
  // Posts CM_RELEASE to itself when it has a window.
  virtual void Release();
  // Takes the look of a menu-button set-up (nothing without one).
  virtual void ApplyMenuSetup(const TltMenuButtonPaintSetup* setup);

 private:
  TEditLink* FLink;
  TLTRzMenuButtonLink* FMenuLink;
  std::unique_ptr<platform::gui::TPopupMenu> FDropDown;
  std::unique_ptr<platform::gui::TPopupMenu> FContext;
};

class TLTRzButtonLink : public TEditLink {
 public:
  TLTRzButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTRzButton* Control() const { return static_cast<TLTRzButton*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_Button; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;

 protected:
  void LoadText(const std::u16string& text) override;
  bool ControlText(std::u16string& text) const override;
};

class TLTRzMenuButtonLink : public TEditLink {
 public:
  TLTRzMenuButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTRzMenuButton* Control() const { return static_cast<TLTRzMenuButton*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_MenuButton; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  // The caption comes from the set-up, never from the cell, and is what the
  // editor was loaded with.
  void UpdateText(std::u16string& text) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void ApplyMenuButtonLook(const TltMenuButtonPaintSetup& look) override;

 protected:
  bool ControlText(std::u16string& text) const override;
};

// Registers the two kinds (run once with the other families).
void RegisterFramedButtonEditors();

}  // namespace treeview
