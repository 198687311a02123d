// The product factories: a new product of the catalogue class for what is
// known about a device, or nil. The product's thread is started and waits
// for a task; it frees itself when it ends (see TProductOwner).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ostrel/firmware/productinfo.h"
#include "ostrel/products/product.h"

namespace ostrel {

// One row of the family / product-code table.
struct TProductRow {
  uint8_t FamilyCode;
  uint8_t ProductCode;
  const char* ClassName;
  TProduct* (*Create)();
  // When set, the row matches only a variant (major, minor) it accepts.
  bool (*Accepts)(uint8_t variantMajor, uint8_t variantMinor) = nullptr;
};

// The rows of the classes built so far, in the order they are compared.
std::span<const TProductRow> ProductRows();

// A new, unstarted product for the codes, or nil.
TProduct* NewProductByID(uint8_t familyCode, uint8_t productCode, uint8_t variantMajor, uint8_t variantMinor);

TProduct* CreateNewProductByID(uint8_t familyCode, uint8_t productCode, uint8_t variantMajor,
                               uint8_t variantMinor);
// By the first two characters of the serial-number text, upper-cased. An
// exception while creating is raised again as "CreateNewProduct based on SN
// raised exception" followed by its text.
TProduct* CreateNewProductBySerial(std::string_view serialNumber);
TProduct* CreateNewProductByInfo(TProductInfo* info);

}  // namespace ostrel
