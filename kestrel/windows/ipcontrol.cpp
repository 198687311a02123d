#include "kestrel/windows/ipcontrol.h"

#include <cmath>

#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"

namespace kestrel {

using namespace platform::gui;

namespace {

constexpr int32_t kListButtonRoom = 13;

// Delete the character and the text of a field of digits as a number.
int32_t NumberOf(const std::string& text) {
  int32_t value = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  return value;
}

}  // namespace

// ---- fields ----------------------------------------------------------------------------

TIPField::TIPField(TIPControl* control, int32_t index) : TCodeEdit(control), FControl(control), FIndex(index) {
  SetBorder(false);
  SetParentColor(false);
  SetColor(clWindow);
  SetMaxLength(index == TIPControl::kPortField ? 5 : 3);
}

void TIPField::KeyDown(uint16_t& key, TShiftState) {
  FControl->FieldKeyDown(this, key);
  key = 0;
}

void TIPField::KeyPress(char16_t& key) {
  const char16_t typed = key;
  FControl->FieldKeyPress(this, key);
  if (key != 0) TCodeEdit::KeyPress(key);
  char16_t seen = typed;
  if (FControl->OnKeyPress) FControl->OnKeyPress(FControl, seen);
}

void TIPField::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCodeEdit::MouseDown(button, shift, x, y);
  SelectAll();
}

void TIPField::DoExit() {
  FControl->EndInvalid(this);
  SetColor(clWindow);
  TCodeEdit::DoExit();
}

void TIPField::Paint() {
  Canvas().Font().Assign(Font());
  const int32_t textWidth = Canvas().TextWidth(Text());
  TRect r = ClientRect();
  SetEditRectangle(TRect((r.Width() - textWidth) / 2, r.Top, r.Right, r.Bottom));
  TCodeEdit::Paint();
}

TIPSeparator::TIPSeparator(TComponent* owner, const std::string& text) : TltEdit(owner) {
  SetBorder(false);
  SetParentColor(false);
  SetColor(clWindow);
  SetText(text);
  SetTabStop(false);
  Font().SetName("@Batang");
  Font().SetStyle(fsBold);
}

void TIPSeparator::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TCustomControl::MouseDown(button, shift, x, y);
}

void TIPSeparator::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  FillRect(canvas, r, Color());
  canvas.Font().Assign(Font());
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  DrawText(canvas, Text(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

// ---- the control -----------------------------------------------------------------------

TIPControl::TIPControl(TWinControl* ownerPanel, bool withList, bool withPort)
    : TCustomControl(ownerPanel), FWithList(withList), FWithPort(withPort) {
  SetParent(ownerPanel);
  SetParentFont(true);
  if (withList) {
    FList = new TComboBox(this);
    FList->SetParent(this);
    FList->SetStyle(TComboBoxStyle::csOwnerDrawFixed);
    FList->SetParentFont(true);
    FList->SetItemHeight(std::abs(Font().Height()) + 2);
    FList->OnDrawItem = [this](TWinControl*, int32_t index, TRect rect, TOwnerDrawState state) {
      DrawListItem(index, rect, state);
    };
    FList->OnChange = [this](TObject*) { ListChosen(); };
  } else {
    FFrame = new TEdit(this);
    FFrame->SetParent(this);
    FFrame->SetEnabled(false);
  }
  for (int32_t i = 0; i < 5; ++i) {
    if (i == kPortField && !withPort) break;
    FFields[size_t(i)] = new TIPField(this, i);
    FFields[size_t(i)]->SetParent(this);
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (i == 3 && !withPort) break;
    FSeparators[size_t(i)] = new TIPSeparator(this, i < 3 ? "." : ":");
    FSeparators[size_t(i)]->SetParent(this);
    FSeparators[size_t(i)]->SetEnabled(false);
  }
  SetBounds(0, 0, 200, 21);
  Layout();
}

TIPControl::~TIPControl() { ClearAll(); }

void TIPControl::Layout() {
  const int32_t s = Font().Size();
  const int32_t octetWidth = int32_t(std::lround(s * 4 * 0.833333)) - 2;
  const int32_t portWidth = int32_t(std::lround(s * 6 * 0.833333)) - 2;
  const int32_t height = 21;
  TWinControl* background = FList ? static_cast<TWinControl*>(FList) : FFrame;
  const int32_t fieldHeight = height - 4 - 4;  // the background's client height less 4
  int32_t x = 2 + 2;
  for (int32_t i = 0; i < 5; ++i) {
    if (!FFields[size_t(i)]) break;
    const int32_t w = i == kPortField ? portWidth : octetWidth;
    FFields[size_t(i)]->SetBounds(x, 2 + 2, w, fieldHeight);
    x += w;
    if (i < 4 && FSeparators[size_t(i)]) {
      FSeparators[size_t(i)]->SetBounds(x, 2 + 2, s, fieldHeight);
      x += s;
    }
  }
  const int32_t width = x + 2 + (FList ? kListButtonRoom + 4 : 0);
  background->SetBounds(0, 0, width, height);
  SetBounds(Left(), Top(), width, height);
  for (TIPField* field : FFields)
    if (field) field->BringToFront();
  for (TIPSeparator* separator : FSeparators)
    if (separator) separator->BringToFront();
}

bool TIPControl::IsValid(const std::string& text) const {
  TIPEntry entry;
  return entry.Parse(text);
}

bool TIPControl::AddAddress(const std::string& text) {
  TIPEntry entry;
  if (!entry.Parse(text)) return false;
  if (!FList) {
    FCurrent = entry;
    ShowEntry(FCurrent);
    return true;
  }
  if (!FRecent.Add(entry)) return true;
  FList->ClearItems();
  for (int32_t i = 0; i < FRecent.Count(); ++i) FList->AddItem("Entry", nullptr);
  FList->SetItemIndex(0);
  ShowEntry(*FRecent.Entry(0));
  return true;
}

TIPEntry* TIPControl::CurrentEntry() {
  std::string text = Field(0)->Text() + "." + Field(1)->Text() + "." + Field(2)->Text() + "." + Field(3)->Text();
  if (FWithPort) text += ":" + Field(kPortField)->Text();
  TIPEntry parsed;
  if (!parsed.Parse(text)) return nullptr;
  FCurrent = parsed;
  return &FCurrent;
}

int32_t TIPControl::GetCount() const { return FList ? FRecent.Count() : 1; }

const TIPEntry* TIPControl::GetEntry(int32_t index) const {
  if (!FList) return &FCurrent;
  return FRecent.Entry(index);
}

int32_t TIPControl::GetItemIndex() const { return FList ? FRecent.ItemIndex() : -1; }

void TIPControl::SetItemIndex(int32_t index) {
  if (!FList || !FRecent.Entry(index)) return;
  FRecent.SetItemIndex(index);
  FList->SetItemIndex(index);
  ShowEntry(*FRecent.Entry(index));
}

void TIPControl::DeleteCurrent() {
  if (!FList) {
    ClearAll();
    return;
  }
  if (FRecent.ItemIndex() < 0 || FRecent.Count() == 0) {
    ClearFields();
    return;
  }
  FRecent.DeleteCurrent();
  FList->ClearItems();
  for (int32_t i = 0; i < FRecent.Count(); ++i) FList->AddItem("Entry", nullptr);
  FList->SetItemIndex(FRecent.ItemIndex());
  if (const TIPEntry* shown = FRecent.Entry(FRecent.ItemIndex()))
    ShowEntry(*shown);
  else
    ClearFields();
}

void TIPControl::ClearAll() {
  FCurrent.Clear();
  if (FList) {
    FRecent.Clear();
    FList->ClearItems();
  }
  ClearFields();
}

void TIPControl::ClearFields() {
  for (TIPField* field : FFields)
    if (field) field->SetText("");
}

void TIPControl::ShowEntry(const TIPEntry& entry) {
  for (int32_t i = 0; i < 4; ++i) Field(i)->SetText(std::to_string(entry.Value(i)));
  if (FWithPort) Field(kPortField)->SetText(entry.HasPort() ? entry.PortText() : std::string());
}

void TIPControl::SetEnabled(bool enabled) {
  TCustomControl::SetEnabled(enabled);
  const TColor color = enabled ? clWindow : clBtnFace;
  if (FList) FList->SetEnabled(enabled);
  if (FFrame) FFrame->SetColor(color);  // the plain frame stays disabled
  for (TIPField* field : FFields)
    if (field) {
      field->SetEnabled(enabled);
      field->SetColor(color);
    }
  for (TIPSeparator* separator : FSeparators)
    if (separator) separator->SetColor(color);
}

int32_t TIPControl::DropDownCount() const { return FList ? FList->DropDownCount() : 0; }

void TIPControl::SetDropDownCount(int32_t count) {
  if (FList) FList->SetDropDownCount(count);
}

void TIPControl::SetDoubleBuffered(bool value) {
  TCustomControl::SetDoubleBuffered(value);
  if (FList) FList->SetDoubleBuffered(value);
  if (FFrame) FFrame->SetDoubleBuffered(value);
  for (TIPField* field : FFields)
    if (field) field->SetDoubleBuffered(value);
  for (TIPSeparator* separator : FSeparators)
    if (separator) separator->SetDoubleBuffered(value);
}

void TIPControl::FocusField(int32_t index) {
  if (index < 0 || index > 4 || !FFields[size_t(index)]) return;
  FFields[size_t(index)]->SetFocus();
}

void TIPControl::FieldKeyDown(TIPField* field, uint16_t key) {
  const int32_t i = field->Index();
  switch (key) {
    case VK_RIGHT:
      if (i < 3 || (i == 3 && FWithPort)) FocusField(i + 1);
      break;
    case VK_LEFT:
      if (i > 0) FocusField(i - 1);
      break;
    case VK_DOWN:
      if (FList) {
        FList->SetFocus();
        FList->SetDroppedDown(true);
      }
      break;
    case VK_DELETE:
      field->SetText("");
      break;
    default:
      break;
  }
}

void TIPControl::FieldKeyPress(TIPField* field, char16_t& key) {
  const int32_t i = field->Index();
  const bool port = i == kPortField;
  if (key == '\r' || key == 27) {
    key = 0;
    return;
  }
  if (key == '.' && !port) {
    if (i < 3 || FWithPort) FocusField(i + 1);
    key = 0;
    return;
  }
  const bool digit = key >= '0' && key <= '9';
  if (!digit && key != 8) {
    key = 0;
    return;
  }
  EndInvalid(field);
  if (!digit || field->SelLength() != 0) return;
  const std::string& text = field->Text();
  if (text.size() != (port ? 4u : 2u)) return;
  const int32_t value = NumberOf(text) * 10 + (key - '0');
  if (value > (port ? 65535 : 255)) {
    FInvalid = true;
    field->SetColor(clWindow);
    if (OnInvalidValue) OnInvalidValue(this, field, value);
  }
}

void TIPControl::EndInvalid(TIPField* field) {
  if (FInvalid && OnInvalidValueReset) OnInvalidValueReset(this, field);
  FInvalid = false;
}

void TIPControl::ListChosen() {
  const int32_t index = FList->ItemIndex();
  const TIPEntry* entry = FRecent.Entry(index);
  if (!entry) return;
  FRecent.SetItemIndex(index);
  FCurrent = *entry;
  ShowEntry(FCurrent);
  if (OnChange) OnChange(this);
}

void TIPControl::DrawListItem(int32_t index, TRect rect, TOwnerDrawState state) {
  if (state & odComboBoxEdit) return;  // the fields cover the edit part
  TCanvas& canvas = FList->Canvas();
  const bool selected = state & odSelected;
  FillRect(canvas, rect, selected ? clHighlight : clWindow);
  const TIPEntry* entry = FRecent.Entry(index);
  if (!entry) return;
  canvas.Font().Assign(Font());
  canvas.Font().SetColor(selected ? clHighlightText : clWindowText);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  for (int32_t i = 0; i < 5; ++i) {
    TIPField* field = FFields[size_t(i)];
    if (!field) break;
    const int32_t left = field->Left() - 2;
    TRect cell(rect.Left + left, rect.Top, rect.Left + left + field->Width(), rect.Bottom);
    const std::string text = i == kPortField ? entry->PortText() : std::to_string(entry->Value(i));
    DrawText(canvas, text, cell, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (i < 4 && FSeparators[size_t(i)] && (i < 3 || entry->HasPort())) {
      TRect sep(cell.Right, rect.Top, cell.Right + FSeparators[size_t(i)]->Width(), rect.Bottom);
      DrawText(canvas, i < 3 ? " ." : " :", sep, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
}

}  // namespace kestrel
