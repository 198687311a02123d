// Helpers of the tree tests: a string tree with recorded events and node texts.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "treeview/stringtree.h"

namespace treetest {

using namespace treeview;

// Holds a key down for a scope (the keyboard state the layer reports).
class KeyHeld {
 public:
  explicit KeyHeld(int vk) : FKey(vk) { platform::gui::detail::SetKeyDown(vk, true); }
  ~KeyHeld() { platform::gui::detail::SetKeyDown(FKey, false); }

 private:
  int FKey;
};

struct StructureEvent {
  PLatticeNode node;
  TChangeReason reason;
  bool operator==(const StructureEvent&) const = default;
};

// A string tree whose node data is one int key; the cell text is "Item <key>"
// unless a text is set for the node.
class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetNodeDataSize(sizeof(int));
    tree->OnStructureChange = [this](TBaseLatticeTree*, PLatticeNode n, TChangeReason r) {
      structure.push_back({n, r});
    };
    tree->OnChange = [this](TBaseLatticeTree*, PLatticeNode n) { changes.push_back(n); };
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      if (it != texts.end()) {
        t = it->second;
        return;
      }
      std::string s = "Item " + std::to_string(Key(n));
      t.assign(s.begin(), s.end());
    };
  }

  int& Key(PLatticeNode n) { return *tree->GetNodeData<int>(n); }

  PLatticeNode Add(PLatticeNode parent, int key) {
    PLatticeNode n = tree->AddChild(parent);
    Key(n) = key;
    return n;
  }

  std::vector<int> ChildKeys(PLatticeNode parent = nullptr) {
    std::vector<int> keys;
    for (PLatticeNode n = tree->GetFirstChild(parent); n; n = tree->GetNextSibling(n)) keys.push_back(Key(n));
    return keys;
  }

  std::vector<uint32_t> ChildIndexes(PLatticeNode parent = nullptr) {
    std::vector<uint32_t> idx;
    for (PLatticeNode n = tree->GetFirstChild(parent); n; n = tree->GetNextSibling(n)) idx.push_back(n->Index);
    return idx;
  }

  std::unique_ptr<TLatticeStringTree> tree;
  std::vector<StructureEvent> structure;
  std::vector<PLatticeNode> changes;
  std::map<PLatticeNode, std::u16string> texts;
};

}  // namespace treetest
