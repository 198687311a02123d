/*
 * Implements the messages and the lists that hold them. Property tables drive defaults and
 * streaming, and the batch, progress and stream classes write further sections after the header,
 * which their readers must take in the same order. In a batch an item enters IN, is noted in PACK
 * when sent and moves to OUT when completed; PACK only points to items. Cloning and reading create
 * objects by class name, so a class must be known to the registry for either to work. Message
 * numbers come from one shared atomic counter.
 */
#include "netmoor/core/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "netmoor/core/class_registry.h"
#include "platform/datetime.h"
#include "platform/filestream.h"
#include "platform/sysutils.h"

namespace netmoor {

using platform::EReadError;
using platform::TValueType;

// ---- Flow options and counter ------------------------------------------------------

constexpr std::string_view kFlowOptionNames[] = {
    "moExpectPush",     "moExpectAck",      "moEncryptedPID",   "moNotifyOnACK",   "moNotifyOnPUSH",
    "moPreemptiveRead", "moAssyncTransfer", "moResetHeartBeat", "moPostWMProgress"};

// Lists five options in the order of this table; other set bits leave no trace in the text.
// moExpectPush with moExpectAck gives "[moExpectPush+moExpectAck]", and a set with none of the
// five gives "[]". One name is spelled "moNotifyOnPush" here but "moNotifyOnPUSH" in
// kFlowOptionNames, so the two tables cannot stand in for each other.
std::string FlowOptionsToStr(TKvMessageFlowOptions options) {
  static constexpr std::pair<TKvMessageFlowOption, const char*> named[] = {
      {moExpectPush, "moExpectPush"},
      {moExpectAck, "moExpectAck"},
      {moNotifyOnACK, "moNotifyOnACK"},
      {moNotifyOnPUSH, "moNotifyOnPush"},
      {moPreemptiveRead, "moPreemptiveRead"}};
  std::string text;
  for (const auto& [opt, name] : named) {
    if (!(options & FlowOpt(opt))) continue;
    if (!text.empty()) text += '+';
    text += name;
  }
  return "[" + text + "]";
}

namespace {
std::atomic<uint32_t> gMessageCounter{0};
}

uint32_t NextMessageNumber() {
  uint32_t v = gMessageCounter.fetch_add(1) + 1;
  // 0xFFFFFFFF is never handed out. With the counter at 0xFFFFFFFE the first step gives
  // 0xFFFFFFFF, and the second wraps to 0, which is returned unless another thread took it in
  // between.
  if (v == 0xFFFFFFFFu) v = gMessageCounter.fetch_add(1) + 1;
  return v;
}

// The next message gets value + 1, not value.
void SetMessageCounter(uint32_t value) { gMessageCounter.store(value); }

// ---- TPersistentList -------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TPersistentList, TKvPersistent)
KV_IMPLEMENT_CLASS_NOPROPS(TPersistentObjectList, TPersistentList)
KV_IMPLEMENT_CLASS_NOPROPS(TKvCustomMessageList, TPersistentObjectList)

TPersistentList::~TPersistentList() = default;

// Always throws; the range checks in this class rely on that and carry on without a return of
// their own.
void TPersistentList::Error(const std::string& message, int64_t data) {
  throw platform::EListError(message + " (" + std::to_string(data) + ")");
}

void TPersistentList::SetCapacity(int32_t capacity) {
  // A capacity below the current count is refused rather than cutting items off; use SetCount to
  // shrink the list.
  if (capacity < Count() || capacity > MaxListSize) Error("List capacity out of bounds", capacity);
  FCapacity = capacity;
  // FCapacity is the figure callers see; the memory reserved up front stops at 65536 slots, so a
  // huge capacity costs little until items are really added.
  FItems.reserve(static_cast<size_t>(std::min<int32_t>(capacity, 1 << 16)));
}

void TPersistentList::SetCount(int32_t count) {
  if (count < 0 || count > MaxListSize) Error("List count out of bounds", count);
  if (count > FCapacity) SetCapacity(count);
  if (count > Count()) {
    // New slots are null and cause no Notify, so code that walks the list must expect null
    // elements.
    FItems.resize(static_cast<size_t>(count), nullptr);
  } else {
    // Goes through Delete from the end, so each removed item is notified (and freed by an owning
    // list) and the lower indexes stay valid.
    for (int32_t i = Count() - 1; i >= count; --i) Delete(i);
  }
}

TKvPersistent* TPersistentList::Items(int32_t index) const {
  // Unlike Delete and Insert, an index outside the list gives null here and does not throw.
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

int32_t TPersistentList::IndexOf(const TKvPersistent* item) const {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TPersistentList::Grow() {
  // Grows by 4 up to a capacity of 8, by 16 up to 64, then by a quarter: 0, 4, 8, 12, 28, 44, 60,
  // 76, 95.
  const int32_t delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
  SetCapacity(std::min(FCapacity + delta, MaxListSize));
}

int32_t TPersistentList::Add(TKvPersistent* item) {
  if (Count() == FCapacity) Grow();
  FItems.push_back(item);
  if (item) Notify(item, TListNotification::lnAdded);
  return Count() - 1;
}

void TPersistentList::Insert(int32_t index, TKvPersistent* item) {
  if (index < 0 || index > Count()) Error("List index out of bounds", index);
  if (Count() == FCapacity) Grow();
  FItems.insert(FItems.begin() + index, item);
  if (item) Notify(item, TListNotification::lnAdded);
}

void TPersistentList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) Error("List index out of bounds", index);
  TKvPersistent* item = FItems[static_cast<size_t>(index)];
  // The slot goes before Notify runs, so a handler that frees the item never leaves a dead pointer
  // in the list.
  FItems.erase(FItems.begin() + index);
  if (item) Notify(item, TListNotification::lnDeleted);
}

int32_t TPersistentList::Remove(TKvPersistent* item) {
  const int32_t i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

// Takes the item out with lnExtracted instead of lnDeleted, which is what keeps an owning list
// from freeing it: the caller has the item from here on.
TKvPersistent* TPersistentList::Extract(TKvPersistent* item) {
  const int32_t i = IndexOf(item);
  if (i < 0) return nullptr;
  FItems.erase(FItems.begin() + i);
  Notify(item, TListNotification::lnExtracted);
  return item;
}

void TPersistentList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TPersistentList::Notify(TKvPersistent*, TListNotification) {}

// Combines this list with src by pointer identity, not by content. For this {A, B} and src {B, C}
// the results are: laCopy {B, C}, laAnd {B}, laOr {A, B, C}, laXor {A, C}, laSrcUnique {A},
// laDestUnique {C}. laCopy empties this list first, so src must be another list. The loops that
// delete run downwards so that the indexes still to come do not shift.
void TPersistentList::AssignOp(const TPersistentList& src, TListAssignOp op) {
  switch (op) {
    case TListAssignOp::laCopy:
      Clear();
      SetCapacity(src.Capacity());
      for (TKvPersistent* p : src.FItems) Add(p);
      break;
    case TListAssignOp::laAnd:
      for (int32_t i = Count() - 1; i >= 0; --i)
        if (src.IndexOf(FItems[static_cast<size_t>(i)]) < 0) Delete(i);
      break;
    case TListAssignOp::laOr:
      for (TKvPersistent* p : src.FItems)
        if (IndexOf(p) < 0) Add(p);
      break;
    case TListAssignOp::laXor: {
      // The missing items are collected before anything is deleted. Otherwise an item held by both
      // lists would be deleted first, then look missing and be added again.
      std::vector<TKvPersistent*> missing;
      for (TKvPersistent* p : src.FItems)
        if (IndexOf(p) < 0) missing.push_back(p);
      for (int32_t i = Count() - 1; i >= 0; --i)
        if (src.IndexOf(FItems[static_cast<size_t>(i)]) >= 0) Delete(i);
      const int32_t needed = Count() + static_cast<int32_t>(missing.size());
      if (FCapacity < needed) SetCapacity(needed);
      for (TKvPersistent* p : missing) Add(p);
      break;
    }
    case TListAssignOp::laSrcUnique:
      for (int32_t i = Count() - 1; i >= 0; --i)
        if (src.IndexOf(FItems[static_cast<size_t>(i)]) >= 0) Delete(i);
      break;
    case TListAssignOp::laDestUnique: {
      // A plain list that owns nothing, so its end frees none of the items. It is filled from the
      // back, so src {C, D} arrives here as {D, C}.
      TPersistentList temp;
      temp.SetCapacity(src.Count());
      for (int32_t i = src.Count() - 1; i >= 0; --i)
        if (IndexOf(src.FItems[static_cast<size_t>(i)]) < 0) temp.Add(src.FItems[static_cast<size_t>(i)]);
      AssignOp(temp, TListAssignOp::laCopy);
      break;
    }
  }
}

void TPersistentList::Assign(const TPersistentList& source, TListAssignOp op, const TPersistentList* second) {
  if (second) {
    // With a second list the old content is dropped: this list becomes source, and op then
    // combines it with second.
    AssignOp(source, TListAssignOp::laCopy);
    AssignOp(*second, op);
  } else {
    AssignOp(source, op);
  }
}

void TPersistentList::Assign(const TKvPersistent& source) {
  const auto* src = dynamic_cast<const TPersistentList*>(&source);
  if (!src) {
    TKvPersistent::Assign(source);
    return;
  }
  if (src != this) Assign(*src, TListAssignOp::laCopy);
}

// The list is emptied here because in the base destructor the virtual Notify would no longer reach
// the override below, and owned items would not be freed.
TPersistentObjectList::~TPersistentObjectList() { Clear(); }

void TPersistentObjectList::Notify(TKvPersistent* item, TListNotification action) {
  // Only lnDeleted frees an item, and only while the list owns its objects; added and extracted
  // items are left alone.
  if (FOwnsObjects && action == TListNotification::lnDeleted) delete item;
  TPersistentList::Notify(item, action);
}

// ---- TKvCustomMessageList -------------------------------------------------------

TKvCustomMessage* TKvCustomMessageList::Messages(int32_t index) const {
  // Null for an index outside the list, for a null slot and for an element that is not a message.
  return dynamic_cast<TKvCustomMessage*>(Items(index));
}

// Takes over the message and calls the OnAdd handler once it is in the list, so the handler can
// already find it there. A null message takes up a slot but does not reach the handler.
int32_t TKvCustomMessageList::Add(std::unique_ptr<TKvCustomMessage> message) {
  TKvCustomMessage* m = message.get();
  const int32_t i = TPersistentList::Add(message.release());
  if (m && FOnAdd) FOnAdd(*this, *m);
  return i;
}

// Hands ownership back to the caller. The result is null when the message is not in this list, so
// a pointer owned elsewhere is never wrapped by mistake.
std::unique_ptr<TKvCustomMessage> TKvCustomMessageList::ExtractMessage(TKvCustomMessage* message) {
  return std::unique_ptr<TKvCustomMessage>(static_cast<TKvCustomMessage*>(Extract(message)));
}

// Copies by cloning, not by pointer as the base list does, so source and copy never own the same
// message. A source of another list class is therefore not passed to the base list's Assign.
void TKvCustomMessageList::Assign(const TKvPersistent& source) {
  const auto* src = dynamic_cast<const TKvCustomMessageList*>(&source);
  if (!src) {
    TKvPersistent::Assign(source);
    return;
  }
  if (src == this) return;
  Clear();
  for (int32_t i = 0; i < src->Count(); ++i)
    if (auto copy = CloneMessage(src->Messages(i))) Add(std::move(copy));
}

// Form: the count, then for each item its class name and its own data. The name comes before the
// data because the reader must create the object before it can read it; WriteHeader writes the
// name again inside the data as a check.
void TKvCustomMessageList::WriteToWriter(TKvWriter& writer) const {
  writer.WriteInteger(Count());
  for (int32_t i = 0; i < Count(); ++i) {
    TKvCustomMessage* m = Messages(i);
    if (!m) throw platform::EWriteError("Stream write error");
    writer.WriteString(m->ClassName());
    m->WriteData(writer);
  }
}

void TKvCustomMessageList::ReadFromReader(TKvReader& reader) {
  // Lives for the whole read, so a batch inside a batch is read while the guards of the outer
  // lists are still in place.
  TKvNestingGuard guard(reader);
  Clear();
  const int32_t count = reader.ReadInteger();
  if (count < 0) throw EReadError(platform::SInvalidStreamFormat);
  for (int32_t i = 0; i < count; ++i) {
    const std::string name = reader.ReadString();
    std::unique_ptr<TKvPersistent> obj = CreateRegisteredObject(name);
    // Checked while obj still owns the object, so one that is not a message is freed when the
    // exception leaves. Items read before the failure stay in the list.
    if (!dynamic_cast<TKvCustomMessage*>(obj.get())) throw EReadError("Class " + name + " not found");
    std::unique_ptr<TKvCustomMessage> item(static_cast<TKvCustomMessage*>(obj.release()));
    item->ReadData(reader);
    // Added after its data is read, so the OnAdd handler sees a filled message.
    Add(std::move(item));
  }
}

// ---- TKvCustomMessage -----------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvCustomMessage, TKvPersistent)

std::span<const TKvPropInfo> TKvCustomMessage::OwnProperties() {
  using M = TKvCustomMessage;
  // Read by ApplyDefaults, WriteProperties and ReadProperties. An entry names the field itself, so
  // RetryTimeout is the stored value and not the result of GetRetryTimeout. GUIDStr is set through
  // SetGUIDStr, which keeps FMsgGUID in step with the text.
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FTag>("Tag", 0),
      KvProp<&M::FMsgNumber>("MsgNumber"),
      KvStrProp<&M::FGUIDStr, &M::SetGUIDStr>("GUIDStr"),
      KvProp<&M::FPriority>("Priority", 2),
      KvProp<&M::FResultCode>("ResultCode", 0),
      KvDateProp<&M::FStartTime>("StartTime"),
      KvDateProp<&M::FCompletedTime>("CompletedTime", 0),
      KvProp<&M::FRetryTimeout>("RetryTimeout", 1000),
      KvProp<&M::FRetryIncremental>("RetryIncremental", true),
      KvProp<&M::FRetryCountMax>("RetryCountMax", 3),
      KvProp<&M::FRetryCount>("RetryCount", 0),
      KvSetProp<&M::FFlowOptions>("FlowOptions", kFlowOptionNames, FlowOpt(moExpectPush) | FlowOpt(moExpectAck)),
      KvProp<&M::FWaitPushTimeout>("WaitPushTimeout", 10000),
      KvProp<&M::FWaitPushAttempts>("WaitPushAttempts", 100),
      KvProp<&M::FProcessOptions>("ProcessOptions", 0),
      KvProp<&M::FDelayBetweenReadAndWrite>("DelayBetweenReadAndWrite", 0),
      KvProp<&M::FAddModuleDelayBeforeWrite>("AddModuleDelayBeforeWrite", 0),
      KvProp<&M::FSequenceNumber>("SequenceNumber", 0),
      KvProp<&M::FTaskNumber>("TaskNumber", 0),
      KvProp<&M::FWaitTimeOnBusyBeforeSendingNextPacket>("WaitTimeOnBusyBeforeSendingNextPacket", 0),
      KvProp<&M::FIPPacketDestination>("IPPacketDestination", 4),
      KvProp<&M::FRetryCustom>("RetryCustom", false),
      KvProp<&M::FUseForwardPID>("UseForwardPID", false),
      KvProp<&M::FForwardCommand>("ForwardCommand", 0),
      KvProp<&M::FForwardTimeout>("ForwardTimeout", 0),
      KvProp<&M::FMIT_DST>("MIT_DST", 0),
      KvProp<&M::FMLEN_DST>("MLEN_DST", 0),
      KvProp<&M::FMIT_SRC>("MIT_SRC", 0),
      KvProp<&M::FMLEN_SRC>("MLEN_SRC", 0),
      KvProp<&M::FForwardSubPID>("ForwardSubPID", 0),
  };
  return props;
}

TKvCustomMessage::TKvCustomMessage()
    : FRoutingDST(std::make_unique<TKvMemoryStream>()), FRoutingSRC(std::make_unique<TKvMemoryStream>()) {
  // Table defaults come first, then the values that differ for each message. A message made only
  // to be filled by Clone or a reader also uses up a number from the counter.
  ApplyDefaults(*this, OwnProperties());
  FMsgNumber = NextMessageNumber();
  NewGUID();
  FStartTime = platform::Now();
}

TKvCustomMessage::~TKvCustomMessage() = default;

void TKvCustomMessage::NewGUID() {
  try {
    SetGUID(platform::CreateGUID());
  } catch (const platform::Exception&) {
    // When no GUID can be made, the binary and text forms are reset together so that they still
    // agree, and the constructor does not fail.
    FMsgGUID = platform::TGUID{};
    FGUIDStr.clear();
  }
}

void TKvCustomMessage::SetGUID(const platform::TGUID& guid) {
  FMsgGUID = guid;
  FGUIDStr = platform::GUIDToString(guid);
}

// Blank text asks for a new GUID, and the text already held changes nothing. Otherwise the
// caller's spelling is kept as it is.
void TKvCustomMessage::SetGUIDStr(const std::string& text) {
  if (platform::Trim(text).empty()) {
    NewGUID();
    return;
  }
  if (text == FGUIDStr) return;
  // Converted before the text is stored: if the conversion throws, both fields keep their old
  // values.
  FMsgGUID = platform::StringToGUID(text);
  FGUIDStr = text;
}

void TKvCustomMessage::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvCustomMessage*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  FTag = s->FTag;
  SetGUID(s->FMsgGUID);
  // Does nothing when the source text equals the form SetGUID has just made; it matters when the
  // source keeps another spelling of its GUID.
  SetGUIDStr(s->FGUIDStr);
  SetMsgNumber(s->GetMsgNumber());
  FPriority = s->FPriority;
  FResultCode = s->FResultCode;
  FStartTime = s->FStartTime;
  FCompletedTime = s->FCompletedTime;
  FRetryTimeout = s->FRetryTimeout;
  FRetryIncremental = s->FRetryIncremental;
  FRetryCountMax = s->FRetryCountMax;
  FRetryCount = s->FRetryCount;
  FWaitPushTimeout = s->FWaitPushTimeout;
  FWaitPushAttempts = s->FWaitPushAttempts;
  FFlowOptions = s->FFlowOptions;
  FProcessOptions = s->FProcessOptions;
  FIPPacketTimeout = s->FIPPacketTimeout;
  FSequenceNumber = s->FSequenceNumber;
  FTaskNumber = s->FTaskNumber;
  FWaitTimeOnBusyBeforeSendingNextPacket = s->FWaitTimeOnBusyBeforeSendingNextPacket;
  FIPPacketDestination = s->FIPPacketDestination;
  FRetryCustom = s->FRetryCustom;
  FUseForwardPID = s->FUseForwardPID;
  FForwardCommand = s->FForwardCommand;
  FForwardTimeout = s->FForwardTimeout;
  FMIT_DST = s->FMIT_DST;
  FMLEN_DST = s->FMLEN_DST;
  FRoutingDST->AppendBytes(*s->FRoutingDST);
  FMIT_SRC = s->FMIT_SRC;
  FMLEN_SRC = s->FMLEN_SRC;
  FRoutingSRC->AppendBytes(*s->FRoutingSRC);
  FForwardSubPID = s->FForwardSubPID;
}

// Builds a new object of the same class by name and fills it with Assign. The copy carries the
// number and GUID of the original, so the two cannot be told apart by these. Null when the
// registry gives no message for the class name.
std::unique_ptr<TKvCustomMessage> TKvCustomMessage::Clone() const {
  std::unique_ptr<TKvPersistent> obj = CreateRegisteredObject(ClassName());
  auto* m = dynamic_cast<TKvCustomMessage*>(obj.get());
  if (!m) return nullptr;
  obj.release();
  std::unique_ptr<TKvCustomMessage> copy(m);
  copy->Assign(*this);
  return copy;
}

std::string TKvCustomMessage::GetResultCodeText(int32_t) const { return {}; }

std::string TKvCustomMessage::GetDescription() const {
  return platform::Format("Class: %s, Msg: %d, Result: %0.8x, FlowOpt: %s", ClassName(), GetMsgNumber(),
                          static_cast<uint32_t>(FResultCode), FlowOptionsToStr(FFlowOptions));
}

// With FRetryCustom the first two waits are fixed and later ones use the stored value: a stored
// 5000 gives 1000, 2000, 5000, 5000. Without it the stored value holds from the start.
uint32_t TKvCustomMessage::GetRetryTimeout() const {
  if (FRetryCustom) {
    if (FRetryCount == 0) return 1000;
    if (FRetryCount == 1) return 2000;
  }
  return FRetryTimeout;
}

// Reads into an existing object, which must already be of the class in the stream, since
// ReadHeader compares the names. Use MessageFromStream when the class is not known beforehand.
void TKvCustomMessage::LoadFromStream(platform::TStream& stream) {
  TKvReader reader(stream);
  reader.ReadSignature();
  ReadData(reader);
}

void TKvCustomMessage::SaveToStream(platform::TStream& stream) {
  TKvWriter writer(stream);
  writer.WriteSignature();
  WriteData(writer);
}

void TKvCustomMessage::WriteHeader(TKvWriter& writer) {
  writer.WriteString(ClassName());
  WriteProperties(writer, *this);
}

void TKvCustomMessage::ReadHeader(TKvReader& reader) {
  // The value kind is tested first, so ReadString runs only when a string really follows.
  if (reader.NextValue() != TValueType::vaString || reader.ReadString() != ClassName())
    throw EReadError(platform::SInvalidStreamFormat);
  ReadProperties(reader, *this);
}

// Tests for an optional section. If the next value is another string, the position is put back, so
// the caller can go on as if nothing had been read.
bool TKvCustomMessage::ReadMarker(TKvReader& reader, std::string_view text) {
  if (reader.AtEnd() || reader.NextValue() != TValueType::vaString) return false;
  const int64_t pos = reader.Position();
  if (reader.ReadString() == text) return true;
  reader.SetPosition(pos);
  return false;
}

void TKvCustomMessage::WriteRouting(TKvWriter& writer) {
  writer.WriteString("MID_DST");
  // The block is written raw, without a length of its own; the reader takes the length from the
  // MLEN_DST property.
  writer.Write(FRoutingDST->Memory(), FRoutingDST->Size());
  writer.WriteString("MID_SRC");
  writer.Write(FRoutingSRC->Memory(), FRoutingSRC->Size());
}

// Needs ReadHeader to have run, since FMLEN_DST and FMLEN_SRC say how many raw bytes follow each
// marker. A block whose marker is absent keeps its content.
void TKvCustomMessage::ReadRouting(TKvReader& reader) {
  const auto readBlock = [&reader](TKvMemoryStream& block, uint8_t length) {
    std::string bytes(length, '\0');
    reader.Read(bytes.data(), length);
    block.Clear();
    block.WriteBuffer(bytes.data(), length);
    block.SetPosition(0);
  };
  if (ReadMarker(reader, "MID_DST")) readBlock(*FRoutingDST, FMLEN_DST);
  if (ReadMarker(reader, "MID_SRC")) readBlock(*FRoutingSRC, FMLEN_SRC);
}

void TKvCustomMessage::WriteData(TKvWriter& writer) {
  const int64_t dst = FRoutingDST->Size(), src = FRoutingSRC->Size();
  if (dst > 255 || src > 255)
    throw platform::EWriteError("Routing block longer than 255 bytes (" + std::to_string(std::max(dst, src)) + ")");
  // Set before WriteHeader, which carries the lengths to the reader: a block of 3 bytes writes
  // MLEN_DST 3, and ReadRouting then takes 3 bytes after "MID_DST". Blocks over 255 bytes do not
  // fit the one-byte field and are refused before anything is written.
  FMLEN_DST = static_cast<uint8_t>(dst);
  FMLEN_SRC = static_cast<uint8_t>(src);
  WriteHeader(writer);
  WriteRouting(writer);
}

void TKvCustomMessage::ReadData(TKvReader& reader) {
  ReadHeader(reader);
  ReadRouting(reader);
}

// ---- Batches ------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvCustomBatchMessage, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvBatchMessage, TKvCustomBatchMessage)

std::span<const TKvPropInfo> TKvCustomBatchMessage::OwnProperties() {
  using M = TKvCustomBatchMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FAllowFailedItems>("AllowFailedItems", false),
  };
  return props;
}

TKvCustomBatchMessage::TKvCustomBatchMessage()
    : FInList(std::make_unique<TKvCustomMessageList>()), FOutList(std::make_unique<TKvCustomMessageList>()) {
  ApplyDefaults(*this, OwnProperties());
  // Added to the table's default options, not set in place of them.
  FFlowOptions |= FlowOpt(moPostWMProgress);
  // Each item that enters IN, whether added, cloned or read from a stream, passes through
  // AttachItem. OUT has no such handler.
  FInList->SetOnAdd([this](TKvCustomMessageList&, TKvCustomMessage& item) { AttachItem(item); });
}

TKvCustomBatchMessage::~TKvCustomBatchMessage() = default;

void TKvCustomBatchMessage::Clear() {
  FInList->Clear();
  FOutList->Clear();
}

TKvCustomMessage* TKvCustomBatchMessage::FindItemByClass(const TKvClassInfo& cls) const {
  for (int32_t i = 0; i < FInList->Count(); ++i)
    if (TKvCustomMessage* m = FInList->Messages(i); m && m->InheritsFrom(cls)) return m;
  return nullptr;
}

int32_t TKvCustomBatchMessage::ItemSent(TKvCustomMessage* item) {
  if (!item) return platform::E_INVALIDARG;
  item->SetSent();
  if (OnItemPrepared) OnItemPrepared(*this, *item);
  return 0;
}

// Moves an item from IN to OUT. An item that is not in IN gives 0 and no event, so completing it a
// second time does no harm.
int32_t TKvCustomBatchMessage::ItemCompleted(TKvCustomMessage* item) {
  if (!item) return platform::E_INVALIDARG;
  if (FInList->IndexOf(item) < 0) return 0;
  // Between leaving IN and entering OUT the item is owned by this variable; the raw pointer stays
  // valid because OUT takes the same object.
  std::unique_ptr<TKvCustomMessage> owned = FInList->ExtractMessage(item);
  // msCompleted takes the place of msSent; the other state bits are kept.
  item->SetState(static_cast<uint8_t>((item->State() & ~msSent) | msCompleted));
  if (FFlowOptions & FlowOpt(moPostWMProgress)) item->SetFlowOptions(item->FlowOptions() | FlowOpt(moPostWMProgress));
  FOutList->Add(std::move(owned));
  if (OnItemProcessed) OnItemProcessed(*this, *item);
  return 0;
}

TKvCustomMessage* TKvCustomBatchMessage::GetNextItem() { return FInList->Count() ? FInList->Messages(0) : nullptr; }

// Moves completed items from the front of IN and stops at the first one that is not completed, so
// OUT keeps the order of IN. With A and C completed but not B, only A moves. The loop ends because
// ItemCompleted takes the first item out of IN.
void TKvCustomBatchMessage::FlushCompleted() {
  while (FInList->Count() > 0) {
    TKvCustomMessage* first = FInList->Messages(0);
    if (!first || !first->IsCompleted()) break;
    ItemCompleted(first);
  }
}

void TKvCustomBatchMessage::SaveToFile(const std::string& fileName) {
  platform::TFileStream file(fileName, platform::fmCreate);
  SaveToStream(file);
}

void TKvCustomBatchMessage::LoadFromFile(const std::string& fileName) {
  platform::TFileStream file(fileName, platform::fmOpenRead);
  LoadFromStream(file);
}

const TKvClassInfo* TKvCustomBatchMessage::FindClassByName(std::string_view name) const { return GetClass(name); }

const TKvClassInfo* TKvCustomBatchMessage::GetClassOf(const TKvPersistent& object) const {
  return GetClass(object.ClassName());
}

bool TKvCustomBatchMessage::IsAllSent() { return (State() & msAllSent) || FInList->Count() == 0; }

// Looks at the last IN item only and does not check the earlier ones; an empty IN gives false.
bool TKvCustomBatchMessage::IsLastItemSent() const {
  const TKvCustomMessage* last = FInList->Count() ? FInList->Messages(FInList->Count() - 1) : nullptr;
  return last && last->IsSent();
}

void TKvCustomBatchMessage::Assign(const TKvPersistent& source) {
  TKvCustomMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvCustomBatchMessage*>(&source);
  if (!s || s == this) return;
  FAllowFailedItems = s->FAllowFailedItems;
  Clear();
  FInList->Assign(*s->FInList);
  FOutList->Assign(*s->FOutList);
}

// Form: header, the class name once more as a marker, IN, then OUT. No routing section is written
// for a batch, and neither is PACK.
void TKvCustomBatchMessage::WriteData(TKvWriter& writer) {
  WriteHeader(writer);
  writer.WriteString(ClassName());
  FInList->WriteToWriter(writer);
  FOutList->WriteToWriter(writer);
}

void TKvCustomBatchMessage::ReadData(TKvReader& reader) {
  ReadHeader(reader);
  // Without the marker both lists stay as they are; with it IN must be read before OUT.
  if (ReadMarker(reader, ClassName())) {
    FInList->ReadFromReader(reader);
    FOutList->ReadFromReader(reader);
  }
}

TKvBatchMessage::TKvBatchMessage() : FPackList(std::make_unique<TPersistentList>()) {}
TKvBatchMessage::~TKvBatchMessage() = default;

void TKvBatchMessage::Clear() {
  // PACK goes first, since it points to IN items that the base call is about to drop.
  FPackList->Clear();
  TKvCustomBatchMessage::Clear();
}

// The base call runs OnItemPrepared before the item is in PACK, so a handler that asks for the
// next item does not yet see this one as sent.
int32_t TKvBatchMessage::ItemSent(TKvCustomMessage* item) {
  const int32_t r = TKvCustomBatchMessage::ItemSent(item);
  if (item) FPackList->Add(item);
  return r;
}

int32_t TKvBatchMessage::ItemCompleted(TKvCustomMessage* item) {
  if (!item) return platform::E_INVALIDARG;
  const int32_t r = TKvCustomBatchMessage::ItemCompleted(item);
  // PACK compares pointers only. It still lists the item while OnItemProcessed runs, and must let
  // go of it afterwards so that GetNextItem does not start from an item in OUT.
  FPackList->Remove(item);
  return r;
}

// Returns the IN item after the one packed last. With IN {A, B, C} and PACK {A, B} that is C; once
// C is packed too, index 3 lies outside the list and the result is null. If PACK is empty or its
// last item is no longer in IN, it starts again at the first.
TKvCustomMessage* TKvBatchMessage::GetNextItem() {
  const TKvCustomMessageList& in = InList();
  if (in.Count() == 0) return nullptr;
  if (FPackList->Count() == 0) return in.Messages(0);
  const int32_t i = in.IndexOf(FPackList->Last());
  if (i < 0) return in.Messages(0);
  return in.Messages(i + 1);
}

bool TKvBatchMessage::IsAllSent() {
  const TKvCustomMessageList& in = InList();
  // Testing the last item is enough as long as items are sent in the order of IN. The result is
  // also stored as a state bit, which the base version reads.
  const bool all = in.Count() == 0 || FPackList->IndexOf(in.Items(in.Count() - 1)) >= 0;
  if (all) SetAllSent();
  return all;
}

std::string TKvBatchMessage::GetDescription() const {
  return TKvCustomBatchMessage::GetDescription() +
         platform::Format(", IN: %d, PACK: %d, OUT: %d", InList().Count(), FPackList->Count(), OutList().Count());
}

void TKvBatchMessage::Assign(const TKvPersistent& source) {
  // Emptied before the base call replaces the IN items, because PACK would otherwise point to
  // items that are gone.
  FPackList->Clear();
  TKvCustomBatchMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvBatchMessage*>(&source);
  if (!s || s == this) return;
  // PACK refers to IN items: point at the copies of the source's packed items.
  for (int32_t i = 0; i < s->FPackList->Count(); ++i) {
    // The source's item is found by its index and the copy at the same index is packed, so the
    // copied IN must keep the order and positions of the source.
    const int32_t at = s->InList().IndexOf(s->FPackList->Items(i));
    if (TKvPersistent* mine = at >= 0 ? InList().Items(at) : nullptr) FPackList->Add(mine);
  }
}

// ---- Result and progress kinds ------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvCustomAssyncResult, TKvCustomMessage)
KV_IMPLEMENT_CLASS(TKvCustomProgress, TKvCustomAssyncResult)
KV_IMPLEMENT_CLASS(TKvCustomBatchProgress, TKvCustomProgress)
KV_IMPLEMENT_CLASS_NOPROPS(TKvBatchTransferProgress, TKvCustomBatchProgress)
KV_IMPLEMENT_CLASS_NOPROPS(TKvBatchProcessProgress, TKvCustomBatchProgress)

std::span<const TKvPropInfo> TKvCustomAssyncResult::OwnProperties() {
  using M = TKvCustomAssyncResult;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FItemMsgNumber>("ItemMsgNumber", 0)};
  return props;
}
TKvCustomAssyncResult::TKvCustomAssyncResult() { ApplyDefaults(*this, OwnProperties()); }
void TKvCustomAssyncResult::Assign(const TKvPersistent& source) {
  TKvCustomMessage::Assign(source);
  if (const auto* s = dynamic_cast<const TKvCustomAssyncResult*>(&source)) FItemMsgNumber = s->FItemMsgNumber;
}

std::span<const TKvPropInfo> TKvCustomProgress::OwnProperties() {
  using M = TKvCustomProgress;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FItemNumber>("ItemNumber", 0),
      KvProp<&M::FItemCount>("ItemCount", 0),
  };
  return props;
}
TKvCustomProgress::TKvCustomProgress() { ApplyDefaults(*this, OwnProperties()); }
void TKvCustomProgress::Assign(const TKvPersistent& source) {
  TKvCustomAssyncResult::Assign(source);
  if (const auto* s = dynamic_cast<const TKvCustomProgress*>(&source)) {
    FItemNumber = s->FItemNumber;
    FItemCount = s->FItemCount;
  }
}

std::span<const TKvPropInfo> TKvCustomBatchProgress::OwnProperties() {
  using M = TKvCustomBatchProgress;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FMessageNumberStart>("MessageNumberStart", 0),
      KvProp<&M::FMessageNumberEnd>("MessageNumberEnd", 0),
  };
  return props;
}
TKvCustomBatchProgress::TKvCustomBatchProgress() { ApplyDefaults(*this, OwnProperties()); }
void TKvCustomBatchProgress::Assign(const TKvPersistent& source) {
  TKvCustomProgress::Assign(source);
  if (const auto* s = dynamic_cast<const TKvCustomBatchProgress*>(&source)) {
    FMessageNumberStart = s->FMessageNumberStart;
    FMessageNumberEnd = s->FMessageNumberEnd;
  }
}

TKvBatchProcessProgress::TKvBatchProcessProgress() : FProcessItems(std::make_unique<TKvCustomMessageList>()) {}
TKvBatchProcessProgress::~TKvBatchProcessProgress() = default;

void TKvBatchProcessProgress::UpdateMessageNumbers() {
  // An empty list keeps the numbers set before. Otherwise the first and last elements must be
  // messages, as both are used without a null check.
  if (FProcessItems->Count() == 0) return;
  FMessageNumberStart = FProcessItems->Messages(0)->GetMsgNumber();
  FMessageNumberEnd = FProcessItems->Messages(FProcessItems->Count() - 1)->GetMsgNumber();
}

std::string TKvBatchProcessProgress::GetDescription() const {
  return platform::Format("%s, PROGRESS { Items.Count=%d, ItemNumber=%d, ItemCount=%d, MsgNumber %d to %d }",
                          TKvCustomBatchProgress::GetDescription(), FProcessItems->Count(), FItemNumber, FItemCount,
                          FMessageNumberStart, FMessageNumberEnd);
}

void TKvBatchProcessProgress::Assign(const TKvPersistent& source) {
  TKvCustomBatchProgress::Assign(source);
  const auto* s = dynamic_cast<const TKvBatchProcessProgress*>(&source);
  if (s && s != this) FProcessItems->Assign(*s->FProcessItems);
}

void TKvBatchProcessProgress::WriteData(TKvWriter& writer) {
  WriteHeader(writer);
  writer.WriteString(ClassName());
  FProcessItems->WriteToWriter(writer);
}

void TKvBatchProcessProgress::ReadData(TKvReader& reader) {
  ReadHeader(reader);
  if (ReadMarker(reader, ClassName())) FProcessItems->ReadFromReader(reader);
}

// ---- Stream message -----------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvStreamMessage, TKvCustomMessage)

std::span<const TKvPropInfo> TKvStreamMessage::OwnProperties() {
  using M = TKvStreamMessage;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FDataSize>("DataSize", 0)};
  return props;
}

TKvStreamMessage::TKvStreamMessage() : FData(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvStreamMessage::~TKvStreamMessage() = default;

// Replaces the content of bytes and returns its length. With no data it returns 0 and leaves bytes
// untouched, so go by the result and not by the size of the vector.
int32_t TKvStreamMessage::GetDataBytes(std::vector<uint8_t>& bytes) const {
  const int64_t n = FData->Size();
  if (n <= 0) return 0;
  bytes.assign(FData->Memory(), FData->Memory() + n);
  return static_cast<int32_t>(n);
}

void TKvStreamMessage::Assign(const TKvPersistent& source) {
  TKvCustomMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvStreamMessage*>(&source);
  if (!s || s == this) return;
  FDataSize = s->FDataSize;
  FData->AppendBytes(*s->FData);
}

void TKvStreamMessage::WriteData(TKvWriter& writer) {
  TKvCustomMessage::WriteData(writer);
  if (FData->Size() > 0x7FFFFFFF) throw platform::EWriteError("Stream write error");
  // Set before the second header is written, as the first one, inside the base call, may still
  // carry an older size. The reader goes through both headers and uses the later value: 5 data
  // bytes give DataSize 5, the class name and then 5 raw bytes.
  FDataSize = static_cast<uint32_t>(FData->Size());
  WriteHeader(writer);
  writer.WriteString(ClassName());
  writer.Write(FData->Memory(), FDataSize);
}

void TKvStreamMessage::ReadData(TKvReader& reader) {
  TKvCustomMessage::ReadData(reader);
  ReadHeader(reader);
  if (ReadMarker(reader, ClassName())) {
    // Tested before SetSize, so a size that the stream cannot fill is refused before memory is
    // taken for it.
    if (FDataSize > reader.Remaining()) throw EReadError(platform::SReadError);
    FData->Clear();
    FData->SetSize(FDataSize);
    reader.Read(FData->Memory(), FDataSize);
    // Rewound so that the next read of the data starts at its first byte.
    FData->SetPosition(0);
  } else if (FDataSize > 0) {
    // A size above 0 without the marker means that the announced data is absent.
    throw EReadError(platform::SReadError);
  }
}

// ---- Base classes of the families ---------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvMonitoringMessage, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvActionMessage, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvConfigMessage, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvNotifyMessage, TKvCustomMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvCancelMessage, TKvCustomMessage)
KV_IMPLEMENT_CLASS(TKvAssyncTaskMessage, TKvActionMessage)

TKvCancelMessage::TKvCancelMessage() { FPriority = 0; }

std::span<const TKvPropInfo> TKvAssyncTaskMessage::OwnProperties() {
  using M = TKvAssyncTaskMessage;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FTaskTimeout>("TaskTimeout", 0),
      KvProp<&M::FTaskSucceeded>("TaskSucceeded", false),
      KvStrProp<&M::FErrorText>("ErrorText", ""),
      KvProp<&M::FErrorCode>("ErrorCode", 0),
  };
  return props;
}

TKvAssyncTaskMessage::TKvAssyncTaskMessage() { ApplyDefaults(*this, OwnProperties()); }

void TKvAssyncTaskMessage::Assign(const TKvPersistent& source) {
  TKvActionMessage::Assign(source);
  const auto* s = dynamic_cast<const TKvAssyncTaskMessage*>(&source);
  if (!s || s == this) return;
  FTaskTimeout = s->FTaskTimeout;
  FTaskSucceeded = s->FTaskSucceeded;
  FErrorText = s->FErrorText;
  FErrorCode = s->FErrorCode;
}

// Appends to out and keeps what is already there. The entries are pointers to the static class
// descriptions, so nothing has to be freed.
void AddCoreMessageClasses(std::vector<const TKvClassInfo*>& out) {
  const TKvClassInfo* classes[] = {
      &TKvCustomMessage::StaticClass(),       &TKvCustomMessageList::StaticClass(),
      &TKvCustomAssyncResult::StaticClass(),  &TKvCustomProgress::StaticClass(),
      &TKvCustomBatchProgress::StaticClass(), &TKvBatchTransferProgress::StaticClass(),
      &TKvBatchProcessProgress::StaticClass(), &TKvMonitoringMessage::StaticClass(),
      &TKvActionMessage::StaticClass(),       &TKvConfigMessage::StaticClass(),
      &TKvBatchMessage::StaticClass(),        &TKvCancelMessage::StaticClass(),
      &TKvAssyncTaskMessage::StaticClass(),   &TKvNotifyMessage::StaticClass(),
      &TKvStreamMessage::StaticClass(),
  };
  out.insert(out.end(), std::begin(classes), std::end(classes));
}

// ---- The byte form at the library boundary --------------------------------------------

platform::HRESULT MessageToStream(TKvCustomMessage* message, platform::TStream* stream) {
  if (!message || !stream) return platform::E_FAIL;
  // Old content is dropped, so a shorter message leaves no bytes of a longer one behind.
  stream->SetSize(0);
  stream->SetPosition(0);
  try {
    TKvWriter writer(*stream);
    writer.WriteSignature();
    writer.WriteString(message->ClassName());
    message->WriteData(writer);
  } catch (...) {
    // The stream is rewound on failure too, but what was written up to then stays in it; the
    // exception goes on to the caller.
    stream->SetPosition(0);
    throw;
  }
  stream->SetPosition(0);
  return platform::S_OK;
}

platform::HRESULT MessageFromStream(std::unique_ptr<TKvCustomMessage>& message, platform::TStream* stream) {
  // Reset first, so that after E_FAIL the caller never holds the message of an earlier call.
  message.reset();
  if (!stream || stream->Size() == 0) return platform::E_FAIL;
  stream->SetPosition(0);
  TKvReader reader(*stream);
  reader.ReadSignature();
  const std::string name = reader.ReadString();
  std::unique_ptr<TKvPersistent> obj = CreateRegisteredObject(name);
  if (!dynamic_cast<TKvCustomMessage*>(obj.get())) return platform::E_FAIL;
  // The message is handed over before its data is read. If ReadData throws, the caller's pointer
  // holds an object that is filled only in part.
  message.reset(static_cast<TKvCustomMessage*>(obj.release()));
  message->ReadData(reader);
  return platform::S_OK;
}

// ---- Utilities ------------------------------------------------------------------------

TKvCustomMessage* GetBatchRoot(TKvCustomMessage* message) {
  if (message && message->ParentBatch()) return message->ParentBatch();
  return message;
}

TKvBatchMessage* GetBatchMessage(TKvCustomMessage* message) {
  if (!message) return nullptr;
  if (auto* b = dynamic_cast<TKvBatchMessage*>(message)) return b;
  // The parent may be null or another batch class; both give null.
  return dynamic_cast<TKvBatchMessage*>(message->ParentBatch());
}

TKvCustomMessage* GetCurrentBatchItem(TKvCustomMessage* message) {
  // An empty batch gives null here, whereas MsgOrItem of a holder gives the batch itself. A
  // message that is no batch comes back unchanged.
  if (auto* b = dynamic_cast<TKvCustomBatchMessage*>(message))
    return b->InList().Count() ? b->InList().Messages(0) : nullptr;
  return message;
}

bool IsObjectOfClass(const TKvPersistent* object, const TKvClassInfo& cls) {
  return object && object->InheritsFrom(cls);
}

std::unique_ptr<TKvCustomMessage> CloneMessage(const TKvPersistent* object) {
  const auto* m = dynamic_cast<const TKvCustomMessage*>(object);
  return m ? m->Clone() : nullptr;
}

// Two characters are read as a hexadecimal number: "1F" gives 1 * 16 + 15 = 31. For any other
// length the digit values are added up, so "A" gives 10 and an empty text 0. A character that is
// not a hexadecimal digit counts as 0 and raises no error.
uint8_t HexTextToByte(std::string_view text) {
  const auto digit = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
  };
  if (text.size() == 2) return static_cast<uint8_t>(digit(text[0]) * 16 + digit(text[1]));
  unsigned sum = 0;
  for (const char c : text) sum += digit(c);
  return static_cast<uint8_t>(sum);
}

}  // namespace netmoor
