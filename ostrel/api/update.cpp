/*
 * Lets a host application run scans, log-ins and firmware programming, and turns what the worker
 * threads report into window messages. A worker's callback stores its record under FLock and calls
 * Notify, which copies the records into a notice, posts its id to a relay window on the host's
 * thread and waits for the handling; the host's getters then read that copy. The host's answers go
 * back through FContext, which the tasks share. Connections are held by GCon and products by
 * FSlots. The host window must be set before notices can be delivered, and FLock is taken before
 * the connection manager's lock and FNoticeLock.
 */
#include "ostrel/api/update.h"

#include "ostrel/api/connectioncn.h"
#include "ostrel/api/connectioncnex.h"
#include "ostrel/api/scan.h"
#include "ostrel/api/scanmulti.h"

#include <algorithm>
#include <exception>

#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/debuglog.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/filecef.h"
#include "ostrel/firmware/gprsconnection.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/products/factories.h"
#include "platform/datetime.h"
#include "platform/sysutils.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace ostrel {

// Set by the first TUpdate constructed while it is empty, and cleared only by that same object.
TUpdate* GUpdate = nullptr;

namespace {

// The relay window's own message: lParam is the notice's id.
constexpr platform::UINT kRelayNotice = platform::WM_USER + 0x101;

void Wipe(std::string& text) { WipeSecret(text); }

std::string Now() { return platform::FormatDateTime("m/d/yyyy hh:nn:ss", platform::Now()); }

// The product attributes a product-information record mirrors. The option
// flags 1 to 6 are the six flag bytes of the record in their order.
uint8_t& OptionFlag(TProductInfo& info, int32_t n) {
  // Returned by reference, so callers can read or assign the flag. The numbers must match those of
  // ProductOptionFlag; anything outside 1 to 5 gives the sixth flag.
  switch (n) {
    case 1: return info.IsPanel;
    case 2: return info.IsPassThrough;
    case 3: return info.Upgradable;
    case 4: return info.ProductFlag1;
    case 5: return info.ProductFlag2;
    default: return info.ProductFlag3;
  }
}
uint8_t ProductOptionFlag(const TProduct& product, int32_t n) {
  // Pairs with OptionFlag: number 3 reads FUpgradable here and is stored in Upgradable there.
  switch (n) {
    case 1: return product.FIsPanel;
    case 2: return product.FIsPassThrough;
    case 3: return product.FUpgradable;
    case 4: return product.FInfoOption;
    case 5: return product.FAskLogin;
    default: return product.FLoginOption;
  }
}

}  // namespace

// ---- construction -------------------------------------------------------------

namespace {
// The relay window's close request (for an unload on another thread).
constexpr platform::UINT kRelayClose = platform::WM_USER + 0x102;
}  // namespace

TUpdate::TUpdate() {
  FContext.LoginUnified = [this](const std::string& user, const std::string& password, uint8_t flag) -> uint8_t {
    std::string u = user, p = password;
    // A task that brings no credentials of its own gets the ones the host last answered with.
    // TakeLogin gives them out once; when none are kept, the log-in goes on with empty strings.
    if (u.empty() && p.empty()) TakeLogin(u, p);
    // The task takes the log-in's own result: a stop (6) ends it as stopped.
    const uint8_t result = LoginUnified(u, p, flag);
    Wipe(u);
    Wipe(p);
    return result;
  };
  // The products' module-frame flag is per product (FState) here.
  if (!GUpdate) GUpdate = this;
  SetOpenPortPoster([this](const TOpenComPort& record, platform::LPARAM lParam) {
    Post(WM_OPEN_SERIAL_PORT, lParam, [&](TNotice& n) {
      // The caller's record may be gone when the host handles this message, since Post does not
      // wait. The notice therefore carries its own copy, and WParam points to that.
      n.OpenComPort = record;
      n.WParam = platform::WPARAM(&n.OpenComPort);
    });
  });
  // Comes last because the threads run at once and use the context filled in above.
  StartScanThreads();
}

void TUpdate::StartScanThreads() {
  FScan = new TScan();
  FScan->FContext = &FContext;
  FScan->OnSuccess = [this](const TScanResult& result) {
    // The record is stored before the notification, because Notify copies the stored records into
    // the notice the host will read.
    SetScanResult(result);
    Notify(WM_SCAN_SUCCESS, 0, 0);
  };
  FScan->OnStopped = [this] { Notify(WM_SCAN_STOPPED, 0, 0); };
  FScan->OnFailure = [this](const TResultParameters& results) {
    SetFailure(results);
    Notify(WM_SCAN_FAILURE, 0, 0);
  };
  FScan->OnProgress = [this](const TScanProgress& progress) {
    SetScanProgress(progress);
    Notify(WM_SCAN_PROGRESS, 0, 0);
  };
  // The call-back connection's road, each with its value as wParam.
  FScan->OnPublicAddress = [this](int32_t v) { Notify(WM_PUBLIC_IP_ADDRESS_RETRIEVED, platform::WPARAM(uint32_t(v)), 0); };
  FScan->OnLoginRequest = [this](int32_t v) { Notify(WM_LOGIN, platform::WPARAM(uint32_t(v)), 0); };
  FScan->OnLoginDone = [this](int32_t v) { Notify(WM_LOGIN_SUCCESSFULL, platform::WPARAM(uint32_t(v)), 0); };
  FScan->OnIncomingConnection = [this](int32_t v) {
    Notify(WM_INCOMING_TCP_CONNECTION_START_UPGRADE, platform::WPARAM(uint32_t(v)), 0);
  };
  // The callbacks hold these events by shared pointer and do not go through this object, so a
  // thread that ends late still has a valid event to signal.
  auto loopEnded = FScanLoopEnded;
  auto destroyed = FScanDestroyed;
  FScan->OnLoopEnded = [loopEnded] { loopEnded->Set(); };
  FScan->OnDestroyed = [destroyed] { destroyed->Set(); };
  FScan->Start();

  FScanMulti = new TScanMulti();
  FScanMulti->FContext = &FContext;
  FScanMulti->OnSuccess = [this](const TScanResult& result) {
    SetScanResult(result);
    Notify(WM_SCAN_MULTI_SUCCESS, 0, 0);
  };
  FScanMulti->OnFailure = [this](const TResultParameters& results, const TScanResult& result) {
    SetFailure(results);
    SetScanResult(result);
    Notify(WM_SCAN_MULTI_FAILURE, 0, 0);
  };
  FScanMulti->OnStopped = [this] { Notify(WM_SCAN_MULTI_STOPPED, 0, 0); };
  FScanMulti->OnProgress = [this](int32_t port, int32_t rate, int32_t value, int32_t attempt) {
    TScanProgress progress;
    // Port 3 at rate 9600 on the first attempt arrives as 3, 9600, -1 and 0, since the attempts
    // count from zero.
    progress.Value1 = port;
    progress.Value2 = rate;
    progress.Value3 = value;
    progress.Value4 = attempt;
    SetScanProgress(progress);
    Notify(WM_SCAN_MULTI_PROGRESS, 0, 0);
  };
  auto multiDestroyed = FScanMultiDestroyed;
  FScanMulti->OnDestroyed = [multiDestroyed] { multiDestroyed->Set(); };
  FScanMulti->Start();
}

void TUpdate::EndScanThreads(uint32_t ms) {
  TScan* scan = nullptr;
  TScanMulti* multi = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Taking the pointers out under the lock makes a second call find nothing to end, and keeps
    // the getters that lock from handing out records of a thread that is going away.
    std::swap(scan, FScan);
    std::swap(multi, FScanMulti);
  }
  // The waits run without the lock: the threads' last notifications take it.
  if (scan) {
    if (scan->Busy()) scan->StopJob();
    // A thread held by the host's pause would not see the stop, so the gate is opened before Stop.
    scan->Gate().Open();
    scan->Stop();
    platform::TWaitable* events[] = {FScanLoopEnded.get(), FScanDestroyed.get()};
    // Both the loop's end and the object's destruction must come within the time. A timeout is not
    // reported; the destructor waits for the destruction once more.
    platform::WaitForMultipleObjects(2, events, true, ms);
  }
  if (multi) {
    multi->StopThread();
    FScanMultiDestroyed->WaitFor(ms);
  }
}

TUpdate::~TUpdate() {
  // The poster calls into this object, so it is withdrawn before anything is taken down.
  SetOpenPortPoster(nullptr);
  // Everything that could still call back ends first, and is waited for:
  // the scan threads use the records and the lock freed below.
  try {
    TerminateUpdate();
  } catch (...) {
  }
  // TerminateUpdate gave each scan only a second. Up to a minute more is allowed here, as a scan
  // thread still running would use members about to be destroyed.
  FScanDestroyed->WaitFor(60000);
  FScanMultiDestroyed->WaitFor(60000);
  // Each call stops the current product before it switches, so the second one also stops a product
  // found in the slot the first one switched to.
  SwitchProductSlot();
  SwitchProductSlot();
  // The relay window lives on the host's thread: cut it off, then close it
  // there (its method is this library's code).
  {
    std::lock_guard<std::mutex> g(FRelayState->Lock);
    // The relay's handler reads this pointer under the same lock, so a message handled from now on
    // finds no object and is dropped.
    FRelayState->Update = nullptr;
  }
  // Nothing is delivered after this: the relay goes, and with it every
  // notice still queued for it.
  ostrel::SetHostWindow(0);
  FHostWindow = 0;
  if (const platform::HWND relay = FRelayWindow.exchange(0)) {
    // A window can be destroyed only by the thread that created it. From another thread the relay
    // is asked to close itself, with a limit of five seconds in case the host's thread no longer
    // handles messages.
    if (platform::GetWindowThreadId(relay) == platform::GetCurrentThreadId())
      platform::DeallocateHWnd(relay);
    else
      platform::SendMessageTimeout(relay, kRelayClose, 0, 0, platform::SMTO_BLOCK, 5000, nullptr);
  }
  if (FLocateConnection) {
    FLocateConnection->Stop();
    FLocateConnection.reset();
  }
  DropNotices();
  WipeLogin();
  // Another instance may be the registered one, and then it stays registered.
  if (GUpdate == this) GUpdate = nullptr;
}

// ---- notifications --------------------------------------------------------------

void TUpdate::SetHostWindow(platform::HWND wnd) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FHostWindow = wnd;
  ostrel::SetHostWindow(wnd);
  const uint32_t thread = platform::GetCurrentThreadId();
  // A relay that still exists and belongs to this thread is used again, so changing the host
  // window alone creates no second relay.
  if (const platform::HWND relay = FRelayWindow.load(); relay && platform::IsWindow(relay) && FRelayThread == thread)
    return;
  {
    std::lock_guard<std::mutex> sg(FRelayState->Lock);
    FRelayState->Update = this;
  }
  // The handler keeps only a weak reference, so a relay window that outlives this object ignores
  // its messages.
  std::weak_ptr<TRelayState> weak = FRelayState;
  // The handler needs its own window handle to close itself, but the handle exists only once
  // AllocateHWnd has returned. The shared cell is filled in right after that.
  auto relay = std::make_shared<platform::HWND>(0);
  FRelayWindow = platform::AllocateHWnd([weak, relay](platform::TMessage& m) {
    if (m.Msg == kRelayClose) {
      platform::DeallocateHWnd(*relay);
      return;
    }
    auto s = weak.lock();
    if (!s) return;
    TUpdate* update = nullptr;
    {
      std::lock_guard<std::mutex> g(s->Lock);
      update = s->Update;
    }
    // Called without the state's lock, because Relay runs the host's code, which may come back
    // into methods that take this lock.
    if (update) update->Relay(m);
  });
  *relay = FRelayWindow;
  FRelayThread = thread;
}

platform::HWND TUpdate::GetHostWindow() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FHostWindow;
}

bool TUpdate::Notify(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  return Notify(msg, wParam, lParam, nullptr);
}

bool TUpdate::Notify(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                     const std::function<void(TNotice&)>& fill) {
  // The result is false when no window or relay is set, when the post fails, or when a timeout or
  // a terminate ends the wait before the host has handled the message.
  std::shared_ptr<TNotice> notice;
  platform::HWND relay = 0;
  uint64_t id = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (!FHostWindow || !FRelayWindow) return false;
    notice = std::make_shared<TNotice>();
    notice->Msg = msg;
    notice->WParam = wParam;
    notice->LParam = lParam;
    // These copies belong to this one message: the host reads them even if a worker stores newer
    // records before the message is handled.
    notice->Failure.Assign(FFailure);
    notice->ScanResult.Assign(FScanResult);
    notice->ScanProgress.Assign(FScanProgress);
    // The extra step runs under FLock and may point WParam or LParam at the notice's own payload,
    // which is why both are read from the notice when it is sent.
    if (fill) fill(*notice);
    relay = FRelayWindow;
    // A sender on the host's own thread hands the notice over directly.
    if (FRelayThread == platform::GetCurrentThreadId()) {
      // Posting and then waiting would block this thread on a message that only it can handle.
      // FHandling is the stack of notices the host is handling at the moment.
      FHandling.push_back(notice);
    } else {
      std::lock_guard<std::mutex> ng(FNoticeLock);
      // The id ties the posted message to its entry in FPending. Zero marks the direct path below,
      // so the numbering must not give it out.
      id = FNextNotice++;
      FPending[id] = notice;
    }
  }
  if (id == 0) {
    const platform::HWND host = GetHostWindow();
    try {
      // Sent without the lock, as the host's handler may run for long while other threads need the
      // records.
      platform::SendMessage(host, msg, notice->WParam, notice->LParam);
    } catch (...) {
    }
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto it = std::find(FHandling.rbegin(), FHandling.rend(), notice);
    // The search runs from the back because nested messages finish first. The base of a reverse
    // iterator lies one element further on, so with A, B and a match on B only the base of the
    // next iterator points at B.
    if (it != FHandling.rend()) FHandling.erase(std::next(it).base());
    return true;
  }
  if (!platform::PostMessage(relay, kRelayNotice, 0, platform::LPARAM(id))) {
    std::lock_guard<std::mutex> ng(FNoticeLock);
    // No message will come for this entry, so it is taken back.
    FPending.erase(id);
    return false;
  }
  // A terminate waits for the senders on the host's thread: they no longer wait for it.
  platform::TWaitable* ends[] = {&notice->Done, &FTerminating};
  platform::WaitForMultipleObjects(2, ends, false, kNotifyTimeoutMs);
  // After a timeout the entry stays in FPending and the host may still get the message later;
  // shared ownership keeps the payload valid until then.
  return notice->Handled.load();
}

bool TUpdate::Post(platform::UINT msg, platform::LPARAM lParam, const std::function<void(TNotice&)>& fill) {
  // Unlike Notify, this neither waits nor takes FLock, so a thread that the holder of FLock is
  // waiting for can use it. The stored records are not copied in, so the record getters return the
  // notice's own blank ones during this message.
  const platform::HWND relay = FRelayWindow.load();
  if (!FHostWindow.load() || !relay) return false;
  auto notice = std::make_shared<TNotice>();
  notice->Msg = msg;
  notice->LParam = lParam;
  if (fill) fill(*notice);
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> ng(FNoticeLock);
    id = FNextNotice++;
    FPending[id] = notice;
  }
  if (platform::PostMessage(relay, kRelayNotice, 0, platform::LPARAM(id))) return true;
  std::lock_guard<std::mutex> ng(FNoticeLock);
  FPending.erase(id);
  return false;
}

void TUpdate::Relay(platform::TMessage& message) {
  message.Result = 0;
  if (message.Msg != kRelayNotice) return;
  std::shared_ptr<TNotice> notice;
  platform::HWND host = 0;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    {
      std::lock_guard<std::mutex> ng(FNoticeLock);
      auto it = FPending.find(uint64_t(message.LParam));
      // The notice was dropped after its message had been posted, so nothing is left to deliver.
      if (it == FPending.end()) return;
      notice = it->second;
      FPending.erase(it);
    }
    host = FHostWindow;
    // From here until the entry is erased below, the host's getters on this thread answer from
    // this notice.
    FHandling.push_back(notice);
  }
  try {
    // SendMessage returns only after the host's window procedure has, so the sender is not
    // released before the host is done with the message.
    if (host) platform::SendMessage(host, notice->Msg, notice->WParam, notice->LParam);
  } catch (...) {
  }
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto it = std::find(FHandling.rbegin(), FHandling.rend(), notice);
    if (it != FHandling.rend()) FHandling.erase(std::next(it).base());
  }
  // Written before the event, because the sender reads it as soon as Done wakes it.
  notice->Handled = true;
  notice->Done.Set();
}

void TUpdate::DropNotices() {
  std::lock_guard<std::mutex> ng(FNoticeLock);
  // Wakes the senders still waiting. Handled stays false, so their Notify returns false.
  for (auto& [id, notice] : FPending) notice->Done.Set();
  FPending.clear();
}

TNotice* TUpdate::CurrentNotice() {
  // Answers only on the relay's thread and while a message is being handled; for nested messages
  // it is the innermost. The caller must hold FLock, which guards FHandling.
  if (FHandling.empty() || FRelayThread != platform::GetCurrentThreadId()) return nullptr;
  return FHandling.back().get();
}

// ---- records ------------------------------------------------------------------

void TUpdate::SetFailure(const TResultParameters& failure) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FFailure.Assign(failure);
}

void TUpdate::SetScanResult(const TScanResult& result) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FScanResult.Assign(result);
}

void TUpdate::SetScanProgress(const TScanProgress& progress) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FScanProgress.Assign(progress);
}

void TUpdate::GetFailure(TResultParameters* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  const TNotice* n = CurrentNotice();
  // While the host handles a message it gets the record as it was when the message was made,
  // otherwise the latest one. The next two getters work the same way.
  out->Assign(n ? n->Failure : FFailure);
}

void TUpdate::GetScanResult(TScanResult* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  const TNotice* n = CurrentNotice();
  out->Assign(n ? n->ScanResult : FScanResult);
}

void TUpdate::GetScanProgress(TScanProgress* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  const TNotice* n = CurrentNotice();
  out->Assign(n ? n->ScanProgress : FScanProgress);
}

platform::HRESULT TUpdate::GetConnectionParams(TComParameters* out) {
  if (!GCon || !out) return platform::E_FAIL;
  std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
  TConnection* connection = GCon->GetConnection();
  if (!connection) return platform::E_FAIL;
  // Only parts of the record are filled: the call-back address here, and the module address and
  // serial below when a caller is waiting. The other fields stay as the host passed them.
  out->CallbackAddress.Assign(connection->FParameters.CallbackAddress);
  // A call-back's caller waiting for the host's log-in answer: where it
  // called from and the serial it identified with.
  if (auto* cn = dynamic_cast<TConnectionCNEx*>(connection); cn && cn->AwaitingLogIn()) {
    std::string address, serial;
    cn->Caller(address, serial);
    out->ModuleAddress.Text = address;
    out->PanelSerial = serial;
  }
  return platform::S_OK;
}

// ---- connections ---------------------------------------------------------------

void TUpdate::DropConnection() {
  if (GCon) GCon->DropConnection(GCon->Current());
}

// With `all`, the current connection is ended and removed, the slot switched and the same done
// again. Without it only the current connection's medium is closed, and the connection stays in
// place.
void TUpdate::CloseConnectionCN(bool all) {
  if (!GCon) return;
  try {
    if (all) {
      for (int i = 0; i < 2; ++i) {
        if (const TConnectionRef connection = GCon->Current()) {
          if (dynamic_cast<TConnectionCNBase*>(connection.get())) connection->Disconnect();
          connection->Stop();
          std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
          // The lock was not held during Disconnect and Stop, so another thread may have set a new
          // connection meanwhile; that one must not be removed.
          if (GCon->GetConnection() == connection.get()) GCon->SetConnection(nullptr);
        }
        GCon->SwitchSlot();
      }
    } else if (const TConnectionRef connection = GCon->Current()) {
      connection->CloseMedium();
    }
  } catch (...) {
  }
}

void TUpdate::TerminateConnectionThread() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!GCon) return;
  std::lock_guard<platform::TCriticalSection> cg(GCon->Lock());
  if (TConnection* connection = GCon->GetConnection()) {
    connection->Stop();
    // Removed under the same lock as the stop, so that nobody who takes the lock afterwards gets a
    // connection whose thread is ending.
    GCon->SetConnection(nullptr);
  }
}

namespace {
// The current connection as a network-library connection, held; empty when
// it is of another kind.
TConnectionRef CurrentNetwork() {
  if (!GCon) return {};
  TConnectionRef ref = GCon->Current();
  // The callers cast the result statically to TConnectionCN and rely on this check. The returned
  // reference keeps the connection alive during their call.
  if (!dynamic_cast<TConnectionCN*>(ref.get())) return {};
  return ref;
}
}  // namespace

void TUpdate::InitiateModuleListRetreival(int32_t first, int32_t last, uint8_t flag, const std::string& text1,
                                          const std::string& text2) {
  if (const TConnectionRef c = CurrentNetwork())
    static_cast<TConnectionCN*>(c.get())->InitiateModuleListRetreival(first, last, flag != 0, text1, text2);
}

void TUpdate::GetModuleList(TCNModuleList* list) {
  if (const TConnectionRef c = CurrentNetwork()) static_cast<TConnectionCN*>(c.get())->GetModuleList(list);
}

bool TUpdate::HasModuleList() {
  const TConnectionRef c = CurrentNetwork();
  return c && static_cast<TConnectionCN*>(c.get())->HasModuleList();
}

void TUpdate::LocateIPModules() {
  TConnectionCN* locate = nullptr;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // The search has a connection of its own outside GCon, so the current connection is not
    // disturbed. It is kept until GetLocateIPModuleString takes it, and a repeated call before
    // that uses it again.
    if (!FLocateConnection) {
      try {
        auto* made = new TConnectionCN();
        made->Start();
        FLocateConnection = TConnectionRef(made);
      } catch (const std::exception& e) {
        DebugOutput(std::string("TUpdate.LocateIPModules: ") + e.what());
        // The completion message with E_FAIL as wParam tells the host that no result will follow.
        if (const platform::HWND host = HostWindow())
          platform::PostMessage(host, WM_IP_MODULE_LOCATE_COMPLETED, static_cast<platform::WPARAM>(platform::E_FAIL),
                                0);
        return;
      }
    }
    locate = static_cast<TConnectionCN*>(FLocateConnection.get());
  }
  locate->LocateIPModules();
}

void TUpdate::GetLocateIPModuleString(std::u16string* out) {
  TConnectionRef locate;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // Taking the connection out makes the result readable once: a second call finds none and
    // returns an empty string.
    locate = std::move(FLocateConnection);
    FLocateConnection.reset();
  }
  std::string text;
  if (locate) {
    text = static_cast<TConnectionCN*>(locate.get())->GetLocateIPModuleString();
    locate->Stop();
  }
  if (out) *out = platform::Utf8ToUtf16(text);
}

bool TUpdate::Login(const std::string& user, const std::string& password, uint8_t flag) {
  const TConnectionRef c = CurrentNetwork();
  if (!c) return false;
  auto* cn = static_cast<TConnectionCN*>(c.get());
  // A medium-5 scan closes its connection when it has identified the
  // device: the host's log-in opens it again (the module log-on) first.
  if (!cn->FConnected.load() && cn->Connect() != 2) return false;
  return cn->Login(user, password, flag) == 2;
}

bool TUpdate::LoginV2(const std::string& user, const std::string& password) {
  if (!GCon) return false;
  // Tries the credentials on a new network connection, which is dropped again whatever the
  // outcome. Only the yes or no is kept, not the session.
  GCon->SwitchSlot();
  TConnection* connection = GCon->CreateConnection(mdNetwork);
  if (!connection) return false;
  GCon->SetConnection(connection);
  connection->FParameters.Medium = mdNetwork;
  connection->FUseLoginV2 = 1;
  bool ok = false;
  if (auto* cn = dynamic_cast<TConnectionCNBase*>(connection)) {
    cn->FLogonV2 = 1;
    ok = cn->Login(user, password, 1) == 2;
  }
  DropConnection();
  return ok;
}

namespace {
// Makes a network-library connection current with the remembered values of
// the one it replaces; nil when none can be made.
TConnection* ReplaceByNetworkConnection(const TComParameters& old) {
  // GCon must be set, which both callers check. They pass a copy of the old parameters, because
  // the replaced connection's own record may not outlast the replacement.
  GCon->SwitchSlot();
  DebugOutput("TUpdate.LoginUnified before CreateConnection GPRSCallBack " + Now());
  TConnection* connection = GCon->CreateConnection(mdNetwork);
  DebugOutput("TUpdate.LoginUnified after Connection.Create" + Now());
  if (!connection) return nullptr;
  GCon->SetConnection(connection);
  TComParameters& p = connection->FParameters;
  // The old medium is kept in the parameters even though the connection itself is made as a
  // network one.
  p.Medium = old.Medium;
  p.Port = old.Port;
  p.BaudRate = old.BaudRate;
  p.SocketPort = old.SocketPort;
  // A blank address is not copied, so the new connection keeps the one it was made with.
  if (!platform::Trim(old.ModuleAddress.Text.str()).empty()) p.ModuleAddress.Assign(old.ModuleAddress);
  p.Password = old.Password;
  connection->FUseLoginV2 = 0;
  connection->FUnifiedMode = 1;
  return connection;
}
}  // namespace

uint8_t TUpdate::LoginUnified(const std::string& user, const std::string& password, uint8_t flag) {
  DebugOutput("TUpdate.LoginUnified " + Now());
  if (!GCon) return 3;
  TConnection* current = GCon->GetConnection();
  if (!current) return 3;
  TComParameters old;
  // Copied now, as the current connection is replaced before these values are used.
  old.Assign(current->FParameters);
  if (current->FConnectionType == ctGPRS) {
    // The request goes out over the current GPRS connection, so it must come before the
    // replacement. Three seconds pass before the host is told and the log-in starts.
    GPRSModuleCallBackRequest();
    platform::Sleep(3000);
    Notify(WM_GPRS_CALL_BACK_REQUESTED, 0, 0);
  }
  TConnection* connection = ReplaceByNetworkConnection(old);
  auto* cn = dynamic_cast<TConnectionCNBase*>(connection);
  // A cast of nil gives nil, so this also covers a connection that could not be made.
  if (!cn) return 3;
  DebugOutput("TUpdate.LoginUnified before Login " + Now());
  const uint8_t result = cn->Login(user, password, flag);
  DebugOutput("TUpdate.LoginUnified after Login" + Now());
  return result;
}

bool TUpdate::OpenListeningSocketUnified(const std::string& user, const std::string& password, uint8_t flag) {
  if (!GCon) return false;
  TConnection* current = GCon->GetConnection();
  if (!current) return false;
  TComParameters old;
  old.Assign(current->FParameters);
  TConnection* connection = ReplaceByNetworkConnection(old);
  auto* cn = dynamic_cast<TConnectionCNBase*>(connection);
  bool ok = false;
  if (cn) {
    cn->Login(user, password, flag);
    // The result depends on the log-out alone; the log-in's code is not looked at.
    ok = cn->Logout() == 2;
  }
  DropConnection();
  return ok;
}

bool TUpdate::Logout() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!GCon) return false;
  auto* cn = dynamic_cast<TConnectionCNBase*>(GCon->GetConnection());
  return cn && cn->Logout() == 2;
}

// Both belong to the call-back connection of media 7 and 8.
platform::HRESULT TUpdate::GPRSCallBackLogin() {
  if (!GCon) return platform::E_FAIL;
  const TConnectionRef connection = GCon->Current();
  auto* cn = dynamic_cast<TConnectionCNEx*>(connection.get());
  if (!cn) return platform::E_FAIL;
  // S_OK says only that the call reached a call-back connection, not how the log-in went.
  cn->GPRSCallBackLogin();
  return platform::S_OK;
}

platform::HRESULT TUpdate::GPRSCallBack_LogoutToPrepareTCPUpgrade() {
  if (!GCon) return platform::E_FAIL;
  const TConnectionRef connection = GCon->Current();
  auto* cn = dynamic_cast<TConnectionCNEx*>(connection.get());
  if (!cn) return platform::E_FAIL;
  // The connection's own code is passed on unchanged, unlike in GPRSCallBackLogin.
  return static_cast<platform::HRESULT>(cn->GPRSCallBack_LogoutToPrepareTCPUpgrade());
}

platform::HRESULT TUpdate::GPRSModuleCallBackRequest() {
  if (!GCon) return platform::E_FAIL;
  const TConnectionRef connection = GCon->Current();
  auto* gprs = dynamic_cast<TConnectionGPRS*>(connection.get());
  if (!gprs) return platform::E_FAIL;
  // As above, S_OK means only that a GPRS connection was there to make the request.
  gprs->Send_ModuleCallBackRequest();
  return platform::S_OK;
}

void TUpdate::StopComPortOpening() {
  if (!GCon) return;
  const TConnectionRef connection = GCon->Current();
  // A serial connection refuses from here on (also an opening that has not
  // begun yet); others abort what runs. Held, not locked: an abort waits for
  // the job, which posts its state under the lock.
  if (auto* serial = dynamic_cast<TConnectionSerial*>(connection.get()))
    serial->StopComPortOpening();
  else if (connection)
    connection->Abort();
}

// ---- scans ------------------------------------------------------------------------

uint8_t TUpdate::Scan(const TComParameters* parameters) {
  // A returned 2 means that the scan has been started, or left to a waiting connection; how it
  // went arrives later as a scan message. Exceptions are caught below, and the code reached so far
  // is returned.
  uint8_t result = 3;
  try {
    DebugLog(0, platform::Format("%s.TUpdate.Scan", "TUpdate"));
    if (!GCon || !FScan) return 3;
    // This check must come before the drops below, which would end the very connection that waits
    // for its call-back. That connection only gets a flag, and no new job is started.
    if (TConnection* current = GCon->GetConnection(); current && current->FWaitingCallBack.load()) {
      current->FScanDuringCallBack = 1;
      return 2;
    }
    if (!parameters) return 3;
    // Dropped before and after the switch, so that an older connection in the slot switched to is
    // cleared as well.
    DropConnection();
    GCon->SwitchSlot();
    DropConnection();
    SwitchProductSlot();
    SwitchProductSlot();
    try {
      result = GCon->OpenConnection(*parameters);
    } catch (...) {
      result = 3;
    }
    if (result == 2) {
      DebugOutput("TUpdate.Scan GCon.CreateConnection success, before Scan.Scan " + Now());
      result = FScan->Scan();
      DebugOutput("TUpdate.Scan GCon.CreateConnection success, After Scan.Scan " + Now());
    } else {
      DebugOutput("TUpdate.Scan GCon.CreateConnection failed " + Now());
    }
  } catch (...) {
  }
  return result;
}

uint8_t TUpdate::ScanPorts(const TComParameters* parameters, const TSystemPort* ports) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  try {
    // Assigned before the scan starts, since its thread takes the ports of an automatic serial
    // scan from here.
    if (ports && FScan) FScan->FPorts.Assign(*ports);
    return Scan(parameters);
  } catch (...) {
    return 0;
  }
}

TProductInfo* TUpdate::GetScanProductInfo() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // This is the scan's own record, not a copy. The host should read it between SuspendScan and
  // ResumeScan.
  return FScan ? FScan->Published() : nullptr;
}

TProductInfo* TUpdate::GetScanInterfaceInfo() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FScan ? FScan->InterfaceInfo() : nullptr;
}

uint8_t TUpdate::ScanMulti(const TComParameters* parameters, const int32_t* ports, int32_t count) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Missing input gives 3 and a medium without a connection 26. Otherwise 2 is returned once the
  // run has been started, and its outcome follows as a message.
  if (!parameters || !GCon || !FScanMulti) return 3;
  {
    std::lock_guard<platform::TCriticalSection> cg(GCon->Lock());
    if (TConnection* current = GCon->GetConnection()) {
      current->Stop();
      GCon->SetConnection(nullptr);
    }
  }
  GCon->SwitchSlot();
  TConnection* connection = GCon->CreateConnection(parameters->Medium);
  if (!connection) return 26;
  GCon->SetConnection(connection);
  // The walk overwrites the port for each list entry and the baud rate for each try; the medium
  // and the other values stay as given.
  connection->FParameters.Assign(*parameters);
  std::vector<int32_t> list;
  // A null pointer or a count of zero gives an empty list. The run still starts, walks no port and
  // reports a failure with 3.
  for (int32_t i = 0; ports && i < count; ++i) list.push_back(ports[i]);
  return FScanMulti->StartScan(list);
}

TProductInfo* TUpdate::GetScanMultiProductInfo() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FScanMulti ? FScanMulti->Info() : nullptr;
}

void TUpdate::SuspendScan() {
  if (FScan) FScan->Gate().Close();
}
void TUpdate::ResumeScan() {
  if (FScan) FScan->Gate().Open();
}
void TUpdate::SuspendMultiScan() {
  // The walk itself goes on and halts only where it would refill the product information. Without
  // a ResumeMultiScan or a stop it waits there and the run does not finish.
  if (FScanMulti) FScanMulti->Gate().Close();
}
void TUpdate::ResumeMultiScan() {
  if (FScanMulti) FScanMulti->Gate().Open();
}

// ---- products -----------------------------------------------------------------------

void TUpdate::StopCurrentProduct() {
  FSlots.WithProduct([this](TProduct* product) {
    // StopProg is called only when there is a product and the slot's owner is active.
    if (product && FSlots.GetOwnerActive()) product->StopProg();
  });
}

void TUpdate::SwitchProductSlot() {
  // A task that waits for the host or the device ends as stopped first.
  StopCurrentProduct();
  FSlots.SwitchSlot(true);
}

bool TUpdate::StoreProduct(TProduct* product) {
  if (!product) return false;
  // Set before the product enters the slot, because from then on others can reach it and start its
  // work.
  product->FContext = &FContext;
  FSlots.SetProduct(product);
  FSlots.AttachOwner();
  return true;
}

bool TUpdate::CreateProductByID(uint8_t family, uint8_t productCode, uint8_t major, uint8_t minor) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The slot is switched before the factory is asked, so the earlier product has been stopped and
  // switched away even when no class serves the new one. The two creators below do the same.
  SwitchProductSlot();
  return StoreProduct(CreateNewProductByID(family, productCode, major, minor));
}

bool TUpdate::CreateProductByInfo(TProductInfo* info) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  SwitchProductSlot();
  return StoreProduct(CreateNewProductByInfo(info));
}

bool TUpdate::CreateProductBySerial(const std::string& serial, uint8_t, uint8_t, uint8_t) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  SwitchProductSlot();
  // Only the serial number picks the class; the three version bytes are accepted and not used.
  return StoreProduct(CreateNewProductBySerial(serial));
}

void TUpdate::GetProductInfo(TProductInfo* info) {
  if (!info) return;
  bool made = false;
  // Completes a record the host has partly filled: Kind 2 finds the product from the record
  // itself, any other value from its serial number. The product made stays current in its slot
  // afterwards.
  if (info->Kind == 2) {
    made = CreateProductByInfo(info);
  } else {
    const TProcessorInfo* cpu = info->Processors.Count() > 0 ? info->Processors.Items(0) : nullptr;
    made = CreateProductBySerial(info->SerialNumber.str(), cpu ? cpu->VersionMajor : 0, cpu ? cpu->VersionMinor : 0,
                                 cpu ? cpu->VersionBuild : 0);
  }
  // Added only after the product was made, so that the factory sees the record as the host passed
  // it. Both outcomes below write to this first entry.
  if (info->Processors.Count() == 0) info->Processors.Add(std::make_unique<TProcessorInfo>());
  TProcessorInfo* first = info->Processors.Items(0);
  FSlots.WithProduct([&](TProduct* product) {
    // After a failed creation the slot might still yield a product, and that one must not be
    // described as the host's device.
    if (!made) product = nullptr;
    if (!product) {
      // An unknown device gets zeros and fixed texts. The option flags and the processor names
      // keep what the host passed in.
      first->Extra = 0;
      info->Category = 0;
      info->FamilyCode = 0;
      info->ProductCode = 0;
      info->ProductName = "";
      info->HostLogin = 0;
      info->InfoFlag = 0;
      info->SerialFormat = 0;
      info->CategoryName = "Unknown";
      info->FamilyName = "UNKNOWN";
      return;
    }
    if (product->FUpgradable) {
      if (product->FParts.Count() > 0) first->Extra = product->FParts.GetPart(0)->FEncryptionID;
      // Runs to the end of the shorter list: with three processors and two parts, the third name
      // stays. A part without a name also leaves the entry as it was.
      for (int32_t i = 0; i < info->Processors.Count() && i < product->FParts.Count(); ++i) {
        const TPart* part = product->FParts.GetPart(i);
        if (!part->FName.empty()) info->Processors.Items(i)->Name = part->FName;
      }
    }
    info->Category = product->FCategory;
    info->CategoryName = product->FCategoryName;
    info->FamilyCode = product->FFamilyCode;
    info->FamilyName = product->FFamilyName;
    info->ProductCode = product->FProductCode;
    info->ProductName = product->FName;
    info->HostLogin = product->FHostLogin;
    info->InfoFlag = product->FInfoFlag;
    info->SerialFormat = product->FSerialFormat;
    // Flags 3 and 4 are the only ones taken from the product; the others, such as IsPanel, keep
    // their values.
    OptionFlag(*info, 3) = ProductOptionFlag(*product, 3);
    OptionFlag(*info, 4) = ProductOptionFlag(*product, 4);
  });
}

bool TUpdate::AddProduct(TProductInfo* info, const std::string& name) {
  if (!info) return false;
  // `name` is used as a serial number here. The product serves only to be read and does not enter
  // the slots, so the current product is left alone.
  TProduct* product = CreateNewProductBySerial(name);
  if (!product) return false;
  info->ProductCode = product->FProductCode;
  info->ProductName = product->FName;
  info->FamilyCode = product->FFamilyCode;
  OptionFlag(*info, 3) = ProductOptionFlag(*product, 3);
  // Its thread ends and frees it; wait for that.
  auto gone = std::make_shared<platform::TEvent>(true, false);
  // Hooked before the terminate signal, or a quick end could be missed. The event is shared, so a
  // product that ends after the ten seconds still has a valid one to set.
  product->OnDestroyed = [gone] { gone->Set(); };
  product->SignalTerminate();
  gone->WaitFor(10000);
  return true;
}

bool TUpdate::ProductMatchCUF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& path,
                              uint8_t major, uint8_t minor) {
  try {
    TFileCUF file;
    const bool loaded = file.LoadAndClose(path);
    // A container of a newer format than this library reads is not trusted.
    if (!loaded || file.Status == fhsNewer) return false;
    TProductID wanted(productCode, family, TVersion(major, minor, 0));
    if (file.ProductIds.IndexOf(wanted) < 0) return false;
    // Written only on a match; in the other cases the caller's version is untouched.
    if (version) version->Assign(file.FirmwareVersion);
    return true;
  } catch (...) {
    // A file that raises an error while being read counts as no match, so the host sees no
    // exception.
    return false;
  }
}

bool TUpdate::ProductMatchCEF(TVersion* version, uint8_t family, uint8_t productCode, const std::string& path) {
  try {
    // The first section's header decides: only its record is read.
    TFileCEF file;
    if (!file.LoadHeader(path) || file.Sections.Count() == 0) return false;
    const TSectionCEF* first = file.Sections.GetSection(0);
    // Only family and product code are compared; unlike the CUF check, no major and minor version
    // is asked for.
    if (first->FamilyCode != family || first->ProductCode != productCode) return false;
    if (version) version->Assign(first->Version);
    return true;
  } catch (...) {
    return false;
  }
}

void TUpdate::ForgetVersionData() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // These pointers lead into data of the product's version step. They are cleared when the run
  // reports its end, so that later calls do not follow them.
  FVersionProducts = nullptr;
  FVersionFileVersion = nullptr;
  FVersionSerials = nullptr;
}

void TUpdate::HookProduct(TProduct* product) {
  // Each hook forwards its event through Notify, so the product's thread waits until the host has
  // handled the message or the wait ends. Records and payloads are in place before the message
  // goes out.
  product->OnResult = [this](TResultParameters& results) {
    ForgetVersionData();
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      FFailure.Assign(results);
    }
    Notify(WM_PROG_RESULT, 0, 0);
  };
  product->OnLoad = [this] { Notify(WM_PROG_LOAD, 0, 0); };
  product->OnConnect = [this] { Notify(WM_PROG_CONNECT, 0, 0); };
  product->OnVersion = [this](TProductInfoList& infos, const TVersion& version, TSerialNumberList& serials) {
    {
      std::lock_guard<std::recursive_mutex> g(FLock);
      // The pointers let SetVersionReturn write the host's choice into the product's own list,
      // while the notice below carries copies for reading.
      FVersionProducts = &infos;
      // The const is cast away only to store the pointer; GetProgVersion merely reads through it.
      FVersionFileVersion = const_cast<TVersion*>(&version);
      FVersionSerials = &serials;
    }
    Notify(WM_PROG_VERSION, 0, 0, [&](TNotice& n) {
      n.HasVersion = true;
      n.VersionProducts.Assign(infos);
      n.VersionFileVersion.Assign(version);
      n.VersionSerials = serials;
    });
  };
  product->OnEnterProgramming = [this] { Notify(WM_PROG_ENTER_PROGRAMMING, 0, 0); };
  product->OnSelectPart = [this](int32_t v) { Notify(WM_PROG_SELECT_PART, platform::WPARAM(v), 0); };
  product->OnFormat = [this](TProductInfoList& infos, int32_t v) {
    Notify(WM_PROG_FORMAT, 0, platform::LPARAM(v), [&](TNotice& n) {
      n.PayloadProducts.Assign(infos);
      // Points at the copy inside the notice, which stays valid even if the wait times out and the
      // product goes on with its own list.
      n.WParam = platform::WPARAM(&n.PayloadProducts);
    });
  };
  product->OnFormatPart = [this](int32_t a, int32_t b) {
    Notify(WM_PROG_FORMAT_PART, platform::WPARAM(a), platform::LPARAM(b));
  };
  product->OnModuleAccess = [this](TModuleAccess& access) {
    Notify(WM_PROG_MODULE_ACCESS, 0, 0, [&](TNotice& n) {
      n.PayloadAccess = access;
      n.WParam = platform::WPARAM(&n.PayloadAccess);
    });
  };
  product->OnWaitForCallBack = [this] { Notify(WM_PROG_WAIT_FOR_CALL_BACK, 0, 0); };
  product->OnValidateFormat = [this](int32_t a, int32_t b) {
    Notify(WM_PROG_VALIDATE_FORMAT, platform::WPARAM(a), platform::LPARAM(b));
  };
  product->OnInitialize = [this](int32_t v) { Notify(WM_PROG_INITIALIZE, platform::WPARAM(v), 0); };
  product->OnInitializeTotal = [this](int32_t v) { Notify(WM_PROG_INITIALIZE_TOTAL, platform::WPARAM(v), 0); };
  product->OnProgramming = [this](int32_t v) { Notify(WM_PROG_PROGRAMMING, platform::WPARAM(v), 0); };
  product->OnValidateProgramming = [this](TProductInfoList& infos, int32_t v) {
    Notify(WM_PROG_VALIDATE_PROGRAMMING, 0, platform::LPARAM(v), [&](TNotice& n) {
      n.PayloadProducts.Assign(infos);
      n.WParam = platform::WPARAM(&n.PayloadProducts);
    });
  };
  product->OnExitProgramming = [this] { Notify(WM_PROG_EXIT_PROGRAMMING, 0, 0); };
  product->OnDisconnect = [this] { Notify(WM_PROG_DISCONNECT, 0, 0); };
  product->OnSuccess = [this] {
    ForgetVersionData();
    Notify(WM_PROG_SUCCESS, 0, 0);
  };
  product->OnStopped = [this] {
    ForgetVersionData();
    Notify(WM_PROG_STOPPED, 0, 0);
  };
  product->OnLanguage = [this](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Notify(WM_PROG_LAN_LIST, 0, 0, [&](TNotice& n) {
      n.PayloadLanguages1 = a;
      n.PayloadLanguages2 = b;
      // Both parameters point at the notice's copies, for the same reason as in the format
      // message.
      n.WParam = platform::WPARAM(&n.PayloadLanguages1);
      n.LParam = platform::LPARAM(&n.PayloadLanguages2);
    });
  };
  product->OnLogin = [this] { Notify(WM_PROG_LOGIN, 0, 0); };
  product->OnLanguageSet = [this](TLanguageSet& productSet, TLanguageSet& fileSet) {
    Notify(WM_PROG_LANGUAGE_SET, 0, 0, [&](TNotice& n) {
      n.PayloadProductSet.Assign(productSet);
      n.PayloadFileSet.Assign(fileSet);
      n.WParam = platform::WPARAM(&n.PayloadProductSet);
      n.LParam = platform::LPARAM(&n.PayloadFileSet);
    });
  };
  product->OnShowProgress = [this](uint8_t v) { Notify(WM_SHOW_PROGRESS, platform::WPARAM(v), 0); };
  product->OnTimeStart = [this](int32_t s) { Notify(WM_TIME_START, 0, platform::LPARAM(s)); };
  product->OnTime = [this](int32_t s) { Notify(WM_TIME, 0, platform::LPARAM(s)); };
  product->OnTimeStop = [this] { Notify(WM_TIME_STOP, 0, 0); };
}

uint8_t TUpdate::PrepareProduct(const std::string&, const TProductInfoList* products) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // The codes are 25 for an empty list or a product no class serves, 30 for a mixed list, and 2
  // when the product is made and hooked.
  if (!products || products->Count() == 0) return 25;
  const TProductInfo* first = products->Items(0);
  for (int32_t i = 0; i < products->Count(); ++i) {
    const TProductInfo* entry = products->Items(i);
    // One run serves one kind of product: entries 0xA3/12 and 0xA3/13 in the same list give 30.
    if (entry->FamilyCode != first->FamilyCode || entry->ProductCode != first->ProductCode) return 30;
  }
  uint8_t major = first->VariantMajor, minor = first->VariantMinor;
  // For this product the first processor's second version picks the class. Without a processor
  // entry the variant is used after all.
  if (first->FamilyCode == 0xA3 && first->ProductCode == 12 && first->Processors.Count() > 0) {
    major = first->Processors.Items(0)->Version2Major;
    minor = first->Processors.Items(0)->Version2Minor;
  }
  if (!CreateProductByID(first->FamilyCode, first->ProductCode, major, minor)) return 25;
  FSlots.WithProduct([this](TProduct* product) {
    // Hooked before StartProg is called, so that its first events already reach the host.
    if (product) HookProduct(product);
  });
  return 2;
}

uint8_t TUpdate::Prog(const TComParameters* parameters, const std::string& path, const TProductInfoList* products) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (!GCon) return 26;
  // As in Scan, a connection waiting for its call-back must not be replaced. It gets a flag, and 2
  // is returned before a product is made.
  if (TConnection* current = GCon->GetConnection(); current && current->FWaitingCallBack.load()) {
    current->FProgDuringCallBack = 1;
    return 2;
  }
  uint8_t result = PrepareProduct(path, products);
  if (result != 2) return result;
  const uint8_t medium = parameters ? parameters->Medium : uint8_t(mdSerial);
  auto start = [&](TConnection* connection) -> uint8_t {
    if (parameters) connection->FParameters.Assign(*parameters);
    // Must follow the Assign, which would overwrite it: with port 1 in the parameters and port 7
    // found by the multi-port scan, 7 is used.
    if (medium == mdSerial && parameters && parameters->UseFoundPort) connection->FParameters.Port = GCon->FFoundPort;
    return FSlots.WithProduct(
        [&](TProduct* product) -> uint8_t { return product ? product->StartProg(path, products) : 3; });
  };
  // These two media go on with the current connection, if there is one, instead of dropping it
  // like the others; the device is reached through it.
  if (medium == mdGPRSHost || medium == mdNetworkCallback) {
    TConnection* current = GCon->GetConnection();
    if (!current) {
      current = GCon->CreateConnection(medium);
      if (current) GCon->SetConnection(current);
    }
    const uint8_t kind = current ? current->FConnectionType : 0xFF;
    // Nothing can start without a call-back connection of that kind.
    if (!current || (kind != ctGPRS && kind != ctNetworkScan)) return 26;
    return start(current);
  }
  DropConnection();
  GCon->SwitchSlot();
  DropConnection();
  {
    FSlots.WithProduct([this](TProduct* product) {
      // The identify frame is kept in a copy, so the last one is still at hand when the scan
      // object is gone. The product starts from that copy.
      if (FScan) FScanCommand.Assign(FScan->FCommand);
      if (product) product->FCommand.Assign(FScanCommand);
    });
  }
  const TProductInfo* first = products->Items(0);
  const bool network =
      FScanCommand[8] == 1 && (first->ProductCode == 123 || first->ProductCode == 130 || OptionFlag(
                                   const_cast<TProductInfo&>(*first), 5) != 0);
  TConnection* connection = GCon->GetConnection();
  if (!connection) {
    connection = GCon->CreateConnection(network ? uint8_t(mdNetwork) : medium);
    if (connection) GCon->SetConnection(connection);
  }
  if (!connection) return 26;
  return start(connection);
}

// ---- the host's answers -----------------------------------------------------------

void TUpdate::SetVersionAnswer(bool cancel) { FContext.VersionAnswer = cancel ? 1 : 2; }

void TUpdate::SetVersionReturn(const TProductInfoList* products) {
  if (!products) return;
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Writes the host's list straight into the product's own, which works only while the version
  // step's pointers are set. After the run has ended the call changes nothing.
  if (FVersionProducts) FVersionProducts->Assign(*products);
}

void TUpdate::GetProgVersion(TProductInfoList* products, TVersion* version, platform::TStringList* serials) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // During the version message the copies in the notice are used, otherwise the product's live
  // data. With neither at hand the outputs are left unchanged.
  if (const TNotice* n = CurrentNotice(); n && n->HasVersion) {
    if (products) products->Assign(n->VersionProducts);
    if (version) version->Assign(n->VersionFileVersion);
    if (serials) *serials = n->VersionSerials;
    return;
  }
  if (products && FVersionProducts) products->Assign(*FVersionProducts);
  if (version && FVersionFileVersion) version->Assign(*FVersionFileVersion);
  if (serials && FVersionSerials) *serials = *FVersionSerials;
}

void TUpdate::SetCallBackAnswer(bool flag) {
  // Mind the sense: true cancels, false lets the call-back go on.
  if (GCon) GCon->CallBackResult = flag ? cbkCancelled : cbkGoOn;
}

void TUpdate::SetLoginAnswer(const std::string& user, const std::string& password, bool cancelled) {
  if (cancelled) {
    // A cancel is recorded even without a connection manager, whereas a given log-in needs a
    // current connection and is otherwise ignored.
    FContext.LoginAnswer = 1;
    // A caller the host did not take hears no credential.
    if (GCon) {
      const TConnectionRef connection = GCon->Current();
      if (auto* cn = dynamic_cast<TConnectionCNEx*>(connection.get())) cn->CallerRefused();
    }
    return;
  }
  if (!GCon) return;
  // The singleton's lock before the manager's, as everywhere else.
  std::lock_guard<std::recursive_mutex> g(FLock);
  std::lock_guard<platform::TCriticalSection> cg(GCon->Lock());
  TConnection* connection = GCon->GetConnection();
  if (!connection) return;
  connection->FParameters.LoginName = user;
  connection->FParameters.LoginPassword = password;
  WipeLogin();
  FLoginUser = user;
  FLoginPassword = password;
  FLoginKept = true;
  // Set only after the names are stored, because a task waiting for this answer may fetch them
  // through TakeLogin as soon as it sees the 2.
  FContext.LoginAnswer = 2;
  // The call-back connection goes on with its log-in road (past the caller
  // it asked about, or from its start).
  if (auto* cn = dynamic_cast<TConnectionCNEx*>(connection)) {
    if (cn->AwaitingLogIn())
      cn->CallerConfirmed();
    else
      cn->GPRSCallBackLogin();
  }
}

bool TUpdate::TakeLogin(std::string& user, std::string& password) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // With nothing kept the arguments stay unchanged. Otherwise the pair is given out and wiped, so
  // a second call returns false.
  if (!FLoginKept) return false;
  user = FLoginUser;
  password = FLoginPassword;
  WipeLogin();
  return true;
}

void TUpdate::WipeLogin() {
  Wipe(FLoginUser);
  Wipe(FLoginPassword);
  FLoginKept = false;
}

// True is stored as 1, the value Stop writes for a cancel, and false as 2.
void TUpdate::SetLanguageAnswer(bool flag) { FContext.LanguageSetAnswer = flag ? 1 : 2; }

void TUpdate::SetLanguageSetAnswer(const TLanguageSet* first, const TLanguageSet* second, bool flag) {
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (first) FContext.ProductLanguageSet.Assign(*first);
    if (second) FContext.FileLanguageSet.Assign(*second);
  }
  // Comes after the sets are copied, so that whoever waits for the answer finds them in place.
  FContext.LanguageSetAnswer = flag ? 1 : 2;
}

void TUpdate::SetAudioVersionAnswer(const TAudioLayoutList* layouts, bool cancel) {
  if (cancel) {
    FContext.AudioVersionAnswer = 1;
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (layouts) FContext.AudioLayouts.Assign(*layouts);
  }
  // Again set last, after the layouts. On a cancel, layouts passed along are ignored.
  FContext.AudioVersionAnswer = 2;
}

TProductInfoList* TUpdate::GetProgResultList() {
  // The pointer leads into the current product, so it holds only as long as that product exists;
  // without a product it is nil.
  return FSlots.WithProduct([](TProduct* p) { return p ? &p->FProductInfos : nullptr; });
}

// ---- stopping -------------------------------------------------------------------------

void TUpdate::Stop() {
  // Only one of the two is stopped: a busy scan comes first, and the current product is left alone
  // in that case.
  if (FScan && FScan->Busy()) {
    FScan->StopJob();
  } else {
    StopCurrentProduct();
  }
  // Whoever waits for an answer gets "cancel".
  FContext.VersionAnswer = 1;
  FContext.LoginAnswer = 1;
  FContext.LanguageSetAnswer = 1;
  FContext.AudioVersionAnswer = 1;
  if (GCon) GCon->CallBackResult = cbkCancelled;
}

void TUpdate::TerminateUpdate() {
  // Set first, because a worker may be waiting in Notify for the host's thread while that thread
  // waits here for the worker. The event releases the sender.
  FTerminating.Set();
  // The scans end before the product and the connections go, since their threads work with the
  // current connection.
  EndScanThreads(1000);
  StopCurrentProduct();
  FSlots.ReleaseSlot(FSlots.CurrentSlot());
  if (GCon) GCon->CloseConnection(true, 1000);
}

}  // namespace ostrel
