// The node stream: header, root count, chunk layout, round trips, version 1
// streams, the five stream errors, user data chunks and moves between trees.
#include <cstring>

#include "platform/filestream.h"
#include "platform/streams.h"
#include "tests/platform/tempfolder.h"
#include "tests/treeview/tree_helpers.h"

namespace treetest {
namespace {

std::vector<uint8_t> Bytes(platform::TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
std::vector<uint8_t> Header(uint16_t version, uint16_t unit4 = 0x20) {
  std::vector<uint8_t> b;
  for (uint16_t u : {uint16_t(0x2045), uint16_t('V'), uint16_t('T'), version, unit4, uint16_t(0x2046)}) PutU16(b, u);
  return b;
}
// A version 2 node without children or further chunks.
void PutLeafV2(std::vector<uint8_t>& b, uint16_t states, uint32_t height = 18) {
  PutU32(b, 1);
  PutU32(b, 25);
  PutU32(b, 2);
  PutU32(b, 17);
  PutU32(b, 0);
  PutU32(b, height);
  PutU16(b, states);
  b.insert(b.end(), {50, 0, 0});
  PutU32(b, 0);
}

class StreamFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // The key is the user data; the caption chunk carries the text.
    tree->OnSaveNode = [this](TBaseLatticeTree*, PLatticeNode n, platform::TStream& s) {
      if (n) s.WriteBuffer(&Key(n), sizeof(int));
    };
    tree->OnLoadNode = [this](TBaseLatticeTree*, PLatticeNode n, platform::TStream& s) {
      if (n) s.ReadBuffer(&Key(n), sizeof(int));
    };
  }

  std::unique_ptr<TLatticeStringTree> MakeTarget() {
    auto t = std::make_unique<TLatticeStringTree>(nullptr);
    t->SetNodeDataSize(sizeof(int));
    t->OnLoadNode = [t = t.get()](TBaseLatticeTree*, PLatticeNode n, platform::TStream& s) {
      if (n) s.ReadBuffer(t->GetNodeData<int>(n), sizeof(int));
    };
    t->OnSaveNode = [t = t.get()](TBaseLatticeTree*, PLatticeNode n, platform::TStream& s) {
      if (n) s.WriteBuffer(t->GetNodeData<int>(n), sizeof(int));
    };
    return t;
  }

  void Load(TBaseLatticeTree& t, const std::vector<uint8_t>& bytes) {
    platform::TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    t.LoadFromStream(s);
  }

  int32_t LoadError(const std::vector<uint8_t>& bytes) {
    try {
      Load(*tree, bytes);
    } catch (const ELatticeTreeError& e) {
      return e.Code();
    }
    return 0;
  }
};

TEST_F(StreamFixture, EmptyTreeIsHeaderAndZeroCount) {
  platform::TMemoryStream s;
  tree->SaveToStream(s);
  std::vector<uint8_t> expected = Header(2);
  PutU32(expected, 0);
  EXPECT_EQ(Bytes(s), expected);
  Add(nullptr, 1);
  s.SetPosition(0);
  tree->LoadFromStream(s);
  EXPECT_EQ(tree->TotalCount(), 0u);
}

TEST_F(StreamFixture, NodeWithoutUserDataIsAnchorAndBaseOnly) {
  tree->OnSaveNode = nullptr;
  tree->TreeOptions().SetStringOptions(0);
  PLatticeNode n = Add(nullptr, 1);
  tree->InitNode(n);
  platform::TMemoryStream s;
  tree->SaveToStream(s);
  std::vector<uint8_t> expected = Header(2);
  PutU32(expected, 1);
  PutLeafV2(expected, n->States);
  EXPECT_EQ(Bytes(s), expected);
  EXPECT_EQ(s.Size(), 16 + 33);
}

TEST_F(StreamFixture, RoundTripIsByteForByte) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(a, 2);
  Add(b, 3);
  Add(a, 4);
  PLatticeNode e = Add(nullptr, 5);
  texts[e] = u"F\u00fcnf \u2603";
  tree->SetExpanded(a, true);
  tree->SetNodeHeight(b, 40);
  e->CheckType = 1;
  e->CheckState = TCheckState::csCheckedNormal;
  platform::TMemoryStream first;
  tree->SaveToStream(first);

  auto target = MakeTarget();
  std::map<std::pair<int, TColumnIndex>, std::u16string> captions;
  target->OnNewText = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, const std::u16string& t) {
    captions[{*target->GetNodeData<int>(n), c}] = t;
  };
  target->OnGetText = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
    t = captions[{*target->GetNodeData<int>(n), c}];
  };
  first.SetPosition(0);
  target->LoadFromStream(first);
  EXPECT_EQ(target->TotalCount(), 5u);
  EXPECT_EQ(target->RootNodeCount(), 2u);
  PLatticeNode ta = target->GetFirst();
  EXPECT_TRUE(target->Expanded(ta));
  EXPECT_EQ(target->VisibleCount(), tree->VisibleCount());
  EXPECT_EQ(target->RootNode()->TotalHeight, tree->RootNode()->TotalHeight);
  EXPECT_EQ((captions[{5, NoColumn}]), u"F\u00fcnf \u2603");

  platform::TMemoryStream second;
  target->SaveToStream(second);
  EXPECT_EQ(Bytes(first), Bytes(second));
}

TEST_F(StreamFixture, SubtreeWritesCountOne) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  Add(nullptr, 3);
  platform::TMemoryStream s;
  tree->SaveToStream(s, a);
  auto target = MakeTarget();
  s.SetPosition(0);
  target->LoadFromStream(s);
  EXPECT_EQ(target->RootNodeCount(), 1u);
  EXPECT_EQ(target->TotalCount(), 2u);
  EXPECT_EQ(*target->GetNodeData<int>(target->GetFirst()), 1);
}

TEST_F(StreamFixture, HeaderChecks) {
  std::vector<uint8_t> h = Header(2);
  EXPECT_EQ(LoadError(std::vector<uint8_t>(h.begin(), h.begin() + 11)), hcTFStreamTooSmall);
  EXPECT_EQ(LoadError(Header(3)), hcTFWrongStreamVersion);
  std::vector<uint8_t> bad = Header(2);
  bad[0] = 'X';
  EXPECT_EQ(LoadError(bad), hcTFWrongStreamFormat);
  // Unit 4 is not checked.
  std::vector<uint8_t> odd = Header(2, 'Q');
  PutU32(odd, 1);
  PutLeafV2(odd, vsVisible);
  EXPECT_EQ(LoadError(odd), 0);
  EXPECT_EQ(tree->TotalCount(), 1u);
}

TEST_F(StreamFixture, VersionOneReadsToTheEnd) {
  std::vector<uint8_t> b = Header(1);
  for (int i = 0; i < 2; ++i) {
    PutU32(b, 1);
    PutU32(b, 20);
    PutU32(b, 2);
    PutU32(b, 12);
    PutU32(b, 0);
    PutU32(b, 30);
    b.insert(b.end(), {uint8_t(i == 0 ? 0x80 : 0x00), 50, 0, 0});
  }
  tree->TreeOptions().SetSelectionOptions(toMultiSelect);
  ASSERT_EQ(LoadError(b), 0);
  ASSERT_EQ(tree->RootNodeCount(), 2u);
  PLatticeNode first = tree->GetFirstNoInit();
  EXPECT_EQ(first->States & (vsVisible | vsSelected), vsVisible | vsSelected);
  EXPECT_EQ(first->NodeHeight, 30);
  EXPECT_EQ(tree->SelectedCount(), 1u);
  EXPECT_EQ(tree->RootNode()->TotalHeight, tree->RootNode()->NodeHeight + 60u);
}

TEST_F(StreamFixture, SelectionSurvivesOnlyWithMultiSelect) {
  for (bool multi : {false, true}) {
    tree->TreeOptions().SetSelectionOptions(multi ? toMultiSelect : 0);
    std::vector<uint8_t> b = Header(2);
    PutU32(b, 1);
    PutLeafV2(b, vsVisible | vsSelected);
    ASSERT_EQ(LoadError(b), 0);
    EXPECT_EQ(tree->Selected(tree->GetFirstNoInit()), multi);
    EXPECT_EQ(tree->SelectedCount(), multi ? 1u : 0u);
  }
}

TEST_F(StreamFixture, LyingAndTruncatedStreamsAreRefused) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  Add(a, 3);
  platform::TMemoryStream s;
  tree->SaveToStream(s);
  std::vector<uint8_t> good = Bytes(s);
  // Every truncation is refused with a stream error.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    int32_t code = LoadError(std::vector<uint8_t>(good.begin(), good.begin() + cut));
    EXPECT_GE(code, hcTFWrongStreamFormat) << cut;
    EXPECT_LE(code, hcTFCorruptStream2) << cut;
  }
  struct Case {
    size_t offset;
    uint32_t value;
    int32_t code;
  } cases[] = {
      {12, 2, hcTFStreamTooSmall},                 // root count beyond the nodes
      {16, 7, hcTFCorruptStream1},                 // no anchor
      {20, 0xFFFFFF00u, hcTFStreamTooSmall},       // anchor larger than the stream
      {28, 0x7FFFFFF0u, hcTFCorruptStream2},       // base chunk beyond its anchor
      {32, 0x10000000u, hcTFStreamTooSmall},       // child count far beyond the data
      {32, 3, hcTFCorruptStream1},                 // one child more than written
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    std::memcpy(&bad[c.offset], &c.value, 4);
    EXPECT_EQ(LoadError(bad), c.code) << c.offset;
  }
  // Bytes after a node's end inside its anchor.
  std::vector<uint8_t> extra = Header(2);
  PutU32(extra, 1);
  PutLeafV2(extra, vsVisible);
  extra[20] = 28;
  extra.insert(extra.end(), {1, 2, 3});
  EXPECT_EQ(LoadError(extra), hcTFCorruptStream2);
}

TEST_F(StreamFixture, HeightIsClampedToSixteenBits) {
  std::vector<uint8_t> b = Header(2);
  PutU32(b, 1);
  PutLeafV2(b, vsVisible, 0x12345);
  ASSERT_EQ(LoadError(b), 0);
  EXPECT_EQ(tree->GetFirstNoInit()->NodeHeight, 0xFFFF);
  EXPECT_EQ(tree->RootNode()->TotalHeight, tree->RootNode()->NodeHeight + 0xFFFFu);
}

TEST_F(StreamFixture, NestingBeyondTheLimitIsRefused) {
  // Built from the innermost leaf outwards: each level wraps the one inside.
  auto nest = [](uint32_t depth) {
    std::vector<uint8_t> node;
    PutLeafV2(node, vsVisible);
    for (uint32_t level = 1; level < depth; ++level) {
      std::vector<uint8_t> outer;
      PutU32(outer, 1);
      PutU32(outer, static_cast<uint32_t>(8 + 17 + node.size()));
      PutU32(outer, 2);
      PutU32(outer, static_cast<uint32_t>(17 + node.size()));
      PutU32(outer, 1);
      PutU32(outer, 18);
      PutU16(outer, vsVisible | vsExpanded | vsHasChildren | vsInitialized);
      outer.insert(outer.end(), {50, 0, 0});
      PutU32(outer, 0);
      outer.insert(outer.end(), node.begin(), node.end());
      node.swap(outer);
    }
    std::vector<uint8_t> b = Header(2);
    PutU32(b, 1);
    b.insert(b.end(), node.begin(), node.end());
    return b;
  };
  EXPECT_EQ(LoadError(nest(TBaseLatticeTree::MaxStreamDepth)), 0);
  EXPECT_EQ(tree->TotalCount(), TBaseLatticeTree::MaxStreamDepth);
  EXPECT_EQ(tree->VisibleCount(), TBaseLatticeTree::MaxStreamDepth);
  EXPECT_EQ(LoadError(nest(TBaseLatticeTree::MaxStreamDepth + 1)), hcTFWrongStreamFormat);
}

TEST_F(StreamFixture, UserDataReaderThatMisreadsIsRepositioned) {
  Add(nullptr, 7);
  Add(nullptr, 8);
  platform::TMemoryStream s;
  tree->SaveToStream(s);
  auto target = MakeTarget();
  int calls = 0;
  target->OnLoadNode = [&](TBaseLatticeTree*, PLatticeNode, platform::TStream& st) {
    ++calls;
    uint8_t b[2];
    st.ReadBuffer(b, 2);  // half the user data
  };
  s.SetPosition(0);
  target->LoadFromStream(s);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(target->TotalCount(), 2u);
}

TEST_F(StreamFixture, UnknownChunksAreSkipped) {
  std::vector<uint8_t> b = Header(2);
  PutU32(b, 1);
  PutLeafV2(b, vsVisible);
  b[20] = 25 + 8 + 3;
  PutU32(b, 99);
  PutU32(b, 3);
  b.insert(b.end(), {1, 2, 3});
  EXPECT_EQ(LoadError(b), 0);
  EXPECT_EQ(tree->TotalCount(), 1u);
}

TEST_F(StreamFixture, UninitialisedNodeIsWrittenWithoutChildren) {
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() & ~toInitOnSave);
  PLatticeNode a = tree->AddChild(nullptr);
  tree->SetChildCount(a, 3);
  a->States &= ~vsInitialized;
  platform::TMemoryStream s;
  tree->SaveToStream(s);
  auto target = MakeTarget();
  target->OnLoadNode = nullptr;
  s.SetPosition(0);
  target->LoadFromStream(s);
  EXPECT_EQ(target->TotalCount(), 1u);
}

TEST_F(StreamFixture, FileLoadAndReadOnly) {
  Add(nullptr, 1);
  // A folder of this test's own: another test or run writes its file elsewhere.
  TempFolder folder;
  const std::string path = folder / "tree_stream.bin";
  {
    platform::TFileStream f(path, platform::fmCreate);
    tree->SaveToStream(f);
  }
  auto target = MakeTarget();
  target->LoadFromFile(path);
  EXPECT_EQ(target->TotalCount(), 1u);
  target->TreeOptions().SetMiscOptions(target->TreeOptions().MiscOptions() | toReadOnly);
  Add(nullptr, 2);
  {
    platform::TFileStream f(path, platform::fmCreate);
    tree->SaveToStream(f);
  }
  target->LoadFromFile(path);
  EXPECT_EQ(target->TotalCount(), 1u);
}

TEST_F(StreamFixture, MoveIntoAnotherTreeKeepsOrderAndRemovesSource) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  Add(a, 3);
  Add(a, 4);
  auto target = MakeTarget();
  PLatticeNode t = target->AddChild(nullptr);
  *target->GetNodeData<int>(t) = 100;
  tree->MoveTo(a, t, TLTNodeAttachMode::amAddChildFirst, true);
  EXPECT_EQ(tree->TotalCount(), 1u);
  std::vector<int> keys;
  for (PLatticeNode n = target->GetFirstChild(t); n; n = target->GetNextSibling(n))
    keys.push_back(*target->GetNodeData<int>(n));
  EXPECT_EQ(keys, (std::vector<int>{2, 3, 4}));
  tree->MoveTo(a, t, TLTNodeAttachMode::amInsertBefore, false);
  EXPECT_EQ(tree->TotalCount(), 0u);
  EXPECT_EQ(target->RootNodeCount(), 2u);
  EXPECT_EQ(*target->GetNodeData<int>(target->GetFirst()), 1);
  EXPECT_EQ(structure.back().node, nullptr);
  EXPECT_EQ(structure.back().reason, TChangeReason::crNodeMoved);
}

TEST_F(StreamFixture, OldOptionNamesMapToTheirSets) {
  tree->ReadOldOptions({"voMultiSelect", "voShowRoot", "voInitOnSave", "voAutoSort", "voAnimatedToggle", "voNoSuch"});
  auto& o = tree->TreeOptions();
  EXPECT_EQ(o.SelectionOptions(), toMultiSelect);
  EXPECT_EQ(o.PaintOptions(), toShowRoot);
  EXPECT_EQ(o.MiscOptions(), toInitOnSave);
  EXPECT_EQ(o.AutoOptions(), toAutoSort);
  EXPECT_EQ(o.AnimationOptions(), toAnimatedToggle);
}

TEST_F(StreamFixture, AssignCopiesSettingsNotNodes) {
  Add(nullptr, 1);
  Add(nullptr, 2);
  tree->SetIndent(31);
  tree->SetMargin(7);
  tree->SetDefaultNodeHeight(22);
  tree->TreeOptions().SetSelectionOptions(toMultiSelect);
  auto target = MakeTarget();
  ASSERT_TRUE(target->AssignFromTree(*tree));
  EXPECT_EQ(target->Indent(), 31u);
  EXPECT_EQ(target->Margin(), 7);
  EXPECT_EQ(target->DefaultNodeHeight(), 22u);
  EXPECT_EQ(target->TreeOptions().SelectionOptions(), toMultiSelect);
  EXPECT_EQ(target->RootNodeCount(), 2u);
  auto readOnly = MakeTarget();
  readOnly->TreeOptions().SetMiscOptions(toReadOnly);
  EXPECT_FALSE(readOnly->AssignFromTree(*tree));
  EXPECT_EQ(readOnly->Indent(), 18u);
}

}  // namespace
}  // namespace treetest
