// The converter's fixed list of 148 product entries and the product class
// each entry creates.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ostrel/products/product.h"

namespace tolvane {

struct TProductItem {
  const char* Name;      // the text shown in the list
  uint8_t ProductCode;
  uint8_t FamilyCode;
  uint8_t Kind;          // 0 plain, 1 boot update, 2 boot downgrade, 3 encrypted dual, 255 encrypter / encrypted
  uint8_t Variant;       // 1: the second hardware variant of the same codes
  const char* ClassName;  // the class the entry creates
};

// The entries in the order the window adds them.
std::span<const TProductItem> ProductItems();
// The entry whose text equals name, letter case ignored; nil when none.
const TProductItem* FindProductItem(std::string_view name);
// A new, unstarted product of the entry's class.
std::unique_ptr<ostrel::TProduct> CreateProduct(const TProductItem& item);

}  // namespace tolvane
