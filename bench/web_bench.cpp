// One web request job of the web thread, from the request to the result
// message, against a loopback peer that answers with a Content-Length:
// answers of 100 B, 1.5 KB and 50 KB. cpu_percent is the share of one core
// the whole process used (the web, socket and pump threads and the peer).
#include <benchmark/benchmark.h>

#include "processcpu.h"
#include <time.h>

#include <chrono>
#include <string>

#include "kestrel/core/upgradeserver.h"
#include "kestrel/core/webthreads.h"
#include "kestrel/core/windowmessages.h"
#include "platform/debug.h"
#include "sim/netserver.h"

namespace {

using namespace kestrel;

using bench::ProcessCpuSeconds;

void BM_WebRequestAnswer(benchmark::State& state) {
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  const std::string body(static_cast<size_t>(state.range(0)), 'a');
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  sim::TTcpServer peer([&](sim::TSocketLink& link) {
    std::string got;
    uint8_t buf[1024];
    for (;;) {
      const int n = link.Read(buf, sizeof buf, 1000);
      if (n < 0) return;
      got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(std::max(n, 0)));
      for (size_t at; (at = got.find("\r\n\r\n")) != std::string::npos;) {
        got.erase(0, at + 4);
        link.Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
      }
    }
  });
  kestrel_test::TMessageWindow window;
  TWeb web(window.Handle(), DefaultUpgradeAccount(), "/tmp");
  web.OpenSocket();
  web.Connect("127.0.0.1", peer.PortText(), 1, 5);
  if (!window.WaitFor(WM_WEB_CONNECT_RESULT, 10000) || window.Find(WM_WEB_CONNECT_RESULT)->W != kWebSuccess) {
    state.SkipWithError("no connection");
    platform::SetDebugSink(old);
    return;
  }
  TMemoryStreamWeb request;
  request.SetText("GET /KestrelDowngrade/chart HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  TMemoryStreamWeb out;
  const double cpu0 = ProcessCpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    window.Messages().clear();
    web.SendRequest(request, &out, 1, 10);
    if (!window.WaitFor(WM_WEB_REQUEST_END, 20000) || window.Find(WM_WEB_REQUEST_RESULT)->W != kWebSuccess ||
        out.Size() != static_cast<int64_t>(answer.size())) {
      state.SkipWithError("the request failed");
      break;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * (ProcessCpuSeconds() - cpu0) / wall : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
  web.CloseSocket();
  platform::SetDebugSink(old);
}
BENCHMARK(BM_WebRequestAnswer)->Arg(100)->Arg(1500)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
