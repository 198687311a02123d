#include "kestrel/windows/addproductform.h"

#include <algorithm>

#include "kestrel/core/addproducts.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/updatemanager.h"
#include "kestrel/windows/place.h"
#include "platform/gui/dialogs.h"

namespace kestrel {

using namespace platform::gui;

TAddProductForm::TAddProductForm(TComponent* owner, TUpdateManager* manager) : TForm(owner), FManager(manager) {
  SetCaption("Add Products");
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TPosition::poOwnerFormCenter);
  SetBounds(0, 0, 420, 400);
  auto* product = Place<TGroupBox>(this, this, 8, 8, 396, 110);
  product->SetCaption("Product");
  auto label = [this](TWinControl* parent, const char* text, int32_t left, int32_t top, int32_t width) {
    return PlaceText(this, parent, text, left, top, width);
  };
  label(product, "Serial number", 12, 24, 100);
  FSerial = Place<TEdit>(this, product, 120, 20, 110, 22);
  FSerial->SetCharCase(TEditCharCase::ecUpperCase);
  FSerial->SetMaxLength(8);
  label(product, "(ex: 3A01F2C4)", 240, 24, 140);
  label(product, "Boot version", 12, 54, 100);
  FBoot = Place<TEdit>(this, product, 120, 50, 110, 22);
  FBoot->SetMaxLength(8);
  FBoot->SetText("2.05.000");
  label(product, "(ex: 2.05.000)", 240, 54, 140);
  auto* add = PlaceButton(this, product, "Add", 220, 78, 80, 25);
  add->OnClick = [this](TObject*) { AddClick(); };
  auto* clear = PlaceButton(this, product, "Clear", 306, 78, 80, 25);
  clear->OnClick = [this](TObject*) { ClearClick(); };

  auto* list = Place<TGroupBox>(this, this, 8, 124, 396, 200);
  list->SetCaption("List");
  FList = Place<TListView>(this, list, 12, 20, 372, 120);
  FList->SetRowSelect(true);
  FList->SetReadOnly(true);
  FList->AddColumn("Serial number", 180);
  FList->AddColumn("Boot version", 160);
  label(list, "Connected to bus:", 12, 152, 110);
  FBus = Place<TComboBox>(this, list, 126, 148, 160, 22);
  FBus->SetStyle(TComboBoxStyle::csDropDownList);
  FBus->Items().Add("No Bus");
  FBus->Items().Add(BusName(kBusHalvard));
  FBus->Items().Add(BusName(kBusAccess));
  FBus->ItemsChanged();
  FBus->SetItemIndex(0);
  auto* remove = PlaceButton(this, list, "Delete", 304, 146, 80, 25);
  remove->OnClick = [this](TObject*) { DeleteClick(); };

  auto* ok = PlaceButton(this, this, "OK", 236, 336);
  ok->OnClick = [this](TObject*) { OkClick(); };
  ok->SetDefault(true);
  auto* cancel = PlaceButton(this, this, "Cancel", 324, 336);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
}

TAddProductForm::~TAddProductForm() = default;

void TAddProductForm::DoShow() {
  TForm::DoShow();
  if (FSerial->CanFocus()) FSerial->SetFocus();
}

void TAddProductForm::AddClick() {
  const std::string serial = FSerial->Text();
  if (serial.empty()) {
    MessageBox(0, kInvalidSerialText, "Error", MB_ICONERROR | MB_OK);
    return;
  }
  const std::string bootText = FBoot->Text();
  if (bootText.empty()) {
    MessageBox(0, kInvalidBootVersionText, "Error", MB_ICONERROR | MB_OK);
    return;
  }
  ostrel::TVersion boot;
  if (!ParseVersionText(bootText, boot)) return;
  auto info = std::make_unique<ostrel::TProductInfo>();
  if (!FManager || !FManager->AddProduct(info.get(), serial)) return;
  MarkAddedByHand(*info, serial, boot);
  TListItem* row = FList->Items().Add();
  row->SetCaption(serial);
  row->AddSubItem(bootText);
  row->SetData(info.get());
  FInfos.push_back(std::move(info));
}

void TAddProductForm::ClearClick() {
  FSerial->SetText("");
  FBoot->SetText("");
}

void TAddProductForm::DeleteClick() {
  TListItem* row = FList->Selected();
  if (!row) return;
  if (MessageBox(Handle(), kRemoveProductText, "Confirm", MB_ICONQUESTION | MB_YESNO) != IDYES) return;
  auto* info = static_cast<ostrel::TProductInfo*>(row->Data());
  FList->Items().Delete(row->Index());
  FInfos.erase(std::remove_if(FInfos.begin(), FInfos.end(), [info](const auto& p) { return p.get() == info; }),
               FInfos.end());
}

void TAddProductForm::OkClick() {
  const int32_t bus = FBus->ItemIndex();
  if (bus <= 0) {
    MessageBox(Handle(), kSelectBusText, "Message", MB_ICONWARNING | MB_OK);
    return;
  }
  for (int32_t i = 0; i < FList->Items().Count(); ++i) {
    auto* info = static_cast<ostrel::TProductInfo*>(FList->Items()[i]->Data());
    info->BusKind = uint8_t(bus);
    info->BusName = FBus->Items()[bus].substr(0, 255);
  }
  if (Modal())
    SetModalResult(mrOk);
  else
    Close();
}

void TAddProductForm::GetProducts(ostrel::TProductInfoList& list) const {
  list.Clear();
  for (int32_t i = 0; i < FList->Items().Count(); ++i) {
    auto copy = std::make_unique<ostrel::TProductInfo>();
    copy->Assign(*static_cast<const ostrel::TProductInfo*>(FList->Items()[i]->Data()));
    list.Add(std::move(copy));
  }
}

}  // namespace kestrel
