#include "ostrel/firmware/protocol.h"

#include <cstring>
#include <mutex>
#include <new>

#include "netmoor/core/crc16.h"
#include "ostrel/firmware/productinfo.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

// ---- TComBuffer ---------------------------------------------------------------

void TComBuffer::Append(const platform::TCustomMemoryStream& other) {
  try {
    const int64_t add = const_cast<platform::TCustomMemoryStream&>(other).Size();
    if (add <= 0) return;
    const int64_t old = Size();
    // Copied first: other may be this buffer.
    std::vector<uint8_t> bytes(other.Memory(), other.Memory() + add);
    SetSize(old + add);
    std::memcpy(Memory() + old, bytes.data(), static_cast<size_t>(add));
  } catch (...) {
    throw platform::Exception("Communication buffer concatenation error");
  }
}

void TComBuffer::Reset(int64_t size, uint8_t fill) {
  SetSize(size < 0 ? 0 : size);
  Fill(fill);
}

// ---- Checksums ------------------------------------------------------------------

uint8_t Sum8(const uint8_t* data, int32_t count) {
  uint8_t sum = 0;
  if (!data) return 0;
  for (int32_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

bool VerifySum8(const uint8_t* data, int32_t count) {
  if (!data || count < 0) return false;
  return Sum8(data, count) == data[count];
}

uint8_t Crc8(const uint8_t* data, int32_t count) {
  uint8_t r = 0;
  if (!data) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t d = static_cast<uint8_t>(data[i] ^ 0x55);
    for (int bit = 0; bit < 8; ++bit) {
      r = static_cast<uint8_t>(r ^ d);
      r = (r & 1) ? static_cast<uint8_t>((r >> 1) ^ 0x8C) : static_cast<uint8_t>(r >> 1);
    }
  }
  return r;
}

uint16_t Crc16(const uint8_t* data, int32_t count) { return netmoor::CalcCRC16(data, 0, count, 0xFFFF); }

uint16_t Crc16Step(uint16_t crc, uint8_t value) { return netmoor::CalcCRC16(&value, 0, 1, crc); }

// ---- TCommand72 -------------------------------------------------------------------

void TCommand72::LoadFromBuffer(const platform::TCustomMemoryStream* buffer) {
  if (!buffer) return;
  auto* b = const_cast<platform::TCustomMemoryStream*>(buffer);
  if (b->Size() < Size || !b->Memory()) return;
  std::memcpy(FBytes.data(), b->Memory(), Size);
}

void TCommand72::BuildRequest(TComBuffer& request) {
  request.Reset(Size, 0);
  request.SetByte(0, Command);
  request.SetByte(Size - 1, Command);
}

// ---- TProtocol ----------------------------------------------------------------------

namespace {
// The protocol objects alive now; the event is set while there are none.
struct TLiveProtocols {
  std::mutex Lock;
  int64_t Count = 0;
  platform::TEvent NoneLeft{true, true};
};
// Built in static storage: threads that free themselves may still end after
// the process's static objects are gone. The count is freed with the
// library's static objects only when no protocol is left to mark its end
// (the unload waits for them all); with one still running it stays.
alignas(TLiveProtocols) unsigned char gLiveStorage[sizeof(TLiveProtocols)];

struct TLiveProtocolsOwner {
  TLiveProtocols* Live = new (gLiveStorage) TLiveProtocols;
  ~TLiveProtocolsOwner() {
    bool none;
    {
      std::lock_guard<std::mutex> g(Live->Lock);
      none = Live->Count == 0;
    }
    if (none) Live->~TLiveProtocols();  // its event's descriptor with it
  }
};

TLiveProtocols& LiveProtocols() {
  // Built on the first use, at the library's load (before the objects whose
  // unload waits on it), so freed after them.
  static TLiveProtocolsOwner owner;
  return *owner.Live;
}
}  // namespace

TProtocol::TLiveMark::TLiveMark() {
  TLiveProtocols& live = LiveProtocols();
  std::lock_guard<std::mutex> g(live.Lock);
  if (live.Count++ == 0) live.NoneLeft.Reset();
}

TProtocol::TLiveMark::~TLiveMark() {
  TLiveProtocols& live = LiveProtocols();
  std::lock_guard<std::mutex> g(live.Lock);
  if (--live.Count == 0) live.NoneLeft.Set();
}

bool TProtocol::WaitAllGone(uint32_t ms) {
  return LiveProtocols().NoneLeft.WaitFor(ms) == platform::WAIT_OBJECT_0;
}

TProtocol::TProtocol() { SetFreeOnTerminate(true); }

TProtocol::~TProtocol() = default;

void TProtocol::Stop() {
  // The event last: a thread that frees itself may be gone right after it.
  Terminate();
  FStopEvent.Set();
}

uint8_t TProtocol::WaitWithProgress(int32_t ms, bool report) {
  if (ms < 0) ms = 0;
  if (report && OnTimeStart) OnTimeStart(ms / 1000);
  // Blocks until `span` ms after `from` (virtual ns) or a stop. Measured on
  // the fine clock: whole-tick rounding would add up to 1 ms to every wait.
  auto waitUntil = [this](int64_t from, int64_t span) {
    const platform::TDeadline end = platform::TDeadline::AtVirtualNs(from + span * 1000000);
    while (!FStopping && !end.Expired()) platform::WaitStopOrDeadline({&FStopping.Event()}, end);
  };
  int64_t start = platform::VirtualNowNs();
  if (ms < 1000) {
    waitUntil(start, ms);
  } else {
    for (;;) {
      waitUntil(start, 1000);
      if (platform::VirtualNowNs() - start >= 1000 * 1000000LL) {
        ms -= 1000;
        start += 1000 * 1000000LL;
        if (report && OnTime) OnTime(ms / 1000);
      }
      if (ms <= 0 || FStopping) break;
    }
  }
  if (report && OnTimeStop) OnTimeStop();
  return FStopping ? resStopped : resSuccess;
}

void TProtocol::CopyModuleBlock(uint8_t* destination, const TModuleBlock& block) {
  if (destination) std::memcpy(destination, block.Bytes.data(), block.Bytes.size());
}

uint32_t TProtocol::SerialValue(const std::string& text, uint8_t format) {
  if (format == 1) return static_cast<uint32_t>(platform::StrToInt("$" + text));
  const std::string first = text.substr(0, 3);
  const std::string second = text.size() > 3 ? text.substr(3, 3) : std::string();
  return static_cast<uint32_t>(platform::StrToInt(first)) * 256u +
         static_cast<uint32_t>(platform::StrToInt(second));
}

namespace {
uint8_t ProcessorByte(const TProductInfo& p) {
  return p.Processors.Count() > 0 ? p.Processors.GetProcessorInfo(0)->Extra : 0;
}
}  // namespace

void TProtocol::BuildModuleBlocks(const TProductInfoList& products) {
  std::vector<TModuleBlock> blocks(static_cast<size_t>(products.Count()));
  if (!blocks.empty()) {
    const TProductInfo& first = *products.GetProductInfo(0);
    for (int32_t i = 0; i < products.Count(); ++i) {
      const TProductInfo& p = *products.GetProductInfo(i);
      const uint32_t serial = SerialValue(p.SerialNumber.str(), p.SerialFormat);
      const uint8_t be[4] = {static_cast<uint8_t>(serial >> 24), static_cast<uint8_t>(serial >> 16),
                             static_cast<uint8_t>(serial >> 8), static_cast<uint8_t>(serial)};
      const uint8_t crcData[7] = {p.FamilyCode, p.ProductCode, ProcessorByte(p), be[0], be[1], be[2], be[3]};
      TModuleBlock& b = blocks[static_cast<size_t>(i)];
      std::memcpy(b.Bytes.data(), be, 4);
      b.Bytes[4] = first.FamilyCode;
      b.Bytes[5] = first.ProductCode;
      b.Bytes[6] = ProcessorByte(first);
      b.Bytes[7] = Crc8(crcData, 7);
    }
  }
  FModuleBlocks = std::move(blocks);
}

void TProtocol::ResetBuffers(int64_t size, uint8_t fill) {
  FBufferIn.Reset(size, fill);
  FBufferOut.Reset(size, fill);
}

void TProtocol::SetThreadName(const std::string& name, uint32_t threadId) {
  platform::SetThreadName(name, threadId);
}

}  // namespace ostrel
