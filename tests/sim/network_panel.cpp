/*
 * Plays the panel's side of a framed network protocol with log-in, sessions and ciphers. Feed cuts
 * checked frames out of the caller's buffer and passes each payload to ControlFamilyAnswer,
 * LoginAnswer or ValidateAnswer by the frame's PID. ValidateAnswer opens an enciphered header
 * where there is one and calls Answer, which checks the session, records the packet and picks the
 * helper for its command family. Those helpers run under the lock Answer holds and take none
 * themselves. Serve drives it all over a link and also sends the pushes that were held back.
 */
#include "sim/network_panel.h"

#include <nettle/aes.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {

constexpr uint8_t kSOF = 0xDE;
constexpr uint8_t kPush = 0x40;
constexpr uint8_t kAck = 0x80;

// Low byte first: 34 12 gives 0x1234. It checks no bounds, so callers test the size before they
// use it.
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
  // Taking the token needs the time field in bytes 8-9; a shorter request falls through to the
  // unknown answer. While the token is held, a second taker gets 0x83 and the stored time stays as
  // it was.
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
  // Added in 64 bits, so that a start near the top of the range cannot wrap: 0xFFFFFFFF plus 2
  // would be 1 in 32 bits and pass as inside.
  const bool inside = static_cast<uint64_t>(start) + length <= p.Memory.size();
  if (!inside) {
    r.push_back(0x82);  // invalid start address
  } else if (c[0] == 0) {
    r.push_back(0x00);
    r.insert(r.end(), p.Memory.begin() + start, p.Memory.begin() + start + length);
  } else if (c[0] == 1) {
    // The smaller of the announced and the delivered count is written: a header that says 10 with
    // 4 bytes behind it changes 4 bytes. The copy can therefore not read past the command.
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
  // A one-time override: the reply carries this command number instead of the one asked, and -1
  // means none is set. The answer code and the error list below follow the replaced number.
  if (p.ControlReplyCommand >= 0) {
    r[0] = static_cast<uint8_t>(p.ControlReplyCommand);
    p.ControlReplyCommand = -1;
  }
  r.push_back(r[0] > 20 ? 0x84 : 0x00);
  // Only these commands carry an error list. A count of 0 is the normal, empty one.
  if (r[0] <= 5 || r[0] == 7) {
    if (p.ShortErrorLists > 0) {
      --p.ShortErrorLists;
      r.push_back(2);  // two errors announced, one given
      r.push_back(0x07);
    } else {
      r.push_back(0);
    }
  }
  return r;
}

// One records reply: command, LEN, type, number, answer, body.
Bytes RecordReply(uint8_t command, uint16_t type, uint16_t number, uint8_t answer, const Bytes& body) {
  Bytes r{command};
  // The length counts the whole reply: command 1, length 2, type 2, number 2 and answer 1 make 8,
  // so an empty body gives 8.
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
  // Starts with one empty push, so that replies can be appended to the last element from the first
  // command on.
  std::vector<Bytes> pushes(1);
  size_t at = 0;
  while (at + 7 <= payload.size()) {
    const uint8_t command = payload[at];
    const uint16_t len = W(payload, at + 1);
    // A length under 7 would not even cover the header, and 0 would keep the loop in place
    // forever. Parsing stops there, and the answers gathered so far are still returned.
    if (len < 7 || at + len > payload.size()) break;
    const uint16_t type = W(payload, at + 3);
    const uint16_t number = W(payload, at + 5);
    const Bytes body(payload.begin() + static_cast<std::ptrdiff_t>(at + 7),
                     payload.begin() + static_cast<std::ptrdiff_t>(at + len));
    // Type in the high half, number in the low: type 2, number 1 is stored under 0x00020001.
    const uint32_t key = static_cast<uint32_t>(type) << 16 | number;
    if (command == 0) {
      std::vector<Bytes> items;
      for (size_t i = 0; i + 1 < body.size(); i += 2) {
        const uint16_t id = W(body, i);
        Bytes item;
        PutW(item, id);
        const auto rec = p.Records.find(key);
        // With no such record the iterator is just a filler. The condition below tests the record
        // first, so the filler is never compared.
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
      // Three identifiers asked for in one read give two pushes: the first alone, the other two
      // together.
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
      // The body is kept whole and unparsed under identifier 0xFFFF, replacing an earlier write.
      // Data stored under other identifiers does not change, so a later read of those still gives
      // the old bytes.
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
  // The frame is everything from byte 4 on; the two bytes before it are not compared with its real
  // size.
  Bytes frame(c.begin() + 4, c.end());
  Bytes r;
  PutW(r, destination);
  if (destination != p.BootDestination) {
    // A wrong destination gets a zero length and 0x82, with no frame behind them.
    PutW(r, 0);
    r.push_back(0x82);
    return r;
  }
  // A set BootDevice supplies the whole answer frame. Without one the frame comes back with its
  // fourth byte marked, 0x30 as 0xB0 for example, and the rest of it unchanged.
  if (p.BootDevice)
    frame = p.BootDevice(frame);
  else if (frame.size() > 3)
    frame[3] |= 0x80;
  // Taken after the step above, because BootDevice may return a frame of another size.
  PutW(r, static_cast<uint16_t>(frame.size()));
  r.push_back(0x00);
  r.insert(r.end(), frame.begin(), frame.end());
  return r;
}

// One home-automation reply group: command, length, result, entries.
Bytes HomeGroup(uint8_t command, const Bytes& entries) {
  Bytes r{command};
  // The length counts the group's own head: command, two length bytes and the result.
  PutW(r, static_cast<uint16_t>(4 + entries.size()));
  r.push_back(0x00);
  r.insert(r.end(), entries.begin(), entries.end());
  return r;
}

// Home automation: each request group holds the bodies of one or more
// messages of its command; every message gets a reply group of its own.
// Output controls (2) carry 5-byte entries, macro controls (4) 4-byte module
// serials; a refresh of every output (0) reports two modules.
Bytes HomeAnswer(TNetworkPanel& p, const Bytes& payload) {
  Bytes out;
  size_t at = 0;
  while (at + 3 <= payload.size()) {
    const uint8_t command = payload[at];
    const uint16_t len = W(payload, at + 1);
    if (len < 3 || at + len > payload.size()) break;
    const size_t end = at + len;
    size_t pos = at + 3;
    if (command == 0) {
      Bytes modules;
      // Serials go out high byte first here, unlike the length fields. Each module takes 4 + 1 + 1
      // + 7 = 13 bytes, so the two make 26 and the group's length is 30.
      for (uint32_t serial : {0x00001A2Bu, 0x00001A2Cu}) {
        for (int k = 3; k >= 0; --k) modules.push_back(static_cast<uint8_t>(serial >> (8 * k)));
        modules.push_back(1);
        modules.push_back(1);
        for (int k = 0; k < 7; ++k) modules.push_back(static_cast<uint8_t>(serial + k));
      }
      const Bytes g = HomeGroup(0, modules);
      out.insert(out.end(), g.begin(), g.end());
    } else if (command == 2) {
      while (pos + 5 <= end) {
        const uint32_t serial = static_cast<uint32_t>(payload[pos]) << 24 | payload[pos + 1] << 16 |
                                payload[pos + 2] << 8 | payload[pos + 3];
        const uint8_t count = payload[pos + 4];
        pos += 5;
        // Bounded by the announced count and by the group's end, so a count that is too large
        // reads nothing beyond the group. Each entry is recorded as the serial with the entry's
        // first byte below it: serial 0x1A2B and byte 3 give 0x1A2B03.
        for (uint8_t i = 0; i < count && pos + 5 <= end; ++i, pos += 5)
          p.SwitchedOutputs.push_back(static_cast<uint64_t>(serial) << 8 | payload[pos]);
        const Bytes g = HomeGroup(2, {0, 0, 0, 0, 0x00});
        out.insert(out.end(), g.begin(), g.end());
      }
    } else if (command == 4) {
      while (pos + 5 <= end) {
        const uint8_t count = payload[pos + 4];
        // Steps over the head and its serials, 4 bytes each: a count of 2 moves on by 13. If that
        // passes the group's end the inner loop stops, and the outer one goes on from the end, not
        // from here.
        pos += 5 + 4u * count;
        const Bytes g = HomeGroup(4, {0, 0, 0x01});
        out.insert(out.end(), g.begin(), g.end());
      }
    } else {
      Bytes g = HomeGroup(command, {});
      // Byte 3 is the result, after the command and the two length bytes.
      g[3] = 0x82;
      out.insert(out.end(), g.begin(), g.end());
    }
    at = end;
  }
  return out;
}

// One module-programming reply: command, LEN, serial number, body.
Bytes ModuleReply(uint8_t command, const uint8_t* serial, const Bytes& body) {
  Bytes r{command};
  // Command 1, length 2 and serial 8 make 11 bytes ahead of the body.
  PutW(r, static_cast<uint16_t>(11 + body.size()));
  r.insert(r.end(), serial, serial + 8);
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// Module programming: every command of the payload answered in turn. An
// unknown module refuses with 0x84 (cannot open); reads and writes need the
// window open (else type 255 with 0x89).
Bytes ModuleAnswers(TNetworkPanel& p, const Bytes& payload) {
  Bytes out;
  size_t at = 0;
  while (at + 11 <= payload.size()) {
    const uint8_t command = payload[at];
    const uint16_t len = W(payload, at + 1);
    if (len < 11 || at + len > payload.size()) break;
    std::array<uint8_t, 8> serial;
    std::copy(payload.begin() + static_cast<std::ptrdiff_t>(at + 3),
              payload.begin() + static_cast<std::ptrdiff_t>(at + 11), serial.begin());
    const Bytes c(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.begin() + static_cast<std::ptrdiff_t>(at + len));
    // Moved on before the command is carried out, which is possible because c is a copy. Each
    // branch below then only has to build its reply.
    at += len;
    const auto module = p.Modules.find(serial);
    Bytes reply;
    if (module == p.Modules.end()) {
      // Replies to 2, 3, 8 and 10 have a type byte ahead of the result, so a refusal fills it with
      // 0xFF; the others carry the result alone.
      reply = (command == 2 || command == 3 || command == 8 || command == 10) ? ModuleReply(command, serial.data(), {0xFF, 0x84})
                                                                              : ModuleReply(command, serial.data(), {0x84});
    } else if (command == 0) {
      p.ModuleOpen[serial] = true;
      reply = ModuleReply(0, serial.data(), {0x00});
    } else if (command == 1) {
      p.ModuleOpen[serial] = false;
      reply = ModuleReply(1, serial.data(), {0x00});
    } else if ((command == 2 || command == 3 || command == 8) && !p.ModuleOpen[serial]) {
      // Looking up a serial that was never opened enters it as false, so a module counts as closed
      // until command 0 opens it.
      reply = ModuleReply(command, serial.data(), {0xFF, 0x89});
    } else if (command == 2 && c.size() >= 18 && c[11] == 1) {
      const uint32_t address = D(c, 12);
      const uint16_t length = W(c, 16);
      Bytes body{0x01};
      body.insert(body.end(), c.begin() + 12, c.begin() + 16);
      // A refused read still echoes type and address but reports length 0, so the host can match
      // the refusal to its request.
      if (static_cast<uint64_t>(address) + length > module->second.size()) {
        PutW(body, 0);
        body.push_back(0x82);
      } else {
        PutW(body, length);
        body.push_back(0x00);
        body.insert(body.end(), module->second.begin() + address, module->second.begin() + address + length);
      }
      reply = ModuleReply(2, serial.data(), body);
    } else if ((command == 3 || command == 8) && c.size() >= 18 && c[11] == 1) {
      const uint32_t address = D(c, 12);
      const uint16_t length = W(c, 16);
      Bytes body(c.begin() + 11, c.begin() + 16);
      // The command must really carry the announced bytes and they must all fit into the module.
      // Otherwise nothing is written, so a refused write leaves the memory as it was.
      if (18u + length > c.size() || static_cast<uint64_t>(address) + length > module->second.size()) {
        body.push_back(0x82);
      } else {
        std::copy(c.begin() + 18, c.begin() + 18 + length, module->second.begin() + address);
        body.push_back(0x00);
      }
      reply = ModuleReply(command, serial.data(), body);
    } else if (command == 7) {
      // Three items: function status 1, four bytes of memory at 0, virtual record 2/1.
      const Bytes& m = module->second;
      // The second item copies m[0] to m[3], so a module needs at least four bytes of memory for
      // this command.
      const Bytes bodies[3] = {
          {0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xA1, 0xA2},
          {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, m[0], m[1], m[2], m[3]},
          {0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xB1},
      };
      const uint8_t types[3] = {0, 1, 2};
      for (uint16_t i = 0; i < 3; ++i) {
        Bytes sub{7};
        // Command 1, length 2, serial 8, type 1, item number 2 and item total 2 make 16 bytes
        // ahead of the item's body. Items are numbered from 1, so the last one reads 3 of 3.
        PutW(sub, static_cast<uint16_t>(16 + bodies[i].size()));
        sub.insert(sub.end(), serial.begin(), serial.end());
        sub.push_back(types[i]);
        PutW(sub, static_cast<uint16_t>(i + 1));
        PutW(sub, 3);
        sub.insert(sub.end(), bodies[i].begin(), bodies[i].end());
        reply.insert(reply.end(), sub.begin(), sub.end());
      }
    } else {
      reply = ModuleReply(command, serial.data(), {0x81});
    }
    out.insert(out.end(), reply.begin(), reply.end());
  }
  return out;
}

// The section cipher: encryption type, pad count, the bytes padded with 0xEE
// to whole blocks and enciphered under the session key.
bool SectionDecipher(const std::array<uint8_t, 16>& key, Bytes& data) {
  if (data.size() < 2 || (data[0] != 1 && data[0] != 238)) return false;
  const uint8_t pad = data[1];
  Bytes body(data.begin() + 2, data.end());
  // The cipher works on whole blocks only, and a pad count above the size would make the resize
  // below wrap around.
  if (body.size() % 16 != 0 || pad > body.size()) return false;
  TNetworkPanel::CvnDecrypt(key.data(), key.size(), body.data(), body.size());
  body.resize(body.size() - pad);
  // Replaced only on success; after a refusal the caller still has the section as it came.
  data = body;
  return true;
}
Bytes SectionEncipher(const std::array<uint8_t, 16>& key, uint8_t type, const Bytes& plain) {
  Bytes body = plain;
  // The outer remainder keeps full blocks as they are: 20 bytes get 12 of padding, 16 get none,
  // and an empty answer stays without a block.
  const size_t pad = (16 - body.size() % 16) % 16;
  body.resize(body.size() + pad, 0xEE);
  TNetworkPanel::CvnEncrypt(key.data(), key.size(), body.data(), body.size());
  Bytes out{type, static_cast<uint8_t>(pad)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Multi-commands: each command block (command, LEN, number, count, sections)
// gets a reply block (command, LEN, result, number, count, sections with their
// result byte).
Bytes MultiAnswer(TNetworkPanel& p, const Bytes& payload) {
  Bytes out;
  size_t at = 0;
  while (at + 7 <= payload.size()) {
    const uint16_t len = W(payload, at + 1);
    if (len < 7 || at + len > payload.size()) break;
    ++p.MultiBlocks;
    // The two length bytes stay 0 until all sections are in and the size is known.
    Bytes reply{payload[at], 0, 0, 0x00, payload[at + 3], payload[at + 4], payload[at + 5], payload[at + 6]};
    size_t pos = at + 7;
    const size_t end = at + len;
    while (pos + 4 <= end) {
      const uint16_t pid = W(payload, pos);
      const uint16_t n = W(payload, pos + 2);
      if (pos + 4 + n > end) break;
      Bytes data(payload.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                 payload.begin() + static_cast<std::ptrdiff_t>(pos + 4 + n));
      pos += 4 + n;
      const bool ciphered = pid == 0x0017 || pid == 0x001D;
      // Read before deciphering, which replaces the data with its plain bytes and drops the type.
      // The answer goes back under the type the request used.
      const uint8_t type = data.empty() ? 0 : data[0];
      uint8_t result = 0x00;
      Bytes answer;
      if (ciphered && !SectionDecipher(p.NewKey, data)) {
        // A section that cannot be deciphered is not added to MultiSections, since there is no
        // plain text to record.
        result = 0x80;
      } else if (p.FailSectionPID == pid && p.FailSectionResult) {
        // The forced failure records the section but does not carry it out, so records and modules
        // keep their contents.
        result = p.FailSectionResult;
        p.MultiSections.push_back(data);
      } else {
        p.MultiSections.push_back(data);
        if (pid == 0x0007 || pid == 0x0017) {
          for (const Bytes& push : RecordAnswers(p, data)) answer.insert(answer.end(), push.begin(), push.end());
        } else if (pid == 0x000D || pid == 0x001D) {
          answer = ModuleAnswers(p, data);
        } else {
          result = 0x81;
        }
      }
      // A section that failed carries only its result: the answer stays empty and is not
      // enciphered.
      if (ciphered && result == 0x00) {
        answer = SectionEncipher(p.NewKey, type, answer);
        // Spoils one byte inside the section before the frame is made. The frame's CRC is computed
        // later and still matches, so the damage shows up only when the section itself is opened.
        if (p.GarbleSections) answer.back() ^= 0x5A;
      }
      PutW(reply, pid);
      PutW(reply, static_cast<uint16_t>(answer.size()));
      reply.push_back(result);
      reply.insert(reply.end(), answer.begin(), answer.end());
    }
    reply[1] = static_cast<uint8_t>(reply.size());
    reply[2] = static_cast<uint8_t>(reply.size() >> 8);
    out.insert(out.end(), reply.begin(), reply.end());
    at = end;
  }
  return out;
}

}  // namespace

TNetworkPanel::TNetworkPanel() : Memory(0x10000) {
  // The added high byte makes 256-byte pages differ, so that a read from the wrong page is
  // noticed: address 0x0001 holds 13 and 0x0101 holds 14.
  for (size_t i = 0; i < Memory.size(); ++i) Memory[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
}

// A reflected CRC-16 that starts at 0xFFFF, which is also the result for no bytes. MakeFrame and
// Feed both use it, so the two ends of the check agree.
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
  // The length covers the whole frame: start byte 1, PID 2, length 2, two zero bytes and CRC 2
  // make 9 besides the payload. The zeros stand where Feed reads the sizes of extra header fields,
  // so a frame made here has none.
  PutW(f, static_cast<uint16_t>(9 + payload.size()));
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), payload.begin(), payload.end());
  PutW(f, Crc(f.data(), f.size()));
  return f;
}

std::vector<Bytes> TNetworkPanel::Answer(const Bytes& packet) {
  // The fixed header: session, task and sequence, 2 bytes each, flags in byte 6 and the PID in
  // bytes 7-8. The body starts at 9 and may be empty.
  if (packet.size() < 9) return {};
  const uint16_t session = W(packet, 0);
  const uint16_t task = W(packet, 2);
  const uint8_t flags = packet[6];
  const uint16_t pid = W(packet, 7);
  const uint16_t sequence = W(packet, 4);
  std::lock_guard g(Lock);
  // Recorded before the session is compared, so refused packets and plain acknowledges are listed
  // too. The frame PID is entered as 0x0002 here; ValidateAnswer corrects it for the enciphered
  // form.
  Packets.push_back({0x0002, session, task, sequence, flags, pid, packet.size() > 9 ? packet[9] : uint8_t{0}});
  if (session != Session) {
    // Another session: a push is refused with an acknowledge that rejects it.
    ++SessionMismatches;
    // A packet that is no push, or has task 0, is dropped without a word.
    if (!(flags & kPush) || task == 0) return {};
    Bytes reject(packet.begin(), packet.begin() + 9);
    reject[6] = kAck | 0x08;
    reject.push_back(0x01);
    return {reject};
  }
  // A bare acknowledge ends an exchange and is only counted. A packet with both flags, 0xC0, is a
  // request as well and goes on.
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
    case 0x0025: replies.push_back(HomeAnswer(*this, body)); break;
    case 0x000D: replies.push_back(ModuleAnswers(*this, body)); break;
    case 0x0012: replies.push_back(MultiAnswer(*this, body)); break;
    default:
      // Without a handler for the family there is no reply at all, not even the acknowledge that
      // is built further down.
      if (!OtherFamily) return {};
      replies.push_back(OtherFamily(pid, body));
      break;
  }
  std::vector<Bytes> out;
  if (AcknowledgeFirst) {
    Bytes a;
    PutW(a, session);
    PutW(a, task);
    PutW(a, sequence);
    a.push_back(kAck);
    PutW(a, pid);
    a.push_back(0x00);
    out.push_back(a);
  }
  for (size_t i = 0; i < replies.size(); ++i) {
    const bool last = i + 1 == replies.size();
    Bytes h;
    PutW(h, session);
    PutW(h, task);
    // Pushes count up from 1 and the last one is marked 0xFFFF, so three replies go out as 1, 2,
    // 0xFFFF. With EchoSequences the last carries the request's own number instead.
    PutW(h, EchoSequences && last ? sequence : last ? 0xFFFF : static_cast<uint16_t>(i + 1));
    // After an acknowledge of its own a reply is a plain push, 0x40; otherwise it acknowledges the
    // request as well, 0xC0.
    h.push_back(AcknowledgeFirst ? kPush : kPush | kAck);
    PutW(h, pid);
    h.insert(h.end(), replies[i].begin(), replies[i].end());
    if (AcknowledgeFirst && HoldPushes)
      FHeld.push_back(h);
    else
      out.push_back(h);
  }
  return out;
}

std::vector<Bytes> TNetworkPanel::ReleaseHeld() {
  std::lock_guard g(Lock);
  // Nothing leaves while HoldPushes is set; once it is cleared, the next call sends all that has
  // gathered.
  if (HoldPushes || FHeld.empty()) return {};
  std::map<uint16_t, size_t> left;
  // Counts the waiting pushes of each task, because the loop below has to recognise a task's last
  // one.
  for (const Bytes& h : FHeld) ++left[W(h, 2)];
  std::map<uint16_t, uint16_t> next;
  std::vector<Bytes> out;
  for (Bytes& h : FHeld) {
    const uint16_t task = W(h, 2);
    // Numbers the pushes afresh for each task, as several requests may have added to the queue.
    // Two pushes of task 5 become 1 and 0xFFFF, while a single one of task 6 becomes 0xFFFF
    // straight away.
    const uint16_t sequence = --left[task] == 0 ? 0xFFFF : ++next[task];
    h[4] = static_cast<uint8_t>(sequence);
    h[5] = static_cast<uint8_t>(sequence >> 8);
    out.push_back(MakeFrame(0x0002, h));
  }
  FHeld.clear();
  return out;
}

// ---- Session ---------------------------------------------------------------------------

namespace {

// The key of the row-wise cipher: the given bytes, then 0xEE up to 32.
void CvnKey(const uint8_t* key, size_t keyLength, uint8_t out[32]) {
  // Filled first and then overwritten from the front: a 16-byte key keeps sixteen 0xEE bytes
  // behind it, and a key of more than 32 bytes is cut.
  std::fill(out, out + 32, uint8_t{0xEE});
  std::copy(key, key + std::min<size_t>(keyLength, 32), out);
}

// Swaps rows and columns of the block seen as a 4 by 4 square, so byte 1 changes places with byte
// 4. Done twice, it restores the block.
void Transpose(uint8_t* block) {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) std::swap(block[4 * r + c], block[4 * c + r]);
}

// Pads with 0xEE to whole blocks and enciphers.
Bytes CvnStream(const uint8_t* key, size_t keyLength, Bytes data) {
  // Rounds up to whole blocks: 9 bytes become 16, 16 stay 16, and none stay none.
  data.resize((data.size() + 15) / 16 * 16, 0xEE);
  TNetworkPanel::CvnEncrypt(key, keyLength, data.data(), data.size());
  return data;
}

// AES-128 over whole 16-byte blocks, each by itself (type 5).
void EcbCipher(const uint8_t* key16, uint8_t* data, size_t count, bool encipher) {
  aes128_ctx ctx;
  if (encipher)
    aes128_set_encrypt_key(&ctx, key16);
  else
    aes128_set_decrypt_key(&ctx, key16);
  // Works in place; a tail shorter than 16 bytes is left as it is, so the caller has to pad first.
  for (size_t at = 0; at + 16 <= count; at += 16) {
    if (encipher)
      aes128_encrypt(&ctx, 16, data + at, data + at);
    else
      aes128_decrypt(&ctx, 16, data + at, data + at);
  }
}

}  // namespace

// AES fills its state column by column, so turning the block before and after makes the cipher run
// along the rows instead. Each block is enciphered by itself, and a tail under 16 bytes stays in
// clear.
void TNetworkPanel::CvnEncrypt(const uint8_t* key, size_t keyLength, uint8_t* data, size_t count) {
  uint8_t k[32];
  CvnKey(key, keyLength, k);
  aes256_ctx ctx;
  aes256_set_encrypt_key(&ctx, k);
  for (size_t at = 0; at + 16 <= count; at += 16) {
    Transpose(data + at);
    aes256_encrypt(&ctx, 16, data + at, data + at);
    Transpose(data + at);
  }
}

// Needs the same turns around the block cipher: the first undoes the last turn of CvnEncrypt, and
// the last undoes its first. The key is padded the same way on both sides.
void TNetworkPanel::CvnDecrypt(const uint8_t* key, size_t keyLength, uint8_t* data, size_t count) {
  uint8_t k[32];
  CvnKey(key, keyLength, k);
  aes256_ctx ctx;
  aes256_set_decrypt_key(&ctx, k);
  for (size_t at = 0; at + 16 <= count; at += 16) {
    Transpose(data + at);
    aes256_decrypt(&ctx, 16, data + at, data + at);
    Transpose(data + at);
  }
}

// Log-in (0x00 and 0x02) and log-out (0x01). The password block is the
// password padded with 0xEE to 32 bytes, enciphered under its own first 16
// bytes; the answer after command and result byte is enciphered the same way.
std::vector<Bytes> TNetworkPanel::LoginAnswer(const Bytes& p) {
  std::lock_guard g(Lock);
  if (p.empty()) return {};
  const uint8_t command = p[0];
  if (command == 0x01) {
    if (p.size() < 3) return {};
    const uint16_t session = W(p, 1);
    // 0xFFFF stands for no session, so a log-out that names it is refused even though the numbers
    // match. The result is worked out here, before the session is cleared below.
    Bytes r{0x01, static_cast<uint8_t>(session == Session && Session != 0xFFFF ? 0x00 : 0x81)};
    PutW(r, session);
    if (session == Session) Session = 0xFFFF;
    return {MakeFrame(0x0001, r)};
  }
  if (command == 0x03) {
    // A session refresh: this panel keeps the session's number and key; the
    // answer's block (four bytes, the old and the new session) is enciphered
    // under the session key.
    if (p.size() < 3) return {};
    const uint16_t session = W(p, 1);
    if (session != Session || Session == 0xFFFF) return {MakeFrame(0x0001, {0x03, 0x81})};
    ++Refreshes;
    // Four bytes and twice the same session number make 8, which CvnStream pads to one block of
    // 16.
    Bytes block{0x5A, 0x5A, 0x5A, 0x5A};
    PutW(block, Session);
    PutW(block, Session);
    block = CvnStream(NewKey.data(), NewKey.size(), block);
    Bytes r{0x03, 0x00};
    r.insert(r.end(), block.begin(), block.end());
    return {MakeFrame(0x0001, r)};
  }
  TLogin login;
  size_t blockAt = 0;
  uint8_t passwordLength = 0;
  if (command == 0x00) {
    if (p.size() < 4) return {};
    login.Version = 1;
    login.Timeout = p[1];
    login.EncryptionType = 1;  // the first log-in carries no type
    const size_t nameLength = p[2];
    passwordLength = p[3];
    // Behind the name come the 32-byte password block and one profile byte, 33 together.
    if (p.size() < 4 + nameLength + 33) return {};
    login.Name.assign(p.begin() + 4, p.begin() + 4 + static_cast<std::ptrdiff_t>(nameLength));
    blockAt = 4 + nameLength;
    login.ProfileID = p[blockAt + 32];
  } else if (command == 0x02) {
    if (p.size() < 50) return {};
    login.Version = 2;
    login.Timeout = p[1];
    login.EncryptionType = p[2];
    login.ProfileID = p[3];
    login.SourceAddress.assign(p.begin() + 4, p.begin() + 12);
    passwordLength = p[12];
    blockAt = 13;
    // The password block fills bytes 13-44, so the fixed fields go on at 45 and the name, with its
    // length in front, comes last.
    login.Compatibility = W(p, 45);
    login.RadicalCompatibility = W(p, 47);
    const size_t nameLength = p[49];
    if (p.size() < 50 + nameLength) return {};
    login.Name.assign(p.begin() + 50, p.begin() + 50 + static_cast<std::ptrdiff_t>(nameLength));
  } else {
    return {MakeFrame(0x0001, {command, 0x82})};  // invalid command
  }
  // The block this panel expects, in clear; its first 16 bytes are the key.
  Bytes expected(32, 0xEE);
  std::copy(Password.begin(), Password.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Password.size(), 32)),
            expected.begin());
  // Deciphered under the expected password's own first 16 bytes: with a wrong password the result
  // does not match, and no separate key check is needed. With type 0 the block is compared as it
  // came.
  Bytes block(p.begin() + static_cast<std::ptrdiff_t>(blockAt), p.begin() + static_cast<std::ptrdiff_t>(blockAt + 32));
  const bool ecb = login.EncryptionType == 5;
  const bool ciphered = login.EncryptionType == 1 || login.EncryptionType == 238 || ecb;
  if (ecb)
    EcbCipher(expected.data(), block.data(), block.size(), false);
  else if (ciphered)
    CvnDecrypt(expected.data(), 16, block.data(), block.size());
  // The first failing test decides the answer: cipher, then name, then password. The length is
  // compared besides the block because the padding hides it: a password that itself ends in 0xEE
  // gives the same block as the one without that byte.
  if (!ciphered && login.EncryptionType != 0)
    login.Answer = 0x80;  // a cipher this panel does not speak
  else if (login.Name != User)
    login.Answer = 0x83;
  else if (block != expected || passwordLength != Password.size())
    login.Answer = 0x84;
  // Refused log-ins are listed as well, with their answer code.
  Logins.push_back(login);
  Bytes r{command, login.Answer};
  if (login.Answer != 0) return {MakeFrame(0x0001, r)};
  // Set only after every test has passed, so a failed log-in leaves a running session as it was.
  Session = NewSession;
  SessionType = login.EncryptionType;
  Bytes answer;
  // Session 2, key 16, profile 1 and data length 2 make 21 bytes; without profile data they are
  // padded to 32. The key handed out here is the one the enciphered packets and sections use
  // afterwards.
  PutW(answer, NewSession);
  answer.insert(answer.end(), NewKey.begin(), NewKey.end());
  answer.push_back(NewProfile);
  PutW(answer, static_cast<uint16_t>(NewProfileData.size()));
  answer.insert(answer.end(), NewProfileData.begin(), NewProfileData.end());
  if (ecb) {
    answer.resize((answer.size() + 15) / 16 * 16, 0xEE);
    EcbCipher(expected.data(), answer.data(), answer.size(), true);
  } else if (ciphered) {
    answer = CvnStream(expected.data(), 16, answer);
  }
  r.insert(r.end(), answer.begin(), answer.end());
  return {MakeFrame(0x0001, r)};
}

// A packet of the acknowledge layer. PID 0024: the session in clear, then the
// other header fields and the session once more in one block enciphered
// under the session key, then the body.
std::vector<Bytes> TNetworkPanel::ValidateAnswer(uint16_t framePid, const Bytes& packet) {
  if (framePid == 0x0002) {
    std::vector<Bytes> out;
    for (const Bytes& reply : Answer(packet)) out.push_back(MakeFrame(0x0002, reply));
    return out;
  }
  if (packet.size() < 18) return {};
  std::array<uint8_t, 16> key;
  {
    // The key is copied under a short lock that is released again, because Answer takes the lock
    // itself.
    std::lock_guard g(Lock);
    key = NewKey;
  }
  Bytes block(packet.begin() + 2, packet.begin() + 18);
  CvnDecrypt(key.data(), key.size(), block.data(), block.size());
  const uint16_t clear = W(packet, 0);
  // Bytes 7-8 of the deciphered block repeat the session sent in clear. Under a wrong key they
  // come out different, so the packet is counted as a failure and gets no answer.
  if (W(block, 7) != clear) {
    std::lock_guard g(Lock);
    ++CipherFailures;
    return {};
  }
  // The same packet in the plain form: session, task, sequence, flags, PID, body.
  Bytes plain;
  PutW(plain, clear);
  // The block's first 7 bytes are task, sequence, flags and PID, just the order Answer expects
  // after the session.
  plain.insert(plain.end(), block.begin(), block.begin() + 7);
  plain.insert(plain.end(), packet.begin() + 18, packet.end());
  std::vector<Bytes> replies = Answer(plain);
  {
    std::lock_guard g(Lock);
    // Answer has just added this packet with the plain PID; the entry is marked with the form it
    // really came in.
    if (!Packets.empty()) Packets.back().FramePID = 0x0024;
  }
  std::vector<Bytes> out;
  for (const Bytes& reply : replies) {
    // The way back: 7 header bytes and the session make 9, padded to one block of 16. The session
    // in front and the body behind stay outside this cipher.
    Bytes header(reply.begin() + 2, reply.begin() + 9);
    header.push_back(reply[0]);
    header.push_back(reply[1]);
    header = CvnStream(key.data(), key.size(), header);
    Bytes r(reply.begin(), reply.begin() + 2);
    r.insert(r.end(), header.begin(), header.end());
    r.insert(r.end(), reply.begin() + 9, reply.end());
    out.push_back(MakeFrame(0x0024, r));
  }
  return out;
}

// The buffer belongs to the caller and keeps an unfinished frame until the next call, so each
// connection needs a buffer of its own.
Bytes TNetworkPanel::Feed(Bytes& buffer, const Bytes& data) {
  buffer.insert(buffer.end(), data.begin(), data.end());
  Bytes out;
  while (!buffer.empty()) {
    if (buffer[0] != kSOF) {
      // Drops one byte at a time until a start byte comes up; every byte dropped here counts as a
      // bad frame.
      buffer.erase(buffer.begin());
      std::lock_guard g(Lock);
      ++BadFrames;
      continue;
    }
    if (buffer.size() < 7) break;
    const uint16_t len = W(buffer, 3);
    if (len < 9) {
      // Such a length cannot be real, so only the start byte goes: a true frame may begin in the
      // bytes behind it.
      buffer.erase(buffer.begin());
      continue;
    }
    if (buffer.size() < len) break;
    const Bytes frame(buffer.begin(), buffer.begin() + len);
    buffer.erase(buffer.begin(), buffer.begin() + len);
    const uint16_t framePid = W(frame, 1);
    if (W(frame, len - 2) != Crc(frame.data(), len - 2u) ||
        (framePid != 0x0000 && framePid != 0x0001 && framePid != 0x0002 && framePid != 0x0024)) {
      std::lock_guard g(Lock);
      ++BadFrames;
      continue;
    }
    // Bytes 5 and 6 give the sizes of extra header fields to step over: 2 and 3 put the payload at
    // 12. A frame whose fields would reach into the CRC is dropped without an answer.
    const size_t offset = 7u + frame[5] + frame[6];
    if (offset + 2 > len) continue;
    const Bytes packet(frame.begin() + static_cast<std::ptrdiff_t>(offset), frame.end() - 2);
    if (framePid == 0x0000) {
      const Bytes reply = MakeFrame(0x0000, ControlFamilyAnswer(packet));
      out.insert(out.end(), reply.begin(), reply.end());
      continue;
    }
    const std::vector<Bytes> replies = framePid == 0x0001 ? LoginAnswer(packet) : ValidateAnswer(framePid, packet);
    Bytes answer;
    for (const Bytes& reply : replies) answer.insert(answer.end(), reply.begin(), reply.end());
    // An acknowledge of the host's is no request: it neither waits nor sends what waits.
    if (answer.empty()) continue;
    std::lock_guard g(Lock);
    if (LateNextAnswer) {
      LateNextAnswer = false;
      // The answer is put aside and goes out in front of the next one, so the host receives a late
      // reply together with a newer one.
      FLate = answer;
      continue;
    }
    out.insert(out.end(), FLate.begin(), FLate.end());
    FLate.clear();
    out.insert(out.end(), answer.begin(), answer.end());
  }
  return out;
}

Bytes TNetworkPanel::ControlFamilyAnswer(const Bytes& payload) {
  std::lock_guard g(Lock);
  // Identification is answered only when a descriptor is set; without one the request gets the
  // general refusal at the end, like an unknown command.
  if (!payload.empty() && payload[0] == 0x01 && !Descriptor.empty()) {
    ++Identifications;
    Bytes r{0x01};
    r.insert(r.end(), Descriptor.begin(), Descriptor.end());
    return r;
  }
  if (!payload.empty() && payload[0] == 0x02) {
    Bytes r{0x02};
    for (const uint16_t pid : ControlPIDs) PutW(r, pid);
    return r;
  }
  return Bytes{0x00, 0x84};
}

Bytes TNetworkPanel::MakeDescriptor(const TDescriptor& d) {
  Bytes r;
  PutW(r, d.Family);
  PutW(r, d.Product);
  r.insert(r.end(), d.Serial.begin(), d.Serial.end());
  r.insert(r.end(), d.Boot.begin(), d.Boot.end());
  r.insert(r.end(), d.Firmware.begin(), d.Firmware.end());
  r.insert(r.end(), d.Hardware.begin(), d.Hardware.end());
  r.push_back(0);  // hardware build
  r.push_back(0);  // manufactured
  r.push_back(0);  // inter-packet delay
  r.push_back(0);  // communication time-out
  r.push_back(1);  // application type: firmware
  r.push_back(0);  // boot encryption
  for (int i = 0; i < 4; ++i) r.push_back(0);  // boot date
  r.push_back(0);  // processor
  r.push_back(0);  // checksum kind
  PutW(r, d.Compatibility);
  PutW(r, d.RadicalCompatibility);
  // The name takes exactly six bytes, cut or filled with zeros: AB becomes 41 42 00 00 00 00. The
  // fields have no markers between them, so their order and widths are the format.
  for (size_t i = 0; i < 6; ++i) r.push_back(i < d.Name.size() ? static_cast<uint8_t>(d.Name[i]) : 0);
  r.push_back(0);  // extra-data type
  r.push_back(0);  // extra-data length
  return r;
}

void TNetworkPanel::Serve(TLink& link) {
  // Counts this connection in Serving for as long as the call lasts; the destructor takes it off
  // again on every way out, early returns included.
  struct TCount {
    std::atomic<int>& n;
    explicit TCount(std::atomic<int>& v) : n(v) { ++n; }
    ~TCount() { --n; }
  } count(Serving);
  Bytes buffer;
  uint8_t chunk[2048];
  while (!StopServing) {
    const int n = link.Read(chunk, sizeof chunk, 100);
    if (n < 0) return;
    // After a time-out n is 0 and Feed gets an empty piece. The loop still runs to its end, so
    // pushes released meanwhile go out without new input from the host.
    const Bytes replies = Feed(buffer, Bytes(chunk, chunk + n));
    std::vector<size_t> cuts;
    {
      std::lock_guard g(Lock);
      // Copied so that the writes and pauses below run without the lock.
      cuts = WriteCuts;
    }
    size_t from = 0;
    for (size_t cut : cuts) {
      // Cuts that do not move forward or lie at or past the end are skipped. Cuts 5 and 12 in a
      // 20-byte answer give writes of 5, 7 and 8 bytes, the last one after the loop.
      if (cut <= from || cut >= replies.size()) continue;
      if (!link.Write(replies.data() + from, cut - from)) return;
      from = cut;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (from < replies.size() && !link.Write(replies.data() + from, replies.size() - from)) return;
    // One packet per write, apart, as a panel sends them over time.
    for (const Bytes& frame : ReleaseHeld()) {
      if (!link.Write(frame)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace sim
