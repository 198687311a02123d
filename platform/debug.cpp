#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

TDebugSink FromEnvironment() {
  const char* v = std::getenv("KESTREL_DEBUG_OUTPUT");
  if (!v || !*v) return {};
  const std::string target = v;
  if (target == "stderr") {
    return [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      std::fflush(stderr);
    };
  }
  return [target](std::string_view line) {
    if (FILE* f = std::fopen(target.c_str(), "a")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fputc('\n', f);
      std::fclose(f);
    }
  };
}

// Guarded by Lock().
TDebugSink& Sink() {
  static TDebugSink sink = FromEnvironment();
  return sink;
}

}  // namespace

void OutputDebugString(std::string_view line) {
  std::lock_guard<std::mutex> g(Lock());
  TDebugSink& s = Sink();
  if (s) s(line);
}

TDebugSink SetDebugSink(TDebugSink sink) {
  std::lock_guard<std::mutex> g(Lock());
  TDebugSink& s = Sink();
  TDebugSink previous = std::move(s);
  s = std::move(sink);
  return previous;
}

}  // namespace platform
