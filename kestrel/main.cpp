// The upgrade program.
#include "platform/gui/forms.h"

int main(int argc, char** argv) {
  platform::gui::TApplication* application = platform::gui::Application();
  application->Initialize(argc, argv);
  return 0;
}
