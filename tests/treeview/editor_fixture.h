// A string tree with one editable cell whose typed editors are given by
// kind, with the cell texts and the reported new texts recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/stringtree.h"

namespace treetest {

using namespace treeview;
using namespace platform::gui;

class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetBounds(0, 0, 400, 200);
    tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(200);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      t = it != texts.end() ? it->second : u"cell";
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const std::u16string& t) {
      texts[n] = t;
      ++cellWrites;
    };
    tree->OnExEditorNewText = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                     const std::u16string& t) { newTexts.push_back(t); };
    a = tree->AddChild(nullptr);
  }
  // The editors of the cell; setup (when given) fills the paint set-up of each query.
  void Kinds(std::vector<TltEditorType> kinds) {
    tree->OnGetExEditorCount = [n = kinds.size()](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) {
      c = static_cast<uint32_t>(n);
    };
    tree->OnGetExEditor = [this, kinds](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k,
                                        int32_t ref, TltEditorPaintSetup* s, bool&) {
      if (ref < static_cast<int32_t>(kinds.size())) k = kinds[static_cast<size_t>(ref)];
      if (s && setup) setup(*s);
    };
  }
  TEditLink* Start(std::vector<TltEditorType> kinds) {
    Kinds(kinds);
    tree->SetFocusedNode(a);
    tree->SetFocusedColumn(0);
    EXPECT_TRUE(tree->EditNode(a, 0));
    (void)tree->Text(a, 0);  // asking the focused cell's text loads the editors
    tree->Repaint();
    Application()->ProcessMessages();
    EXPECT_FALSE(tree->EditLinks().empty());
    return tree->EditLinks().empty() ? nullptr : tree->EditLinks()[0];
  }
  // Puts the tree's last mouse position inside the control (x from its right edge when given).
  void MouseOver(TWinControl* c, int32_t fromRight = -1) {
    int32_t x = fromRight >= 0 ? c->Left() + c->Width() - fromRight : c->Left() + c->Width() / 2;
    tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(x, c->Top() + c->Height() / 2));
  }
  void CountEvents() {
    tree->OnExEditorClick = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) { ++clicks; };
    tree->OnExEditorChanged = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      ++changed;
    };
  }

  std::unique_ptr<TLatticeStringTree> tree;
  PLatticeNode a = nullptr;
  std::function<void(TltEditorPaintSetup&)> setup;
  std::map<PLatticeNode, std::u16string> texts;
  std::vector<std::u16string> newTexts;
  int cellWrites = 0;
  int clicks = 0;
  int changed = 0;
};

}  // namespace treetest
