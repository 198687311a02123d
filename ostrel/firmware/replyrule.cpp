#include "ostrel/firmware/replyrule.h"

#include "ostrel/firmware/protocol.h"
#include "ostrel/firmware/serialconnection.h"

namespace ostrel {

namespace {

constexpr uint8_t kShortHead = 0xDE;   // a console's head after which its short answer follows
constexpr int64_t kShortAnswer = 3;    // the short answer's size

TReplyStep More(int64_t need) { return {TReplyVerdict::More, need, 0, 0}; }
TReplyStep Whole(int64_t start, int64_t length) { return {TReplyVerdict::Whole, 0, start, length}; }
TReplyStep Refused() { return {}; }

// The 8-bit sum of a whole reply of total bytes: its last byte.
bool SumHolds(const uint8_t* d, int64_t total) {
  return total >= 2 && VerifySum8(d, static_cast<int32_t>(total - 1));
}

// A frame whose whole length its head tells: More until the head and then
// the frame have come; then the frame's own check.
template <typename Check>
TReplyStep Framed(int64_t n, int64_t head, int64_t total, Check check) {
  if (total < head) return Refused();  // a length shorter than the head
  if (n < total) return More(total);
  return check(total) ? Whole(0, total) : Refused();
}

}  // namespace

TReplyStep JudgeReply(const uint8_t* d, int64_t n, const TReplyRule& rule) {
  if (n < 0) n = 0;
  switch (rule.Kind) {
    case xtFixed:
    case xtFixedNoCheck: {
      if (rule.FixedSize < 0) {
        if (n < 1) return More(1);
        return rule.Kind == xtFixed && d[0] != rule.Command ? Refused() : Whole(0, n);
      }
      if (n < rule.FixedSize) return More(rule.FixedSize);
      if (rule.Kind == xtFixed && rule.FixedSize > 0 && d[0] != rule.Command) return Refused();
      return Whole(0, rule.FixedSize);
    }
    case xtLengthByte:
      if (n < 2) return More(2);
      if (d[0] != rule.Command) return Refused();
      return Framed(n, 2, d[1], [&](int64_t total) { return SumHolds(d, total); });
    case xtIdentify: {
      if (n < 2) return More(2);
      const int64_t total = d[0] == 0 ? 37 : d[1] != 0 ? d[1] : 1002;
      return Framed(n, 2, total, [&](int64_t t) { return SumHolds(d, t); });
    }
    case xtA5Crc:
      if (n < 5) return More(5);
      if (d[0] != 0xA5) return Refused();
      return Framed(n, 5, d[3] | (d[4] << 8), [&](int64_t total) {
        return total > 7 && d[7] == rule.Command && Crc16(d, static_cast<int32_t>(total)) == 0;
      });
    case xtA5Receive:
    case xtA5Variable1:
    case xtC9Variable1: {
      const uint8_t marker = rule.Kind == xtC9Variable1 ? 0xC9 : 0xA5;
      if (n < 3) return More(3);
      if (d[0] != marker) {
        if (rule.Kind == xtA5Receive || !rule.ShortAnswers) return Refused();
        // The short answer: the 3 bytes that came, or the 3 after a 0xDE head.
        if (d[0] != kShortHead && !rule.AfterShortHead) return Whole(0, kShortAnswer);
        if (n < 2 * kShortAnswer) return More(2 * kShortAnswer);
        return Whole(kShortAnswer, kShortAnswer);
      }
      return Framed(n, 3, d[1] | (d[2] << 8), [&](int64_t total) {
        return total > 3 && d[3] == rule.Command && SumHolds(d, total);
      });
    }
    default:  // 1, 2, 11: nothing of the device's is expected
      return Whole(0, n);
  }
}

}  // namespace ostrel
