// The list cell editors: the framed combo box, the kit's combo list and
// combo box, and the check-list edit, each a control that reports to its
// link and the link that makes, prepares, loads, places and finishes it.
#pragma once

#include "treeview/editorrules.h"
#include "treeview/editors.h"
#include "uikit/checklistedit.h"
#include "uikit/edits.h"
#include "uikit/rzcombobox.h"

namespace treeview {

// The grey button look of the kit's combo box.
inline constexpr uint8_t vbsBtnGray = 0;

// What the links of the list kinds share: the list-closed flag and whether
// the control's text changed by other hands than the link's own loads (only
// such a change is written back).
class TListEditLink : public TEditLink {
 public:
  using TEditLink::TEditLink;
  bool ListClosed() const { return FListClosed; }
  // The control's list closed: ListClosed, then the changed event.
  void ListClosedUp();
  // The control's text changed.
  void NoteChange() {
    if (!FLinkSetsText) FUserChanged = true;
  }
  bool UserChanged() const { return FUserChanged; }
  bool FinishEditing() override;
  bool CancelEditing() override;
  // Closes the control's list without events (the edit ends).
  virtual void CloseList() {}

 protected:
  // The link changes the control's text for the scope.
  struct TLinkSetsText {
    explicit TLinkSetsText(TListEditLink& l) : link(l), old(l.FLinkSetsText) { link.FLinkSetsText = true; }
    ~TLinkSetsText() { link.FLinkSetsText = old; }
    TListEditLink& link;
    bool old;
  };
  bool FListClosed = false;
  bool FClosingQuietly = false;

  // What the combo box links do alike with their controls (listeditors.cpp).
  template <class Combo>
  void UpdateComboText(Combo* c, std::u16string& text);
  template <class Combo>
  static bool ComboText(const Combo* c, std::u16string& text);
  template <class Combo>
  bool PaintComboText(Combo* c, platform::gui::TFont& font, bool keepSameLook);
  template <class Combo>
  void SetComboBounds(Combo* c, const platform::gui::TRect& r);

 private:
  bool FLinkSetsText = false;
  bool FUserChanged = false;
};

class TLTRzComboBoxLink;
class TVCComboListLink;
class TVCComboBoxLink;
class TLTTmsCheckListEditLink;

class TLTRzComboBox : public uikit::TRzComboBox {
 public:
  explicit TLTRzComboBox(TLTRzComboBoxLink* link);
  TEditLink* Link() const { return FLink; }
  TComboDropRule& DropRule() { return FDropRule; }
  bool DropOnLoad() const { return FDropRule.DropOnLoad(); }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Click() override;
  void Change() override;
  void DropDown() override;

 private:
  TListEditLink* FRefLink;
  TListEditLink* FLink;
  TComboDropRule FDropRule;
};

class TVCComboList : public uikit::TLTComboList {
 public:
  explicit TVCComboList(TVCComboListLink* link);
  TEditLink* Link() const { return FLink; }
  void SetEditRect(platform::gui::TRect& r) override;
  void DoSelect(platform::gui::TObject* sender, int32_t index) override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Click() override;
  void Change() override;
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;

 private:
  TListEditLink* FRefLink;
  TListEditLink* FLink;
};

class TVCComboBox : public uikit::TLTCustomComboBox {
 public:
  explicit TVCComboBox(TVCComboBoxLink* link);
  TEditLink* Link() const { return FLink; }
  TComboDropRule& DropRule() { return FDropRule; }
  bool DropOnLoad() const { return FDropRule.DropOnLoad(); }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Click() override;
  void Change() override;
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;

 private:
  TListEditLink* FRefLink;
  TListEditLink* FLink;
  TComboDropRule FDropRule;
};

class TLTTmsCheckListEdit : public uikit::TCheckListEdit {
 public:
  explicit TLTTmsCheckListEdit(TLTTmsCheckListEditLink* link);
  TEditLink* Link() const { return FLink; }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Click() override;
  void Change() override;
  void KeyDown(uint16_t& key, platform::gui::TShiftState shift) override;

 private:
  // The link outlives the control (it frees it), so a plain reference does.
  TListEditLink* FRefLink;
  TListEditLink* FLink;
};

class TLTRzComboBoxLink : public TListEditLink {
 public:
  TLTRzComboBoxLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTRzComboBox* Control() const { return static_cast<TLTRzComboBox*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_ComboBox; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void SetFrameColor(platform::gui::TColor value) override;
  void SetFrameVisible(bool value) override;
  void SetFrameStyle(uint8_t value) override;
  void ForwardMessage(platform::TMessage& message) override;
  void CloseList() override;

 protected:
  bool ControlText(std::u16string& text) const override;
};

class TVCComboListLink : public TListEditLink {
 public:
  TVCComboListLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TVCComboList* Control() const { return static_cast<TVCComboList*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::vc_ComboList; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  bool PaintText(platform::gui::TFont& font) override;
  void ForwardMessage(platform::TMessage& message) override;
  void CloseList() override;

 protected:
  void LoadText(const std::u16string& text) override;
  bool ControlText(std::u16string& text) const override;
};

class TVCComboBoxLink : public TListEditLink {
 public:
  TVCComboBoxLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TVCComboBox* Control() const { return static_cast<TVCComboBox*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::vc_ComboBox; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;
  void SetFrameVisible(bool) override {}
  void ForwardMessage(platform::TMessage& message) override;
  void CloseList() override;

 protected:
  bool ControlText(std::u16string& text) const override;
};

class TLTTmsCheckListEditLink : public TListEditLink {
 public:
  TLTTmsCheckListEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTTmsCheckListEdit* Control() const { return static_cast<TLTTmsCheckListEdit*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Tms_CheckListEdit; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void CloseList() override;

 protected:
  bool ControlText(std::u16string& text) const override;
};

}  // namespace treeview
