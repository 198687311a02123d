// Messages per second through MessageToStream and MessageFromStream.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "platform/streams.h"

namespace {

std::unique_ptr<netmoor::TKvCustomMessage> MakeMessage(bool raw) {
  if (!raw) {
    auto m = std::make_unique<netmoor::TKvCancelAllMessage>();
    m->RoutingDST().WriteBuffer("\x01\x02\x03\x04", 4);
    return m;
  }
  auto m = std::make_unique<netmoor::TKvStreamMessage>();
  const std::string data(1024, '\x5A');
  m->Data().WriteBuffer(data.data(), 1024);
  return m;
}

void BM_MessageToStream(benchmark::State& state) {
  auto m = MakeMessage(state.range(0) != 0);
  platform::TMemoryStream s;
  for (auto _ : state) {
    netmoor::MessageToStream(m.get(), &s);
    benchmark::DoNotOptimize(s.Memory());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * s.Size());
}

void BM_MessageFromStream(benchmark::State& state) {
  auto m = MakeMessage(state.range(0) != 0);
  platform::TMemoryStream s;
  netmoor::MessageToStream(m.get(), &s);
  std::unique_ptr<netmoor::TKvCustomMessage> back;
  for (auto _ : state) {
    netmoor::MessageFromStream(back, &s);
    benchmark::DoNotOptimize(back.get());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * s.Size());
}

}  // namespace

// Argument 0: a typical request (cancel-all with a routing block); 1: 1 KB raw data.
BENCHMARK(BM_MessageToStream)->Arg(0)->Arg(1);
BENCHMARK(BM_MessageFromStream)->Arg(0)->Arg(1);
