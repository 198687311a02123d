// The program's start: the data module, then its windows in their fixed
// order, each owned by the application and kept by its class name. The
// windows of the main flow and the service dialogs come from factories that
// their own code registers; until it does, a window of that kind is a plain
// form with its caption.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/datamodel.h"
#include "platform/gui/forms.h"

namespace kestrel {

using TFormFactory = std::function<platform::gui::TCustomForm*(platform::gui::TComponent* owner)>;

struct TStartWindow {
  std::string ClassName;
  std::string Caption;
};

// The twenty windows after the data module, in the order they are created.
const std::vector<TStartWindow>& StartWindows();
// Replaces the factory of one window kind (by class name). False for a name
// that is not a start window.
bool RegisterFormFactory(const std::string& className, TFormFactory factory);

// What the start made: the data module and every window by class name.
class TProgramWindows {
 public:
  // Creates the data module and the windows, the first window being the main
  // form. The data module is told to the windows that show its versions.
  explicit TProgramWindows(platform::gui::TApplication* application,
                           TVersionFiles files = ProgramVersionFiles());
  TProgramWindows(const TProgramWindows&) = delete;
  TProgramWindows& operator=(const TProgramWindows&) = delete;

  TfrmDataModel* DataModel() const { return FDataModel.get(); }
  // Null for a name that is not a start window.
  platform::gui::TCustomForm* Window(const std::string& className) const;
  // The class names in creation order.
  const std::vector<std::string>& CreationOrder() const { return FOrder; }

 private:
  std::unique_ptr<TfrmDataModel> FDataModel;
  std::vector<std::string> FOrder;
  std::vector<platform::gui::TCustomForm*> FWindows;
};

}  // namespace kestrel
