#include "netmoor/pids/pid0028.h"

#include <mutex>

#include "netmoor/core/class_registry.h"

namespace netmoor {

namespace {
constexpr std::string_view kChannelTypes[] = {"kvCht0028None", "kvCht0028AudioVideo", "kvCht0028SystemStatus",
                                              "kvCht0028Repository"};
constexpr std::string_view kItemTypes[] = {"kvRit0028None", "kvRit0028Directory", "kvRit0028MP4", "kvRit0028JPEG"};
constexpr uint32_t kTrace = FamilyTrace(0x0028);
}  // namespace

// ---- Records ------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS(TKvPID0028_Channel, TKvPersistent)
TKvPID0028_Channel::TKvPID0028_Channel() : FChannelDescriptor(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0028_Channel::~TKvPID0028_Channel() = default;
std::span<const TKvPropInfo> TKvPID0028_Channel::OwnProperties() {
  using M = TKvPID0028_Channel;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FChannelID>("ChannelID", 0),
      KvEnumProp<&M::FChannelType>("ChannelType", kChannelTypes, 0),
      KvProp<&M::FChannelDescriptorLength>("ChannelDescriptorLength", 0),
  };
  return props;
}
void TKvPID0028_Channel::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0028_Channel*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FChannelDescriptor->Seek(0, platform::TSeekOrigin::soEnd);
  FChannelDescriptor->AppendBytes(*s->FChannelDescriptor);
}

KV_IMPLEMENT_CLASS(TKvPID0028_ChannelItem, TKvPersistent)
TKvPID0028_ChannelItem::TKvPID0028_ChannelItem() : FChannelItemDescriptor(std::make_unique<TKvMemoryStream>()) {
  ApplyDefaults(*this, OwnProperties());
}
TKvPID0028_ChannelItem::~TKvPID0028_ChannelItem() = default;
std::span<const TKvPropInfo> TKvPID0028_ChannelItem::OwnProperties() {
  using M = TKvPID0028_ChannelItem;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::FChannelItemID>("ChannelItemID", 0),
      KvEnumProp<&M::FChannelItemType>("ChannelItemType", kItemTypes, 0),
      KvProp<&M::FChannelItemDescriptorLength>("ChannelItemDescriptorLength", 0),
  };
  return props;
}
void TKvPID0028_ChannelItem::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvPID0028_ChannelItem*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  CopyProperties(*this, *s, OwnProperties());
  FChannelItemDescriptor->Seek(0, platform::TSeekOrigin::soEnd);
  FChannelItemDescriptor->AppendBytes(*s->FChannelItemDescriptor);
}

// ---- Messages --------------------------------------------------------------------------------------

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_Message, TKvStreamMessage)

std::string PID0028ResultCodeToStr(uint32_t code) {
  switch (code) {
    case 0x02002800u: return "S_PID0028_RESULT_SUCCESS";
    case 0x82002800u: return "E_PID0028_RESULT_FAILURE";
    case 0x82002801u: return "E_PID0028_REQUEST_IN_PROGRESS";
    case 0x82002802u: return "E_PID0028_INVALID_COMMAND";
    case 0x82002803u: return "E_PID0028_INVALID_CHANNEL_ID";
    case 0x82002804u: return "E_PID0028_INVALID_ACTION_ID";
    case 0x82002805u: return "E_PID0028_CHANNEL_FAILED";
    case 0x82002806u: return "E_PID0028_CHANNEL_ITEM_FAILED";
    case 0x82002807u: return "E_PID0028_REPOSITORY_FULL";
    default: return {};
  }
}

std::string TKvPID0028_Message::GetResultCodeText(int32_t code) const {
  return FamilyCodeText(&PID0028ResultCodeToStr, code, *this);
}

KV_IMPLEMENT_PROPS(TKvPID0028_HTTPMessage, TKvPID0028_Message, KvStrProp<&M::FFileName>("FileName", ""))
KV_IMPLEMENT_PROPS(TKvPID0028_ChannelControlMessage, TKvPID0028_Message, KvProp<&M::FChannelId>("ChannelId", 0))
KV_IMPLEMENT_PROPS(TKvPID0028_StartChannelTransmission, TKvPID0028_ChannelControlMessage,
                   KvProp<&M::FMaxFrameSize>("MaxFrameSize", 0))
KV_IMPLEMENT_PROPS(TKvPID0028_StartUploadRepositoryItem, TKvPID0028_ChannelControlMessage,
                   KvProp<&M::FRepositoryItemId>("RepositoryItemId", 0))
KV_IMPLEMENT_PROPS(TKvPID0028_StopUploadRepositoryItem, TKvPID0028_ChannelControlMessage,
                   KvProp<&M::FRepositoryItemId>("RepositoryItemId", 0))
KV_IMPLEMENT_PROPS(TKvPID0028_DeleteRepositoryItem, TKvPID0028_ChannelControlMessage,
                   KvProp<&M::FRepositoryItemId>("RepositoryItemId", 0))
KV_IMPLEMENT_PROPS(TKvPID0028_SegmentUpload, TKvPID0028_Message, KvProp<&M::FTaskID>("TaskID", 0),
                   KvProp<&M::FSequenceID>("SequenceID", 0), KvProp<&M::FChannelId>("ChannelId", 0),
                   KvProp<&M::FChannelItemId>("ChannelItemId", 0))

KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_GetChannelListMessage, TKvPID0028_Message)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_StopChannelTransmission, TKvPID0028_ChannelControlMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_StartRecording, TKvPID0028_ChannelControlMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_StopRecording, TKvPID0028_ChannelControlMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_Snapshot, TKvPID0028_ChannelControlMessage)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0028_ExploreRepository, TKvPID0028_ChannelControlMessage)

// ---- Handler -------------------------------------------------------------------------------------------

TPID0028_LiveStreamFileControl::TPID0028_LiveStreamFileControl(TPIDXXXX_Protocol_Config* config)
    : TPIDXXXX_Protocol_Crypt(config) {
  PID = 0x0028;
  CurrentPID = 0x0028;
}

uint32_t TPID0028_LiveStreamFileControl::Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_PACK_FAIL;
  TKvMemoryStream& w = *FWorkStream;
  w.Clear();
  if (auto* http = dynamic_cast<TKvPID0028_HTTPMessage*>(message)) {
    const std::string& name = http->FileName();
    // The total length travels in 16 bits.
    if (name.size() + 3 > 0xFFFF) return E_CN_PACK_FAIL;
    w.WriteByte(0);
    w.WriteWord(static_cast<uint16_t>(name.size() + 3));
    if (!name.empty()) w.WriteBuffer(name.data(), static_cast<int32_t>(name.size()));
  } else if (dynamic_cast<TKvPID0028_GetChannelListMessage*>(message)) {
    w.WriteByte(1);
    w.WriteWord(3);
  } else if (auto* control = dynamic_cast<TKvPID0028_ChannelControlMessage*>(message); control && control->Action() >= 0) {
    const int32_t action = control->Action();
    uint16_t parameter = 0;
    bool hasParameter = true;
    if (auto* start = dynamic_cast<TKvPID0028_StartChannelTransmission*>(control))
      parameter = start->MaxFrameSize();
    else if (auto* a = dynamic_cast<TKvPID0028_StartUploadRepositoryItem*>(control))
      parameter = a->RepositoryItemId();
    else if (auto* b = dynamic_cast<TKvPID0028_StopUploadRepositoryItem*>(control))
      parameter = b->RepositoryItemId();
    else if (auto* c = dynamic_cast<TKvPID0028_DeleteRepositoryItem*>(control))
      parameter = c->RepositoryItemId();
    else
      hasParameter = false;
    w.WriteByte(2);
    w.WriteWord(hasParameter ? 7 : 5);
    w.WriteByte(control->ChannelId());
    w.WriteByte(static_cast<uint8_t>(action));
    if (hasParameter) w.WriteWord(parameter);
  } else {
    return E_CN_PACK_FAIL;
  }
  w.SetPosition(0);
  return platform::S_OK;
}

uint32_t TPID0028_LiveStreamFileControl::Process(TKvMemoryStream* stream, TKvCustomMessage* message) {
  if (!stream || !message) return E_CN_UNPACK_FAIL;
  auto* m = dynamic_cast<TKvPID0028_Message*>(message);
  const bool served = dynamic_cast<TKvPID0028_HTTPMessage*>(m) || dynamic_cast<TKvPID0028_GetChannelListMessage*>(m) ||
                      (dynamic_cast<TKvPID0028_ChannelControlMessage*>(m) &&
                       static_cast<TKvPID0028_ChannelControlMessage*>(m)->Action() >= 0);
  if (!served) return E_CN_UNPACK_FAIL;
  stream->SetPosition(0);
  const uint32_t r = ReadAnswer(*stream, *m);
  // Completed whatever the answer held: no caller waits on an unreadable one.
  m->SetCompleted();
  DebugLogFmt(kTrace, "TPID0028_LiveStreamFileControl.Process: %s, result %0.8x (%0.8x)", m->ClassName(), r,
              static_cast<uint32_t>(m->ResultCode()));
  return r;
}

uint32_t TPID0028_LiveStreamFileControl::ReadAnswer(TKvMemoryStream& stream, TKvPID0028_Message& m) {
  const int64_t size = stream.Size();
  if (size < kPID0028AnswerHeader) return E_CN_UNPACK_FAIL;
  const uint8_t* b = stream.Memory();
  const uint16_t length = PeekWord(b + 1);
  m.SetResultCode(MakePIDResult(0x0028, b[3]));
  if (!IsAnswerByteOk(b[3])) return platform::S_OK;
  const int64_t end = std::min<int64_t>(length, size);
  TKvMemoryStream& data = m.Data();
  if (dynamic_cast<TKvPID0028_HTTPMessage*>(&m)) {
    data.Clear();
    if (length > kPID0028AnswerHeader) {
      // What the length announces must be there.
      if (length > size) return E_CN_STACK_INVALID_LENGTH;
      AppendRange(data, stream, kPID0028AnswerHeader, length - kPID0028AnswerHeader);
    }
    data.SetPosition(0);
    return platform::S_OK;
  }
  const bool list = dynamic_cast<TKvPID0028_GetChannelListMessage*>(&m) != nullptr;
  const int32_t action = list ? -1 : static_cast<TKvPID0028_ChannelControlMessage&>(m).Action();
  if (list || action == 5) {
    const int64_t head = list ? 4 : 5;
    data.Clear();
    for (int64_t pos = kPID0028AnswerHeader; pos < end;) {
      if (pos + head > end) return E_CN_STACK_INVALID_LENGTH;
      const uint16_t descriptor = PeekWord(b + pos + head - 2);
      if (pos + head + descriptor > end) return E_CN_STACK_INVALID_LENGTH;
      AppendRange(data, stream, pos, head + descriptor);
      pos += head + descriptor;
    }
    data.SetPosition(0);
    return platform::S_OK;
  }
  if (action == 2 || action == 3 || action == 4) {
    if (size < kPID0028AnswerHeader + 2) return E_CN_STACK_INVALID_LENGTH;
    data.Clear();
    AppendRange(data, stream, kPID0028AnswerHeader, 2);
    data.SetPosition(0);
  }
  return platform::S_OK;
}

void RegisterPID0028Family() {
  static std::once_flag once;
  std::call_once(once, [] {
    const TKvClassInfo* classes[] = {
        &TKvPID0028_Channel::StaticClass(),
        &TKvPID0028_ChannelItem::StaticClass(),
        &TKvPID0028_Message::StaticClass(),
        &TKvPID0028_HTTPMessage::StaticClass(),
        &TKvPID0028_GetChannelListMessage::StaticClass(),
        &TKvPID0028_ChannelControlMessage::StaticClass(),
        &TKvPID0028_StartChannelTransmission::StaticClass(),
        &TKvPID0028_StopChannelTransmission::StaticClass(),
        &TKvPID0028_StartRecording::StaticClass(),
        &TKvPID0028_StopRecording::StaticClass(),
        &TKvPID0028_Snapshot::StaticClass(),
        &TKvPID0028_ExploreRepository::StaticClass(),
        &TKvPID0028_StartUploadRepositoryItem::StaticClass(),
        &TKvPID0028_StopUploadRepositoryItem::StaticClass(),
        &TKvPID0028_DeleteRepositoryItem::StaticClass(),
        &TKvPID0028_SegmentUpload::StaticClass(),
    };
    RegisterClasses(classes);
    RegisterPIDFamily(0x0028, &TKvPID0028_Message::StaticClass());
  });
  RegisterPIDProtocol(0x0028,
                      [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TPID0028_LiveStreamFileControl>(c); });
}

}  // namespace netmoor
