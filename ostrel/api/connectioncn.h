// The connection of medium 5: every exchange goes through the network
// library as message objects. It loads libNetmoor.so beside this library,
// binds the seven manager functions by name, makes a manager whose owner
// thread is its own pump thread, pushes each request as a stream and waits
// on the request's own completion, which the pump's handler for the popped
// answer finishes with a result byte. Every wait is bounded by the request's
// own time-outs on the test clock and ends with 6 on a stop or an abort.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/api/cnmodulelist.h"
#include "ostrel/firmware/version.h"
#include "ostrel/firmware/connection.h"
#include "platform/guid.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace netmoor {
class TKvCustomMessage;
class TKvPID0001_LoginMessage;
class TKvPID0000_IdentifyMessage;
}

namespace ostrel {

// The network library's manager functions as it exports them.
struct TCNFunctions {
  uint32_t (*Create)(uint32_t ownerThreadId, uint32_t* managerId) = nullptr;
  uint32_t (*Delete)(uint32_t managerId) = nullptr;
  uint32_t (*Push)(uint32_t managerId, platform::TStream* stream) = nullptr;
  uint32_t (*Pop)(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) = nullptr;
  uint32_t (*Event)(uint32_t managerId, uint32_t msgNumber, platform::TStream* stream) = nullptr;
  uint32_t (*Debug)(uint32_t managerId, uint32_t level, const char* text, uint32_t length) = nullptr;
  uint32_t (*SetDebugLevel)(uint32_t level) = nullptr;
};

// Thread messages of the network library to its owner thread.
inline constexpr platform::UINT WM_CN_MANAGER_MSG_PROGRESS = 0x8113;
inline constexpr platform::UINT WM_CN_MANAGER_MSG_COMPLETED = 0x8115;
inline constexpr platform::UINT WM_CN_MANAGER_LIVE_EVENT = 0x8122;
inline constexpr platform::UINT WM_CN_MANAGER_HEART_BEAT = 0x8123;
// The log-in question, posted by the connection to its own pump.
inline constexpr platform::UINT WM_CN_LOGIN_QUESTION = 0x19E0;

// The module-access record's kind of an exchange through the network library.
inline constexpr int32_t kModuleAccessNetwork = 4;

// Result bytes of this connection.
enum : uint8_t {
  cnrTimeout = 4,
  cnrCancelled = 8,
  cnrSerialOpen = 16,
  cnrLookup = 80,
  cnrPop = 84,
  cnrSocketOpen = 85,
  cnrNK730Connect = 86,
  cnrLogin = 87,
  cnrNK730Raw = 88,
  cnrLogout = 89,
  cnrSocketClose = 91,
  cnrChannelRaw = 98,
  cnrBadPassword = 99,
  cnrLoginV2Wanted = 140,
};

// Where the IP-module location sends its broadcast: "address:port" in the
// environment variable KESTREL_LOCATE_ADDRESS, else 255.255.255.255:10000.
void LocateTarget(std::string& address, int32_t& port);

// The lookup server that the call-back road asks for the PC's public
// address: "host:port" in the environment variable KESTREL_LOOKUP_SERVER;
// false when it is not set (or not of that form), and the request then keeps
// the network library's built-in home service.
bool LookupServer(std::string& host, int32_t& port);

// Wipes a secret text in place (the characters, then the length).
void WipeSecret(std::string& text);

class TLibraryWrapper;

// Binds the network library's seven manager functions (the test table when
// one is set) and keeps the library loaded in `library`. A missing library or
// function raises platform::Exception.
const TCNFunctions* BindNetworkFunctions(TCNFunctions& bound, std::shared_ptr<TLibraryWrapper>& library);
// Makes the message classes this library reads back known to the reader.
void RegisterNetworkMessageClasses();
// Fills the identify record (bytes 6-33) from a PID 0000 identification;
// a malformed serial number raises std::runtime_error (the record is then unchanged).
void FillIdentifyRecord(TCommand72& record, const netmoor::TKvPID0000_IdentifyMessage& identify);
// One file of a newer device, as its file list gives it.
struct TFileTransferInfo {
  uint32_t FileSize = 0;
  uint32_t FileHeaderSize = 0;
  uint32_t FileMaxSize = 0;
  uint32_t FileTimeStamp = 0;
  uint8_t FileOptions = 0;
  uint16_t FileSubBlockCounterRange = 0;
  uint8_t NumberOfSubBlockCounter = 0;
  std::string FileName;
  std::vector<uint8_t> SubBlockCounters;
  TVersion PanelVersion;
  TVersion LocalVersion;
  bool Selected = false;
  bool Sent = false;
  uint32_t PanelHeaderWord = 0;
  uint32_t LocalHeaderWord = 0;
};

class TFileTransferInfoList {
 public:
  TFileTransferInfo& Add(std::unique_ptr<TFileTransferInfo> info);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TFileTransferInfo& Items(int32_t i) { return *FItems[static_cast<size_t>(i)]; }
  void Clear() { FItems.clear(); }
  // The first entry whose name, trimmed and upper-cased, is the name's; nil when none.
  TFileTransferInfo* FindByName(const std::string& name);
  // Moves entry i to the head of the list.
  void MoveToFront(int32_t i);

 private:
  std::vector<std::unique_ptr<TFileTransferInfo>> FItems;
};

// Parses the data of a file-list answer: `total` entries at most; an entry
// whose name is cut short ends the parsing (the entries before remain).
// The entries of a device's file list; false when the data ends before the
// announced count of entries (the entries read before stay in the list).
bool ParseFileList(const uint8_t* data, size_t size, uint32_t total, TFileTransferInfoList& files);

// The module table of a device's "prog_ro.bin" content (a 21-byte prefix,
// then at offset 369 sixteen 16-byte records) into the list: one entry per
// record with an identifier.
void ReadModuleTable(const uint8_t* data, size_t size, TCNModuleList& modules);

class TConnectionCN : public TConnectionCNBase {
 public:
  // Starts the pump, loads the library and makes the manager. A missing
  // library or function raises platform::Exception (the connection is then
  // not made). The creator starts the worker (Start()).
  TConnectionCN();
  ~TConnectionCN() override;

  const char* ClassName() const override { return "TConnectionCN"; }
  const char* ParentClassName() const override { return "TConnection"; }

  // A test puts its own table in place of the library (nil: the library again).
  static void SetFunctionsForTesting(const TCNFunctions* functions);
  // A test that links this library in names the network library's file
  // (empty: beside this library).
  static void SetLibraryFileForTesting(const std::string& path);

  uint8_t Connect() override;
  uint8_t Reconnect() override;
  uint8_t Login() override { return resSuccess; }
  uint8_t Login(const std::string& userName, const std::string& password, uint8_t flag) override;
  uint8_t Logout() override;
  uint8_t SetBaudRate() override { return resSuccess; }
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t exchangeType,
               uint8_t command) override;
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resSuccess;
  }
  uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) override;
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  // Ends the waiting exchange with 6 (as a stop does), then disconnects.
  uint8_t Abort() override;
  uint8_t Disconnect() override;
  uint8_t CloseMedium() override { return Disconnect(); }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

  // ---- the library front's services ----
  uint8_t SelectStackV2(uint8_t stackType, bool overNK730, bool askList);
  uint8_t Identify(uint8_t destination);
  uint8_t QueryDNS();
  void EnableKeepAlive(int32_t ms);
  // Stores the range and starts the module-list job on the worker:
  // 6625 (read), 6626 (failed), 6627 (stopped), 6824 ticks, the 6825 question.
  void InitiateModuleListRetreival(int32_t first, int32_t last, bool readOnly, const std::string& text1,
                                   const std::string& text2);
  void GetModuleList(TCNModuleList* list);
  bool HasModuleList() { return FModuleList.GetCount() > 0; }
  // Broadcast location (6674 when done: wParam 0, or E_FAIL).
  void LocateIPModules();
  std::string GetLocateIPModuleString();

  // ---- the event-driven road: log-in, file list, headers, writes, boot update ----
  uint8_t LoginEventDriven(const std::string& userName, const std::string& password, uint8_t flag);
  uint8_t PrepareEventDrivenConnection(const std::string& userName, const std::string& password, uint8_t medium,
                                       uint8_t flag);
  uint8_t ConnectIPSocket();
  uint8_t Prepare_ListenOnSocket();
  uint8_t PrepareIPConnection();
  uint8_t KeepAlive();
  uint8_t OpenSerialChannel();
  uint8_t RequestAddressAssignment();
  uint8_t InitiateConnection();
  uint8_t GetFileList(uint8_t destination);
  uint8_t ReadPanelFileVersions();
  static uint8_t ReadLocalFileVersion(const std::string& path, TVersion& version, uint32_t& headerWord);
  uint8_t ReadFileStream(TFileTransferInfo& entry, uint8_t destination, uint32_t length);
  uint8_t SendSelectedBinFiles();
  // The file goes from the stream (read in packets as they are made).
  uint8_t WriteFile(const std::string& name, platform::TStream* stream, uint8_t destination);
  uint8_t WriteFileBatch(TFileTransferInfo& entry, platform::TStream* stream, int32_t closeTime,
                         uint8_t destination);
  uint8_t PreparePID00A5_RequestBootUpdateMessage(uint8_t destination);
  // The module table of a device's "prog_ro.bin" content into the module list.
  void ReadModuleTableFile(const uint8_t* data, size_t size);
  // The local file of a device's file name, or empty (the name is then
  // skipped and kept in FSkippedFileName): only a plain name the update
  // file's extraction produced.
  std::string LocalBinFile(const std::string& fileName);

  TFileTransferInfoList FFiles;
  std::mutex FFileDataLock;
  std::vector<uint8_t> FFileData;
  platform::TGUID FHostGUID{};
  bool FHostGUIDSet = false;
  uint16_t FAssignedAddress = 0;
  uint16_t FMaxPacketSize = 0;
  std::atomic<int32_t> FPacketTotal{0};
  std::atomic<int32_t> FPacketCount{0};
  std::atomic<int32_t> FPendingHeaderReads{0};
  std::atomic<bool> FTransferCancelled{false};
  bool FUseNK730 = true;
  bool FIdentified = false;
  std::string FSkippedFileName;

  // The library's heart-beat notices taken (each sends the device's heart
  // beat while connected and a product is current).
  std::atomic<int32_t> FHeartBeatNotices{0};
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FSocketClosed{false};
  uint8_t FStackType = 0;
  uint8_t FEncryptionType = 5;
  uint16_t FCompatibilityID = 1;
  uint16_t FRadicalCompatibilityID = 1;
  int32_t FNK730RetryTimeout = 10000;
  int32_t FCommandTimeout = 5000;
  int32_t FCommandRetries = 0;
  bool FUseUDP = false;
  bool FAskLogin = false;
  std::atomic<bool> FReconnecting{false};
  uint32_t FManagerID = 0;

  // One request being waited for: the handler of its answer writes the
  // result byte, then signals.
  struct TCompletion {
    platform::TEvent Done{true, false};
    std::mutex Lock;
    uint8_t Result = resSuccess;
    bool Finished = false;
    // Virtual-clock deadline in ms (GetTickCount64); a chained request moves it.
    uint64_t Deadline = 0;
    void Finish(uint8_t result);
  };

 protected:
  // The module-list job (job event 1).
  uint8_t RunJob() override;
  void WorkerEnded() override;

 private:
  struct TPending {
    std::unique_ptr<netmoor::TKvCustomMessage> Message;
    std::shared_ptr<TCompletion> Completion;
  };
  class TPump;

  std::shared_ptr<TCompletion> NewCompletion();
  // Pushes the message; its completion (may be nil: nobody waits) is
  // finished by the answer's handler. A failed push finishes it at once
  // with the failure byte of the message's class.
  bool Push(std::unique_ptr<netmoor::TKvCustomMessage> message, const std::shared_ptr<TCompletion>& completion);
  // Push and wait: the result byte.
  uint8_t Request(std::unique_ptr<netmoor::TKvCustomMessage> message, bool stoppable = true);
  uint8_t Wait(const std::shared_ptr<TCompletion>& completion, bool stoppable);
  static uint32_t LimitOf(const netmoor::TKvCustomMessage& message);
  // Also keeps the texts as the module log-on's (FLogOnUser, FLogOnPassword).
  void PushNK730Connect(const std::string& user, const std::string& password,
                        const std::shared_ptr<TCompletion>& completion);
  // A version-2 log-in with this connection's encryption and compatibility.
  std::unique_ptr<netmoor::TKvPID0001_LoginMessage> NewLoginV2();
  // Pushes a log-in and wipes the password of the kept message.
  void PushLogin(std::unique_ptr<netmoor::TKvPID0001_LoginMessage> login,
                 const std::shared_ptr<TCompletion>& completion);
  uint8_t SendCommand(TComBuffer* data, bool bootLoader);
  // Before each attempt of an exchange: the current product's module-access
  // handler hears the attempt while the shared record is active.
  void ReportModuleAccess();
  void OnHeartBeat();

  // The pump's side.
  void OnPumpMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnCompleted(uint32_t number);
  void OnLiveEvent(uint32_t number);
  void OnLoginQuestion(const std::shared_ptr<TCompletion>& completion);
  // The handler of one completed message; the result byte its waiter gets.
  uint8_t Handle(netmoor::TKvCustomMessage& message, std::shared_ptr<TCompletion>& completion, bool& signal);
  void PostHost(platform::UINT msg, platform::WPARAM wParam);

  uint8_t WaitModuleListReady();
  // The event-driven road's completions and notices (false: not one of them).
  bool HandleEventDriven(netmoor::TKvCustomMessage& message, uint8_t& result);
  void OnEventDrivenNotice(netmoor::TKvCustomMessage& event);
  void OnMessageProgress();
  uint8_t RequestWithin(std::unique_ptr<netmoor::TKvCustomMessage> message, uint32_t limitMs);

  const TCNFunctions* FFunctions = nullptr;
  std::shared_ptr<TLibraryWrapper> FLibrary;
  bool FSelectedOverNK730 = false;
  // The texts of the last module log-on (under FPendingLock): a fresh module
  // layer logs on again with them, not with the panel log-in's texts that
  // an update puts into the parameters. Wiped when the connection goes.
  std::string FLogOnUser, FLogOnPassword;
  TCNFunctions FBound;
  // Read by the pump's handlers while the destructor clears it.
  std::atomic<bool> FManagerMade{false};
  std::unique_ptr<TPump> FPump;
  std::mutex FPendingLock;
  std::map<uint32_t, TPending> FPendingMap;
  std::mutex FAnswerLock;
  platform::TMemoryStream FAnswer;
  TCNModuleList FModuleList;
  platform::TEvent FModuleListEvent{false, false};
  std::atomic<uint8_t> FModuleListState{0};
  int32_t FModuleListFirst = 0;
  int32_t FModuleListLast = 0;
  bool FModuleListReadOnly = false;
  std::string FModuleListTexts[2];
  std::string FLocateResult;
  std::shared_ptr<TCompletion> FLoginQuestionCompletion;
};

// Unloads the network library (at this library's unload, once no connection is left).
void ReleaseNetworkLibrary();

// Registers the message classes of the event-driven road (once, with the others).
void RegisterEventDrivenClasses();

// Registers TConnectionCN for medium 5.
void RegisterNetworkConnection();

}  // namespace ostrel
