// The product tree after a scan, without windows: one branch per product
// category (with a sub-group where the products sit in one), one node per
// product type holding its units, and the texts the tree and the product
// list show. The main window mirrors this model into its tree control.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/firmware/productinfo.h"
#include "kestrel/core/transferresults.h"
#include "ostrel/firmware/records.h"

namespace kestrel {

// The data of a product-tree node: category and grouping codes, and for a
// product-type node its family and product codes and its units.
struct TNode {
  uint8_t Category = 0;
  uint8_t Grouping = 0;
  uint8_t FamilyCode = 0;
  uint8_t ProductCode = 0;
  std::unique_ptr<ostrel::TProductInfoList> Products;  // the units; none on a category node
};

inline constexpr uint8_t kFamilyCellular = 0xA3;
inline constexpr uint8_t kVoiceModuleCode = 22;
inline constexpr uint8_t kGroupedCode = 2;

// The text of the tree's root: the link the products were found over.
// protocol is the scan result's connection byte (5: the network protocol).
std::string RootText(uint8_t protocol, bool serialPage, uint32_t port, uint32_t baud, int32_t productCount);
// "<product>   (<family>)", then " (F=%.2X P=%.2X)" with the codes shown.
std::string ProductColumnText(const ostrel::TProductInfo& p, bool showCodes);
// The firmware, bootloader and module-state texts of a product row are
// FirmwareText, BootloaderText and ModuleStateText (transferresults.h).
// The voice module: family 0xA3, product code 22.
bool IsVoiceModule(const ostrel::TProductInfo& p);

class TProductTree {
 public:
  struct TItem {
    std::string Text;
    std::unique_ptr<TNode> Node;  // none on the root
    TItem* Parent = nullptr;
    std::vector<std::unique_ptr<TItem>> Children;
    // The first unit of a product-type node, else null.
    ostrel::TProductInfo* FirstProduct() const;
  };
  struct TFillResult {
    bool PanelFound = false;
    uint8_t PanelFamily = 0;
  };

  // Empties the tree and gives it a root with this text.
  void Reset(const std::string& rootText);
  // Empties the tree and gives it a root without text whose node holds a
  // copy of these units (the products a multi-serial scan found).
  void ResetWithUnits(const ostrel::TProductInfoList& units);
  void Clear() { FRoot.reset(); }
  TItem* Root() const { return FRoot.get(); }
  // Adds the products of the list, in list order (a tree with no root gets an
  // empty one). A copy of each unit is added with its selected flag set; a
  // unit whose serial number its node already holds is not added again.
  TFillResult Fill(const ostrel::TProductInfoList& list);
  // Every item below the root, in tree order (depth first).
  std::vector<TItem*> Items() const;
  // Items that hold at least one unit, in tree order.
  std::vector<TItem*> ProductItems() const;

 private:
  std::unique_ptr<TItem> FRoot;
};

}  // namespace kestrel
