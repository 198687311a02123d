// The converter: its window, or, started with a detector's name, a source
// file and scrambler pair and an output name, the command line, which
// converts without a window and ends with an exit code.
#include <cstdio>
#include <string>
#include <vector>

#include "ostrel/firmware/sourcereaders.h"
#include "platform/gui/forms.h"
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
};

const char* ExitText(int32_t code) {
  switch (code) {
    case tolvane::exUnknownProduct: return "the product name is not one of the product list";
    case tolvane::exException: return "the conversion failed with an error";
    case tolvane::exOutputNotWritable: return "the output file cannot be written";
    case tolvane::exBadKeyword: return "a scrambler keyword is none of NONE, ORIGINAL, EXTENDED";
    case tolvane::exNoImageData: return "the source file holds no byte inside the part's memory areas";
    case tolvane::exUsage: return "usage: tolvane <product> <file.hex> <NONE|ORIGINAL|EXTENDED> ... <output.cuf> (at most four pairs)";
    default: return code >= 1 && code <= 4 ? "a source file does not exist" : nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ostrel::InstallSourceReaders();
  if (tolvane::IsCommandLine(args)) {
    TConsoleView view;
    tolvane::TConverter converter(view);
    const int32_t code = tolvane::RunCommandLine(args, converter);
    if (const char* text = ExitText(code)) std::fprintf(stderr, "tolvane: %s (exit code %d)\n", text, code);
    return code;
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
