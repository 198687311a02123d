// The three product factories over every row of the catalogue: each row
// creates the class it names, or a class that is not built yet.
#include "ostrel/products/factories.h"

#include <gtest/gtest.h>

#include <memory>
#include <cctype>
#include <set>
#include <string>

#include "ostrel/firmware/productinfo.h"

namespace ostrel {
namespace {

struct TIdRow {
  uint8_t Family, Code, VariantMajor, VariantMinor;
  const char* Class;
};
struct TSerialRow {
  const char* Prefix;
  const char* Class;
};

// family, product code, variant bytes, class (nil: no product)
const TIdRow kIdRows[] = {
    {0xA1, 34, 0, 0, "TKLX72"},
    {0xA1, 51, 0, 0, "TKLX72LC"},
    {0xA1, 89, 0, 0, "TKLX72M16C65"},
    {0xA1, 0, 0, 0, "TKLX57"},
    {0xA1, 35, 0, 0, "TKLX538"},
    {0xA1, 90, 0, 17, "TKLX538M16C65_256K"},
    {0xA1, 90, 0, 16, "TKLX538M16C65"},
    {0xA1, 109, 0, 0, "TKLX538_STM32"},
    {0xA1, 41, 0, 0, "TKLX538Tova"},
    {0xA1, 11, 0, 0, "THLVVEB83"},
    {0xA1, 43, 0, 0, "THLVVEB94"},
    {0xA1, 44, 0, 0, "TVEB63D"},
    {0xA1, 1, 0, 0, "TKLX358"},
    {0xA1, 6, 0, 0, "THLV2MOQ9"},
    {0xA1, 4, 0, 0, "TGlyphon"},
    {0xA1, 21, 0, 0, "TUY46D"},
    {0xA1, 61, 0, 0, "TW413KLX"},
    {0xA1, 40, 0, 0, "TMQ2D"},
    {0xA1, 17, 0, 0, "TTRZ6H_V"},
    {0xA1, 14, 0, 0, "TKYP2H_V"},
    {0xA1, 9, 0, 0, "TFAW6D"},
    {0xA1, 46, 0, 0, "TKYP7H_V"},
    {0xA1, 3, 0, 0, "TSN2D"},
    {0xA1, 15, 0, 0, "TGOTZ6"},
    {0xA1, 16, 0, 0, "TGOTZ7"},
    {0xA1, 45, 0, 0, "TKYP9H_V"},
    {0xA1, 76, 0, 0, "TW39C"},
    {0xA1, 95, 0, 0, "TW358LX"},
    {0xA1, 94, 0, 0, "TW358M16C65"},
    {0xA1, 114, 0, 0, "TW358LX_NEWLCD"},
    {0xA1, 113, 0, 0, "TW358_NEWLCD"},
    {0xA1, 112, 0, 0, "TBRAX_Halvard"},
    {0xA1, 126, 0, 0, "TZEX29M_Halvard"},
    {0xB0, 76, 0, 0, "TW39CDemo"},
    {0xA5, 8, 0, 0, "TTQGTK5"},
    {0xA5, 18, 0, 0, "TTQ7310_96K"},
    {0xA5, 36, 0, 0, "TTQ7310"},
    {0xA5, 38, 0, 0, "TTQ7362"},
    {0xA5, 131, 0, 0, "TTQ7362B"},
    {0xA5, 26, 0, 0, "TTQVFS6"},
    {0xA5, 33, 0, 0, "TTQ74WK"},
    {0xA5, 25, 0, 0, "TTQ74LRF"},
    {0xA5, 54, 0, 0, "TTQ74IRF"},
    {0xA5, 20, 0, 0, "TTQ74LED"},
    {0xA5, 1, 0, 0, "TTQ74LCD"},
    {0xA5, 91, 0, 0, "TW74LX"},
    {0xA5, 92, 0, 0, "TW74LCD_M16C65"},
    {0xA5, 115, 0, 0, "TW74LCD_NEWLCD"},
    {0xA5, 2, 0, 0, "TTQ74I"},
    {0xA5, 47, 0, 0, "TTQDB2"},
    {0xA5, 122, 0, 0, "TRFPlugIn"},
    {0xA5, 133, 0, 0, "TZE246MR"},
    {0xA5, 106, 0, 0, "TOW845"},
    {0xA5, 121, 0, 0, "TOW962"},
    {0xA5, 73, 0, 0, "TOW374"},
    {0xA5, 77, 0, 0, "TGK6"},
    {0xA5, 88, 0, 0, "TFUL7"},
    {0xA5, 104, 0, 0, "TZER246"},
    {0xA5, 112, 0, 0, "TBRAX_Tarrant"},
    {0xA5, 127, 0, 0, "TZER29M_Tarrant"},
    {0xAE, 83, 0, 0, "TLW8213"},
    {0xAE, 68, 0, 0, "TBV28new"},
    {0xAE, 69, 0, 0, "TBV97new"},
    {0xAE, 84, 0, 0, "TLW97"},
    {0xA4, 30, 0, 0, "TLW9142"},
    {0xA4, 80, 0, 0, "TLW9142Encrypted"},
    {0xA4, 31, 0, 0, "TLW3817"},
    {0xA4, 81, 0, 0, "TLW3817Encrypted"},
    {0xA4, 32, 0, 0, "TLW5239"},
    {0xA4, 82, 0, 0, "TLW5239Encrypted"},
    {0xA4, 135, 0, 0, "TJFU2LW"},
    {0xB4, 118, 0, 0, "TUP_LW_Basic"},
    {0xB4, 119, 0, 0, "TUP_LW_Advanced"},
    {0xB4, 120, 0, 0, "TUP_KLX"},
    {0xA3, 12, 2, 0, "THLVJ673_2_00"},
    {0xA3, 12, 1, 9, nullptr},
    {0xA3, 117, 0, 0, "TQP572"},
    {0xA3, 13, 0, 0, "THLVJ684"},
    {0xA3, 7, 0, 0, "THLVXO365"},
    {0xA3, 42, 0, 0, "TVRG730"},
    {0xA3, 22, 0, 0, "TKELB5"},
    {0xA3, 72, 0, 0, "TVRG461"},
    {0xA3, 107, 0, 0, "TVRG617"},
    {0xA3, 110, 0, 0, "TVRG617G"},
    {0xA3, 123, 0, 0, "TVRG791"},
    {0xA3, 130, 0, 0, "TVRG834"},
    {0xA3, 75, 0, 0, "TVRG572"},
    {0xA3, 87, 0, 0, "TBusMonitorLCD"},
    // The touch keypads by their own codes, so that an identified keypad
    // can be updated.
    {0xA3, 86, 0, 0, "TQD9"},
    {0xA3, 98, 0, 0, "TQD86"},
    {0xA3, 105, 0, 0, "TQD31"},
    {0xA3, 136, 0, 0, "TQD43"},
    {0xA3, 103, 0, 0, "TZE246"},
    {0xA3, 128, 0, 0, "TZE246M"},
    {0xA9, 28, 0, 0, "TNK730"},
    {0xA9, 108, 0, 0, "TNK374"},
    {0xA9, 27, 0, 0, "TNKR394"},
    {0xAB, 49, 0, 0, "TBV28"},
    {0xAB, 50, 0, 0, "TBV97"},
    {0xAC, 57, 0, 0, "TAudioPreamp"},
    {0xA2, 5, 0, 0, "TOBX5"},
    {0xA8, 53, 0, 0, "TJOVYLD9"},
    {0xA8, 52, 0, 0, "TJOVJF2"},
    {0xAD, 39, 0, 0, "TXLN9D"},
    {0xAD, 59, 0, 0, "TSovra"},
    {0xAD, 1, 0, 0, "TW489"},
    {0xAD, 61, 0, 0, "TW413"},
    {0xAF, 52, 0, 0, "TJF2D"},
    {0xAF, 70, 0, 0, "TJF37D"},
    {0xAF, 71, 0, 0, "TJF74D"},
    {0xAF, 74, 0, 0, "TEJ216D"},
    {0xA7, 85, 0, 0, "TBEKT9"},
    {0xA7, 60, 0, 0, "TFAW9D"},
    {0xAA, 37, 0, 0, "THW38"},
    {0xAA, 102, 0, 0, "TZEX26"},
    {0xAA, 111, 0, 0, "TZE52P"},
    {0xAA, 112, 0, 0, "TBRAX_Std"},
    {0xAA, 125, 0, 0, "TZE97M_Std"},
    {0xAA, 129, 0, 0, "TZE29M_Std"},
    {0xAA, 134, 0, 0, "TZE29MW_Std"},
    {0xB7, 135, 0, 0, "TJFU2"},
    {0xB7, 138, 0, 0, "TYLDU2"},
    {0xB1, 85, 0, 0, "TTQ8436"},
    {0xB1, 100, 0, 0, "TTQ8436Universal"},
    {0xB1, 101, 0, 0, "TTQ8436Chinese"},
};
const TSerialRow kSerialRows[] = {
    {"15", "THLV2MOQ9"},
    {"41", "TFAW6D"},
    {"A5", "THLVXO365"},
    {"10", "TGlyphon"},
    {"48", "TMQ2D"},
    {"D0", "TW489"},
    {"14", "TW39C"},
    {"49", "TSN2D"},
    {"18", "THLVVEB94"},
    {"53", "TTRZ6H_V"},
    {"F0", "TXLN9D"},
    {"1C", "TTQ74I"},
    {"50", "TKYP2H_V"},
    {"42", "TFAW9D"},
    {"1E", "TKLX358"},
    {"54", "TKYP7H_V"},
    {"4A", "TEJ216D"},
    {"1F", "TKLX358"},
    {"51", "TGOTZ6"},
    {"20", "TRAU31"},
    {"30", "TKELB5"},
    {"52", "TGOTZ7"},
    {"21", "TRAU13"},
    {"34", "TJOVJF2"},
    {"55", "TKYP9H_V"},
    {"23", "TRAU43"},
    {"35", "TJF2D"},
    {"61", "TVEB63D"},
    {"25", "THWI47"},
    {"87", "TJFU2"},
    {"74", "TNKR394"},
    {"27", "THW38"},
    {"36", "TJF37D"},
    {"82", "TOBX5"},
    {"29", "THWI823"},
    {"37", "TJF74D"},
    {"94", "TJOVYLD9"},
    {"28", "THWI938"},
    {"3B", "TTQGTK5"},
    {"A1", "TUY46D"},
    {"56", "TBEKT9"},
};

// Classes of the catalogue that are not built; a row of one of them may give
// nil. Every class exists now.
const std::set<std::string> kNotBuiltYet = {};

bool Pending(const char* name) { return kNotBuiltYet.count(name) != 0; }

TEST(FactoryWalk, EveryFamilyAndProductCodeRowCreatesItsClass) {
  std::set<std::string> built;
  for (const TIdRow& row : kIdRows) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(row.Family) << " " << std::dec << int(row.Code));
    std::unique_ptr<TProduct> p(NewProductByID(row.Family, row.Code, row.VariantMajor, row.VariantMinor));
    if (!row.Class) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    if (!p) {
      EXPECT_TRUE(Pending(row.Class)) << row.Class << " is missing";
      continue;
    }
    EXPECT_STREQ(p->ClassName(), row.Class);
    built.insert(row.Class);
  }
  // The table holds every row the factory has.
  for (const TProductRow& row : ProductRows()) EXPECT_EQ(built.count(row.ClassName), 1u) << row.ClassName;
  EXPECT_EQ(NewProductByID(0xA1, 200, 0, 0), nullptr);
  EXPECT_EQ(NewProductByID(0x00, 0, 0, 0), nullptr);
}

TEST(FactoryWalk, EverySerialPrefixCreatesItsClass) {
  for (const TSerialRow& row : kSerialRows) {
    SCOPED_TRACE(row.Prefix);
    for (const std::string& serial : {std::string(row.Prefix) + "001234", std::string(row.Prefix)}) {
      std::string lower = serial;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (const std::string& text : {serial, lower}) {
        TProduct* p = CreateNewProductBySerial(text);
        if (!p) {
          EXPECT_TRUE(Pending(row.Class)) << row.Class << " is missing";
          continue;
        }
        EXPECT_STREQ(p->ClassName(), row.Class);
        p->SignalTerminate();  // started by the factory; frees itself
      }
    }
  }
  for (const char* text : {"", "3", "99", "ZZ1234"}) EXPECT_EQ(CreateNewProductBySerial(text), nullptr) << text;
}

TEST(FactoryWalk, ProductInformationRecordsByKind) {
  struct TInfoRow {
    uint8_t Kind;
    const char* Serial;
    const char* Class;
  };
  const TInfoRow rows[] = {{1, "30000001", "TKELB5"}, {2, "78000001", "TVRG730"}, {2, "79000001", "TVRG461"},
                           {2, "7B000001", "TVRG617"}, {2, "7C000001", "TVRG791"}, {2, "82000001", "TVRG834"},
                           {2, "7b000001", nullptr},   {2, "99000001", nullptr},   {0, "30000001", nullptr},
                           {3, "30000001", nullptr}};
  for (const TInfoRow& row : rows) {
    SCOPED_TRACE(row.Serial);
    TProductInfo info;
    info.Kind = row.Kind;
    info.SerialNumber = row.Serial;
    info.Processors.GetProcessorInfo(0)->VersionMajor = 1;
    TProduct* p = CreateNewProductByInfo(&info);
    if (!row.Class) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    if (!p) {
      EXPECT_TRUE(Pending(row.Class)) << row.Class << " is missing";
      continue;
    }
    EXPECT_STREQ(p->ClassName(), row.Class);
    p->SignalTerminate();
  }
}

}  // namespace
}  // namespace ostrel
