// What the dialog tests share: a form owned by the test, a message pump that
// runs the window layer's events with a limit, and a window that counts the
// cancel-process messages a dialog posts to its owner.
#pragma once

#include <chrono>
#include <functional>

#include "instrumented.h"
#include "kestrel/core/messages.h"
#include "platform/gui/forms.h"
#include "platform/messages.h"

namespace kestreltest {

template <class T>
struct Owned {
  T* Form = platform::gui::CreateForm<T>(nullptr);
  ~Owned() {
    Form->Free();
    platform::gui::Application()->ProcessMessages();
  }
  T* operator->() const { return Form; }
};

// Serves the window layer's events until `done` holds or `limitMs` have passed
// (stretched in an instrumented build: the limit only guards against a hang).
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(int64_t(limitMs) * kInstrumentedSlowdown);
  while (std::chrono::steady_clock::now() < end) {
    platform::gui::Application()->ProcessMessages();
    if (done()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  return done();
}

struct TCancelCounter {
  int Count = 0;
  platform::WPARAM WParam = 99;
  platform::HWND Window = platform::AllocateHWnd([this](platform::TMessage& m) {
    if (m.Msg != kestrel::WM_KESTREL_CANCEL) return;
    ++Count;
    WParam = m.WParam;
  });
  ~TCancelCounter() { platform::DeallocateHWnd(Window); }
};

}  // namespace kestreltest
