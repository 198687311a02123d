// The "Versions" dialog: the minimum and maximum versions written into the
// update file and the display-only version, each a TEditVersion; OK writes
// the nine bytes back once all three are valid.
#pragma once

#include <cstdint>

#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"
#include "tolvane/forms/editdata.h"

namespace tolvane {

class TFormVersion : public platform::gui::TForm {
 public:
  // The caller's bytes: minimum major, minor, build; maximum major, minor,
  // build; version major, minor, build.
  TFormVersion(platform::gui::TComponent* owner, uint8_t& minMajor, uint8_t& minMinor, uint8_t& minBuild,
               uint8_t& maxMajor, uint8_t& maxMinor, uint8_t& maxBuild, uint8_t& verMajor, uint8_t& verMinor,
               uint8_t& verBuild);

  TEditVersion* FVersionMinimum;
  TEditVersion* FVersionMaximum;
  TEditVersion* FVersion;
  platform::gui::TButton* FButtonOK;
  platform::gui::TButton* FButtonCancel;

  void FormShow(platform::gui::TObject* sender);
  void FButtonOKClick(platform::gui::TObject* sender);

 private:
  uint8_t* FBytes[9];
};

}  // namespace tolvane
