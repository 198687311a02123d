// The converter: its window, or, started with a detector's name, a source
// file and scrambler pair and an output name, the command line, which
// converts without a window and ends with an exit code.
#include <cstdio>
#include <string>
#include <vector>

#include "ostrel/firmware/sourcereaders.h"
#include "platform/gui/forms.h"
#include "platform/process.h"
#include "tolvane/converter.h"
#include "tolvane/forms/formmain.h"

namespace {

// The command line's messages go to stderr; nobody is there to answer, and
// the conversion asks nothing there (its keywords are the answers).
class TConsoleView : public tolvane::IConverterView {
 public:
  bool Box(tolvane::TBoxKind, const std::string& caption, const std::string& text, bool) override {
    std::string line = text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (char& c : line)
      if (c == '\r' || c == '\n') c = ' ';
    std::fprintf(stderr, "tolvane: %s: %s\n", caption.c_str(), line.c_str());
    return false;
  }
  void Notice(const std::string& text) override { std::fprintf(stderr, "tolvane: Warning: %s\n", text.c_str()); }
  // Every failure alike: the file it concerns, why, and the exit code.
  void Failure(const std::string& subject, const std::string& reason, int32_t code) override {
    std::fprintf(stderr, "tolvane: %s\n", tolvane::FailureText(subject, reason, code).c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit fails the write (exit 16) instead of killing the program in it.
  platform::IgnoreFileSizeSignal();
  const std::vector<std::string> args(argv, argv + argc);
  ostrel::InstallSourceReaders();
  if (tolvane::IsCommandLine(args)) {
    TConsoleView view;
    tolvane::TConverter converter(view);
    return tolvane::RunCommandLine(args, converter);
  }
  std::string noDisplay;
  if (!platform::gui::WindowSystemAvailable(noDisplay)) {
    std::fprintf(stderr, "tolvane: %s\n", noDisplay.c_str());
    return 1;
  }
  platform::gui::TApplication* application = platform::gui::Application();
  application->Initialize(argc, argv);
  auto* form = platform::gui::CreateForm<tolvane::TFormMain>(nullptr);
  application->SetMainForm(form);
  form->Show();
  application->Run();
  delete form;
  return 0;
}
