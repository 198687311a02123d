#include "ostrel/products/factories.h"

#include <exception>
#include <string>

#include "ostrel/products/communicators.h"
#include "ostrel/products/detectors.h"
#include "ostrel/products/inputmodules.h"
#include "ostrel/products/ipmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "ostrel/products/touchkeypads.h"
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
    ROW(0xA3, 42, TVRG730),
    ROW(0xA3, 72, TVRG461),
    ROW(0xA3, 107, TVRG617),
    ROW(0xA3, 110, TVRG617G),
    ROW(0xA3, 123, TVRG791),
    ROW(0xA3, 130, TVRG834),
    ROW(0xA3, 75, TVRG572),
    ROW(0xA9, 28, TNK730),
    ROW(0xA9, 108, TNK374),
    ROW(0xA9, 27, TNKR394),
    ROW(0xA3, 86, TQD9),
    ROW(0xA3, 98, TQD86),
    ROW(0xA3, 105, TQD31),
    ROW(0xA3, 136, TQD43),
    ROW(0xAA, 134, TZE29MW_Std),
    ROW(0xAA, 129, TZE29M_Std),
    ROW(0xAA, 125, TZE97M_Std),
    ROW(0xA1, 126, TZEX29M_Halvard),
    ROW(0xA5, 127, TZER29M_Tarrant),
    ROW(0xAA, 112, TBRAX_Std),
    ROW(0xA1, 112, TBRAX_Halvard),
    ROW(0xA5, 112, TBRAX_Tarrant),
    ROW(0xA3, 128, TZE246M),
};
#undef ROW

// Serial-number prefixes of the classes built so far (none of the keypads
// is known by its serial number).
struct TSerialRow {
  const char* Prefix;
  TProduct* (*Create)();
};
const TSerialRow kSerialRows[] = {
    {"74", &Make<TNKR394>},
    {"56", &Make<TBEKT9>},
};

// Kind 2 records: the communicators by the first two characters of the
// serial number, compared exactly.
const TSerialRow kCommunicatorRows[] = {
    {"78", &Make<TVRG730>}, {"79", &Make<TVRG461>}, {"7B", &Make<TVRG617>},
    {"7C", &Make<TVRG791>}, {"82", &Make<TVRG834>},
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
  // Kind 1 chooses a class that is not built yet.
  if (!info || info->Kind != 2) return nullptr;
  const std::string prefix = std::string(info->SerialNumber.str()).substr(0, 2);
  for (const TSerialRow& row : kCommunicatorRows)
    if (prefix == row.Prefix) return Started(row.Create());
  return nullptr;
}

}  // namespace ostrel
