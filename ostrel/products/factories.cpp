#include "ostrel/products/factories.h"

#include <exception>
#include <string>

#include "ostrel/products/accessories.h"
#include "ostrel/products/inputmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/exception.h"

namespace ostrel {

namespace {

template <class T>
TProduct* Make() {
  return new T();
}

#define ROW(family, code, Name) {family, code, #Name, &Make<Name>}
const TProductRow kRows[] = {
    ROW(0xA1, 95, TW358LX),
    ROW(0xA1, 94, TW358M16C65),
    ROW(0xA1, 114, TW358LX_NEWLCD),
    ROW(0xA1, 113, TW358_NEWLCD),
    ROW(0xA5, 91, TW74LX),
    ROW(0xA5, 92, TW74LCD_M16C65),
    ROW(0xA5, 115, TW74LCD_NEWLCD),
    ROW(0xA7, 85, TBEKT9),
    ROW(0xA3, 22, TKELB5),
    ROW(0xAD, 39, TXLN9D),
};
#undef ROW

// Serial-number prefixes of the classes built so far (none of the keypads
// is known by its serial number).
struct TSerialRow {
  const char* Prefix;
  TProduct* (*Create)();
};
const TSerialRow kSerialRows[] = {
    {"56", &Make<TBEKT9>},
    {"30", &Make<TKELB5>},
    {"F0", &Make<TXLN9D>},
};

TProduct* Started(TProduct* product) {
  if (product) product->Start();
  return product;
}

}  // namespace

std::span<const TProductRow> ProductRows() { return kRows; }

TProduct* NewProductByID(uint8_t familyCode, uint8_t productCode, uint8_t, uint8_t) {
  for (const TProductRow& row : kRows)
    if (row.FamilyCode == familyCode && row.ProductCode == productCode) return row.Create();
  return nullptr;
}

TProduct* CreateNewProductByID(uint8_t familyCode, uint8_t productCode, uint8_t variantMajor,
                               uint8_t variantMinor) {
  return Started(NewProductByID(familyCode, productCode, variantMajor, variantMinor));
}

TProduct* CreateNewProductBySerial(std::string_view serialNumber) {
  std::string prefix(serialNumber.substr(0, 2));
  for (char& c : prefix)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  try {
    for (const TSerialRow& row : kSerialRows)
      if (prefix == row.Prefix) return Started(row.Create());
  } catch (const std::exception& e) {
    throw platform::Exception(std::string("CreateNewProduct based on SN raised exception") + e.what());
  }
  return nullptr;
}

TProduct* CreateNewProductByInfo(TProductInfo* info) {
  if (!info) return nullptr;
  if (info->Kind == 1) {
    const TProcessorInfo* cpu = info->Processors.Count() > 0 ? info->Processors.GetProcessorInfo(0) : nullptr;
    if (cpu && cpu->VersionMajor == 0 && cpu->VersionMinor == 0 && cpu->VersionBuild == 0)
      info->SerialNumber = "00000000";
    return Started(new TKELB5());
  }
  // Kind 2 chooses classes that are not built yet.
  return nullptr;
}

}  // namespace ostrel
