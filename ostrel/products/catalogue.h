// The identity constants that the catalogue's leaves set in their
// constructors, and the boot-version connect of the products that talk to
// their bootloader directly.
#pragma once

#include <cstdint>

#include "ostrel/products/product.h"

namespace ostrel {

struct TProductIdentity {
  uint8_t Family;
  const char* FamilyName;
  uint8_t Category;
  const char* CategoryName;
  uint8_t Code;
  const char* Name;
  const char* Description;
};

// The identity, protocol 0 with protocol and record version 1.00.000, no
// host log-in, info flag 0 and the serial number as eight hexadecimal digits.
void SetModuleIdentity(TProduct& product, const TProductIdentity& identity);
// Only the product code, name and description (a leaf over another leaf).
void SetLeafIdentity(TProduct& product, uint8_t code, const char* name, const char* description);

// Connects, identifies the product, and makes the programming object for
// the bootloader version of the identify answer (bytes 18-20); a version
// within [low, high] is taken (and written back into the answer) as
// 2.05.000. 3 when no class speaks the version. The result is also entry
// 0's result.
uint8_t ConnectWithBootRange(TProduct& product, const TVersion& low, const TVersion& high);

}  // namespace ostrel
