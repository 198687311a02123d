#include "sim/direct_panel.h"

namespace sim {

namespace {

uint8_t Sum(const Bytes& b, size_t n) {
  uint8_t s = 0;
  for (size_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

}  // namespace

TDirectPanelDevice::TDirectPanelDevice() {
  Identity.Family = 0xA5;
  Identity.Product = 0x24;
  Identity.AppFlag = 1;
  Identity.AppVersion = {3, 0, 5};
  Identity.BootVersion = {2, 6, 1};
}

int TDirectPanelDevice::Match(const Bytes& in) {
  if (in.empty()) return 0;
  if (in[0] == 0xA5) {
    if (in.size() < 3) return 0;
    const size_t n = in[1] | (in[2] << 8);
    if (n < 5) return -1;
    return in.size() >= n ? static_cast<int>(n) : 0;
  }
  return in.size() >= 37 ? 37 : 0;
}

Bytes TDirectPanelDevice::Handle(const Bytes& request, int line) {
  std::lock_guard<std::mutex> g(Lock);
  if (request.empty()) return {};
  if (request[0] == 0xA5) {
    Heard.push_back('B');
    Boot.Line = line;
    const bool exit = request.size() == 5 && request[3] == 0x33;
    Bytes reply = Boot.Handle(request);
    if (exit && Boot.Exited) {
      // The new firmware starts.
      ++Restarts;
      Identity.AppFlag = 1;
      Identity.AppVersion = NewAppVersion;
    }
    return reply;
  }
  if (request.size() != 37 || Sum(request, 36) != request[36]) {
    ++Memory.BadFrames;
    return {};
  }
  if (request[0] == 0x72 && request[1] == 0) {
    Heard.push_back('I');
    ++Identifies;
    return TIdentifyDevice::Answer(Identity);
  }
  if (request[0] == 0x72 && request[1] == 1) {
    Heard.push_back('R');
    ++RfIdentifies;
    Bytes answer(37, 0);
    answer[0] = 0x72;
    answer[1] = 1;
    for (size_t i = 0; i < 3; ++i) answer[9 + i] = RfVersion[i];
    answer[36] = Sum(answer, 36);
    return answer;
  }
  Heard.push_back('U');
  return Memory.HandleTQLW(request);
}

void TDirectPanelDevice::Start(TLink& link) {
  FDevice.OnMatch(&TDirectPanelDevice::Match).Reply([this, &link](const Bytes& request) {
    return Handle(request, link.LineBaud());
  });
  FDevice.Start(link);
}

}  // namespace sim
