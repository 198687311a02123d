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

#include "ostrel/api/cnmodulelist.h"
#include "ostrel/firmware/connection.h"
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
  void PushNK730Connect(const std::string& user, const std::string& password,
                        const std::shared_ptr<TCompletion>& completion);
  // A version-2 log-in with this connection's encryption and compatibility.
  std::unique_ptr<netmoor::TKvPID0001_LoginMessage> NewLoginV2();
  // Pushes a log-in and wipes the password of the kept message.
  void PushLogin(std::unique_ptr<netmoor::TKvPID0001_LoginMessage> login,
                 const std::shared_ptr<TCompletion>& completion);
  uint8_t SendCommand(TComBuffer* data, bool bootLoader);

  // The pump's side.
  void OnPumpMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnCompleted(uint32_t number);
  void OnLiveEvent(uint32_t number);
  void OnLoginQuestion(const std::shared_ptr<TCompletion>& completion);
  // The handler of one completed message; the result byte its waiter gets.
  uint8_t Handle(netmoor::TKvCustomMessage& message, std::shared_ptr<TCompletion>& completion, bool& signal);
  void PostHost(platform::UINT msg, platform::WPARAM wParam);

  uint8_t WaitModuleListReady();

  const TCNFunctions* FFunctions = nullptr;
  std::shared_ptr<TLibraryWrapper> FLibrary;
  bool FSelectedOverNK730 = false;
  TCNFunctions FBound;
  bool FManagerMade = false;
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

// Registers TConnectionCN for medium 5.
void RegisterNetworkConnection();

}  // namespace ostrel
