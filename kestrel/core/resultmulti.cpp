#include "kestrel/core/resultmulti.h"

#include <exception>
#include <string>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/serial.h"
#include "platform/sysutils.h"

namespace kestrel {

std::vector<uint8_t> SignalFrame() {
  std::vector<uint8_t> frame(37, 0);
  frame.front() = frame.back() = 0x72;
  return frame;
}

TResultMulti::TResultMulti() { Start(); }

TResultMulti::~TResultMulti() {
  Stop();
  WaitFor();
}

void TResultMulti::SetPorts(const std::vector<int32_t>& ports) {
  std::lock_guard<std::mutex> g(FLock);
  FPorts = ports;
  FStopped = false;
  FGo.Set();
}

void TResultMulti::MarkStopped() {
  std::lock_guard<std::mutex> g(FLock);
  FStopped = true;
  FMarked.Set();
}

void TResultMulti::Stop() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopped = true;
  }
  Terminate();
  FQuit.Set();
}

uint32_t TResultMulti::Rounds() const {
  std::lock_guard<std::mutex> g(FLock);
  return FRounds;
}

void TResultMulti::Signal(int32_t port) {
  platform::TBlockSerial serial;
  serial.Connect(platform::Format("COM%d", port));
  if (serial.LastError() != 0) return;  // a port that does not open is skipped this round
  serial.Config(kSignalBaud, 8, 'N', 0, false, false);
  if (serial.LastError() == 0) {
    const std::vector<uint8_t> frame = SignalFrame();
    serial.SendBuffer(frame.data(), int(frame.size()));
    serial.Flush();
  }
  serial.CloseSocket();
}

void TResultMulti::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TResultMulti", "TThread"));
  platform::TWaitable* idle[] = {&FQuit, &FGo};
  while (!Terminated()) {
    try {
      if (platform::WaitForMultipleObjects(2, idle, false, platform::INFINITE) != platform::WAIT_OBJECT_0 + 1)
        break;
      FMarked.Reset();
      for (;;) {
        std::vector<int32_t> ports;
        {
          std::lock_guard<std::mutex> g(FLock);
          if (FStopped) {
            // A "go" from before the stop is spent: only a later SetPorts starts again.
            FGo.Reset();
            break;
          }
          ports = FPorts;
        }
        for (const int32_t port : ports) {
          if (Terminated()) break;
          Signal(port);
          platform::WaitStopOrDeadline({&FQuit}, platform::TDeadline(kSignalPortGapMs));
        }
        if (Terminated()) break;
        bool stopped;
        {
          std::lock_guard<std::mutex> g(FLock);
          ++FRounds;
          stopped = FStopped;
        }
        if (!stopped) platform::WaitStopOrDeadline({&FQuit, &FMarked}, platform::TDeadline(kSignalRoundGapMs));
      }
    } catch (const std::exception& e) {
      platform::OutputDebugString(std::string("TResultMulti.Execute: Exception: ") + e.what());
    }
  }
  platform::OutputDebugString("**************** TResultMulti.Execute: Leaving Thread");
}

}  // namespace kestrel
