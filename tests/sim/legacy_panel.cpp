#include "sim/legacy_panel.h"

#include <algorithm>

namespace sim {

namespace {
constexpr size_t kCommand = 37;
constexpr size_t kShort = 5;

bool IsProbe(const Bytes& c) {
  if (c.size() != kCommand || c[0] != 0x72 || c[36] != 0x72) return false;
  return std::all_of(c.begin() + 1, c.begin() + 36, [](uint8_t b) { return b == 0; });
}
}  // namespace

uint8_t TLegacyPanel::Sum8(const uint8_t* data, size_t count) {
  uint8_t s = 0;
  for (size_t i = 0; i < count; ++i) s = static_cast<uint8_t>(s + data[i]);
  return s;
}

// Dallas/Maxim: reflected 0x31 (0x8C), initial 0, bytes least significant bit first.
uint8_t TLegacyPanel::Crc8(const uint8_t* data, size_t count) {
  uint8_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
  }
  return crc;
}

Bytes TLegacyPanel::Greeting() {
  // Event-driven frame: SOF, PID 0x11, total length, checksum, flags,
  // sequence, task, destination 1, source 2, PID 0x0F with its modem byte,
  // then the greeting 06 00 00 FF FE.
  Bytes f = {0xDD, 0x11, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x02, 0x0F, 0x00, 0x06, 0x00, 0x00, 0xFF, 0xFE};
  f[2] = static_cast<uint8_t>(f.size());
  uint16_t sum = 0;
  for (uint8_t b : f) sum = static_cast<uint16_t>(sum + b);
  sum = static_cast<uint16_t>(sum ^ f.size());
  f[4] = static_cast<uint8_t>(sum);
  f[5] = static_cast<uint8_t>(sum >> 8);
  return f;
}

void TLegacyPanel::FailNext(uint8_t code, int times) {
  std::lock_guard g(Lock);
  for (int i = 0; i < times; ++i) FFailCodes.push_back(code);
}

Bytes TLegacyPanel::Finish(Bytes answer) const {
  if (answer.empty()) return answer;
  const size_t last = answer.size() - 1;
  answer[last] = OverModem ? Crc8(answer.data(), last) : Sum8(answer.data(), last);
  if (OverModem) answer.insert(answer.begin(), {0xFF, 0xFF});
  return answer;
}

Bytes TLegacyPanel::ErrorAnswer(uint8_t code) const { return Finish({0x72, 0x00, code, 0x00, 0x00}); }

Bytes TLegacyPanel::ConnectionAnswer() const {
  Bytes a(kCommand, 0);
  a[0] = ConnectionByte;
  a[4] = PravikProductID;
  a[5] = Firmware[0];
  a[6] = Firmware[1];
  a[8] = PanelId[0];
  a[9] = PanelId[1];
  return Finish(a);
}

Bytes TLegacyPanel::Confirmation(bool installer, const TUser* user) const {
  Bytes a(static_cast<size_t>(ConfirmationLength), 0);
  a[0] = 0x10;
  const uint8_t marker = OverModem && LoginMarker && installer ? 0xFF : 0x00;
  if (ConfirmationLength == 5) {
    a[2] = a[3] = marker;
  } else if (ConfirmationLength == 6) {
    if (installer) {
      a[3] = a[4] = marker;
    } else if (user) {
      a[2] = static_cast<uint8_t>((user->Number >> 8) & 0x0F);
      a[3] = static_cast<uint8_t>(user->Number);
      a[4] = user->Options;
    }
  } else if (user) {
    a[3] = static_cast<uint8_t>(user->Number);
    a[4] = user->Options;
  }
  return Finish(a);
}

size_t TLegacyPanel::CommandLength(const Bytes& input) const {
  // Over a modem the disconnect is a short command.
  return OverModem && !input.empty() && input[0] == 0x70 ? kShort : kCommand;
}

Bytes TLegacyPanel::Answer(const Bytes& c) {
  Commands.push_back(c);
  if (OverModem && IsProbe(c)) {
    ++Probes;
    return ConnectionAnswer();
  }
  const size_t last = c.size() - 1;
  const uint8_t check = OverModem ? Crc8(c.data(), last) : Sum8(c.data(), last);
  if (check != c[last]) {
    ++BadChecksums;
    return ErrorAnswer(112);
  }
  if (!FFailCodes.empty()) {
    const uint8_t code = FFailCodes.front();
    FFailCodes.erase(FFailCodes.begin());
    return ErrorAnswer(code);
  }
  switch (c[0] & 0xF0) {
    case 0x70:
      if (c[0] == 0x72) {
        ++Identifies;
        if (IsProbe(c)) ++Probes;
        Bytes a(kCommand, 0);
        a[0] = 0x72;
        a[1] = 0xFF;
        a[6] = FamilyID;
        a[7] = ProductID;
        std::copy(Firmware.begin(), Firmware.end(), a.begin() + 9);
        std::copy(Serial.begin(), Serial.end(), a.begin() + 12);
        std::copy(Hardware.begin(), Hardware.end(), a.begin() + 16);
        std::copy(Boot.begin(), Boot.end(), a.begin() + 18);
        return Finish(a);
      }
      if (c[0] == 0x70 && c[2] == 0x05) {
        ++Terminates;
        Bytes a(OverModem ? kShort : kCommand, 0);
        a[0] = 0x70;
        a[2] = 0x05;
        return Finish(a);
      }
      return ErrorAnswer(0);
    case 0x50:
      if (c[0] == 0x5F && c[1] == 0x20) {
        ++Connections;
        return ConnectionAnswer();
      }
      return ErrorAnswer(0);
    case 0x00: {
      ++Logins;
      if (OverModem && c[33] != 4) return ErrorAnswer(19);
      if (c[13] == 0x55) {
        auto it = Users.find({c[14], c[15], c[16]});
        if (it == Users.end()) return ErrorAnswer(1);
        return Confirmation(false, &it->second);
      }
      if (c[10] != Password[0] || c[11] != Password[1]) return ErrorAnswer(18);
      return Confirmation(true, nullptr);
    }
    default:
      return ErrorAnswer(0);
  }
}

Bytes TLegacyPanel::Feed(const Bytes& chunk) {
  std::lock_guard g(Lock);
  FInput.insert(FInput.end(), chunk.begin(), chunk.end());
  Bytes out;
  for (;;) {
    if (FInput.empty()) break;
    const size_t n = CommandLength(FInput);
    if (FInput.size() < n) break;
    const Bytes command(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
    FInput.erase(FInput.begin(), FInput.begin() + static_cast<std::ptrdiff_t>(n));
    const Bytes a = Answer(command);
    out.insert(out.end(), a.begin(), a.end());
  }
  return out;
}

void TLegacyPanel::Serve(TLink& link) {
  uint8_t buffer[256];
  while (!FStop) {
    const int n = link.Read(buffer, sizeof buffer, 50);
    if (n < 0) break;
    if (n == 0) continue;
    const Bytes answer = Feed(Bytes(buffer, buffer + n));
    if (!answer.empty() && !link.Write(answer)) break;
  }
}

}  // namespace sim
