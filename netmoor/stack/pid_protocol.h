// PID handlers: the shared handler settings, the list of messages in process,
// the handler base, its enciphering variant, the stack base, and the
// factories that choose the plain or the enciphered handler of a PID.
//
// Handlers are made through a registry by PID (RegisterPIDProtocol), so a
// stack can be built and tested before the handlers of its children exist;
// each handler family registers its creators once, at start-up. The family
// of a message (which child of the frame stack serves it) is registered the
// same way (RegisterPIDFamily).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/crypto_adapter.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/message_holder.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/msg_bytes.h"

namespace netmoor {

class TPIDXXXX_Protocol;

// Level words of the handler traces.
inline constexpr uint32_t kStackTrace = 0x02030000;
inline constexpr uint32_t kStackDump = 0x02020000;
inline constexpr uint32_t kStackEvent = 0x02010000;

// Streaming options of the config.
inline constexpr uint8_t kStreamingNoAckMode = 1u << 0;
inline constexpr uint8_t kStreamingUseMSBInSequence = 1u << 1;

class TPIDXXXX_Protocol_Config {
 public:
  TPIDXXXX_Protocol_Config();
  ~TPIDXXXX_Protocol_Config();
  TPIDXXXX_Protocol_Config(const TPIDXXXX_Protocol_Config&) = delete;
  TPIDXXXX_Protocol_Config& operator=(const TPIDXXXX_Protocol_Config&) = delete;

  TKvMemoryStream& PIDList() { return *FPIDList; }
  bool EncryptionEnabled = false;
  TKvCryptoAdapter* CryptoAdapter = nullptr;  // the session adapter; not owned
  int32_t MaxDataSize = 1200;
  int32_t MaxPacketSize = 1248;
  uint8_t StreamingOptions = 0;
  TKvHolderQueue* ProcessingQueue = nullptr;  // not owned

  int32_t GetBufferCapacity() const { return MaxDataSize * 3 / 2; }
  bool GetEncryptionEnabled() const { return EncryptionEnabled; }
  bool GetUseMSBInSequence() const { return (StreamingOptions & kStreamingUseMSBInSequence) != 0; }
  // Copies the whole stream (nothing for nil).
  void SetPIDList(platform::TStream* stream);
  bool HasPID(uint16_t pid) const;

 private:
  std::unique_ptr<TKvMemoryStream> FPIDList;
};

class TPIDXXXX_Protocol_Process_List {
 public:
  bool Add(uint32_t msgNumber);
  bool Remove(uint32_t msgNumber);
  int32_t IndexOf(uint32_t msgNumber) const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

 private:
  std::vector<uint32_t> FItems;
};

// What a handler may ask of its panel manager.
class IKvProtocolManager {
 public:
  virtual ~IKvProtocolManager() = default;
  virtual void WakeUpChannel() = 0;
};

class TPIDXXXX_Protocol {
 public:
  using TValueEvent = std::function<void(TPIDXXXX_Protocol& sender, int32_t value)>;
  using TMessageEvent = std::function<void(TPIDXXXX_Protocol& sender, TKvCustomMessage* message)>;
  // The receiver takes the object by moving it out; what it leaves is freed.
  using TObjectEvent = std::function<void(TPIDXXXX_Protocol& sender, std::unique_ptr<TKvPersistent>& object)>;
  using TCanAppendEvent =
      std::function<void(TPIDXXXX_Protocol& sender, int32_t value, bool& append, int32_t size)>;
  using TAcknowledgeEvent =
      std::function<void(TPIDXXXX_Protocol& sender, TKvCustomMessage* message, TKvMemoryStream* stream)>;
  using TTaskBusyEvent =
      std::function<void(TPIDXXXX_Protocol& sender, TKvCustomMessage* message, uint32_t waitTime)>;

  explicit TPIDXXXX_Protocol(TPIDXXXX_Protocol_Config* config);
  virtual ~TPIDXXXX_Protocol();
  TPIDXXXX_Protocol(const TPIDXXXX_Protocol&) = delete;
  TPIDXXXX_Protocol& operator=(const TPIDXXXX_Protocol&) = delete;

  virtual void Initialize() {}
  virtual uint16_t GetPID() const { return PID; }
  virtual void GetLocalMacAddress(TByteArray& mac);
  virtual bool IsEncryptionEnabled() const;
  virtual bool IsPIDSupported(uint16_t pid) const;
  virtual void ConnectChildEvents(TPIDXXXX_Protocol& child);
  virtual void DoNotify(int32_t value);
  virtual void DoMessageCompleted(TKvCustomMessage* message);
  virtual void DoQueueResult(std::unique_ptr<TKvPersistent> object);
  virtual void DoDisconnect(int32_t value);
  virtual void DoMessageReceived(TKvCustomMessage* message);
  virtual void DoMessageCanAppend(int32_t value, bool& append, int32_t size);
  virtual void DoMessageAcknowledge(TKvCustomMessage* message, TKvMemoryStream* stream);
  virtual void DoEvent(std::unique_ptr<TKvPersistent> object);
  virtual void DoChildNotify(TPIDXXXX_Protocol& child, int32_t value);
  virtual void DoChildMessageReceived(TPIDXXXX_Protocol& child, TKvCustomMessage* message);
  virtual void DoChildMessageCompleted(TPIDXXXX_Protocol& child, TKvCustomMessage* message);
  virtual void DoChildQueueResult(TPIDXXXX_Protocol& child, std::unique_ptr<TKvPersistent> object);
  virtual void DoChildDisconnect(TPIDXXXX_Protocol& child, int32_t value);
  virtual void DoChildEvent(TPIDXXXX_Protocol& child, std::unique_ptr<TKvPersistent> object);
  virtual void DoChildMessageAcknowledge(TPIDXXXX_Protocol& child, TKvCustomMessage* message,
                                         TKvMemoryStream* stream);
  virtual void DoChildMessageCanAppend(int32_t value, bool& append, int32_t size);
  virtual void ResetIdentity();
  virtual uint32_t Cancel(TKvCustomMessage* message, int32_t value, bool flag);
  virtual uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t PrepareBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch);
  virtual uint32_t ProcessBatch(TKvMemoryStream* stream, TKvCustomBatchMessage* batch);
  virtual void NotifyManager();
  virtual TPIDXXXX_Protocol* FindHandler(TKvCustomMessage*) { return nullptr; }
  virtual bool ValidateAnswer(int32_t, int32_t) { return true; }
  // Whether a packet read from the link is the answer to a request (the
  // request, or none for an answer nobody asked for, and the packet that
  // went out for it): by the answer's family, its command and its task. A
  // stack that cannot tell takes every packet as its current request's.
  virtual bool AnswerBelongsTo(const TKvMemoryStream&, TKvCustomMessage*, const TKvMemoryStream*) { return true; }
  // Hooks of the stack's channel filter.
  virtual void ReinitChannelFilterStartSequence(int32_t) {}
  // A socket read as it came, cut into the packets Process takes: the read
  // whole unless the stack reassembles its frames across reads.
  virtual void CutRead(platform::TMemoryStream& read,
                       std::vector<std::unique_ptr<platform::TMemoryStream>>& packets);
  // Forgets bytes kept from earlier reads (a new link).
  virtual void ResetRead() {}
  virtual void DoChannelFilterGetStartSequence(TKvChannelFilter&) {}
  virtual void DoChannelInvalidData(TKvChannelFilter&) {}
  virtual void DoCalculateCheckSum(TKvChannelFilter&, TKvMemoryStream&, bool&, bool) {}
  virtual void DoValidPacketLength(TKvChannelFilter&, int32_t, int32_t&) {}

  // Stream helpers.
  static bool StreamDelete(platform::TMemoryStream* stream, int64_t position, int64_t count);
  static void StreamRemoveHead(platform::TMemoryStream* stream, int64_t count);
  static void StreamReserveHead(platform::TMemoryStream* stream, int64_t count);
  static int64_t StreamRemaining(platform::TStream* stream);

  uint16_t PID = 0xFFFF;
  uint16_t CurrentPID = 0xFFFF;
  TKvMemoryStream& WorkStream() { return *FWorkStream; }
  TPIDXXXX_Protocol_Config* Config() const { return FConfig; }
  TPIDXXXX_Protocol_Process_List& ProcessList() { return FProcessList; }
  int32_t MaxPacketSize = 1248;
  // The root stack's packet filter (made in Initialize).
  TKvChannelFilter* ChannelFilter() const { return FChannelFilter.get(); }
  std::unique_ptr<TKvChannelFilter> ReleaseChannelFilter() { return std::move(FChannelFilter); }
  IKvProtocolManager* Manager = nullptr;
  uint16_t ProtocolVersionMinor = 0;
  uint16_t ProtocolVersionMajor = 1;
  // The compatibility of the device the stack talks to (from its identification).
  uint16_t CompatibilityID = 0;
  uint16_t RadicalCompatibilityID = 0;

  TValueEvent OnNotify;
  TMessageEvent OnMessageCompleted;
  TMessageEvent OnMessageReceived;
  TObjectEvent OnQueueResult;
  TObjectEvent OnEvent;
  TValueEvent OnDisconnect;
  TCanAppendEvent OnMessageCanAppend;
  TAcknowledgeEvent OnMessageAcknowledge;
  TTaskBusyEvent OnTaskBusy;
  TMessageEvent OnTaskReady;

 protected:
  std::unique_ptr<TKvMemoryStream> FWorkStream;
  TPIDXXXX_Protocol_Config* FConfig;
  TPIDXXXX_Protocol_Process_List FProcessList;
  std::unique_ptr<TKvChannelFilter> FChannelFilter;
};

// A handler whose payloads may be enciphered: encryption type (1 byte), pad
// count (1 byte), enciphered bytes.
class TPIDXXXX_Protocol_Crypt : public TPIDXXXX_Protocol {
 public:
  using TPIDXXXX_Protocol::TPIDXXXX_Protocol;
  ~TPIDXXXX_Protocol_Crypt() override;

  virtual bool GetCryptEnabled() const { return FCryptEnabled; }
  virtual void SetCryptEnabled(bool value) { FCryptEnabled = value; }
  virtual uint8_t GetEncryptionType() const { return FEncryptionType; }
  // Stores the type and makes the handler's own adapter for it (none for a
  // type without an adapter: an enciphered session then fails closed).
  virtual void SetEncryptionType(uint8_t value);
  virtual TKvCryptoAdapter* GetCryptoAdapter() const { return FCryptoAdapter; }
  // Only stores the reference.
  virtual void SetCryptoAdapter(TKvCryptoAdapter* adapter);

  // Without an adapter: S_OK and the stream unchanged while encryption is
  // off; E_CN_PACK_FAIL / E_CN_UNPACK_FAIL once it is on (nothing goes or is
  // taken in clear). Padding is stripped exactly once.
  uint32_t EncryptPayload(TKvMemoryStream* stream);
  uint32_t DecryptPayload(TKvMemoryStream* stream);

 protected:
  TKvCryptoAdapter* FCryptoAdapter = nullptr;
  std::unique_ptr<TKvCryptoAdapter> FOwnAdapter;
  bool FCryptEnabled = false;
  uint8_t FEncryptionType = 0;
};

class TPIDXXXX_Protocol_Stack : public TPIDXXXX_Protocol {
 public:
  using TPIDXXXX_Protocol::TPIDXXXX_Protocol;
  virtual uint32_t PrepareStack(TKvMemoryStream* stream, TKvCustomMessage* message);
  virtual uint32_t ProcessStack(TKvMemoryStream* stream, TKvCustomMessage* message);
};

// A byte block in a message's data form: its length as an integer value,
// then its bytes. Reading refuses a length beyond the data (EReadError) and
// leaves the block empty at the end of the data.
void WriteMessageBlock(TKvWriter& writer, TKvMemoryStream& block);
void ReadMessageBlock(TKvReader& reader, TKvMemoryStream& block);

// ---- Registry of handlers and message families ---------------------------------------

using TPIDProtocolCreate = std::function<std::unique_ptr<TPIDXXXX_Protocol>(TPIDXXXX_Protocol_Config* config)>;

// The creator of the handler of that PID (an empty function removes it).
void RegisterPIDProtocol(uint16_t pid, TPIDProtocolCreate create);
// The handler of that PID, nullptr when none is registered.
std::unique_ptr<TPIDXXXX_Protocol> CreatePIDProtocol(uint16_t pid, TPIDXXXX_Protocol_Config* config);
bool IsPIDProtocolRegistered(uint16_t pid);

// The base message class of a PID's family (nullptr removes it and the
// classes added to it).
void RegisterPIDFamily(uint16_t pid, const TKvClassInfo* baseClass);
// A further root class of a family whose messages have more than one base.
void AddPIDFamilyClass(uint16_t pid, const TKvClassInfo* rootClass);
// True when the message's class descends from one of the family's classes.
bool IsMessageOfPIDFamily(const TKvCustomMessage* message, uint16_t pid);

// True for the PIDs whose payloads are enciphered (never dumped).
bool IsEncipheredPID(uint16_t pid);

class TPIDXXXX_Protocol_Factory {
 public:
  // The enciphered handler when the config's PID list holds cryptPid, else the plain one.
  static std::unique_ptr<TPIDXXXX_Protocol> CreateChoice(TPIDXXXX_Protocol_Config* config, uint16_t plainPid,
                                                         uint16_t cryptPid);
};

template <uint16_t Plain, uint16_t Crypted>
class TPIDChoiceFactory : public TPIDXXXX_Protocol_Factory {
 public:
  static constexpr uint16_t PlainPID = Plain;
  static constexpr uint16_t CryptedPID = Crypted;
  static std::unique_ptr<TPIDXXXX_Protocol> CreateProtocol(TPIDXXXX_Protocol* /*owner*/,
                                                           TPIDXXXX_Protocol_Config* config) {
    return CreateChoice(config, Plain, Crypted);
  }
};

using TPID0002_Validate_Factory = TPIDChoiceFactory<0x0002, 0x0024>;
using TPID000A_Token_Factory = TPIDChoiceFactory<0x000A, 0x001A>;
using TPID0020_EventControl_Factory = TPIDChoiceFactory<0x0020, 0x0022>;
using TPID0021_LiveEvents_Factory = TPIDChoiceFactory<0x0021, 0x0023>;

}  // namespace netmoor
