#include "sim/network_panel.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kSOF = 0xDE;
constexpr uint8_t kPush = 0x40;
constexpr uint8_t kAck = 0x80;

uint16_t W(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t D(const Bytes& b, size_t at) { return W(b, at) | (static_cast<uint32_t>(W(b, at + 2)) << 16); }
void PutW(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The token: echo of the command's first 8 bytes, then the answer.
Bytes TokenAnswer(TNetworkPanel& p, const Bytes& c) {
  if (c.size() < 8) return {};
  Bytes r(c.begin(), c.begin() + 8);
  uint8_t answer = 0x81;  // unknown command
  if (c[0] == 0 && c.size() >= 10) {
    answer = p.TokenHeld ? 0x83 : 0x00;
    if (!p.TokenHeld) {
      p.TokenHeld = true;
      p.TokenTime = W(c, 8);
    }
  } else if (c[0] == 1) {
    answer = p.TokenHeld ? 0x00 : 0x01;
    p.TokenHeld = false;
  }
  r.push_back(answer);
  return r;
}

// Raw memory: the 13-byte header echoed, the answer, the bytes read.
Bytes RawAnswer(TNetworkPanel& p, const Bytes& c) {
  if (c.size() < 13) return {};
  Bytes r(c.begin(), c.begin() + 13);
  const uint32_t start = D(c, 1);
  const uint16_t length = W(c, 5);
  const bool inside = static_cast<uint64_t>(start) + length <= p.Memory.size();
  if (!inside) {
    r.push_back(0x82);  // invalid start address
  } else if (c[0] == 0) {
    r.push_back(0x00);
    r.insert(r.end(), p.Memory.begin() + start, p.Memory.begin() + start + length);
  } else if (c[0] == 1) {
    const size_t n = std::min<size_t>(length, c.size() - 13);
    std::copy(c.begin() + 13, c.begin() + 13 + static_cast<std::ptrdiff_t>(n), p.Memory.begin() + start);
    r.push_back(0x00);
  } else {
    r.push_back(0x8A);
  }
  return r;
}

// System control: the 11-byte header echoed, the answer, an empty error
// list for the commands that carry one.
Bytes ControlAnswer(TNetworkPanel& p, const Bytes& c) {
  if (c.size() < 11) return {};
  p.ControlCommands.push_back(c);
  Bytes r(c.begin(), c.begin() + 11);
  r.push_back(c[0] > 20 ? 0x84 : 0x00);
  if (c[0] <= 5 || c[0] == 7) r.push_back(0);
  return r;
}

// One records reply: command, LEN, type, number, answer, body.
Bytes RecordReply(uint8_t command, uint16_t type, uint16_t number, uint8_t answer, const Bytes& body) {
  Bytes r{command};
  PutW(r, static_cast<uint16_t>(8 + body.size()));
  PutW(r, type);
  PutW(r, number);
  r.push_back(answer);
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// Records: every command of the payload answered in turn; a read gives
// each identifier's data (status 0x82 and no data for an unknown one).
std::vector<Bytes> RecordAnswers(TNetworkPanel& p, const Bytes& payload) {
  std::vector<Bytes> pushes(1);
  size_t at = 0;
  while (at + 7 <= payload.size()) {
    const uint8_t command = payload[at];
    const uint16_t len = W(payload, at + 1);
    if (len < 7 || at + len > payload.size()) break;
    const uint16_t type = W(payload, at + 3);
    const uint16_t number = W(payload, at + 5);
    const Bytes body(payload.begin() + static_cast<std::ptrdiff_t>(at + 7),
                     payload.begin() + static_cast<std::ptrdiff_t>(at + len));
    const uint32_t key = static_cast<uint32_t>(type) << 16 | number;
    if (command == 0) {
      std::vector<Bytes> items;
      for (size_t i = 0; i + 1 < body.size(); i += 2) {
        const uint16_t id = W(body, i);
        Bytes item;
        PutW(item, id);
        const auto rec = p.Records.find(key);
        const auto data = rec == p.Records.end() ? std::map<uint16_t, Bytes>::const_iterator{}
                                                 : rec->second.find(id);
        if (rec != p.Records.end() && data != rec->second.end()) {
          item.push_back(0x00);
          item.push_back(static_cast<uint8_t>(data->second.size()));
          item.insert(item.end(), data->second.begin(), data->second.end());
        } else {
          item.push_back(0x82);
          item.push_back(0x00);
        }
        items.push_back(item);
      }
      if (p.SplitReads && items.size() > 1) {
        pushes.back() = RecordReply(0, type, number, 0, items[0]);
        Bytes rest;
        for (size_t i = 1; i < items.size(); ++i) rest.insert(rest.end(), items[i].begin(), items[i].end());
        pushes.push_back(RecordReply(0, type, number, 0, rest));
      } else {
        Bytes all;
        for (const Bytes& i : items) all.insert(all.end(), i.begin(), i.end());
        const Bytes reply = RecordReply(0, type, number, 0, all);
        pushes.back().insert(pushes.back().end(), reply.begin(), reply.end());
      }
    } else if (command == 1) {
      p.Records[key][0xFFFF] = body;
      const Bytes reply = RecordReply(1, type, number, 0, {});
      pushes.back().insert(pushes.back().end(), reply.begin(), reply.end());
    } else {
      const Bytes reply = RecordReply(command, type, number, 0x81, {});
      pushes.back().insert(pushes.back().end(), reply.begin(), reply.end());
    }
    at += len;
  }
  return pushes;
}

// The bus device: answers its frame with the command byte's high bit set.
Bytes BootAnswer(TNetworkPanel& p, const Bytes& c) {
  if (c.size() < 4) return {};
  const uint16_t destination = W(c, 0);
  Bytes frame(c.begin() + 4, c.end());
  Bytes r;
  PutW(r, destination);
  if (destination != p.BootDestination) {
    PutW(r, 0);
    r.push_back(0x82);
    return r;
  }
  if (frame.size() > 3) frame[3] |= 0x80;
  PutW(r, static_cast<uint16_t>(frame.size()));
  r.push_back(0x00);
  r.insert(r.end(), frame.begin(), frame.end());
  return r;
}

}  // namespace

TNetworkPanel::TNetworkPanel() : Memory(0x10000) {
  for (size_t i = 0; i < Memory.size(); ++i) Memory[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
}

uint16_t TNetworkPanel::Crc(const uint8_t* data, size_t count) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

Bytes TNetworkPanel::MakeFrame(uint16_t pid, const Bytes& payload) {
  Bytes f{kSOF};
  PutW(f, pid);
  PutW(f, static_cast<uint16_t>(9 + payload.size()));
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), payload.begin(), payload.end());
  PutW(f, Crc(f.data(), f.size()));
  return f;
}

std::vector<Bytes> TNetworkPanel::Answer(const Bytes& packet) {
  if (packet.size() < 9) return {};
  const uint16_t session = W(packet, 0);
  const uint16_t task = W(packet, 2);
  const uint8_t flags = packet[6];
  const uint16_t pid = W(packet, 7);
  std::lock_guard g(Lock);
  if ((flags & kAck) && !(flags & kPush)) {
    ++Acknowledges;
    return {};
  }
  const Bytes body(packet.begin() + 9, packet.end());
  std::vector<Bytes> replies;
  switch (pid) {
    case 0x000A: replies.push_back(TokenAnswer(*this, body)); break;
    case 0x0009: replies.push_back(RawAnswer(*this, body)); break;
    case 0x0008: replies.push_back(ControlAnswer(*this, body)); break;
    case 0x0007: replies = RecordAnswers(*this, body); break;
    case 0x0005: replies.push_back(BootAnswer(*this, body)); break;
    default: return {};
  }
  std::vector<Bytes> out;
  for (size_t i = 0; i < replies.size(); ++i) {
    const bool last = i + 1 == replies.size();
    Bytes h;
    PutW(h, session);
    PutW(h, task);
    PutW(h, last ? 0xFFFF : static_cast<uint16_t>(i + 1));
    h.push_back(kPush | kAck);
    PutW(h, pid);
    h.insert(h.end(), replies[i].begin(), replies[i].end());
    out.push_back(h);
  }
  return out;
}

void TNetworkPanel::Serve(TLink& link) {
  Bytes buffer;
  uint8_t chunk[2048];
  for (;;) {
    const int n = link.Read(chunk, sizeof chunk, 100);
    if (n < 0) return;
    buffer.insert(buffer.end(), chunk, chunk + n);
    while (!buffer.empty()) {
      if (buffer[0] != kSOF) {
        buffer.erase(buffer.begin());
        std::lock_guard g(Lock);
        ++BadFrames;
        continue;
      }
      if (buffer.size() < 7) break;
      const uint16_t len = W(buffer, 3);
      if (len < 9) {
        buffer.erase(buffer.begin());
        continue;
      }
      if (buffer.size() < len) break;
      const Bytes frame(buffer.begin(), buffer.begin() + len);
      buffer.erase(buffer.begin(), buffer.begin() + len);
      if (W(frame, len - 2) != Crc(frame.data(), len - 2u) || W(frame, 1) != 0x0002) {
        std::lock_guard g(Lock);
        ++BadFrames;
        continue;
      }
      const size_t offset = 7u + frame[5] + frame[6];
      if (offset + 2 > len) continue;
      const Bytes packet(frame.begin() + static_cast<std::ptrdiff_t>(offset), frame.end() - 2);
      for (const Bytes& reply : Answer(packet))
        if (!link.Write(MakeFrame(0x0002, reply))) return;
    }
  }
}

}  // namespace sim
