// Date, time and numeric cell editors.
#include "treeview/dateeditors.h"

#include "platform/text.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

namespace {
// Every edit type other than etDate counts as Time. Loading and finishing both ask here, so a text
// is read and written back as the same kind.
TValueKind EditKind(const uikit::TRzDateTimeEdit& e) {
  return e.EditType() == uikit::TRzDateTimeEdit::etDate ? TValueKind::Date : TValueKind::Time;
}
TValueKind PickerKind(const uikit::TltDateTimePicker& p) {
  return p.Kind() == uikit::TltDateTimePicker::dtkDate ? TValueKind::Date : TValueKind::Time;
}
}  // namespace

// ---- Date or time edit -----------------------------------------------------------------

TLTRzDateTimeEdit::TLTRzDateTimeEdit(TLTRzDateTimeEditLink* link) : TLinkedEditor(link) {}

void TLTRzDateTimeEdit::LoadValue(double value) {
  SetDate(value);
  // Cleared after SetDate, so that a loaded value doesn't count as the user's edit: FinishEditing
  // writes back only when Modified is true.
  SetModified(false);
  SelectAll();
}

// The tree's button event runs before the list drops down. It starts with allowed as true, and a
// handler that clears it keeps the list closed.
void TLTRzDateTimeEdit::EntryRule() {
  if (!editorpattern::MouseEntry(FLink, true)) return;
  bool allowed = true;
  FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
  if (allowed) DropDown();
}

TLTRzDateTimeEditLink::TLTRzDateTimeEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TTextEditLinkBase(tree, keyboardInUse, refIndex) {
  Adopt(new TLTRzDateTimeEdit(this));
}

void TLTRzDateTimeEditLink::UpdateText(std::u16string& text) {
  // Once the text is loaded, further calls leave the editor alone, so they can't overwrite what
  // the user has typed.
  if (TextLoaded()) return;
  TTextEditLinkBase::UpdateText(text);
  if (!Editor()) return;
  // A text that is no date (or time) stays as it is: the value is 0 and
  // nothing is written back unless the user sets one.
  TEditorValue value(EditKind(*Editor()), Editor()->Formats());
  value.Load(text);
  if (value.Converted()) Editor()->LoadValue(value.Value());
}

// Returns false with nothing written and nothing released when StopEditing refuses. Otherwise the
// resources are released whether or not a text was committed.
bool TLTRzDateTimeEditLink::FinishEditing() {
  if (!StopEditing()) return false;
  if (Editor() && Editor()->Modified()) {
    TEditorValue value(EditKind(*Editor()), Editor()->Formats());
    // The value starts from the initial text and then takes the user's. A user text that
    // UserSetText rejects ends the condition early, and the cell keeps its old text.
    value.Load(InitialText());
    std::u16string out;
    if (value.UserSetText(Editor()->WideText()) && value.CommitText(InitialText(), out)) CommitText(out);
  }
  ReleaseResources();
  return true;
}

// ---- Picker ----------------------------------------------------------------------------

TLTRzDateTimePicker::TLTRzDateTimePicker(TLTRzDateTimePickerLink* link) : TLinkedEditor(link) {}

// Follows the same course as the date edit's rule, but opens through Click instead of DropDown.
void TLTRzDateTimePicker::EntryRule() {
  if (!editorpattern::MouseEntry(FLink, true)) return;
  bool allowed = true;
  FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
  if (allowed) Click();
}

// Text() holds Windows-1252 bytes, so they are converted rather than widened one by one: byte 0x80
// becomes U+20AC, not U+0080.
std::u16string TLTRzDateTimePicker::AcceptText() const { return platform::Cp1252ToUtf16(Text()); }

TLTRzDateTimePickerLink::TLTRzDateTimePickerLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TFramedControlLink(tree, keyboardInUse, refIndex) {
  auto* picker = new TLTRzDateTimePicker(this);
  SetEditControl(picker);
  picker->SetVisible(false);
  // The picker carries its own font, which PrepareEditing copies from the tree.
  picker->SetParentFont(false);
}

bool TLTRzDateTimePickerLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (!result || !Editor()) return result;
  Editor()->Font().Assign(Tree()->Font());
  Editor()->SetFrameColor(FrameColor());
  Editor()->SetFrameStyle(FrameStyle());
  Editor()->SetFrameVisible(FrameVisible());
  // The event comes after the font and frame defaults, so a handler can override them, and before
  // the window is recreated, so the new window is built with its settings.
  Tree()->DoExEditorPrepare(Editor(), RefIndex());
  Editor()->RecreateWindow();
  Editor()->HandleNeeded();
  return result;
}

void TLTRzDateTimePickerLink::UpdateText(std::u16string& text) {
  if (!TextLoaded()) TEditLink::UpdateText(text);
}

// Needs an existing editor. Unlike the date edit, it sets the value without asking Converted, so a
// text that is no date or time still gives the picker a value.
void TLTRzDateTimePickerLink::LoadText(const std::u16string& text) {
  TEditorValue value(PickerKind(*Editor()), Editor()->Formats());
  value.Load(text);
  if (Editor()->Kind() == uikit::TltDateTimePicker::dtkDate)
    Editor()->SetDate(value.Value());
  else
    Editor()->SetTime(value.Value());
  // Setting the date or time above must not pass for a user change, since FinishEditing commits
  // only when UserChanged is true.
  Editor()->SetUserChanged(false);
}

bool TLTRzDateTimePickerLink::FinishEditing() {
  if (!StopEditing()) return false;
  if (Editor() && Editor()->UserChanged()) {
    TEditorValue value(PickerKind(*Editor()), Editor()->Formats());
    value.Load(InitialText());
    bool date = Editor()->Kind() == uikit::TltDateTimePicker::dtkDate;
    // Takes the picker's value directly instead of parsing its text, and reads only the part that
    // matches its kind.
    value.UserSetValue(date ? Editor()->Date() : Editor()->Time());
    std::u16string out;
    if (value.CommitText(InitialText(), out)) CommitText(out);
  }
  ReleaseResources();
  return true;
}

void TLTRzDateTimePickerLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  // The base call runs first, so the picker takes the brush colour as that call leaves it.
  if (Editor()) Editor()->SetColor(canvas.Brush().Color());
}

bool TLTRzDateTimePickerLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Editor()) return allowed;
  TakePaintFont(Editor(), font, allowed);
  return allowed;
}

void TLTRzDateTimePickerLink::SetEditorBounds(const TRect& r) {
  // Once editing has ended the control is no longer moved.
  if (Ended() || !Editor()) return;
  Editor()->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom));
}

// ---- Numeric edit ----------------------------------------------------------------------

TLTRzNumericEdit::TLTRzNumericEdit(TLTRzNumericEditLink* link) : TLinkedEditor(link) {}

// Here no tree event is asked first; a mouse entry clicks straight through.
void TLTRzNumericEdit::EntryRule() {
  if (editorpattern::MouseEntry(FLink, false)) Click();
}

// True only if the value changed, the edit is modified, the number is in range and the text parses
// with the editor's formats. The parsed number itself is dropped; a text such as "12x" fails at
// the last test.
bool TLTRzNumericEdit::DestroyTest() const {
  double v = 0;
  return ValueChanged() && Modified() && InRange() &&
         platform::TryStrToFloat(platform::Cp1252ToUtf8(Text()), v, Formats());
}

// Formats the numeric value afresh, so the result follows FloatToStr and not the user's own
// spelling.
std::u16string TLTRzNumericEdit::AcceptText() const {
  return platform::Utf8ToUtf16(platform::FloatToStr(Value(), Formats()));
}

TLTRzNumericEditLink::TLTRzNumericEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TTextEditLinkBase(tree, keyboardInUse, refIndex) {
  Adopt(new TLTRzNumericEdit(this));
}

void TLTRzNumericEditLink::UpdateText(std::u16string& text) {
  if (TextLoaded()) return;
  TTextEditLinkBase::UpdateText(text);
  if (!Editor()) {
    // Without an editor nothing was shown, so the flag is reset and a later call can still load
    // the text.
    SetTextLoaded(false);
    return;
  }
  TEditorValue value(TValueKind::Number, Editor()->Formats());
  value.Load(text);
  Editor()->SetValue(value.Value());
  Editor()->SetModified(false);
  Editor()->SelectAll();
  SetTextLoaded(true);
}

bool TLTRzNumericEditLink::FinishEditing() {
  if (!StopEditing()) return false;
  if (Editor() && Editor()->Modified()) {
    TEditorValue value(TValueKind::Number, Editor()->Formats());
    // The editor's limits are in place before the user's text is set below.
    value.SetRange(Editor()->Min(), Editor()->Max(), Editor()->CheckRange());
    value.Load(InitialText());
    std::u16string out;
    if (value.UserSetText(Editor()->WideText()) && value.CommitText(InitialText(), out)) CommitText(out);
  }
  ReleaseResources();
  return true;
}

void TLTRzNumericEditLink::ReleaseResources() {
  TTextEditLinkBase::ReleaseResources();
  // Runs after the base release, and is reached from FinishEditing only once the text has been
  // read from the editor and committed.
  editorpattern::PostRelease(Editor());
}

// ---- Registration ----------------------------------------------------------------------

void RegisterDateEditors() {
  // Each factory builds a fresh link and ignores the bitmap argument, which none of these three
  // editors uses.
  RegisterEditLinkClass(TltEditorType::Rz_DateTimeEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzDateTimeEditLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Rz_DateTimePicker, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzDateTimePickerLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Rz_NumericEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzNumericEditLink>(t, kb, ref);
  });
}

}  // namespace treeview
