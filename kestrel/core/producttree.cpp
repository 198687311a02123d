#include "kestrel/core/producttree.h"

#include <cstdio>

#include "kestrel/core/productfields.h"
#include "kestrel/core/updatemanager.h"

namespace kestrel {

using ostrel::TProductInfo;
using ostrel::TProductInfoList;

namespace {

std::string Format(const char* format, uint32_t a, uint32_t b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

std::string RootText(uint8_t protocol, bool serialPage, uint32_t port, uint32_t baud, int32_t productCount) {
  if (serialPage) return Format("Via COM%u at %u baud", port, baud);
  if (protocol == 5 || productCount < 2) return "Via TCP/IP";
  return Format("Via TCP/IP at %u baud", baud, 0);
}

std::string ProductColumnText(const TProductInfo& p, bool showCodes) {
  std::string text = p.ProductName.str() + "   (" + p.FamilyName.str() + ")";
  if (showCodes) text += Format(" (F=%.2X P=%.2X)", p.FamilyCode, p.ProductCode);
  return text;
}

bool IsVoiceModule(const TProductInfo& p) {
  return p.FamilyCode == kFamilyCellular && p.ProductCode == kVoiceModuleCode;
}

TProductInfo* TProductTree::TItem::FirstProduct() const {
  return Node && Node->Products && Node->Products->Count() > 0 ? Node->Products->GetProductInfo(0) : nullptr;
}

void TProductTree::Reset(const std::string& rootText) {
  FRoot = std::make_unique<TItem>();
  FRoot->Text = rootText;
}

void TProductTree::ResetWithUnits(const TProductInfoList& units) {
  Reset(std::string());
  auto node = std::make_unique<TNode>();
  if (units.Count() > 0) {
    const TProductInfo& first = *units.GetProductInfo(0);
    node->Category = first.Category;
    node->FamilyCode = first.FamilyCode;
    node->ProductCode = first.ProductCode;
  }
  node->Products = std::make_unique<TProductInfoList>();
  node->Products->Assign(units);
  FRoot->Node = std::move(node);
}

TProductTree::TFillResult TProductTree::Fill(const TProductInfoList& list) {
  if (!FRoot) Reset(std::string());
  TFillResult result;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TProductInfo& p = *list.GetProductInfo(i);
    if (p.IsPanel) {
      result.PanelFound = true;
      result.PanelFamily = p.FamilyCode;
      break;
    }
  }
  auto add = [](TItem* parent, const std::string& text, std::unique_ptr<TNode> node, bool first) {
    auto item = std::make_unique<TItem>();
    item->Text = text;
    item->Node = std::move(node);
    item->Parent = parent;
    TItem* raw = item.get();
    parent->Children.insert(first ? parent->Children.begin() : parent->Children.end(), std::move(item));
    return raw;
  };
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TProductInfo& p = *list.GetProductInfo(i);
    // A panel of another family than 0xAD lists its own modules: the ones
    // its module list contributed are left out.
    if (result.PanelFound && result.PanelFamily != 0xAD && p.Source == 1) continue;
    TItem* category = nullptr;
    for (auto& c : FRoot->Children)
      if (c->Node && c->Node->Category == p.Category) category = c.get();
    if (!category) {
      auto node = std::make_unique<TNode>();
      node->Category = p.Category;
      node->Grouping = p.BusKind;
      category = add(FRoot.get(), p.CategoryName.str(), std::move(node), false);
    }
    TItem* parent = category;
    if (p.BusKind == kGroupedCode) {
      TItem* group = nullptr;
      for (auto& c : category->Children)
        if (c->Node && !c->Node->Products && c->Node->Grouping == p.BusKind) group = c.get();
      if (!group) {
        auto node = std::make_unique<TNode>();
        node->Category = p.Category;
        node->Grouping = p.BusKind;
        group = add(category, p.BusName.str(), std::move(node), true);
      }
      parent = group;
    }
    TItem* type = nullptr;
    for (auto& c : parent->Children)
      if (c->Node && c->Node->Products && c->Node->FamilyCode == p.FamilyCode &&
          c->Node->ProductCode == p.ProductCode)
        type = c.get();
    if (!type) {
      auto node = std::make_unique<TNode>();
      node->Category = p.Category;
      node->Grouping = p.BusKind;
      node->FamilyCode = p.FamilyCode;
      node->ProductCode = p.ProductCode;
      node->Products = std::make_unique<TProductInfoList>();
      type = add(parent, std::string(), std::move(node), false);
    }
    auto unit = std::make_unique<TProductInfo>();
    unit->Assign(p);
    unit->Selected = 1;
    type->Node->Products->Add(std::move(unit));  // a serial number already there is not added again
    char text[300];
    std::snprintf(text, sizeof text, "[%.3d] - %s", int(type->Node->Products->Count()), p.ProductName.str().c_str());
    type->Text = text;
  }
  return result;
}

std::vector<TProductTree::TItem*> TProductTree::Items() const {
  std::vector<TItem*> out;
  std::vector<TItem*> stack;
  if (!FRoot) return out;
  auto walk = [&](auto& self, TItem* item) -> void {
    for (auto& c : item->Children) {
      out.push_back(c.get());
      self(self, c.get());
    }
  };
  walk(walk, FRoot.get());
  return out;
}

std::vector<TProductTree::TItem*> TProductTree::ProductItems() const {
  std::vector<TItem*> out;
  for (TItem* item : Items())
    if (item->FirstProduct()) out.push_back(item);
  return out;
}

}  // namespace kestrel
