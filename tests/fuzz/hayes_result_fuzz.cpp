// libFuzzer target: any bytes from a modem, in any chunks, given to the Hayes
// connector's result evaluation (verbal and numeric answers) never crash it,
// keep its answer text bounded and leave only an unfinished line behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "quillon/core/kv_modem.h"

using namespace quillon;

namespace {

TModemConnector& Connector(bool numeric) {
  // Kept for the process: a connector's timers belong to this thread's
  // message queue, which is gone before static objects are destroyed.
  static TModemConnector* verbal = nullptr;
  static TModemConnector* coded = nullptr;
  TModemConnector*& c = numeric ? coded : verbal;
  if (!c) {
    platform::EnsureMessageQueue();
    c = new TModemConnector(nullptr, nullptr, nullptr);
    if (numeric) {
      TModemSetupRecord setup = c->Setup();
      setup.SetFlag(TModemSetupRecord::VerbalResultCodesOffset, false);
      for (int k = 0; k < TModemSetupRecord::AnswerCount; ++k) setup.SetNumericCode(k, k);
      setup.SetInt(TModemSetupRecord::RingsBeforeAnsweringOffset, 2);
    }
    // The working answers follow the record on the next configuration; the
    // port is absent, so the configuration itself sends nothing.
    c->ConfigureModem(true);
  }
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TModemConnector& c = Connector(data[0] & 1);
  c.ModemAnswerString.clear();
  size_t i = 1;
  while (i < size) {
    const size_t n = std::min<size_t>(size - i, 1 + data[i] % 16);
    c.WaitingForData = true;
    c.AppendAnswer(data + i, int32_t(n));
    c.GetATCommandsResult(int32_t(n));
    if (c.ModemAnswerString.size() > 255) std::abort();
    if (c.WaitingForData && c.ModemAnswerString.find_first_of("\r\n") != std::string::npos) {
      // A complete line left while still waiting must not be: it was judged.
      std::string rest = c.ModemAnswerString, line;
      if (TakeModemResultLine(rest, line)) std::abort();
    }
    i += n;
  }
  std::string buffer(reinterpret_cast<const char*>(data), size), line;
  while (TakeModemResultLine(buffer, line))
    if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
  return 0;
}
