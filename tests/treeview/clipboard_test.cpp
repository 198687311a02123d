// The clipboard and data transfer of the tree: copy, cut and paste within a
// tree and between trees, the checks on received tree data, the tree
// reference, the format registry, the data object and its enumerator, and
// the drop target's effects.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <unistd.h>

#include <cstring>

#include "platform/gui/forms.h"
#include "platform/gui/ole.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "platform/streams.h"
#include "tests/treeview/tree_helpers.h"
#include "treeview/drawtree.h"
#include "treeview/dragdrop.h"

namespace treetest {
namespace {

using namespace platform::gui;

// A string tree whose texts live in a map and come back from the caption chunk.
struct TextTree {
  // The texts outlive the tree (its nodes are freed with it).
  std::map<PLatticeNode, std::u16string> texts;
  std::unique_ptr<TLatticeStringTree> tree = std::make_unique<TLatticeStringTree>(nullptr);
  TextTree() {
    // A tree offers tree data once the format is added here. With toSaveCaptions the source writes
    // each text from OnGetText into the data, and the receiver gets it back through OnNewText,
    // which fills the receiver's own map.
    tree->ClipboardFormats().Add(CFSTR_TREEDATA);
    tree->TreeOptions().SetStringOptions(tree->TreeOptions().StringOptions() | toSaveCaptions);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, TLSTTextType, std::u16string& t) {
      auto it = texts.find(n);
      t = it == texts.end() ? u"?" : it->second;
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const std::u16string& t) {
      texts[n] = t;
    };
    // The map is keyed by node address. Without this, a later node at a freed address could show
    // the text of the old one.
    tree->OnFreeNode = [this](TBaseLatticeTree*, PLatticeNode n) { texts.erase(n); };
  }
  PLatticeNode Add(PLatticeNode parent, const std::u16string& text) {
    PLatticeNode n = tree->AddChild(parent);
    texts[n] = text;
    return n;
  }
  // "A(A1,A2(A21)),B" style outline of the texts.
  std::string Outline(PLatticeNode parent = nullptr) {
    std::string s;
    for (PLatticeNode n = tree->GetFirstChild(parent); n; n = tree->GetNextSibling(n)) {
      if (!s.empty()) s += ",";
      std::u16string t = tree->Text(n, NoColumn);
      s += std::string(t.begin(), t.end());
      if (tree->ChildCount(n)) s += "(" + Outline(n) + ")";
    }
    return s;
  }
};

// src starts with five nodes, A(A1,A2(A21)),B, and dst starts empty, so the count and outline of
// dst show exactly what a paste brought. Both trees outlive TearDown, being members of the
// fixture.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = src.Add(nullptr, u"A");
    src.Add(a, u"A1");
    PLatticeNode a2 = src.Add(a, u"A2");
    src.Add(a2, u"A21");
    b = src.Add(nullptr, u"B");
    src.tree->TreeOptions().SetSelectionOptions(toMultiSelect);
  }
  // Takes any data object off the clipboard while the trees it may refer to still exist, and keeps
  // the next test from finding this test's data.
  void TearDown() override { OleSetClipboard(nullptr); }
  void SelectAB() {
    src.tree->ClearSelection();
    src.tree->AddToSelection(a);
    src.tree->AddToSelection(b);
  }
  // Another program's clipboard data: bytes under the tree data's name.
  static void PutForeign(const std::vector<uint8_t>& bytes) {
    // The clipboard takes ownership of the QMimeData, so it is not deleted here. Since no data
    // object of a tree stands behind these bytes, the paste has nothing but the block to go by.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-qt-windows-mime;value=\"Lattice Tree Data\""),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(mime);
  }
  // The block as this tree renders it for a node.
  std::vector<uint8_t> Rendered() {
    auto data = std::make_shared<TLTDataObject>(src.tree.get(), false);
    FORMATETC f;
    f.cfFormat = CF_TREEDATA();
    STGMEDIUM m;
    EXPECT_EQ(data->GetData(f, m), platform::S_OK);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(m.hGlobal));
    std::vector<uint8_t> bytes(p, p + GlobalSize(m.hGlobal));
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(m);
    return bytes;
  }
  TextTree src, dst;
  PLatticeNode a = nullptr, b = nullptr;
};

TEST_F(ClipboardTest, CopyThenPasteIntoAnotherTreeAndWithinGivesEqualStructures) {
  SelectAB();
  src.tree->CopyToClipboard();
  EXPECT_TRUE(src.tree->HasState(tsCopyPending));
  EXPECT_TRUE(a->States & vsCutOrCopy);
  ASSERT_TRUE(dst.tree->PasteFromClipboard());
  EXPECT_EQ(dst.Outline(), "A(A1,A2(A21)),B");
  EXPECT_EQ(src.Outline(), "A(A1,A2(A21)),B") << "a copy leaves the source";
  EXPECT_EQ(dst.tree->TotalCount(), 5u);
  // Within the tree: as last children of the focused node, in their order.
  src.tree->SetFocusedNode(b);
  // B is both copied and the target. The inner B comes out without children, so the paste takes
  // the data as it was and does not copy its own result.
  ASSERT_TRUE(src.tree->PasteFromClipboard());
  EXPECT_EQ(src.Outline(), "A(A1,A2(A21)),B(A(A1,A2(A21)),B)");
  EXPECT_TRUE(src.tree->HasState(tsCopyPending));
}

TEST_F(ClipboardTest, CutThenPasteMoves) {
  src.tree->AddToSelection(b);
  src.tree->CutToClipboard();
  EXPECT_TRUE(src.tree->HasState(tsCutPending));
  ASSERT_TRUE(dst.tree->PasteFromClipboard());
  EXPECT_EQ(dst.Outline(), "B");
  EXPECT_EQ(src.Outline(), "A(A1,A2(A21))") << "the other tree's paste removes the cut nodes";
  EXPECT_FALSE(src.tree->HasState(tsCutPending));
  // Within one tree the cut nodes move under the focused node.
  PLatticeNode a1 = src.tree->GetFirstChild(a);
  src.tree->ClearSelection();
  src.tree->AddToSelection(a1);
  src.tree->CutToClipboard();
  // The last child of A is A2, so the cut A1 moves from being its sibling to being its last child,
  // after A21.
  src.tree->SetFocusedNode(src.tree->GetLastChild(a));
  ASSERT_TRUE(src.tree->PasteFromClipboard());
  EXPECT_EQ(src.Outline(), "A(A2(A21,A1))");
  EXPECT_EQ(src.tree->GetLastChild(src.tree->GetLastChild(a)), a1) << "the same node, moved";
  EXPECT_FALSE(src.tree->HasState(tsCutPending));
}

TEST_F(ClipboardTest, ReadOnlyCutsNothingButCopies) {
  SelectAB();
  src.tree->TreeOptions().SetMiscOptions(src.tree->TreeOptions().MiscOptions() | toReadOnly);
  src.tree->CutToClipboard();
  EXPECT_FALSE(src.tree->HasState(tsCutPending));
  src.tree->CopyToClipboard();
  EXPECT_TRUE(src.tree->HasState(tsCopyPending));
  EXPECT_FALSE(src.tree->PasteFromClipboard());
}

TEST_F(ClipboardTest, ReplacingTheClipboardEndsTheCopyAndClearEmptiesIt) {
  SelectAB();
  src.tree->CopyToClipboard();
  dst.tree->AddToSelection(dst.Add(nullptr, u"X"));
  dst.tree->CopyToClipboard();
  EXPECT_FALSE(src.tree->HasState(tsCopyPending));
  EXPECT_FALSE(a->States & vsCutOrCopy);
  // Clearing a tree whose nodes are on the clipboard empties it.
  dst.tree->Clear();
  PDataObject data;
  OleGetClipboard(data);
  // The cast gives null for no object as well as for an object of another kind, so the result of
  // OleGetClipboard need not be checked.
  EXPECT_EQ(dynamic_cast<TLTDataObject*>(data.get()), nullptr);
  EXPECT_FALSE(dst.tree->HasState(tsCopyPending));
}

TEST_F(ClipboardTest, ATreeWithoutFormatsOffersNoTreeData) {
  TLatticeStringTree bare(nullptr);
  bare.AddToSelection(bare.AddChild(nullptr));
  bare.CopyToClipboard();
  ASSERT_TRUE(bare.HasState(tsCopyPending));
  EXPECT_FALSE(dst.tree->PasteFromClipboard());
  EXPECT_EQ(dst.tree->TotalCount(), 0u);
}

TEST_F(ClipboardTest, ReceivedDataWhoseCountsLieIsRefused) {
  SelectAB();
  std::vector<uint8_t> good = Rendered();
  ASSERT_GT(good.size(), 8u);
  // The unchanged block must paste first. Otherwise the refusals below could come from the way it
  // is put on the clipboard and not from the altered fields.
  PutForeign(good);
  ASSERT_TRUE(dst.tree->PasteFromClipboard());
  EXPECT_EQ(dst.Outline(), "A(A1,A2(A21)),B");
  dst.tree->Clear();
  // Writes a value in little-endian order at a byte offset, so 1000000 (0x000F4240) becomes 40 42
  // 0F 00.
  auto u32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // The byte count says more than the block holds.
  std::vector<uint8_t> longer = good;
  // The size of the whole block includes the 4 bytes of the count itself. A 100-byte block would
  // claim 100 bytes where 96 follow.
  u32(longer, 0, static_cast<uint32_t>(good.size()));
  // A child count beyond the bytes left (first node's base chunk: 4 + 8 + 8 bytes in).
  std::vector<uint8_t> children = good;
  u32(children, 4 + 8 + 8, 1000000);
  // An anchor chunk larger than the data.
  std::vector<uint8_t> anchor = good;
  // The size field follows the 4-byte count and the 4-byte chunk type. The value is 15 below the
  // largest signed 32-bit number, so adding an offset of 16 or more to it would overflow a signed
  // sum.
  u32(anchor, 8, 0x7FFFFFF0);
  // A cut block: shorter than its count field.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 3);
  for (const auto& bad : {longer, children, anchor, cut}) {
    PutForeign(bad);
    EXPECT_FALSE(dst.tree->PasteFromClipboard());
    EXPECT_EQ(dst.tree->TotalCount(), 0u);
  }
}

TEST_F(ClipboardTest, AnOddCaptionLengthIsRefused) {
  src.tree->ClearSelection();
  src.tree->AddToSelection(b);
  std::vector<uint8_t> bytes = Rendered();
  // B's caption chunk sits at the end: type 3, length 2, "B".
  size_t at = bytes.size() - 10;
  // Ten bytes back from the end is 4 for the type, 4 for the length and 2 for the one UTF-16 unit
  // of B. The check stops the test if that layout changes, before the wrong bytes are altered.
  ASSERT_EQ(bytes[at], 3);
  bytes[at + 4] = 1;
  bytes.erase(bytes.end() - 1);
  // The byte count (at 0) and the anchor's size (at 8) follow the shorter chunk.
  auto dec = [&](size_t at32) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at32, 4);
    --v;
    std::memcpy(bytes.data() + at32, &v, 4);
  };
  // With these two sizes lowered as well, the block agrees with itself everywhere, and the odd
  // length is the one reason left to refuse it.
  dec(0);
  dec(8);
  PutForeign(bytes);
  EXPECT_FALSE(dst.tree->PasteFromClipboard());
  EXPECT_EQ(dst.tree->TotalCount(), 0u);
}

TEST_F(ClipboardTest, AnEmptyClipboardFailsThePaste) {
  OleSetClipboard(nullptr);
  QGuiApplication::clipboard()->clear();
  try {
    // An empty clipboard raises an error, unlike a clipboard without tree data, where the paste
    // answers false. The next line runs if nothing was raised.
    dst.tree->PasteFromClipboard();
    ADD_FAILURE() << "no error";
  } catch (const ELatticeTreeError& e) {
    EXPECT_EQ(e.HelpContext(), hcTFClipboardFailed);
  }
}

TEST_F(ClipboardTest, NowhereIsRefused) {
  SelectAB();
  src.tree->CopyToClipboard();
  dst.tree->SetDefaultPasteMode(TLTNodeAttachMode::amNoWhere);
  EXPECT_FALSE(dst.tree->PasteFromClipboard());
  EXPECT_EQ(dst.tree->TotalCount(), 0u);
}

// A data object that answers the tree reference with a block of its own.
class ReferenceOnly : public IDataObject {
 public:
  explicit ReferenceOnly(std::vector<uint8_t> block) : FBlock(std::move(block)) {}
  HRESULT GetData(const FORMATETC& f, STGMEDIUM& m) override {
    if (f.cfFormat != CF_TREEREFERENCE()) return DV_E_CLIPFORMAT;
    m.tymed = TYMED_HGLOBAL;
    // Each call allocates a new block, and the caller owns it and must release the medium. FBlock
    // stays as it was, so the object can be asked again.
    m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, FBlock.size());
    std::memcpy(GlobalLock(m.hGlobal), FBlock.data(), FBlock.size());
    GlobalUnlock(m.hGlobal);
    return platform::S_OK;
  }
  HRESULT GetDataHere(const FORMATETC&, STGMEDIUM&) override { return platform::E_NOTIMPL; }
  // Even the format that GetData answers is denied here, so GetSourceTree has to find the
  // reference through GetData and not through this query.
  HRESULT QueryGetData(const FORMATETC&) override { return DV_E_CLIPFORMAT; }
  HRESULT GetCanonicalFormatEtc(const FORMATETC&, FORMATETC&) override { return DATA_S_SAMEFORMATETC; }
  HRESULT SetData(const FORMATETC&, STGMEDIUM&, bool) override { return platform::E_NOTIMPL; }
  HRESULT EnumFormatEtc(uint32_t, std::shared_ptr<IEnumFORMATETC>&) override { return OLE_S_USEREG; }

 private:
  std::vector<uint8_t> FBlock;
};

// Builds the reference layout: 4 bytes of process id, then the tail. A token gives 12 bytes, the
// old 4-byte address gives 8.
std::vector<uint8_t> ReferenceBlock(uint32_t pid, const void* tail, size_t size) {
  std::vector<uint8_t> b(4 + size);
  std::memcpy(b.data(), &pid, 4);
  std::memcpy(b.data() + 4, tail, size);
  return b;
}

TEST_F(ClipboardTest, OnlyALiveTreesTokenIsResolved) {
  auto pid = static_cast<uint32_t>(getpid());
  uint64_t token = src.tree->ReferenceToken();
  EXPECT_EQ(TBaseLatticeTree::GetSourceTree(std::make_shared<ReferenceOnly>(ReferenceBlock(pid, &token, 8))),
            src.tree.get());
  uint64_t madeUp = token ^ 0x5A5A5A5A5A5A5A5Au;
  EXPECT_EQ(TBaseLatticeTree::GetSourceTree(std::make_shared<ReferenceOnly>(ReferenceBlock(pid, &madeUp, 8))),
            nullptr);
  // Another process's block and the old layout (an object address) name nothing.
  EXPECT_EQ(TBaseLatticeTree::GetSourceTree(std::make_shared<ReferenceOnly>(ReferenceBlock(pid + 1, &token, 8))),
            nullptr);
  auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(src.tree.get()));
  EXPECT_EQ(TBaseLatticeTree::GetSourceTree(std::make_shared<ReferenceOnly>(ReferenceBlock(pid, &address, 4))),
            nullptr);
  // A tree that went is not found by its old token.
  uint64_t gone;
  {
    // t is destroyed at the closing brace while the number in gone remains, so the lookup is made
    // with the token of a tree that no longer exists.
    TLatticeStringTree t(nullptr);
    gone = t.ReferenceToken();
  }
  EXPECT_EQ(TBaseLatticeTree::GetSourceTree(std::make_shared<ReferenceOnly>(ReferenceBlock(pid, &gone, 8))), nullptr);
  // The tree's own data object names it.
  EXPECT_EQ(TBaseLatticeTree::GetSourceTree(std::make_shared<TLTDataObject>(src.tree.get(), false)), src.tree.get());
}

TEST(ClipboardFormatsTest, FormatsFollowTheTreeClass) {
  TLatticeStringTree st(nullptr);
  TCustomLatticeDrawTree dt(nullptr);
  // Add answers with an index, or with -1 for a format that is not registered for the class of the
  // tree. The csv format is known for string trees but not for draw trees.
  EXPECT_GE(st.ClipboardFormats().Add("csv"), 0);
  EXPECT_EQ(dt.ClipboardFormats().Add("csv"), -1);
  EXPECT_GE(dt.ClipboardFormats().Add(CFSTR_TREEDATA), 0);
  EXPECT_EQ(st.ClipboardFormats().Add("not registered"), -1);
  // st had just csv added, yet seven formats come back: the list comes from the class and not from
  // the tree's own choice. The order counts, as a receiver commonly takes the first format it
  // understands.
  std::vector<FORMATETC> formats = FormatsForTree(&st, nullptr);
  std::vector<CLIPFORMAT> numbers;
  for (const auto& f : formats) numbers.push_back(f.cfFormat);
  std::vector<CLIPFORMAT> expected = {CF_TREEDATA(), CF_HTML(), CF_RTFNOOBJS(), CF_RTF(), CF_CSV(), CF_UNICODETEXT,
                                      CF_TEXT};
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(FormatsForTree(&dt, nullptr).size(), 1u);
}

TEST(EnumFormatEtcTest, NextSkipAndClone) {
  std::vector<FORMATETC> three(3);
  for (int i = 0; i < 3; ++i) three[i].cfFormat = static_cast<CLIPFORMAT>(100 + i);
  TEnumFormatEtc e(three);
  FORMATETC out[10];
  uint32_t fetched = 99;
  ASSERT_EQ(e.Skip(1), platform::S_OK);
  // The formats are 100, 101 and 102. After skipping one, a request for ten delivers 101 and 102
  // with S_FALSE, which means fewer than asked for and not a failure.
  EXPECT_EQ(e.Next(10, out, &fetched), platform::S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(out[0].cfFormat, 101);
  EXPECT_EQ(e.Next(1, out, &fetched), platform::S_FALSE);
  EXPECT_EQ(fetched, 0u);
  e.Reset();
  e.Skip(1);
  EXPECT_EQ(e.Next(2, out, &fetched), platform::S_OK);
  e.Reset();
  EXPECT_EQ(e.Skip(3), platform::S_OK) << "to exactly the end";
  e.Reset();
  e.Skip(1);
  // Position 1 plus 3 is past the end. The failed skip leaves the position at 1, which is why the
  // clone below delivers 101.
  EXPECT_EQ(e.Skip(3), platform::S_FALSE);
  std::shared_ptr<IEnumFORMATETC> clone;
  ASSERT_EQ(e.Clone(clone), platform::S_OK);
  EXPECT_EQ(clone->Next(1, out, &fetched), platform::S_OK) << "the clone starts where the original is";
  EXPECT_EQ(out[0].cfFormat, 101);
}

TEST_F(ClipboardTest, DataObjectQueriesAndStoredData) {
  auto data = std::make_shared<TLTDataObject>(src.tree.get(), false);
  FORMATETC f;
  f.cfFormat = CF_TREEDATA();
  // The queries spoil one field at a time, the one before being put right first, so each error
  // code can be tied to its field.
  f.tymed = TYMED_ISTREAM;
  EXPECT_EQ(data->QueryGetData(f), DV_E_TYMED);
  f.tymed = TYMED_HGLOBAL;
  EXPECT_EQ(data->QueryGetData(f), platform::S_OK);
  f.dwAspect = 4;
  EXPECT_EQ(data->QueryGetData(f), DV_E_DVASPECT);
  f.dwAspect = DVASPECT_CONTENT;
  f.lindex = 0;
  EXPECT_EQ(data->QueryGetData(f), DV_E_LINDEX);
  FORMATETC other;
  other.cfFormat = RegisterClipboardFormat("Test Stored Format");
  EXPECT_EQ(data->QueryGetData(other), DV_E_CLIPFORMAT);
  STGMEDIUM m;
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(m.hGlobal), "abc", 3);
  GlobalUnlock(m.hGlobal);
  // With false the data object takes a copy and the caller still owns m, so m is released here and
  // the data must be readable afterwards.
  ASSERT_EQ(data->SetData(other, m, false), platform::S_OK);
  ReleaseStgMedium(m);
  std::shared_ptr<IEnumFORMATETC> e;
  ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, e), platform::S_OK);
  bool listed = false;
  FORMATETC g;
  uint32_t n;
  while (e->Next(1, &g, &n) == platform::S_OK) listed |= g.cfFormat == other.cfFormat;
  EXPECT_TRUE(listed);
  STGMEDIUM back;
  ASSERT_EQ(data->GetData(other, back), platform::S_OK);
  ASSERT_EQ(GlobalSize(back.hGlobal), 3u);
  EXPECT_EQ(std::memcmp(GlobalLock(back.hGlobal), "abc", 3), 0);
  GlobalUnlock(back.hGlobal);
  ReleaseStgMedium(back);
  EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, e), OLE_S_USEREG);
  EXPECT_EQ(data->GetCanonicalFormatEtc(f, g), DATA_S_SAMEFORMATETC);
}

// A sink that counts its calls and keeps the bytes it was given.
struct CountingSink : IAdviseSink {
  void OnDataChange(const FORMATETC& format, const STGMEDIUM& medium) override {
    ++calls;
    formats.push_back(format.cfFormat);
    // The medium is the caller's and just its size is noted. A call without a memory block, as
    // with ADVF_NODATA, sets bytes back to 0.
    bytes = medium.tymed == TYMED_HGLOBAL ? GlobalSize(medium.hGlobal) : 0;
  }
  int calls = 0;
  std::vector<CLIPFORMAT> formats;
  size_t bytes = 0;
};

STGMEDIUM Block(const char* text) {
  STGMEDIUM m;
  m.tymed = TYMED_HGLOBAL;
  // The block holds the characters without the closing zero, so the text first takes 5 bytes.
  // Whoever gets the medium must release it or pass it on.
  m.hGlobal = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text));
  std::memcpy(GlobalLock(m.hGlobal), text, std::strlen(text));
  GlobalUnlock(m.hGlobal);
  return m;
}

TEST_F(ClipboardTest, AdviseSinksHearOfChangesUntilUnadvised) {
  SelectAB();
  src.tree->CopyToClipboard();
  PDataObject data;
  ASSERT_EQ(OleGetClipboard(data), platform::S_OK);
  std::shared_ptr<IEnumSTATDATA> connections;
  EXPECT_EQ(data->EnumDAdvise(connections), OLE_E_ADVISENOTSUPPORTED) << "no connection yet";
  // Before the first DAdvise this answers E_NOTIMPL. Once connections have been made, an id that
  // has ended gives OLE_E_NOCONNECTION, as the steps below check.
  EXPECT_EQ(data->DUnadvise(1), platform::E_NOTIMPL);

  auto sink = std::make_shared<CountingSink>();
  FORMATETC treeData;
  treeData.cfFormat = CF_TREEDATA();
  uint32_t id = 0;
  ASSERT_EQ(data->DAdvise(treeData, 0, sink, id), platform::S_OK);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(sink->calls, 0) << "advising alone tells nothing";
  FORMATETC note;
  note.cfFormat = RegisterClipboardFormat("Test Advise Note");
  STGMEDIUM m = Block("first");
  // With true the data object takes over m, so it is not released here.
  ASSERT_EQ(data->SetData(note, m, true), platform::S_OK);
  EXPECT_EQ(sink->calls, 1) << "one change, one call";
  // The note format was changed, but the sink is told in the format it subscribed to, so storing
  // another format counts as a change for it too.
  EXPECT_EQ(sink->formats, std::vector<CLIPFORMAT>{CF_TREEDATA()});
  EXPECT_EQ(sink->bytes, Rendered().size()) << "the sink gets the tree data as it is now";

  // A second connection without data and one that ends after one call.
  auto quiet = std::make_shared<CountingSink>(), once = std::make_shared<CountingSink>();
  uint32_t quietId = 0, onceId = 0;
  ASSERT_EQ(data->DAdvise(treeData, ADVF_NODATA, quiet, quietId), platform::S_OK);
  ASSERT_EQ(data->DAdvise(treeData, ADVF_ONLYONCE, once, onceId), platform::S_OK);
  ASSERT_EQ(data->EnumDAdvise(connections), platform::S_OK);
  STATDATA listed[4];
  uint32_t fetched = 0;
  EXPECT_EQ(connections->Next(4, listed, &fetched), platform::S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(listed[0].dwConnection, id);
  EXPECT_EQ(listed[1].advf, ADVF_NODATA);
  EXPECT_EQ(listed[2].pAdvSink, once);

  ASSERT_EQ(data->DUnadvise(id), platform::S_OK);
  EXPECT_EQ(data->DUnadvise(id), OLE_E_NOCONNECTION);
  // From here quiet and once are connected. The second change reaches both; the third reaches
  // quiet alone, giving counts of 2 and 1.
  m = Block("second");
  ASSERT_EQ(data->SetData(note, m, false), platform::S_OK);
  ReleaseStgMedium(m);
  EXPECT_EQ(sink->calls, 1) << "nothing after unadvise";
  EXPECT_EQ(quiet->calls, 1);
  EXPECT_EQ(quiet->bytes, 0u) << "ADVF_NODATA gets no data";
  EXPECT_EQ(once->calls, 1);
  m = Block("third");
  ASSERT_EQ(data->SetData(note, m, true), platform::S_OK);
  EXPECT_EQ(quiet->calls, 2);
  EXPECT_EQ(once->calls, 1) << "ADVF_ONLYONCE ended after its call";
  EXPECT_EQ(data->DUnadvise(onceId), OLE_E_NOCONNECTION);
  EXPECT_EQ(data->DAdvise(treeData, 0x1000, sink, id), OLE_E_ADVF);
}

TEST_F(ClipboardTest, TextFormatsReachOtherPrograms) {
  src.tree->ClipboardFormats().Add("Plain text");
  src.tree->ClearSelection();
  src.tree->AddToSelection(b);
  src.tree->CopyToClipboard();
  // Reading through Qt shows what another program would see. The clipboard owns the returned
  // object.
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("application/x-qt-windows-mime;value=\"Lattice Tree Data\"")));
  QByteArray text = mime->data(QStringLiteral("text/plain"));
  EXPECT_TRUE(text.startsWith("B")) << text.toStdString();
}

TEST(DragManagerTest, BothButtonsOrEscapeCancel) {
  TLatticeStringTree t(nullptr);
  TLTDragManager& m = t.DragManager();
  // The first argument says whether Escape was pressed, the second which buttons are down. Escape
  // or both buttons cancel, the left button alone keeps the drag going, and no button means the
  // drop.
  EXPECT_EQ(m.QueryContinueDrag(false, MK_LBUTTON | MK_RBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(m.QueryContinueDrag(true, MK_LBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(m.QueryContinueDrag(false, MK_LBUTTON), platform::S_OK);
  EXPECT_EQ(m.QueryContinueDrag(false, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(m.GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
}

TEST(DropEffectTest, ProposedEffects) {
  TLatticeStringTree t(nullptr), other(nullptr);
  constexpr uint32_t all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  // Without keys a drag within the tree moves and any other copies. Ctrl copies, Shift moves, and
  // Alt or Ctrl with Shift links. An effect that is not allowed is replaced by one that is: a link
  // becomes a move where copy and move are allowed, and a move becomes a copy where copy alone is.
  struct Case {
    TObject* source;
    TShiftState shift;
    uint32_t allowed;
    uint32_t expected;
  } cases[] = {
      {&t, 0, all, DROPEFFECT_MOVE},
      {&other, 0, all, DROPEFFECT_COPY},
      {nullptr, 0, all, DROPEFFECT_COPY},
      {&t, ssCtrl | ssShift, all, DROPEFFECT_LINK},
      {&t, ssCtrl | ssShift, DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_MOVE},
      {&t, ssCtrl, all, DROPEFFECT_COPY},
      {&other, ssShift, all, DROPEFFECT_MOVE},
      {&other, ssAlt, all, DROPEFFECT_LINK},
      {&t, 0, DROPEFFECT_COPY, DROPEFFECT_COPY},
  };
  for (const Case& c : cases) EXPECT_EQ(t.ProposeDropEffect(c.source, c.shift, c.allowed, {}), c.expected);
  t.SetDragOperations(0);
  // With no operations set, all three effects are reported and not an empty set, which would
  // forbid any drop.
  EXPECT_EQ(t.AllowedDropEffects(), all);
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// A drag from one tree to another on a shown form, driven by mouse events
// as the window system delivers them.
class DragTest : public ClipboardTest {
 protected:
  void SetUp() override {
    ClipboardTest::SetUp();
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(50, 50, 420, 200);
    src.tree->SetBounds(0, 0, 200, 150);
    dst.tree->SetBounds(210, 0, 200, 150);
    dst.tree->TreeOptions().SetMiscOptions(dst.tree->TreeOptions().MiscOptions() | toAcceptOLEDrop);
    src.tree->SetParent(form);
    dst.tree->SetParent(form);
    form->Show();
    Application()->ProcessMessages();
    dst.tree->OnDragOver = [this](TBaseLatticeTree*, TObject* source, TShiftState, TDragState state, TPoint, TDropMode,
                                  uint32_t&, bool& accept) {
      states.push_back(state);
      accept = source == src.tree.get();
    };
    // The nodes go in at the top level, and as a move when the effect is a move, so src loses them
    // just in that case.
    dst.tree->OnDragDrop = [this](TBaseLatticeTree* sender, TObject* source, const PDataObject& data,
                                  const TFormatArray& formats, TShiftState, TPoint, uint32_t& effect, TDropMode) {
      dropFormats = formats;
      droppedEffect = effect;
      auto* from = dynamic_cast<TBaseLatticeTree*>(source);
      sender->InsertOLEData(from, data, nullptr, TLTNodeAttachMode::amAddChildLast, effect == DROPEFFECT_MOVE);
    };
  }
  void TearDown() override {
    // The trees belong to src and dst, so they leave the form before it is freed. The clipboard is
    // emptied last, with the trees still alive.
    src.tree->SetParent(nullptr);
    dst.tree->SetParent(nullptr);
    form->Free();
    Application()->ProcessMessages();
    ClipboardTest::TearDown();
  }
  QWidget* Widget(TWinControl* c) { return FindWindowData(c->Handle())->widget; }
  // Queues a move over the target and the release there.
  void QueueDropOnTarget(Qt::KeyboardModifiers mods) {
    // BeginDrag does not return until the drag ends, so the events must wait in the queue before
    // it is called. Qt deletes posted events itself, which is why they come from new.
    QWidget* w = Widget(dst.tree.get());
    QPoint p(40, 12);
    QPoint global = w->mapToGlobal(p);
    // The move still reports the left button as held; the release names it as the cause and
    // reports no button held, which reads as a drop.
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseMove, QPointF(p), QPointF(global), Qt::NoButton,
                                                   Qt::LeftButton, mods));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p), QPointF(global),
                                                   Qt::LeftButton, Qt::NoButton, mods));
    // Should the drop not happen, Escape ends the drag instead of leaving the loop waiting.
    QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  }
  TForm* form = nullptr;
  std::vector<TDragState> states;
  TFormatArray dropFormats;
  uint32_t droppedEffect = 0;
};

TEST_F(DragTest, ADragCopiesIntoTheOtherTree) {
  ASSERT_TRUE(dst.tree->DropTargetRegistered());
  src.tree->AddToSelection(b);
  QueueDropOnTarget(Qt::NoModifier);
  {
    KeyHeld button(VK_LBUTTON);
    src.tree->BeginDrag(true);
  }
  EXPECT_FALSE(src.tree->HasState(tsOLEDragging));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), TDragState::dsDragEnter);
  EXPECT_EQ(droppedEffect, DROPEFFECT_COPY);
  EXPECT_NE(std::find(dropFormats.begin(), dropFormats.end(), CF_TREEDATA()), dropFormats.end());
  EXPECT_EQ(dst.Outline(), "B");
  EXPECT_EQ(src.Outline(), "A(A1,A2(A21)),B");
  EXPECT_EQ(dst.tree->DropTargetNode(), nullptr);
}

TEST_F(DragTest, ShiftMovesAndMovedNodesAreNotDeletedTwice) {
  // The handler's insertion as a move and this option could both remove B from src. The outline
  // shows B gone and the rest untouched, and the drag selection must be left holding no node.
  src.tree->TreeOptions().SetMiscOptions(src.tree->TreeOptions().MiscOptions() | toAutoDeleteMovedNodes);
  src.tree->AddToSelection(b);
  QueueDropOnTarget(Qt::ShiftModifier);
  {
    KeyHeld button(VK_LBUTTON);
    KeyHeld shift(VK_SHIFT);
    src.tree->BeginDrag(true);
  }
  EXPECT_EQ(droppedEffect, DROPEFFECT_MOVE);
  EXPECT_EQ(dst.Outline(), "B");
  EXPECT_EQ(src.Outline(), "A(A1,A2(A21))");
  EXPECT_TRUE(src.tree->DragSelection().empty());
}

TEST_F(DragTest, EscapeCancels) {
  src.tree->AddToSelection(b);
  QWidget* w = Widget(dst.tree.get());
  // With neither a move nor a release queued, Escape is the single queued way out of the drag
  // loop.
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  {
    KeyHeld button(VK_LBUTTON);
    src.tree->BeginDrag(true);
  }
  EXPECT_EQ(droppedEffect, 0u);
  EXPECT_EQ(dst.tree->TotalCount(), 0u);
  EXPECT_FALSE(src.tree->HasState(tsOLEDragging));
}

}  // namespace
}  // namespace treetest
