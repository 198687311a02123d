// The About box with the program's and the update library's versions, and
// the language choice of a graphic keypad's language set.
#pragma once

#include <cstdint>

#include "kestrel/core/datamodel.h"
#include "ostrel/firmware/records.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

// Ctrl+Alt with this letter toggles the About box's detail line.
inline constexpr uint16_t kAboutDetailKey = 'D';

class TAboutForm : public platform::gui::TForm {
 public:
  explicit TAboutForm(platform::gui::TComponent* owner);
  // The data module the versions come from (null: UpdateLabels raises
  // "Data Module Not Assigned").
  void SetDataModel(TfrmDataModel* model) { FModel = model; }
  void UpdateLabels();
  bool DetailLine() const { return FDetail; }

  platform::gui::TLabel* VersionLabel() const { return FVersion; }
  platform::gui::TLabel* YearLabel() const { return FYear; }
  platform::gui::TButton* OKButton() const { return FOK; }

 protected:
  void DoShow() override;

 private:
  void ShortCut(platform::MSG& msg, bool& handled);
  TfrmDataModel* FModel = nullptr;
  bool FDetail = false;
  platform::gui::TLabel* FVersion;
  platform::gui::TLabel* FYear;
  platform::gui::TButton* FOK;
  platform::gui::TApplicationEvents* FEvents;
};

// "Select": the languages of a set as a single choice, English preselected.
class TLanguageForm : public platform::gui::TForm {
 public:
  explicit TLanguageForm(platform::gui::TComponent* owner);
  void SetLanguageSet(const ostrel::TLanguageSet& set);
  // The owned copy; its selected flags are the choice.
  ostrel::TLanguageSet& GetLanguageSet() { return FSet; }
  platform::gui::TListView* List() const { return FList; }
  platform::gui::TButton* OKButton() const { return FOK; }
  platform::gui::TButton* CancelButton() const { return FCancel; }

 private:
  void ListMouseDown(int32_t x, int32_t y);
  void ShowChoice();
  ostrel::TLanguageSet FSet;
  platform::gui::TListView* FList;
  platform::gui::TButton* FOK;
  platform::gui::TButton* FCancel;
  bool FShowing = false;
};

}  // namespace kestrel
