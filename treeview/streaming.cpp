// The node stream of the tree: nested chunks (anchor, base with the children
// inside, user data, caption), the stream header with its version and root
// count, loading from files, moves into another tree through the stream, the
// old option set of form files and the copy of another tree's settings.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/filestream.h"
#include "platform/streams.h"
#include "treeview/basetree.h"

namespace treeview {

namespace {

// Each node is one anchor chunk. Inside it come a base chunk, whose fields are followed by the
// anchors of the children, and a user chunk if the save handler wrote something. ReadChunk skips
// other types by their size.
constexpr int32_t AnchorChunk = 1, BaseChunk = 2, UserChunk = 4;
// A header is the type and the size, 4 bytes each; the stored size does not include these 8 bytes.
constexpr int64_t ChunkHeaderSize = 8;
// Version 1 has two 32-bit fields and four single bytes. Version 2 has two bytes of states, so 13
// bytes carry values and the last 4 are written as zero.
constexpr int32_t BaseFieldsV1 = 12, BaseFieldsV2 = 17;
// Internal states that never go into a stream nor come out of one.
constexpr TLatticeNodeStates UnstoredStates =
    vsChecking | vsCutOrCopy | vsDeleting | vsOwnsObject | vsHeightMeasured | vsClearing;
// The unit at index 3 is only a placeholder: SaveToStream puts the version there and
// LoadFromStream reads it back. Units 0, 1, 2 and 5 must match on loading.
constexpr char16_t HeaderUnits[6] = {0x2045, u'V', u'T', 0, 0x0020, 0x2046};

// Writes the low byte first whatever the byte order of the machine: 0x01020304 becomes 04 03 02
// 01.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The bytes are widened to unsigned before the shift, because a top byte of 0x80 or more would not
// fit a signed int when moved up by 24 bits.
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteChunkHeader(platform::TStream& s, int32_t type, uint32_t size) {
  uint8_t b[8];
  PutU32(b, static_cast<uint32_t>(type));
  PutU32(b + 4, size);
  s.WriteBuffer(b, 8);
}

// Reads a chunk header; a stream that ends inside it is too short.
void ReadChunkHeader(platform::TStream& s, int32_t& type, int64_t& size) {
  uint8_t b[8];
  if (s.Read(b, 8) != 8) throw ELatticeTreeError(SStreamTooSmall, hcTFStreamTooSmall);
  type = static_cast<int32_t>(GetU32(b));
  // The size stays unsigned in 64 bits, so a huge stored value is seen as too large by the range
  // checks and not as negative.
  size = GetU32(b + 4);
}

// Writes the size of the chunk whose header starts at start.
void PatchChunkSize(platform::TStream& s, int64_t start) {
  // The position must be at the end of the chunk when this is called, and it is put back there so
  // that writing can go on. With start 100 and end 125, the value 17 goes to position 104.
  int64_t end = s.Position();
  int64_t size = end - start - ChunkHeaderSize;
  // Reading hands chunk sizes on as int32_t, so a larger chunk could not be loaded again.
  if (size > INT32_MAX) throw platform::EWriteError("Stream write error");
  uint8_t b[4];
  PutU32(b, static_cast<uint32_t>(size));
  s.SetPosition(start + 4);
  s.WriteBuffer(b, 4);
  s.SetPosition(end);
}

[[noreturn]] void Corrupt2006() { throw ELatticeTreeError(SCorruptStream2, hcTFCorruptStream2); }
[[noreturn]] void TooSmall() { throw ELatticeTreeError(SStreamTooSmall, hcTFStreamTooSmall); }

}  // namespace

// ---- Writing -------------------------------------------------------------------------------

void TBaseLatticeTree::DoSaveNode(PLatticeNode node, platform::TStream& stream) {
  // The handler gets a null node for the hidden root and so never sees the root itself.
  if (OnSaveNode) OnSaveNode(this, IsRoot(node) ? nullptr : node, stream);
}

void TBaseLatticeTree::DoLoadNode(PLatticeNode node, platform::TStream& stream) {
  if (OnLoadNode) OnLoadNode(this, IsRoot(node) ? nullptr : node, stream);
}

// Writes a 16-byte header, six 16-bit units and the 32-bit count of top-level nodes, then one
// anchor for each of them. A null node or the root means the whole tree; the root gets no chunk of
// its own.
void TBaseLatticeTree::SaveToStream(platform::TStream& stream, PLatticeNode node) {
  uint8_t header[16];
  for (int i = 0; i < 6; ++i) {
    char16_t u = i == 3 ? char16_t(StreamVersion) : HeaderUnits[i];
    header[2 * i] = static_cast<uint8_t>(u);
    header[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  if (node && !IsRoot(node)) {
    PutU32(header + 12, 1);
    stream.WriteBuffer(header, 16);
    WriteNodeAnchored(stream, node);
    return;
  }
  // LoadFromStream compares this count with the anchors it finds and reports a short stream if
  // some are absent.
  PutU32(header + 12, RootNodeCount());
  stream.WriteBuffer(header, 16);
  for (PLatticeNode n = FRoot->FirstChild; n; n = n->NextSibling) WriteNodeAnchored(stream, n);
}

void TBaseLatticeTree::WriteNodeAnchored(platform::TStream& stream, PLatticeNode node) {
  // This has to come before WriteNode, which stores a child count of 0 for a node that is not
  // initialised and leaves its children out.
  if (FOptions->MiscOptions() & toInitOnSave) {
    EnsureInitialized(node);
    EnsureChildren(node);
  }
  // The size is unknown until the whole subtree is written, so the header goes out with 0 and is
  // patched last. Each recursion keeps its own start, so inner chunks are patched before outer
  // ones.
  int64_t start = stream.Position();
  WriteChunkHeader(stream, AnchorChunk, 0);
  WriteNode(stream, node);
  PatchChunkSize(stream, start);
}

void TBaseLatticeTree::WriteNode(platform::TStream& stream, PLatticeNode node) {
  int64_t start = stream.Position();
  WriteChunkHeader(stream, BaseChunk, 0);
  // Children of an uninitialised node are not written, so its count says 0.
  bool withChildren = (node->States & vsInitialized) || IsRoot(node);
  uint8_t f[BaseFieldsV2] = {};
  PutU32(f, withChildren ? node->ChildCount : 0);
  PutU32(f + 4, node->NodeHeight);
  TLatticeNodeStates states = node->States & ~UnstoredStates;
  f[8] = static_cast<uint8_t>(states);
  // Two bytes hold the states, so only bits 0 to 15 reach the stream.
  f[9] = static_cast<uint8_t>(states >> 8);
  f[10] = node->Align;
  f[11] = static_cast<uint8_t>(node->CheckState);
  f[12] = node->CheckType;
  stream.WriteBuffer(f, BaseFieldsV2);
  if (withChildren)
    for (PLatticeNode c = node->FirstChild; c; c = c->NextSibling) WriteNodeAnchored(stream, c);
  // Patched only after the children, since their anchors lie inside this chunk and count towards
  // its size.
  PatchChunkSize(stream, start);

  int64_t userStart = stream.Position();
  WriteChunkHeader(stream, UserChunk, 0);
  // The handler must leave the position behind the last byte it wrote, because the chunk size is
  // taken from the position.
  DoSaveNode(node, stream);
  // A handler that wrote nothing leaves no empty chunk: the header is taken back. SetSize also
  // drops whatever lies behind userStart, so a save has to run at the end of the stream.
  if (stream.Position() == userStart + ChunkHeaderSize) {
    stream.SetPosition(userStart);
    stream.SetSize(userStart);
  } else {
    PatchChunkSize(stream, userStart);
  }
}

// ---- Reading -------------------------------------------------------------------------------

void TBaseLatticeTree::LoadFromStream(platform::TStream& stream) {
  if (FOptions->MiscOptions() & toReadOnly) return;
  // The old nodes go before the header is looked at, so a stream refused for its format or version
  // leaves an empty tree.
  Clear();
  uint8_t header[12];
  if (stream.Read(header, 12) != 12) TooSmall();
  char16_t units[6];
  for (int i = 0; i < 6; ++i) units[i] = static_cast<char16_t>(header[2 * i] | header[2 * i + 1] << 8);
  if (units[0] != HeaderUnits[0] || units[1] != HeaderUnits[1] || units[2] != HeaderUnits[2] ||
      units[5] != HeaderUnits[5])
    throw ELatticeTreeError(SWrongStreamFormat, hcTFWrongStreamFormat);
  int32_t version = units[3];
  if (version > StreamVersion || version < 1) throw ELatticeTreeError(SWrongStreamVersion, hcTFWrongStreamVersion);
  BeginUpdate();
  try {
    // Version 1 has no count: its nodes run to the end of the stream.
    uint64_t count = UINT64_MAX;
    bool counted = version >= 2;
    if (counted) {
      uint8_t b[4];
      if (stream.Read(b, 4) != 4) TooSmall();
      count = GetU32(b);
    }
    // Reading stops at the stored count even if bytes follow. With a count of 3 and two nodes
    // stored, the loop ends with count 1 and the stream is reported as too small.
    while (stream.Position() < stream.Size() && count > 0) {
      if (counted) --count;
      // The node is connected before it is read, because reading its base chunk adjusts the
      // heights of its parent.
      PLatticeNode node = MakeNewNode();
      InternalConnectNode(node, FRoot, TLTNodeAttachMode::amAddChildLast, this);
      AddFromStream(stream, version, node);
    }
    // A count beyond the nodes stored is a cut stream.
    if (counted && count != 0) TooSmall();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  // Reached only after a complete load; the null node stands for the whole tree.
  if (OnNodeCopied) OnNodeCopied(this, nullptr);
}

void TBaseLatticeTree::LoadFromFile(const std::string& fileName) {
  // Others may still read the file during the load, but not write to it.
  platform::TFileStream file(fileName, platform::fmOpenRead | platform::fmShareDenyWrite);
  LoadFromStream(file);
}

// Reads one anchored node into a node that is already connected; null means the root. Afterwards
// it brings the visible count, the hidden-children flags and the selection array in line with what
// was read, also when reading fails.
void TBaseLatticeTree::AddFromStream(platform::TStream& stream, int32_t version, PLatticeNode node) {
  if (!node) node = FRoot;
  // The old share of the node must be known before its states are replaced. With 10 visible nodes,
  // the node among them, and a VisibleChildCount of 3 after loading, the result is 10 - 1 + 1 + 3
  // = 13; if the node comes in hidden, it is 9.
  uint32_t remembered = FVisibleCount;
  bool counted = !IsRoot(node) && IsNodeFullyVisible(node);
  // The selection bits of the subtree against the selection array.
  auto reconcileSelection = [this, node] {
    // The walk ends at the first node behind the subtree; for the root, stop is null and the walk
    // covers the whole tree.
    PLatticeNode stop = IsRoot(node) ? nullptr : NextAfterSubtree(node);
    bool multi = (FOptions->SelectionOptions() & toMultiSelect) != 0;
    TNodeArray add;
    for (PLatticeNode n = IsRoot(node) ? FRoot->FirstChild : node; n && n != stop; n = NextInTreeNoInit(n)) {
      // A loaded selection bit alone does not put a node into the selection array. Without
      // multi-selection the bit is cleared; with it, nodes absent from the array are collected and
      // added together after the walk.
      if (!(n->States & vsSelected)) continue;
      int32_t index;
      if (!multi)
        n->States &= ~vsSelected;
      else if (!FindNodeInSelection(n, index))
        add.push_back(n);
    }
    if (!add.empty()) AddToSelection(add, true);
    MarkCacheForValidation();
  };
  // FReadEnd is the limit the next anchor must fit into: the stream's end here, the enclosing base
  // chunk further down.
  FReadEnd = stream.Size();
  // An exception in ReadNode skips its decrement, so the depth has to be reset before each read.
  FReadDepth = 0;
  try {
    ReadNode(stream, version, node);
  } catch (...) {
    // The nodes read so far stay: counts and selection follow them.
    FVisibleCount = VisibleChildCount(FRoot);
    // A failed read may have stopped at any level, so the flags are worked out for the whole tree
    // and not just for one parent.
    DetermineHiddenChildrenFlagAllNodes();
    reconcileSelection();
    throw;
  }
  if (IsRoot(node))
    FVisibleCount = VisibleChildCount(FRoot);
  else
    FVisibleCount = remembered - (counted ? 1 : 0) + (IsNodeFullyVisible(node) ? 1 + VisibleChildCount(node) : 0);
  // Only the parent is left to do, since ReadChunk sets the flag of each node whose base chunk it
  // reads.
  DetermineHiddenChildrenFlag(IsRoot(node) ? nullptr : node->Parent);
  reconcileSelection();
}

// Reads one anchor and the chunks inside it. ReadNode and ReadChunk call each other, one round per
// tree level, and each range must lie within the one around it.
void TBaseLatticeTree::ReadNode(platform::TStream& stream, int32_t version, PLatticeNode node) {
  int32_t type;
  int64_t size;
  ReadChunkHeader(stream, type, size);
  if (type != AnchorChunk) throw ELatticeTreeError(SCorruptStream1, hcTFCorruptStream1);
  int64_t outerEnd = FReadEnd;
  int64_t end = stream.Position() + size;
  if (size > outerEnd - stream.Position()) {
    // Beyond the stream: too short; beyond the parent's chunk: corrupt.
    if (outerEnd >= stream.Size()) TooSmall();
    Corrupt2006();
  }
  // Nesting in the stream becomes recursion here, so the limit keeps a deeply nested stream from
  // using up the call stack.
  if (++FReadDepth > MaxStreamDepth) throw ELatticeTreeError(SWrongStreamFormat, hcTFWrongStreamFormat);
  FReadEnd = end;
  while (stream.Position() < end) {
    int32_t chunkType;
    int64_t chunkSize;
    if (end - stream.Position() < ChunkHeaderSize) Corrupt2006();
    ReadChunkHeader(stream, chunkType, chunkSize);
    if (chunkSize > end - stream.Position()) Corrupt2006();
    // The result is not needed: an unknown chunk has already been passed over and the loop goes on
    // with the next.
    ReadChunk(stream, version, node, chunkType, static_cast<int32_t>(chunkSize));
    FReadEnd = end;
  }
  if (stream.Position() != end) Corrupt2006();
  --FReadDepth;
  FReadEnd = outerEnd;
}

bool TBaseLatticeTree::ReadChunk(platform::TStream& stream, int32_t version, PLatticeNode node, int32_t chunkType,
                                 int32_t chunkSize) {
  // A size above INT32_MAX has turned negative in the caller's cast and is caught here.
  if (chunkSize < 0 || chunkSize > stream.Size() - stream.Position()) TooSmall();
  int64_t chunkEnd = stream.Position() + chunkSize;
  switch (chunkType) {
    case BaseChunk: {
      int32_t fieldSize = version == 1 ? BaseFieldsV1 : BaseFieldsV2;
      if (chunkSize < fieldSize) Corrupt2006();
      uint8_t f[BaseFieldsV2] = {};
      stream.ReadBuffer(f, fieldSize);
      uint32_t childCount = GetU32(f);
      // The stored height is 32 bits wide, the node's 16: larger values are clamped.
      uint32_t height = std::min<uint32_t>(GetU32(f + 4), 0xFFFF);
      TLatticeNodeStates states;
      if (version == 1) {
        // Version 1 has a single byte of states: visible is always set and bit 7 also sets
        // vsSelected. The fields behind it therefore sit one byte earlier than in version 2.
        states = static_cast<TLatticeNodeStates>(f[8] | vsVisible);
        if (f[8] & 0x80) states |= vsSelected;
        node->Align = f[9];
        node->CheckState = static_cast<TCheckState>(std::min<uint8_t>(f[10], 5));
        node->CheckType = f[11];
      } else {
        states = static_cast<TLatticeNodeStates>(f[8] | f[9] << 8);
        node->Align = f[10];
        node->CheckState = static_cast<TCheckState>(std::min<uint8_t>(f[11], 5));
        node->CheckType = f[12];
      }
      states &= ~UnstoredStates;
      if (IsRoot(node)) states |= vsExpanded | vsVisible | vsInitialized;
      // Each child takes at least an anchor and a base chunk with its fields.
      int64_t minChild = 2 * ChunkHeaderSize + fieldSize;
      if (childCount > static_cast<uint64_t>(chunkEnd - stream.Position()) / minChild) TooSmall();
      // The node leaves its parent's height, takes the stored fields and
      // comes back with its new height and visibility.
      auto countsInParent = [&] {
        // The states are read afresh at each call, so the same test gives the old situation before
        // the fields are replaced and the new one after.
        return !IsRoot(node) && (node->States & vsVisible) && (node->Parent->States & vsExpanded);
      };
      // If the node had a total of 18 and gets 40, the parent first loses 18 and then gains 40.
      // Both steps are needed because visibility may change in between.
      if (countsInParent()) AdjustTotalHeight(node->Parent, -int64_t(node->TotalHeight), true);
      node->NodeHeight = static_cast<uint16_t>(height);
      // The internal states are kept from the node in memory; all others come from the stream.
      node->States = static_cast<TLatticeNodeStates>((node->States & UnstoredStates) | states);
      // Only children the node already had are summed here. Those still to be read add their
      // heights themselves when their own base chunks are read.
      int64_t total = height;
      if (node->States & vsExpanded)
        for (PLatticeNode c = node->FirstChild; c; c = c->NextSibling)
          if (c->States & vsVisible) total += c->TotalHeight;
      node->TotalHeight = static_cast<uint32_t>(std::min<int64_t>(total, UINT32_MAX));
      if (countsInParent()) AdjustTotalHeight(node->Parent, node->TotalHeight, true);
      int64_t savedEnd = FReadEnd;
      FReadEnd = chunkEnd;
      for (uint32_t i = 0; i < childCount; ++i) {
        PLatticeNode child = MakeNewNode();
        InternalConnectNode(child, node, TLTNodeAttachMode::amAddChildLast, this);
        ReadNode(stream, version, child);
        FReadEnd = chunkEnd;
      }
      FReadEnd = savedEnd;
      DetermineHiddenChildrenFlag(node);
      // Fields beyond the known ones (a later version) are skipped.
      if (stream.Position() > chunkEnd) Corrupt2006();
      stream.SetPosition(chunkEnd);
      return true;
    }
    case UserChunk: {
      // An empty chunk does not reach the load handler.
      if (chunkSize < 1) return true;
      int64_t start = stream.Position();
      DoLoadNode(node, stream);
      int64_t pos = stream.Position();
      if (pos == chunkEnd) return true;
      // The handler may read less or more than the chunk holds; the position is set to its end so
      // that the next chunk is found. False means that the handler left the position where it was.
      stream.SetPosition(chunkEnd);
      return pos != start;
    }
    default:
      stream.SetPosition(chunkEnd);
      return false;
  }
}

// Passes over a node with its whole subtree by the anchor's size alone, without looking at the
// chunks inside.
void TBaseLatticeTree::SkipNode(platform::TStream& stream) {
  int32_t type;
  int64_t size;
  ReadChunkHeader(stream, type, size);
  if (type != AnchorChunk) throw ELatticeTreeError(SCorruptStream1, hcTFCorruptStream1);
  if (size > stream.Size() - stream.Position()) TooSmall();
  stream.Seek(size, platform::TSeekOrigin::soCurrent);
}

// ---- Moves into another tree ------------------------------------------------------------

void TBaseLatticeTree::MoveToOtherTree(PLatticeNode source, TBaseLatticeTree* targetTree, PLatticeNode target,
                                       TLTNodeAttachMode mode, bool childrenOnly) {
  using M = TLTNodeAttachMode;
  // This stream has no header, so the current version is given to AddFromStream directly.
  platform::TMemoryStream stream;
  if (childrenOnly)
    for (PLatticeNode c = source->FirstChild; c; c = c->NextSibling) WriteNodeAnchored(stream, c);
  else
    WriteNodeAnchored(stream, source);
  stream.SetPosition(0);
  targetTree->BeginUpdate();
  try {
    // The nodes keep their order: after the first, each goes behind the one before.
    while (stream.Position() < stream.Size()) {
      PLatticeNode node = targetTree->MakeNewNode();
      targetTree->InternalConnectNode(node, target, mode, targetTree);
      targetTree->AddFromStream(stream, StreamVersion, node);
      // This tree reports the move, though the node already belongs to the target tree.
      DoNodeMoved(node);
      // With A, B, C and amAddChildFirst, A becomes the first child, B goes behind A and C behind
      // B; without the switch they would end up as C, B, A. Other modes keep their target.
      if (mode == M::amAddChildFirst || mode == M::amAddChildLast || mode == M::amInsertAfter) {
        target = node;
        mode = M::amInsertAfter;
      }
    }
  } catch (...) {
    targetTree->EndUpdate();
    throw;
  }
  targetTree->EndUpdate();
  // The source is deleted only once everything has been loaded, so an exception before this leaves
  // it in place.
  BeginUpdate();
  if (childrenOnly)
    DeleteChildren(source, false);
  else
    DeleteNode(source, true);
  EndUpdate();
}

// ---- Old form options --------------------------------------------------------------------

void TBaseLatticeTree::ReadOldOptions(const std::vector<std::string>& names) {
  // The values are also the indexes into sets, so their number must match the size of that array.
  enum Set { Anim, Auto, Sel, Paint, Misc };
  static const std::map<std::string, std::pair<Set, uint32_t>> table = {
      {"voAnimatedToggle", {Anim, toAnimatedToggle}},
      {"voAutoDropExpand", {Auto, toAutoDropExpand}},
      {"voAutoExpand", {Auto, toAutoExpand}},
      {"voAutoScroll", {Auto, toAutoScroll}},
      {"voAutoSort", {Auto, toAutoSort}},
      {"voAutoSpanColumns", {Auto, toAutoSpanColumns}},
      {"voAutoTristateTracking", {Auto, toAutoTristateTracking}},
      {"voDisableDrawSelection", {Sel, toDisableDrawSelection}},
      {"voExtendedFocus", {Sel, toExtendedFocus}},
      {"voFullRowSelect", {Sel, toFullRowSelect}},
      {"voLevelSelectConstraint", {Sel, toLevelSelectConstraint}},
      {"voMiddleClickSelect", {Sel, toMiddleClickSelect}},
      {"voMultiSelect", {Sel, toMultiSelect}},
      {"voRightClickSelect", {Sel, toRightClickSelect}},
      {"voSiblingSelectConstraint", {Sel, toSiblingSelectConstraint}},
      {"voHideFocusRect", {Paint, toHideFocusRect}},
      {"voHideSelection", {Paint, toHideSelection}},
      {"voHotTrack", {Paint, toHotTrack}},
      {"voPopupMode", {Paint, toPopupMode}},
      {"voShowBackground", {Paint, toShowBackground}},
      {"voShowButtons", {Paint, toShowButtons}},
      {"voShowDropmark", {Paint, toShowDropmark}},
      {"voShowHorzGridLines", {Paint, toShowHorzGridLines}},
      {"voShowRoot", {Paint, toShowRoot}},
      {"voShowTreeLines", {Paint, toShowTreeLines}},
      {"voShowVertGridLines", {Paint, toShowVertGridLines}},
      {"voAcceptOLEDrop", {Misc, toAcceptOLEDrop}},
      {"voCheckSupport", {Misc, toCheckSupport}},
      {"voEditable", {Misc, toEditable}},
      {"voGridExtensions", {Misc, toGridExtensions}},
      {"voInitOnSave", {Misc, toInitOnSave}},
      {"voToggleOnDblClick", {Misc, toToggleOnDblClick}},
  };
  uint32_t sets[5] = {};
  // Names not in the table are ignored and repeated ones change nothing. All five sets are then
  // assigned whole, so options not named are cleared: with only voHotTrack and voEditable, the
  // paint set is toHotTrack, the misc set toEditable and the other three 0.
  for (const auto& name : names) {
    auto it = table.find(name);
    if (it != table.end()) sets[it->second.first] |= it->second.second;
  }
  FOptions->SetAnimationOptions(static_cast<TLTAnimationOptions>(sets[Anim]));
  FOptions->SetAutoOptions(sets[Auto]);
  FOptions->SetMiscOptions(sets[Misc]);
  FOptions->SetPaintOptions(sets[Paint]);
  FOptions->SetSelectionOptions(static_cast<TLTSelectionOptions>(sets[Sel]));
}

// ---- Copy of another tree's settings ----------------------------------------------------

bool TBaseLatticeTree::AssignFromTree(const TBaseLatticeTree& src) {
  // A read-only tree takes over nothing, and false tells the caller so.
  if (FOptions->MiscOptions() & toReadOnly) return false;
  auto& s = const_cast<TBaseLatticeTree&>(src);
  SetAlign(s.Align());
  FAutoScrollDelay = s.FAutoScrollDelay;
  FAutoScrollInterval = s.FAutoScrollInterval;
  SetBackground(s.Background());
  SetBorderStyle(s.BorderStyle());
  SetBorderWidth(s.BorderWidth());
  FChangeDelay = s.FChangeDelay;
  SetCheckImageKind(s.CheckImageKind());
  SetColor(s.Color());
  SetColors(s.Colors());
  SetDefaultNodeHeight(s.DefaultNodeHeight());
  FDefaultPasteMode = s.FDefaultPasteMode;
  FDragImageKind = s.FDragImageKind;
  SetEnabled(s.Enabled());
  Font().Assign(s.Font());
  SetHeader(s.Header());
  FHintAnimation = s.FHintAnimation;
  FHintMode = s.FHintMode;
  FHotCursor = s.FHotCursor;
  SetImages(s.Images());
  SetIndent(s.Indent());
  SetMargin(s.Margin());
  SetNodeAlignment(s.NodeAlignment());
  SetNodeDataSize(s.NodeDataSize());
  s.TreeOptions().AssignTo(*FOptions);
  // Takes over only the number of top-level nodes, not their contents or children.
  SetRootNodeCount(s.RootNodeCount());
  SetScrollBarOptions(s.ScrollBarOptions());
  SetShowHint(s.ShowHint());
  SetStateImages(s.StateImages());
  SetTabOrder(s.TabOrder());
  SetTabStop(s.TabStop());
  SetVisible(s.Visible());
  SetSelectionCurveRadius(s.SelectionCurveRadius());
  FSelectionBlendFactor = s.FSelectionBlendFactor;
  return true;
}

}  // namespace treeview
