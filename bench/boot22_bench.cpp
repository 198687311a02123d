// Programs a 256 KB area through the 2.2 bootloader simulator with the line
// paced at 115200 baud; reports the time against the wire time of the bytes
// exchanged and the host's own time per block.
#include <benchmark/benchmark.h>

#include <chrono>

#include "ostrel/firmware/producttext.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/boot_harness.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {

void BM_Boot22_256K_115200(benchmark::State& state) {
  using namespace ostrel;
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  // The 1000 ms pause before the blocks is a device wait: scaled away.
  platform::TTimeScaleGuard scale(1000);
  double ratio = 0, overheadMs = 0, wireMs = 0, elapsedMs = 0;
  int64_t blocks = 0;
  for (auto _ : state) {
    sim::TBoot22Device device;
    device.MaxBaudIndex = 4;
    auto* c = new test::TSimConnection(device);
    c->Pace = true;
    test::TTestProduct product;
    product.FConnection = c;
    product.AddPart(0, 256 * 1024, [](int32_t i) { return static_cast<uint8_t>(i ^ (i >> 9)); });
    TBoot_2_02_000 boot(product);
    BootTagDisabled = 1;
    const auto t0 = std::chrono::steady_clock::now();
    uint8_t r = boot.Format(0, 0, 0, 1);
    if (r == resSuccess) r = boot.Initialize(0, 0, 0, 1);
    c->FParameters.BaudRate = 115200;  // the erase too runs at the block rate here
    device.Line = 115200;
    const int64_t wireBefore = c->WireBytes;
    const auto t1 = std::chrono::steady_clock::now();
    if (r == resSuccess) r = boot.Programming(0, 0, 0, 1);
    if (r == resSuccess) r = boot.ValidateProgramming(0, 0, 0, 1);
    const auto t2 = std::chrono::steady_clock::now();
    if (r != resSuccess) state.SkipWithError("programming failed");
    blocks = product.State().FTotal;
    const double wire = static_cast<double>(c->WireBytes - wireBefore) * 10.0 / 115200.0 * 1000.0;
    const double elapsed = std::chrono::duration<double, std::milli>(t2 - t1).count() -
                           1.0;  // the scaled 1000 ms pause
    (void)t0;
    wireMs = wire;
    elapsedMs = elapsed;
    ratio = elapsed / wire;
    overheadMs = (elapsed - wire) / static_cast<double>(blocks);
    delete c;
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["wire_ms"] = wireMs;
  state.counters["elapsed_ms"] = elapsedMs;
  state.counters["ratio_to_wire"] = ratio;
  state.counters["host_ms_per_block"] = overheadMs;
  platform::SetDebugSink(old);
}
BENCHMARK(BM_Boot22_256K_115200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
