// What a hung-up serial line costs: the panel library's receive thread's CPU
// from the moment the line goes (the pty's far end closed under a session,
// as a USB adapter pulled out) until the host destroys the instance, with
// the library loaded as a host loads it. cpu_percent is the share of one
// core that thread used; session_ended is 1 when the host was told.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>

#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "quillon/core/exports/quillonapi.h"
#include "quillon/core/kv_messages.h"
#include "sim/panel.h"
#include "sim/pty.h"

namespace {

// The receive thread of the process (named by the library) and its CPU time
// in nanoseconds; -1 when there is none.
long ReceiverTask() {
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  long found = -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("TKvReceiver", 0) == 0) found = std::stol(e->d_name);
  }
  closedir(d);
  return found;
}

double TaskCpuNs(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double ns = -1;
  stat >> ns;
  return ns;
}

template <typename F>
F Bind(platform::HMODULE m, const char* name) {
  return reinterpret_cast<F>(platform::GetProcAddress(m, name));
}

void BM_HungUpLineReceiverCpu(benchmark::State& state) {
  platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  platform::EnsureMessageQueue();
  platform::HMODULE lib = platform::LoadLibrary(QUILLON_LIBRARY_PATH);
  if (!lib) {
    state.SkipWithError("libQuillon.so not loaded");
    return;
  }
  auto create = Bind<decltype(&::Quillon_Create)>(lib, "Quillon_Create");
  auto destroy = Bind<decltype(&::Quillon_Destroy)>(lib, "Quillon_Destroy");
  auto params = Bind<decltype(&::Quillon_SetConnectionParams)>(lib, "Quillon_SetConnectionParams");
  auto connect = Bind<decltype(&::Quillon_Connect)>(lib, "Quillon_Connect");
  int problems = 0;
  platform::HWND owner = platform::CreateWindow("HangUpBenchOwner", "", [&](platform::HWND w, platform::UINT m,
                                                                            platform::WPARAM wp, platform::LPARAM lp) {
    if (m == quillon::WM_SerialConnectorProblem) ++problems;
    return platform::DefWindowProc(w, m, wp, lp);
  });
  const int windowMs = int(state.range(0));
  double cpuNs = -1, wallS = 0;
  for (auto _ : state) {
    state.PauseTiming();
    problems = 0;
    auto pty = std::make_unique<sim::TPtyPort>(72);
    auto panel = std::make_unique<sim::TPanelSim>(*pty, true);
    create(1, nullptr, nullptr, nullptr, 0, nullptr);
    platform::TStringList lines;
    lines.Add("ConnectType=1");
    lines.Add("SerialPort=72");
    lines.Add("BaudRate=19200");
    lines.Add("PanelFailedCmdDelay=60000");
    lines.Add("ReferenceHandle=" + std::to_string(int64_t(owner)));
    params(1, &lines);
    connect(1);
    const auto until = [](int ms, auto cond) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while (std::chrono::steady_clock::now() < end && !cond()) {
        platform::ProcessMessages();
        platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
      }
    };
    until(5000, [&] { return !panel->Frames().empty(); });
    const long tid = ReceiverTask();
    state.ResumeTiming();
    const double cpu0 = TaskCpuNs(tid);
    const auto t0 = std::chrono::steady_clock::now();
    panel.reset();
    pty->Close();
    until(windowMs, [] { return false; });
    cpuNs = TaskCpuNs(tid) - cpu0;
    wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    destroy(1);
    platform::ProcessMessages();
    pty.reset();
    state.ResumeTiming();
  }
  platform::DestroyWindow(owner);
  platform::FreeLibrary(lib);
  platform::SetDebugSink(old);
  if (cpuNs < 0) {
    state.SkipWithError("no receive thread");
    return;
  }
  state.counters["cpu_ms"] = cpuNs / 1e6;
  state.counters["cpu_percent"] = wallS > 0 ? 100.0 * cpuNs / 1e9 / wallS : 0;
  state.counters["session_ended"] = problems > 0 ? 1 : 0;
}
BENCHMARK(BM_HungUpLineReceiverCpu)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
