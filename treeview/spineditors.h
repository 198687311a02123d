// The number and time spin cell editors: each a kit spin edit that reports
// to its link, and the link that makes, prepares, places and finishes it.
// A value is written back only after the user changed it (typing or the
// spin buttons) and only when the new text reads as a value.
#pragma once

#include "treeview/editorcontrols.h"
#include "treeview/editors.h"
#include "uikit/spinedits.h"

namespace treeview {

class TLTRzSpinEditLink;
class TLTRzTimeSpinEditLink;

class TLTRzSpinEdit : public uikit::TRzSpinEdit {
 public:
  explicit TLTRzSpinEdit(TLTRzSpinEditLink* link);
  TEditLink* Link() const { return FLink; }
  // Clicks are swallowed.
  void Click() override {}
  void ButtonClick(uikit::TSpinButton button) override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Change() override;

 private:
  TEditLink* FLink;
  TLTRzSpinEditLink* FSpinLink;
};

class TLTRzTimeSpinEdit : public uikit::TRzTimeSpinEdit {
 public:
  explicit TLTRzTimeSpinEdit(TLTRzTimeSpinEditLink* link);
  TEditLink* Link() const { return FLink; }
  void Click() override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Change() override;

 private:
  TEditLink* FLink;
  TLTRzTimeSpinEditLink* FTimeLink;
};

class TLTRzSpinEditLink : public TFramedControlLink<TLTRzSpinEdit> {
 public:
  TLTRzSpinEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTRzSpinEdit* Control() const { return static_cast<TLTRzSpinEdit*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_SpinEdit; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  // Nothing once loaded; an empty text keeps the control's value, one that
  // does not read as a number gives 0.
  void UpdateText(std::u16string& text) override;
  bool FinishEditing() override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;

 protected:
  void LoadText(const std::u16string& text) override;
};

class TLTRzTimeSpinEditLink : public TFramedControlLink<TLTRzTimeSpinEdit> {
 public:
  TLTRzTimeSpinEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTRzTimeSpinEdit* Control() const { return static_cast<TLTRzTimeSpinEdit*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_TimeSpinEdit; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override;
  bool FinishEditing() override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;

 protected:
  void LoadText(const std::u16string& text) override;
};

// Registers the two kinds (run once with the other families).
void RegisterSpinEditors();

}  // namespace treeview
