// Stand-alone driver for the fuzz targets when libFuzzer is not used: runs the
// target over the files named on the command line, or, with none, over a
// fixed series of pseudo-random inputs (a smoke run that CI executes).
// -runs=N (as libFuzzer spells it) takes the first N inputs of the series
// (default 2000).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  long runs = 2000;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-runs=", 6) == 0) {
      char* end = nullptr;
      runs = std::strtol(argv[i] + 6, &end, 10);
      if (end == argv[i] + 6 || *end != '\0' || runs < 0) {
        std::fprintf(stderr, "bad run count %s\n", argv[i]);
        return 2;
      }
    } else {
      files.push_back(argv[i]);
    }
  }
  if (!files.empty()) {
    for (const char* file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot open %s\n", file);
        return 2;
      }
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("fuzz corpus run: %zu inputs\n", files.size());
    return 0;
  }
  std::mt19937 gen(12345);
  std::vector<uint8_t> bytes;
  for (long run = 0; run < runs; ++run) {
    bytes.resize(gen() % 4096);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("fuzz smoke run: %ld inputs\n", runs);
  return 0;
}
