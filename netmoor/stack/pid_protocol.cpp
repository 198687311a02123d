#include "netmoor/stack/pid_protocol.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/local_adapters.h"
#include "platform/exception.h"
#include "platform/hresult.h"

namespace netmoor {

// ---- Config ---------------------------------------------------------------------------

TPIDXXXX_Protocol_Config::TPIDXXXX_Protocol_Config() : FPIDList(std::make_unique<TKvMemoryStream>()) {
  static const uint16_t kDefault[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0007, 0x0008,
                                      0x0009, 0x000A, 0x000C, 0x000D, 0x0010, 0x0011, 0x0012};
  for (uint16_t pid : kDefault) FPIDList->WriteWord(pid);
  FPIDList->SetPosition(0);
}

TPIDXXXX_Protocol_Config::~TPIDXXXX_Protocol_Config() = default;

void TPIDXXXX_Protocol_Config::SetPIDList(platform::TStream* stream) {
  if (!stream) return;
  stream->SetPosition(0);
  FPIDList->Clear();
  FPIDList->CopyFrom(*stream, 0);
  FPIDList->SetPosition(0);
}

bool TPIDXXXX_Protocol_Config::HasPID(uint16_t pid) const {
  const uint8_t* b = FPIDList->Memory();
  const int64_t n = FPIDList->Size();
  for (int64_t i = 0; i + 1 < n; i += 2)
    if (static_cast<uint16_t>(b[i] | (b[i + 1] << 8)) == pid) return true;
  return false;
}

// ---- Process list ----------------------------------------------------------------------

bool TPIDXXXX_Protocol_Process_List::Add(uint32_t msgNumber) {
  if (IndexOf(msgNumber) < 0) FItems.push_back(msgNumber);
  DebugLogFmt(kStackTrace, "TPIDXXXX_Protocol_Process_List.Add: Added Msg #%d in process list, total count = %d",
              msgNumber, Count());
  return true;
}

bool TPIDXXXX_Protocol_Process_List::Remove(uint32_t msgNumber) {
  const int32_t i = IndexOf(msgNumber);
  if (i < 0) return false;
  FItems.erase(FItems.begin() + i);
  DebugLogFmt(kStackTrace, "TPIDXXXX_Protocol_Process_List.Remove: Removed Msg #%d in process list, total count = %d",
              msgNumber, Count());
  return true;
}

int32_t TPIDXXXX_Protocol_Process_List::IndexOf(uint32_t msgNumber) const {
  const auto it = std::find(FItems.begin(), FItems.end(), msgNumber);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// ---- Handler base -------------------------------------------------------------------------

TPIDXXXX_Protocol::TPIDXXXX_Protocol(TPIDXXXX_Protocol_Config* config)
    : FWorkStream(std::make_unique<TKvMemoryStream>()), FConfig(config) {
  if (FConfig) MaxPacketSize = FConfig->MaxPacketSize;
  TPIDXXXX_Protocol::ResetIdentity();
  ProtocolVersionMinor = 0;
  ProtocolVersionMajor = 1;
}

TPIDXXXX_Protocol::~TPIDXXXX_Protocol() = default;

void TPIDXXXX_Protocol::GetLocalMacAddress(TByteArray& mac) { GetFirstEthernetMac(mac); }

bool TPIDXXXX_Protocol::IsEncryptionEnabled() const { return FConfig ? FConfig->EncryptionEnabled : true; }

bool TPIDXXXX_Protocol::IsPIDSupported(uint16_t pid) const { return FConfig ? FConfig->HasPID(pid) : true; }

void TPIDXXXX_Protocol::ConnectChildEvents(TPIDXXXX_Protocol& child) {
  child.OnNotify = [this](TPIDXXXX_Protocol& c, int32_t v) { DoChildNotify(c, v); };
  child.OnMessageCompleted = [this](TPIDXXXX_Protocol& c, TKvCustomMessage* m) { DoChildMessageCompleted(c, m); };
  child.OnQueueResult = [this](TPIDXXXX_Protocol& c, std::unique_ptr<TKvPersistent>& o) {
    DoChildQueueResult(c, std::move(o));
  };
  child.OnMessageReceived = [this](TPIDXXXX_Protocol& c, TKvCustomMessage* m) { DoChildMessageReceived(c, m); };
  child.OnMessageAcknowledge = [this](TPIDXXXX_Protocol& c, TKvCustomMessage* m, TKvMemoryStream* s) {
    DoChildMessageAcknowledge(c, m, s);
  };
  child.OnEvent = [this](TPIDXXXX_Protocol& c, std::unique_ptr<TKvPersistent>& o) { DoChildEvent(c, std::move(o)); };
  // A copy of the parent's own at this moment.
  child.OnDisconnect = OnDisconnect;
  child.Manager = Manager;
}

void TPIDXXXX_Protocol::DoNotify(int32_t value) {
  if (OnNotify) OnNotify(*this, value);
}
void TPIDXXXX_Protocol::DoMessageCompleted(TKvCustomMessage* message) {
  if (OnMessageCompleted) OnMessageCompleted(*this, message);
}
void TPIDXXXX_Protocol::DoQueueResult(std::unique_ptr<TKvPersistent> object) { DoChildQueueResult(*this, std::move(object)); }
void TPIDXXXX_Protocol::DoDisconnect(int32_t value) { DoChildDisconnect(*this, value); }
void TPIDXXXX_Protocol::DoMessageReceived(TKvCustomMessage* message) {
  if (OnMessageReceived) OnMessageReceived(*this, message);
}
void TPIDXXXX_Protocol::DoMessageCanAppend(int32_t value, bool& append, int32_t size) {
  if (OnMessageCanAppend) OnMessageCanAppend(*this, value, append, size);
}
void TPIDXXXX_Protocol::DoMessageAcknowledge(TKvCustomMessage* message, TKvMemoryStream* stream) {
  if (OnMessageAcknowledge) OnMessageAcknowledge(*this, message, stream);
}
void TPIDXXXX_Protocol::DoEvent(std::unique_ptr<TKvPersistent> object) {
  if (OnEvent) OnEvent(*this, object);
}
void TPIDXXXX_Protocol::DoChildNotify(TPIDXXXX_Protocol& child, int32_t value) {
  if (OnNotify) OnNotify(child, value);
}
void TPIDXXXX_Protocol::DoChildMessageReceived(TPIDXXXX_Protocol& child, TKvCustomMessage* message) {
  if (OnMessageReceived) OnMessageReceived(child, message);
}
void TPIDXXXX_Protocol::DoChildMessageCompleted(TPIDXXXX_Protocol& child, TKvCustomMessage* message) {
  if (OnMessageCompleted) OnMessageCompleted(child, message);
}
void TPIDXXXX_Protocol::DoChildQueueResult(TPIDXXXX_Protocol& child, std::unique_ptr<TKvPersistent> object) {
  if (OnQueueResult) OnQueueResult(child, object);
}
void TPIDXXXX_Protocol::DoChildDisconnect(TPIDXXXX_Protocol& child, int32_t value) {
  if (OnDisconnect) OnDisconnect(child, value);
}
void TPIDXXXX_Protocol::DoChildEvent(TPIDXXXX_Protocol& child, std::unique_ptr<TKvPersistent> object) {
  if (OnEvent) OnEvent(child, object);
}
void TPIDXXXX_Protocol::DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                                  TKvMemoryStream* stream) {
  if (OnMessageAcknowledge) OnMessageAcknowledge(child, message, stream);
}
void TPIDXXXX_Protocol::DoChildMessageCanAppend(int32_t value, bool& append, int32_t size) {
  if (OnMessageCanAppend) OnMessageCanAppend(*this, value, append, size);
}

void TPIDXXXX_Protocol::ResetIdentity() {
  PID = 0xFFFF;
  CurrentPID = 0xFFFF;
}

uint32_t TPIDXXXX_Protocol::Cancel(TKvCustomMessage*, int32_t, bool) { return platform::S_OK; }

uint32_t TPIDXXXX_Protocol::Prepare(TKvMemoryStream*, TKvCustomMessage*) { return E_CN_PACK_FAIL; }

void TPIDXXXX_Protocol::CutRead(platform::TMemoryStream& read,
                                std::vector<std::unique_ptr<platform::TMemoryStream>>& packets) {
  auto whole = std::make_unique<platform::TMemoryStream>();
  if (read.Size() > 0) whole->WriteBuffer(read.Memory(), static_cast<int32_t>(read.Size()));
  whole->SetPosition(0);
  packets.push_back(std::move(whole));
}

uint32_t TPIDXXXX_Protocol::Process(TKvMemoryStream* stream, TKvCustomMessage*) {
  if (!stream || stream->Size() == 0) return E_CN_UNPACK_FAIL;
  FWorkStream->AssignBytes(*stream);
  return platform::S_OK;
}

uint32_t TPIDXXXX_Protocol::PrepareBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch) {
  if (!stream || !batch || batch->InList().Count() == 0) return E_CN_PACK_FAIL;
  return Prepare(stream, batch->InList().Messages(0));
}

uint32_t TPIDXXXX_Protocol::ProcessBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch) {
  if (!stream || !batch || batch->InList().Count() == 0) return E_CN_UNPACK_FAIL;
  return Process(stream, batch->InList().Messages(0));
}

void TPIDXXXX_Protocol::NotifyManager() {
  if (Manager) Manager->WakeUpChannel();
}

bool TPIDXXXX_Protocol::StreamDelete(platform::TMemoryStream* stream, int64_t position, int64_t count) {
  if (!stream) return false;
  DeleteBytes(*stream, position, count);
  return true;
}

void TPIDXXXX_Protocol::StreamRemoveHead(platform::TMemoryStream* stream, int64_t count) {
  if (!stream) return;
  DeleteBytes(*stream, 0, count);
  stream->SetPosition(0);
}

void TPIDXXXX_Protocol::StreamReserveHead(platform::TMemoryStream* stream, int64_t count) {
  if (!stream || count <= 0) return;
  const int64_t size = stream->Size();
  stream->SetSize(size + count);
  uint8_t* m = stream->Memory();
  std::memmove(m + count, m, static_cast<size_t>(size));
  std::memset(m, 0, static_cast<size_t>(count));
  stream->SetPosition(0);
}

int64_t TPIDXXXX_Protocol::StreamRemaining(platform::TStream* stream) {
  return stream ? std::max<int64_t>(0, stream->Size() - stream->Position()) : 0;
}

// ---- Enciphering handler ------------------------------------------------------------------------

TPIDXXXX_Protocol_Crypt::~TPIDXXXX_Protocol_Crypt() = default;

void TPIDXXXX_Protocol_Crypt::SetEncryptionType(uint8_t value) {
  FEncryptionType = value;
  FOwnAdapter = SelectCryptoAdapter(value);
  FCryptoAdapter = FOwnAdapter.get();
  if (!FCryptoAdapter)
    DebugLogFmt(kStackEvent, "TPIDXXXX_Protocol_Crypt.SetEncryptionType: no cipher for type %d", value);
}

void TPIDXXXX_Protocol_Crypt::SetCryptoAdapter(TKvCryptoAdapter* adapter) {
  if (adapter != FOwnAdapter.get()) FOwnAdapter.reset();
  FCryptoAdapter = adapter;
}

uint32_t TPIDXXXX_Protocol_Crypt::EncryptPayload(TKvMemoryStream* stream) {
  if (!stream) return platform::S_OK;
  if (!FCryptoAdapter) {
    if (!FCryptEnabled) return platform::S_OK;
    DebugLog(kStackEvent, "TPIDXXXX_Protocol_Crypt.EncryptPayload: encryption is on and there is no cipher");
    return E_CN_PACK_FAIL;
  }
  uint8_t pad = 0;
  const uint32_t r = FCryptoAdapter->EncryptPayload(stream, pad);
  if (CryptoFailed(r)) return r;
  StreamReserveHead(stream, 2);
  stream->Memory()[0] = FCryptoAdapter->EncryptionType();
  stream->Memory()[1] = pad;
  stream->SetPosition(0);
  return r;
}

uint32_t TPIDXXXX_Protocol_Crypt::DecryptPayload(TKvMemoryStream* stream) {
  if (!stream) return platform::S_OK;
  if (!FCryptoAdapter) {
    if (!FCryptEnabled) return platform::S_OK;
    DebugLog(kStackEvent, "TPIDXXXX_Protocol_Crypt.DecryptPayload: encryption is on and there is no cipher");
    return E_CN_UNPACK_FAIL;
  }
  stream->SetPosition(0);
  if (stream->Size() < 2) return E_CN_STACK_INVALID_LENGTH;
  const uint8_t type = stream->Memory()[0];
  const uint8_t pad = stream->Memory()[1];
  if (type != FCryptoAdapter->EncryptionType()) return E_CN_STACK_INVALID_COMMAND;
  StreamRemoveHead(stream, 2);
  const uint32_t r = FCryptoAdapter->DecryptPayload(stream, pad);
  stream->SetPosition(0);
  return r;
}

// ---- Stack base ------------------------------------------------------------------------------

uint32_t TPIDXXXX_Protocol_Stack::PrepareStack(TKvMemoryStream*, TKvCustomMessage*) { return platform::S_FALSE; }
uint32_t TPIDXXXX_Protocol_Stack::ProcessStack(TKvMemoryStream*, TKvCustomMessage*) { return platform::S_FALSE; }

// ---- Byte blocks in a message's data form -----------------------------------------------

void WriteMessageBlock(TKvWriter& writer, TKvMemoryStream& block) {
  const int64_t size = block.Size();
  writer.WriteInteger(static_cast<int32_t>(size));
  if (size > 0) writer.Write(block.Memory(), size);
}
void ReadMessageBlock(TKvReader& reader, TKvMemoryStream& block) {
  block.Clear();
  if (!reader.AtEnd()) {
    const int64_t size = reader.ReadInteger();
    if (size < 0 || size > reader.Remaining()) throw platform::EReadError("Stream read error");
    block.SetSize(size);
    if (size > 0) reader.Read(block.Memory(), size);
  }
  block.SetPosition(0);
}

// ---- Registry -----------------------------------------------------------------------------------

namespace {
struct TRegistry {
  std::mutex lock;
  std::map<uint16_t, TPIDProtocolCreate> creators;
  std::map<uint16_t, std::vector<const TKvClassInfo*>> families;
};
TRegistry& Registry() {
  static TRegistry r;
  return r;
}
}  // namespace

void RegisterPIDProtocol(uint16_t pid, TPIDProtocolCreate create) {
  TRegistry& r = Registry();
  std::lock_guard g(r.lock);
  if (create)
    r.creators[pid] = std::move(create);
  else
    r.creators.erase(pid);
}

bool IsPIDProtocolRegistered(uint16_t pid) {
  TRegistry& r = Registry();
  std::lock_guard g(r.lock);
  return r.creators.count(pid) != 0;
}

std::unique_ptr<TPIDXXXX_Protocol> CreatePIDProtocol(uint16_t pid, TPIDXXXX_Protocol_Config* config) {
  TPIDProtocolCreate create;
  {
    TRegistry& r = Registry();
    std::lock_guard g(r.lock);
    const auto it = r.creators.find(pid);
    if (it == r.creators.end()) return nullptr;
    create = it->second;
  }
  return create(config);
}

void RegisterPIDFamily(uint16_t pid, const TKvClassInfo* baseClass) {
  TRegistry& r = Registry();
  std::lock_guard g(r.lock);
  if (baseClass)
    r.families[pid] = {baseClass};
  else
    r.families.erase(pid);
}

void AddPIDFamilyClass(uint16_t pid, const TKvClassInfo* rootClass) {
  if (!rootClass) return;
  TRegistry& r = Registry();
  std::lock_guard g(r.lock);
  auto& roots = r.families[pid];
  if (std::find(roots.begin(), roots.end(), rootClass) == roots.end()) roots.push_back(rootClass);
}

bool IsMessageOfPIDFamily(const TKvCustomMessage* message, uint16_t pid) {
  if (!message) return false;
  TRegistry& r = Registry();
  std::lock_guard g(r.lock);
  const auto it = r.families.find(pid);
  if (it == r.families.end()) return false;
  for (const TKvClassInfo* root : it->second)
    if (message->InheritsFrom(*root)) return true;
  return false;
}

bool IsEncipheredPID(uint16_t pid) {
  switch (pid) {
    case 0x0016:
    case 0x0017:
    case 0x0018:
    case 0x0019:
    case 0x001A:
    case 0x001D:
    case 0x0022:
    case 0x0023:
    case 0x0024:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TPIDXXXX_Protocol> TPIDXXXX_Protocol_Factory::CreateChoice(TPIDXXXX_Protocol_Config* config,
                                                                          uint16_t plainPid, uint16_t cryptPid) {
  const bool crypted = config && config->HasPID(cryptPid);
  return CreatePIDProtocol(crypted ? cryptPid : plainPid, config);
}

}  // namespace netmoor
