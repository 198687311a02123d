// Sending a 1 MB firmware.bin over the event-driven road: the network-library
// connection over the real libNetmoor.so, a newer device simulated on a pty
// (event-driven frames, address assignment, identification, file store, boot
// loader), the file read from disk in packets of the assigned size. The
// road's fixed waits (before and after each file, after the write, before the
// boot-update request) run on a clock sped up 50 times (the library's retry
// time-outs with it, still far above a loopback answer) and are reported
// apart: fixed_wait_ms is what they take on a real line, host_ms the time per
// send without them. cpu_ms is the process's CPU per send (the simulator's
// thread included), peak_MiB the peak memory the send adds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "sim/eventdriven_files.h"
#include "sim/pty.h"

#include "proc_status.h"
#include "processcpu.h"

namespace {

using namespace ostrel;
using Bytes = std::vector<uint8_t>;
constexpr int kCom = 61;
constexpr size_t kFileSize = 1 << 20;
// The serial road's fixed waits for one file: 500 ms before it, 500 ms after
// its write, 500 ms after it, 1000 ms before the boot-update request.
constexpr double kFixedWaitMs = 500 + 500 + 500 + 1000;

Bytes Firmware() {
  Bytes b(kFileSize);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
  b[4] = 2;
  b[5] = 0;
  b[6] = 1;
  return b;
}

struct TRig {
  std::filesystem::path Folder;
  sim::TEventDrivenDevice Device;
  sim::TFileDevice Files;
  std::unique_ptr<sim::TPtyPort> Pty;
  std::thread Server;
  platform::HWND Host = 0;
  Bytes Image = Firmware();

  TRig() {
    platform::SetDebugSink([](std::string_view) {});
    Folder = std::filesystem::temp_directory_path() / ("kestrel_road_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    TProduct::SetProgramFolder(Folder.string());
    TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
    OstrelLibraryLoad();
    Host = platform::AllocateHWnd([](platform::TMessage& m) { m.Result = 0; });
    UpdateInitialize(Host);
    sim::InstallFileStore(Device, Files, sim::TDeviceIdentity{});
    Pty = std::make_unique<sim::TPtyPort>(kCom);
    Server = std::thread([this] { Device.Serve(*Pty); });
    // The update file's bin file, extracted where the road reads it.
    TW358_NEWLCD product;
    auto part = std::make_unique<TPart>();
    part->FPartType = 0xF0;
    auto area = std::make_unique<TAreaFirmware>();
    const std::string name = "firmware.bin";
    area->SetSize(int32_t(1 + name.size() + Image.size()));
    area->SetMemory(0, uint8_t(name.size()));
    for (size_t i = 0; i < name.size(); ++i) area->SetMemory(int32_t(1 + i), uint8_t(name[i]));
    for (size_t i = 0; i < Image.size(); ++i) area->SetMemory(int32_t(1 + name.size() + i), Image[i]);
    part->Add(std::move(area));
    product.FParts.Add(std::move(part));
    TProduct::ClearBinFiles();
    product.ExtractBinFiles(TProduct::BinFilesFolder());
  }
  ~TRig() {
    if (GCon) GCon->CloseConnection(true, 1000);
    Device.StopServing = true;
    Pty->Close();
    Server.join();
    OstrelLibraryUnload();
    platform::DeallocateHWnd(Host);
    TConnectionCN::SetLibraryFileForTesting("");
    TProduct::ClearBinFiles();
    TProduct::SetProgramFolder({});
    std::filesystem::remove_all(Folder);
  }
  bool Send() {
    Files.PutFile("firmware.bin", Bytes(64, 0));
    Files.SetMaxSize("firmware.bin", 2 * kFileSize);
    GCon->SwitchSlot();
    TConnection* serial = GCon->CreateConnection(mdSerial);
    if (!serial) return false;
    GCon->SetConnection(serial);
    serial->FParameters.Medium = mdSerial;
    serial->FParameters.Port = kCom;
    serial->FParameters.BaudRate = 115200;
    OstrelShortString user, password;
    const bool ok = UpdateLoginUnified(&user, &password, 0);
    GCon->CloseConnection(true, 1000);
    return ok && Files.FileData("firmware.bin") == Image;
  }
};

void BM_EventDrivenRoadSend1MBFirmware(benchmark::State& state) {
  constexpr uint32_t kScale = 50;
  const platform::TTimeScaleGuard fast(kScale);
  TRig rig;
  double cpu = 0, peakMiB = 0, host = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const long before = StatusKiBOf("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    const double c0 = bench::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!rig.Send()) {
      state.SkipWithError("the file did not arrive whole");
      break;
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    host = wall - kFixedWaitMs / kScale;
    cpu = (bench::ProcessCpuSeconds() - c0) * 1000.0;
    peakMiB = double(StatusKiBOf("VmHWM") - before) / 1024.0;
  }
  state.counters["host_ms"] = host;
  state.counters["cpu_ms"] = cpu;
  state.counters["peak_MiB"] = peakMiB;
  state.counters["fixed_wait_ms"] = kFixedWaitMs;
  state.counters["file_MB"] = double(kFileSize) / (1 << 20);
}
BENCHMARK(BM_EventDrivenRoadSend1MBFirmware)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
