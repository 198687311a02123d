// Helpers of the family tests: the registered families, a handler driven
// directly, and a debug sink that keeps every line and dump.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/msg_bytes.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_helpers.h"

namespace familytest {

using stacktest::Bytes;
using stacktest::Get;
using stacktest::Hex;
using stacktest::Put;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes W(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes D(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

struct THandlerFixture {
  netmoor::TPIDXXXX_Protocol_Config config;
  std::unique_ptr<netmoor::TPIDXXXX_Protocol> handler;
  explicit THandlerFixture(uint16_t pid) {
    netmoor::RegisterMessageFamilies();
    handler = netmoor::CreatePIDProtocol(pid, &config);
  }
  // The command bytes, or the failure code as the only element's text in `code`.
  uint32_t Prepare(netmoor::TKvCustomMessage& m, Bytes& out) {
    netmoor::TKvMemoryStream in;
    const uint32_t r = handler->Prepare(&in, &m);
    out = Get(handler->WorkStream());
    return r;
  }
  uint32_t Process(const Bytes& reply, netmoor::TKvCustomMessage* m) {
    netmoor::TKvMemoryStream s;
    Put(s, reply);
    return handler->Process(&s, m);
  }
};

class TCaptureSink : public netmoor::IKvDebugSink {
 public:
  void WriteLine(uint32_t, std::string_view text) override {
    std::lock_guard g(FLock);
    FText += std::string(text) + "\n";
  }
  void WriteObject(uint32_t, const netmoor::TKvPersistent&) override {}
  void WriteStream(uint32_t, std::string_view caption, platform::TStream& stream, int) override {
    std::lock_guard g(FLock);
    FText += std::string(caption) + " " + netmoor::StreamToHexStr(stream) + "\n";
  }
  std::string Text() {
    std::lock_guard g(FLock);
    return FText;
  }

 private:
  std::mutex FLock;
  std::string FText;
};

// Installs a capturing sink for the scope.
struct TSinkScope {
  std::shared_ptr<TCaptureSink> sink = std::make_shared<TCaptureSink>();
  std::shared_ptr<netmoor::IKvDebugSink> previous;
  TSinkScope() { previous = netmoor::SetDebugSink(sink); }
  ~TSinkScope() { netmoor::SetDebugSink(previous); }
};

}  // namespace familytest
