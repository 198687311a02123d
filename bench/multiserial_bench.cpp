// Wall time of updating keypads through the multi-serial slots: one product
// alone and four at once (each slot on its own copy of the real update
// library, each keypad simulator on its own pseudo-terminal). Four at once
// should take about as long as one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "kestrel/core/libraryfiles.h"
#include "kestrel/core/multiserial.h"
#include "kestrel/core/multiview.h"
#include "ostrel/api/keypad_rig.h"
#include "platform/debug.h"
#include "platform/files.h"

namespace {

using namespace kestrel;

void BM_MultiSerialUpdate(benchmark::State& state) {
  const int32_t products = int32_t(state.range(0));
  const platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  ostrel::test::TTempFolder libraries, copies, files;
  platform::CopyFile(OSTREL_LIBRARY_PATH, LibraryPathIn(libraries.File(""), kOstrelLibraryName), false);
  platform::CopyFile(QUILLON_LIBRARY_PATH, LibraryPathIn(libraries.File(""), kQuillonLibraryName), false);
  const std::string file = files.File("keypad.cuf");
  ostrel::test::WriteKeypadFile(file);
  std::vector<int32_t> ports;
  std::vector<std::unique_ptr<ostrel::test::TKeypadRig>> rigs;
  for (int32_t i = 0; i < products; ++i) {
    ports.push_back(151 + i);
    rigs.push_back(std::make_unique<ostrel::test::TKeypadRig>(151 + i));
  }
  {
    TUpdateManager main;
    main.Load(OSTREL_LIBRARY_PATH);
    TMultiUpdateMng slots(libraries.File(""), copies.File("Libraries"));
    slots.SetCount(kMultiSlots);
    test::TMultiView view;
    TMultiSerial flow(slots, main, view);
    flow.StartManual(ports);
    if (!ostrel::test::PumpUntil([&] { return view.Finished > 0 || !view.Errors.empty(); }, 120000) ||
        int32_t(view.Rows.size()) != products) {
      state.SkipWithError("the keypads were not found");
    } else {
      for (auto _ : state) {
        view.Infos.clear();
        flow.StartTransfer(file, 0);
        if (!ostrel::test::PumpUntil([&] { return !view.Infos.empty(); }, 240000) ||
            view.Infos[0] != "Transfer completed successfully.    ") {
          state.SkipWithError("the transfer did not succeed");
          break;
        }
      }
    }
  }
  state.counters["products"] = double(products);
  platform::SetDebugSink(old);
}
BENCHMARK(BM_MultiSerialUpdate)->Arg(1)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
