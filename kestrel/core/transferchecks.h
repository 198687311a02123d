// The checks a single-product transfer start makes before the update library
// is asked: each returns the refusal to show, or an empty text when the start
// may go on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/firmware/productinfo.h"

namespace kestrel {

inline constexpr const char* kCallBackOnlyText =
    "Selected product can only be upgraded via the \"Call Back\" feature.    ";
inline constexpr const char* kCellularVersionText =
    "You need VRG791 / VRG834 V.1.2 & up to perform firmware update of the control panel";
inline constexpr const char* kNoUnitCheckedText =
    "You must select at least one unit from list in order to perform a transfer.    ";
inline constexpr const char* kNoRBusOverIPText = "This update is not supported through IP communication.";
inline constexpr const char* kRBusPanelVersionText = "Panel version 2.10 or latest is needed to update through RBus: ";
inline constexpr const char* kRBusAudioVersionText = "KELB5 version 1.10 or latest is needed to update audio files.";
inline constexpr const char* kVoiceModuleAloneText =
    "In order to perform a transfer to the KELB5, all other modules connected to the accessory bus must be "
    "removed.    \r\nPlease remove modules from bus, perform a refresh and then try again.";

// Product codes (family 0xA3) of the cellular modules.
inline constexpr uint8_t kVRG461 = 72, kVRG572 = 75, kVRG617 = 107, kVRG617G = 110, kVRG791 = 123, kVRG834 = 130;

// A product of family 0xA3 with product code 72, 107, 110 or 75 on the GPRS
// page is updated only through the call-back.
std::string CheckCallBackOnly(uint8_t family, uint8_t productCode, bool gprsPage, bool callBackChecked);
// firstProducts: the first unit of every product-type node of the tree. A
// VRG791/VRG834 below 1.02.000 refuses a control panel's update (category 1).
std::string CheckCellularModuleVersion(const std::vector<const ostrel::TProductInfo*>& firstProducts,
                                       uint8_t category);

struct TSelectionFacts {
  bool AnyRowChecked = false;
  const ostrel::TProductInfoList* ScanList = nullptr;       // the last scan's products
  const ostrel::TProductInfo* NodeFirstProduct = nullptr;  // of the selected node (null: none)
  uint8_t ListedFamily = 0, ListedProduct = 0;
  uint8_t ConnectionType = 0;
  bool AudioFileChosen = false;
};
std::string CheckTransferSelection(const TSelectionFacts& facts);

// selected: the first unit of the selected node; siblings: the first units
// of the other product-type nodes under the same parent.
std::string CheckVoiceModuleAlone(const ostrel::TProductInfo& selected,
                                  const std::vector<const ostrel::TProductInfo*>& siblings);

}  // namespace kestrel
