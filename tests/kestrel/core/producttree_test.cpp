// The product tree's model and the texts of the tree and the product list.
#include "kestrel/core/producttree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/core/productfields.h"

namespace kestrel {
namespace {

using ostrel::TProductInfo;
using ostrel::TProductInfoList;

std::unique_ptr<TProductInfo> Unit(uint8_t category, const char* categoryName, uint8_t family, uint8_t product,
                                   const char* name, const char* serial, uint8_t source = 0) {
  auto p = std::make_unique<TProductInfo>();
  p->Category = category;
  p->CategoryName = categoryName;
  p->FamilyCode = family;
  p->ProductCode = product;
  p->ProductName = name;
  p->SerialNumber = serial;
  p->Source = source;
  return p;
}

std::vector<std::string> Texts(const TProductTree& tree) {
  std::vector<std::string> out;
  for (TProductTree::TItem* item : tree.Items()) {
    std::string indent;
    for (TProductTree::TItem* p = item->Parent; p && p->Parent; p = p->Parent) indent += "  ";
    out.push_back(indent + item->Text);
  }
  return out;
}

TEST(RootText, NamesTheLink) {
  struct TCase {
    uint8_t Protocol;
    bool Serial;
    int32_t Count;
    const char* Text;
  } cases[] = {
      {0, true, 1, "Via COM3 at 57600 baud"}, {5, true, 3, "Via COM3 at 57600 baud"},
      {0, false, 1, "Via TCP/IP"},            {0, false, 2, "Via TCP/IP at 57600 baud"},
      {5, false, 4, "Via TCP/IP"},
  };
  for (const TCase& c : cases) EXPECT_EQ(RootText(c.Protocol, c.Serial, 3, 57600, c.Count), c.Text);
}

TEST(ProductTree, GroupsByCategorySubGroupAndTypeWithEachSerialOnce) {
  TProductTree tree;
  tree.Reset("root");
  TProductInfoList list;
  list.Add(Unit(4, "Keypads", 0xA1, 113, "KP113", "1"));
  list.Add(Unit(4, "Keypads", 0xA1, 114, "KP114", "2"));
  list.Add(Unit(4, "Keypads", 0xA1, 113, "KP113", "3"));
  auto grouped = Unit(4, "Keypads", 0xA1, 120, "KP120", "4");
  grouped->BusKind = 2;
  grouped->BusName = "Bus Access";
  list.Add(std::move(grouped));
  tree.Fill(list);
  // The same units again add nothing: each serial number once per node.
  tree.Fill(list);
  EXPECT_EQ(Texts(tree), (std::vector<std::string>{"Keypads", "  Bus Access", "    [001] - KP120", "  [002] - KP113",
                                                   "  [001] - KP114"}));
  std::vector<TProductTree::TItem*> types = tree.ProductItems();
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0]->FirstProduct()->ProductCode, 120);
  EXPECT_EQ(types[1]->Node->Products->Count(), 2);
  EXPECT_EQ(types[1]->FirstProduct()->Selected, 1) << "units are listed selected";
  EXPECT_EQ(tree.Items()[0]->Node->Products, nullptr) << "a category holds no units";
}

TEST(ProductTree, APanelOfAnotherFamilyHidesWhatItsModuleListContributed) {
  for (uint8_t family : {uint8_t(0xAD), uint8_t(0xB4)}) {
    TProductTree tree;
    TProductInfoList list;
    auto panel = Unit(1, "Control panels", family, 5, "Panel", "P");
    panel->IsPanel = 1;
    list.Add(std::move(panel));
    list.Add(Unit(4, "Keypads", 0xA1, 113, "KP113", "listed", 1));
    list.Add(Unit(4, "Keypads", 0xA1, 114, "KP114", "found", 2));
    const TProductTree::TFillResult found = tree.Fill(list);
    EXPECT_TRUE(found.PanelFound);
    EXPECT_EQ(found.PanelFamily, family);
    EXPECT_EQ(tree.ProductItems().size(), family == 0xAD ? 3u : 2u) << int(family);
  }
}

TEST(ProductRowTexts, ShowVersionsStatesAndCodes) {
  auto p = Unit(11, "Accessories", 0xA3, 22, "KELB5", "S");
  p->FamilyName = "Cellular";
  EXPECT_EQ(ProductColumnText(*p, false), "KELB5   (Cellular)");
  EXPECT_EQ(ProductColumnText(*p, true), "KELB5   (Cellular) (F=A3 P=16)");
  EXPECT_TRUE(IsVoiceModule(*p));
  EXPECT_EQ(FirmwareText(*p), "Not upgradable");
  EXPECT_EQ(BootloaderText(*p), "Not upgradable");
  p->Upgradable = 1;
  ostrel::TProcessorInfo& cpu = FirstProcessor(*p);
  cpu.Name = "Main";
  cpu.VersionMajor = 2, cpu.VersionMinor = 0x10, cpu.VersionBuild = 6;
  EXPECT_EQ(FirmwareText(*p), "2.10.006");
  EXPECT_EQ(BootloaderText(*p), "none");
  cpu.Version2Major = 255, cpu.Version2Minor = 255, cpu.Version2Build = 255;
  EXPECT_EQ(BootloaderText(*p), "none");
  cpu.Version2Major = 1;
  EXPECT_EQ(BootloaderText(*p), "1.FF.255");
  auto second = std::make_unique<ostrel::TProcessorInfo>();
  second->Name = "Radio";
  p->Processors.Add(std::move(second));
  EXPECT_EQ(FirmwareText(*p), "Main: 2.10.006 / Radio: none");
  p->FamilyCode = 0xA4;
  EXPECT_EQ(FirmwareText(*p), "none") << "the pair's second entry";

  struct TState {
    uint8_t Listed, StateBits, Status, NotRegistered;
    const char* Text;
  } states[] = {{1, 2, 0, 0, "Missing"}, {1, 0, 0, 0, "OK"},      {1, 0, 3, 0, "Comm failure"},
                {1, 0, 9, 0, "Low BATT"}, {1, 0, 10, 0, "Unknown"}, {0, 2, 1, 1, "Not registered"},
                {0, 2, 1, 0, "OK"}};
  for (const TState& s : states) {
    ModuleByte(*p, 2) = s.Listed;
    ModuleByte(*p, 5) = s.StateBits;
    ModuleByte(*p, 4) = s.Status;
    ModuleByte(*p, 3) = s.NotRegistered;
    EXPECT_EQ(ModuleStateText(*p), s.Text);
  }
}

}  // namespace
}  // namespace kestrel
