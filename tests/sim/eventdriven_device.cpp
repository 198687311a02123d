#include "sim/eventdriven_device.h"

namespace sim {

namespace {

constexpr uint16_t kUnassigned = 0x7FFE;
constexpr uint16_t kNoAddress = 0x7FFF;

// Var-word at data[pos]: value and size (0 when it does not fit).
int GetVarWord(const Bytes& data, size_t pos, uint16_t& value) {
  if (pos >= data.size()) return 0;
  if (data[pos] < 0x80) {
    value = data[pos];
    return 1;
  }
  if (pos + 1 >= data.size()) return 0;
  value = static_cast<uint16_t>(((data[pos] & 0x7F) << 8) | data[pos + 1]);
  return 2;
}

void PutDWord(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

TEventDrivenDevice::TEventDrivenDevice() {
  for (int i = 0; i < 16; ++i) HostIdentifier.push_back(static_cast<uint8_t>(0xA0 + i * 3));
}

void TEventDrivenDevice::SetFamily(uint16_t pid, TFamilyHandler handler) {
  std::lock_guard g(Lock);
  FFamilies[pid] = std::move(handler);
}

void TEventDrivenDevice::PutVarWord(Bytes& out, uint16_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<uint8_t>(value));
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | (value >> 8)));
    out.push_back(static_cast<uint8_t>(value));
  }
}

uint16_t TEventDrivenDevice::Checksum(const Bytes& frame) {
  // The checksum field follows SOF, the protocol var-word and the length.
  const size_t at = 1 + (frame.size() > 1 && frame[1] >= 0x80 ? 2 : 1) + 2;
  uint16_t sum = 0;
  for (size_t i = 0; i < frame.size(); ++i)
    if (i != at && i != at + 1) sum = static_cast<uint16_t>(sum + frame[i]);
  return static_cast<uint16_t>(sum ^ static_cast<uint16_t>(frame.size()));
}

Bytes TEventDrivenDevice::MakeFrame(uint8_t flagMask, uint8_t sequence, uint8_t task, uint16_t destination,
                                    uint16_t source, int32_t pid, const Bytes& payload, bool modemElement,
                                    uint8_t modemState) {
  Bytes f = {0xDD, 0x11, 0, 0, 0, 0, flagMask, sequence, task};
  PutVarWord(f, destination);
  PutVarWord(f, source);
  if (modemElement) {
    f.push_back(0x0F);
    f.push_back(modemState);
  }
  if (pid >= 0) PutVarWord(f, static_cast<uint16_t>(pid));
  f.insert(f.end(), payload.begin(), payload.end());
  f[2] = static_cast<uint8_t>(f.size());
  f[3] = static_cast<uint8_t>(f.size() >> 8);
  const uint16_t sum = Checksum(f);
  f[4] = static_cast<uint8_t>(sum);
  f[5] = static_cast<uint8_t>(sum >> 8);
  return f;
}

bool TEventDrivenDevice::ParseFrame(const Bytes& frame, TFrame& out, bool overModem) {
  if (frame.size() < 11 || frame[0] != 0xDD || frame[1] != 0x11) return false;
  const size_t length = frame[2] | (frame[3] << 8);
  if (length != frame.size()) return false;
  if ((frame[4] | (frame[5] << 8)) != Checksum(frame)) return false;
  out = TFrame{};
  out.FlagMask = frame[6];
  out.Sequence = frame[7];
  out.Task = frame[8];
  size_t pos = 9;
  int n = GetVarWord(frame, pos, out.Destination);
  if (n == 0) return false;
  pos += n;
  if ((n = GetVarWord(frame, pos, out.Source)) == 0) return false;
  pos += n;
  uint16_t pid = 0;
  if ((n = GetVarWord(frame, pos, pid)) == 0) return true;  // acknowledgement or cancel task
  if (overModem && pid == 0x0F) {
    if (pos + 1 >= frame.size()) return false;
    out.HasModemElement = true;
    out.ModemState = frame[pos + 1];
    pos += 2;
    if ((n = GetVarWord(frame, pos, pid)) == 0) return true;
  }
  out.HasPid = true;
  out.Pid = pid;
  pos += n;
  out.Payload.assign(frame.begin() + static_cast<std::ptrdiff_t>(pos), frame.end());
  return true;
}

std::vector<Bytes> TEventDrivenDevice::Feed(Bytes& buffer, const Bytes& data) {
  std::vector<Bytes> replies;
  buffer.insert(buffer.end(), data.begin(), data.end());
  for (;;) {
    size_t start = 0;
    while (start < buffer.size() && buffer[start] != 0xDD) ++start;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    if (buffer.size() < 4) break;
    if (buffer[1] != 0x11) {
      buffer.erase(buffer.begin());
      continue;
    }
    const size_t length = buffer[2] | (buffer[3] << 8);
    if (length < 11) {
      buffer.erase(buffer.begin());
      continue;
    }
    if (buffer.size() < length) break;
    Bytes frame(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    std::lock_guard g(Lock);
    TFrame f;
    if (!ParseFrame(frame, f, OverModem)) {
      ++BadFrames;
      continue;
    }
    for (Bytes& r : HandleFrame(f)) replies.push_back(std::move(r));
  }
  return replies;
}

void TEventDrivenDevice::Serve(TLink& link) {
  ++Serving;
  Bytes buffer;
  uint8_t chunk[4096];
  while (!StopServing) {
    const int n = link.Read(chunk, sizeof chunk, 50);
    if (n < 0) break;
    if (n == 0) continue;
    for (const Bytes& reply : Feed(buffer, Bytes(chunk, chunk + n)))
      if (!link.Write(reply)) break;
  }
  --Serving;
}

Bytes TEventDrivenDevice::AnswerFrame(uint8_t flagMask, uint8_t sequence, uint8_t task, uint16_t pid,
                                      const Bytes& payload, bool encipher) {
  uint16_t destination = Addressed ? AddressToAssign : kUnassigned;
  if (MisaddressNextAnswer) {
    MisaddressNextAnswer = false;
    destination = static_cast<uint16_t>(destination + 1);
  }
  Bytes frame;
  if (encipher) {
    Cipher.MixByte = sequence;
    const Bytes packet = Cipher.Encipher(pid, payload);  // PID word 0x16 first
    frame = MakeFrame(flagMask, sequence, task, destination, HostAddress, -1, {}, OverModem, 0);
    frame.insert(frame.end(), packet.begin(), packet.end());
    frame[2] = static_cast<uint8_t>(frame.size());
    frame[3] = static_cast<uint8_t>(frame.size() >> 8);
    const uint16_t sum = Checksum(frame);
    frame[4] = static_cast<uint8_t>(sum);
    frame[5] = static_cast<uint8_t>(sum >> 8);
  } else {
    frame = MakeFrame(flagMask, sequence, task, destination, HostAddress, pid, payload, OverModem, 0);
  }
  if (CorruptNextChecksum) {
    CorruptNextChecksum = false;
    frame[4] = static_cast<uint8_t>(frame[4] + 1);
  }
  return frame;
}

std::vector<Bytes> TEventDrivenDevice::HandleFrame(const TFrame& frame) {
  TFrame f = frame;
  bool enciphered = false;
  if (f.HasPid && f.Pid == 0x16) {
    Bytes packet = f.Payload;
    uint16_t inner = 0;
    Bytes payload;
    uint8_t failure = 0;
    Cipher.MixByte = f.Sequence;
    if (!Keyed || !Cipher.Decipher(packet, inner, payload, failure)) {
      ++BadFrames;
      return {};
    }
    f.Pid = inner;
    f.Payload = payload;
    enciphered = true;
    ++EncipheredRequests;
  }
  Received.push_back(f);
  if (f.FlagMask == 0x80) {
    ++Acknowledges;
    return {};
  }
  if (f.FlagMask == 0x02 || !f.HasPid) return {};
  ++Requests;
  TaskNumbers.push_back(f.Task);
  if (f.Pid == 0x06) return HandleAddressing(f);
  auto it = FFamilies.find(f.Pid);
  if (it == FFamilies.end()) return {};
  TAnswer answer = it->second(*this, f);
  std::vector<Bytes> out;
  if (answer.Acknowledge) out.push_back(MakeFrame(0x80, f.Sequence, f.Task, f.Source, f.Destination, -1, {}));
  for (size_t i = 0; i < answer.Payloads.size(); ++i) {
    const bool more = answer.Split && i + 1 < answer.Payloads.size();
    const uint16_t pid = answer.Pid >= 0 ? static_cast<uint16_t>(answer.Pid) : f.Pid;
    out.push_back(AnswerFrame(0x00, FSequence++, static_cast<uint8_t>(f.Task | (more ? 0x80 : 0)), pid,
                              answer.Payloads[i], enciphered && Keyed));
  }
  return out;
}

std::vector<Bytes> TEventDrivenDevice::AddressingAnswers(const Bytes& p, bool& taken) {
  taken = false;
  std::vector<Bytes> out;
  if (p.empty()) return out;
  switch (p[0]) {
    case 0x80: {  // request address assignment
      if (p.size() < 7) return out;
      ModuleIdentifierType = p[5];
      const size_t length = p[6];
      if (p.size() < 7 + length) return out;
      ModuleIdentifier.assign(p.begin() + 7, p.begin() + 7 + static_cast<std::ptrdiff_t>(length));
      auto assignment = [&](uint16_t address, bool hostPart) {
        Bytes a = {0x01};
        PutDWord(a, SupervisionTimeout);
        a.push_back(ModuleIdentifierType);
        a.push_back(static_cast<uint8_t>(ModuleIdentifier.size()));
        a.insert(a.end(), ModuleIdentifier.begin(), ModuleIdentifier.end());
        PutVarWord(a, address);
        if (hostPart) {
          a.push_back(HostIdentifierType);
          a.push_back(static_cast<uint8_t>(HostIdentifier.size()));
          a.insert(a.end(), HostIdentifier.begin(), HostIdentifier.end());
          PutVarWord(a, MaxPacketSize);
        }
        return a;
      };
      if (SendUnassignedFirst) out.push_back(assignment(kUnassigned, false));
      if (RefuseAddress) {
        out.push_back(assignment(kNoAddress, false));
        return out;
      }
      out.push_back(assignment(AddressToAssign, true));
      Addressed = true;
      taken = true;
      Cipher.ModuleIdentifier = ModuleIdentifier;
      Cipher.HostIdentifier = HostIdentifier;
      Cipher.SessionKey = TPid0016Device::kBaseKey;
      Cipher.MixSessionData(HostIdentifier);
      Keyed = true;
      return out;
    }
    case 0x81: {  // confirmation
      if (p.size() < 3 || p.size() < 3 + static_cast<size_t>(p[2])) return out;
      uint16_t address = 0;
      if (GetVarWord(p, 3 + p[2], address) == 0) return out;
      ConfirmedAddress = address;
      Confirmed = address != kNoAddress;
      taken = true;
      return out;
    }
    case 0x02:  // broadcast address request
      taken = true;
      out.push_back(Bytes{0x02, 0x00});
      return out;
    default:
      return out;
  }
}

std::vector<Bytes> TEventDrivenDevice::HandleAddressing(const TFrame& f) {
  if (f.Payload.empty()) return {};
  const uint8_t command = f.Payload[0];
  std::vector<Bytes> out;
  bool taken = false;
  const std::vector<Bytes> answers = AddressingAnswers(f.Payload, taken);
  // The confirmation is acknowledged when it was whole.
  if (command == 0x81) {
    if (taken) out.push_back(MakeFrame(0x80, f.Sequence, f.Task, f.Source, f.Destination, -1, {}));
    return out;
  }
  for (const Bytes& a : answers) {
    // An assignment goes to the module that has no address yet.
    if (command == 0x80)
      out.push_back(MakeFrame(0x00, FSequence++, f.Task, kUnassigned, HostAddress, 0x06, a, OverModem, 0));
    else
      out.push_back(AnswerFrame(0x00, FSequence++, f.Task, 0x06, a, false));
  }
  return out;
}

std::vector<TEventDrivenDevice::TPart> TEventDrivenDevice::Unframed(uint16_t pid, const Bytes& payload) {
  std::lock_guard g(Lock);
  TFrame f;
  f.HasPid = true;
  f.Pid = pid;
  f.Payload = payload;
  Received.push_back(f);
  ++Requests;
  std::vector<TPart> out;
  if (pid == 0x06) {
    bool taken = false;
    for (Bytes& a : AddressingAnswers(payload, taken)) out.push_back({0x06, std::move(a)});
    return out;
  }
  auto it = FFamilies.find(pid);
  if (it == FFamilies.end()) return out;
  TAnswer answer = it->second(*this, f);
  const uint16_t answerPid = answer.Pid >= 0 ? static_cast<uint16_t>(answer.Pid) : pid;
  for (Bytes& a : answer.Payloads) out.push_back({answerPid, std::move(a)});
  return out;
}

}  // namespace sim
