#include "ostrel/api/connectioncn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0012.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0001.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/update.h"
#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/librarywrapper.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/exception.h"
#include "platform/sysutils.h"
#include "platform/messages.h"

namespace ostrel {

using namespace netmoor;

namespace {

const TCNFunctions* GTestFunctions = nullptr;
std::string GTestLibraryFile;
std::mutex GTestFunctionsLock;

constexpr uint32_t kSlackMs = 5000;
constexpr int32_t kKeepAliveMs = 10000;

void Debug(const std::string& line) { platform::OutputDebugString(line); }

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterNK730Messages();
    for (const TKvClassInfo* c :
         {&TKvPID0000_IdentifyMessage::StaticClass(), &TKvPID0000_PIDListMessage::StaticClass(),
          &TKvPID0001_LoginMessage::StaticClass(), &TKvPID0001_LoginV2Message::StaticClass(),
          &TKvPID0001_LogoutMessage::StaticClass(), &TKvPID0005_CommandMessage::StaticClass(),
          &TKvPID0007_ReadMessage::StaticClass(), &TKvPID0012_ExecuteMessage::StaticClass()})
      RegisterClass(*c);
    RegisterEventDrivenClasses();
  });
}

// The network library stays loaded from its first use until this library
// is unloaded: a connection frees itself on its own thread, and unloading a
// library there could wait on the loader while this library's own unload
// waits for that thread.
// (Kept out of the static destructors, which may run before the unload hook.)
// Made on first use under GLibraryLock and freed by ReleaseNetworkLibrary.
std::mutex GLibraryLock;
std::shared_ptr<TLibraryWrapper>* GHolder = nullptr;
std::string* GHeldName = nullptr;
std::shared_ptr<TLibraryWrapper>& GLibraryHolder() {
  if (!GHolder) GHolder = new std::shared_ptr<TLibraryWrapper>();
  return *GHolder;
}
std::string& GLibraryName() {
  if (!GHeldName) GHeldName = new std::string();
  return *GHeldName;
}

// The folder of this library (the program's when it is linked in).
std::string NetworkLibraryName() {
  {
    std::lock_guard<std::mutex> g(GTestFunctionsLock);
    if (!GTestLibraryFile.empty()) return GTestLibraryFile;
  }
  const std::string here = platform::ModuleFolderOf(reinterpret_cast<const void*>(&Register));
  return here.empty() ? std::string(kNetworkLibraryName) : here + kNetworkLibraryName;
}

uint32_t Code(const TKvCustomMessage& m) { return static_cast<uint32_t>(m.ResultCode()); }
bool Failed(const TKvCustomMessage& m) { return m.ResultCode() < 0; }

// Bytes of a message's password property overwritten before it is dropped.
template <class M>
void WipePassword(M& m) {
  std::string p = m.Password();
  const size_t n = p.size();
  WipeSecret(p);
  m.SetPassword(std::string(n, '\0'));
  m.SetPassword(std::string());
}

void WipeStream(platform::TMemoryStream& s) {
  if (s.Size() > 0) {
    volatile uint8_t* b = s.Memory();
    for (int64_t i = 0; i < s.Size(); ++i) b[i] = 0;
  }
}

// The failure byte of a request of this class: what its waiter gets when
// the request fails (also when it could not be pushed or popped).
uint8_t FailureByteOf(const TKvCustomMessage& m, uint32_t code) {
  if (dynamic_cast<const TKvChannel_ConnectSocketMessage*>(&m)) return cnrSocketOpen;
  if (dynamic_cast<const TKvChannel_ConnectSerialMessage*>(&m)) return cnrSerialOpen;
  if (dynamic_cast<const TKvChannel_DisconnectMessage*>(&m)) return cnrSocketClose;
  if (dynamic_cast<const TKvChannel_RawCommandMessage*>(&m)) return cnrChannelRaw;
  if (dynamic_cast<const TKvChannel_ListenSocketMessage*>(&m)) return cnrChannelRaw;
  if (dynamic_cast<const TKvNK730_ConnectMessage*>(&m)) {
    if (code == E_NK730_BAD_PASSWORD) return cnrBadPassword;
    if (code == E_CN_NK730_UNSUPPORTED_REQUEST) return cnrLoginV2Wanted;
    return cnrNK730Connect;
  }
  if (dynamic_cast<const TKvNK730_RawCommandMessage*>(&m)) return cnrNK730Raw;
  if (dynamic_cast<const TKvPID0001_LoginMessage*>(&m)) return cnrLogin;
  if (dynamic_cast<const TKvPID0001_LogoutMessage*>(&m)) return cnrLogout;
  if (dynamic_cast<const TKvPID0005_CommandMessage*>(&m)) return cnrChannelRaw;
  if (dynamic_cast<const TKvQueryDNSMessage*>(&m)) return cnrLookup;
  if (dynamic_cast<const TKvConfigSelectStackMessage*>(&m)) return cnrLookup;
  if (code == E_CN_MSG_CANCELLED) return cnrCancelled;
  return resFailure;
}

}  // namespace

void WipeSecret(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

namespace {

// "host:port" in an environment variable (port 1 to 65535).
bool HostPortSetting(const char* name, std::string& host, int32_t& port) {
  const char* v = std::getenv(name);
  if (!v || !*v) return false;
  const std::string text(v);
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (!end || *end != '\0' || p <= 0 || p > 65535) return false;
  host = text.substr(0, colon);
  port = static_cast<int32_t>(p);
  return true;
}

}  // namespace

void LocateTarget(std::string& address, int32_t& port) {
  address = "255.255.255.255";
  port = 10000;
  HostPortSetting("KESTREL_LOCATE_ADDRESS", address, port);
}

bool LookupServer(std::string& host, int32_t& port) { return HostPortSetting("KESTREL_LOOKUP_SERVER", host, port); }

// ---- completion -----------------------------------------------------------------

void TConnectionCN::TCompletion::Finish(uint8_t result) {
  {
    std::lock_guard<std::mutex> g(Lock);
    if (Finished) return;
    Result = result;
    Finished = true;
  }
  Done.Set();
}

// ---- the pump ----------------------------------------------------------------------

class TConnectionCN::TPump : public platform::TThread {
 public:
  explicit TPump(TConnectionCN& owner) : FOwner(owner) {}
  platform::TEvent Terminate{true, false};
  platform::TEvent Ready{true, false};
  std::atomic<bool> Dispatching{true};

 protected:
  void Execute() override {
    platform::EnsureMessageQueue();
    Ready.Set();
    for (;;) {
      platform::TWaitable* objects[] = {&Terminate};
      const uint32_t w = platform::MsgWaitForMultipleObjects(1, objects, false, platform::INFINITE,
                                                             platform::QS_ALLINPUT);
      if (w == platform::WAIT_OBJECT_0 || Terminate.IsSet()) {
        Debug("TCNMessagePumpThread.Execute: sigThreadTerminate was signaled...");
        break;
      }
      platform::MSG m;
      while (!Terminate.IsSet() && platform::PeekMessage(&m, 0, 0, 0, platform::PM_REMOVE)) {
        try {
          if (Dispatching.load()) FOwner.OnPumpMessage(m.message, m.wParam, m.lParam);
        } catch (const std::exception& e) {
          Debug(std::string("TCNMessagePumpThread.Execute trapped exception: ") + e.what());
        } catch (...) {
          Debug("TCNMessagePumpThread.Execute trapped exception: unknown");
        }
        platform::Sleep(0);
      }
    }
    Debug("**************** TCNMessagePumpThread.Execute: Leaving Thread");
  }

 private:
  TConnectionCN& FOwner;
};

// ---- creation and destruction -----------------------------------------------------

void TConnectionCN::SetFunctionsForTesting(const TCNFunctions* functions) {
  std::lock_guard<std::mutex> g(GTestFunctionsLock);
  GTestFunctions = functions;
}

void ReleaseNetworkLibrary() {
  std::shared_ptr<TLibraryWrapper> library;
  {
    std::lock_guard<std::mutex> g(GLibraryLock);
    if (GHolder) library = std::move(*GHolder);
    delete GHolder;
    GHolder = nullptr;
    delete GHeldName;
    GHeldName = nullptr;
  }
}

void TConnectionCN::SetLibraryFileForTesting(const std::string& path) {
  std::lock_guard<std::mutex> g(GTestFunctionsLock);
  GTestLibraryFile = path;
}

void FillIdentifyRecord(TCommand72& c, const TKvPID0000_IdentifyMessage& id) {
  const TKvPID0000_ModuleDescriptor& d = id.Descriptor();
  const std::string& serial = d.SerialNo();
  uint8_t serialBytes[4];
  for (int i = 0; i < 4; ++i) {
    const size_t at = static_cast<size_t>(8 + 2 * i);
    if (serial.size() < at + 2) throw std::runtime_error("serial number too short: " + serial);
    size_t used = 0;
    const int v = std::stoi(serial.substr(at, 2), &used, 16);
    if (used != 2) throw std::runtime_error("serial number not hexadecimal: " + serial);
    serialBytes[i] = static_cast<uint8_t>(v);
  }
  c[6] = static_cast<uint8_t>(d.FamilyID());
  c[7] = static_cast<uint8_t>(d.ProductID());
  c[8] = d.ApplicationType();
  c[9] = d.FirmVersion();
  c[10] = d.FirmRevision();
  c[11] = d.FirmBuild();
  for (int i = 0; i < 4; ++i) c[static_cast<size_t>(12 + i)] = serialBytes[i];
  c[16] = d.HardwareVersion();
  c[17] = d.HardwareRevision();
  c[18] = d.BootVersion();
  c[19] = d.BootRevision();
  c[20] = d.BootBuild();
  c[21] = d.BootDate();
  c[22] = d.BootMonth();
  c[23] = d.BootCentury();
  c[24] = d.BootYear();
  c[25] = d.ProcessorID();
  c[26] = d.CheckSumID();
  c[27] = d.BootEncryptionID();
  const std::string& name = d.ProductionName();
  for (size_t i = 0; i < 6; ++i) c[28 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
}

void RegisterNetworkMessageClasses() { Register(); }

const TCNFunctions* BindNetworkFunctions(TCNFunctions& bound, std::shared_ptr<TLibraryWrapper>& held) {
  {
    std::lock_guard<std::mutex> g(GTestFunctionsLock);
    if (GTestFunctions) return GTestFunctions;
  }
  const std::string name = NetworkLibraryName();
  std::shared_ptr<TLibraryWrapper> library;
  {
    std::lock_guard<std::mutex> g(GLibraryLock);
    std::shared_ptr<TLibraryWrapper>& holder = GLibraryHolder();
    if (!holder || GLibraryName() != name) {
      holder = std::make_shared<TLibraryWrapper>(name);
      GLibraryName() = name;
    }
    library = holder;
  }
  bound.Create = library->GetProcAs<decltype(bound.Create)>("cn_manager_create", true);
  bound.Delete = library->GetProcAs<decltype(bound.Delete)>("cn_manager_delete", true);
  bound.Push = library->GetProcAs<decltype(bound.Push)>("cn_manager_push", true);
  bound.Pop = library->GetProcAs<decltype(bound.Pop)>("cn_manager_pop", true);
  bound.Event = library->GetProcAs<decltype(bound.Event)>("cn_manager_event", true);
  bound.Debug = library->GetProcAs<decltype(bound.Debug)>("cn_manager_debug", true);
  bound.SetDebugLevel = library->GetProcAs<decltype(bound.SetDebugLevel)>("cn_manager_set_debug_level", true);
  held = std::move(library);
  return &bound;
}

TConnectionCN::TConnectionCN() {
  Register();
  FConnectionType = ctNetwork;
  FUseUDP = true;
  FFunctions = BindNetworkFunctions(FBound, FLibrary);
  FPump = std::make_unique<TPump>(*this);
  FPump->Start();
  FPump->Ready.WaitFor(platform::INFINITE);
  FManagerMade = FFunctions->Create(FPump->ThreadID(), &FManagerID) == 0;
  if (FManagerMade) EnableKeepAlive(kKeepAliveMs);
}

TConnectionCN::~TConnectionCN() {
  Debug("TConnectionCN.BeforeDestruction.Enter");
  if (FPump) FPump->Dispatching = false;
  if (FManagerMade) FFunctions->Delete(FManagerID);
  FManagerMade = false;
  Debug("TConnectionCN.BeforeDestruction: Terminating Message Pump...");
  if (FPump) {
    FPump->Terminate.Set();
    FPump->WaitFor();
    FPump.reset();
  }
  Debug("TConnectionCN.BeforeDestruction: Message Pump Terminated");
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    for (auto& [number, p] : FPendingMap)
      if (p.Completion) p.Completion->Finish(resStopped);
    FPendingMap.clear();
    // Wiped once the pump (whose handlers log on with them) has ended.
    WipeSecret(FLogOnUser);
    WipeSecret(FLogOnPassword);
  }
  FLibrary.reset();
  Debug("TConnectionCN.BeforeDestruction.Leave");
}

void TConnectionCN::WorkerEnded() {
  if (FSocketClosed.load()) PostHost(WM_SOCKET_CLOSED, 0);
  TConnection::WorkerEnded();
}

void RegisterNetworkConnection() {
  TConnectionManager::RegisterConnectionClass(mdNetwork, []() -> TConnection* {
    // Without the network library there is no connection of this medium.
    try {
      return new TConnectionCN();
    } catch (const std::exception& e) {
      Debug(std::string("TConnectionCN.Create: ") + e.what());
      return nullptr;
    }
  });
}

// ---- pushing and waiting -----------------------------------------------------------

std::shared_ptr<TConnectionCN::TCompletion> TConnectionCN::NewCompletion() {
  return std::make_shared<TCompletion>();
}

uint32_t TConnectionCN::LimitOf(const TKvCustomMessage& m) {
  if (const auto* task = dynamic_cast<const TKvAssyncTaskMessage*>(&m))
    return static_cast<uint32_t>(std::max<int32_t>(task->TaskTimeout(), 0)) + kSlackMs;
  const uint64_t attempts = uint64_t(m.RetryCountMax()) + 1;
  const uint64_t retry = m.RetryIncremental() ? uint64_t(m.RetryTimeout()) * attempts * (attempts + 1) / 2
                                              : uint64_t(m.RetryTimeout()) * attempts;
  uint64_t limit = retry + kSlackMs;
  if (m.IsExpectPush()) limit += uint64_t(m.WaitPushTimeout()) * std::max<uint64_t>(attempts, 1);
  return static_cast<uint32_t>(std::min<uint64_t>(limit, 0x7FFFFFFFu));
}

bool TConnectionCN::Push(std::unique_ptr<TKvCustomMessage> message, const std::shared_ptr<TCompletion>& completion) {
  if (!message) return false;
  const uint32_t number = message->MsgNumber();
  Debug(platform::Format("TConnectionCN.PushCommand: MsgNo: %d, GUID: %s", static_cast<int32_t>(number),
                         message->GUIDStr().c_str()));
  if (completion) {
    std::lock_guard<std::mutex> g(completion->Lock);
    const uint64_t deadline = platform::GetTickCount64() + LimitOf(*message);
    completion->Deadline = std::max(completion->Deadline, deadline);
  }
  platform::TMemoryStream stream;
  bool ok = MessageToStream(message.get(), &stream) == 0;
  TKvCustomMessage* raw = message.get();
  if (ok) {
    // In the table before the push: the answer may come before the push returns.
    std::lock_guard<std::mutex> g(FPendingLock);
    FPendingMap[number] = TPending{std::move(message), completion};
  }
  if (ok) {
    ok = FManagerMade && FFunctions->Push(FManagerID, &stream) == 0;
    if (!ok) {
      std::lock_guard<std::mutex> g(FPendingLock);
      auto it = FPendingMap.find(number);
      if (it != FPendingMap.end()) {
        if (completion) completion->Finish(FailureByteOf(*it->second.Message, platform::E_FAIL));
        FPendingMap.erase(it);
      }
    }
  } else if (completion) {
    completion->Finish(FailureByteOf(*raw, platform::E_FAIL));
  }
  WipeStream(stream);
  return ok;
}

uint8_t TConnectionCN::Wait(const std::shared_ptr<TCompletion>& completion, bool stoppable) {
  for (;;) {
    uint64_t deadline;
    {
      std::lock_guard<std::mutex> g(completion->Lock);
      if (completion->Finished) return completion->Result;
      deadline = completion->Deadline;
    }
    const uint64_t now = platform::GetTickCount64();
    if (now >= deadline) {
      completion->Finish(cnrTimeout);
      break;
    }
    platform::TWaitable* objects[] = {&completion->Done, &FStopEvent, &FStopping.Event()};
    const uint32_t n = stoppable ? 3 : 2;
    const uint32_t w = platform::WaitForMultipleObjects(n, objects, false, static_cast<uint32_t>(deadline - now));
    if (w == platform::WAIT_OBJECT_0 + 1 || w == platform::WAIT_OBJECT_0 + 2) {
      completion->Finish(resStopped);
      break;
    }
  }
  // A request given up on: its late answer finds no waiter.
  std::lock_guard<std::mutex> g(FPendingLock);
  for (auto& [number, p] : FPendingMap)
    if (p.Completion == completion) p.Completion.reset();
  std::lock_guard<std::mutex> c(completion->Lock);
  return completion->Result;
}

uint8_t TConnectionCN::Request(std::unique_ptr<TKvCustomMessage> message, bool stoppable) {
  if (stoppable && (FStopping.load() || FStopEvent.IsSet())) return resStopped;
  const auto completion = NewCompletion();
  Push(std::move(message), completion);
  return Wait(completion, stoppable);
}

void TConnectionCN::PostHost(platform::UINT msg, platform::WPARAM wParam) {
  if (const platform::HWND host = HostWindow()) platform::PostMessage(host, msg, wParam, 0);
}

// ---- the pump's dispatch -------------------------------------------------------------

void TConnectionCN::OnPumpMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  if (msg != WM_CN_LOGIN_QUESTION && static_cast<uint32_t>(wParam) != FManagerID) return;
  switch (msg) {
    case WM_CN_LOGIN_QUESTION: {
      std::shared_ptr<TCompletion> c;
      {
        std::lock_guard<std::mutex> g(FPendingLock);
        c = std::move(FLoginQuestionCompletion);
      }
      OnLoginQuestion(c);
      break;
    }
    case WM_CN_MANAGER_MSG_COMPLETED:
      OnCompleted(static_cast<uint32_t>(lParam));
      break;
    case WM_CN_MANAGER_LIVE_EVENT:
      OnLiveEvent(static_cast<uint32_t>(lParam));
      break;
    case WM_CN_MANAGER_MSG_PROGRESS:
      OnMessageProgress();
      break;
    case WM_CN_MANAGER_HEART_BEAT:
      OnHeartBeat();
      break;
    default:
      break;
  }
}

void TConnectionCN::OnCompleted(uint32_t number) {
  Debug(platform::Format("TConnectionCN.PopMessage.Enter: MsgNo: %d", static_cast<int32_t>(number)));
  std::shared_ptr<TCompletion> completion;
  std::unique_ptr<TKvCustomMessage> sent;
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    auto it = FPendingMap.find(number);
    if (it != FPendingMap.end()) {
      completion = it->second.Completion;
      sent = std::move(it->second.Message);
      FPendingMap.erase(it);
    }
  }
  platform::TMemoryStream stream;
  std::unique_ptr<TKvCustomMessage> answer;
  const bool popped = FManagerMade && FFunctions->Pop(FManagerID, number, &stream) == 0 &&
                      MessageFromStream(answer, &stream) == 0 && answer;
  WipeStream(stream);
  if (!popped) {
    if (completion) completion->Finish(cnrPop);
    return;
  }
  bool signal = true;
  uint8_t result = resSuccess;
  try {
    result = Handle(*answer, completion, signal);
  } catch (const std::exception& e) {
    Debug(std::string("TConnectionCN.OnProcessMessageCompleted trapped exception: ") + e.what());
    result = resFailure;
    signal = true;
  }
  if (signal && completion) completion->Finish(result);
}

void TConnectionCN::OnLiveEvent(uint32_t number) {
  platform::TMemoryStream stream;
  std::unique_ptr<TKvCustomMessage> event;
  if (!FManagerMade || FFunctions->Event(FManagerID, number, &stream) != 0) return;
  if (MessageFromStream(event, &stream) != 0 || !event) return;
  OnEventDrivenNotice(*event);
  if (dynamic_cast<TKvChannel_SocketClosedMessage*>(event.get())) {
    FSocketClosed = true;
    FConnected = false;
    // Every waiting request ends: the device is gone.
    std::lock_guard<std::mutex> g(FPendingLock);
    for (auto& [n, p] : FPendingMap)
      if (p.Completion) p.Completion->Finish(p.Message ? FailureByteOf(*p.Message, E_CN_CHNL_NOT_CONNECTED)
                                                       : uint8_t(resFailure));
  }
}

void TConnectionCN::OnLoginQuestion(const std::shared_ptr<TCompletion>& completion) {
  PostHost(WM_LOGIN, 0);
  platform::TAnswerCell* cell = GUpdate ? &GUpdate->Context().LoginAnswer : nullptr;
  uint8_t answer = 1;
  // The host's answer wakes the wait, as a stop, an abort or a waiter that
  // gave up (its completion is then finished) does.
  while (cell && (answer = cell->load()) == 0) {
    platform::TWaitable* ends[] = {&FStopEvent, &FStopping.Event(), &cell->Event(),
                                   completion ? &completion->Done : &FStopEvent};
    const uint32_t w = platform::WaitForMultipleObjects(4, ends, false, platform::INFINITE);
    if (w != platform::WAIT_OBJECT_0 + 2) {
      answer = 1;
      break;
    }
  }
  if (cell) *cell = 0;
  if (answer != 2) {
    if (completion) completion->Finish(resStopped);
    return;
  }
  // The answer went into the current connection's parameters.
  std::string user = FParameters.LoginName.str();
  std::string password = FParameters.LoginPassword.str();
  if (GCon) {
    std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
    if (TConnection* current = GCon->GetConnection(); current && current != this) {
      user = current->FParameters.LoginName.str();
      password = current->FParameters.LoginPassword.str();
    }
  }
  if (FConnectOption) {
    PushNK730Connect(user, password, completion);
  } else {
    std::unique_ptr<TKvPID0001_LoginMessage> login =
        FUseLoginV2 ? NewLoginV2() : std::make_unique<TKvPID0001_LoginMessage>();
    login->SetLoginName(user);
    login->SetPassword(password);
    login->SetEncrypted(true);
    PushLogin(std::move(login), completion);
  }
  WipeSecret(user);
  WipeSecret(password);
}

uint8_t TConnectionCN::Handle(TKvCustomMessage& m, std::shared_ptr<TCompletion>& completion, bool& signal) {
  const bool failed = Failed(m);
  const uint32_t code = Code(m);
  auto label = [&](const char* text) {
    Debug(std::string("****************************************** ") + (failed ? "Failed " : "Succeeded ") + text +
          (failed ? platform::Format(" (0x%.8X)", code) : std::string()));
  };
  const uint8_t failure = FailureByteOf(m, code);
  if (uint8_t result = 0; HandleEventDriven(m, result)) return result;
  if (dynamic_cast<TKvCancelAllMessage*>(&m)) {
    label("Cancel All Command");
    return resSuccess;
  }
  if (auto* b = dynamic_cast<TKvBroadcastMessage*>(&m)) {
    label("To Retreive IP Module List");
    if (!failed) {
      std::lock_guard<platform::TCriticalSection> g(FLock);
      FLocateResult = b->ModuleList();
    }
    PostHost(WM_IP_MODULE_LOCATE_COMPLETED, failed ? static_cast<platform::WPARAM>(platform::E_FAIL) : 0);
    signal = false;
    return resSuccess;
  }
  if (dynamic_cast<TKvConfigPanelMessage*>(&m)) {
    label("Config Panel Command");
    signal = false;
    return resSuccess;
  }
  const bool socket = dynamic_cast<TKvChannel_ConnectSocketMessage*>(&m) != nullptr;
  if (socket || dynamic_cast<TKvChannel_ConnectSerialMessage*>(&m)) {
    label(socket ? "Open Socket" : "Open Serial Port");
    if (failed) return failure;
    if (FReconnecting.load() || FUnifiedMode) return resSuccess;
    const bool ask = FAskLogin;
    FAskLogin = false;
    if (ask) {
      {
        std::lock_guard<std::mutex> g(FPendingLock);
        FLoginQuestionCompletion = completion;
      }
      if (completion) {
        std::lock_guard<std::mutex> g(completion->Lock);
        completion->Deadline = platform::GetTickCount64() + 0x7FFFFFFFu;
      }
      platform::PostThreadMessage(FPump->ThreadID(), WM_CN_LOGIN_QUESTION, 0, 0);
      signal = false;
      return resSuccess;
    }
    if (!socket || !FConnectOption) return resSuccess;
    std::string user, password;
    if (!GUpdate || !GUpdate->TakeLogin(user, password)) {
      user = FParameters.UserName.str();
      password = FParameters.Password.str();
    }
    PushNK730Connect(user, password, completion);
    WipeSecret(user);
    WipeSecret(password);
    signal = false;
    return resSuccess;
  }
  if (dynamic_cast<TKvChannel_DisconnectMessage*>(&m)) {
    if (failed && code == E_CN_CHNL_NOT_CONNECTED) {
      Debug("****************************************** Warning: Close socket succeeded but was not connected");
      return resSuccess;
    }
    label("Close Socket");
    if (failed) return failure;
    FConnected = false;
    return resSuccess;
  }
  if (auto* raw = dynamic_cast<TKvChannel_RawCommandMessage*>(&m)) {
    label("Channel Raw Command");
    std::lock_guard<std::mutex> g(FAnswerLock);
    FAnswer.Clear();
    if (failed) return failure;
    FAnswer.CopyFrom(raw->Data(), 0);
    return resSuccess;
  }
  if (dynamic_cast<TKvChannel_ListenSocketMessage*>(&m)) {
    label("Channel Raw Command");
    std::lock_guard<std::mutex> g(FAnswerLock);
    FAnswer.Clear();
    return failed ? failure : uint8_t(resSuccess);
  }
  if (dynamic_cast<TKvNK730_ConnectMessage*>(&m)) {
    label("NK730 Connection");
    if (!failed) {
      FConnected = true;
      return resSuccess;
    }
    if (code == E_CN_NK730_UNSUPPORTED_REQUEST) FUseLoginV2 = 1;
    return failure;
  }
  if (dynamic_cast<TKvNK730_DisconnectMessage*>(&m)) {
    label("NK730 Disconnection");
    return resSuccess;
  }
  if (auto* raw = dynamic_cast<TKvNK730_RawCommandMessage*>(&m)) {
    label("Raw Command");
    std::lock_guard<std::mutex> g(FAnswerLock);
    FAnswer.Clear();
    if (failed) return failure;
    FAnswer.CopyFrom(raw->Data(), 0);
    return resSuccess;
  }
  if (dynamic_cast<TKvPID0001_LoginMessage*>(&m)) {
    label("Authentification Login");
    return failed ? failure : uint8_t(resSuccess);
  }
  if (dynamic_cast<TKvPID0001_LogoutMessage*>(&m)) {
    label("Authentification Logout");
    return failed ? failure : uint8_t(resSuccess);
  }
  if (auto* boot = dynamic_cast<TKvPID0005_CommandMessage*>(&m)) {
    label("BootLoader Command");
    signal = boot->Tag() == 0;
    // A heart beat's completion: the answer of a command being waited for stays.
    if (!signal) return failed ? failure : uint8_t(resSuccess);
    std::lock_guard<std::mutex> g(FAnswerLock);
    FAnswer.Clear();
    if (failed) return failure;
    FAnswer.CopyFrom(boot->Data(), 0);
    return resSuccess;
  }
  if (auto* read = dynamic_cast<TKvPID0007_ReadMessage*>(&m)) {
    label("Record Read Command");
    signal = false;
    if (read->Tag() != 1 || failed) return resSuccess;
    TKvMemoryStream& items = read->ResultSuccess();
    const uint8_t* b = items.Memory();
    const int64_t size = items.Size();
    if (size == 0) {
      FModuleListState = 1;
      FModuleListEvent.Set();
      return resSuccess;
    }
    for (int64_t pos = 0; pos + 3 <= size;) {
      const uint16_t item = static_cast<uint16_t>(b[pos] | b[pos + 1] << 8);
      const uint8_t length = b[pos + 2];
      if (item == 15) {
        FModuleListState = (length > 0 && pos + 3 < size && (b[pos + 3] & 1)) ? 1 : 10;
        FModuleListEvent.Set();
        break;
      }
      pos += 3 + length;
    }
    return resSuccess;
  }
  if (dynamic_cast<TKvCustomBatchMessage*>(&m)) {
    label("To Retreive Module List");
    signal = false;
    bool ok = false;
    if (!failed) {
      try {
        ok = ReadModuleListFromMessage(FModuleList, &m);
      } catch (const std::exception& e) {
        Debug(std::string("TConnectionCN.ProcessModuleList: ") + e.what());
      }
    }
    PostHost(ok ? WM_MODULE_LIST_RETREIVAL_SUCCESS : WM_MODULE_LIST_RETREIVAL_FAILURE, 0);
    return resSuccess;
  }
  if (auto* dns = dynamic_cast<TKvQueryDNSMessage*>(&m)) {
    label("Query DNS");
    if (failed) return failure;
    FParameters.ModuleAddress.Text = dns->IPAddress();
    FParameters.Port = dns->IPPort();
    return resSuccess;
  }
  if (dynamic_cast<TKvConfigSelectStackMessage*>(&m)) {
    label("Select Stack");
    return failed ? failure : uint8_t(resSuccess);
  }
  if (auto* id = dynamic_cast<TKvPID0000_IdentifyMessage*>(&m)) {
    label("Identification");
    if (failed) return uint8_t(resFailure);
    const TKvPID0000_ModuleDescriptor& d = id->Descriptor();
    FCompatibilityID = d.CompatibilityID();
    FRadicalCompatibilityID = d.RadicalCompatibilityID();
    std::lock_guard<platform::TCriticalSection> g(FLock);
    FillIdentifyRecord(FCommand, *id);
    return resSuccess;
  }
  if (auto* list = dynamic_cast<TKvPID0000_PIDListMessage*>(&m)) {
    label("PID List");
    if (failed) return uint8_t(resFailure);
    std::lock_guard<std::mutex> g(FAnswerLock);
    FAnswer.Clear();
    FAnswer.CopyFrom(list->PIDList(), 0);
    return resSuccess;
  }
  Debug(std::string("*********** UNKNOWN MESSAGE RECEVED, UNLOCKING ConnectionInternal - ") + m.GetClassName());
  return failed ? uint8_t(resFailure) : uint8_t(resSuccess);
}

// ---- slots -------------------------------------------------------------------------------

void TConnectionCN::PushNK730Connect(const std::string& user, const std::string& password,
                                     const std::shared_ptr<TCompletion>& completion) {
  auto connect = std::make_unique<TKvNK730_ConnectMessage>();
  connect->SetUserName(user);
  connect->SetPassword(password);
  connect->SetEncrypted(true);
  connect->SetRetryTimeout(static_cast<uint32_t>(FNK730RetryTimeout));
  connect->SetRetryIncremental(false);
  TKvNK730_ConnectMessage* raw = connect.get();
  // The library has its own copy once pushed: ours is wiped at once.
  const uint32_t number = connect->MsgNumber();
  {
    std::lock_guard<std::mutex> g(FPendingLock);
    WipeSecret(FLogOnUser);
    WipeSecret(FLogOnPassword);
    FLogOnUser = user;
    FLogOnPassword = password;
  }
  Push(std::move(connect), completion);
  std::lock_guard<std::mutex> g(FPendingLock);
  auto it = FPendingMap.find(number);
  if (it != FPendingMap.end() && it->second.Message.get() == raw) WipePassword(*raw);
}

uint8_t TConnectionCN::Connect() {
  FSocketClosed = false;
  if (FStopping.load() || FStopEvent.IsSet()) return resStopped;
  uint8_t result = resFailure;
  if (FParameters.AddressMode == 2) {
    result = QueryDNS();
    if (result != resSuccess) {
      FReconnecting = false;
      return result;
    }
  }
  const uint8_t medium = FParameters.Medium;
  std::unique_ptr<TKvCustomMessage> open;
  if (medium == mdSerial) {
    result = SelectStackV2(FStackType, false, false);
    if (result == resSuccess) {
      auto serial = std::make_unique<TKvChannel_ConnectSerialMessage>();
      serial->SetSerialAutoDetect(false);
      serial->SetSerialPort(FParameters.Port);
      serial->SetBaudRate(FParameters.BaudRate);
      open = std::move(serial);
    }
  } else if (medium == mdIP1 || medium == mdIPModule || medium == mdNetwork) {
    result = SelectStackV2(FStackType, FConnectOption != 0, false);
    if (result == resSuccess) {
      auto s = std::make_unique<TKvChannel_ConnectSocketMessage>();
      s->SetAddress(FParameters.ModuleAddress.Text.str());
      s->SetPort(FParameters.Port);
      s->SetUDP(FUseUDP);
      const std::string turn = FParameters.TurnXorAddress.str();
      s->SetTurnXorAddr(turn);
      s->SetUseTurnServer(!turn.empty());
      s->SetTurnServerAddr(FParameters.TurnServer.str());
      s->SetTurnServerPort(FParameters.TurnPort);
      s->SetTurnPollingInterval(FParameters.TurnPollingInterval);
      open = std::move(s);
    }
  } else {
    result = resFailure;
  }
  if (open) result = Request(std::move(open));
  FReconnecting = false;
  return result;
}

uint8_t TConnectionCN::Reconnect() {
  FReconnecting = true;
  return Connect();
}

uint8_t TConnectionCN::SelectStackV2(uint8_t stackType, bool overNK730, bool askList) {
  // A new selection builds a fresh module layer, which would lose the
  // module's log-on: the same stack over a logged-on module stays.
  if (FConnected.load() && overNK730 && FSelectedOverNK730 && stackType == FStackType) return resSuccess;
  auto select = std::make_unique<TKvConfigSelectStack_V2_Message>();
  if (askList) {
    const uint8_t r = Request(std::make_unique<TKvPID0000_PIDListMessage>());
    std::lock_guard<std::mutex> g(FAnswerLock);
    if (r == resSuccess && FAnswer.Size() > 0) select->PIDList().CopyFrom(FAnswer, 0);
  }
  if (select->PIDList().Size() == 0) {
    static const uint16_t kV2[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x000C, 0x0010,
                                   0x0011, 0x0012, 0x0017, 0x0018, 0x0019, 0x001A, 0x001D, 0x0024};
    static const uint16_t kV1[] = {0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0007, 0x0008,
                                   0x0009, 0x000A, 0x000C, 0x000D, 0x0010, 0x0011, 0x0012};
    const bool v2 = FUseLoginV2 || FLogonV2;
    const uint16_t* list = v2 ? kV2 : kV1;
    const size_t count = v2 ? std::size(kV2) : std::size(kV1);
    for (size_t i = 0; i < count; ++i) select->PIDList().WriteWord(list[i]);
  }
  select->SetStackOverNK730(overNK730);
  select->SetStackType(static_cast<TKvConfigSelectStackTypes>(stackType));
  const uint8_t r = Request(std::move(select));
  FStackType = stackType;
  FSelectedOverNK730 = overNK730 && r == resSuccess;
  return r;
}

uint8_t TConnectionCN::Identify(uint8_t destination) {
  auto identify = std::make_unique<TKvPID0000_IdentifyMessage>();
  identify->SetIPPacketDestination(destination);
  if (FStackType == csConfigSelectStack_Unified_LW) {
    identify->SetRetryTimeout(15000);
    identify->SetRetryCountMax(4);
    identify->SetRetryIncremental(false);
    identify->SetWaitPushTimeout(60000);
  } else {
    identify->SetRetryTimeout(10000);
    identify->SetRetryCountMax(1);
  }
  return Request(std::move(identify));
}

uint8_t TConnectionCN::QueryDNS() {
  auto query = std::make_unique<TKvQueryDNSMessage>();
  query->SetUserName(FParameters.UserName.str());
  query->SetEmailAddress(FParameters.EmailAddress.str());
  query->SetPanelSerialNo(FParameters.PanelSerial.str());
  query->SetUseSiteID(FParameters.UseSiteID != 0);
  query->SetTaskTimeout(30000);
  return Request(std::move(query));
}

void TConnectionCN::EnableKeepAlive(int32_t ms) {
  auto config = std::make_unique<TKvConfigPanelMessage>();
  config->SetHeartBeatTimeout(ms);
  Push(std::move(config), nullptr);
}

uint8_t TConnectionCN::Login(const std::string& userName, const std::string& password, uint8_t flag) {
  if (FUnifiedMode) return LoginEventDriven(userName, password, flag);
  std::unique_ptr<TKvPID0001_LoginMessage> login;
  if (FUseLoginV2 || FLogonV2) {
    uint8_t r = SelectStackV2(csConfigSelectStack_CorvaneNetwork, false, false);
    if (r == resSuccess) r = Identify(4);
    if (r != resSuccess) return r;
    SelectStackV2(csConfigSelectStack_CorvaneNetwork, false, true);
    login = NewLoginV2();
  } else {
    // A new stack over a logged-on module starts a fresh module layer: the
    // module is logged on again with the texts its log-on took (the
    // parameters' log-in texts are the panel's during an update).
    const bool fresh = FConnected.load() && FConnectOption &&
                       !(FSelectedOverNK730 && FStackType == csConfigSelectStack_CorvaneNetwork);
    SelectStackV2(csConfigSelectStack_CorvaneNetwork, true, true);
    if (fresh) {
      if (FStopping.load() || FStopEvent.IsSet()) return resStopped;
      std::string user, password;
      {
        std::lock_guard<std::mutex> g(FPendingLock);
        user = FLogOnUser;
        password = FLogOnPassword;
      }
      const auto logon = NewCompletion();
      PushNK730Connect(user, password, logon);
      WipeSecret(user);
      WipeSecret(password);
      const uint8_t r = Wait(logon, true);
      if (r != resSuccess) return r;
    }
    login = std::make_unique<TKvPID0001_LoginMessage>();
  }
  login->SetLoginName(userName);
  login->SetPassword(password);
  login->SetEncrypted(true);
  login->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
  if (FStopping.load() || FStopEvent.IsSet()) return resStopped;
  const auto completion = NewCompletion();
  PushLogin(std::move(login), completion);
  return Wait(completion, true);
}

std::unique_ptr<TKvPID0001_LoginMessage> TConnectionCN::NewLoginV2() {
  auto v2 = std::make_unique<TKvPID0001_LoginV2Message>();
  v2->SetEncryptionType(FEncryptionType);
  v2->SetPC_Compatibility_ID(FCompatibilityID);
  v2->SetPC_Radical_Compatibility_ID(FRadicalCompatibilityID);
  return v2;
}

void TConnectionCN::PushLogin(std::unique_ptr<TKvPID0001_LoginMessage> login,
                              const std::shared_ptr<TCompletion>& completion) {
  TKvPID0001_LoginMessage* raw = login.get();
  const uint32_t number = login->MsgNumber();
  // The library has its own copy once pushed: ours is wiped at once.
  Push(std::move(login), completion);
  std::lock_guard<std::mutex> g(FPendingLock);
  auto it = FPendingMap.find(number);
  if (it != FPendingMap.end() && it->second.Message.get() == raw) WipePassword(*raw);
}

uint8_t TConnectionCN::Logout() {
  if (FUnifiedMode) return 0;
  return Request(std::make_unique<TKvPID0001_LogoutMessage>());
}

uint8_t TConnectionCN::SendCommand(TComBuffer* data, bool bootLoader) {
  const bool reply = FExpectReply != 0;
  std::unique_ptr<TKvCustomMessage> m;
  if (bootLoader) {
    auto boot = std::make_unique<TKvPID0005_CommandMessage>();
    boot->SetFlowOptions(reply ? FlowOpt(moExpectPush) | FlowOpt(moExpectAck) : FlowOpt(moExpectAck));
    boot->SetDestination(static_cast<uint16_t>(FTarget));
    if (data) boot->Data().CopyFrom(*data, 0);
    m = std::move(boot);
  } else {
    auto raw = std::make_unique<TKvChannel_RawCommandMessage>();
    raw->SetFlowOptions(reply ? FlowOpt(moExpectPush) : 0);
    if (data) raw->Data().CopyFrom(*data, 0);
    m = std::move(raw);
  }
  m->SetRetryTimeout(static_cast<uint32_t>(FCommandTimeout));
  m->SetWaitPushTimeout(static_cast<uint32_t>(FCommandTimeout));
  m->SetRetryCountMax(static_cast<uint32_t>(FCommandRetries));
  m->SetWaitPushAttempts(static_cast<uint32_t>(FCommandRetries + 1));
  m->SetTag(0);
  return Request(std::move(m));
}

namespace {

// What the current product gives a network exchange: whether there is one,
// its network address, and its module-access handler with the shared
// record while that record is active. Copied out under the slots' lock, so
// the handler runs without it.
struct TProductSide {
  bool Present = false;
  int16_t Target = 0;
  std::function<void(TModuleAccess&)> OnAccess;
  TModuleAccess* Record = nullptr;
};

TProductSide CurrentProductSide() {
  TProductSide side;
  if (!GUpdate) return side;
  GUpdate->Slots().WithProduct([&](TProduct* product) {
    if (!product) return;
    side.Present = true;
    side.Target = product->FNetTarget;
    TModuleAccess* record = product->ModuleAccessRecord();
    if (record && record->Active && product->OnModuleAccess) {
      side.OnAccess = product->OnModuleAccess;
      side.Record = record;
    }
  });
  return side;
}

}  // namespace

void TConnectionCN::ReportModuleAccess() {
  TProductSide side = CurrentProductSide();
  if (!side.OnAccess) return;
  side.Record->State = kModuleAccessNetwork;
  ++side.Record->Counter;
  side.OnAccess(*side.Record);
}

void TConnectionCN::OnHeartBeat() {
  ++FHeartBeatNotices;
  if (FStackType == csConfigSelectStack_Unified_LW || !FConnected.load()) return;
  const TProductSide side = CurrentProductSide();
  if (!side.Present) return;
  // The beat is a boot-loader command: only the network stacks carry those
  // (the stack this connection selected last). The others, the detection
  // stack of a plain connect among them, have no form for it: nothing goes,
  // rather than a command the network library can only refuse.
  if (FStackType != csConfigSelectStack_CorvaneNetwork && FStackType != csConfigSelectStack_CorvaneNetworkOverModem) {
    Debug(platform::Format("TConnectionCN.OnHeartBeat: no heart beat on stack %d", int(FStackType)));
    return;
  }
  Debug(platform::Format("TConnectionCN.OnHeartBeat: heart beat to %d", int(side.Target)));
  // The device's heart beat, a boot-loader command that expects no answer
  // and that nobody waits for (tag 1). Built here alone: the fields of the
  // exchange that may be running on another thread stay as they are.
  static const uint8_t kBeat[] = {0xEC, 0x05, 0x00, 0x04, 0xF5};
  auto beat = std::make_unique<TKvPID0005_CommandMessage>();
  beat->SetFlowOptions(FlowOpt(moExpectAck));
  beat->SetDestination(static_cast<uint16_t>(side.Target));
  beat->Data().Write(kBeat, sizeof kBeat);
  beat->Data().SetPosition(0);
  beat->SetRetryTimeout(static_cast<uint32_t>(FCommandTimeout));
  beat->SetWaitPushTimeout(static_cast<uint32_t>(FCommandTimeout));
  beat->SetRetryCountMax(static_cast<uint32_t>(FCommandRetries));
  beat->SetWaitPushAttempts(static_cast<uint32_t>(FCommandRetries + 1));
  beat->SetTag(1);
  Push(std::move(beat), nullptr);
}

uint8_t TConnectionCN::TxRx(TComBuffer* send, TComBuffer* receive, int32_t, int32_t, uint8_t exchangeType,
                            uint8_t command) {
  if (!receive) FExpectReply = 0;
  uint8_t result = resFailure;
  for (int attempt = 0; attempt < 2 && result != resSuccess; ++attempt) {
    ReportModuleAccess();
    result = SendCommand(send, FModuleFrame != 0);
    if (result == resStopped) break;
  }
  if (result == resSuccess && FExpectReply && receive) {
    TComBuffer reply;
    {
      std::lock_guard<std::mutex> g(FAnswerLock);
      reply.CopyFrom(FAnswer, 0);
    }
    // A completed command whose reply does not meet this kind's rule (as on
    // the line) is no answer to this exchange.
    if (!TakeReply(reply, exchangeType, command, receive->Size())) {
      Debug(platform::Format("TConnectionCN.TxRx: no answer to command 0x%.2X (%d bytes came)", command,
                             static_cast<int32_t>(reply.Size())));
      result = resFailure;
    } else {
      receive->Clear();
      receive->CopyFromStream(reply);
      receive->SetPosition(0);
    }
  }
  FExpectReply = 1;
  FTarget = 0;
  return result;
}

uint8_t TConnectionCN::TxRxRaw(TComBuffer* send, TComBuffer* receive) {
  std::unique_ptr<TKvCustomMessage> m;
  if (!FRawRoute || FUseLoginV2) {
    auto raw = std::make_unique<TKvChannel_RawCommandMessage>();
    if (send) raw->Data().CopyFrom(*send, 0);
    raw->SetFlowOptions(FlowOpt(moExpectPush));
    m = std::move(raw);
  } else {
    auto raw = std::make_unique<TKvNK730_RawCommandMessage>();
    if (send) raw->Data().CopyFrom(*send, 0);
    m = std::move(raw);
  }
  m->SetRetryTimeout(10000);
  const uint8_t result = Request(std::move(m));
  if (result == resSuccess && receive) {
    std::lock_guard<std::mutex> g(FAnswerLock);
    receive->Clear();
    receive->CopyFrom(FAnswer, 0);
    receive->SetPosition(0);
  }
  FRawRoute = 1;
  return result;
}

uint8_t TConnectionCN::Abort() {
  if (GCon) {
    std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
    if (TConnection* current = GCon->GetConnection()) current->FLogoutOnAbort = 1;
  }
  FStopping = 1;
  return Disconnect();
}

uint8_t TConnectionCN::Disconnect() {
  if (!FConnected.exchange(false)) return resSuccess;
  // Not ended by an abort: the disconnect is what an abort asks for.
  Request(std::make_unique<TKvCancelAllMessage>(), false);
  if (FUnifiedMode && FLogoutOnAbort) Request(std::make_unique<TKvPID0001_LogoutMessage>(), false);
  if (FConnectOption) Request(std::make_unique<TKvNK730_DisconnectMessage>(), false);
  const uint8_t r = Request(std::make_unique<TKvChannel_DisconnectMessage>(), false);
  FConnected = false;
  return r;
}

// ---- the module list ----------------------------------------------------------------------

void TConnectionCN::InitiateModuleListRetreival(int32_t first, int32_t last, bool readOnly, const std::string& text1,
                                                 const std::string& text2) {
  FModuleListFirst = first;
  FModuleListLast = last;
  FModuleListReadOnly = readOnly;
  FModuleListTexts[0] = text1;
  FModuleListTexts[1] = text2;
  SetJobEvent(jeJob, true);
}

void TConnectionCN::GetModuleList(TCNModuleList* list) {
  if (list) list->Assign(&FModuleList);
}

uint8_t TConnectionCN::RunJob() {
  uint8_t r = resFailure;
  try {
    r = WaitModuleListReady();
  } catch (const std::exception& e) {
    Debug(std::string("TConnectionCN.Execute trapped exception: ") + e.what());
    r = resFailure;
  }
  if (r == resSuccess) {
    auto batch = CreateModuleListReadMessage(FModuleList, FModuleListFirst, FModuleListLast, FModuleListReadOnly);
    if (!batch || !Push(std::move(batch), nullptr)) PostHost(WM_MODULE_LIST_RETREIVAL_FAILURE, 0);
  } else if (r == resStopped) {
    PostHost(WM_MODULE_LIST_RETREIVAL_STOPPED, 0);
  } else {
    PostHost(WM_MODULE_LIST_RETREIVAL_FAILURE, 0);
  }
  return r;
}

uint8_t TConnectionCN::WaitModuleListReady() {
  const uint32_t start = platform::GetTickCount();
  uint32_t tick = start;
  bool first = true;
  bool stop = false;
  FModuleListEvent.Reset();
  for (;;) {
    auto read = std::make_unique<TKvPID0007_ReadMessage>();
    read->SetTag(1);
    read->SetRecordType(14);
    read->SetRecordNoStart(1);
    read->Data().WriteWord(15);
    read->Data().SetPosition(0);
    Push(std::move(read), nullptr);
    const uint32_t sent = platform::GetTickCount();
    bool askedAgain = false;
    uint8_t state = 0;
    for (;;) {
      platform::TWaitable* objects[] = {&FModuleListEvent, &FStopEvent, &FStopping.Event()};
      const uint32_t w = platform::WaitForMultipleObjects(3, objects, false, 100);
      if (w == platform::WAIT_OBJECT_0 + 1 || w == platform::WAIT_OBJECT_0 + 2) stop = true;
      if (platform::TicksElapsed(tick, 1000)) {
        tick = platform::GetTickCount();
        PostHost(WM_MODULE_LIST_RETREIVAL_TICK, 0);
      }
      if (!askedAgain && w == platform::WAIT_OBJECT_0) {
        state = FModuleListState.load();
        if (state == 10) {
          if (first) {
            first = false;
            platform::TAnswerCell* cell = GUpdate ? &GUpdate->Context().VersionAnswer : nullptr;
            if (cell) *cell = 0;
            PostHost(WM_MODULE_LIST_RETREIVAL_CONTINUE, 0);
            uint8_t answer = cell ? 0 : 1;
            // The host's answer wakes the wait, as a stop does.
            while (cell && (answer = cell->load()) == 0) {
              platform::TWaitable* ends[] = {&FStopEvent, &FStopping.Event(), &cell->Event()};
              const uint32_t w = platform::WaitForMultipleObjects(3, ends, false, platform::INFINITE);
              if (w == platform::WAIT_OBJECT_0 || w == platform::WAIT_OBJECT_0 + 1) {
                answer = 1;
                break;
              }
            }
            if (answer == 1) stop = true;
            state = answer == 2 ? 1 : 0;
          } else {
            askedAgain = true;
            state = 0;
          }
        }
      }
      if (stop) return resStopped;
      if (state != 0) break;
      if (platform::TicksElapsed(start, 30000)) return cnrTimeout;
      if (askedAgain && platform::TicksElapsed(sent, 2000)) break;
    }
    if (state == 1) return resSuccess;
  }
}

void TConnectionCN::LocateIPModules() {
  auto broadcast = std::make_unique<TKvBroadcastMessage>();
  std::string address;
  int32_t port = 0;
  LocateTarget(address, port);
  broadcast->SetAddress(address);
  broadcast->SetPort(port);
  broadcast->SetTaskTimeout(2000);
  Push(std::move(broadcast), nullptr);
}

std::string TConnectionCN::GetLocateIPModuleString() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  return FLocateResult;
}

}  // namespace ostrel
