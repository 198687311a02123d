// A scripted protocol stack and device channel for driving the panel
// manager: packets are the message number (4 bytes, little-endian) and one
// byte (0 an answer, 1 an answer to something else).
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "netmoor/core/channels.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/pid_protocol.h"

namespace netmoor::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Packet(uint32_t number, uint8_t kind) {
  return {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24), kind};
}

inline uint32_t NumberOf(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

class TScriptedStack : public TPIDXXXX_Protocol {
 public:
  explicit TScriptedStack(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol(config) {}
  uint32_t Prepare(TKvMemoryStream* stream, TKvCustomMessage* message) override {
    if (!stream || !message) return E_CN_PACK_FAIL;
    const Bytes p = Packet(message->MsgNumber(), 0);
    stream->WriteBuffer(p.data(), 4);
    return 0;
  }
  uint32_t Process(TKvMemoryStream* stream, TKvCustomMessage* message) override {
    if (!stream || stream->Size() < 5) return E_CN_UNPACK_FAIL;
    const uint8_t* p = static_cast<const uint8_t*>(stream->Memory());
    if (p[4] == 1 || !message || NumberOf(p) != message->MsgNumber()) return E_CN_STACK_UNEXPECTED_COMMAND;
    message->SetResultCode(0x02000042);
    return 0;
  }
  uint32_t Cancel(TKvCustomMessage*, int32_t, bool) override {
    ++cancels;
    return 0;
  }
  std::atomic<int> cancels{0};
};

// The device: for each packet written, the script's answers (none: silence).
class TScriptedChannel : public TKvChannel {
 public:
  using TScript = std::function<std::vector<Bytes>(uint32_t number, int sendOfIt)>;
  ~TScriptedChannel() override {
    Terminate();
    StopThread();
  }
  int32_t GetBytesAvailable() override { return 0; }
  bool PollWriteDone() override { return true; }
  std::vector<uint32_t> Sent() {
    std::lock_guard g(lock);
    return sent;
  }
  void SetScript(TScript s) {
    std::lock_guard g(lock);
    script = std::move(s);
  }

 protected:
  friend class TKvChannel;
  TScriptedChannel() : TKvChannel("TScriptedChannel") {}
  void Execute() override {
    while (!Terminated()) {
      platform::TWaitable* objects[] = {&FTerminateEvent, &FStopEvent, FQueueStreamTX.HandlePtr()};
      const uint32_t r = platform::WaitForMultipleObjects(3, objects, false, platform::INFINITE);
      if (r != platform::WAIT_OBJECT_0 + 2) break;
      std::unique_ptr<platform::TMemoryStream> s(FQueueStreamTX.Pop());
      if (!s || s->Size() < 4) continue;
      const uint32_t number = NumberOf(static_cast<const uint8_t*>(s->Memory()));
      std::vector<Bytes> answers;
      {
        std::lock_guard g(lock);
        sent.push_back(number);
        const int n = static_cast<int>(std::count(sent.begin(), sent.end(), number));
        if (script) answers = script(number, n);
      }
      for (const Bytes& a : answers) {
        auto out = std::make_unique<platform::TMemoryStream>();
        out->WriteBuffer(a.data(), static_cast<int32_t>(a.size()));
        out->SetPosition(0);
        FQueueStreamRX.Push(std::move(out));
      }
    }
    LoopEnded();
  }

 private:
  std::mutex lock;
  std::vector<uint32_t> sent;
  TScript script;
};

}  // namespace netmoor::test
