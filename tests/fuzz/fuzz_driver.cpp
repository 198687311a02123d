// Stand-alone driver for the fuzz targets when libFuzzer is not used: runs the
// target over the files named on the command line, or, with none, over a
// fixed series of pseudo-random inputs (a smoke run that CI executes).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[i]);
        return 2;
      }
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
  }
  std::mt19937 gen(12345);
  std::vector<uint8_t> bytes;
  for (int run = 0; run < 2000; ++run) {
    bytes.resize(gen() % 4096);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::puts("fuzz smoke run: 2000 inputs");
  return 0;
}
