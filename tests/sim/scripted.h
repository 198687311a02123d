// A scripted device: rules match request bytes and give reply bytes, with
// optional delays, a required line rate, pacing at the line rate, and faults
// injected into the next exchanges (drop a reply, corrupt a byte, stall,
// close the link mid-reply). Each protocol's device writes its rules.
//
//   sim::TPtyPort com7(7);
//   sim::TScriptedDevice dev;
//   dev.RequireBaud(57600);
//   dev.On({0x72}).Reply(answer);
//   dev.Start(com7);
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/link.h"

namespace sim {

// A matcher looks at the unanswered input: >0 = that many bytes form a
// request, 0 = could match with more bytes, -1 = no match.
using TMatcher = std::function<int(const Bytes& input)>;
using TReplyFn = std::function<Bytes(const Bytes& request)>;

class TRule {
 public:
  TRule& Reply(Bytes reply);
  TRule& Reply(TReplyFn fn);
  TRule& NoReply();             // swallow the request
  TRule& Delay(int ms);         // before the reply
  TRule& AtBaud(int baud);      // only when the line is at this rate
  TRule& Times(int count);      // answer at most count times

 private:
  friend class TScriptedDevice;
  TMatcher FMatch;
  TReplyFn FReply;
  int FDelayMs = 0;
  int FBaud = 0;
  int FLeft = -1;
};

class TScriptedDevice {
 public:
  TScriptedDevice() = default;
  ~TScriptedDevice();
  TScriptedDevice(const TScriptedDevice&) = delete;
  TScriptedDevice& operator=(const TScriptedDevice&) = delete;

  // Rules are tried in the order given.
  TRule& On(Bytes request);                       // exactly these bytes
  TRule& OnPrefix(Bytes prefix, size_t length);   // length bytes beginning with prefix
  TRule& OnMatch(TMatcher matcher);
  // Bytes no rule can take are written back.
  void Echo(bool on) { FEcho = on; }
  // Bytes heard while the line is at another rate are garbage and ignored.
  void RequireBaud(int baud) { FRequiredBaud = baud; }
  // Replies leave at 10 bit times a byte of the line rate.
  void Pace(bool on) { FPace = on; }
  // A request is heard only once its own bytes would have crossed the line
  // (the pty delivers them at once). The device builds its reply meanwhile,
  // so a paced exchange lasts the wire time of its bytes and no more.
  void PaceRequests(bool on) { FPaceRequests = on; }

  // Faults for the next exchanges, one per exchange in the order given.
  void DropNextReply();
  void CorruptNextReply(size_t index, uint8_t xorMask = 0xFF);
  void StallNextReply(int ms);
  void CloseDuringNextReply(size_t bytesBeforeClose);

  // Serves link on a thread of its own until Stop or the link closes.
  void Start(TLink& link);
  // Serves link on the calling thread.
  void Serve(TLink& link);
  void Stop();

  int Exchanges() const { return FExchanges.load(); }
  int IgnoredBytes() const { return FIgnored.load(); }
  // Every request taken so far, concatenated; an exchange counts once its
  // fault is taken, before its reply is sent.
  Bytes Requests() const;
  // Waits until count exchanges happened.
  bool WaitExchanges(int count, int timeoutMs);
  // Waits until count bytes were ignored at the wrong rate.
  bool WaitIgnored(int count, int timeoutMs);

 private:
  struct TFault {
    enum Kind { Drop, Corrupt, Stall, Close } kind;
    size_t index = 0;
    uint8_t mask = 0;
    int ms = 0;
  };
  bool Sleep(int ms);
  void Answer(TLink& link, TRule& rule, const Bytes& request, int baud,
              std::chrono::steady_clock::time_point readAt);
  // Paced bytes leave from `from` on (a default time point: now).
  bool Send(TLink& link, const Bytes& data, int baud, std::chrono::steady_clock::time_point from = {});

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::unique_ptr<TRule>> FRules;
  std::deque<TFault> FFaults;
  Bytes FRequests;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FEcho{false};
  std::atomic<int> FRequiredBaud{0};
  std::atomic<bool> FPace{false};
  std::atomic<bool> FPaceRequests{false};
  std::atomic<int> FExchanges{0};
  std::atomic<int> FIgnored{0};
  std::thread FThread;
};

}  // namespace sim
