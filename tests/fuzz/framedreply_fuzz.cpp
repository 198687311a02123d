// libFuzzer target: the check every medium makes of a framed reply. Any bytes
// are taken or refused without fault; a reply taken is one whole frame of the
// start byte, reply code and sum asked for, cut to its own length (or the
// short answer of a console, taken as it came).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/debug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = platform::SetDebugSink([](std::string_view) {});
  (void)quiet;
  static ostrel::TConnectionSerial connection;  // never started: only its check is used
  if (size < 3) return 0;
  const uint8_t kinds[] = {ostrel::xtA5Receive, ostrel::xtA5Variable1, ostrel::xtC9Variable1, ostrel::xtFixed};
  const uint8_t kind = kinds[data[0] % 4];
  const uint8_t command = data[1];
  connection.FCommand[7] = (data[2] & 1) ? 0x55 : 0x30;  // the product code of the identify record
  ostrel::TComBuffer reply(static_cast<int64_t>(size - 3));
  std::copy(data + 3, data + size, reply.Memory());
  const bool taken = connection.TakeFramedReply(reply, kind, command);
  if (!taken || kind == ostrel::xtFixed) return 0;
  const uint8_t marker = kind == ostrel::xtC9Variable1 ? 0xC9 : 0xA5;
  const uint8_t* d = reply.Memory();
  const int64_t n = reply.Size();
  if (n > 0 && d[0] != marker) {
    if (kind == ostrel::xtA5Receive || !(data[2] & 1)) std::abort();  // only a console's short answer
    return 0;
  }
  if (n < 5 || d[3] != command || (d[1] | (d[2] << 8)) != n) std::abort();
  if (!ostrel::VerifySum8(d, static_cast<int32_t>(n - 1))) std::abort();
  return 0;
}
