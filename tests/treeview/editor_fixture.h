// A string tree with one node whose focused cell opens typed editors: the
// texts the cell holds, the texts the editors wrote back, and helpers to
// drive the editor controls. The fixtures below add what some tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "treeview/stringtree.h"

namespace treetest {

using namespace treeview;
using namespace platform::gui;

class EditorFixture : public ::testing::Test {
 protected:
  using K = TltEditorType;
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    FSavedLocale = old ? old : "";
    FHadLocale = old != nullptr;
    MakeTree();
  }
  void TearDown() override {
    tree.reset();
    delete form;
    form = nullptr;
    if (FHadLocale)
      setenv("LC_ALL", FSavedLocale.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  // A new tree (in a shown form when `inForm`) with one node `a`.
  void MakeTree() {
    if (inForm && !form) {
      form = CreateForm<TForm>(nullptr);
      form->SetBounds(20, 20, 420, 220);
    }
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    if (inForm) tree->SetParent(form);
    tree->SetBounds(0, 0, 400, 200);
    if (!inForm) tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(200);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      t = it != texts.end() ? it->second : blank;
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const std::u16string& t) {
      texts[n] = t;
      cellWrites.push_back(t);
    };
    tree->OnExEditorNewText = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                     const std::u16string& t) { newTexts.push_back(t); };
    a = tree->AddChild(nullptr);
    if (inForm) {
      form->Show();
      Application()->ProcessMessages();
    }
  }
  void Locale(const char* name) { setenv("LC_ALL", name, 1); }
  // The editors of the cell; setup (when given) fills the paint set-up of each query.
  void Kinds(std::vector<K> kinds) {
    tree->OnGetExEditorCount = [n = kinds.size()](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) {
      c = static_cast<uint32_t>(n);
    };
    tree->OnGetExEditor = [this, kinds](TBaseLatticeTree*, PLatticeNode, TColumnIndex, K& k, int32_t ref,
                                        TltEditorPaintSetup* s, bool&) {
      if (ref < static_cast<int32_t>(kinds.size())) k = kinds[static_cast<size_t>(ref)];
      if (s && setup) setup(*s);
    };
  }
  // Edits the cell: the editors are made, shown, focused and loaded; the first
  // link. Without `pump` no message runs, so the links stay fresh however slow
  // the machine.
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
  // Waits on the test clock until the link's first 100 ms are over.
  void Age(TEditLink* link) {
    platform::TTimeScaleGuard fast(1000);
    for (int i = 0; i < 4000 && link->Fresh(); ++i) {
      platform::Sleep(1);
      Application()->ProcessMessages();
    }
    ASSERT_FALSE(link->Fresh());
  }
  // A mouse move over the tree at a client point (the tree's last mouse position).
  void MoveOverTree(TPoint p) { tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(p.X, p.Y)); }
  // The tree point of a control-local one.
  static TPoint At(TControl* c, int32_t x, int32_t y) { return {c->Left() + x, c->Top() + y}; }
  void MouseAt(TWinControl* c, int32_t x, int32_t y) { MoveOverTree(At(c, x, y)); }
  // Inside the control, x from its right edge when given.
  void MouseOver(TWinControl* c, int32_t fromRight = -1) {
    MouseAt(c, fromRight >= 0 ? c->Width() - fromRight : c->Width() / 2, c->Height() / 2);
  }
  static void Key(TWinControl* c, uint16_t vk, TShiftState shift = 0) {
    LPARAM data = (shift & ssAlt) ? (1 << 29) : 0;
    if (shift & ssShift) platform::gui::detail::SetKeyDown(VK_SHIFT, true);
    if (shift & ssCtrl) platform::gui::detail::SetKeyDown(VK_CONTROL, true);
    c->Perform(WM_KEYDOWN, vk, data);
    platform::gui::detail::SetKeyDown(VK_SHIFT, false);
    platform::gui::detail::SetKeyDown(VK_CONTROL, false);
  }
  static void Char(TWinControl* c, char16_t ch) { c->Perform(WM_CHAR, ch, 0); }
  static void Type(TWinControl* c, const std::u16string& s) {
    for (char16_t ch : s) Char(c, ch);
  }
  static void Click(TControl* c, int32_t x, int32_t y) {
    c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    c->Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  void CountEvents() {
    tree->OnExEditorClick = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) { ++clicks; };
    tree->OnExEditorChanged = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) {
      ++changed;
    };
  }
  void Log(const std::string& s) { order.push_back(s); }

  bool inForm = false;            // set before SetUp
  std::u16string blank = u"cell";  // the text of a cell not in `texts`
  TForm* form = nullptr;
  std::unique_ptr<TLatticeStringTree> tree;
  PLatticeNode a = nullptr;
  std::function<void(TltEditorPaintSetup&)> setup;
  std::map<PLatticeNode, std::u16string> texts;
  std::vector<std::u16string> cellWrites;
  std::vector<std::u16string> newTexts;
  std::vector<std::string> order;
  int clicks = 0;
  int changed = 0;

 private:
  std::string FSavedLocale;
  bool FHadLocale = false;
};

// In a shown form; each query sets `picture` as the bit-button glyph, and the
// editor and button events are logged in order.
class CellEditorTest : public EditorFixture {
 protected:
  CellEditorTest() {
    inForm = true;
    setup = [this](TltEditorPaintSetup& s) { s.Picture = picture; };
  }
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

  TBitmap* picture = nullptr;
  bool allowButton = true;
};

// For the edit-like kinds: blank cells, the cell text given when editing
// starts, and the keys that reach the tree recorded.
class EditEditorTest : public EditorFixture {
 protected:
  EditEditorTest() { blank.clear(); }
  void SetUp() override {
    EditorFixture::SetUp();
    RecordTreeKeys();
  }
  void MakeTree() {
    EditorFixture::MakeTree();
    RecordTreeKeys();
  }
  void RecordTreeKeys() {
    tree->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { treeKeys.push_back(key); };
  }
  // Opens the editors of the cell holding `cell`; the first link.
  TEditLink* Start(std::vector<K> kinds, const std::u16string& cell) {
    texts[a] = cell;
    return EditorFixture::Start(kinds);
  }
  template <class Link>
  Link* Open(K kind, const std::u16string& cell) {
    auto* link = dynamic_cast<Link*>(Start({kind}, cell));
    EXPECT_NE(link, nullptr);
    return link;
  }

  std::vector<uint16_t> treeKeys;
};

}  // namespace treetest
