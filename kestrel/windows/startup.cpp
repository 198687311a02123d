#include "kestrel/windows/startup.h"

#include <map>

#include "kestrel/windows/aboutform.h"
#include "kestrel/windows/audioversionform.h"
#include "kestrel/windows/callbackforms.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/otherforms.h"

namespace kestrel {

using platform::gui::TComponent;
using platform::gui::TCustomForm;

namespace {

const std::vector<TStartWindow> kStartWindows = {
    {"TKestrelForm", "Kestrel Corvane Upgrade Software"},
    {"TFTPSelect", "Select Firmware(s) To Download"},
    {"TAboutForm", "About"},
    {"TLanguageForm", "Select"},
    {"TLocalIPForm", "Waiting for call back..."},
    {"TForm5", "Product Info"},
    {"TLoginNK730Form", "Product Info"},
    {"TOpenComPortForm", "COM Port"},
    {"TWarningForm", "Warning"},
    {"TLoginWebForm", "Web Login"},
    {"TAuthorizedDowngradeForm", "Authorized Downgrade Wizard"},
    {"TDowngradeRequestForm", "Request Downgrade"},
    {"TDowngradeAuthorizedForm", "Downgrade Authorized"},
    {"TDowngradeProcessForm", "Request In Process"},
    {"TDowngradeError1Form", "Request In Process"},
    {"TDowngradeError2Form", "Request In Process"},
    {"TDowngradeError3Form", "Request In Process"},
    {"TDowngradeError4Form", "Transfer Failed"},
    {"TAudioVersionForm", "Audio Selection"},
    {"TfrmLocateIPModules", "Locate IP Modules"},
};

template <class T>
TFormFactory Make() {
  return [](TComponent* owner) -> TCustomForm* { return platform::gui::CreateForm<T>(owner); };
}

std::map<std::string, TFormFactory>& Factories() {
  static std::map<std::string, TFormFactory> factories = {
      {"TKestrelForm", Make<TKestrelForm>()},
      {"TAboutForm", Make<TAboutForm>()},
      {"TLanguageForm", Make<TLanguageForm>()},
      {"TForm5", Make<TForm5>()},
      {"TLoginNK730Form", Make<TLoginNK730Form>()},
      {"TWarningForm", Make<TWarningForm>()},
      {"TLoginWebForm", Make<TLoginWebForm>()},
      {"TAuthorizedDowngradeForm", Make<TAuthorizedDowngradeForm>()},
      {"TAudioVersionForm", Make<TAudioVersionForm>()},
      {"TLocalIPForm", Make<TLocalIPForm>()},
      {"TOpenComPortForm", Make<TOpenComPortForm>()},
      {"TfrmLocateIPModules", Make<TfrmLocateIPModules>()},
  };
  return factories;
}

}  // namespace

const std::vector<TStartWindow>& StartWindows() { return kStartWindows; }

bool RegisterFormFactory(const std::string& className, TFormFactory factory) {
  for (const TStartWindow& window : kStartWindows)
    if (window.ClassName == className) {
      Factories()[className] = std::move(factory);
      return true;
    }
  return false;
}

TProgramWindows::TProgramWindows(platform::gui::TApplication* application, TVersionFiles files)
    : FDataModel(std::make_unique<TfrmDataModel>(std::move(files))) {
  for (const TStartWindow& window : kStartWindows) {
    TCustomForm* form = nullptr;
    const auto factory = Factories().find(window.ClassName);
    if (factory != Factories().end() && factory->second) {
      form = factory->second(application);
    } else {
      form = platform::gui::CreateForm<platform::gui::TForm>(application);
      form->SetCaption(window.Caption);
    }
    if (!application->MainForm()) application->SetMainForm(form);
    if (auto* about = dynamic_cast<TAboutForm*>(form)) about->SetDataModel(FDataModel.get());
    if (auto* main = dynamic_cast<TKestrelForm*>(form)) main->DataModel = FDataModel.get();
    // "About..." of the main window opens this box.
    if (auto* main = dynamic_cast<TKestrelForm*>(application->MainForm()); main && dynamic_cast<TAboutForm*>(form))
      main->AboutBox = form;
    FOrder.push_back(window.ClassName);
    FWindows.push_back(form);
  }
}

TCustomForm* TProgramWindows::Window(const std::string& className) const {
  for (size_t i = 0; i < FOrder.size(); ++i)
    if (FOrder[i] == className) return FWindows[i];
  return nullptr;
}

}  // namespace kestrel
