// libFuzzer target: any series of reads given to any channel filter, over a
// serial or a modem link, ends every read (Done), never crashes, and keeps
// the filter's collections bounded.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "platform/exception.h"
#include "platform/streams.h"

using namespace netmoor;

namespace {

std::vector<std::unique_ptr<TKvChannelFilter>> AllFilters() {
  std::vector<std::unique_ptr<TKvChannelFilter>> f;
  auto cn = std::make_unique<TKvCNChannelFilter>();
  cn->FrameMaxSize = 1248;
  f.push_back(std::move(cn));
  auto legacy = std::make_unique<TKvPID0004ChannelFilter>();
  legacy->OnChannelFilterGetStartSequence = [](TKvChannelFilter& sender) {
    auto& p = static_cast<TKvPID0004ChannelFilter&>(sender);
    p.ValidStartSequence().Clear();
    const uint8_t s[3] = {0xFF, 0xFF, 0x00};
    p.ValidStartSequence().WriteBuffer(s, 3);
    p.ErrorSequence().Clear();
    const uint8_t e[2] = {0xFF, 0x70};
    p.ErrorSequence().WriteBuffer(e, 2);
    p.ExpectedCount = 37;
    p.ErrorExpectedCount = 5;
  };
  f.push_back(std::move(legacy));
  f.push_back(std::make_unique<TKvAutoDetectChannelFilter>());
  f.push_back(std::make_unique<TKvAutoDetectModemChannelFilter>());
  f.push_back(std::make_unique<TKvSMSChannelFilter>());
  f.push_back(std::make_unique<TKvAutSoftChannelFilter>());
  f.push_back(std::make_unique<TKvPID002AChannelFilter>());
  auto ed = std::make_unique<TKvPID0011EventDrivenChannelFilter>();
  ed->OnValidPacketLength = [](TKvChannelFilter&, int32_t, int32_t& max) { max = 1200; };
  f.push_back(std::move(ed));
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool modem = data[0] & 1;
  auto filters = AllFilters();
  for (auto& filter : filters) {
    filter->ChannelType = modem ? TKvChannelType::ctChannelModem : TKvChannelType::ctChannelSerial;
    // The input is cut into reads: a length byte, then that many bytes.
    size_t i = 1;
    while (i < size) {
      const size_t want = data[i] + 1u;
      ++i;
      const size_t n = std::min(want, size - i);
      platform::TMemoryStream s;
      if (n > 0) s.WriteBuffer(data + i, static_cast<int32_t>(n));
      i += n;
      bool done = false;
      for (int pass = 0; !done; ++pass) {
        if (pass > 100000) std::abort();  // a filter that never ends a read
        bool cont = false;
        try {
          filter->FilterChannel(&s, done, filter->ChannelType, cont);
        } catch (const platform::Exception&) {
          done = true;
        }
      }
      if (filter->FilterPacket().Size() > kFilterMaxCollected + 0x10000) std::abort();
    }
  }
  return 0;
}
