#include "netmoor/core/channel_filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "netmoor/core/crc16.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/persistent.h"
#include "platform/hresult.h"
#include "platform/sysutils.h"

namespace netmoor {

// The filters' published numbers and texts (their dumps show them).
namespace {
constexpr std::string_view kChannelTypeNames[] = {"ctChannelSerial", "ctChannelModem", "ctChannelSocket"};
}

KV_IMPLEMENT_CLASS(TKvChannelFilter, TKvPersistent)
std::span<const TKvPropInfo> TKvChannelFilter::OwnProperties() {
  using M = TKvChannelFilter;
  static constexpr TKvPropInfo props[] = {
      KvProp<&M::ExpectedCount>("ExpectedCount", 0),
      KvEnumProp<&M::ChannelType>("ChannelType", kChannelTypeNames, 0),
      KvProp<&M::FrameMaxSize>("FrameMaxSize", 0),
  };
  return props;
}
KV_IMPLEMENT_CLASS_NOPROPS(TKvCNChannelFilter, TKvChannelFilter)
KV_IMPLEMENT_CLASS(TKvPID0004ChannelFilter, TKvChannelFilter)
std::span<const TKvPropInfo> TKvPID0004ChannelFilter::OwnProperties() {
  using M = TKvPID0004ChannelFilter;
  static constexpr TKvPropInfo props[] = {KvProp<&M::ErrorExpectedCount>("ErrorExpectedCount", 0)};
  return props;
}
KV_IMPLEMENT_CLASS_NOPROPS(TKvAutoDetectChannelFilter, TKvChannelFilter)
KV_IMPLEMENT_CLASS_NOPROPS(TKvAutoDetectModemChannelFilter, TKvChannelFilter)
KV_IMPLEMENT_CLASS(TKvSMSChannelFilter, TKvChannelFilter)
std::span<const TKvPropInfo> TKvSMSChannelFilter::OwnProperties() {
  using M = TKvSMSChannelFilter;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::From>("From", "")};
  return props;
}
KV_IMPLEMENT_CLASS(TKvAutSoftChannelFilter, TKvChannelFilter)
std::span<const TKvPropInfo> TKvAutSoftChannelFilter::OwnProperties() {
  using M = TKvAutSoftChannelFilter;
  static constexpr TKvPropInfo props[] = {KvStrProp<&M::From>("From", "")};
  return props;
}
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID002AChannelFilter, TKvChannelFilter)
KV_IMPLEMENT_CLASS_NOPROPS(TKvPID0011EventDrivenChannelFilter, TKvChannelFilter)

namespace {

constexpr uint32_t kTrace = 0x01030000;
constexpr uint32_t kDump = 0x01020000;

using platform::TMemoryStream;
using platform::TSeekOrigin;

const uint8_t* Bytes(TMemoryStream& s) { return s.Memory(); }
int64_t Size(TMemoryStream& s) { return s.Size(); }

void Append(TMemoryStream& dst, const uint8_t* p, int64_t n) {
  if (n <= 0) return;
  std::vector<uint8_t> copy(p, p + n);  // the source may live in dst
  dst.Seek(0, TSeekOrigin::soEnd);
  dst.WriteBuffer(copy.data(), static_cast<int32_t>(copy.size()));
}

void AppendAll(TMemoryStream& dst, TMemoryStream& src) { Append(dst, Bytes(src), Size(src)); }

// Replaces the content by n bytes from p; position 0.
void SetContent(TMemoryStream& dst, const uint8_t* p, int64_t n) {
  std::vector<uint8_t> copy;
  if (n > 0) copy.assign(p, p + n);
  dst.Clear();
  if (!copy.empty()) dst.WriteBuffer(copy.data(), static_cast<int32_t>(copy.size()));
  dst.SetPosition(0);
}

// Keeps at most the last `keep` bytes once the collection is over the bound.
void Bound(TMemoryStream& s, int64_t keep, const char* who) {
  if (Size(s) <= kFilterMaxCollected) return;
  DebugLogFmt(kTrace, "%s: collection over %d bytes dropped", who, static_cast<int32_t>(kFilterMaxCollected));
  keep = std::clamp<int64_t>(keep, 0, Size(s));
  DeleteBytes(s, 0, Size(s) - keep);
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool Contains(const std::string& upperText, const char* what) { return upperText.find(what) != std::string::npos; }

// Searches for seq in data; every byte but the last is compared exactly, the
// last by `lastMatches`. The offset of the first match, -1 when none.
template <class F>
int64_t FindSequence(const uint8_t* data, int64_t size, const uint8_t* seq, int64_t len, F lastMatches) {
  if (len <= 0) return -1;
  for (int64_t i = 0; i + len <= size; ++i) {
    bool ok = true;
    for (int64_t k = 0; k + 1 < len && ok; ++k) ok = data[i + k] == seq[k];
    if (ok && lastMatches(data[i + len - 1], seq[len - 1])) return i;
  }
  return -1;
}

}  // namespace

void DeleteBytes(TMemoryStream& stream, int64_t offset, int64_t count) {
  if (count <= 0) return;
  const int64_t size = stream.Size();
  if (count >= size) {
    stream.Clear();
    return;
  }
  offset = std::clamp<int64_t>(offset, 0, size);
  count = std::min(count, size - offset);
  uint8_t* m = stream.Memory();
  std::memmove(m + offset, m + offset + count, static_cast<size_t>(size - offset - count));
  stream.SetSize(size - count);
  if (stream.Position() > stream.Size()) stream.SetPosition(stream.Size());
}

// ---- Base ----------------------------------------------------------------------

TKvChannelFilter::TKvChannelFilter()
    : FValidPacket(std::make_unique<TKvMemoryStream>()), FFilterPacket(std::make_unique<TKvMemoryStream>()) {}

TKvChannelFilter::~TKvChannelFilter() = default;

uint32_t TKvChannelFilter::FilterChannel(TMemoryStream*, bool& done, TKvChannelType, bool& cont) {
  done = true;
  cont = false;
  return platform::E_FAIL;
}

uint32_t TKvChannelFilter::ResetFilter() {
  FFilterPacket->Clear();
  FValidPacket->SetPosition(0);
  return S_CN_RESULT_CHANNEL_FILTER;
}

bool TKvChannelFilter::CheckSum(bool isError) {
  bool valid = true;
  FValidPacket->SetPosition(0);
  if (OnCalculateCheckSum) OnCalculateCheckSum(*this, *FValidPacket, valid, isError);
  FValidPacket->SetPosition(0);
  return valid;
}

// ---- CorvaneNetwork frame --------------------------------------------------------

TKvCNChannelFilter::TKvCNChannelFilter() : FOverflow(std::make_unique<TKvMemoryStream>()) {}
TKvCNChannelFilter::~TKvCNChannelFilter() = default;

void TKvCNChannelFilter::IdentifyPotentialSOF(TMemoryStream& stream) {
  TKvMemoryStream& fp = *FFilterPacket;
  if (fp.Size() > 0) {
    StartPos = 0;
    AppendAll(fp, stream);
    return;
  }
  const uint8_t* b = Bytes(stream);
  const int64_t n = Size(stream);
  for (int64_t p = 0; p < n; ++p) {
    if (b[p] != 0xDE) continue;
    if (p >= 3 && ChannelType == TKvChannelType::ctChannelModem && !(b[p - 2] == 0xFF && b[p - 1] == 0xFF)) continue;
    StartPos = static_cast<int32_t>(p);
    Append(fp, b + p, n - p);
    return;
  }
  FOverflow->Clear();
  fp.Clear();
  ExpectedCount = 0;
  DebugLog(kTrace, "TKvCNChannelFilter.IdentifyPotentialSOF. SOF NOT DETECTED");
}

void TKvCNChannelFilter::ReadHeader(TMemoryStream& stream) {
  ExpectedCount = 0;
  IdentifyPotentialSOF(stream);
  TKvMemoryStream& fp = *FFilterPacket;
  if (fp.Size() >= 7) {
    const uint8_t* h = fp.Memory();
    const uint16_t len = Word(h + 3);
    DebugLogFmt(kTrace, "FilterChannel: Header (SOF: %0.2x; PID: %0.4x; LEN: %d; SRL: %0.2x; DSL: %0.2x), ", h[0],
                Word(h + 1), len, h[5], h[6]);
    ExpectedCount = len;
    DebugLogFmt(kTrace, "TKvCNChannelFilter.FilterChannel. Expected count updated to %d", ExpectedCount);
    // Beyond the largest frame, or shorter than the smallest: a false start.
    if (len > FrameMaxSize || len < kCNFrameMinSize) {
      ExpectedCount = 0;
      DebugLog(kTrace, "TKvCNChannelFilter.FilterChannel. FALSE START");
      SetContent(*FOverflow, fp.Memory() + 4, fp.Size() - 4);
      fp.Clear();
    }
  }
  fp.Seek(0, TSeekOrigin::soEnd);
}

uint32_t TKvCNChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType, bool& cont) {
  uint32_t result = E_CN_RESULT_CHANNEL_FILTER;
  done = true;
  cont = false;
  TKvMemoryStream& fp = *FFilterPacket;
  DebugLogFmt(kTrace, "TKvCNChannelFilter.FilterChannel.Enter, fExpectedCount: %d; fFilterPacket.Size: %d",
              ExpectedCount, static_cast<int32_t>(fp.Size()));
  if (!stream) {
    DebugLog(kTrace, "TKvCNChannelFilter.FilterChannel: Unsupported ChannelType");
    return result;
  }
  stream->SetPosition(0);
  ReadHeader(*stream);
  if (ExpectedCount > 0 && fp.Size() >= ExpectedCount) {
    SetContent(*FValidPacket, fp.Memory(), ExpectedCount);
    SetContent(*FOverflow, fp.Memory() + ExpectedCount, fp.Size() - ExpectedCount);
    fp.Clear();
    ExpectedCount = 0;
    StartPos = -1;
    CheckSum(false);  // the frame reader checks the CRC
    result = S_CN_RESULT_CHANNEL_FILTER;
    DebugLog(kTrace, "TKvCNChannelFilter.FilterChannel: Packet completed");
  }
  if (FOverflow->Size() > 0) {
    SetContent(*stream, FOverflow->Memory(), FOverflow->Size());
    FOverflow->Clear();
    done = false;
  }
  Bound(fp, 0, "TKvCNChannelFilter.FilterChannel");
  DebugLogFmt(kTrace, "TKvCNChannelFilter.FilterChannel.Leave, fExpectedCount: %d; fFilterPacket.Size: %d",
              ExpectedCount, static_cast<int32_t>(fp.Size()));
  return result;
}

// ---- Legacy panel ------------------------------------------------------------------

TKvPID0004ChannelFilter::TKvPID0004ChannelFilter()
    : FValidStartSequence(std::make_unique<TKvMemoryStream>()), FErrorSequence(std::make_unique<TKvMemoryStream>()) {}
TKvPID0004ChannelFilter::~TKvPID0004ChannelFilter() = default;

uint32_t TKvPID0004ChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType channelType,
                                                bool& cont) {
  done = true;
  cont = false;
  if (!stream) return E_CN_RESULT_CHANNEL_FILTER;
  switch (channelType) {
    case TKvChannelType::ctChannelSerial:
      DebugLog(kTrace, "TKvChannelFilter.FilterChannel: ChannelType <> ctChannelModem, passing packet to PID");
      SetContent(*FValidPacket, stream->Memory(), stream->Size());
      return S_CN_RESULT_CHANNEL_FILTER;
    case TKvChannelType::ctChannelModem:
      DebugLogFmt(kTrace, "TKvChannelFilter.FilterChannel: ChannelType = ctChannelModem, fExpectedCount = %d",
                  ExpectedCount);
      if (ExpectedCount == 0 && OnChannelFilterGetStartSequence) OnChannelFilterGetStartSequence(*this);
      return ModemFilter(*stream);
    default:
      DebugLog(kTrace, "TKvChannelFilter.FilterChannel: Unsupported ChannelType");
      return E_CN_RESULT_CHANNEL_FILTER;
  }
}

uint32_t TKvPID0004ChannelFilter::ModemFilter(TMemoryStream& stream) {
  if (ExpectedCount == 0) return E_CN_RESULT_CHANNEL_FILTER;
  TKvMemoryStream& fp = *FFilterPacket;
  TKvMemoryStream& s = *FValidStartSequence;
  TKvMemoryStream& e = *FErrorSequence;
  AppendAll(fp, stream);
  DebugLogFmt(kTrace, "TKvPID0004ChannelFilter.ModemFilter: ExpectedCount = %d", ExpectedCount);
  const int64_t keep = std::max(s.Size(), e.Size());
  if (s.Size() == 0 || fp.Size() < s.Size()) {
    Bound(fp, keep, "TKvPID0004ChannelFilter.ModemFilter");
    return E_CN_RESULT_CHANNEL_FILTER;
  }
  if (StartPos >= 0) {
    DebugLogFmt(kTrace, "TKvPID0004ChannelFilter.ModemFilter: fStartPos = %d", StartPos);
  } else {
    const int64_t i = FindSequence(fp.Memory(), fp.Size(), s.Memory(), s.Size(), [](uint8_t b, uint8_t last) {
      const int lo = last & 0xF0;
      return b >= lo && b <= lo + 7;
    });
    if (i >= 0) {
      StartPos = static_cast<int32_t>(i);
      DebugLogFmt(kTrace, "TKvPID0004ChannelFilter.ModemFilter: Packet Start found: fStartPos = %d", StartPos);
    } else {
      const int64_t j = FindSequence(fp.Memory(), fp.Size(), e.Memory(), e.Size(),
                                     [](uint8_t b, uint8_t last) { return b == last; });
      if (j < 0) {
        Bound(fp, keep, "TKvPID0004ChannelFilter.ModemFilter");
        return E_CN_RESULT_CHANNEL_FILTER;
      }
      StartPos = static_cast<int32_t>(j);
      ExpectedCount = ErrorExpectedCount;
      DebugLogFmt(kTrace, "TKvPID0004ChannelFilter.ModemFilter: CMD ERROR found: fStartPos = %d", StartPos);
      return PacketFound(ExpectedCount + 2, true);
    }
  }
  return PacketFound(static_cast<int32_t>(s.Size()) + ExpectedCount - 1, false);
}

uint32_t TKvPID0004ChannelFilter::PacketFound(int32_t count, bool isError) {
  TKvMemoryStream& fp = *FFilterPacket;
  if (count < 0 || fp.Size() < static_cast<int64_t>(StartPos) + count) {
    // A packet longer than any collection can hold never completes: drop it.
    if (static_cast<int64_t>(count) > kFilterMaxCollected || fp.Size() > kFilterMaxCollected) {
      fp.Clear();
      ExpectedCount = 0;
      StartPos = -1;
    }
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
  const int64_t from = static_cast<int64_t>(StartPos) + FValidStartSequence->Size() - 1;
  const int64_t n = std::clamp<int64_t>(std::min<int64_t>(ExpectedCount, fp.Size() - from), 0, fp.Size());
  SetContent(*FValidPacket, fp.Memory() + std::clamp<int64_t>(from, 0, fp.Size()), n);
  DebugLogFmt(kTrace, "TKvPID0004ChannelFilter.PacketFound: fExpectedCount = %d", count);
  const bool valid = CheckSum(isError);
  fp.Clear();
  ExpectedCount = 0;
  StartPos = -1;
  if (valid) return S_CN_RESULT_CHANNEL_FILTER;
  DebugLog(kTrace, "TKvPID0004ChannelFilter.PacketFound: False start, fFilterPacket cleared");
  FValidPacket->Clear();
  return S_CN_RESULT_CHANNEL_MORE_DATA;
}

uint32_t TKvPID0004ChannelFilter::ResetFilter() {
  ExpectedCount = 0;
  StartPos = -1;
  return TKvChannelFilter::ResetFilter();
}

// ---- Detection on a direct link ------------------------------------------------------------

uint32_t TKvAutoDetectChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType, bool& cont) {
  done = true;
  cont = false;
  ExpectedCount = 37;
  if (!stream) return E_CN_RESULT_CHANNEL_FILTER;
  TKvMemoryStream& fp = *FFilterPacket;
  if (!Started) {
    const uint8_t* b = stream->Memory();
    const int64_t n = stream->Size();
    const uint8_t* hit = static_cast<const uint8_t*>(n > 0 ? std::memchr(b, 0x72, static_cast<size_t>(n)) : nullptr);
    if (hit) {
      Started = true;
      Append(fp, hit, n - (hit - b));
    }
  } else {
    AppendAll(fp, *stream);
  }
  if (fp.Size() < 37) return S_CN_RESULT_CHANNEL_MORE_DATA;
  SetContent(*FValidPacket, fp.Memory(), 37);
  CheckSum(false);
  DebugLog(kTrace, "TKvCNChannelFilter.FilterChannel, PACKET COMPLETED");
  fp.Clear();
  ExpectedCount = 0;
  StartPos = -1;
  return S_CN_RESULT_CHANNEL_FILTER;
}

uint32_t TKvAutoDetectChannelFilter::ResetFilter() { return platform::E_FAIL; }

// ---- Detection over a modem --------------------------------------------------------------------

TKvAutoDetectModemChannelFilter::TKvAutoDetectModemChannelFilter()
    : FCNPacket(std::make_unique<TKvMemoryStream>()), FEDPacket(std::make_unique<TKvMemoryStream>()) {}
TKvAutoDetectModemChannelFilter::~TKvAutoDetectModemChannelFilter() = default;

uint32_t TKvAutoDetectModemChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType,
                                                        bool& cont) {
  done = true;
  cont = false;
  if (!stream) return E_CN_RESULT_CHANNEL_FILTER;
  uint32_t r = StackPID0004(*stream);
  if (r != S_CN_RESULT_CHANNEL_FILTER) r = StackCorvaneNetwork(*stream);
  if (r != S_CN_RESULT_CHANNEL_FILTER) r = StackEventDrivenProtocol(*stream);
  return r;
}

uint32_t TKvAutoDetectModemChannelFilter::ResetFilter() { return platform::E_FAIL; }

uint32_t TKvAutoDetectModemChannelFilter::StackPID0004(TMemoryStream& stream) {
  static const uint8_t kStart[3] = {0xFF, 0xFF, 0x00};
  ExpectedCount = 37;
  TKvMemoryStream& fp = *FFilterPacket;
  AppendAll(fp, stream);
  DebugLogFmt(kTrace, "TKvAutoDetectModemChannelFilter.FilterChannel: ExpectedCount = %d", ExpectedCount);
  if (fp.Size() < 3) return S_CN_RESULT_CHANNEL_MORE_DATA;
  const int64_t i =
      FindSequence(fp.Memory(), fp.Size(), kStart, 3, [](uint8_t b, uint8_t last) { return (b >> 4) == last; });
  if (i < 0) {
    Bound(fp, 2, "TKvAutoDetectModemChannelFilter.StackPID0004");
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
  StartPos = static_cast<int32_t>(i);
  DebugLogFmt(kTrace, "TKvAutoDetectModemChannelFilter.FilterChannel: Packet Start found: fStartPos = %d", StartPos);
  return PacketFound(3 + 37 - 1, false);
}

uint32_t TKvAutoDetectModemChannelFilter::PacketFound(int32_t count, bool isError) {
  TKvMemoryStream& fp = *FFilterPacket;
  if (fp.Size() < static_cast<int64_t>(StartPos) + count) {
    Bound(fp, 0, "TKvAutoDetectModemChannelFilter.PacketFound");
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
  SetContent(*FValidPacket, fp.Memory() + StartPos + 2, ExpectedCount);
  DebugLogFmt(kTrace, "TKvAutoDetectModemChannelFilter.PacketFound: fExpectedCount = %d", count);
  const bool valid = CheckSum(isError);
  fp.Clear();
  ExpectedCount = 0;
  StartPos = -1;
  if (valid) return S_CN_RESULT_CHANNEL_FILTER;
  DebugLog(kTrace, "TKvAutoDetectModemChannelFilter.PacketFound: False start, fFilterPacket cleared");
  FValidPacket->Clear();
  return S_CN_RESULT_CHANNEL_MORE_DATA;
}

uint32_t TKvAutoDetectModemChannelFilter::StackCorvaneNetwork(TMemoryStream& stream) {
  try {
    TKvMemoryStream& c = *FCNPacket;
    AppendAll(c, stream);
    if (c.Size() > kFilterMaxCollected) {
      c.Clear();
      FCNCandidate = -1;
      return S_CN_RESULT_CHANNEL_MORE_DATA;
    }
    const uint8_t* b = c.Memory();
    const int64_t n = c.Size();
    // A candidate counts as soon as its whole frame is collected.
    auto validAt = [&](int64_t p) {
      if (p + 7 > n || b[p] != 0xDE) return false;
      const uint16_t len = Word(b + p + 3);
      if (len < kCNFrameMinSize || p + len > n) return false;
      return CalcCRC16(b, static_cast<int32_t>(p), len - 2, 0xFFFF) == Word(b + p + len - 2);
    };
    if (FCNCandidate >= 0 && !validAt(FCNCandidate)) FCNCandidate = -1;
    for (int64_t p = 0; FCNCandidate < 0 && n - p >= 7; ++p)
      if (validAt(p)) FCNCandidate = p;
    if (FCNCandidate < 0) return S_CN_RESULT_CHANNEL_MORE_DATA;
    const int64_t p = FCNCandidate;
    const uint16_t len = Word(b + p + 3);
    if (Word(b + p + 1) != 0x000F) return S_CN_RESULT_CHANNEL_MORE_DATA;
    if (len <= 12)
      SetContent(*FValidPacket, b + p, len);
    else
      SetContent(*FValidPacket, b + p + 10, len - 12);
    c.Clear();
    FCNCandidate = -1;
    ExpectedCount = 0;
    StartPos = -1;
    return S_CN_RESULT_CHANNEL_FILTER;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvAutoDetectModemChannelFilter.StackCorvaneNetwork");
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
}

uint32_t TKvAutoDetectModemChannelFilter::StackEventDrivenProtocol(TMemoryStream& stream) {
  try {
    TKvMemoryStream& c = *FEDPacket;
    AppendAll(c, stream);
    Bound(c, 0, "TKvAutoDetectModemChannelFilter.StackEventDrivenProtocol");
    if (c.Size() == 0) return S_CN_RESULT_CHANNEL_MORE_DATA;
    c.SetPosition(0);
    const uint8_t first = c.ReadByte();
    if (first == 0xDD) {
      if (c.ReadVarWord() != 0x11 || c.Size() - c.Position() < 2) return S_CN_RESULT_CHANNEL_MORE_DATA;
      const uint16_t total = c.ReadWord();
      if (c.Size() < total) return S_CN_RESULT_CHANNEL_MORE_DATA;
      c.ReadWord();
      c.ReadByte();
      c.ReadByte();
      c.ReadByte();
      c.ReadVarWord();
      c.ReadVarWord();
      const uint16_t third = c.ReadVarWord();
      const int64_t from = c.Position() - 1;
      if (from < 0 || from > total) return S_CN_RESULT_CHANNEL_MORE_DATA;
      SetContent(*FValidPacket, c.Memory() + from, total - from);
      if (third == 0x0F) {
        TKvMemoryStream& v = *FValidPacket;
        v.SetPosition(0);
        v.ReadVarWord();
        v.ReadByte();
        DeleteBytes(v, 0, v.Position());
        v.SetPosition(0);
        if (v.Size() > 1 && v.ReadVarWord() == 6) {
          v.ReadVarWord();
          if (v.ReadByte() == 0) {
            v.SetPosition(0);
            c.Clear();
            ExpectedCount = 0;
            StartPos = -1;
            return S_CN_RESULT_CHANNEL_FILTER;
          }
        }
        v.SetPosition(0);
      }
      return S_CN_RESULT_CHANNEL_MORE_DATA;
    }
    if (first == 0x72 && c.Size() == 37) {
      SetContent(*FValidPacket, c.Memory(), 37);
      return S_CN_RESULT_CHANNEL_FILTER;
    }
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvAutoDetectModemChannelFilter.StackEventDrivenProtocol");
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
}

// ---- SMS over a GSM modem --------------------------------------------------------------------------

TKvSMSChannelFilter::TKvSMSChannelFilter() : FSmsStream(std::make_unique<TKvMemoryStream>()) {}
TKvSMSChannelFilter::~TKvSMSChannelFilter() = default;

uint32_t TKvSMSChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType, bool& cont) {
  done = true;
  cont = false;
  DebugLog(kTrace, "TKvSMSChannelFilter.FilterChannel.Enter");
  if (!stream) {
    DebugLog(kTrace, "TKvSMSChannelFilter.FilterChannel: Unsupported ChannelType");
    return platform::E_FAIL;
  }
  FValidPacket->Clear();
  TKvMemoryStream& sms = *FSmsStream;
  DebugLogFmt(kTrace, "TKvSMSChannelFilter.FilterChannel: smsStream.Size = %d", static_cast<int32_t>(sms.Size()));
  AppendAll(sms, *stream);
  // A modem that never ends its line: keep the latest output only.
  Bound(sms, 4096, "TKvSMSChannelFilter.FilterChannel");
  SetContent(*stream, sms.Memory(), sms.Size());
  DebugLogStream(kDump, stream, "SMS PACKET");
  const std::string text(reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size()));
  const uint32_t result = ParseSerialInput(text);
  if (result != S_CN_RESULT_CHANNEL_FILTER && result != S_CN_RESULT_CHANNEL_MORE_DATA) sms.Clear();
  return result;
}

uint32_t TKvSMSChannelFilter::ResetFilter() {
  ExpectedCount = 0;
  StartPos = -1;
  FSmsStream->Clear();
  return TKvChannelFilter::ResetFilter();
}

uint32_t TKvSMSChannelFilter::ParseSerialInput(const std::string& text) {
  uint32_t result = ClassifyModemAnswer(text);
  if (result != S_CN_RESULT_CHANNEL_FILTER && result != S_CN_MODEM_OTHER) return result;
  if (text.compare(0, 2, "\r\n") != 0) return result;
  const std::string rest = text.substr(2);
  const std::string up = Upper(rest);
  const size_t cmt = up.find("CMT: \"");
  if (cmt != std::string::npos) {
    // 1-based: From = characters from p + 6, c - 9 of them (c: the first ',')
    // with the tag at the start; output kept in front of the tag moves both.
    const size_t p = cmt + 1;
    const size_t comma = rest.find(',', cmt);
    const int64_t c = comma == std::string::npos ? 0 : static_cast<int64_t>(comma) + 1;
    const int64_t count = c - 9 - (static_cast<int64_t>(cmt) - 1);
    const size_t start = p + 6 - 1;
    From = count > 0 && start < rest.size() ? rest.substr(start, static_cast<size_t>(count)) : std::string();
  }
  const size_t h6 = up.find("H6.");
  if (h6 == std::string::npos) {
    DebugLog(kTrace,
             "TKvSMSChannelFilter.ParseSerialInput: Result = S_CN_RESULT_CHANNEL_MORE_DATA - H6. header not found");
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
  const std::string body = rest.substr(h6);
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) {
    DebugLog(kTrace, "TKvSMSChannelFilter.ParseSerialInput: Result = S_CN_RESULT_CHANNEL_MORE_DATA EOF not found");
    return S_CN_RESULT_CHANNEL_MORE_DATA;
  }
  const std::string packet = body.substr(0, body.size() - 2);
  SetContent(*FValidPacket, reinterpret_cast<const uint8_t*>(packet.data()), static_cast<int64_t>(packet.size()));
  FSmsStream->Clear();
  DebugLogFmt(kTrace, "TKvSMSChannelFilter.ParseSerialInput: Packet completed %s", packet);
  return result;
}

uint32_t TKvSMSChannelFilter::ClassifyModemAnswer(const std::string& text) {
  struct TRule {
    const char* a;
    const char* b;
    const char* c;
    uint32_t code;
  };
  static const TRule kRules[] = {
      {"+CMT:", nullptr, nullptr, 0x05000400},
      {"+CPIN: READY", nullptr, nullptr, 0x05000400},
      {"CMGS:", nullptr, nullptr, 0x05000302},
      {"+CMS ERROR: 105", nullptr, nullptr, 0x85000303},
      {"+CMS ERROR: 300", nullptr, nullptr, 0x85000304},
      {"+CMS ERROR: 301", nullptr, nullptr, 0x85000305},
      {"+CMS ERROR: 305", nullptr, nullptr, 0x85000306},
      {"+CMS ERROR: 310", "+CME ERROR: 10", "^SIMST:255", 0x85000307},
      {"+CMS ERROR: 311", "+CME ERROR: 11", nullptr, 0x05000304},
      {"+CMS ERROR: 312", "+CME ERROR: 5", nullptr, 0x8500030B},
      {"+CMS ERROR: 313", "+CME ERROR: 13", nullptr, 0x85000308},
      {"+CMS ERROR: 314", "+CME ERROR: 14", nullptr, 0x85000309},
      {"+CMS ERROR: 315", "+CME ERROR: 15", nullptr, 0x8500030A},
      {"+CMS ERROR: 320", "+CME ERROR: 23", nullptr, 0x8500030C},
      {"+CMS ERROR: 321", "+CME ERROR: 21", nullptr, 0x8500030D},
      {"+CMS ERROR: 322", "+CME ERROR: 20", nullptr, 0x8500030E},
      {"+CMS ERROR: 330", nullptr, nullptr, 0x8500030F},
      {"+CMS ERROR: 331", "+CME ERROR: 30", nullptr, 0x85000310},
      {"+CMS ERROR: 332", "+CME ERROR: 31", nullptr, 0x85000311},
      {"+CMS ERROR: 500", nullptr, nullptr, 0x85000312},
      {"+CME ERROR: 16", nullptr, nullptr, 0x85000314},
      {">", nullptr, nullptr, 0x05000301},
      {"+CSQ:", nullptr, nullptr, 0x05000305},
      {"+CPIN: SIM PIN", nullptr, nullptr, 0x05000304},
      {"OK", nullptr, nullptr, 0x05000303},
      {"^RSSI", "CMTI", nullptr, 0x85000316},
  };
  const std::string up = Upper(text);
  for (const TRule& r : kRules)
    if (Contains(up, r.a) || (r.b && Contains(up, r.b)) || (r.c && Contains(up, r.c))) return r.code;
  return S_CN_MODEM_OTHER;
}

// ---- AutSoft ----------------------------------------------------------------------------------

uint32_t TKvAutSoftChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType channelType,
                                                bool& cont) {
  done = true;
  cont = false;
  if (!stream) return E_CN_RESULT_CHANNEL_FILTER;
  if (channelType != TKvChannelType::ctChannelSerial) {
    DebugLog(kTrace, "TKvAutSoftChannelFilter.FilterChannel: Unsupported ChannelType");
    return E_CN_RESULT_CHANNEL_FILTER;
  }
  DebugLog(kTrace, "TKvAutSoftChannelFilter.FilterChannel: ChannelType = ctChannelSerial, passing packet to Stack");
  SetContent(*FValidPacket, stream->Memory(), stream->Size());
  return S_CN_RESULT_CHANNEL_FILTER;
}

uint32_t TKvAutSoftChannelFilter::ResetFilter() {
  ExpectedCount = 0;
  StartPos = -1;
  return TKvChannelFilter::ResetFilter();
}

// ---- Central-station frame ----------------------------------------------------------------------

TKvPID002AChannelFilter::TKvPID002AChannelFilter() : FCollected(std::make_unique<TKvMemoryStream>()) {}
TKvPID002AChannelFilter::~TKvPID002AChannelFilter() = default;

uint32_t TKvPID002AChannelFilter::FilterChannel(TMemoryStream* stream, bool& done, TKvChannelType, bool& cont) {
  done = true;
  cont = false;
  uint32_t result = S_CN_RESULT_CHANNEL_MORE_DATA;
  if (!stream) return result;
  DebugLog(kTrace, "TKvPID002AChannelFilter.FilterChannel: passing packet to PID");
  FValidPacket->Clear();
  TKvMemoryStream& c = *FCollected;
  AppendAll(c, *stream);
  if (c.Size() >= 7) {
    const uint8_t* b = c.Memory();
    ExpectedLength = static_cast<uint32_t>(b[3]) | (static_cast<uint32_t>(b[4]) << 8) |
                     (static_cast<uint32_t>(b[5]) << 16) | (static_cast<uint32_t>(b[6]) << 24);
  }
  // A length no collection may reach can never complete: drop the bytes.
  if (ExpectedLength > kFilterMaxCollected || c.Size() > kFilterMaxCollected) {
    DebugLogFmt(kTrace, "TKvPID002AChannelFilter.FilterChannel: length %u refused", ExpectedLength);
    ExpectedLength = 0;
    c.Clear();
    return E_CN_RESULT_CHANNEL_FILTER;
  }
  if (ExpectedLength > 0 && c.Size() >= ExpectedLength) {
    SetContent(*FValidPacket, c.Memory(), c.Size());
    ExpectedLength = 0;
    c.Clear();
    result = S_CN_RESULT_CHANNEL_FILTER;
  }
  return result;
}

uint32_t TKvPID002AChannelFilter::ResetFilter() {
  ExpectedLength = 0;
  FCollected->Clear();
  return TKvChannelFilter::ResetFilter();
}

// ---- Event-driven frame -----------------------------------------------------------------------------

TKvPID0011EventDrivenChannelFilter::TKvPID0011EventDrivenChannelFilter()
    : FCollected(std::make_unique<TKvMemoryStream>()) {}
TKvPID0011EventDrivenChannelFilter::~TKvPID0011EventDrivenChannelFilter() = default;

namespace {
// Header of an event-driven frame at the start of `c`: its length L and the
// header size, or false when the header is not complete (or not one).
bool EventDrivenHeader(TKvMemoryStream& c, uint16_t& pid, int64_t& headerSize, uint16_t& length) {
  const int64_t n = c.Size();
  if (n < 1 || c.Memory()[0] != 0xDD) return false;
  if (n < 2) return false;
  const uint8_t b1 = c.Memory()[1];
  int64_t pos = 2;
  if (b1 < 0x80) {
    pid = b1;
  } else {
    if (n < 3) return false;
    pid = static_cast<uint16_t>(((b1 & 0x7F) << 8) | c.Memory()[2]);
    pos = 3;
  }
  if (n < pos + 2) return false;
  length = Word(c.Memory() + pos);
  headerSize = pos + 2;
  return true;
}
}  // namespace

bool TKvPID0011EventDrivenChannelFilter::DetectNoCarrier() {
  bool found = false;
  const uint8_t* b = FCollected->Memory();
  for (int64_t i = 0; i < FCollected->Size(); ++i) {
    if (b[i] >= 0x20) {
      if (CarrierText.size() < 64) CarrierText.push_back(static_cast<char>(b[i]));
      if (CarrierText == "NO CARRIER") found = true;
    } else {
      CarrierText.clear();
    }
  }
  return found;
}

int64_t TKvPID0011EventDrivenChannelFilter::Resynchronize() {
  TKvMemoryStream& c = *FCollected;
  int64_t count = 0;
  while (c.Size() > 0) {
    if (c.Memory()[0] != 0xDD) {
      DeleteBytes(c, 0, 1);
      ++count;
      continue;
    }
    if (c.Size() < 2) break;
    const uint8_t b1 = c.Memory()[1];
    if (b1 >= 0x80 && c.Size() < 3) break;
    const uint16_t pid = b1 < 0x80 ? b1 : static_cast<uint16_t>(((b1 & 0x7F) << 8) | c.Memory()[2]);
    if (pid == 0) break;
    if (pid != 0x11) {
      DeleteBytes(c, 0, 1);
      ++count;
      continue;
    }
    const int64_t header = (b1 < 0x80 ? 2 : 3) + 2;
    if (c.Size() < header) break;  // the length is not there yet
    const uint16_t length = Word(c.Memory() + header - 2);
    if (length < header) {  // shorter than its own header: never a frame
      DeleteBytes(c, 0, 1);
      ++count;
      continue;
    }
    int32_t maxLength = length;
    if (OnValidPacketLength) OnValidPacketLength(*this, length, maxLength);
    if (maxLength < length) {
      DeleteBytes(c, 0, header);
      count += header;
      break;
    }
    if (c.Size() < length) break;
    SetContent(*FValidPacket, c.Memory(), length);
    if (CheckSum(false)) break;
    DeleteBytes(c, 0, length);
    count += length;
  }
  c.SetPosition(0);
  FValidPacket->Clear();
  return count;
}

int32_t TKvPID0011EventDrivenChannelFilter::CompleteFrameLength() {
  uint16_t pid = 0;
  int64_t header = 0;
  uint16_t length = 0;
  if (!EventDrivenHeader(*FCollected, pid, header, length) || pid != 0x11 || length < header) return -1;
  return FCollected->Size() >= length ? length : -1;
}

uint32_t TKvPID0011EventDrivenChannelFilter::FilterChannel(TMemoryStream* stream, bool& done,
                                                           TKvChannelType channelType, bool& cont) {
  done = true;
  cont = false;
  if (channelType != TKvChannelType::ctChannelSerial && channelType != TKvChannelType::ctChannelModem)
    return platform::E_FAIL;
  uint32_t result = S_CN_RESULT_CHANNEL_MORE_DATA;
  FValidPacket->Clear();
  FFilterPacket->Clear();
  DebugLog(kTrace, "TKvPID0011EventDrivenChannelFilter.FilterChannel.Enter");
  if (stream) {
    TKvMemoryStream& c = *FCollected;
    if (AppendInput) AppendAll(c, *stream);
    if (channelType == TKvChannelType::ctChannelModem && DetectNoCarrier() && OnChannelInvalidData)
      OnChannelInvalidData(*this);
    const int64_t dropped = Resynchronize();
    if (dropped > 0) DeleteBytes(*stream, 0, dropped);
    const int32_t length = CompleteFrameLength();
    if (length > 0) {
      SetContent(*FFilterPacket, c.Memory(), length);
      result = S_CN_RESULT_CHANNEL_FILTER;
      DebugLogFmt(kTrace, "TKvPID0011EventDrivenChannelFilter.FilterChannel, fFilterPacket.Size: %d", length);
      AppendInput = true;
      DeleteBytes(c, 0, length);
      SetContent(*FValidPacket, FFilterPacket->Memory(), FFilterPacket->Size());
      CheckSum(false);
      if (CompleteFrameLength() > 0) {
        AppendInput = false;
        done = false;
      } else if (c.Size() > 0) {
        cont = true;
      }
    } else {
      AppendInput = true;
    }
    if (done) Bound(c, 0, "TKvPID0011EventDrivenChannelFilter.FilterChannel");
  }
  DebugLog(kTrace, "TKvPID0011EventDrivenChannelFilter.FilterChannel.Leave");
  return result;
}

uint32_t TKvPID0011EventDrivenChannelFilter::ResetFilter() {
  AppendInput = true;
  FFilterPacket->Clear();
  FCollected->Clear();
  return TKvChannelFilter::ResetFilter();
}

}  // namespace netmoor
