// "Audio Selection": before an audio transfer to a voice module, each audio
// section of the update file beside the module's, with a check box a section
// (the preselection of kestrel/core/selections.h). OK: the checked sections'
// transfer flags are set in layout 0, or the list's flag asks for the
// module's flash to be read instead.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrel/core/selections.h"
#include "ostrel/firmware/consolelayout.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

// Ctrl+Alt with this letter shows or hides "Read Flash".
inline constexpr uint16_t kReadFlashKey = 'R';

class TAudioVersionForm : public platform::gui::TForm {
 public:
  explicit TAudioVersionForm(platform::gui::TComponent* owner);
  // The caller's list; it stays the caller's.
  void SetAudioLayouts(ostrel::TAudioLayoutList* layouts) { FLayouts = layouts; }
  const std::vector<TRowObject>& Rows() const { return FRows; }

  platform::gui::TListView* Tree() const { return FTree; }
  platform::gui::TButton* TransferButton() const { return FTransfer; }
  platform::gui::TButton* CancelButton() const { return FCancel; }
  platform::gui::TButton* ReadFlashButton() const { return FReadFlash; }
  platform::gui::TLabel* CurrentGroup() const { return FCurrentGroup; }
  platform::gui::TLabel* NewGroup() const { return FNewGroup; }

 protected:
  void DoShow() override;

 private:
  void Checked(platform::gui::TListItem* item);
  void UpdateTransfer();
  void LayoutGroups();
  void ShortCut(platform::MSG& msg, bool& handled);

  ostrel::TAudioLayoutList* FLayouts = nullptr;
  std::vector<TRowObject> FRows;
  bool FFilling = false;
  platform::gui::TLabel* FCurrentGroup;
  platform::gui::TLabel* FNewGroup;
  platform::gui::TListView* FTree;
  platform::gui::TButton* FTransfer;
  platform::gui::TButton* FCancel;
  platform::gui::TButton* FReadFlash;
  platform::gui::TApplicationEvents* FEvents;
};

}  // namespace kestrel
