// The date, time and numeric cell editors: the date or time edit, the
// date/time picker and the number field. The cell text is loaded as a value
// in the locale's formats; finishing writes the value back only after the
// user changed it, and a number only within its Min/Max.
#pragma once

#include "treeview/texteditors.h"
#include "uikit/datetimepicker.h"

namespace treeview {

class TLTRzDateTimeEditLink;
class TLTRzDateTimePickerLink;
class TLTRzNumericEditLink;

class TLTRzDateTimeEdit : public TLinkedEditor<uikit::TRzDateTimeEdit> {
 public:
  explicit TLTRzDateTimeEdit(TLTRzDateTimeEditLink* link);
  // Shows a loaded value without reporting a change.
  void LoadValue(double value);

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Rz_DateTimeEdit; }
  TCaretState Caret() const override { return EditCaret(*this); }
  void KeyLock(bool cancelled) override { SetAllowKeyEdit(!cancelled); }
  void EntryRule() override;
  bool CharMessage(platform::TMessage& m) override { return editorpattern::DropsChar(EditorKind(), m); }
  bool DestroyTest() const override { return Modified() && ValidText(); }
  std::u16string AcceptText() const override { return WideText(); }
  bool IgnoresEditNotifications() const override { return true; }
  bool WantsAllKeys() const override { return true; }
  void Changed() override { ReportChange(); }
  void DatePicked() override { ReportChange(); }
};

class TLTRzDateTimePicker : public TLinkedEditor<uikit::TRzDateTimePicker> {
 public:
  explicit TLTRzDateTimePicker(TLTRzDateTimePickerLink* link);

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Rz_DateTimePicker; }
  void EntryRule() override;
  bool CharMessage(platform::TMessage& m) override { return editorpattern::DropsChar(EditorKind(), m); }
  bool DestroyTest() const override { return UserChanged(); }
  std::u16string AcceptText() const override;
  bool IgnoresEditNotifications() const override { return true; }
  bool WantsAllKeys() const override { return true; }
  void Change() override {
    uikit::TRzDateTimePicker::Change();
    ReportChange();
  }
};

class TLTRzNumericEdit : public TLinkedEditor<uikit::TRzNumericEdit> {
 public:
  explicit TLTRzNumericEdit(TLTRzNumericEditLink* link);

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Rz_NumericEdit; }
  TCaretState Caret() const override { return EditCaret(*this); }
  void KeyLock(bool cancelled) override { SetAllowKeyEdit(!cancelled); }
  void EntryRule() override;
  // Escape never reaches the control; Tab goes to its own handling.
  bool CharMessage(platform::TMessage& m) override { return editorpattern::DropsChar(EditorKind(), m); }
  bool DestroyTest() const override;
  std::u16string AcceptText() const override;
  bool WantsAllKeys() const override { return true; }
  // Leaving the editor neither checks the range nor reformats.
  void ExitBase(platform::TMessage&) override {}
  void Changed() override { ReportChange(); }
};

class TLTRzDateTimeEditLink : public TTextEditLinkBase<TLTRzDateTimeEdit> {
 public:
  TLTRzDateTimeEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TltEditorType EditorType() const override { return TltEditorType::Rz_DateTimeEdit; }
  void UpdateText(std::u16string& text) override;
  bool FinishEditing() override;
};

class TLTRzDateTimePickerLink : public TFramedControlLink<TLTRzDateTimePicker> {
 public:
  TLTRzDateTimePickerLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TLTRzDateTimePicker* Editor() const { return static_cast<TLTRzDateTimePicker*>(EditControl()); }
  TltEditorType EditorType() const override { return TltEditorType::Rz_DateTimePicker; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override;
  bool FinishEditing() override;
  void Painting(platform::gui::TCanvas& canvas) override;
  bool PaintText(platform::gui::TFont& font) override;
  void SetEditorBounds(const platform::gui::TRect& r) override;

 protected:
  void LoadText(const std::u16string& text) override;
};

class TLTRzNumericEditLink : public TTextEditLinkBase<TLTRzNumericEdit> {
 public:
  TLTRzNumericEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TltEditorType EditorType() const override { return TltEditorType::Rz_NumericEdit; }
  void UpdateText(std::u16string& text) override;
  bool FinishEditing() override;
  // The control goes by its release message.
  void ReleaseResources() override;
};

}  // namespace treeview
