/*
 * Plays the device end of a link from a list of rules. Serve gathers incoming bytes, offers them
 * to the rules in order and hands each matched request to Answer, which builds the reply, takes at
 * most one queued fault and sends the result. FLock guards the rule list, the fault queue and the
 * request log, while flags and counters are atomics. One condition variable, FChanged, wakes those
 * waiting for exchanges or ignored bytes and also cuts pauses short on a stop. The rule setters
 * take no lock, so finish a rule before Start.
 */
#include "sim/scripted.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>

namespace sim {

namespace {
using Clock = std::chrono::steady_clock;
}

TRule& TRule::Reply(Bytes reply) {
  FReply = [r = std::move(reply)](const Bytes&) { return r; };
  return *this;
}
TRule& TRule::Reply(TReplyFn fn) {
  FReply = std::move(fn);
  return *this;
}
TRule& TRule::NoReply() {
  FReply = [](const Bytes&) { return Bytes(); };
  return *this;
}
TRule& TRule::Delay(int ms) {
  FDelayMs = ms;
  return *this;
}
TRule& TRule::AtBaud(int baud) {
  FBaud = baud;
  return *this;
}
TRule& TRule::Times(int count) {
  FLeft = count;
  return *this;
}

TScriptedDevice::~TScriptedDevice() { Stop(); }

TRule& TScriptedDevice::OnMatch(TMatcher matcher) {
  std::lock_guard<std::mutex> g(FLock);
  // Each rule has its own heap object, so the reference returned here stays valid when later rules
  // make the deque grow.
  auto rule = std::make_unique<TRule>();
  rule->FMatch = std::move(matcher);
  rule->NoReply();
  FRules.push_back(std::move(rule));
  return *FRules.back();
}

// Compares only the bytes both sides have. For the request 72 01, input 72 gives 0 (wait), 72 01
// 05 gives 2 and 73 gives -1.
TRule& TScriptedDevice::On(Bytes request) {
  return OnMatch([req = std::move(request)](const Bytes& in) {
    const size_t n = std::min(in.size(), req.size());
    if (!std::equal(in.begin(), in.begin() + static_cast<long>(n), req.begin())) return -1;
    return in.size() >= req.size() ? static_cast<int>(req.size()) : 0;
  });
}

// Bytes after the prefix are not compared, only counted. A 2-byte prefix with length 5 waits at 3
// bytes and takes 5 out of 7; a length shorter than the prefix counts as the prefix size.
TRule& TScriptedDevice::OnPrefix(Bytes prefix, size_t length) {
  return OnMatch([p = std::move(prefix), length](const Bytes& in) {
    const size_t n = std::min(in.size(), p.size());
    if (!std::equal(in.begin(), in.begin() + static_cast<long>(n), p.begin())) return -1;
    return in.size() >= std::max(length, p.size()) ? static_cast<int>(std::max(length, p.size())) : 0;
  });
}

void TScriptedDevice::DropNextReply() {
  std::lock_guard<std::mutex> g(FLock);
  FFaults.push_back({TFault::Drop});
}
void TScriptedDevice::CorruptNextReply(size_t index, uint8_t xorMask) {
  std::lock_guard<std::mutex> g(FLock);
  TFault f{TFault::Corrupt};
  f.index = index;
  f.mask = xorMask;
  FFaults.push_back(f);
}
void TScriptedDevice::StallNextReply(int ms) {
  std::lock_guard<std::mutex> g(FLock);
  TFault f{TFault::Stall};
  f.ms = ms;
  FFaults.push_back(f);
}
void TScriptedDevice::CloseDuringNextReply(size_t bytesBeforeClose) {
  std::lock_guard<std::mutex> g(FLock);
  TFault f{TFault::Close};
  f.index = bytesBeforeClose;
  f.ms = 100;
  FFaults.push_back(f);
}

Bytes TScriptedDevice::Requests() const {
  std::lock_guard<std::mutex> g(FLock);
  return FRequests;
}

// The count is a total over the object's life, which Start does not reset. If it is already
// reached, the call returns true at once.
bool TScriptedDevice::WaitExchanges(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lk(FLock);
  return FChanged.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return FExchanges.load() >= count; });
}

bool TScriptedDevice::WaitIgnored(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lk(FLock);
  return FChanged.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return FIgnored.load() >= count; });
}

// True when the whole time has passed, false when a stop cut it short. Other notifies on FChanged
// only make it test FStop again.
bool TScriptedDevice::Sleep(int ms) {
  std::unique_lock<std::mutex> lk(FLock);
  return !FChanged.wait_for(lk, std::chrono::milliseconds(ms), [&] { return FStop.load(); });
}

bool TScriptedDevice::Send(TLink& link, const Bytes& data, int baud, Clock::time_point from) {
  if (!FPace || baud <= 0) return link.Write(data);
  const auto start = from == Clock::time_point{} ? Clock::now() : from;
  for (size_t i = 0; i < data.size(); ++i) {
    // Each due time is reckoned from the start, not from the byte before, so late wake-ups do not
    // add up. At 9600 baud byte 1 is due after 1041 us and byte 2 after 2083 us.
    const auto due = start + std::chrono::microseconds(static_cast<int64_t>(i) * 10 * 1000000 / baud);
    std::this_thread::sleep_until(due);
    if (FStop || !link.Write(&data[i], 1)) return false;
  }
  return true;
}

// Runs on the serving thread. The reply function is called without FLock held, so it may itself
// call Requests or queue a fault.
void TScriptedDevice::Answer(TLink& link, TRule& rule, const Bytes& request, int baud, Clock::time_point readAt) {
  Bytes reply = rule.FReply ? rule.FReply(request) : Bytes();
  // The reply's first byte leaves once the request has crossed the line.
  Clock::time_point replyAt{};
  if (FPaceRequests && baud > 0) {
    replyAt = readAt + std::chrono::microseconds(static_cast<int64_t>(request.size()) * 10 * 1000000 / baud);
    std::this_thread::sleep_until(replyAt);
  }
  TFault fault{TFault::Stall};
  bool hasFault = false;
  {
    // Counted once its fault is taken and before any reply byte leaves: whoever
    // has the reply sees the exchange, and a fault queued after WaitExchanges
    // belongs to the next one.
    std::lock_guard<std::mutex> g(FLock);
    if (!FFaults.empty()) {
      fault = FFaults.front();
      FFaults.pop_front();
      hasFault = true;
    }
    FRequests.insert(FRequests.end(), request.begin(), request.end());
    ++FExchanges;
  }
  FChanged.notify_all();
  if (rule.FDelayMs > 0) {
    if (!Sleep(rule.FDelayMs)) return;
    // The planned time is over after a pause. Kept, it would make the first paced bytes overdue
    // and send them in a burst.
    replyAt = {};
  }
  if (hasFault) {
    switch (fault.kind) {
      case TFault::Drop: reply.clear(); break;
      case TFault::Corrupt:
        // The index wraps at the reply's size: index 40 in a 37-byte reply hits byte 3. The empty
        // test also keeps the modulo from dividing by zero.
        if (!reply.empty()) reply[fault.index % reply.size()] ^= fault.mask;
        break;
      case TFault::Stall:
        if (!Sleep(fault.ms)) return;
        replyAt = {};
        break;
      case TFault::Close: {
        const Bytes head(reply.begin(), reply.begin() + static_cast<long>(std::min(fault.index, reply.size())));
        Send(link, head, baud);
        Sleep(fault.ms);  // let the bytes be read before the line drops
        link.Close();
        FStop = true;
        return;
      }
    }
  }
  if (!reply.empty()) Send(link, reply, baud, replyAt);
}

void TScriptedDevice::Serve(TLink& link) {
  // Paced bytes leave on their time, not up to the default 50 us timer slack late.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  Bytes input;
  uint8_t buf[1024];
  while (!FStop) {
    // The 20 ms limit lets an idle loop notice FStop, and Stop waits for this loop to end.
    const int n = link.Read(buf, sizeof buf, 20);
    if (n < 0) break;
    if (n == 0) continue;
    Clock::time_point readAt = Clock::now();
    const int baud = link.LineBaud();
    const int required = FRequiredBaud;
    if (required > 0 && baud != required) {
      {
        // The counter is atomic, yet the lock is needed: without it the change could fall between
        // a waiter's test and its sleep, and the notify would be lost.
        std::lock_guard<std::mutex> g(FLock);
        FIgnored += n;  // framing garbage at the wrong rate
      }
      FChanged.notify_all();
      input.clear();
      continue;
    }
    input.insert(input.end(), buf, buf + n);
    // Take requests while a rule matches.
    while (!input.empty() && !FStop) {
      TRule* hit = nullptr;
      int taken = 0;
      bool waiting = false;
      {
        std::lock_guard<std::mutex> g(FLock);
        // A rule still waiting for bytes does not end the search, so a later rule with a full
        // match wins over it.
        for (auto& r : FRules) {
          if (r->FLeft == 0 || (r->FBaud > 0 && r->FBaud != baud)) continue;
          const int m = r->FMatch(input);
          if (m > 0) {
            // The pointer is used after the lock is released, which holds because rules are only
            // added, not removed.
            hit = r.get();
            taken = std::min<int>(m, static_cast<int>(input.size()));
            if (hit->FLeft > 0) --hit->FLeft;
            break;
          }
          if (m == 0) waiting = true;
        }
      }
      if (hit) {
        const Bytes request(input.begin(), input.begin() + taken);
        input.erase(input.begin(), input.begin() + taken);
        Answer(link, *hit, request, baud, readAt);
        readAt = Clock::now();  // a request already waiting comes after this exchange
        continue;
      }
      if (waiting) break;
      // No rule takes the first byte.
      if (FEcho) link.Write(&input[0], 1);
      input.erase(input.begin());
    }
  }
}

// The old thread must be joined first, since assigning to a joinable std::thread ends the program.
// The link is held by reference and must outlive the serving.
void TScriptedDevice::Start(TLink& link) {
  Stop();
  FStop = false;
  FThread = std::thread([this, &link] { Serve(link); });
}

// Does nothing harmful when no thread runs. Matchers and reply functions must not call it, as the
// serving thread cannot join itself.
void TScriptedDevice::Stop() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

}  // namespace sim
