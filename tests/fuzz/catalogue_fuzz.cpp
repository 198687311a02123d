// libFuzzer target: the catalogue reader over any file bytes keeps only
// plain file names and ordered versions; the update-file check and the
// answer-length reader over the same bytes return without fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kestrel/core/catalogue.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/core/webthreads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/catalogue_fuzz_" + std::to_string(::getpid()) + ".ini";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
  kestrel::TFTPProductList list;
  if (kestrel::ReadCatalogue(file, "/nonexistent/CUF/", list)) {
    for (int32_t g = 0; g < list.Count(); ++g) {
      const kestrel::TFTPProductGroup& group = list.Items(g);
      for (int32_t v = 0; v < group.Count(); ++v) {
        if (v > 0 && !group.ProgramEntry() && !group.Items(v - 1).Version.IsGreater(group.Items(v).Version))
          std::abort();
        for (int32_t e = 0; e < group.Items(v).Count(); ++e)
          if (!kestrel::IsPlainFileName(group.Items(v).Items(e).File1)) std::abort();
      }
    }
  } else if (list.Count() != 0) {
    std::abort();
  }
  std::string error;
  kestrel::CheckUpdateFileBytes({data, size}, error);
  const size_t length = kestrel::HttpAnswerLength(bytes);
  if (length != 0 && length < bytes.find("\r\n\r\n") + 4) std::abort();
  ::unlink(file.c_str());
  return 0;
}
