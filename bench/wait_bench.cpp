// What waiting costs: the process's CPU while the serial connection waits
// 10 s for a device that never answers (one exchange, one time-out), over a
// pty. cpu_percent is the share of one core the whole process used.
#include <benchmark/benchmark.h>

#include "processcpu.h"
#include <time.h>

#include <chrono>

#include "ostrel/firmware/serialconnection.h"
#include "platform/debug.h"
#include "sim/pty.h"

namespace {

using namespace ostrel;

using bench::ProcessCpuSeconds;

void BM_SilentDeviceWaitCpu(benchmark::State& state) {
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  RegisterSerialConnection();
  const int32_t waitMs = static_cast<int32_t>(state.range(0));
  sim::TPtyPort pty(70);  // nobody answers on the other end
  TComParameters params;
  params.Medium = mdSerial;
  params.Port = 70;
  params.BaudRate = 115200;
  params.DataBits = 8;
  params.Parity = 'N';
  params.StopBits = 0;
  TConnectionManager manager;
  double cpu = 0, wall = 0;
  uint8_t result = resFailure;
  if (manager.OpenConnection(params) == resSuccess) {
    TConnection* c = manager.GetConnection();
    if (c && c->Connect() == resSuccess && c->SetBaudRate() == resSuccess) {
      for (auto _ : state) {
        TComBuffer send(8), receive(6);
        send.SetByte(0, 0xA5);
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        result = c->TxRx(&send, &receive, 1, waitMs, xtFixed, 0xA5);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu = ProcessCpuSeconds() - cpu0;
      }
    }
  }
  manager.CloseConnection(true, 10000);
  platform::SetDebugSink(old);
  if (result != resTimeout) {
    state.SkipWithError("the exchange did not time out");
    return;
  }
  state.counters["wait_ms"] = wall * 1000.0;
  state.counters["cpu_ms"] = cpu * 1000.0;
  state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
BENCHMARK(BM_SilentDeviceWaitCpu)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
