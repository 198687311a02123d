#include "ostrel/products/factories.h"

#include <exception>
#include <string>

#include "ostrel/products/bv28.h"
#include "ostrel/products/console.h"
#include "ostrel/products/inputmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "ostrel/products/panels.h"
#include "ostrel/products/sovra.h"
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
    ROW(0xA5, 18, TTQ7310_96K),
    ROW(0xA5, 36, TTQ7310),
    ROW(0xA5, 38, TTQ7362),
    ROW(0xA5, 131, TTQ7362B),
    ROW(0xA5, 91, TW74LX),
    ROW(0xA5, 92, TW74LCD_M16C65),
    ROW(0xA5, 115, TW74LCD_NEWLCD),
    ROW(0xAE, 83, TLW8213),
    ROW(0xAE, 68, TBV28new),
    ROW(0xAE, 69, TBV97new),
    ROW(0xAE, 84, TLW97),
    ROW(0xA4, 30, TLW9142),
    ROW(0xA4, 80, TLW9142Encrypted),
    ROW(0xA4, 31, TLW3817),
    ROW(0xA4, 81, TLW3817Encrypted),
    ROW(0xA4, 32, TLW5239),
    ROW(0xA4, 82, TLW5239Encrypted),
    ROW(0xB4, 118, TUP_LW_Basic),
    ROW(0xB4, 119, TUP_LW_Advanced),
    ROW(0xAB, 49, TBV28),
    ROW(0xAB, 50, TBV97),
    ROW(0xAC, 57, TAudioPreamp),
    ROW(0xAD, 59, TSovra),
    ROW(0xA7, 85, TBEKT9),
    ROW(0xB1, 85, TTQ8436),
    ROW(0xB1, 100, TTQ8436Universal),
    ROW(0xB1, 101, TTQ8436Chinese),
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
  // Kinds 1 and 2 choose classes that are not built yet.
  (void)info;
  return nullptr;
}

}  // namespace ostrel
