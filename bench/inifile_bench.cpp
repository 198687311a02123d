// The settings file at the size a long-used installation reaches: about
// 14 MB of sections with a list of 1000 entries among them. Opening it
// (TMemIniFile reads the whole file) and reading every entry of the list, as a
// program does at its start; and one read of TIniFile, which reads the file
// for each call. The counters give the file's size and the growth of the
// process's peak memory while the file is open. And the program's close: its
// settings written into a file whose one section holds about 14 MB of keys,
// most of the program's own keys missing from it.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "kestrel/core/config.h"
#include "platform/inifiles.h"
#include "proc_status.h"

namespace {

// The file, written once for every benchmark of this program and removed
// with its folder when the program ends.
struct TLargeFile {
  std::string Folder, File;
  TLargeFile() = default;
  TLargeFile(TLargeFile&& other) noexcept : Folder(std::move(other.Folder)), File(std::move(other.File)) {
    other.Folder.clear();
    other.File.clear();
  }
  ~TLargeFile() {
    if (!File.empty()) ::unlink(File.c_str());
    if (!Folder.empty()) ::rmdir(Folder.c_str());
  }
};

// A file of that name in a new folder, its text written by `write`.
template <class F>
TLargeFile MakeLargeFile(const char* name, F write) {
  TLargeFile t;
  char folder[] = "/tmp/kestrel_inibench_XXXXXX";
  if (!mkdtemp(folder)) return t;
  t.Folder = folder;
  t.File = t.Folder + "/" + name;
  if (std::FILE* f = std::fopen(t.File.c_str(), "wb")) {
    write(f);
    std::fclose(f);
  }
  return t;
}

const std::string& LargeSettingsFile() {
  static const TLargeFile made = MakeLargeFile("large.ini", [](std::FILE* f) {
    // Many sections of recorded sessions, the list, then more sessions.
    auto sessions = [&](int from, int count) {
      for (int s = from; s < from + count; ++s) {
        std::fprintf(f, "[Session%d]\r\n", s);
        for (int k = 0; k < 20; ++k) std::fprintf(f, "Field%d=%s\r\n", k, std::string(48, char('a' + k % 26)).c_str());
      }
    };
    sessions(0, 6000);
    std::fprintf(f, "[Accounts]\r\nCount=1000\r\n");
    for (int i = 0; i < 1000; ++i) std::fprintf(f, "Account%d=Site %d;5551%04d;%s\r\n", i, i, i, std::string(40, 'x').c_str());
    sessions(6000, 6000);
  });
  return made.File;
}

long FileBytes(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fclose(f);
  return n;
}

void BM_SettingsOpenAndReadTheList(benchmark::State& state) {
  const std::string& file = LargeSettingsFile();
  const long before = StatusKiBOf("VmHWM");
  size_t found = 0;
  for (auto _ : state) {
    platform::TMemIniFile ini(file);
    const int count = ini.ReadInteger("Accounts", "Count", 0);
    for (int i = 0; i < count; ++i) found += ini.ReadString("Accounts", "Account" + std::to_string(i), "").size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["file_MB"] = double(FileBytes(file)) / 1e6;
  state.counters["peak_growth_MB"] = double(StatusKiBOf("VmHWM") - before) / 1024.0;
}
BENCHMARK(BM_SettingsOpenAndReadTheList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SettingsOneReadOfTheFileEachCall(benchmark::State& state) {
  const std::string& file = LargeSettingsFile();
  platform::TIniFile ini(file);
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("Accounts", "Account999", ""));
}
BENCHMARK(BM_SettingsOneReadOfTheFileEachCall)->Unit(benchmark::kMillisecond)->Iterations(3);

// One section of about 14 MB of keys the program does not know, with the
// settings file's version and nothing else of the program's.
const std::string& LargeSectionSettingsFile() {
  static const TLargeFile made = MakeLargeFile("Kestrel.Config", [](std::FILE* f) {
    std::fprintf(f, "[%s]\r\nVersion=1\r\nRevision=0\r\n", kestrel::kConfigSection);
    for (int i = 0; i < 250000; ++i) std::fprintf(f, "Recorded_%d=%s\r\n", i, std::string(40, 'r').c_str());
  });
  return made.File;
}

// Each save writes the keys the file lacks (they are not kept between
// rounds: the file is read again for every one).
void BM_SettingsSaveIntoALargeSectionLackingTheKeys(benchmark::State& state) {
  const std::string& master = LargeSectionSettingsFile();
  const std::string file = master + ".copy";
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::FILE* in = std::fopen(master.c_str(), "rb");
      std::FILE* out = std::fopen(file.c_str(), "wb");
      char buffer[1 << 16];
      size_t n;
      while (in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
      if (in) std::fclose(in);
      if (out) std::fclose(out);
    }
    kestrel::TConfig config(file, kestrel::TConfigDefaults());
    config.Load();
    state.ResumeTiming();
    config.Save();
  }
  ::unlink(file.c_str());
  state.counters["file_MB"] = double(FileBytes(master)) / 1e6;
}
BENCHMARK(BM_SettingsSaveIntoALargeSectionLackingTheKeys)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
