/*
 * Runs one connection across several threads. The receiver thread reads blocks from the device
 * into a queue; the manager thread waits on the queues and events and hands each piece of work to
 * the loading thread through Synchronize, so the trigger handlers run there. Only a socket connect
 * is carried out on the manager thread itself, while the loading thread pumps messages until
 * FConnectDone is set. Closing has a fixed order: stop the receiver, end a connect under way,
 * close the device, then free it. A separate listening thread accepts one call-back connection and
 * hands its socket to a handler.
 */
#include "quillon/core/kv_manager.h"

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/sysutils.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_messages.h"

namespace quillon {

namespace {
std::string Stamp() { return "[" + platform::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", platform::Now()) + "] "; }
std::string BoolText(bool b) { return platform::BoolToStr(b, true); }

// Waits for one object on the loading thread, handling its messages meanwhile.
void PumpUntil(platform::TEvent& event) {
  // The event is tested again after each wait, whatever ended it. With one object in the list, the
  // result WAIT_OBJECT_0 + 1 means that messages are waiting; the 50 ms limit bounds each turn.
  while (!event.IsSet()) {
    platform::TWaitable* objects[] = {&event};
    const uint32_t r = platform::MsgWaitForMultipleObjects(1, objects, false, 50, platform::QS_ALLINPUT);
    if (r == platform::WAIT_OBJECT_0 + 1) platform::ProcessMessages();
  }
}
}  // namespace

bool IsPaddingBlock(const TKvPacket& block, bool socketMedium) {
  // The casts are there because Size and Memory are not const; the block is only read.
  const int64_t size = const_cast<TKvPacket&>(block).Size();
  if (size == 0) return true;
  // On a socket, 32 bytes of 0xEE are padding, but 20 are not, since 20 % 16 leaves 4. On a serial
  // line a block with content is never taken for padding.
  if (!socketMedium || size % 16 != 0) return false;
  const uint8_t* p = const_cast<TKvPacket&>(block).Memory();
  return std::all_of(p, p + size, [](uint8_t b) { return b == 0xEE; });
}

// ---- receiver ----
TKvReceiverThread::TKvReceiverThread(TKvBlockDevice* device, TKvPacketQueue& queue)
    : FDevice(device), FQueue(queue) {
  // Tested before Start, because Execute uses the device at once.
  if (device == nullptr) throw platform::Exception("TKvReceiverThread.Create: Invalid Device Pointer");
  Start();
}

// The thread works on this object's members until Execute returns, so they may not go before the
// wait has ended.
TKvReceiverThread::~TKvReceiverThread() {
  if (Started() && !Finished()) {
    TKvCustomThread::Terminate();
    WaitFor();
  }
}

void TKvReceiverThread::Execute() {
  SetThreadName(platform::ThreadDebugName("TKvReceiverThread", "TKvCustomThread"));
  // Both are read once: the kind of medium does not change during the life of a receiver, as each
  // new connection gets a new device and a new receiver.
  const bool socket = FDevice->IsSocket();
  const bool tcp = FDevice->Socket() != nullptr;
  std::vector<uint8_t> buffer(BlockLimit);
  bool closed = false;
  while (!Terminated()) {
    try {
      if (StopRequested()) {
        DebugWrite(Stamp() + "TKvReceiverThread.Execute: CloseSignalReceived - break");
        break;
      }
      // After a close the thread stays, but sleeps until the stop, so the manager can end and join
      // it the same way in every case.
      if (closed) {
        platform::WaitForSingleObject(StopEvent(), platform::INFINITE);
        continue;
      }
      // Blocks on the medium; closing it or the stop event ends the wait.
      if (!FDevice->WaitReadable(250)) {
        // A false wait means either that no data came in time or that the medium failed. An open
        // medium without a failure simply waits again. A failure seen after a stop request is
        // ignored, as the abort in StopReceiver may have caused it.
        if (!FDevice->MediumOpen()) {
          closed = true;  // closed under us: wait for the stop
        } else if (const int32_t failure = socket ? 0 : FDevice->SerialLineFailure(); failure != 0 && !StopRequested()) {
          // The line hung up: the wait fails at once from now on, so the
          // session is ended instead of polling a dead port.
          FDevice->SerialLineLost(failure);
          closed = true;
        }
        continue;
      }
      int32_t got = 0;
      if (socket) {
        // Takes what is waiting, up to BlockLimit, with a time limit that grows with the amount:
        // 100 bytes give 20 * 100 + 20 = 2020. A socket without a TCP object may report 0 waiting;
        // it then asks for a full block with a limit of 20.
        const int32_t n = std::min(FDevice->WaitingData(), BlockLimit);
        if (n <= 0 && tcp) {
          // Readable with nothing waiting: the peer closed. The read reports it.
          FDevice->Read(buffer.data(), 1, 1);
          DebugWrite("TKvReceiverThread.Execute: connection closed by the peer");
          closed = true;
          continue;
        }
        got = FDevice->Read(buffer.data(), n > 0 ? n : BlockLimit, 20 * n + 20);
      } else {
        got = FDevice->Read(buffer.data(), BlockLimit, SerialReadTimeout);
        // An empty serial read alone proves nothing. It counts as a hang-up if the line reports a
        // failure, or if the port is still readable at once with no byte waiting. Without a code
        // of its own the loss is reported as ErrGenFailure, so the code passed on is not 0.
        if (got == 0 && !StopRequested()) {
          const int32_t failure = FDevice->SerialLineFailure();
          if (failure != 0 || (FDevice->WaitingData() == 0 && FDevice->WaitReadable(0))) {
            DebugWrite("TKvReceiverThread.Execute: port closed");
            FDevice->SerialLineLost(failure != 0 ? failure : platform::ErrGenFailure);
            closed = true;
            continue;
          }
        }
      }
      if (got > 0) {
        auto packet = std::make_unique<TKvPacket>();
        packet->WriteBuffer(buffer.data(), got);
        // Rewound so that whoever pops the packet reads from its first byte.
        packet->SetPosition(0);
        packet->ReceivedTime = platform::Now();
        packet->Handled = false;
        FQueue.Push(std::move(packet));
      }
    } catch (...) {
      KvGuardReport("TKvReceiverThread.Execute", 0, std::current_exception());
      // An error that comes back on each turn would otherwise keep the loop spinning; a stop still
      // ends this pause at once.
      platform::WaitForSingleObject(StopEvent(), 100);
    }
  }
  FExited.Set();
}

// ---- manager ----
TKvManagerThread::TKvManagerThread(void* owner)
    : Owner(owner), FParameters(std::make_unique<TKvConnectParams>()), FCommandList(std::make_unique<TKvCommandList>()) {
  SetExecCancel(false);
  SetExecFailed(false);
  DebugWrite(Stamp() + "TKvManagerThread.Create");
  // Started last: the thread waits on this object's events and queues, so they must be constructed
  // by then.
  Start();
}

TKvManagerThread::~TKvManagerThread() {
  KvGuard("TKvManagerThread.Destroy", 0, [&] {
    // The owner is going away: nothing is reported to it any more.
    OnTriggerAvail = OnTriggerOutput = OnTriggerInitIPModuleEventsBuffer = OnTriggerExtractIPModuleEvents = nullptr;
    OnTriggerPeekData = OnTriggerExtractEvents = nullptr;
    OnConnect = OnCancelled = OnDisconnect = OnInitStayAlive = OnReceiverTerminate = OnPortClosed = nullptr;
    OnErrorOccured = nullptr;
    OnPostMessage = nullptr;
    // Disconnect comes before Terminate. If a connect is under way, Disconnect waits for
    // FConnectDone, and only a manager thread that is still running can set it.
    if (FBlockDevice) Disconnect();
    TKvCustomThread::Terminate();
    // The thread may be inside a synchronised step: serve it while waiting.
    if (Started()) platform::detail::WaitServingSends(&FExited, platform::INFINITE);
    if (Started() && !Finished()) WaitFor();
    // Both threads have ended here, so nothing can push into the queues or use the parameters
    // while they are freed.
    FWriteQueue.Clear();
    FPreProcessQueue.Clear();
    FReceiveQueue.Clear();
    FreeAndNilEx(FParameters);
    FreeAndNilEx(FCommandList);
    DebugWrite("TKvManagerThread.Destroy");
  });
}

void TKvManagerThread::Execute() {
  SetThreadName(platform::ThreadDebugName("TKvManagerThread", "TKvCustomThread"));
  DebugWrite("TKvManagerThread.Execute: Thread Started");
  // An event's position in this list is its case number in the switch below. A new event needs its
  // own case and a higher count in the wait.
  platform::TWaitable* objects[] = {&StopEvent(),       &FConnectingEvent,        &FReceiveQueue.NotEmpty(),
                                    &FWriteQueue.NotEmpty(), &FPreProcessQueue.NotEmpty(), &FDisconnectingEvent,
                                    &FNoticeEvent};
  while (!Terminated()) {
    try {
      const uint32_t r = platform::WaitForMultipleObjects(7, objects, false, 5000);
      if (r == platform::WAIT_TIMEOUT) continue;
      bool ok = true;
      switch (r - platform::WAIT_OBJECT_0) {
        case 0: break;
        case 1:
          // Only the connect started by the loading thread; the event stays
          // set until it is done, so wait for it to be taken down.
          if (!FConnectDone.IsSet()) ExecuteConnect();
          else platform::WaitForSingleObject(StopEvent(), 10);
          break;
        // Each turn moves one item, so a long queue cannot keep the other events from being looked
        // at. The result is false when the step could not be handed over.
        case 2: ok = Synchronize([this] { ExecuteRead(); }); break;
        case 3: ok = Synchronize([this] { ExecuteWrite(); }); break;
        case 4: ok = Synchronize([this] { ExecuteProcessEvents(); }); break;
        case 5: ok = Synchronize([this] { ExecuteDisConnect(); }); break;
        case 6: ok = Synchronize([this] { ExecuteNotices(); }); break;
        default: platform::Sleep(0); break;
      }
      // The break in case 0 leaves only the switch; this one leaves the loop.
      if (r == platform::WAIT_OBJECT_0) break;
      // The event of a step that was not run is still set, so without a pause the loop would come
      // straight back to it.
      if (!ok) platform::WaitForSingleObject(StopEvent(), 100);
    } catch (...) {
      KvGuardReport("TKvManagerThread.Execute", 0, std::current_exception());
      platform::WaitForSingleObject(StopEvent(), 100);  // a missing window would spin
    }
  }
  DebugWrite("TKvManagerThread.Execute: Thread Stopped");
  FExited.Set();
}

bool TKvManagerThread::Active() { return FBlockDevice && FBlockDevice->IsActive(); }

void TKvManagerThread::SetConnecting(bool on) {
  if (on) FConnectingEvent.Set();
  else FConnectingEvent.Reset();
}

void TKvManagerThread::SetDisconnecting(bool on) {
  if (on) FDisconnectingEvent.Set();
  else FDisconnectingEvent.Reset();
}

void TKvManagerThread::SetActive(bool on) {
  KvGuard("TKvManagerThread.SetActive", 0, [&] {
    // Must come before the next test. While a connect runs the device is not yet active, so
    // SetActive(false) would find nothing to change and return without cancelling it.
    if (Connecting() && !on && FBlockDevice) FBlockDevice->SetCancelled(true);
    if (Active() == on) return;
    // A nested connect while a connect or disconnect runs: the device being
    // connected or closed is not replaced under it.
    if ((FInSetActive || FInDisconnect) && on) return;
    DebugWrite(Stamp() + "TKvManagerThread.SetActive(" + BoolText(on) + ")");
    // Only the outermost call clears the flag. A nested SetActive(false), served while a connect
    // pumps messages, must leave it set for the connect that is still running.
    const bool outer = !FInSetActive;
    FInSetActive = true;
    try {
      if (on) Connect();
      else Disconnect();
    } catch (...) {
      if (outer) FInSetActive = false;
      throw;
    }
    if (outer) FInSetActive = false;
    DebugWrite(Stamp() + "TKvManagerThread.SetActive after Connect or Disconnect (" + BoolText(on) + ")");
  });
}

void TKvManagerThread::Connect() {
  ConnectionLost = false;
  if (OnInitStayAlive) OnInitStayAlive(*this);
  if (FBlockDevice) Disconnect();  // a device is never reconnected
  // What the last device reported while it went (its own close) is no
  // request to close the new one.
  {
    std::lock_guard guard(FNoticeLock);
    FNotices.clear();
    FNoticeEvent.Reset();
  }
  // Withdraws a disconnect asked for against the old device. ExecuteDisConnect finds the event
  // reset and leaves the new device alone.
  SetDisconnecting(false);
  FReceiveQueue.Clear();
  FBlockDevice = std::make_unique<TKvBlockDevice>(FParameters.get());
  TKvBlockDevice& d = *FBlockDevice;
  // The exchange takes the call-back socket and leaves -1, so exactly one device gets it and the
  // next connect opens its own.
  d.ExistingSocket = CallbackSocket.exchange(-1);
  // Socket failures are seen on the receiver or manager thread; the
  // instance hears of them on its own.
  d.OnDisconnect = [this](TKvBlockDevice&) { Notice(false, 0); };
  d.OnError = [this](TKvBlockDevice&, int32_t code) { Notice(true, code); };
  d.OnClose = [this](TKvBlockDevice&) {
    if (OnPortClosed) OnPortClosed(*this);
  };
  d.SetTimeout(DeviceTimeout);
  if (d.IsSocket()) {
    DebugWrite(Stamp() + "TKvManagerThread.Connect IsSocket");
    DoAssyncConnect();
    // Goes through FBlockDevice again, not through d: a disconnect served during the wait may have
    // freed the device.
    if (FBlockDevice && FBlockDevice->IsCancelled() && OnPortClosed) OnPortClosed(*this);
  } else {
    DoDirectConnect();
  }
}

void TKvManagerThread::DoAssyncConnect() {
  SetExecCancel(false);
  SetExecFailed(false);
  FConnectDevice = FBlockDevice.get();
  // The device is stored and FConnectDone reset before the connecting event is set, because the
  // manager thread starts a connect only if FConnectDone is unset, and then takes the device from
  // FConnectDevice.
  FConnectDone.Reset();
  FConnectingEvent.Set();
  WaitConnectEnd();
  FConnectingEvent.Reset();
  // The receiver is started only if the device survived the wait, is active, and the connect
  // neither failed nor was cancelled.
  if (FBlockDevice && FBlockDevice->IsActive() && !FExecFailed && !FExecCancel) DoConnected();
}

void TKvManagerThread::WaitConnectEnd() { PumpUntil(FConnectDone); }

// Runs on the manager thread while the loading thread waits in DoAsyncConnect, or in a Disconnect
// served inside that wait.
void TKvManagerThread::ExecuteConnect() {
  KvGuard("TKvManagerThread.ExecuteConnect", 0, [&] {
    // A new device must not start by sending packets that were meant for an earlier connection.
    if (!FWriteQueue.IsEmpty()) {
      DebugWrite("TKvManagerThread.ExecuteConnect: PORT NOT ACTIVE BUT COMMANDS PENDING");
      FWriteQueue.Clear();
    }
    SetExecCancel(false);
    SetExecFailed(false);
    if (TKvBlockDevice* d = FConnectDevice.load()) {
      // Caught here so that the two flags below are still taken from the device after a failed
      // connect.
      try {
        d->Connect();
      } catch (...) {
        KvGuardReport("TKvManagerThread.ExecuteConnect", 0, std::current_exception());
      }
      SetExecCancel(d->IsCancelled());
      SetExecFailed(!d->IsSocketConnected());
    }
  });
  FConnectingEvent.Reset();
  // Has to be the last step: once it is set, the loading thread may free the device, so nothing
  // after it may touch the device.
  FConnectDone.Set();
}

// Runs entirely on the loading thread. If Connect throws, DoConnected is skipped, no receiver
// starts, and the exception goes up to SetActive, which clears its flag.
void TKvManagerThread::DoDirectConnect() {
  SetExecCancel(false);
  SetExecFailed(false);
  FConnectingEvent.Reset();
  FBlockDevice->Connect();
  DoConnected();
}

void TKvManagerThread::DoConnected() {
  if (!Active()) return;
  FReceiver = std::make_unique<TKvReceiverThread>(FBlockDevice.get(), FReceiveQueue);
}

// Only asks for the stop and does not wait; JoinReceiver does that. The request comes before the
// abort, so a receiver woken by the abort already sees it and does not report a lost line.
void TKvManagerThread::StopReceiver() {
  if (!FReceiver) return;
  FReceiver->Terminate();
  // A wait on the serial port ends at once through the port's abort event.
  if (FBlockDevice) FBlockDevice->AbortReads();
}

void TKvManagerThread::JoinReceiver() {
  // The wait serves sent messages; a disconnect one of them asks for is
  // dropped while this one runs (see Disconnect), so the device stays until
  // the receiver has ended.
  std::unique_ptr<TKvReceiverThread> receiver = std::move(FReceiver);
  // The pointer was moved out of FReceiver first. A second or nested call therefore finds nothing
  // to do, and OnReceiverTerminate fires once for each receiver.
  if (!receiver) return;
  receiver->WaitFor();
  receiver.reset();
  if (OnReceiverTerminate) OnReceiverTerminate(*this);
}

void TKvManagerThread::Disconnect() {
  // A disconnect asked for while one runs (a pending ExecuteDisConnect, a
  // hang-up, served inside this one's waits) is the same disconnect: the
  // running one closes the device once its receiver has ended.
  if (FInDisconnect) {
    DebugWrite("TKvManagerThread.Disconnect: already disconnecting, dropped");
    return;
  }
  FInDisconnect = true;
  // Clears the flag on every way out, an exception included; a flag left set would make later
  // disconnects drop out at the top.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FInDisconnect};
  if (!FWriteQueue.IsEmpty()) DebugWrite("TKvManagerThread.Disconnect: COMMANDS PENDING");
  StopReceiver();
  // Cancelling and closing the socket make a connect under way give up early. The device may not
  // be touched further until the manager thread has finished with it.
  if (Connecting() || !FConnectDone.IsSet()) {
    SetExecCancel(true);
    if (FBlockDevice) FBlockDevice->SetCancelled(true);
    if (FBlockDevice && FBlockDevice->Socket()) FBlockDevice->Socket()->CloseSocket();
    WaitConnectEnd();  // the device is the manager thread's until then
  }
  // A serial descriptor is closed only once the receiver has ended: the
  // number could be handed to the next open in the process. A socket's close
  // itself breaks the receiver's wait and waits for the call under way.
  if (FBlockDevice && !FBlockDevice->IsSocket()) JoinReceiver();
  if (FBlockDevice) {
    DebugWrite(Stamp() + "TKvManagerThread.Disconnect before FBlockDevice.Disconnect(True)");
    FBlockDevice->Disconnect(true);
    DebugWrite(Stamp() + "TKvManagerThread.Disconnect after FBlockDevice.Disconnect(True)");
  }
  // For a socket the receiver is joined here, after the close has broken its wait. For a serial
  // port it was joined above, and this call returns at once.
  JoinReceiver();
  // Cleared before the device is freed, so that the manager thread cannot pick up a dead pointer.
  FConnectDevice = nullptr;
  FBlockDevice.reset();
  // Unsent packets are dropped with their device. Received blocks stay in FReceiveQueue and can
  // still be processed until the next Connect clears them.
  FWriteQueue.Clear();
}

void TKvManagerThread::ExecuteDisConnect() {
  if (!Disconnecting()) return;  // withdrawn meanwhile: a new device was connected
  // Reset before the work, otherwise the manager thread would find the event still set and call
  // this step again.
  SetDisconnecting(false);
  SetActive(false);
}

void TKvManagerThread::Notice(bool error, int32_t code) {
  // An id of 0 means that no loading thread is known, so there is nobody to queue for and the
  // handler is called directly.
  const uint32_t main = KvMainThreadId();
  if (main == 0 || platform::GetCurrentThreadId() == main) {
    if (error) {
      if (OnErrorOccured) OnErrorOccured(*this, code);
    } else if (OnDisconnect) {
      OnDisconnect(*this);
    }
    return;
  }
  // The notice is stored and the event set under one lock, and ExecuteNotices swaps and resets
  // under the same one. So no notice can be left in the list with its event reset.
  std::lock_guard guard(FNoticeLock);
  FNotices.push_back({error, code});
  FNoticeEvent.Set();
}

void TKvManagerThread::ExecuteNotices() {
  // The list is swapped out and the handlers run without the lock: one that connects again, or
  // causes a new notice from another thread, needs FNoticeLock itself.
  std::vector<TNotice> notices;
  {
    std::lock_guard guard(FNoticeLock);
    notices.swap(FNotices);
    FNoticeEvent.Reset();
  }
  for (const TNotice& n : notices) {
    KvGuard("TKvManagerThread.ExecuteNotices", 0, [&] {
      if (n.Error) {
        if (OnErrorOccured) OnErrorOccured(*this, n.Code);
      } else if (OnDisconnect) {
        OnDisconnect(*this);
      }
    });
  }
}

void TKvManagerThread::Post(platform::UINT message) {
  if (OnPostMessage) OnPostMessage(message, 0, 0);
}

// Handles one block: peek first, then the IP-module steps, then extraction into FPreProcessQueue,
// and last OnTriggerAvail for what nobody marked as handled. Packets extracted here come back one
// by one through ExecuteProcessEvents.
void TKvManagerThread::ExecuteRead() {
  KvGuard("TKvManagerThread.ExecuteRead", 0, [&] {
    std::unique_ptr<TKvPacket> block = FReceiveQueue.Pop();
    if (!block) return;
    // Logged before the padding test, so padding shows in the log although it is neither signalled
    // to the host nor processed.
    DebugDumpBytes(Stamp() + "READING", block->Memory(), int32_t(block->Size()));
    if (IsPaddingBlock(*block, IsSocket())) return;
    Post(WM_PanelIncomingByteSignal);
    if (OnTriggerPeekData) OnTriggerPeekData(*this, block.get(), FReceiveQueue);
    // Tested after the peek, because its handler may have taken the bytes out of the block; an
    // emptied block goes no further.
    if (block->Size() > 0) {
      if (OnTriggerInitIPModuleEventsBuffer) OnTriggerInitIPModuleEventsBuffer(*this, block.get());
      if (OnTriggerExtractIPModuleEvents) OnTriggerExtractIPModuleEvents(*this, block.get());
      DebugWriteFmt("FPreProcessQueue: Before extraction = %d items", FPreProcessQueue.Count());
      if (OnTriggerExtractEvents) OnTriggerExtractEvents(*this, block.get(), FPreProcessQueue);
      DebugWriteFmt("FPreProcessQueue: After extraction = %d items", FPreProcessQueue.Count());
      if (!block->Handled && OnTriggerAvail) OnTriggerAvail(*this, block.get());
    }
  });
}

void TKvManagerThread::ExecuteWrite() {
  KvGuard("TKvManagerThread.ExecuteWrite", 0, [&] {
    std::unique_ptr<TKvPacket> packet = FWriteQueue.Pop();
    if (!packet) return;
    if (packet->DelayBefore > 0) {
      DebugWrite("TKvManagerThread.ExecuteWrite: DelayBefore");
      // Nothing here sets FDelayEvent, so the wait serves as a pause of DelayBefore milliseconds.
      platform::WaitForSingleObject(FDelayEvent, uint32_t(packet->DelayBefore));
    }
    packet->Handled = false;
    packet->SentTime = platform::Now();
    if (OnTriggerOutput) OnTriggerOutput(*this, packet.get());
    // The size is read after OnTriggerOutput, so a change the handler makes to the packet is what
    // goes out and what the result is compared with.
    const int32_t size = int32_t(packet->Size());
    // Without a device the count is -1, which cannot equal the size, so the packet is logged as an
    // error below.
    const int32_t written = FBlockDevice ? FBlockDevice->SendBuffer(packet->Memory(), size) : -1;
    if (packet->HiddenCount > 0) {
      // A password in the frame: the log shows it as zeros and says so.
      std::vector<uint8_t> shown(static_cast<const uint8_t*>(packet->Memory()),
                                 static_cast<const uint8_t*>(packet->Memory()) + size);
      // Works on a copy; the packet was already sent with its real bytes. HiddenFirst 4 and
      // HiddenCount 3 zero bytes 4, 5 and 6, and the log line says 4 to 6. The test against size
      // keeps a range that runs past the end inside the copy.
      for (int32_t i = packet->HiddenFirst; i >= 0 && i < size && i < packet->HiddenFirst + packet->HiddenCount; ++i)
        shown[size_t(i)] = 0;
      DebugDumpBytes(Stamp() + platform::Format("WRITING (bytes %d to %d hidden)", packet->HiddenFirst,
                                                packet->HiddenFirst + packet->HiddenCount - 1),
                     shown.data(), size);
    } else {
      DebugDumpBytes(Stamp() + "WRITING", packet->Memory(), size);
    }
    if (written == size) {
      Post(WM_PanelOutcomingByteSignal);
    } else {
      DebugError(platform::Format("TKvManagerThread.ExecuteWrite: %d of %d bytes written (error %d)", written, size,
                                  FBlockDevice ? FBlockDevice->LastError() : 0),
                 0);
    }
    if (packet->DelayAfter > 0) {
      DebugWrite("TKvManagerThread.ExecuteWrite: DelayAfter");
      platform::WaitForSingleObject(FDelayEvent, uint32_t(packet->DelayAfter));
    }
  });
}

void TKvManagerThread::FlushWrites(uint32_t limitMs) {
  // The limit is tested between packets. One already started is finished with its delays, so the
  // call can last longer than limitMs.
  const uint32_t start = platform::GetTickCount();
  while (Active() && !FWriteQueue.IsEmpty() && !platform::TicksElapsed(start, limitMs)) ExecuteWrite();
}

void TKvManagerThread::ExecuteProcessEvents() {
  KvGuard("TKvManagerThread.ExecuteProcessEvents", 0, [&] {
    std::unique_ptr<TKvPacket> packet = FPreProcessQueue.Pop();
    // A packet already marked as handled is dropped here without reaching OnTriggerAvail.
    if (packet && OnTriggerAvail && !packet->Handled) OnTriggerAvail(*this, packet.get());
  });
}

void TKvManagerThread::SendCommand(std::unique_ptr<TKvPacket> packet) {
  if (!packet) return;
  if (Active()) {
    FWriteQueue.Push(std::move(packet));
    DebugWrite("TKvManagerThread.SendCommand: Packet Added To Queue");
  } else {
    DebugWarning("TKvManagerThread.SendCommand: NOT ACTIVE!", 0);
  }
}

void TKvManagerThread::SendBytes(const uint8_t* buffer, int32_t count, int32_t timeOut) {
  // A count of 0 passes this test if a buffer is given, and queues an empty packet.
  if (!Active() || buffer == nullptr || count < 0) return;
  auto packet = std::make_unique<TKvPacket>();
  if (count > 0) packet->WriteBuffer(buffer, count);
  packet->SetPosition(0);
  packet->TimeOut = timeOut;
  SendCommand(std::move(packet));
}

void TKvManagerThread::SendStream(platform::TStream& stream, bool wrapped, int32_t timeOut, int32_t hiddenFirst,
                                  int32_t hiddenCount) {
  if (!Active()) return;
  auto packet = std::make_unique<TKvPacket>();
  // Copies the stream from its start, wherever the caller had left it, and moves its position. The
  // hidden range is counted from the first byte of this copy.
  stream.SetPosition(0);
  packet->CopyFrom(stream, 0);
  packet->SetPosition(0);
  packet->Wrapped = wrapped;
  packet->TimeOut = timeOut;
  packet->HiddenFirst = hiddenFirst;
  packet->HiddenCount = hiddenCount;
  SendCommand(std::move(packet));
}

// Goes out at once and can therefore overtake packets still waiting in the write queue.
void TKvManagerThread::SendByte(uint8_t value) {
  if (FBlockDevice) FBlockDevice->SendByte(value);
}

void TKvManagerThread::SetBaudRate(int32_t baud) {
  if (baud == FParameters->BaudRate) return;
  // Stored in the parameters as well, since the next device is built from them; an existing device
  // is told directly.
  FParameters->BaudRate = baud;
  if (FBlockDevice) FBlockDevice->SetBaudRate(baud);
}

bool TKvManagerThread::IsSocket() {
  // Judged by the parameters, so it answers before a device exists. The null test covers the time
  // after the destructor has freed them.
  return FParameters && (FParameters->ConnectType == TKvConnectType::ctSocket ||
                         FParameters->ConnectType == TKvConnectType::ctUDPSocket);
}

void TKvManagerThread::SetExecCancel(bool value) {
  FExecCancel = value;
  DebugWriteFmt("TKvManagerThread.SetExecCancel(%s)", BoolText(value));
}

void TKvManagerThread::SetExecFailed(bool value) {
  FExecFailed = value;
  DebugWriteFmt("TKvManagerThread.SetExecFailed(%s)", BoolText(value));
}

// ---- listening ----
TKvListenConnectThread::TKvListenConnectThread(const TKvListenSettings& settings) : FSettings(settings) {
  if (FSettings.TimeoutMs <= 0) FSettings.TimeoutMs = 120000;
  FServer = std::make_unique<platform::TTCPBlockSocket>();
  // Without an address nothing is bound and Listening() stays false, in which case Execute skips
  // its wait and ends.
  if (FSettings.BindAddress.empty()) {
    DebugError("TKvListenConnectThread.Create: no listening address set", 0);
    return;
  }
  FServer->CreateSocket();
  // Address reuse has to be set before Bind, as it decides whether the bind is allowed.
  FServer->EnableReuse(true);
  if (FServer->Bind(FSettings.BindAddress, std::to_string(FSettings.Port)) && FServer->Listen()) {
    FListening = true;
    // Read back from the socket, because with Port 0 the system picks a free port.
    FLocalPort = uint16_t(FServer->GetLocalSinPort());
  } else {
    DebugError(platform::Format("TKvListenConnectThread.Create: cannot listen on %s:%d (%d)", FSettings.BindAddress,
                                int32_t(FSettings.Port), FServer->LastError()),
               0);
  }
}

TKvListenConnectThread::~TKvListenConnectThread() {
  Terminate();
  if (Started() && !Finished()) WaitFor();
}

void TKvListenConnectThread::Terminate() {
  DebugWrite(Stamp() + "TKvListenConnectThread.Terminate");
  {
    std::lock_guard guard(FServerLock);
    if (FServer) {
      DebugWrite(Stamp() + "TKvListenConnectThread.Terminate fServer is Assigned, before close socket");
      // Only the socket is closed, which ends a pending wait. The FServer object itself stays, as
      // Execute may still be calling it.
      FServer->CloseSocket();
      DebugWrite(Stamp() + "TKvListenConnectThread.Terminate fServer is Assigned, after close socket");
    }
  }
  TKvCustomThread::Terminate();
}

void TKvListenConnectThread::Execute() {
  if (OnWaiting) OnWaiting(*this);
  SetThreadName(platform::ThreadDebugName("TKvListenConnectThread", "TKvCustomThread"));
  int accepted = -1;
  int peerPort = 0;
  std::string peer;
  const uint64_t deadline = platform::GetTickCount64() + uint64_t(FSettings.TimeoutMs);
  bool timedOut = false;
  while (FListening && !StopRequested() && accepted == -1) {
    const uint64_t now = platform::GetTickCount64();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    // Waits in slices of at most 250 ms so that a stop and the deadline are noticed: with 1000 ms
    // left it passes 250, with 100 ms left 100.
    if (!FServer->CanRead(RealWaitMs(int32_t(std::min<uint64_t>(deadline - now, 250))))) {
      // Would-block and time-out errors mean that nobody has called yet. Other errors end the wait
      // without OnTimeout, since timedOut stays false.
      if (FServer->LastError() != 0 && !platform::IsWouldBlockError(FServer->LastError()) &&
          FServer->LastError() != platform::WSAETIMEDOUT)
        break;  // closed
      continue;
    }
    const int fd = FServer->Accept();
    if (fd < 0) continue;
    platform::TTCPBlockSocket probe;
    probe.Adopt(fd);
    peer = probe.GetRemoteSinIP();
    peerPort = probe.GetRemoteSinPort();
    // A refused caller does not end the listening, nor does it extend the deadline.
    if (!FSettings.ExpectedPeer.empty() && peer != FSettings.ExpectedPeer) {
      DebugWarning(platform::Format("TKvListenConnectThread.Execute: call from %s refused", peer), 0);
      probe.CloseSocket();
      continue;
    }
    // Release takes the descriptor back from probe, which would otherwise still own it when it
    // goes out of scope.
    accepted = probe.Release();
    DebugWriteFmt(Stamp() + "TKvListenConnectThread.Execute: Connection accepted on %d", accepted);
  }
  if (timedOut) {
    DebugWarning(platform::Format("TKvListenConnectThread.Execute: no call-back within %d ms", FSettings.TimeoutMs), 0);
    if (OnTimeout) OnTimeout(*this);
  }
  // Hand the socket over once, as soon as someone takes it.
  while (accepted != -1 && !StopRequested()) {
    if (OnAccept) {
      const int handed = accepted;
      // Cleared before the call, because the handler now owns the socket and the clean-up below
      // must not close it as well.
      accepted = -1;
      OnAccept(*this, handed, peerPort, peer);
      break;
    }
    // OnAccept may be set only after the call has come in, so it is looked for every 50 ms until a
    // stop.
    platform::WaitForSingleObject(StopEvent(), 50);
  }
  // Reached with a socket only if a stop came before a handler took it; it is closed here, as
  // nobody else knows of it.
  if (accepted != -1) {
    platform::TTCPBlockSocket drop;
    drop.Adopt(accepted);
    drop.CloseSocket();
  }
  FExited.Set();
}

}  // namespace quillon
