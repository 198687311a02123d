// A string tree with one column whose focused cell opens typed editors, for
// the tests of the edit-like editor kinds; cell texts live in a map, keys
// that reach the tree are recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "treeview/stringtree.h"

namespace editortest {

using namespace treeview;
using namespace platform::gui;
using K = TltEditorType;

// Cell texts make a round trip: OnGetText reads them from the map, and OnNewText puts them back
// and logs the write. Tests can thus compare both the final text and the number of writes.
class EditorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    // Copied into a string, since a later setenv may invalidate the pointer from getenv. The flag
    // beside it tells an unset variable from an empty one.
    FSavedLocale = old ? old : "";
    FHadLocale = old != nullptr;
    MakeTree();
  }
  void TearDown() override {
    // The tree goes before the locale is restored, so an editor still open is closed under the
    // test's own locale.
    tree.reset();
    if (FHadLocale)
      setenv("LC_ALL", FSavedLocale.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  // May be called again after the tree was reset: the tree and the node get replaced, while the
  // map and the logs keep their contents.
  void MakeTree() {
    tree = std::make_unique<TLatticeStringTree>(nullptr);
    tree->SetBounds(0, 0, 400, 200);
    tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(200);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      t = it != texts.end() ? it->second : u"";
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const std::u16string& t) {
      texts[n] = t;
      cellWrites.push_back(t);
    };
    tree->OnExEditorNewText = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t,
                                     const std::u16string& t) { newTexts.push_back(t); };
    tree->OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { treeKeys.push_back(key); };
    a = tree->AddChild(nullptr);
  }
  // Changes the environment of the whole process until TearDown; call it before opening an editor
  // that should follow it.
  void Locale(const char* name) { setenv("LC_ALL", name, 1); }
  void Kinds(std::vector<K> kinds) {
    tree->OnGetExEditorCount = [n = kinds.size()](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) {
      c = static_cast<uint32_t>(n);
    };
    // The list is captured by value, as the handler outlives the call. A reference beyond its end
    // leaves the kind unchanged.
    tree->OnGetExEditor = [kinds](TBaseLatticeTree*, PLatticeNode, TColumnIndex, K& k, int32_t ref,
                                  TltEditorPaintSetup*, bool&) {
      if (ref < static_cast<int32_t>(kinds.size())) k = kinds[static_cast<size_t>(ref)];
    };
  }
  // Opens the editors of the cell and loads its text; the first link.
  TEditLink* Start(std::vector<K> kinds, const std::u16string& cell) {
    // The text is stored before editing starts, so the editor loads this value and not the one
    // from an earlier pass.
    texts[a] = cell;
    Kinds(kinds);
    tree->SetFocusedNode(a);
    tree->SetFocusedColumn(0);
    EXPECT_TRUE(tree->EditNode(a, 0));
    (void)tree->Text(a, 0);
    tree->Repaint();
    Application()->ProcessMessages();
    EXPECT_FALSE(tree->EditLinks().empty());
    return tree->EditLinks().empty() ? nullptr : tree->EditLinks()[0];
  }
  template <class Link>
  Link* Open(K kind, const std::u16string& cell) {
    // A link of another type gives null and a failed expectation, but the test goes on, so callers
    // that use the result must expect null.
    auto* link = dynamic_cast<Link*>(Start({kind}, cell));
    EXPECT_NE(link, nullptr);
    return link;
  }
  // Alt travels in bit 29 of the message data, while Shift and Ctrl are read from the key state.
  // Both are released afterwards so that they do not affect the next key.
  static void Key(TWinControl* c, uint16_t vk, TShiftState shift = 0) {
    LPARAM data = (shift & ssAlt) ? (1 << 29) : 0;
    if (shift & ssShift) platform::gui::detail::SetKeyDown(VK_SHIFT, true);
    if (shift & ssCtrl) platform::gui::detail::SetKeyDown(VK_CONTROL, true);
    c->Perform(WM_KEYDOWN, vk, data);
    platform::gui::detail::SetKeyDown(VK_SHIFT, false);
    platform::gui::detail::SetKeyDown(VK_CONTROL, false);
  }
  // Sends WM_CHAR without a key down, so typing does not pass through WM_KEYDOWN handling.
  static void Type(TWinControl* c, const std::u16string& s) {
    for (char16_t ch : s) c->Perform(WM_CHAR, ch, 0);
  }
  // Puts the tree's last mouse position at a point of the control.
  void MouseAt(TWinControl* c, int32_t x, int32_t y) {
    // The message carries the tree's coordinates, so the offset of the control, a direct child of
    // the tree, is added.
    tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(c->Left() + x, c->Top() + y));
  }

  std::unique_ptr<TLatticeStringTree> tree;
  PLatticeNode a = nullptr;
  std::map<PLatticeNode, std::u16string> texts;
  std::vector<std::u16string> cellWrites;
  std::vector<std::u16string> newTexts;
  std::vector<uint16_t> treeKeys;

 private:
  std::string FSavedLocale;
  bool FHadLocale = false;
};

}  // namespace editortest
