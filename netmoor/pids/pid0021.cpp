#include "netmoor/pids/pid0021.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

// ---- Messages -----------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0021_Message_LiveEvents_Item, TKvCollectionStreamItem)
TKvPID0021_Message_LiveEvents_Item::TKvPID0021_Message_LiveEvents_Item() { ApplyDefaults(*this, OwnProperties()); }
std::span<const TKvPropInfo> TKvPID0021_Message_LiveEvents_Item::OwnProperties() {
  using M = TKvPID0021_Message_LiveEvents_Item;
  static constexpr TKvPropInfo props[] = {KvProp<&M::FBankID>("BankID", 1), KvProp<&M::FEventID>("EventID", 0)};
  return props;
}
void TKvPID0021_Message_LiveEvents_Item::Assign(const TKvPersistent& source) {
  TKvCollectionStreamItem::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0021_Message_LiveEvents_Item*>(&source);
  if (s && s != this) CopyProperties(*this, *s, OwnProperties());
}

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0021_Message_LiveEvents_Items, TKvCollection)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0021_Message, TKvCustomMessage)

std::string PID0021ResultCodeToStr(uint32_t code) {
  return code == E_PID0021_RESULT_FAILURE ? "E_PID0021_RESULT_FAILURE" : std::string();
}

std::string TKvPID0021_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0021ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_CLASS(TKvPID0021_Message_LiveEvents, TKvPID0021_Message)
TKvPID0021_Message_LiveEvents::TKvPID0021_Message_LiveEvents()
    : FEvents(std::make_unique<TKvPID0021_Message_LiveEvents_Items>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0021_Message_LiveEvents::~TKvPID0021_Message_LiveEvents() = default;
std::span<const TKvPropInfo> TKvPID0021_Message_LiveEvents::OwnProperties() {
  using M = TKvPID0021_Message_LiveEvents;
  static constexpr TKvPropInfo props[] = {KvObjProp<&M::FEvents>("Events")};
  return props;
}
void TKvPID0021_Message_LiveEvents::Assign(const TKvPersistent& source) {
  TKvPID0021_Message::Assign(source);
  const auto* s = dynamic_cast<const TKvPID0021_Message_LiveEvents*>(&source);
  if (s && s != this) FEvents->Assign(*s->FEvents);
}

// ---- Handlers -----------------------------------------------------------------------------------

namespace {
constexpr uint32_t kTrace = FamilyTrace(kPID0021);
}  // namespace

TPID0021_LiveEvents::TPID0021_LiveEvents(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) {
  PID = kPID0021;
  CurrentPID = kPID0021;
}

uint32_t TPID0021_LiveEvents::Prepare(TKvMemoryStream*, TKvCustomMessage*) { return E_CN_STACK_INVALID_COMMAND; }

bool TPID0021_LiveEvents::ReadRecords(TKvMemoryStream& stream, TKvPID0021_Message_LiveEvents_Items& events) {
  const uint8_t* b = stream.Memory();
  const int64_t size = stream.Size();
  int64_t at = 0;
  while (size - at >= kPID0021RecordHeader) {
    const int64_t length = b[at + 5];
    if (size - at - kPID0021RecordHeader < length) return false;
    auto* item = static_cast<TKvPID0021_Message_LiveEvents_Item*>(events.Add());
    item->SetEventID(PeekDWord(b + at));
    item->SetBankID(b[at + 4]);
    AppendRange(item->ItemData(), stream, at + kPID0021RecordHeader, length);
    item->ItemData().SetPosition(0);
    at += kPID0021RecordHeader + length;
  }
  return true;
}

uint32_t TPID0021_LiveEvents::ProcessLiveEvents(uint16_t, TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream) return E_CN_UNPACK_FAIL;
  auto events = std::make_unique<TKvPID0021_Message_LiveEvents>();
  if (!ReadRecords(*stream, events->Events()))
    DebugLogFmt(kTrace, "TPID0021_LiveEvents.ProcessLiveEvents: record %d cut short, the rest of %d bytes dropped",
                events->Events().Count() + 1, static_cast<int32_t>(stream->Size()));
  DebugLogFmt(kTrace, "TPID0021_LiveEvents.ProcessLiveEvents: %d events", events->Events().Count());
  events->SetCompleted();
  DoQueueResult(std::move(events));
  return S_CN_STACK_LIVE_EVENT;
}

TPID0023_LiveEvents_Crypted::TPID0023_LiveEvents_Crypted(TPIDXXXX_Protocol_Config* config)
    : TPID0021_LiveEvents(config) {
  PID = kPID0023;
  CurrentPID = kPID0023;
}

uint32_t TPID0023_LiveEvents_Crypted::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  const uint32_t r = TPID0021_LiveEvents::Prepare(stream, message);
  if (CodeFailed(r)) return r;
  return EncryptPayload(&*FWorkStream);
}

uint32_t TPID0023_LiveEvents_Crypted::ProcessLiveEvents(uint16_t pid, TKvMemoryStream* stream,
                                                        TKvCustomMessage* message) {
  if (pid == kPID0021) return TPID0021_LiveEvents::ProcessLiveEvents(pid, stream, message);
  if (!stream) return E_CN_UNPACK_FAIL;
  if (!FCryptoAdapter) {
    // An enciphered packet before its key: never read as plain events.
    DebugLog(kTrace, "TPID0023_LiveEvents_Crypted.Process: no live-events key, packet dropped");
    return E_CN_UNPACK_FAIL;
  }
  if (stream->Size() > 0 && stream->Memory()[0] == 4) stream->Memory()[0] = 7;
  const uint32_t r = DecryptPayload(stream);
  if (CodeFailed(r)) return r;
  // The events are not dumped: only their size.
  DebugLogFmt(kTrace, "TPID0023_LiveEvents_Crypted.Process (PLAIN, %d bytes)", static_cast<int32_t>(stream->Size()));
  return TPID0021_LiveEvents::ProcessLiveEvents(kPID0021, stream, message);
}

void RegisterPID0021Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0021_Message_LiveEvents_Item::StaticClass(),
        &TKvPID0021_Message_LiveEvents_Items::StaticClass(),
        &TKvPID0021_Message::StaticClass(),
        &TKvPID0021_Message_LiveEvents::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(kPID0021, &TKvPID0021_Message::StaticClass());
    RegisterPIDResultCodeNamer(kPID0021, &PID0021ResultCodeToStr);
  });
  RegisterPIDProtocol(kPID0021, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0021_LiveEvents>(c); });
  RegisterPIDProtocol(kPID0023,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0023_LiveEvents_Crypted>(c); });
}

}  // namespace netmoor
