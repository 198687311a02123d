#include "tolvane/forms/editdata.h"

#include "platform/gui/graphics.h"

namespace tolvane {

using platform::gui::TComponent;

// ---- TEditData --------------------------------------------------------------

TEditData::TEditData(TComponent* owner) : uikit::TRzEdit(owner) {}

void TEditData::SetRadix(TEditRadix value) {
  FRadix = value;
  FValue = 0;
  FValid = true;
}

void TEditData::SetValue(uint32_t value) {
  FValid = true;
  if (value > FMaximum) {
    value = 0;
    FValid = false;
  }
  FValue = value;
  SetText(FormatEditValue(value, FRadix, FMaxLength));
}

bool TEditData::Validate() {
  uint32_t value = 0;
  FValid = ParseEditValue(Text(), FRadix, FMaximum, value);
  FValue = value;
  if (FValid) SetValue(value);
  return FValid;
}

void TEditData::KeyPress(char16_t& key) {
  key = FilterEditKey(key, FRadix);
  // The field takes at most MaxLength characters (a selection is replaced).
  if (key != 0 && key != 8 && FMaxLength > 0 && SelLength() == 0 &&
      static_cast<int32_t>(Text().size()) >= FMaxLength)
    key = 0;
  if (key != 0) uikit::TRzEdit::KeyPress(key);
}

void TEditData::DoExit() {
  Validate();
  uikit::TRzEdit::DoExit();
}

// ---- TEditVersion -----------------------------------------------------------

namespace {

struct TFieldLayout {
  TEditRadix Radix;
  int32_t MaxLength;
  int32_t Width;
};
constexpr TFieldLayout kFields[3] = {
    {TEditRadix::erHexadecimal, 1, 30}, {TEditRadix::erHexadecimal, 2, 30}, {TEditRadix::erDecimal, 3, 45}};

}  // namespace

TEditVersion::TEditVersion(TComponent* owner) : platform::gui::TCustomControl(owner) {
  TEditData* fields[3];
  int32_t left = 1;
  for (int i = 0; i < 3; ++i) {
    TEditData* f = new TEditData(this);
    f->SetParent(this);
    f->SetRadix(kFields[i].Radix);
    f->SetMaximum(255);
    f->SetMaxLength(kFields[i].MaxLength);
    f->SetBounds(left, 1, kFields[i].Width, f->Height());
    f->SetTabOrder(i);
    fields[i] = f;
    left += kFields[i].Width + 8;
  }
  FMajor = fields[0];
  FMinor = fields[1];
  FBuild = fields[2];
  uikit::TltLabel* dots[2];
  for (int i = 0; i < 2; ++i) {
    auto* dot = new uikit::TltLabel(this);
    dot->SetParent(this);
    dot->SetHotSpot(false);
    dot->SetCaption(u".");
    dot->Font().SetName("@Batang");
    dot->Font().SetSize(12);
    dot->Font().SetStyle(platform::gui::fsBold);
    const TEditData* before = fields[i];
    dot->SetBounds(before->Left() + before->Width() + 1, before->Top() + before->Height() / 2 - 4, 6,
                   dot->Height());
    dots[i] = dot;
  }
  FDot1 = dots[0];
  FDot2 = dots[1];
  SetBounds(Left(), Top(), 30 + 30 + 45 + 18, FMajor->Height() + 4);
}

bool TEditVersion::IsValid() { return FMajor->Validate() && FMinor->Validate() && FBuild->Validate(); }

void TEditVersion::SetEditEnabled(bool value) {
  SetEnabled(value);
  FMajor->SetEnabled(value);
  FMinor->SetEnabled(value);
  FBuild->SetEnabled(value);
}

void TEditVersion::DoExit() {
  IsValid();
  platform::gui::TCustomControl::DoExit();
}

// A panel without outer bevel: the face only.
void TEditVersion::Paint() {
  platform::gui::TCanvas& canvas = Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
}

}  // namespace tolvane
