#include "netmoor/pids/pid0020.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

// ---- Items and collections ------------------------------------------------------------------------

// An item copies its own properties from an item of its class, else the
// default refusal.
#define KV_PID0020_ITEM(Cls, ...)                                         \
  KV_IMPLEMENT_CLASS(Cls, TKvCollectionItem)                             \
  Cls::Cls() { ApplyDefaults(*this, OwnProperties()); }                  \
  std::span<const TKvPropInfo> Cls::OwnProperties() {                    \
    using M = Cls;                                                       \
    static constexpr TKvPropInfo props[] = {__VA_ARGS__};                \
    return props;                                                        \
  }                                                                      \
  void Cls::Assign(const TKvPersistent& source) {                        \
    const auto* s = dynamic_cast<const Cls*>(&source);                   \
    if (!s) return TKvCollectionItem::Assign(source);                    \
    if (s != this) CopyProperties(*this, *s, OwnProperties());           \
  }

KV_PID0020_ITEM(TKvPID0020_Message_BankInfo_Item, KvProp<&M::FBankID>("BankID", 1),
                KvProp<&M::FBankLowerID>("BankLowerID", 0xFFFFFFFFu),
                KvProp<&M::FBankUpperID>("BankUpperID", 0xFFFFFFFFu), KvProp<&M::FBankEventCount>("BankEventCount", 0),
                KvProp<&M::FBankResult>("BankResult", 0))

KV_IMPLEMENT_CLASS(TKvPID0020_Message_BufferedEvents_Item, TKvCollectionStreamItem)
TKvPID0020_Message_BufferedEvents_Item::TKvPID0020_Message_BufferedEvents_Item() {
  ApplyDefaults(*this, OwnProperties());
}
std::span<const TKvPropInfo> TKvPID0020_Message_BufferedEvents_Item::OwnProperties() {
  using M = TKvPID0020_Message_BufferedEvents_Item;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FBankID>("BankID", 1), KvProp<&M::FEventID>("EventID", 0)};
  return props;
}
void TKvPID0020_Message_BufferedEvents_Item::Assign(const TKvPersistent& source) {
  // The stream item copies the event's bytes, or falls back to the default.
  TKvCollectionStreamItem::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0020_Message_BufferedEvents_Item*>(&source);
  if (s && s != this) CopyProperties(*this, *s, OwnProperties());
}

KV_PID0020_ITEM(TKvPID0020_Message_RegisterLiveEvents_Item, KvProp<&M::FBankID>("BankID", 1),
                KvProp<&M::FBankAction>("BankAction", 0), KvProp<&M::FBankResult>("BankResult", 0))
#undef KV_PID0020_ITEM

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0020_Message_BankInfo_Items, TKvCollection)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0020_Message_BufferedEvents_Items, TKvCollection)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0020_Message_RegisterLiveEvents_Items, TKvCollection)

// ---- Messages ---------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0020_Message, TKvCustomMessage)

std::string PID0020ResultCodeToStr(uint32_t code) {
  switch (code) {
    case E_PID0020_RESULT_FAILURE: return "E_PID0020_RESULT_FAILURE";
    case E_PID0020_NO_EVENTS: return "E_PID0020_NO_EVENTS";
    case E_PID0020_INVALID_COMMAND: return "E_PID0020_INVALID_COMMAND";
    default: return {};
  }
}

std::string TKvPID0020_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0020ResultCodeToStr, code, *this);
}

// A message that owns one collection: constructor, destructor, table and Assign.
#define KV_PID0020_BANKS_MESSAGE(Cls, Items, Field, Name, Setup)                   \
  KV_IMPLEMENT_CLASS(Cls, TKvPID0020_Message)                                    \
  Cls::Cls() : Field(std::make_unique<Items>()) {                                \
    ApplyDefaults(*this, OwnProperties());                                       \
    Setup;                                                                       \
  }                                                                              \
  Cls::~Cls() = default;                                                         \
  std::span<const TKvPropInfo> Cls::OwnProperties() {                            \
    using M = Cls;                                                               \
    static constexpr TKvPropInfo props[] = {KvObjProp<&M::Field>(Name)};         \
    return props;                                                                \
  }                                                                              \
  void Cls::Assign(const TKvPersistent& source) {                                \
    TKvPID0020_Message::Assign(source);                                          \
    const auto* s = dynamic_cast<const Cls*>(&source);                           \
    if (s && s != this) Field->Assign(*s->Field);                                \
  }

KV_PID0020_BANKS_MESSAGE(TKvPID0020_Message_RequestBuffered, TKvPID0020_Message_BankInfo_Items, FBanks, "Banks",
                         SetState(State() | msAssync))
KV_PID0020_BANKS_MESSAGE(TKvPID0020_Message_FirstSyncZero, TKvPID0020_Message_BankInfo_Items, FBanks, "Banks", )
KV_PID0020_BANKS_MESSAGE(TKvPID0020_Message_RegisterLiveEvents, TKvPID0020_Message_RegisterLiveEvents_Items, FBanks,
                         "Banks", )
#undef KV_PID0020_BANKS_MESSAGE

KV_IMPLEMENT_CLASS(TKvPID0020_Message_BufferedEvents, TKvPID0020_Message)
TKvPID0020_Message_BufferedEvents::TKvPID0020_Message_BufferedEvents()
    : FEvents(std::make_unique<TKvPID0020_Message_BufferedEvents_Items>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0020_Message_BufferedEvents::~TKvPID0020_Message_BufferedEvents() = default;
std::span<const TKvPropInfo> TKvPID0020_Message_BufferedEvents::OwnProperties() {
  using M = TKvPID0020_Message_BufferedEvents;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FParentMsgNumber>("ParentMsgNumber", 0), KvObjProp<&M::FEvents>("Events"),
      KvProp<&M::FPanelLowerID>("PanelLowerID", 0), KvProp<&M::FPanelUpperID>("PanelUpperID", 0)};
  return props;
}
void TKvPID0020_Message_BufferedEvents::Assign(const TKvPersistent& source) {
  TKvPID0020_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0020_Message_BufferedEvents*>(&source);
  if (!s || s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FEvents->Assign(*s->FEvents);
}

// ---- Handler -----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTrace = FamilyTrace(0x0020);

// Fixes the length field of a command once its entries are written.
void FinishCommand(TKvMemoryStream& w) {
  const int64_t size = w.Size();
  w.Memory()[1] = static_cast<uint8_t>(size);
  w.Memory()[2] = static_cast<uint8_t>(size >> 8);
  w.SetPosition(0);
}

void StartCommand(TKvMemoryStream& w, uint8_t command, int32_t banks) {
  w.Clear();
  w.WriteByte(command);
  w.WriteWord(kPID0020Header);
  w.WriteByte(static_cast<uint8_t>(banks));
}

}  // namespace

TPID0020_EventControl::TPID0020_EventControl(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x0020;
  CurrentPID = 0x0020;
}

uint32_t TPID0020_EventControl::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = WorkStream();
  if (auto* m = dynamic_cast<TKvPID0020_Message_RequestBuffered*>(message)) {
    StartCommand(w, kPID0020RequestBuffered, m->Banks().Count());
    for (int32_t i = 0; i < m->Banks().Count(); ++i) {
      const auto* b = m->Banks().Item(i);
      w.WriteByte(b->BankID());
      w.WriteDWord(b->BankLowerID());
      w.WriteDWord(b->BankUpperID());
      w.WriteDWord(b->BankEventCount());
    }
  } else if (auto* m = dynamic_cast<TKvPID0020_Message_FirstSyncZero*>(message)) {
    StartCommand(w, kPID0020FirstSyncZero, m->Banks().Count());
    for (int32_t i = 0; i < m->Banks().Count(); ++i) {
      const auto* b = m->Banks().Item(i);
      w.WriteByte(b->BankID());
      w.WriteDWord(b->BankLowerID());
      w.WriteDWord(b->BankUpperID());
    }
  } else if (auto* m = dynamic_cast<TKvPID0020_Message_RegisterLiveEvents*>(message)) {
    if (m->Banks().Count() == 0) m->SetResultCode(static_cast<int32_t>(E_PID0020_NO_BANKS));
    StartCommand(w, kPID0020RegisterLive, m->Banks().Count());
    for (int32_t i = 0; i < m->Banks().Count(); ++i) {
      const auto* b = m->Banks().Item(i);
      w.WriteByte(b->BankID());
      w.WriteByte(b->BankAction());
    }
  } else {
    return E_CN_STACK_INVALID_COMMAND;
  }
  // The length travels in 16 bits: a longer command is refused, not cut.
  if (w.Size() > 0xFFFF) {
    DebugLogFmt(kTrace, "TPID0020_EventControl.Prepare: command of %d bytes too long", static_cast<int32_t>(w.Size()));
    w.Clear();
    return E_CN_INVALID_PROPERTY;
  }
  FinishCommand(w);
  return platform::S_OK;
}

uint32_t TPID0020_EventControl::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || stream->Size() == 0 || !message) return E_CN_UNPACK_FAIL;
  uint32_t result = platform::S_OK;
  stream->SetPosition(0);
  while (stream->Size() > 0) {
    if (stream->Size() < kPID0020Header) return E_CN_STACK_INVALID_LENGTH;
    const uint8_t command = stream->Memory()[0];
    int64_t used = 0;
    // The reply's command must be the one of the pending request.
    auto* buffered = dynamic_cast<TKvPID0020_Message_RequestBuffered*>(message);
    auto* sync = dynamic_cast<TKvPID0020_Message_FirstSyncZero*>(message);
    auto* reg = dynamic_cast<TKvPID0020_Message_RegisterLiveEvents*>(message);
    if (command == kPID0020RequestBuffered && buffered) {
      result = ProcessBuffered(*stream, *buffered, used);
    } else if (command == kPID0020FirstSyncZero && sync) {
      result = ProcessFirstSync(*stream, *sync, used);
    } else if (command == kPID0020RegisterLive && reg) {
      result = ProcessRegister(*stream, *reg, used);
    } else {
      DebugLogFmt(kTrace, "TPID0020_EventControl.Process: reply %d does not answer %s", command,
                  std::string(message->ClassName()).c_str());
      return E_CN_STACK_INVALID_COMMAND;
    }
    if (CodeFailed(result)) return result;
    StreamRemoveHead(stream, used);
    stream->SetPosition(0);
  }
  return result;
}

uint32_t TPID0020_EventControl::ProcessBuffered(TKvMemoryStream& stream, TKvPID0020_Message_RequestBuffered& request,
                                                int64_t& used) {
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  const int32_t code = MakePIDResult(0x0020, b[3]);
  request.SetResultCode(code);
  used = kPID0020Header;
  if (CodeFailed(static_cast<uint32_t>(code))) return platform::S_OK;
  if (size < used + 1) return E_CN_STACK_INVALID_LENGTH;
  const int32_t banks = b[used++];
  // Entries past the request's banks would be read as bank entries of their own.
  if (banks > request.Banks().Count()) {
    DebugLogFmt(kTrace, "TPID0020_EventControl.ProcessBuffered: %d banks answered, %d asked", banks,
                request.Banks().Count());
    return E_CN_INVALID_MESSAGE;
  }
  uint32_t result = platform::S_OK;
  for (int32_t i = 0; i < banks; ++i) {
    if (size - used < kPID0020BankReply) return E_CN_STACK_INVALID_LENGTH;
    const uint8_t* e = b + used;
    used += kPID0020BankReply;
    const uint8_t bankID = e[0];
    const uint8_t bankResult = e[1];
    request.Banks().Item(i)->SetBankResult(MakePIDResult(0x0020, bankResult));
    if (!IsAnswerByteOk(bankResult)) continue;  // a refused bank carries no events
    auto events = std::make_unique<TKvPID0020_Message_BufferedEvents>();
    events->SetParentMsgNumber(request.MsgNumber());
    events->SetPanelLowerID(PeekDWord(e + 2));
    events->SetPanelUpperID(PeekDWord(e + 6));
    const uint32_t count = PeekDWord(e + 10);
    for (uint32_t n = 0; n < count; ++n) {
      if (size - used < kPID0020EventHead) return E_CN_STACK_INVALID_LENGTH;  // the events message is dropped
      auto* item = static_cast<TKvPID0020_Message_BufferedEvents_Item*>(events->Events().Add());
      item->SetBankID(bankID);
      item->SetEventID(PeekDWord(b + used));
      const int64_t length = b[used + 4];
      used += kPID0020EventHead;
      if (size - used >= length) {
        AppendRange(item->ItemData(), stream, used, length);
        item->ItemData().SetPosition(0);
        used += length;
      } else {
        used = size;  // the data run past the reply: nothing of it is kept
      }
    }
    DoQueueResult(std::move(events));
    result = S_CN_STACK_MORE_DATA;
  }
  return result;
}

uint32_t TPID0020_EventControl::ProcessFirstSync(TKvMemoryStream& stream, TKvPID0020_Message_FirstSyncZero& request,
                                                 int64_t& used) {
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  const int32_t code = MakePIDResult(0x0020, b[3]);
  request.SetResultCode(code);
  used = kPID0020Header;
  uint32_t result = platform::S_OK;
  if (!CodeFailed(static_cast<uint32_t>(code))) {
    const int32_t banks = size > used ? b[used] : -1;
    if (banks < 0) {
      result = E_CN_STACK_INVALID_LENGTH;
    } else if (banks > request.Banks().Count()) {
      DebugLogFmt(kTrace, "TPID0020_EventControl.ProcessFirstSync: %d banks answered, %d asked", banks,
                  request.Banks().Count());
      result = E_CN_INVALID_MESSAGE;
    } else {
      ++used;
      for (int32_t i = 0; i < banks && result == platform::S_OK; ++i) {
        if (size - used < kPID0020BankReply) {
          result = E_CN_STACK_INVALID_LENGTH;
          break;
        }
        const uint8_t* e = b + used;
        used += kPID0020BankReply;
        auto* item = request.Banks().Item(i);
        item->SetBankResult(e[1]);  // the status as it is, not a result code
        item->SetBankLowerID(PeekDWord(e + 2));
        item->SetBankUpperID(PeekDWord(e + 6));
        item->SetBankEventCount(PeekDWord(e + 10));
      }
    }
  }
  request.SetCompleted();
  if (!CodeFailed(result)) DoMessageReceived(&request);
  return result;
}

uint32_t TPID0020_EventControl::ProcessRegister(TKvMemoryStream& stream, TKvPID0020_Message_RegisterLiveEvents& request,
                                                int64_t& used) {
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  const int32_t code = MakePIDResult(0x0020, b[3]);
  request.SetResultCode(code);
  used = kPID0020Header;
  uint32_t result = platform::S_OK;
  if (!CodeFailed(static_cast<uint32_t>(code))) {
    if (size - used < kPID0020KeyBlock) {
      result = E_CN_STACK_INVALID_LENGTH;
    } else {
      const uint8_t* k = b + used;
      const int32_t banks = k[0];
      if (banks > request.Banks().Count()) {
        // Checked before anything is taken from the reply, the key included.
        DebugLogFmt(kTrace, "TPID0020_EventControl.ProcessRegister: %d banks answered, %d asked", banks,
                    request.Banks().Count());
        result = E_CN_INVALID_MESSAGE;
      } else {
        used += kPID0020KeyBlock;
        if (OnLiveEventsKey) OnLiveEventsKey(*this, k[1], k + 2, 16);
        for (int32_t i = 0; i < banks; ++i) {
          if (size - used < 3) {
            result = E_CN_STACK_INVALID_LENGTH;
            break;
          }
          request.Banks().Item(i)->SetBankResult(b[used + 2]);
          used += 3;
        }
      }
    }
  }
  request.SetCompleted();
  if (!CodeFailed(result)) DoMessageReceived(&request);
  return result;
}

void RegisterPID0020Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0020_Message_BankInfo_Item::StaticClass(),
        &TKvPID0020_Message_BufferedEvents_Item::StaticClass(),
        &TKvPID0020_Message_RegisterLiveEvents_Item::StaticClass(),
        &TKvPID0020_Message_BankInfo_Items::StaticClass(),
        &TKvPID0020_Message_BufferedEvents_Items::StaticClass(),
        &TKvPID0020_Message_RegisterLiveEvents_Items::StaticClass(),
        &TKvPID0020_Message::StaticClass(),
        &TKvPID0020_Message_RequestBuffered::StaticClass(),
        &TKvPID0020_Message_FirstSyncZero::StaticClass(),
        &TKvPID0020_Message_RegisterLiveEvents::StaticClass(),
        &TKvPID0020_Message_BufferedEvents::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0020, &TKvPID0020_Message::StaticClass());
    RegisterPIDResultCodeNamer(0x0020, &PID0020ResultCodeToStr);
  });
  RegisterPIDProtocol(0x0020, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0020_EventControl>(c); });
  RegisterPIDProtocol(0x0022,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0022_EventControl_Crypted>(c); });
}

}  // namespace netmoor
