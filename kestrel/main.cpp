// The upgrade program: the data module and the windows in their order, then
// the message loop until the main window closes. With --start-only the
// program makes everything and ends at once (a check of the start itself);
// with --check it shows the main window, prints its caption and the COM
// ports it found, and closes it through the close message that asks nothing;
// with --check-transfer <COM number> it then also connects on that port,
// starts the transfer of the update file the list chose and prints the result
// (kestrel/windows/transfercheck.h; the exit code is 0 for a success).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrel/windows/mainform.h"
#include "kestrel/windows/startup.h"
#include "kestrel/windows/transfercheck.h"
#include "platform/gui/forms.h"
#include "platform/messages.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // A file-size limit fails a write (the settings, a download) as a full
  // disk does, instead of killing the program in it.
  platform::IgnoreFileSizeSignal();
  std::string noDisplay;
  if (!platform::gui::WindowSystemAvailable(noDisplay)) {
    std::fprintf(stderr, "kestrel: %s\n", noDisplay.c_str());
    return 1;
  }
  platform::gui::TApplication* application = platform::gui::Application();
  application->Initialize(argc, argv);
  application->SetTitle("Kestrel");
  kestrel::TProgramWindows windows(application);
  bool check = false;
  int transferPort = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--start-only") == 0) return 0;
    if (std::strcmp(argv[i], "--check") == 0) check = true;
    if (std::strcmp(argv[i], "--check-transfer") == 0 && i + 1 < argc) {
      check = true;
      transferPort = std::atoi(argv[++i]);
      if (transferPort < 1 || transferPort > 256) {
        std::fprintf(stderr, "kestrel: --check-transfer needs a COM number 1..256\n");
        return 2;
      }
    }
  }
  int status = 0;
  if (check) {
    auto* form = dynamic_cast<kestrel::TKestrelForm*>(windows.Window("TKestrelForm"));
    if (!form) return 1;
    form->Show();
    application->ProcessMessages();
    form->FormActivate();
    std::printf("shown: %s\n", form->Caption().c_str());
    std::printf("folder: %s\n", form->DataFolder().c_str());
    for (int32_t i = 1; i < ostrel::TSystemPort::kEntries; ++i)
      if (form->Ports() && form->Ports()->GetPortInfo(i).State != 0)
        std::printf("port: %s\n", std::string(form->Ports()->GetPortInfo(i).Name).c_str());
    std::fflush(stdout);
    if (transferPort > 0)
      status = kestrel::RunTransferCheck(*form, transferPort);
    else
      platform::PostMessage(form->Handle(), platform::WM_CLOSE, 1, 0);
  }
  application->Run();
  if (check) std::printf("closed\n");
  return status;
}
