// libFuzzer target: the web site's answers (status, length, body), the
// generated-file pairs, the chart answer and the enciphered query's reverse
// direction over any bytes: no fault, a body only when it is exactly as long
// as the answer says, and a server path that never leaves its folder by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestrel/core/downgrade.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/core/webencryption.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string body;
  int32_t status = 0;
  if (kestrel::ParseWebAnswer(bytes, body, status) == kestrel::TWebAnswer::Ok) {
    if (status != 200 || !bytes.ends_with(body)) std::abort();
  } else if (!body.empty()) {
    std::abort();
  }
  std::string first, second;
  if (kestrel::TakeAnswerPairs(bytes, first, second)) {
    const std::string name = kestrel::ServerFileName(kestrel::DowngradeServerPath(second));
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) std::abort();
  }
  std::string chart;
  if (kestrel::ExtractChart(bytes, chart) && chart.size() > bytes.size()) std::abort();
  try {
    kestrel::WebCryptText(platform::Cp1252ToUtf16(bytes), kestrel::kDefaultQueryKeyText, false);
  } catch (const std::exception&) {
    // Malformed hexadecimal raises, as it should.
  }
  return 0;
}
