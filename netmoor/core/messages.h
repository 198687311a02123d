// The message model: TKvCustomMessage and its list, batch, stream, result and
// progress kinds, the message counter, and the byte form of messages
// (MessageToStream / MessageFromStream, file form, list form).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/persistent.h"
#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/streams.h"

namespace netmoor {

// ---- Flow options -------------------------------------------------------------

enum TKvMessageFlowOption : uint8_t {
  moExpectPush = 0,
  moExpectAck = 1,
  moEncryptedPID = 2,
  moNotifyOnACK = 3,
  moNotifyOnPUSH = 4,
  moPreemptiveRead = 5,
  moAssyncTransfer = 6,
  moResetHeartBeat = 7,
  moPostWMProgress = 8,
};
// Set of TKvMessageFlowOption: bit n = option n.
using TKvMessageFlowOptions = uint16_t;
constexpr TKvMessageFlowOptions FlowOpt(TKvMessageFlowOption o) { return static_cast<TKvMessageFlowOptions>(1u << o); }

// "[moExpectPush+moExpectAck]" style text of the five named options.
std::string FlowOptionsToStr(TKvMessageFlowOptions options);

// ---- Message counter ----------------------------------------------------------

// Increments the counter and returns the new value, skipping 0xFFFFFFFF.
uint32_t NextMessageNumber();
// Sets the counter (the next number is value + 1, skipping 0xFFFFFFFF).
void SetMessageCounter(uint32_t value);

// ---- Lists ----------------------------------------------------------------------

enum class TListNotification : uint8_t { lnAdded = 0, lnExtracted = 1, lnDeleted = 2 };
enum class TListAssignOp : uint8_t { laCopy, laAnd, laOr, laXor, laSrcUnique, laDestUnique };

// A list of references, assignable as a persistent object. Reading outside
// 0..Count-1 gives nullptr.
class TPersistentList : public TKvPersistent {
  KV_DECLARE_CLASS(TPersistentList)
 public:
  static constexpr int32_t MaxListSize = 0x7FFFFFF;

  TPersistentList() = default;
  ~TPersistentList() override;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t Capacity() const { return FCapacity; }
  // Raise EListError "List capacity out of bounds (%d)" / "List count out of bounds (%d)".
  void SetCapacity(int32_t capacity);
  void SetCount(int32_t count);
  TKvPersistent* Items(int32_t index) const;
  TKvPersistent* First() const { return Items(0); }
  TKvPersistent* Last() const { return Items(Count() - 1); }
  int32_t IndexOf(const TKvPersistent* item) const;
  int32_t Add(TKvPersistent* item);
  // Raises EListError "List index out of bounds (%d)" outside 0..Count.
  void Insert(int32_t index, TKvPersistent* item);
  // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  void Delete(int32_t index);
  int32_t Remove(TKvPersistent* item);
  // Removes the item without the deleted notification; nullptr when absent.
  TKvPersistent* Extract(TKvPersistent* item);
  virtual void Clear();
  // Combines with Source (and Second, when given: this list first becomes a copy of Source).
  void Assign(const TPersistentList& source, TListAssignOp op, const TPersistentList* second = nullptr);
  void Assign(const TKvPersistent& source) override;

 protected:
  virtual void Grow();
  virtual void Notify(TKvPersistent* item, TListNotification action);
  [[noreturn]] virtual void Error(const std::string& message, int64_t data);

 private:
  void AssignOp(const TPersistentList& source, TListAssignOp op);
  std::vector<TKvPersistent*> FItems;
  int32_t FCapacity = 0;
};

// A TPersistentList that frees deleted items (not extracted ones) when owning.
class TPersistentObjectList : public TPersistentList {
  KV_DECLARE_CLASS(TPersistentObjectList)
 public:
  explicit TPersistentObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
  ~TPersistentObjectList() override;
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool owns) { FOwnsObjects = owns; }

 protected:
  void Notify(TKvPersistent* item, TListNotification action) override;

 private:
  bool FOwnsObjects;
};

class TKvCustomMessage;
class TKvCustomBatchMessage;

// An owning list of messages.
class TKvCustomMessageList : public TPersistentObjectList {
  KV_DECLARE_CLASS(TKvCustomMessageList)
 public:
  using TOnAdd = std::function<void(TKvCustomMessageList&, TKvCustomMessage&)>;

  TKvCustomMessageList() : TPersistentObjectList(true) {}
  TKvCustomMessage* Messages(int32_t index) const;
  int32_t Add(std::unique_ptr<TKvCustomMessage> message);
  std::unique_ptr<TKvCustomMessage> ExtractMessage(TKvCustomMessage* message);
  void SetOnAdd(TOnAdd onAdd) { FOnAdd = std::move(onAdd); }
  // From another message list: clears, then adds a registered-class copy of
  // each source message (messages of unregistered classes are skipped).
  void Assign(const TKvPersistent& source) override;

  // The list form: the count as an integer, then per item its class name and
  // its data form. An unknown class raises EReadError "Class %s not found".
  virtual void ReadFromReader(TKvReader& reader);
  virtual void WriteToWriter(TKvWriter& writer) const;

 private:
  TOnAdd FOnAdd;
};

// ---- TKvCustomMessage -------------------------------------------------------------

// A published property: getter Name(), setter SetName(), field FName.
#define KV_MSG_PROPERTY(Type, Name, Init)          \
 public:                                           \
  Type Name() const { return F##Name; }            \
  void Set##Name(Type value) { F##Name = value; }  \
                                                   \
 protected:                                        \
  Type F##Name = Init;

class TKvCustomMessage : public TKvPersistent {
  KV_DECLARE_CLASS(TKvCustomMessage)
  KV_MSG_PROPERTY(int32_t, Tag, 0)
  KV_MSG_PROPERTY(uint8_t, Priority, 2)
  KV_MSG_PROPERTY(int32_t, ResultCode, 0)
  KV_MSG_PROPERTY(double, StartTime, 0)
  KV_MSG_PROPERTY(double, CompletedTime, 0)
  KV_MSG_PROPERTY(uint32_t, RetryTimeout, 1000)
  KV_MSG_PROPERTY(bool, RetryIncremental, true)
  KV_MSG_PROPERTY(uint32_t, RetryCountMax, 3)
  KV_MSG_PROPERTY(uint32_t, RetryCount, 0)
  KV_MSG_PROPERTY(TKvMessageFlowOptions, FlowOptions, 0)
  KV_MSG_PROPERTY(uint32_t, WaitPushTimeout, 10000)
  KV_MSG_PROPERTY(uint32_t, WaitPushAttempts, 100)
  KV_MSG_PROPERTY(int32_t, ProcessOptions, 0)
  KV_MSG_PROPERTY(int32_t, DelayBetweenReadAndWrite, 0)
  KV_MSG_PROPERTY(int32_t, AddModuleDelayBeforeWrite, 0)
  KV_MSG_PROPERTY(uint32_t, SequenceNumber, 0)
  KV_MSG_PROPERTY(uint32_t, TaskNumber, 0)
  KV_MSG_PROPERTY(uint32_t, WaitTimeOnBusyBeforeSendingNextPacket, 0)
  KV_MSG_PROPERTY(uint8_t, IPPacketDestination, 4)
  KV_MSG_PROPERTY(bool, RetryCustom, false)
  KV_MSG_PROPERTY(bool, UseForwardPID, false)
  KV_MSG_PROPERTY(uint8_t, ForwardCommand, 0)
  KV_MSG_PROPERTY(uint8_t, ForwardTimeout, 0)
  KV_MSG_PROPERTY(uint8_t, MIT_DST, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN_DST, 0)
  KV_MSG_PROPERTY(uint8_t, MIT_SRC, 0)
  KV_MSG_PROPERTY(uint8_t, MLEN_SRC, 0)
  KV_MSG_PROPERTY(uint16_t, ForwardSubPID, 0)
  KV_MSG_PROPERTY(int32_t, PreemptiveStep, 0)
  KV_MSG_PROPERTY(int32_t, IPPacketTimeout, 0)

 public:
  // State bits.
  static constexpr uint8_t msContinuing = 1 << 2, msSent = 1 << 3, msAssync = 1 << 4, msCompleted = 1 << 5,
                           msAllSent = 1 << 6;

  // Defaults, a new message number, GUID and start time, empty routing blocks.
  TKvCustomMessage();
  ~TKvCustomMessage() override;

  uint32_t MsgNumber() const { return GetMsgNumber(); }
  virtual void SetMsgNumber(uint32_t number) { FMsgNumber = number; }
  virtual uint32_t GetMsgNumber() const { return FMsgNumber; }
  const std::string& GUIDStr() const { return FGUIDStr; }
  // Empty after trimming: a new GUID; another text: parsed into MsgGUID and
  // stored (a malformed text raises EConvertError); the same text: nothing.
  void SetGUIDStr(const std::string& text);
  const platform::TGUID& MsgGUID() const { return FMsgGUID; }
  virtual void SetGUID(const platform::TGUID& guid);
  // A fresh GUID (the zero GUID and an empty GUIDStr when none can be made).
  void NewGUID();

  TKvMemoryStream& RoutingDST() { return *FRoutingDST; }
  TKvMemoryStream& RoutingSRC() { return *FRoutingSRC; }
  const TKvMemoryStream& RoutingDST() const { return *FRoutingDST; }
  const TKvMemoryStream& RoutingSRC() const { return *FRoutingSRC; }
  TKvCustomBatchMessage* ParentBatch() const { return FParentBatch; }
  void SetParentBatch(TKvCustomBatchMessage* batch) { FParentBatch = batch; }
  uint8_t State() const { return FState; }
  void SetState(uint8_t state) { FState = state; }
  std::string GetClassName() const { return std::string(ClassName()); }

  void Assign(const TKvPersistent& source) override;
  // A registered-class instance assigned from this one; nullptr when the class is not registered.
  virtual std::unique_ptr<TKvCustomMessage> Clone() const;
  virtual std::string GetResultCodeText(int32_t code) const;
  virtual bool CanRetry() const { return FRetryCountMax != 0 && FRetryCount < FRetryCountMax; }
  virtual std::string GetDescription() const;
  virtual bool IsExpectAck() const { return (FFlowOptions & FlowOpt(moExpectAck)) != 0; }
  virtual bool IsExpectPush() const { return (FFlowOptions & FlowOpt(moExpectPush)) != 0; }
  virtual bool ExpectsReply() const { return IsExpectAck() || IsExpectPush(); }
  virtual bool ExpectsReplyFlags() const {
    return (FFlowOptions & (FlowOpt(moExpectAck) | FlowOpt(moExpectPush))) != 0;
  }
  virtual bool IsAssync() const { return FState & msAssync; }
  virtual bool IsCompleted() const { return FState & msCompleted; }
  virtual void SetCompleted() { FState |= msCompleted; }
  // RetryCustom: 1000 ms for RetryCount 0, 2000 for 1, else RetryTimeout.
  virtual uint32_t GetRetryTimeout() const;
  virtual bool IsSent() const { return FState & msSent; }
  virtual void SetSent() { FState |= msSent; }
  virtual bool IsContinuing() const { return FState & msContinuing; }
  virtual void SetContinuing() { FState |= msContinuing; }
  // The file form ("TPF0", then the data form) at the stream's position.
  virtual void LoadFromStream(platform::TStream& stream);
  virtual void SaveToStream(platform::TStream& stream);
  // The data form. Writing refuses a routing block over 255 bytes
  // (EWriteError); reading raises EReadError on bad input.
  virtual void ReadData(TKvReader& reader);
  virtual void WriteData(TKvWriter& writer);

 protected:
  // Class name (exactly this class's, else EReadError "Invalid stream format") and property list.
  void ReadHeader(TKvReader& reader);
  void WriteHeader(TKvWriter& writer);
  // True (and consumed) when the next value is the string `text`; otherwise
  // the reader stays where it was. False at the end of the stream.
  static bool ReadMarker(TKvReader& reader, std::string_view text);
  void WriteRouting(TKvWriter& writer);
  void ReadRouting(TKvReader& reader);

 private:
  uint32_t FMsgNumber = 0;
  std::string FGUIDStr;
  platform::TGUID FMsgGUID{};
  std::unique_ptr<TKvMemoryStream> FRoutingDST;
  std::unique_ptr<TKvMemoryStream> FRoutingSRC;
  TKvCustomBatchMessage* FParentBatch = nullptr;
  uint8_t FState = 0;
};

// ---- Batches -------------------------------------------------------------------

class TKvCustomBatchMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvCustomBatchMessage)
  KV_MSG_PROPERTY(bool, AllowFailedItems, false)

 public:
  using TItemEvent = std::function<void(TKvCustomBatchMessage&, TKvCustomMessage&)>;

  TKvCustomBatchMessage();
  ~TKvCustomBatchMessage() override;

  TKvCustomMessageList& InList() { return *FInList; }
  TKvCustomMessageList& OutList() { return *FOutList; }
  const TKvCustomMessageList& InList() const { return *FInList; }
  const TKvCustomMessageList& OutList() const { return *FOutList; }
  TItemEvent OnItemPrepared;
  TItemEvent OnItemProcessed;

  virtual void Clear();
  virtual TKvCustomMessage* FindItemByClass(const TKvClassInfo& cls) const;
  virtual int32_t ItemSent(TKvCustomMessage* item);
  virtual int32_t ItemCompleted(TKvCustomMessage* item);
  virtual TKvCustomMessage* GetNextItem();
  virtual void FlushCompleted();
  virtual void SaveToFile(const std::string& fileName);
  virtual void LoadFromFile(const std::string& fileName);
  virtual const TKvClassInfo* FindClassByName(std::string_view name) const;
  virtual const TKvClassInfo* GetClassOf(const TKvPersistent& object) const;
  virtual bool IsAllSent();
  virtual void SetAllSent() { SetState(State() | msAllSent); }
  virtual bool IsLastItemSent() const;

  bool IsCompleted() const override { return FInList->Count() == 0; }
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  void AttachItem(TKvCustomMessage& item) { item.SetParentBatch(this); }
  std::unique_ptr<TKvCustomMessageList> FInList;
  std::unique_ptr<TKvCustomMessageList> FOutList;
};

class TKvBatchMessage : public TKvCustomBatchMessage {
  KV_DECLARE_CLASS(TKvBatchMessage)
 public:
  TKvBatchMessage();
  ~TKvBatchMessage() override;
  // Items sent and not yet completed; not owned.
  TPersistentList& PackList() { return *FPackList; }
  const TPersistentList& PackList() const { return *FPackList; }

  void Clear() override;
  int32_t ItemSent(TKvCustomMessage* item) override;
  int32_t ItemCompleted(TKvCustomMessage* item) override;
  TKvCustomMessage* GetNextItem() override;
  bool IsAllSent() override;
  bool IsCompleted() const override { return InList().Count() == 0 && FPackList->Count() == 0; }
  std::string GetDescription() const override;
  void Assign(const TKvPersistent& source) override;

 private:
  std::unique_ptr<TPersistentList> FPackList;
};

// ---- Result and progress kinds ------------------------------------------------------

class TKvCustomAssyncResult : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvCustomAssyncResult)
  KV_MSG_PROPERTY(uint32_t, ItemMsgNumber, 0)
 public:
  TKvCustomAssyncResult();
  void Assign(const TKvPersistent& source) override;
};

class TKvCustomProgress : public TKvCustomAssyncResult {
  KV_DECLARE_CLASS(TKvCustomProgress)
  KV_MSG_PROPERTY(uint32_t, ItemNumber, 0)
  KV_MSG_PROPERTY(uint32_t, ItemCount, 0)
 public:
  TKvCustomProgress();
  void Assign(const TKvPersistent& source) override;
};

class TKvCustomBatchProgress : public TKvCustomProgress {
  KV_DECLARE_CLASS(TKvCustomBatchProgress)
  KV_MSG_PROPERTY(uint32_t, MessageNumberStart, 0)
  KV_MSG_PROPERTY(uint32_t, MessageNumberEnd, 0)
 public:
  TKvCustomBatchProgress();
  void Assign(const TKvPersistent& source) override;
};

class TKvBatchTransferProgress : public TKvCustomBatchProgress {
  KV_DECLARE_CLASS(TKvBatchTransferProgress)
};

class TKvBatchProcessProgress : public TKvCustomBatchProgress {
  KV_DECLARE_CLASS(TKvBatchProcessProgress)
 public:
  TKvBatchProcessProgress();
  ~TKvBatchProcessProgress() override;
  TKvCustomMessageList& ProcessItems() { return *FProcessItems; }
  const TKvCustomMessageList& ProcessItems() const { return *FProcessItems; }
  // MessageNumberStart/End := MsgNumber of the first/last item (nothing when empty).
  void UpdateMessageNumbers();
  std::string GetDescription() const override;
  void Assign(const TKvPersistent& source) override;
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvCustomMessageList> FProcessItems;
};

// ---- Stream message ----------------------------------------------------------------

class TKvStreamMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvStreamMessage)
  KV_MSG_PROPERTY(uint32_t, DataSize, 0)
 public:
  TKvStreamMessage();
  ~TKvStreamMessage() override;
  TKvMemoryStream& Data() { return *FData; }
  const TKvMemoryStream& Data() const { return *FData; }
  // Copy of Data; returns its length.
  int32_t GetDataBytes(std::vector<uint8_t>& bytes) const;
  void Assign(const TKvPersistent& source) override;
  // Base form, class name and property list again, the class name, then the bytes.
  // Reading refuses a DataSize above 0 without its bytes.
  void ReadData(TKvReader& reader) override;
  void WriteData(TKvWriter& writer) override;

 private:
  std::unique_ptr<TKvMemoryStream> FData;
};

// ---- Base classes of the families ------------------------------------------------------

class TKvMonitoringMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvMonitoringMessage)
};
class TKvActionMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvActionMessage)
};
class TKvConfigMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvConfigMessage)
};
class TKvNotifyMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvNotifyMessage)
};
class TKvCancelMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TKvCancelMessage)
 public:
  TKvCancelMessage();
};

class TKvAssyncTaskMessage : public TKvActionMessage {
  KV_DECLARE_CLASS(TKvAssyncTaskMessage)
  KV_MSG_PROPERTY(int32_t, TaskTimeout, 0)
  KV_MSG_PROPERTY(bool, TaskSucceeded, false)
  KV_MSG_PROPERTY(int32_t, ErrorCode, 0)
 public:
  TKvAssyncTaskMessage();
  const std::string& ErrorText() const { return FErrorText; }
  void SetErrorText(const std::string& text) { FErrorText = text; }
  void Assign(const TKvPersistent& source) override;

 protected:
  std::string FErrorText;
};

// ---- The byte form at the library boundary ------------------------------------------------

// Nil message or stream: E_FAIL. Otherwise empties the stream, writes "TPF0",
// the class name and the data form, rewinds and gives S_OK. An exception while
// writing leaves the stream rewound and passes on.
platform::HRESULT MessageToStream(TKvCustomMessage* message, platform::TStream* stream);
// Frees what `message` holds first. Nil or empty stream, an unknown class or
// a class that is no message: E_FAIL. A bad signature raises EReadError
// "Invalid stream format"; other read errors pass on with the half-read
// object left in `message`.
platform::HRESULT MessageFromStream(std::unique_ptr<TKvCustomMessage>& message, platform::TStream* stream);

// Registers nothing; adds this unit's classes (in registration order) to `out`.
void AddCoreMessageClasses(std::vector<const TKvClassInfo*>& out);

// ---- Utilities ----------------------------------------------------------------------------

TKvCustomMessage* GetBatchRoot(TKvCustomMessage* message);
TKvBatchMessage* GetBatchMessage(TKvCustomMessage* message);
TKvCustomMessage* GetCurrentBatchItem(TKvCustomMessage* message);
bool IsObjectOfClass(const TKvPersistent* object, const TKvClassInfo& cls);
std::unique_ptr<TKvCustomMessage> CloneMessage(const TKvPersistent* object);
constexpr bool IsAnswerByteOk(uint8_t b) { return (b & 0x80) == 0; }
constexpr int32_t MakePIDResult(uint32_t pid, uint8_t b) {
  return static_cast<int32_t>((b & 0x80) ? (((pid & 0xFFFF) << 8) | 0x82000000u | (b & 0x7Fu))
                                         : (((pid & 0xFFFF) << 8) | 0x02000000u | b));
}
// Low byte of code - base, with bit 7 set when code < base.
constexpr uint8_t ResultCodeToAnswerByte(int32_t code, int32_t base) {
  const uint8_t b = static_cast<uint8_t>(static_cast<uint32_t>(code) - static_cast<uint32_t>(base));
  return code < base ? static_cast<uint8_t>(b | 0x80) : b;
}
constexpr uint32_t SetBit(uint32_t value, uint8_t bit, bool on = true) {
  return bit >= 32 ? value : (on ? value | (1u << bit) : value & ~(1u << bit));
}
constexpr bool IsBitSet(uint32_t value, uint8_t bit) { return bit < 32 && ((value >> bit) & 1u); }
constexpr uint8_t LowNibble(uint8_t value) { return value & 0x0F; }
// Two characters: first digit * 16 + second; one: its digit; longer: the sum
// of the digits; non-hex characters count 0.
uint8_t HexTextToByte(std::string_view text);

}  // namespace netmoor
