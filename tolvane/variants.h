// The converter-only products: boot-update, boot-downgrade and scrambled
// variants of catalogue panels and keypads, the touch keypads whose two CSK
// files go into one dual part, a second hardware generation of an internet
// module and three further products. Each derives from a catalogue class and
// changes only what its constructor sets. Also the converter's family names.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ostrel/firmware/chips.h"
#include "ostrel/products/ipmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "ostrel/products/motiondetectors.h"
#include "ostrel/products/panels.h"
#include "ostrel/products/passthrough.h"
#include "ostrel/products/touchkeypads.h"
#include "ostrel/products/wireless.h"

namespace tolvane {

// ---- Parts ------------------------------------------------------------------

// A CSK part holding two files: the base's "CSK" area and a second CSK area
// "CSK Mini" (start and end 0) for the second file. A missing second file
// leaves the second area without data: end 0xFFFFFFFF and size 0, which
// HasSecondImage tells and the conversion refuses.
class TSDCardCSKDual : public ostrel::TSDCardCSK {
 public:
  TSDCardCSKDual();
  // The base's load of the first file; then the second file's bytes into the
  // second area. False on any error of the first file.
  bool LoadFromFile(const std::string& fileName) override;
  // The second area holds at least one byte.
  bool HasSecondImage() const;

  std::string FFileName2;  // the second file
};

// TSTM32F030x6_32K with its own number text.
class TSTM32L031x6_32K : public ostrel::TSTM32F030x6_32K {
 public:
  TSTM32L031x6_32K();
};

// ---- Products ---------------------------------------------------------------

// A variant of a catalogue class (Parent names an ostrel class) or of a
// variant above (TOLVANE_VARIANT_OF).
#define TOLVANE_VARIANT_OF(Name, Base, Parent)                         \
  class Name : public Base {                                           \
   public:                                                             \
    Name();                                                            \
    const char* ClassName() const override { return #Name; }           \
    const char* ParentClassName() const override { return #Parent; }   \
  };
#define TOLVANE_VARIANT(Name, Parent) TOLVANE_VARIANT_OF(Name, ostrel::Parent, Parent)
TOLVANE_VARIANT(TTQ7310BootUpdate, TTQ7310)
TOLVANE_VARIANT(TTQ7310Encrypt1C10, TTQ7310)
TOLVANE_VARIANT(TTQ7362BootUpdate, TTQ7362)
TOLVANE_VARIANT_OF(TTQ7362Encrypt1C10, TTQ7362BootUpdate, TTQ7362BootUpdate)
TOLVANE_VARIANT(TTQ7362BBootUpdate, TTQ7362B)
TOLVANE_VARIANT_OF(TTQ7362BEncrypt1C10, TTQ7362BBootUpdate, TTQ7362BBootUpdate)
TOLVANE_VARIANT(TKLX72BootUpdate, TKLX72)
TOLVANE_VARIANT(TKLX538BootUpdate, TKLX538)
TOLVANE_VARIANT(TLW9142BootUpdate, TLW9142)
TOLVANE_VARIANT(TLW3817BootUpdate, TLW3817)
TOLVANE_VARIANT(TLW5239BootUpdate, TLW5239)
TOLVANE_VARIANT(TLW9142EncryptedDual, TLW9142Encrypted)
TOLVANE_VARIANT(TLW3817EncryptedDual, TLW3817Encrypted)
TOLVANE_VARIANT(TLW5239EncryptedDual, TLW5239Encrypted)
TOLVANE_VARIANT(TLW9142BootDowngrade, TLW9142Encrypted)
TOLVANE_VARIANT(TLW3817BootDowngrade, TLW3817Encrypted)
TOLVANE_VARIANT(TLW5239BootDowngrade, TLW5239Encrypted)
TOLVANE_VARIANT(TQD9BootUpdate, TQD9)
TOLVANE_VARIANT(TQD86BootUpdate, TQD86)
TOLVANE_VARIANT(TQD31BootUpdate, TQD31)
TOLVANE_VARIANT(TQD43BootUpdate, TQD43)
TOLVANE_VARIANT(TQD9DualCSK, TQD9)
TOLVANE_VARIANT(TQD86DualCSK, TQD86)
TOLVANE_VARIANT(TQD31DualCSK, TQD31)
TOLVANE_VARIANT(TQD43DualCSK, TQD43)
TOLVANE_VARIANT(TNK374_V3_02_UP, TNK374)
TOLVANE_VARIANT(TW74LX_NEWLCD, TW74LCD_NEWLCD)
TOLVANE_VARIANT(TNF53_Hlv, TZE29M_Std)
TOLVANE_VARIANT(TZE246MR_ST, TZE246MR)
#undef TOLVANE_VARIANT
#undef TOLVANE_VARIANT_OF

// ---- Look-up ----------------------------------------------------------------

struct TProductClass {
  const char* ClassName;
  ostrel::TProduct* (*Create)();
};

// The converter-only classes above.
std::span<const TProductClass> VariantClasses();

// A new, unstarted product of the named class: a converter-only class or a
// catalogue class; nil for a name neither knows.
std::unique_ptr<ostrel::TProduct> CreateProductClass(std::string_view className);

// The family text shown in the converter's "Product" group.
std::string FamilyName(uint8_t familyCode, uint8_t productCode);

// Empty when every part of the product can go into an update file; else the
// message naming the first part that cannot (a dual CSK part without its
// second file).
std::string CheckPartsForConversion(const ostrel::TProduct& product);

}  // namespace tolvane
