// A string tree in a shown form with one node whose cell takes typed
// editors: the texts the cell holds, the texts the editors wrote back, and
// the editor events in order.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/stringtree.h"

namespace treetest {

using namespace treeview;
using namespace platform::gui;

class CellEditorTest : public ::testing::Test {
 protected:
  using K = TltEditorType;
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(20, 20, 420, 220);
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetParent(form);
    tree->SetBounds(0, 0, 400, 200);
    tree->Header().Columns().Add()->SetWidth(200);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      t = it != texts.end() ? it->second : u"cell";
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const std::u16string& t) {
      texts[n] = t;
    };
    tree->OnExEditorNewText = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                     const std::u16string& t) { newTexts.push_back(t); };
    a = tree->AddChild(nullptr);
    form->Show();
    Application()->ProcessMessages();
  }
  void TearDown() override {
    tree.reset();
    delete form;
  }
  void Kinds(std::vector<K> kinds) {
    tree->OnGetExEditorCount = [n = kinds.size()](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) {
      c = static_cast<uint32_t>(n);
    };
    tree->OnGetExEditor = [this, kinds](TBaseLatticeTree*, PLatticeNode, TColumnIndex, K& k, int32_t ref,
                                        TltEditorPaintSetup* setup, bool&) {
      if (ref < static_cast<int32_t>(kinds.size())) k = kinds[static_cast<size_t>(ref)];
      if (setup) setup->Picture = picture;
    };
  }
  // Edits the cell: the editors are made, shown, focused and loaded. Without
  // `pump` no message runs, so the links stay fresh however slow the machine.
  TEditLink* Start(std::vector<K> kinds, bool pump = true) {
    Kinds(kinds);
    tree->SetFocusedNode(a);
    tree->SetFocusedColumn(0);
    EXPECT_TRUE(tree->EditNode(a, 0));
    if (pump)
      Load();
    else
      (void)tree->Text(a, 0);
    EXPECT_FALSE(tree->EditLinks().empty());
    return tree->EditLinks().empty() ? nullptr : tree->EditLinks()[0];
  }
  // Asking the focused cell's text loads its editors; the paint ends their focus change.
  void Load() {
    (void)tree->Text(a, 0);
    tree->Repaint();
    Application()->ProcessMessages();
  }
  // A mouse move over the tree at a client point (the tree's last mouse position).
  void MoveOverTree(TPoint p) { tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(p.X, p.Y)); }
  // The tree point of a control-local one.
  static TPoint At(TControl* c, int32_t x, int32_t y) { return {c->Left() + x, c->Top() + y}; }
  // Waits on the test clock until the link's first 100 ms are over.
  void Age(TEditLink* link) {
    platform::TTimeScaleGuard fast(1000);
    for (int i = 0; i < 4000 && link->Fresh(); ++i) {
      platform::Sleep(1);
      Application()->ProcessMessages();
    }
    ASSERT_FALSE(link->Fresh());
  }
  void Key(TWinControl* c, uint16_t vk) { c->Perform(WM_KEYDOWN, vk, 0); }
  void Char(TWinControl* c, char16_t ch) { c->Perform(WM_CHAR, ch, 0); }
  void Click(TControl* c, int32_t x, int32_t y) {
    c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    c->Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  void Log(const std::string& s) { order.push_back(s); }
  void Record() {
    tree->OnExEditorChanged = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      Log("changed");
    };
    tree->OnExEditorClick = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      Log("click");
    };
    tree->OnExEditorBtnClick = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& allowed) {
      Log("button");
      allowed = allowButton;
    };
  }

  TForm* form = nullptr;
  std::unique_ptr<TLatticeStringTree> tree;
  PLatticeNode a = nullptr;
  TBitmap* picture = nullptr;
  bool allowButton = true;
  std::map<PLatticeNode, std::u16string> texts;
  std::vector<std::u16string> newTexts;
  std::vector<std::string> order;
};

}  // namespace treetest
