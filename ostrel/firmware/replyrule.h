// The rule of each reply kind of TConnection::TxRx, in one place. Every
// connection judges a reply by it: the serial connection step by step as the
// bytes arrive on the line (the rule tells how many it still needs), the
// packet media (IP and TURN, GPRS, the network library) once on the payload
// that came. So no connection hands a reader what another would refuse.
#pragma once

#include <cstdint>

namespace ostrel {

// What an exchange expects of its reply.
struct TReplyRule {
  uint8_t Kind = 0;        // the exchange type (xt* of serialconnection.h)
  uint8_t Command = 0;     // the reply code the caller waits for
  int64_t FixedSize = -1;  // kinds 4 and 5: the receive buffer's size (-1: no buffer, any size)
  // Kinds 8 and 10: the device is a console of product code 0x55 or 0x64,
  // whose reply of another start byte is its 3-byte short answer.
  bool ShortAnswers = false;
  // Kinds 8 and 10 on the line: an earlier cycle of the same exchange left a
  // 0xDE head, so the short answer is the 3 bytes after this head.
  bool AfterShortHead = false;
};

enum class TReplyVerdict : uint8_t {
  More,     // not yet whole: Need bytes in all are needed to judge further
  Whole,    // an answer: Length bytes from Start
  Refused,  // no answer to this exchange
};

struct TReplyStep {
  TReplyVerdict Verdict = TReplyVerdict::Refused;
  int64_t Need = 0;    // More
  int64_t Start = 0;   // Whole
  int64_t Length = 0;  // Whole
};

// Judges the n bytes that came so far (n may be 0: the step then tells the
// head's size). Every kind:
//   1, 2, 11  no reply of the device: whatever came is taken;
//   3         0xA5, length (bytes 1-2, low first), reply code in byte 3, 8-bit sum last;
//   4         exactly FixedSize bytes, byte 0 the reply code;
//   5         exactly FixedSize bytes;
//   6         byte 0 the reply code, byte 1 the whole length, 8-bit sum last;
//   7         2-byte head: byte 0 = 0 gives 37 bytes, else byte 1 the length
//             (0: 1002 bytes); 8-bit sum last;
//   8, 10     as 3 with start byte 0xA5 or 0xC9, and the short answer of a console;
//   9         0xA5, length in bytes 3-4 (low first), reply code in byte 7, CRC-16 0.
// Bytes after the whole answer are no part of it.
TReplyStep JudgeReply(const uint8_t* data, int64_t n, const TReplyRule& rule);

}  // namespace ostrel
