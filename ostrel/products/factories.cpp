#include "ostrel/products/factories.h"

#include <exception>
#include <string>

#include "ostrel/products/buskeypads.h"
#include "ostrel/products/bv28.h"
#include "ostrel/products/console.h"
#include "ostrel/products/communicators.h"
#include "ostrel/products/accessories.h"
#include "ostrel/products/busmodules.h"
#include "ostrel/products/detectors.h"
#include "ostrel/products/motiondetectors.h"
#include "ostrel/products/inputmodules.h"
#include "ostrel/products/ipmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "ostrel/products/panels.h"
#include "ostrel/products/passthrough.h"
#include "ostrel/products/sovra.h"
#include "ostrel/products/tarrant.h"
#include "ostrel/products/touchkeypads.h"
#include "ostrel/firmware/connection.h"
#include "ostrel/products/wireless.h"
#include "platform/exception.h"

namespace ostrel {

namespace {

template <class T>
TProduct* Make() {
  return new T();
}

// (0xA1, 90): the 256K variant from variant version 0.17.000 on.
bool Above0_16(uint8_t major, uint8_t minor) { return TVersion(major, minor, 0).IsGreaterValue(0, 16, 0); }
// (0xA3, 12): the J673 from variant version 2.00.000 on, no product below.
bool From2_00(uint8_t major, uint8_t) { return major >= 2; }

#define ROW(family, code, Name) {family, code, #Name, &Make<Name>}
#define VARIANT_ROW(family, code, Name, accepts) {family, code, #Name, &Make<Name>, accepts}
const TProductRow kRows[] = {
    ROW(0xA1, 34, TKLX72),
    ROW(0xA1, 51, TKLX72LC),
    ROW(0xA1, 89, TKLX72M16C65),
    ROW(0xA1, 0, TKLX57),
    ROW(0xA1, 35, TKLX538),
    VARIANT_ROW(0xA1, 90, TKLX538M16C65_256K, &Above0_16),
    ROW(0xA1, 90, TKLX538M16C65),
    ROW(0xA1, 109, TKLX538_STM32),
    ROW(0xA1, 41, TKLX538Tova),
    ROW(0xA1, 1, TKLX358),
    ROW(0xA1, 4, TGlyphon),
    ROW(0xA1, 61, TW413KLX),
    ROW(0xA1, 76, TW39C),
    ROW(0xA1, 95, TW358LX),
    ROW(0xA1, 94, TW358M16C65),
    ROW(0xA1, 114, TW358LX_NEWLCD),
    ROW(0xA1, 113, TW358_NEWLCD),
    ROW(0xB0, 76, TW39CDemo),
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
    ROW(0xB4, 120, TUP_KLX),
    ROW(0xA3, 117, TQP572),
    ROW(0xAB, 49, TBV28),
    ROW(0xAB, 50, TBV97),
    ROW(0xAC, 57, TAudioPreamp),
    ROW(0xA2, 5, TOBX5),
    ROW(0xAD, 59, TSovra),
    ROW(0xAD, 1, TW489),
    ROW(0xAD, 61, TW413),
    ROW(0xA7, 85, TBEKT9),
    ROW(0xA3, 22, TKELB5),
    ROW(0xAD, 39, TXLN9D),
    ROW(0xA1, 43, THLVVEB94),
    ROW(0xA1, 44, TVEB63D),
    ROW(0xA1, 21, TUY46D),
    ROW(0xA1, 40, TMQ2D),
    ROW(0xA1, 17, TTRZ6H_V),
    ROW(0xA1, 14, TKYP2H_V),
    ROW(0xA1, 9, TFAW6D),
    ROW(0xA1, 46, TKYP7H_V),
    ROW(0xA1, 3, TSN2D),
    ROW(0xA1, 15, TGOTZ6),
    ROW(0xA1, 16, TGOTZ7),
    ROW(0xA1, 45, TKYP9H_V),
    ROW(0xA5, 122, TRFPlugIn),
    ROW(0xA5, 133, TZE246MR),
    ROW(0xA5, 106, TOW845),
    ROW(0xA5, 121, TOW962),
    ROW(0xA5, 73, TOW374),
    ROW(0xA5, 77, TGK6),
    ROW(0xA5, 88, TFUL7),
    ROW(0xA5, 104, TZER246),
    ROW(0xA4, 135, TJFU2LW),
    ROW(0xA3, 13, THLVJ684),
    VARIANT_ROW(0xA3, 12, THLVJ673_2_00, &From2_00),
    ROW(0xA3, 87, TBusMonitorLCD),
    ROW(0xA3, 103, TZE246),
    ROW(0xA8, 53, TJOVYLD9),
    ROW(0xA8, 52, TJOVJF2),
    ROW(0xAF, 52, TJF2D),
    ROW(0xAF, 70, TJF37D),
    ROW(0xAF, 71, TJF74D),
    ROW(0xAF, 74, TEJ216D),
    ROW(0xA7, 60, TFAW9D),
    ROW(0xAA, 37, THW38),
    ROW(0xAA, 102, TZEX26),
    ROW(0xAA, 111, TZE52P),
    ROW(0xB7, 135, TJFU2),
    ROW(0xB7, 138, TYLDU2),
    ROW(0xB1, 85, TTQ8436),
    ROW(0xB1, 100, TTQ8436Universal),
    ROW(0xB1, 101, TTQ8436Chinese),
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
    ROW(0xA5, 8, TTQGTK5),
    ROW(0xA5, 26, TTQVFS6),
    ROW(0xA5, 33, TTQ74WK),
    ROW(0xA5, 25, TTQ74LRF),
    ROW(0xA5, 54, TTQ74IRF),
    ROW(0xA5, 20, TTQ74LED),
    ROW(0xA5, 1, TTQ74LCD),
    ROW(0xA5, 2, TTQ74I),
    ROW(0xA5, 47, TTQDB2),
    ROW(0xA1, 11, THLVVEB83),
    ROW(0xA1, 6, THLV2MOQ9),
    ROW(0xA3, 7, THLVXO365),
};
#undef VARIANT_ROW
#undef ROW

// Serial-number prefixes of the classes built so far (none of the keypads
// is known by its serial number).
struct TSerialRow {
  const char* Prefix;
  TProduct* (*Create)();
};
TProduct* MakeD2() {
  // The host's flag with the product-information request, kept by the manager.
  const bool flag = GCon && GCon->FProductInfoFlag != 0;
  return flag ? static_cast<TProduct*>(new TW413) : new TW413KLX;
}

const TSerialRow kSerialRows[] = {
    {"10", &Make<TGlyphon>}, {"14", &Make<TW39C>},  {"1E", &Make<TKLX358>}, {"1F", &Make<TKLX358>},
    {"82", &Make<TOBX5>},    {"D0", &Make<TW489>},  {"D2", &MakeD2},         {"56", &Make<TBEKT9>},
    {"74", &Make<TNKR394>},
    {"30", &Make<TKELB5>},
    {"F0", &Make<TXLN9D>},
    {"18", &Make<THLVVEB94>},
    {"34", &Make<TJOVJF2>},
    {"35", &Make<TJF2D>},
    {"87", &Make<TJFU2>},
    {"36", &Make<TJF37D>},
    {"37", &Make<TJF74D>},
    {"41", &Make<TFAW6D>},
    {"48", &Make<TMQ2D>},
    {"49", &Make<TSN2D>},
    {"53", &Make<TTRZ6H_V>},
    {"50", &Make<TKYP2H_V>},
    {"54", &Make<TKYP7H_V>},
    {"51", &Make<TGOTZ6>},
    {"52", &Make<TGOTZ7>},
    {"55", &Make<TKYP9H_V>},
    {"61", &Make<TVEB63D>},
    {"94", &Make<TJOVYLD9>},
    {"A1", &Make<TUY46D>},
    {"42", &Make<TFAW9D>},
    {"4A", &Make<TEJ216D>},
    {"20", &Make<TRAU31>},
    {"21", &Make<TRAU13>},
    {"23", &Make<TRAU43>},
    {"25", &Make<THWI47>},
    {"27", &Make<THW38>},
    {"29", &Make<THWI823>},
    {"28", &Make<THWI938>},
    {"15", &Make<THLV2MOQ9>}, {"1C", &Make<TTQ74I>},  {"3B", &Make<TTQGTK5>}, {"A5", &Make<THLVXO365>},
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

TProduct* NewProductByID(uint8_t familyCode, uint8_t productCode, uint8_t variantMajor, uint8_t variantMinor) {
  for (const TProductRow& row : kRows)
    if (row.FamilyCode == familyCode && row.ProductCode == productCode &&
        (!row.Accepts || row.Accepts(variantMajor, variantMinor)))
      return row.Create();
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
  if (info->Kind != 2) return nullptr;
  const std::string prefix = std::string(info->SerialNumber.str()).substr(0, 2);
  for (const TSerialRow& row : kCommunicatorRows)
    if (prefix == row.Prefix) return Started(row.Create());
  return nullptr;
}

}  // namespace ostrel
