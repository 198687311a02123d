// Products a user adds by hand (the add-products dialog): the boot version
// typed as a version text and the product information such a product gets.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/firmware/productinfo.h"
#include "ostrel/firmware/version.h"

namespace kestrel {

inline constexpr const char* kInvalidSerialText = "Invalid serial number value.    ";
inline constexpr const char* kInvalidBootVersionText = "Invalid boot version value.    ";
inline constexpr const char* kRemoveProductText = "Are you sure you want to remove product from list?    ";
inline constexpr const char* kSelectBusText = "You must select a bus where your new modules are connected.    ";
inline constexpr const char* kNewProductName = "New Product";
inline constexpr const char* kNewModulesName = "New Modules";

// A version in the program's text form: major and minor in hexadecimal,
// the build in decimal ("2.05.000"), each at most 255. False (version
// unchanged) for any other text.
bool ParseVersionText(std::string_view text, ostrel::TVersion& version);

// What a product added by hand carries beside what the update library filled
// in for its serial number: the serial number as typed (hexadecimal form),
// the new-product names, the boot version in the first processor and its
// origin (added by hand).
void MarkAddedByHand(ostrel::TProductInfo& info, const std::string& serial, const ostrel::TVersion& boot);

}  // namespace kestrel
