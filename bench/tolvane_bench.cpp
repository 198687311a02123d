// Converting a 1 MB Intel HEX file into an update file (the internet module's
// processor, scrambled): time per conversion and the peak memory it adds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tolvane/converter.h"

#include "proc_status.h"

namespace {

class TQuietView : public tolvane::IConverterView {
 public:
  bool Box(tolvane::TBoxKind, const std::string&, const std::string&, bool) override { return true; }
};

// A HEX file of about 1 MB: an image of 430 KB for the NK374's processor area
// (0x8010000-0x807FFFF), with its structure descriptor at 0x807FFE0.
struct TSource {
  std::string Folder, Hex;
  TSource() {
    Folder = (std::filesystem::temp_directory_path() / ("tolvane_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(Folder + "/home");
    const uint32_t start = 0x8010000, end = 0x807FFFF, size = 430 * 1024;
    std::vector<uint8_t> image(end - start + 1, 0xFF);
    std::mt19937 rng(1);
    for (uint32_t i = 0; i < size; ++i) image[i] = uint8_t(rng());
    uint8_t* s = image.data() + (0x807FFE0 - start);
    const uint32_t appEnd = start + size - 1;
    const uint8_t structure[14] = {0x31, 1, 2, 1, 0, 0, uint8_t(start), uint8_t(start >> 8), uint8_t(start >> 16),
                                   uint8_t(start >> 24), uint8_t(appEnd), uint8_t(appEnd >> 8), uint8_t(appEnd >> 16),
                                   uint8_t(appEnd >> 24)};
    std::copy(std::begin(structure), std::end(structure), s);
    const std::string bin = Folder + "/fw.bin";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    Hex = Folder + "/fw.hex";
    // Only the application and the descriptor: the erased rest is left out.
    const std::string cmd = "srec_cat " + bin + " -binary -offset 0x8010000 -crop 0x8010000 " +
                            std::to_string(start + size) + " 0x807FFE0 0x807FFF0 -o " + Hex + " -intel >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) Hex.clear();
    ::setenv("HOME", (Folder + "/home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  ~TSource() { std::filesystem::remove_all(Folder); }
};

void BM_TolvaneConvert1MBHex(benchmark::State& state) {
  static TSource source;
  if (source.Hex.empty()) {
    state.SkipWithError("srec_cat not available");
    return;
  }
  const double hexMB = double(std::filesystem::file_size(source.Hex)) / (1 << 20);
  double peakMiB = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const long before = StatusKiBOf("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    TQuietView view;
    tolvane::TConverter converter(view);
    converter.SelectItem(tolvane::FindProductItem("NK374"));
    converter.SetSourceFile(0, source.Hex);
    converter.Product->FParts.GetPart(0)->FEncryption = 1;
    converter.Checked.assign(1, true);
    converter.OutputName = source.Folder + "/fw.cuf";
    if (!converter.Convert()) {
      state.SkipWithError("conversion failed");
      break;
    }
    peakMiB = double(StatusKiBOf("VmHWM") - before) / 1024.0;
  }
  state.counters["hex_MB"] = hexMB;
  state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(BM_TolvaneConvert1MBHex)->Unit(benchmark::kMillisecond);

}  // namespace
