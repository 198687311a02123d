// Intel HEX loading: our reader beside binutils' objcopy -I ihex -O binary on
// the same files (2 MB and 16 MB images at 0x08000000, 16 data bytes a
// record), same machine, same run. Throughput counts the HEX file's bytes;
// the objcopy figure includes starting the process and writing its output.
// peak_MiB: for our reader, what one load adds to the process's peak resident
// memory (the high-water mark is reset before it); for objcopy, its own
// process's peak, measured by a small launcher (kestrel_peakrss) so that the
// benchmark's memory is not counted in. peak_per_image: that over the image size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ostrel/firmware/hexfile.h"

extern char** environ;

namespace {

constexpr uint32_t kBase = 0x08000000;

void Pair(std::string& out, uint8_t b) {
  static const char* d = "0123456789ABCDEF";
  out += d[b >> 4];
  out += d[b & 15];
}

void Record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n) {
  uint8_t sum = static_cast<uint8_t>(n + (offset >> 8) + offset + type);
  out += ':';
  Pair(out, static_cast<uint8_t>(n));
  Pair(out, static_cast<uint8_t>(offset >> 8));
  Pair(out, static_cast<uint8_t>(offset));
  Pair(out, type);
  for (size_t i = 0; i < n; ++i) {
    Pair(out, data[i]);
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  Pair(out, static_cast<uint8_t>(-sum));
  out += "\r\n";
}

std::string HexOf(const std::vector<uint8_t>& image) {
  std::string text;
  text.reserve(image.size() * 45 / 16 + 64);
  for (size_t i = 0; i < image.size(); i += 16) {
    const uint32_t a = kBase + static_cast<uint32_t>(i);
    if ((a & 0xFFFF) == 0) {
      const uint8_t upper[2] = {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16)};
      Record(text, ostrel::hrExtendedLinearAddress, 0, upper, 2);
    }
    Record(text, ostrel::hrData, static_cast<uint16_t>(a), &image[i], std::min<size_t>(16, image.size() - i));
  }
  text += ":00000001FF\r\n";
  return text;
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kestrel_hex_bench_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// The HEX file of an image of `megabytes` MB, written once per run.
struct HexFile {
  std::string path;
  int64_t size = 0;
};

const HexFile& FileOf(int64_t megabytes) {
  static std::map<int64_t, HexFile> files;
  auto it = files.find(megabytes);
  if (it != files.end()) return it->second;
  std::mt19937 rng(static_cast<uint32_t>(megabytes));
  std::vector<uint8_t> image(static_cast<size_t>(megabytes) << 20);
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  const std::string text = HexOf(image);
  HexFile f;
  f.path = TempPath(std::to_string(megabytes) + "MB.hex");
  std::ofstream(f.path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  f.size = static_cast<int64_t>(text.size());
  return files.emplace(megabytes, f).first->second;
}

void BM_HexLoad_Ostrel(benchmark::State& state) {
  const HexFile& file = FileOf(state.range(0));
  ostrel::TFileHEX hex;
  for (auto _ : state) {
    if (!hex.LoadFromFile(file.path)) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(hex.Chunks().Count());
  }
  state.SetBytesProcessed(state.iterations() * file.size);
  state.counters["hex_MB"] = static_cast<double>(file.size) / (1 << 20);
}

// Runs the program; true when it ran and exited with 0. With `out`, its
// standard output is written to that file.
bool Spawn(const std::vector<std::string>& args, const std::string& out = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program's own peak resident memory in KiB (through the launcher), -1 when it failed.
long PeakKiBOf(const std::vector<std::string>& args) {
  std::vector<std::string> launch = {KESTREL_PEAKRSS_PATH};
  launch.insert(launch.end(), args.begin(), args.end());
  const std::string report = TempPath("peak.txt");
  long kib = -1;
  if (Spawn(launch, report)) {
    std::ifstream in(report);
    if (!(in >> kib)) kib = -1;
  }
  std::remove(report.c_str());
  return kib;
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), -1 when unknown.
long StatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return -1;
}

// Resets the peak resident memory to the current one; false when the kernel cannot.
bool ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

constexpr double kMiB = 1024.0 * 1024.0;

void BM_HexLoad_Ostrel_PeakMemory(benchmark::State& state) {
  const HexFile& file = FileOf(state.range(0));
  const double image = static_cast<double>(state.range(0)) * kMiB;
  double peak = 0;
  for (auto _ : state) {
    malloc_trim(0);  // what earlier runs freed goes back to the system, or the load would reuse it unseen
    const long before = StatusKiB("VmRSS");
    if (!ResetPeak() || before < 0) {
      state.SkipWithError("peak memory cannot be measured here (/proc/self/clear_refs)");
      break;
    }
    {
      ostrel::TFileHEX hex;
      if (!hex.LoadFromFile(file.path)) {
        state.SkipWithError("load failed");
        break;
      }
      benchmark::DoNotOptimize(hex.Chunks().Count());
    }
    peak = static_cast<double>(StatusKiB("VmHWM") - before) * 1024.0;
  }
  state.counters["peak_MiB"] = peak / kMiB;
  state.counters["peak_per_image"] = peak / image;
}

void BM_HexLoad_Objcopy_PeakMemory(benchmark::State& state) {
  const HexFile& file = FileOf(state.range(0));
  const std::string out = TempPath("objcopy.bin");
  long peakKiB = 0;
  for (auto _ : state) {
    peakKiB = PeakKiBOf({"objcopy", "-I", "ihex", "-O", "binary", file.path, out});
    if (peakKiB < 0) {
      state.SkipWithError("objcopy not available or failed");
      break;
    }
  }
  std::remove(out.c_str());
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) * 1024.0 / kMiB;
  state.counters["peak_per_image"] = static_cast<double>(peakKiB) * 1024.0 / (static_cast<double>(state.range(0)) * kMiB);
}

void BM_HexLoad_Objcopy(benchmark::State& state) {
  const HexFile& file = FileOf(state.range(0));
  const std::string out = TempPath("objcopy.bin");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Spawn({"objcopy", "-I", "ihex", "-O", "binary", file.path, out});
    const auto end = std::chrono::steady_clock::now();
    if (!ok) {
      state.SkipWithError("objcopy not available or failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::remove(out.c_str());
  state.SetBytesProcessed(state.iterations() * file.size);
  state.counters["hex_MB"] = static_cast<double>(file.size) / (1 << 20);
}

BENCHMARK(BM_HexLoad_Ostrel)->ArgName("image_MB")->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexLoad_Objcopy)
    ->ArgName("image_MB")
    ->Arg(2)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HexLoad_Ostrel_PeakMemory)->ArgName("image_MB")->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexLoad_Objcopy_PeakMemory)->ArgName("image_MB")->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

// Removes the HEX files when the run ends.
struct Cleanup {
  ~Cleanup() {
    for (int64_t mb : {2, 16}) std::remove(TempPath(std::to_string(mb) + "MB.hex").c_str());
  }
} cleanup;

}  // namespace
