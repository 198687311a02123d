#include "sim/eventdriven_families.h"

#include <algorithm>

namespace sim {

namespace {

using TAnswer = TEventDrivenDevice::TAnswer;
using TFrame = TEventDrivenDevice::TFrame;

TAnswer One(Bytes payload) { return TAnswer{{std::move(payload)}, false, false}; }

uint32_t Id3(const Bytes& p, size_t at) {
  return (static_cast<uint32_t>(p[at]) << 16) | p[at + 1] | (static_cast<uint32_t>(p[at + 2]) << 8);
}

// A var-word at p[at]; its size (0 when cut).
int VarWord(const Bytes& p, size_t at, uint16_t& v) {
  if (at >= p.size()) return 0;
  if (p[at] < 0x80) {
    v = p[at];
    return 1;
  }
  if (at + 1 >= p.size()) return 0;
  v = static_cast<uint16_t>(((p[at] & 0x7F) << 8) | p[at + 1]);
  return 2;
}

}  // namespace

void TEventDrivenFamilies::Install(TEventDrivenDevice& device) {
  device.SetFamily(0x2A, [this](TEventDrivenDevice&, const TFrame& f) -> TAnswer {
    const Bytes& p = f.Payload;
    if (p.size() < 5 || p.size() < 5u + p[4]) return One({});
    const uint8_t answer = static_cast<uint8_t>(0x80 | p[0]);
    if (p[0] == 1) return One({answer, p[1], 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    const Bytes code(p.begin() + 5, p.begin() + 5 + p[4]);
    const auto it = Users.find(code);
    if (it == Users.end()) return One({answer, p[1], 0x82});
    const TUser& u = it->second;
    Bytes a = {answer, p[1], 0x00, static_cast<uint8_t>(u.Number), static_cast<uint8_t>(u.Number >> 8),
               static_cast<uint8_t>(u.Options), static_cast<uint8_t>(u.Options >> 8), u.AreaStart,
               static_cast<uint8_t>(u.Mask.size())};
    a.insert(a.end(), u.Mask.begin(), u.Mask.end());
    return One(a);
  });
  device.SetFamily(0x2B, [this](TEventDrivenDevice&, const TFrame& f) -> TAnswer {
    const Bytes& p = f.Payload;
    if (!p.empty() && p[0] == 0x00 && p.size() >= 9) {
      const uint32_t start = Id3(p, 3), end = Id3(p, 6);
      Bytes a = {0x80, 0x00, 0x00};
      for (auto it = Events.lower_bound(start); it != Events.end() && it->first <= end; ++it) {
        a.insert(a.end(), it->second.begin(), it->second.end());
        ++a[2];
      }
      if (a[2] == 0) return One({0x80, 0x83});
      return One(a);
    }
    if (!p.empty() && p[0] == 0x01 && p.size() >= 2) {
      StatusCounts.push_back(p[1]);
      return One({0x81, 0x00, p[1], 0x01});
    }
    return One({});
  });
  device.SetFamily(0x2C, [this](TEventDrivenDevice&, const TFrame& f) -> TAnswer {
    const Bytes& p = f.Payload;
    if (p.size() < 3) return One({});
    uint16_t type = 0, start = 0;
    if (p[0] == 0x02 || p[0] == 0x03) {
      if (!VarWord(p, 2, type)) return One({});
      const uint16_t counter = BlockCounters[type];
      if (p[0] == 0x02) return One({0x82, 0x00, static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8)});
      uint16_t highest = 0;
      for (const auto& [key, rec] : Records)
        if (key.first == type) highest = std::max(highest, key.second);
      return One({0x83, 0x00, static_cast<uint8_t>(highest), static_cast<uint8_t>(highest >> 8)});
    }
    size_t at = 3;
    int n = VarWord(p, at, type);
    if (!n) return One({});
    at += n;
    if (!(n = VarWord(p, at, start))) return One({});
    const size_t headerEnd = at + n;
    // The answer: the command with bit 7 set, then the echoes of the header.
    Bytes a = {static_cast<uint8_t>(0x80 | p[0]), p[1], p[2]};
    if (p[0] == 0x01) {
      const uint16_t counter = ++BlockCounters[type];
      a.push_back(static_cast<uint8_t>(counter));
      a.push_back(static_cast<uint8_t>(counter >> 8));
      const size_t each = p[1] ? (p.size() - headerEnd) / p[1] : 0;
      for (uint16_t i = 0; i < p[1]; ++i)
        Records[{type, static_cast<uint16_t>(start + i)}] =
            Bytes(p.begin() + headerEnd + i * each, p.begin() + headerEnd + (i + 1) * each);
    }
    a.insert(a.end(), p.begin() + 3, p.begin() + headerEnd);
    if (p[0] == 0x00)
      for (uint16_t i = 0; i < p[1]; ++i) {
        const Bytes& r = Records[{type, static_cast<uint16_t>(start + i)}];
        a.insert(a.end(), r.begin(), r.end());
      }
    return One(a);
  });
  device.SetFamily(0x32, [this](TEventDrivenDevice&, const TFrame& f) -> TAnswer {
    const Bytes& p = f.Payload;
    if (p.size() < 2) return One({});
    Actions.push_back(p);
    const uint8_t r = ActionResults.count(p[0]) ? ActionResults[p[0]] : 0;
    Bytes a = {static_cast<uint8_t>(0x80 | p[0]), r};
    if (r < 4) {
      if (p[0] == 0x01 && p.size() >= 9) {
        // SUB, STATUS (on), MOUT, MIT, MLEN and the identifier.
        a.insert(a.end(), {p[2], 0x01, p[6], p[7], p[8]});
        a.insert(a.end(), p.begin() + 9, p.end());
      } else {
        a.push_back(0x01);
      }
    }
    return One(a);
  });
  device.SetFamily(0x2E, [this](TEventDrivenDevice&, const TFrame& f) -> TAnswer {
    const Bytes& p = f.Payload;
    if (p.size() < 3) return One({});
    const size_t blocks = (p[1] & 0x0F) + (p[2] & 0x0F);
    size_t at = 3 + blocks;
    uint16_t sub = 0;
    const int n = p[0] == 0x00 ? VarWord(p, at, sub) : (at < p.size() ? 1 : 0);
    if (!n) return One({});
    at += n;
    const Bytes forwarded(p.begin() + at, p.end());
    Forwarded.push_back(forwarded);
    Bytes a = {static_cast<uint8_t>(0x80 | p[0])};
    a.insert(a.end(), p.begin(), p.begin() + at);
    a.insert(a.end(), forwarded.rbegin(), forwarded.rend());
    return One(a);
  });
}

}  // namespace sim
