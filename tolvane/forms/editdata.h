// The converter's value-entry controls: TEditData, a one-line numeric field
// (decimal or hexadecimal, with an upper limit), and TEditVersion, a version
// entry of three such fields major.minor.build.
#pragma once

#include <cstdint>
#include <memory>

#include "tolvane/editvalue.h"
#include "uikit/panels.h"
#include "uikit/rzedits.h"

namespace tolvane {

class TEditData : public uikit::TRzEdit {
 public:
  explicit TEditData(platform::gui::TComponent* owner);

  TEditRadix Radix() const { return FRadix; }
  // Stores the radix; the value becomes 0 (valid) without rewriting the text.
  void SetRadix(TEditRadix value);
  uint32_t Value() const { return FValue; }
  // A value above Maximum becomes 0 and invalid; the text shows the value in
  // its padded form.
  void SetValue(uint32_t value);
  uint32_t Maximum() const { return FMaximum; }
  void SetMaximum(uint32_t value) { FMaximum = value; }
  // The number of characters the field takes; also the padded width.
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t value) { FMaxLength = value; }
  bool Valid() const { return FValid; }
  // Reads the text: an invalid text or a value above Maximum gives 0 and
  // false; a valid one is written back in its padded form.
  bool Validate();

 protected:
  void KeyPress(char16_t& key) override;
  void DoExit() override;

 private:
  TEditRadix FRadix = TEditRadix::erDecimal;
  uint32_t FValue = 0;
  uint32_t FMaximum = 0;
  int32_t FMaxLength = 0;
  bool FValid = true;
};

class TEditVersion : public platform::gui::TCustomControl {
 public:
  explicit TEditVersion(platform::gui::TComponent* owner);

  // Validates major, minor and build in that order, stopping at the first failure.
  bool IsValid();
  uint8_t Version() const { return static_cast<uint8_t>(FMajor->Value()); }
  uint8_t Revision() const { return static_cast<uint8_t>(FMinor->Value()); }
  uint8_t Build() const { return static_cast<uint8_t>(FBuild->Value()); }
  void SetVersion(uint8_t value) { FMajor->SetValue(value); }
  void SetRevision(uint8_t value) { FMinor->SetValue(value); }
  void SetBuild(uint8_t value) { FBuild->SetValue(value); }
  // The panel and its three fields together.
  void SetEditEnabled(bool value);

  TEditData& MajorField() { return *FMajor; }
  TEditData& MinorField() { return *FMinor; }
  TEditData& BuildField() { return *FBuild; }

 protected:
  void DoExit() override;
  void Paint() override;

 private:
  // Children: freed by the panel with its other controls.
  TEditData* FMajor;
  TEditData* FMinor;
  TEditData* FBuild;
  uikit::TltLabel* FDot1;
  uikit::TltLabel* FDot2;
};

}  // namespace tolvane
