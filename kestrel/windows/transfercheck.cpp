#include "kestrel/windows/transfercheck.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/windows/mainform.h"
#include "kestrel/windows/progressform.h"
#include "platform/gui/dialogs.h"
#include "platform/messages.h"
#include "uikit/listviews.h"

namespace kestrel {

using namespace platform::gui;

namespace {

constexpr int32_t kResultColumn = 4;  // "Status", titled "Result" after a transfer
constexpr size_t kResultSubItem = 3;  // its text among a row's sub-items

// The first line of a box's text, without the blanks that end it.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

class TPrintingDialogs : public IDialogService {
 public:
  TPrintingDialogs() {
    FWindow = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (m.Msg == kAfterBox && Closed) Closed();
    });
  }
  ~TPrintingDialogs() override { platform::DeallocateHWnd(FWindow); }
  int32_t MessageBox(const TMessageBoxRequest& request) override {
    std::printf("box: %s: %s\n", request.Caption.c_str(), FirstLine(request.Text).c_str());
    std::fflush(stdout);
    ++Boxes;
    if (Shown) Shown();
    // What the window does right after the box has closed runs before this.
    platform::PostMessage(FWindow, kAfterBox, 0, 0);
    return DefaultButton(request.Flags);
  }
  TFileDialogResult FileDialog(const TFileDialogRequest&) override { return {}; }
  int Boxes = 0;
  std::function<void()> Shown;   // runs while the box is up
  std::function<void()> Closed;  // runs once the window has gone on after the box

 private:
  static constexpr platform::UINT kAfterBox = platform::WM_USER + 1;
  platform::HWND FWindow = 0;
};

// Serves the window's queue until done() or the limit passes.
bool ServeUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
    Application()->ProcessMessages();
  }
  return true;
}

}  // namespace

int RunTransferCheck(TKestrelForm& form, int32_t comPort) {
  TPrintingDialogs dialogs;
  TDialogServiceScope scope{&dialogs};
  int status = 1;
  // Every stage the progress window shows, as it becomes the current one.
  TfrmProgress* progress = form.ProgressForm();
  progress->OnStepChanged = [progress](uint8_t step) {
    if (const TProgressStepRow* row = progress->Steps().Row(step)) {
      std::printf("stage: %s\n", row->Text.c_str());
      std::fflush(stdout);
    }
  };
  form.ConnectionPages->SetActivePage(form.TabSerial);
  form.Config()->LastCom = comPort;
  form.Config()->LastBaud = 0;
  form.actConnectExecute();
  const bool connected = ServeUntil([&] { return form.Connected() || dialogs.Boxes > 0; }, std::chrono::seconds(60));
  if (connected && form.Connected() && form.ProductTree().Root()) {
    std::printf("connected: %s\n", form.ProductTree().Root()->Text.c_str());
    for (TProductTree::TItem* item : form.ProductTree().ProductItems()) std::printf("product: %s\n", item->Text.c_str());
    ServeUntil([&] { return !form.FileListBusy(); }, std::chrono::seconds(60));
    std::printf("file: %s\n", form.BoxSelectFirmware->Text().c_str());
    std::fflush(stdout);
    if (form.btnStartTransfer->Enabled()) {
      // The units' results as the "Result" column shows them. A failure's
      // box comes before the column is filled, a success's box after it (and
      // the window connects again once it is closed): the column is read
      // while the box is up and again once the window has gone on after it;
      // the later reading counts while the column still holds results.
      std::vector<std::string> results;
      auto readResults = [&](std::vector<std::string>& into) {
        into.clear();
        if (form.vstProducts->ColumnCount() <= kResultColumn ||
            form.vstProducts->Column(kResultColumn).Caption != "Result")
          return;
        for (int32_t i = 0; i < form.vstProducts->Items().Count(); ++i) {
          const auto& cells = form.vstProducts->Items()[i]->SubItems();
          into.push_back(cells.size() > kResultSubItem ? cells[kResultSubItem] : std::string());
        }
      };
      bool ended = false;
      dialogs.Shown = [&] { readResults(results); };
      dialogs.Closed = [&] {
        std::vector<std::string> after;
        readResults(after);
        if (!after.empty()) results = after;
        // A question during the transfer leaves the column as it was.
        ended = !results.empty();
      };
      const int before = dialogs.Boxes;
      form.btnStartTransferClick();
      // Every end of a transfer shows its box; a stop shows the results only.
      ServeUntil([&] { return ended || (dialogs.Boxes == before && form.btnStartTransfer->Enabled()); },
                 std::chrono::seconds(300));
      dialogs.Shown = nullptr;
      dialogs.Closed = nullptr;
      if (dialogs.Boxes == before) readResults(results);
      for (const std::string& result : results) {
        std::printf("result: %s\n", result.c_str());
        if (result == "Success") status = 0;
      }
    }
  }
  std::fflush(stdout);
  if (form.UpdateManager()) form.UpdateManager()->Stop();
  platform::PostMessage(form.Handle(), platform::WM_CLOSE, 1, 0);
  return status;
}

}  // namespace kestrel
