#include "tolvane/forms/formversion.h"

#include "platform/gui/dialogs.h"

namespace tolvane {

using namespace platform::gui;

TFormVersion::TFormVersion(TComponent* owner, uint8_t& minMajor, uint8_t& minMinor, uint8_t& minBuild,
                           uint8_t& maxMajor, uint8_t& maxMinor, uint8_t& maxBuild, uint8_t& verMajor,
                           uint8_t& verMinor, uint8_t& verBuild)
    : TForm(owner),
      FBytes{&minMajor, &minMinor, &minBuild, &maxMajor, &maxMinor, &maxBuild, &verMajor, &verMinor, &verBuild} {
  SetText("Versions");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poMainFormCenter);
  SetBounds(0, 0, 260, 170);
  auto* group = new TGroupBox(this);
  group->SetParent(this);
  group->SetText("Versions");
  group->SetBounds(8, 8, 244, 116);
  const char* captions[3] = {"Minimum :", "Maximum :", "Version :"};
  TEditVersion* fields[3];
  for (int i = 0; i < 3; ++i) {
    auto* label = new TLabel(this);
    label->SetParent(group);
    label->SetText(captions[i]);
    label->SetBounds(12, 26 + 30 * i, 70, 16);
    fields[i] = new TEditVersion(this);
    fields[i]->SetParent(group);
    fields[i]->SetBounds(100, 22 + 30 * i, fields[i]->Width(), fields[i]->Height());
    fields[i]->SetTabOrder(i);
  }
  FVersionMinimum = fields[0];
  FVersionMaximum = fields[1];
  FVersion = fields[2];
  FButtonOK = new TButton(this);
  FButtonOK->SetParent(this);
  FButtonOK->SetText("OK");
  FButtonOK->SetDefault(true);
  FButtonOK->SetBounds(96, 134, 75, 25);
  FButtonOK->OnClick = [this](TObject* s) { FButtonOKClick(s); };
  FButtonCancel = new TButton(this);
  FButtonCancel->SetParent(this);
  FButtonCancel->SetText("Cancel");
  FButtonCancel->SetCancel(true);
  FButtonCancel->SetModalResult(mrCancel);
  FButtonCancel->SetBounds(177, 134, 75, 25);
  OnShow = [this](TObject* s) { FormShow(s); };
}

void TFormVersion::FormShow(TObject*) {
  TEditVersion* fields[3] = {FVersionMinimum, FVersionMaximum, FVersion};
  for (int i = 0; i < 3; ++i) {
    fields[i]->SetVersion(*FBytes[3 * i]);
    fields[i]->SetRevision(*FBytes[3 * i + 1]);
    fields[i]->SetBuild(*FBytes[3 * i + 2]);
  }
}

void TFormVersion::FButtonOKClick(TObject*) {
  struct Check {
    TEditVersion* Field;
    const char* Message;
  } checks[] = {{FVersionMaximum, "Maximum version is invalid."},
                {FVersion, "Version is invalid."},
                {FVersionMinimum, "Minimum version is invalid."}};
  for (const Check& c : checks) {
    if (!c.Field->IsValid()) {
      SetModalResult(mrNone);
      MessageBox(Handle(), c.Message, "Error", MB_OK | MB_ICONERROR);
      return;
    }
  }
  TEditVersion* fields[3] = {FVersionMinimum, FVersionMaximum, FVersion};
  for (int i = 0; i < 3; ++i) {
    *FBytes[3 * i] = fields[i]->Version();
    *FBytes[3 * i + 1] = fields[i]->Revision();
    *FBytes[3 * i + 2] = fields[i]->Build();
  }
  SetModalResult(mrOk);
}

}  // namespace tolvane
