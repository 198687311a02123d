/*
 * Carries an older panel's commands out of the link's frames and its replies back into them. One
 * handler serves both PIDs: it strips the status byte where there is one, logs the block with its
 * sequence number, lets an armed fault refuse it, then feeds the panel and wraps the reply.
 */
#include "sim/eventdriven_legacy.h"

namespace sim {

namespace {
// The panel's error answer: 72 00 code 00 sum.
bool IsErrorAnswer(const Bytes& a) { return a.size() == 5 && a[0] == 0x72 && a[1] == 0x00; }
}  // namespace

void TEventDrivenLegacyPanel::Install(TEventDrivenDevice& device) {
  {
    std::lock_guard g(Panel.Lock);
    Panel.OverModem = false;
    Panel.Variable = false;
  }
  auto serve = [this](TEventDrivenDevice&, const TEventDrivenDevice::TFrame& request) {
    TEventDrivenDevice::TAnswer answer;
    Bytes block = request.Payload;
    const bool identify = request.Pid == 0x72;
    if (identify && (request.Sequence != 0 || request.Task != 0))
      Violations.push_back("panel identify with sequence " + std::to_string(request.Sequence) + " and task " +
                           std::to_string(request.Task) + " (0 and 0 expected)");
    if (!identify) {
      // 0x04: the status byte, then the block.
      if (block.empty()) return answer;
      block.erase(block.begin());
    }
    // Logged ahead of the fault check, so a refused command still shows in Blocks and Sequences.
    Blocks.push_back(block);
    Sequences.push_back(request.Sequence);
    if (LateCounters > 0) {
      --LateCounters;
      ++Refused;
      // A control error answer: command byte with bit 7 clear, the code.
      answer.Pid = 0x00;
      answer.Payloads.push_back({0x00, 0x86});
      return answer;
    }
    const Bytes reply = Panel.Feed(block);
    if (reply.empty()) return answer;
    if (AnnounceNext) {
      // An empty panel reply returns earlier, so the announcement stays armed until there is a
      // block to follow it.
      AnnounceNext = false;
      answer.Split = true;
      answer.Payloads.push_back(identify ? Bytes{} : Bytes{Status});
    }
    Bytes payload;
    if (!identify) payload.push_back(IsErrorAnswer(reply) ? ErrorStatus : Status);
    payload.insert(payload.end(), reply.begin(), reply.end());
    answer.Payloads.push_back(payload);
    return answer;
  };
  device.SetFamily(0x04, serve);
  device.SetFamily(0x72, serve);
}

}  // namespace sim
