// "Add Products": products typed in by serial number and boot version, each
// filled in by the update library, then the bus they are connected to.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ostrel/firmware/productinfo.h"
#include "platform/gui/comctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

namespace kestrel {

class TUpdateManager;

class TAddProductForm : public platform::gui::TForm {
 public:
  TAddProductForm(platform::gui::TComponent* owner, TUpdateManager* manager);
  ~TAddProductForm() override;

  void AddClick();
  void ClearClick();
  void DeleteClick();
  void OkClick();
  // The list becomes copies of the rows' products, in row order.
  void GetProducts(ostrel::TProductInfoList& list) const;

  platform::gui::TEdit* SerialField() const { return FSerial; }
  platform::gui::TEdit* BootField() const { return FBoot; }
  platform::gui::TListView* Products() const { return FList; }
  platform::gui::TComboBox* BusBox() const { return FBus; }

 protected:
  void DoShow() override;

 private:
  TUpdateManager* FManager;
  platform::gui::TEdit* FSerial;
  platform::gui::TEdit* FBoot;
  platform::gui::TListView* FList;
  platform::gui::TComboBox* FBus;
  // The rows' products (a row's data points at its entry).
  std::vector<std::unique_ptr<ostrel::TProductInfo>> FInfos;
};

}  // namespace kestrel
