// A hidden window on the test's thread that records the messages posted or
// sent to it, and a wait that serves the queue until one arrives.
#pragma once

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"

namespace kestrel_test {

struct TRecorded {
  platform::UINT Msg;
  platform::WPARAM W;
  platform::LPARAM L;
};

class TMessageWindow {
 public:
  // onMessage, if given, runs inside the window procedure (for sent messages).
  explicit TMessageWindow(std::function<void(const TRecorded&)> onMessage = {}) : FOnMessage(std::move(onMessage)) {
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) {
      TRecorded r{m.Msg, m.WParam, m.LParam};
      if (m.Msg >= 6000 && m.Msg < 9000) {
        FMessages.push_back(r);
        if (FOnMessage) FOnMessage(r);
      }
      m.Result = 0;
    });
  }
  ~TMessageWindow() { platform::DeallocateHWnd(FWnd); }
  platform::HWND Handle() const { return FWnd; }

  // Serves the queue until msg has arrived (true) or timeoutMs of the test clock pass.
  bool WaitFor(platform::UINT msg, uint32_t timeoutMs) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
      platform::ProcessMessages();
      for (const auto& r : FMessages)
        if (r.Msg == msg) return true;
      const uint32_t spent = platform::TicksSince(start);
      if (spent >= timeoutMs) return false;
      platform::MsgWaitForMultipleObjects(0, nullptr, false, timeoutMs - spent, platform::QS_ALLINPUT);
    }
  }
  const TRecorded* Find(platform::UINT msg) const {
    for (const auto& r : FMessages)
      if (r.Msg == msg) return &r;
    return nullptr;
  }
  int Count(platform::UINT msg) const {
    int n = 0;
    for (const auto& r : FMessages) n += r.Msg == msg;
    return n;
  }
  std::vector<TRecorded>& Messages() { return FMessages; }

 private:
  std::function<void(const TRecorded&)> FOnMessage;
  std::vector<TRecorded> FMessages;
  platform::HWND FWnd = 0;
};

}  // namespace kestrel_test
