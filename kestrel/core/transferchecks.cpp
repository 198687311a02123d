#include "kestrel/core/transferchecks.h"

#include "kestrel/core/productfields.h"
#include "kestrel/core/producttree.h"

namespace kestrel {

using ostrel::TProductInfo;

namespace {

int Compare(const TProductInfo& p, uint8_t major, uint8_t minor, uint8_t build) {
  return CompareVersion(p, major, minor, build);
}

}  // namespace

std::string CheckCallBackOnly(uint8_t family, uint8_t productCode, bool gprsPage, bool callBackChecked) {
  const bool callBackOnly = family == kFamilyCellular && (productCode == kVRG461 || productCode == kVRG617 ||
                                                          productCode == kVRG617G || productCode == kVRG572);
  return callBackOnly && gprsPage && !callBackChecked ? kCallBackOnlyText : "";
}

std::string CheckCellularModuleVersion(const std::vector<const TProductInfo*>& firstProducts, uint8_t category) {
  if (category != 1) return "";
  for (const TProductInfo* p : firstProducts)
    if (p && (p->ProductCode == kVRG791 || p->ProductCode == kVRG834) && Compare(*p, 1, 2, 0) < 0)
      return kCellularVersionText;
  return "";
}

std::string CheckTransferSelection(const TSelectionFacts& f) {
  if (!f.AnyRowChecked) return kNoUnitCheckedText;
  const TProductInfo* panel = nullptr;
  if (f.ScanList)
    for (int32_t i = 0; i < f.ScanList->Count() && !panel; ++i)
      if (f.ScanList->GetProductInfo(i)->IsPanel) panel = f.ScanList->GetProductInfo(i);
  if (!panel || !f.NodeFirstProduct || f.ListedFamily != kFamilyCellular || f.NodeFirstProduct->Source != 2)
    return "";
  if (f.ConnectionType != 0 && f.ConnectionType != 5) return kNoRBusOverIPText;
  if (Compare(*panel, 2, 0x10, 6) < 0 && panel->ProductCode != 109) return kRBusPanelVersionText;
  if (f.AudioFileChosen && f.ListedProduct == kVoiceModuleCode && Compare(*f.NodeFirstProduct, 1, 0x10, 13) < 0)
    return kRBusAudioVersionText;
  return "";
}

std::string CheckVoiceModuleAlone(const TProductInfo& selected, const std::vector<const TProductInfo*>& siblings) {
  // The bus record byte is the record's first byte (ReplyByte, productfields.h).
  const TProductInfo& p = selected;
  if (p.Category != 11 || p.Source != 2 || p.ReplyByte != 1) return "";
  const bool blank = Compare(p, 0, 0, 0) == 0 || Compare(p, 15, 255, 255) == 0;
  if (!blank) return "";
  for (const TProductInfo* other : siblings)
    if (other && other->ReplyByte != 1) return kVoiceModuleAloneText;
  return "";
}

}  // namespace kestrel
