// The programming stage of the 2.2 bootloader through the real serial
// connection, on a pty, against the 2.2 simulator paced at the line rate both
// ways (115200 baud). Reports
//   total_ms        the stage's time,
//   wire_ms         the wire time of the bytes exchanged (10 bit times a byte),
//   fixed_wait_ms   the protocol's own waits (the pause before the blocks and
//                   the waits around each block),
//   host_ms_per_block  (total - wire - fixed) / blocks: what the host adds,
//   host_ms_per_block_median  the median of the same per block (block 2 on,
//                   timed from one progress call to the next), which a
//                   passing load on the machine moves less,
//   wait_over_ms_per_block  the part of it the fixed waits overran by,
//   queued_ms_per_block  the part of it that the updating thread stood
//                   runnable, waiting for a free core (the machine's load,
//                   not the host's work).
// With sessions > 1, that many updates run at once on as many ptys; wall_ms
// is the time until the last one ends.
#include <benchmark/benchmark.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/boot_harness.h"
#include "platform/debug.h"
#include "sim/boot_devices.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

constexpr int32_t kBlocks = 32;  // of 256 bytes
constexpr int kLineBaud = 115200;

// A product whose waits really wait, and add up what they asked for.
class TTimedProduct : public test::TTestProduct {
 public:
  uint8_t WaitWithProgress(int32_t ms, bool report) override {
    FixedMs += ms;
    const auto t0 = Clock::now();
    const uint8_t r = FHolder.WaitWithProgress(ms, report);
    OverMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - ms;
    return r;
  }
  int64_t FixedMs = 0;
  double OverMs = 0;  // how much longer the waits lasted than asked
};

struct TFigures {
  bool Ok = false;
  double TotalMs = 0, WireMs = 0, FixedMs = 0, WaitOverMs = 0, QueuedMs = 0;
  std::vector<double> BlockHostMs;  // per block from the second on
  int32_t Blocks = 0;
};

// Nanoseconds the calling thread has waited runnable for a core so far.
int64_t QueuedNs() {
  std::ifstream in("/proc/thread-self/schedstat");
  int64_t run = 0, queued = 0;
  in >> run >> queued;
  return queued;
}

TFigures RunSession(int com) {
  TFigures f;
  sim::TPtyPort pty(com);
  sim::TBoot22Device boot;
  std::mutex lock;
  std::atomic<int64_t> wireBytes{0};
  sim::TScriptedDevice device;
  device.Pace(true);
  device.PaceRequests(true);
  device.OnMatch([](const sim::Bytes& in) -> int {
          if (in.empty()) return 0;
          if (in[0] != 0xA5) return -1;
          if (in.size() < 3) return 0;
          const size_t n = in[1] | (in[2] << 8);
          if (n < 5) return -1;
          return in.size() >= n ? static_cast<int>(n) : 0;
        })
      .Reply([&](const sim::Bytes& request) {
        std::lock_guard<std::mutex> g(lock);
        boot.Line = pty.LineBaud();
        sim::Bytes reply = boot.Handle(request);
        wireBytes += static_cast<int64_t>(request.size() + reply.size());
        return reply;
      });
  device.Start(pty);

  TComParameters params;
  params.Medium = mdSerial;
  params.Port = com;
  params.BaudRate = 9600;
  params.DataBits = 8;
  params.Parity = 'N';
  params.StopBits = 0;
  TConnectionManager manager;
  if (manager.OpenConnection(params) == resSuccess) {
    TConnection* c = manager.GetConnection();
    TTimedProduct product;
    product.FConnection = c;
    product.AddPart(0, kBlocks * 256, [](int32_t i) { return static_cast<uint8_t>(i ^ (i >> 9)); });
    product.State().FBootTagDisabled = 1;
    TBoot_2_02_000 boot22(product);
    uint8_t r = c && c->Connect() == resSuccess && c->SetBaudRate() == resSuccess ? resSuccess : resFailure;
    if (r == resSuccess) r = boot22.Format(0, 0, 0, 1);
    if (r == resSuccess) r = boot22.Initialize(0, 0, 0, 1);
    const int64_t wireBefore = wireBytes.load();
    const int64_t fixedBefore = product.FixedMs;
    product.OverMs = 0;
    // Each block from the second on: its time less its wire time and its fixed waits.
    auto lastAt = Clock::now();
    int64_t lastWire = wireBytes.load(), lastFixed = product.FixedMs;
    product.OnProgramming = [&](int32_t done) {
      const auto now = Clock::now();
      const int64_t wire = wireBytes.load(), fixed = product.FixedMs;
      if (done >= 2)
        f.BlockHostMs.push_back(std::chrono::duration<double, std::milli>(now - lastAt).count() -
                                static_cast<double>(wire - lastWire) * 10.0 * 1000.0 / kLineBaud -
                                static_cast<double>(fixed - lastFixed));
      lastAt = now;
      lastWire = wire;
      lastFixed = fixed;
    };
    const int64_t queued0 = QueuedNs();
    const auto t0 = Clock::now();
    if (r == resSuccess) r = boot22.Programming(0, 0, 0, 1);
    const auto t1 = Clock::now();
    f.QueuedMs = static_cast<double>(QueuedNs() - queued0) / 1e6;
    f.Ok = r == resSuccess && pty.LineBaud() == kLineBaud;
    f.TotalMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    f.WireMs = static_cast<double>(wireBytes.load() - wireBefore) * 10.0 * 1000.0 / kLineBaud;
    f.FixedMs = 1000.0 + static_cast<double>(product.FixedMs - fixedBefore);  // the pause before the blocks
    f.Blocks = product.State().FTotal;
    f.WaitOverMs = product.OverMs;
    product.OnProgramming = nullptr;
    if (r == resSuccess) r = boot22.ValidateProgramming(0, 0, 0, 1);
    if (r == resSuccess) boot22.ExitProgramming(0, 0, 0, 1);
  }
  device.Stop();
  manager.CloseConnection(true, 10000);
  return f;
}

double gOneSessionWallMs = 0;

void BM_Boot22OverSerial(benchmark::State& state) {
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  RegisterSerialConnection();
  const int sessions = static_cast<int>(state.range(0));
  std::vector<TFigures> figures(static_cast<size_t>(sessions));
  double wallMs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i)
      threads.emplace_back([&figures, i] { figures[static_cast<size_t>(i)] = RunSession(60 + i); });
    for (auto& t : threads) t.join();
    wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  platform::SetDebugSink(old);
  TFigures sum;
  std::vector<double> blockHost;
  for (const TFigures& f : figures) {
    blockHost.insert(blockHost.end(), f.BlockHostMs.begin(), f.BlockHostMs.end());
    if (!f.Ok || f.Blocks <= 0) {
      state.SkipWithError("programming over the serial connection failed");
      return;
    }
    sum.TotalMs += f.TotalMs / sessions;
    sum.WireMs += f.WireMs / sessions;
    sum.FixedMs += f.FixedMs / sessions;
    sum.WaitOverMs += f.WaitOverMs / sessions;
    sum.QueuedMs += f.QueuedMs / sessions;
    sum.Blocks = f.Blocks;
  }
  state.counters["blocks"] = sum.Blocks;
  state.counters["total_ms"] = sum.TotalMs;
  state.counters["wire_ms"] = sum.WireMs;
  state.counters["fixed_wait_ms"] = sum.FixedMs;
  state.counters["host_ms_per_block"] = (sum.TotalMs - sum.WireMs - sum.FixedMs) / sum.Blocks;
  if (!blockHost.empty()) {
    std::nth_element(blockHost.begin(), blockHost.begin() + static_cast<long>(blockHost.size() / 2), blockHost.end());
    state.counters["host_ms_per_block_median"] = blockHost[blockHost.size() / 2];
  }
  state.counters["wait_over_ms_per_block"] = sum.WaitOverMs / sum.Blocks;
  state.counters["queued_ms_per_block"] = sum.QueuedMs / sum.Blocks;
  state.counters["wall_ms"] = wallMs;
  if (sessions == 1) gOneSessionWallMs = wallMs;
  if (sessions > 1 && gOneSessionWallMs > 0) state.counters["wall_vs_one"] = wallMs / gOneSessionWallMs;
}
BENCHMARK(BM_Boot22OverSerial)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
