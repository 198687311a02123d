// The main window's part of a running transfer: the update library's version
// and language-set questions (the decisions are kestrel/core/versioncheck.h),
// the stages on the progress window, and the end of a single-product
// transfer: the results in the product list, the closing message and the
// step the window asks of itself afterwards (kestrel/core/transferresults.h).
#include "kestrel/windows/mainform.h"

#include "kestrel/core/messages.h"
#include "kestrel/core/versioncheck.h"
#include "kestrel/windows/aboutform.h"
#include "kestrel/windows/progressform.h"
#include "platform/debug.h"
#include "platform/gui/dialogs.h"
#include "uikit/listviews.h"

namespace kestrel {

using namespace platform::gui;
using namespace ostrel;

namespace {

constexpr int32_t kResultColumn = 4;     // the fifth column: "Status", "Result" after a transfer
constexpr size_t kResultSubItem = 3;     // its text among a row's sub-items
constexpr uint32_t kWarning = MB_ICONWARNING | MB_TOPMOST | MB_SYSTEMMODAL;
constexpr uint32_t kEnding = MB_OK | MB_TOPMOST | MB_SETFOREGROUND;

}  // namespace

void TKestrelForm::WireTransfer() {
  TUpdateManager& um = *FUM;
  um.OnProgVersion = [this](TProductInfoList& list, const TVersion& version, const platform::TStringList&,
                            bool& cancelled) { OnProgVersion(list, version, cancelled); };
  um.OnProgLanguageSet = [this](TLanguageSet& productSet, TLanguageSet& fileSet, bool& cancelled) {
    OnProgLanguageSet(productSet, fileSet, cancelled);
  };
  um.OnProgFormat = [this](TProductInfoList*, int32_t) { ProgressForm()->SetStep(4); };
  um.OnProgModuleAccess = [this](const TModuleAccess& access) {
    ProgressForm()->ShowModuleAttempt(ModuleAttemptOf(access));
  };
  um.OnProgInitialize = [this](int32_t total) {
    FBlocks.SetTotal(total);
    ProgressForm()->ShowProgressBar(true);
    ProgressForm()->SetStep(5);
  };
  um.OnProgInitializeTotal = [this](int32_t total) {
    FBlocks.SetTotal(total);
    ProgressForm()->ShowProgressBar(true);
  };
  um.OnProgProgramming = [this](int32_t step) {
    TfrmProgress* progress = ProgressForm();
    progress->SetPercent(FBlocks.Percent(step));
    progress->ShowBlock(step, FBlocks.Total());
  };
  um.OnProgValidateProgramming = [this](TProductInfoList*, int32_t) {
    ProgressForm()->ShowProgressBar(false);
    ProgressForm()->SetStep(6);
  };
  um.OnShowProgress = [this](bool show) { ProgressForm()->ShowProgressBar(show); };
  um.OnTimeStart = [this](int32_t seconds) { ProgressForm()->StartDelay(seconds); };
  um.OnTime = [this](int32_t seconds) { ProgressForm()->ShowDelay(seconds); };
  um.OnTimeStop = [this] { ProgressForm()->ResetDelay(); };
  um.OnProgSuccess = [this](TProductInfoList& list) { OnProgSuccess(list); };
  um.OnProgStopped = [this](TProductInfoList& list) { OnProgStopped(list); };
}

void TKestrelForm::ReshowProgress() {
  TfrmProgress* progress = ProgressForm();
  // Over the middle of the main window, not where the window would place itself.
  progress->SetPosition(TPosition::poDesigned);
  progress->SetBounds(Left() + Width() / 2 - progress->Width() / 2, Top() + Height() / 2 - progress->Height() / 2,
                      progress->Width(), progress->Height());
  progress->Show();
}

// ---- the questions ----

void TKestrelForm::OnProgVersion(TProductInfoList& list, const TVersion& version, bool& cancelled) {
  cancelled = CheckTransferVersions(list, version, InMultiSerialMode(), [this](const TVersionPrompt& prompt) {
    if (prompt.Kind == TVersionPromptKind::Error) {
      MessageBox(Handle(), prompt.Text, "Warning", kWarning | MB_OK);
      return false;
    }
    const bool yes = MessageBox(Handle(), prompt.Text, "Warning", kWarning | MB_YESNO) == IDYES;
    if (yes && prompt.Kind == TVersionPromptKind::Question) ReshowProgress();
    return yes;
  });
}

bool TKestrelForm::RunLanguageForm(TLanguageSet& set) {
  auto* form = new TLanguageForm(this);
  form->SetLanguageSet(set);
  const bool ok = form->ShowModal() == mrOk;
  if (ok) set.Assign(form->GetLanguageSet());
  form->Free();
  return ok;
}

void TKestrelForm::OnProgLanguageSet(TLanguageSet& productSet, TLanguageSet& fileSet, bool& cancelled) {
  cancelled = true;
  // A file set without a selection has nothing to program: the answer is cancel.
  if (!MarkAllLanguages(fileSet)) {
    platform::OutputDebugString("TKestrelForm.OnProgLanguageSet: the file's language set is empty");
    return;
  }
  if (productSet.Code == fileSet.Code) {
    if (ChooseLanguages ? ChooseLanguages(fileSet) : RunLanguageForm(fileSet)) cancelled = false;
    return;
  }
  if (MessageBox(Handle(), LanguageSetQuestion(productSet.Code, fileSet.Code), "Warning", kWarning | MB_YESNO) ==
      IDYES) {
    cancelled = false;
    ReshowProgress();
  }
}

// ---- the end ----

void TKestrelForm::ShowResults() {
  if (vstProducts->ColumnCount() > kResultColumn) vstProducts->Column(kResultColumn).Caption = "Result";
  if (FProductTree.Items().empty()) {
    FitProductColumns();
    return;
  }
  // The rows' units take the transfer's results. A row finds its unit by
  // serial number, so a sorted list shows every unit its own result.
  TProductInfoList results;
  if (FUM && FUM->Handle()) FUM->CopyProductList(results);
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i) {
    TListItem* row = vstProducts->Items()[i];
    auto* unit = static_cast<TProductInfo*>(row->Data());
    if (!unit) continue;
    const int32_t at = results.IndexOfSerialNumber(unit->SerialNumber);
    if (at >= 0) unit->Assign(*results.Items(at));
    if (row->SubItems().size() > kResultSubItem) row->SubItems()[kResultSubItem] = ResultText(unit->Result);
  }
  // Every end of a transfer comes here: the results read whole.
  FitProductColumns();
}

void TKestrelForm::OnProgStopped(TProductInfoList&) {
  platform::OutputDebugString("OnProgStop");
  CloseProgressForm();
  if (InMultiSerialMode()) return;  // the slot's own manager shows its row
  ShowResults();
  const bool files = BoxSelectFirmware->Items().Count() > 0;
  btnStartTransfer->SetEnabled(files);
  StartTransferEnabled = files;
}

void TKestrelForm::OnProgSuccess(TProductInfoList&) {
  if (InMultiSerialMode()) return;  // the slots' managers report their own
  if (FProgress) FProgress->Hide();
  CloseProgressForm();
  ShowResults();
  TSuccessContext context;
  for (int32_t i = 0; i < vstProducts->Items().Count(); ++i) {
    TListItem* row = vstProducts->Items()[i];
    const auto* unit = static_cast<const TProductInfo*>(row->Data());
    context.Rows.push_back({row->Checked(), unit ? unit->Result : uint8_t(0)});
  }
  if (TProductTree::TItem* item = SelectedItem(); item && item->Node) {
    context.NodeFamily = item->Node->FamilyCode;
    context.NodeProduct = item->Node->ProductCode;
  }
  context.GPRSPage = ConnectionPages->ActivePageIndex() == 2;
  context.NoLogin = FUM->LoginID.empty() && FUM->LoginPS.empty();
  context.PanelFamilyAD = PanelFamilyAD;
  const TSuccessEnding ending = DecideSuccessEnding(context);
  switch (ending.Kind) {
    case TEndingKind::Success:
      MessageBox(Handle(), ending.Text, "Message", kEnding | MB_ICONINFORMATION);
      RequestAfterSuccess(Handle(), ending.After);
      break;
    case TEndingKind::Partial:
      MessageBox(Handle(), ending.Text, "Message", kEnding | MB_ICONINFORMATION);
      break;
    case TEndingKind::Failed: {
      MessageBox(Handle(), ending.Text, "Message", kEnding | MB_ICONERROR);
      BoxSelectFirmware->SetEnabled(false);
      FButtonBrowse->SetEnabled(false);
      btnStartTransfer->SetEnabled(false);
      StartTransferEnabled = false;
      platform::LRESULT result = 0;
      platform::SendMessageTimeout(Handle(), WM_KESTREL_RESIZE_COLUMNS, 0, 1, 0, 250, &result);
      break;
    }
  }
}

}  // namespace kestrel
