// The upgrade program: the data module and the windows in their order, then
// the message loop until the main window closes. With --start-only the
// program makes everything and ends at once (a check of the start itself).
#include <cstring>

#include "kestrel/windows/startup.h"
#include "platform/gui/forms.h"

int main(int argc, char** argv) {
  platform::gui::TApplication* application = platform::gui::Application();
  application->Initialize(argc, argv);
  application->SetTitle("Kestrel");
  kestrel::TProgramWindows windows(application);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--start-only") == 0) return 0;
  application->Run();
  return 0;
}
