// The update-file list's refresh on a folder of 1000 update files of 4 MB
// each, every file asked of the real update library (which opens and reads
// it): cold (a new cache, every file asked) and cached (the same product
// again: every answer kept by path, size and time), and one good file beside a
// 1 GB file without line ends. The files are the keypad's
// update file followed by a sparse tail, so the folder takes little disk.
// Beside the keypad's file, a 1 GB sparse encrypted file, matched or refused.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kestrel/core/libraryostrel.h"
#include "kestrel/core/updatefiles.h"
#include "ostrel/api/keypad_rig.h"
#include "proc_status.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel;

constexpr int kFiles = 1000;
constexpr uintmax_t kFileSize = 4u << 20;

struct TFolder {
  fs::path Path;
  std::shared_ptr<ILibraryOstrel> Library;
  bool Ready = false;
  TFolder() {
    Path = fs::temp_directory_path() / ("kestrel-bench-cuf-" + std::to_string(::getpid()));
    fs::create_directories(Path);
    const std::string first = (Path / "keypad0000.cuf").string();
    if (!ostrel::test::WriteKeypadFile(first)) return;
    fs::resize_file(first, kFileSize);
    for (int i = 1; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "keypad%.4d.cuf", i);
      fs::copy_file(first, Path / name, fs::copy_options::overwrite_existing);
    }
    Library = BindOstrel(OSTREL_LIBRARY_PATH);
    Ready = Library != nullptr;
  }
  ~TFolder() {
    Library.reset();
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  TListRequest Request() const {
    TListRequest r;
    r.UpdateFolder = Path.string() + "/";
    r.AudioFolder = Path.string() + "/";
    r.Product = {0xA1, 113, "00123456", 0, 0};
    std::shared_ptr<ILibraryOstrel> library = Library;
    r.Match = [library](TUpdateFileKind kind, const std::string& path, const TMatchProduct& p) {
      if (kind == ufCUF)
        return library->UpdateProductMatchCUF(nullptr, p.Family, p.ProductCode, path, p.Serial, p.Major, p.Minor);
      return library->UpdateProductMatchCEF(nullptr, p.Family, p.ProductCode, path);
    };
    return r;
  }
};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

void BM_UpdateFileListCold(benchmark::State& state) {
  TFolder& f = Folder();
  if (!f.Ready) return state.SkipWithError("no update library or no keypad file");
  size_t listed = 0;
  for (auto _ : state) {
    TUpdateFileMatcher matcher;
    listed = matcher.List(f.Request()).size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["files"] = double(kFiles);
  state.counters["listed"] = double(listed);
  state.counters["per_file_us"] =
      benchmark::Counter(double(kFiles) * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_UpdateFileListCached(benchmark::State& state) {
  TFolder& f = Folder();
  if (!f.Ready) return state.SkipWithError("no update library or no keypad file");
  TUpdateFileMatcher matcher;
  const TListRequest request = f.Request();
  matcher.List(request);
  const uint64_t asked = matcher.LibraryCalls();
  size_t listed = 0;
  for (auto _ : state) {
    listed = matcher.List(request).size();
    benchmark::DoNotOptimize(listed);
  }
  if (matcher.LibraryCalls() != asked) state.SkipWithError("a cached refresh asked the library");
  state.counters["listed"] = double(listed);
}

// What the window's thread spends on a refresh: starting it (the listing runs on the matcher's thread).
void BM_UpdateFileListStartOnTheWindowsThread(benchmark::State& state) {
  TFolder& f = Folder();
  if (!f.Ready) return state.SkipWithError("no update library or no keypad file");
  TUpdateFileMatcher matcher;
  const TListRequest request = f.Request();
  for (auto _ : state) benchmark::DoNotOptimize(matcher.Start(request, nullptr));
  matcher.Cancel();
}

// A cold listing of the folder in each round (a new matcher each time);
// the count of files listed in the last one, also given as a counter.
size_t ListEachRound(benchmark::State& state, TFolder& f, const fs::path& folder) {
  TListRequest request = f.Request();
  request.UpdateFolder = folder.string() + "/";
  size_t listed = 0;
  for (auto _ : state) {
    TUpdateFileMatcher matcher;
    listed = matcher.List(request).size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["listed"] = double(listed);
  return listed;
}

// A folder of one good update file and a 1 GB sparse file without a line
// end: a cold listing of both (the large file costs its first line only).
void BM_UpdateFileListBesideALargeFile(benchmark::State& state) {
  TFolder& f = Folder();
  if (!f.Ready) return state.SkipWithError("no update library or no keypad file");
  const fs::path folder = f.Path.string() + "-large";
  fs::create_directories(folder);
  std::error_code ec;
  fs::copy_file(f.Path / "keypad0000.cuf", folder / "keypad.cuf", fs::copy_options::overwrite_existing, ec);
  std::ofstream((folder / "large.cuf").string(), std::ios::binary).put('\0');
  fs::resize_file(folder / "large.cuf", uintmax_t(1) << 30, ec);
  if (ec) return state.SkipWithError("no sparse file");
  ListEachRound(state, f, folder);
  fs::remove_all(folder, ec);
}

// A folder of the keypad's update file and a 1 GB sparse encrypted file:
// its first record the keypad's header (matched, argument 1) or zeros
// (refused, argument 0). A cold listing of both reads the large file's
// first record only: milliseconds, and the peak memory does not grow with
// the file.
void BM_UpdateFileListBesideALargeEncryptedFile(benchmark::State& state) {
  TFolder& f = Folder();
  if (!f.Ready) return state.SkipWithError("no update library or no keypad file");
  const bool matched = state.range(0) != 0;
  const fs::path folder = f.Path.string() + (matched ? "-cef-matched" : "-cef-refused");
  fs::create_directories(folder);
  std::error_code ec;
  fs::copy_file(f.Path / "keypad0000.cuf", folder / "keypad.cuf", fs::copy_options::overwrite_existing, ec);
  {
    // The keypad's header record: ";", marker, fields, 0xAB, family, product, CR LF.
    std::string record(20, '\0');
    record[0] = ';';
    if (matched) {
      record[1] = 0x33;
      record[10] = 2;  // record count
      record[12] = 4;
      record[13] = 5;
      record[14] = 6;
      record[15] = char(0xAB);
      record[16] = char(0xA1);
      record[17] = 113;
    }
    record[18] = '\r';
    record[19] = '\n';
    std::ofstream((folder / "large.cef").string(), std::ios::binary).write(record.data(), 20);
  }
  fs::resize_file(folder / "large.cef", uintmax_t(1) << 30, ec);
  if (ec) return state.SkipWithError("no sparse file");
  const long before = StatusKiBOf("VmHWM");
  const size_t listed = ListEachRound(state, f, folder);
  state.counters["peak_growth_MB"] = double(StatusKiBOf("VmHWM") - before) / 1024.0;
  if (listed != (matched ? 2u : 1u)) state.SkipWithError("the large file's match changed");
  fs::remove_all(folder, ec);
}

BENCHMARK(BM_UpdateFileListCold)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFileListCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFileListStartOnTheWindowsThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFileListBesideALargeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFileListBesideALargeEncryptedFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
