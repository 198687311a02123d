// libFuzzer target: the reply rule every medium applies. Any bytes of any
// kind are taken or refused without fault; a reply taken is the answer the
// kind asks for: a whole frame of the start byte, reply code and sum (or
// CRC) asked for, cut to its own length, a fixed answer of its size, or the
// 3-byte short answer of a console. The rule judged step by step, as the
// serial line reads, reaches the same verdict as on the whole reply.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/replyrule.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/debug.h"

namespace {

using ostrel::TReplyStep;
using ostrel::TReplyVerdict;

// The verdict the line reaches: read what the rule needs, judge again.
TReplyStep Stepwise(const uint8_t* d, int64_t n, const ostrel::TReplyRule& rule) {
  int64_t have = 0;
  for (;;) {
    const TReplyStep step = ostrel::JudgeReply(d, have, rule);
    if (step.Verdict != TReplyVerdict::More) return step;
    if (step.Need <= have) std::abort();  // it must always ask for more
    if (step.Need > n) return step;
    have = step.Need;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = platform::SetDebugSink([](std::string_view) {});
  (void)quiet;
  static ostrel::TConnectionSerial connection;  // never started: only its rule is used
  if (size < 4) return 0;
  const uint8_t kind = static_cast<uint8_t>(1 + data[0] % 11);
  const uint8_t command = data[1];
  connection.FCommand[7] = (data[2] & 1) ? 0x55 : 0x30;  // the product code of the identify record
  // An empty receive buffer asks a packet medium for no size, as none does.
  const int64_t given = (data[2] & 2) ? -1 : data[3] % 64;
  const int64_t fixed = given == 0 ? -1 : given;
  const uint8_t* body = data + 4;
  const int64_t n = static_cast<int64_t>(size - 4);
  ostrel::TComBuffer reply(n);
  std::copy(body, body + n, reply.Memory());
  const bool taken = connection.TakeReply(reply, kind, command, given);
  const ostrel::TReplyRule rule = connection.ReplyRule(kind, command, fixed);
  const TReplyStep whole = ostrel::JudgeReply(body, n, rule);
  if (taken != (whole.Verdict == TReplyVerdict::Whole)) std::abort();
  // The line reads a reply of a device (kinds 3 to 10, a fixed one of its size) step by step.
  const bool device = kind >= ostrel::xtA5Receive && kind <= ostrel::xtC9Variable1 &&
                      !((kind == ostrel::xtFixed || kind == ostrel::xtFixedNoCheck) && fixed < 0);
  if (device) {
    const TReplyStep stepwise = Stepwise(body, n, rule);
    if ((stepwise.Verdict == TReplyVerdict::Whole) != taken) std::abort();
    if (taken && (stepwise.Start != whole.Start || stepwise.Length != whole.Length)) std::abort();
  }
  if (!taken) return 0;
  if (whole.Start < 0 || whole.Length < 0 || whole.Start + whole.Length > n) std::abort();
  const uint8_t* d = reply.Memory();
  const int64_t m = reply.Size();
  switch (kind) {
    case ostrel::xtFixed:
    case ostrel::xtFixedNoCheck:
      if (fixed >= 0 && m != fixed) std::abort();
      if (kind == ostrel::xtFixed && m > 0 && d[0] != command) std::abort();
      break;
    case ostrel::xtA5Receive:
    case ostrel::xtA5Variable1:
    case ostrel::xtC9Variable1: {
      const uint8_t marker = kind == ostrel::xtC9Variable1 ? 0xC9 : 0xA5;
      if (body[0] != marker) {
        // Only a console's short answer.
        if (kind == ostrel::xtA5Receive || !(data[2] & 1) || m != 3) std::abort();
        break;
      }
      if (m < 4 || d[3] != command || (d[1] | (d[2] << 8)) != m) std::abort();
      if (!ostrel::VerifySum8(d, static_cast<int32_t>(m - 1))) std::abort();
      break;
    }
    case ostrel::xtLengthByte:
      if (m < 2 || d[0] != command || d[1] != m || !ostrel::VerifySum8(d, static_cast<int32_t>(m - 1))) std::abort();
      break;
    case ostrel::xtIdentify:
      if (m < 2 || !ostrel::VerifySum8(d, static_cast<int32_t>(m - 1))) std::abort();
      break;
    case ostrel::xtA5Crc:
      if (m < 8 || d[0] != 0xA5 || d[7] != command || (d[3] | (d[4] << 8)) != m) std::abort();
      if (ostrel::Crc16(d, static_cast<int32_t>(m)) != 0) std::abort();
      break;
    default:
      if (m != n) std::abort();
      break;
  }
  return 0;
}
