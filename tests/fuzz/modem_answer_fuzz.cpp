// libFuzzer target: any series of reads given to the modem's answer parser,
// in any phase of the dialogue, never crashes, gives a known code and keeps
// the unmatched answer text bounded; the GSM answer and command classifiers
// take any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "netmoor/core/channel_modem.h"
#include "netmoor/core/channels.h"
#include "netmoor/core/result_codes.h"
#include "platform/streams.h"

using namespace netmoor;

namespace {

TKvChannelModem& Modem() {
  static std::unique_ptr<TKvChannelModem> modem = TKvChannel::Make<TKvChannelModem>();
  return *modem;
}

bool Known(uint32_t r) {
  switch (r) {
    case S_CN_STACK_MORE_DATA:
    case S_CN_RESULT_MODEM_CONFIG_OK:
    case S_CN_RESULT_MODEM_DIAL_CONNECT:
    case S_CN_RESULT_MODEM_DIAL_OK:
    case S_CN_RESULT_MODEM_RING_ANSWER:
    case E_CN_RESULT_MODEM_CONFIG_ERROR:
    case E_CN_RESULT_MODEM_BUSY:
    case E_CN_RESULT_MODEM_NODIALTONE:
    case E_CN_RESULT_MODEM_CONFIG_NOCARRIER:
    case E_CN_RESULT_MODEM_DIAL_ERROR:
    case E_CN_RESULT_MODEM_NOANSWER:
    case 0x80004005u:  // E_FAIL
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint8_t kPhases[] = {msIdle, msCommand, msWaitForCall, msDialing, msConnected, msEscaping, msHangingUp};
  TKvChannelModem& modem = Modem();
  modem.ModemStatus = kPhases[data[0] % sizeof kPhases];
  modem.NbRingsToAnswer = data[1] % 4;
  modem.RingCount = 0;
  // Reads: a length byte, then that many bytes.
  size_t i = 2;
  while (i < size) {
    const size_t n = std::min<size_t>(data[i] + 1u, size - i - 1);
    ++i;
    const std::string text(reinterpret_cast<const char*>(data + i), n);
    i += n;
    platform::TMemoryStream s;
    if (n > 0) s.WriteBuffer(text.data(), static_cast<int32_t>(n));
    s.SetPosition(0);
    if (!Known(modem.ProcessModemAnswer(&s))) std::abort();
    if (modem.PendingAnswerSize() > TKvChannelModem::kModemAnswerKept) std::abort();
    (void)ClassifyGPRSAnswer(text);
    (void)modem.ClassifyCommand(text);
  }
  // The next input starts from a clean answer.
  platform::TMemoryStream ok;
  ok.WriteBuffer("\r\nOK\r\n", 6);
  ok.SetPosition(0);
  modem.ModemStatus = msCommand;
  modem.ProcessModemAnswer(&ok);
  return 0;
}
