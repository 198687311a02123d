#include "ostrel/firmware/debuglog.h"

#include <mutex>
#include <utility>

namespace ostrel {

namespace {
std::mutex& SinkLock() {
  static std::mutex m;
  return m;
}
TDebugLogSink& Sink() {
  static TDebugLogSink s;
  return s;
}
}  // namespace

TDebugLogSink SetDebugLogSink(TDebugLogSink sink) {
  std::lock_guard<std::mutex> g(SinkLock());
  return std::exchange(Sink(), std::move(sink));
}

void DebugLog(int32_t category, std::string_view text) {
  TDebugLogSink sink;
  {
    std::lock_guard<std::mutex> g(SinkLock());
    sink = Sink();
  }
  if (sink) sink(category, text);
}

}  // namespace ostrel
