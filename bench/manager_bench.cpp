// The panel manager: requests per second through it with a loopback device
// that answers at once, and the processor time of a manager waiting for an
// answer that does not come (should be near zero).
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "netmoor/stack/manager_fakes.h"
#include "netmoor/stack/panel_manager.h"
#include "platform/clock.h"

using namespace netmoor;
using namespace netmoor::test;

namespace {

struct TRig {
  std::unique_ptr<TKvPanelManager> pm = std::make_unique<TKvPanelManager>();
  TScriptedChannel* channel = nullptr;
  TRig() {
    pm->SetStack(std::make_unique<TScriptedStack>(&pm->Config()));
    auto c = TKvChannel::Make<TScriptedChannel>();
    channel = c.get();
    pm->SetChannel(std::move(c));
  }
  static TKvCustomMessage* Request(uint32_t timeout) {
    auto* m = new TKvCustomMessage();
    m->SetFlowOptions(FlowOpt(moExpectAck));
    m->SetRetryTimeout(timeout);
    return m;
  }
};

void BM_ManagerRequestsAnswered(benchmark::State& state) {
  TRig rig;
  rig.channel->SetScript([](uint32_t number, int) { return std::vector<Bytes>{Packet(number, 0)}; });
  for (auto _ : state) {
    rig.pm->Push(TRig::Request(5000));
    platform::WaitForSingleObject(rig.pm->QueueReplies().Handle(), 5000);
    delete rig.pm->QueueReplies().Pop();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManagerRequestsAnswered)->UseRealTime();

// Processor milliseconds per second of waiting.
void BM_ManagerIdleWhileAwaitingAnswer(benchmark::State& state) {
  TRig rig;
  rig.pm->Push(TRig::Request(600000));
  while (rig.channel->Sent().empty()) platform::Sleep(1);
  double cpuMs = 0;
  for (auto _ : state) {
    const std::clock_t before = std::clock();
    platform::Sleep(200);
    cpuMs += 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
  }
  state.counters["cpu_ms_per_s"] = cpuMs / (0.2 * double(state.iterations()));
}
BENCHMARK(BM_ManagerIdleWhileAwaitingAnswer)->Iterations(3)->UseRealTime();

}  // namespace
