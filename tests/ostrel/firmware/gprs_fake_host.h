// A fake host for the GPRS connection: its own thread, window and message
// loop; it fetches each frame on WM_QUILLON_RETRIEVING_DATA_TO_SEND, asks the
// responder for the communicator's answers and passes them in, inside the
// handler or later (one at a time, as the link takes them).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/firmware/gprsconnection.h"
#include "ostrel/firmware/hostwindow.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/sync.h"
#include "sim/link.h"

namespace ostrel::test {

using sim::Bytes;

constexpr platform::UINT WM_DELIVER = platform::WM_APP + 1;

struct TDelivery {
  Bytes Data;
  bool InsideHandler = false;
};

struct THeard {
  Bytes Frame;
  platform::WPARAM SendFlag;
};

// The host: its own thread, window and message loop.
class TFakeHost {
 public:
  using TResponder = std::function<std::vector<TDelivery>(const Bytes& frame)>;

  TFakeHost(TConnectionManager& manager, TResponder responder) : FManager(manager), FResponder(std::move(responder)) {
    platform::TEvent ready(true, false);
    FThread = std::thread([this, &ready] {
      FWindow = platform::CreateWindow("TFakeHost", "host", [this](platform::HWND w, platform::UINT m, platform::WPARAM wp,
                                                                   platform::LPARAM lp) { return Proc(w, m, wp, lp); });
      FThreadId = platform::GetCurrentThreadId();
      ready.Set();
      platform::MSG msg;
      while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
      platform::DestroyWindow(FWindow);
    });
    ready.WaitFor(10000);
    SetHostWindow(FWindow);
  }
  ~TFakeHost() {
    SetHostWindow(0);
    FStop = true;
    platform::PostThreadMessage(FThreadId, platform::WM_QUIT, 0, 0);
    FThread.join();
  }
  std::vector<THeard> Heard() {
    std::lock_guard<std::mutex> g(FLock);
    return FHeard;
  }
  // Other messages to the host window (an answer to a question of the
  // library); true when handled. Set before the first exchange.
  std::function<bool(platform::UINT, platform::WPARAM, platform::LPARAM)> Other;
  std::vector<platform::UINT> Posted() {
    std::lock_guard<std::mutex> g(FLock);
    return FPosted;
  }
  size_t CountCommand(uint8_t command) {
    size_t n = 0;
    for (auto& h : Heard())
      if (h.Frame.size() > 5 && h.Frame[0] == 0xAA && h.Frame[5] == command) ++n;
    return n;
  }

 private:
  platform::LRESULT Proc(platform::HWND w, platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) {
    if (m == WM_QUILLON_RETRIEVING_DATA_TO_SEND) {
      platform::TMemoryStream stream;
      TConnectionGPRS::RetrieveDataToSend(FManager, &stream);
      const Bytes frame(stream.Memory(), stream.Memory() + stream.Size());
      std::vector<TDelivery> answers = FResponder ? FResponder(frame) : std::vector<TDelivery>{};
      {
        std::lock_guard<std::mutex> g(FLock);
        FHeard.push_back({frame, wp});
      }
      for (TDelivery& d : answers) {
        if (d.InsideHandler && FQueue.empty()) {
          TConnectionGPRS::PassDataReceived(FManager, d.Data.data(), int64_t(d.Data.size()));
        } else {
          FQueue.push_back(d.Data);
          platform::PostMessage(w, WM_DELIVER, 0, 0);
        }
      }
      return 0;
    }
    if (m == WM_DELIVER && !FQueue.empty()) {
      // The link takes one answer at a time.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!FStop && std::chrono::steady_clock::now() < until &&
             !TConnectionGPRS::PassDataReceived(FManager, FQueue.front().data(), int64_t(FQueue.front().size())))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      FQueue.pop_front();
      return 0;
    }
    if (m == WM_GPRS_RESTART_SCAN || m == WM_GPRS_RESTART_TRANSFER) {
      std::lock_guard<std::mutex> g(FLock);
      FPosted.push_back(m);
      return 0;
    }
    if (Other && Other(m, wp, lp)) return 0;
    return platform::DefWindowProc(w, m, wp, lp);
  }

  TConnectionManager& FManager;
  TResponder FResponder;
  std::thread FThread;
  platform::HWND FWindow = 0;
  uint32_t FThreadId = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<THeard> FHeard;
  std::vector<platform::UINT> FPosted;
  std::deque<Bytes> FQueue;  // host thread only
};

}  // namespace ostrel::test
