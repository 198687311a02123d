#include "quillon/core/kv_stream.h"

#include <cstring>
#include <mutex>

#include "platform/exception.h"
#include "quillon/core/kv_utils.h"

namespace quillon {

void TKvStream::Fill(uint8_t value) {
  if (Size() > 0) std::memset(Memory(), value, size_t(Size()));
}

uint8_t* TKvStream::GetMemory(int64_t index) {
  if (index < 0 || index >= Size()) throw platform::Exception("TKvStream.GetMemory: Index Out Of Range");
  return Memory() + index;
}

uint8_t TKvStream::GetByte(int64_t index) { return *GetMemory(index); }
void TKvStream::SetByte(int64_t index, uint8_t value) { *GetMemory(index) = value; }

uint8_t TKvStream::CheckSum(bool useSum, int64_t first, int64_t last) {
  if (Size() == 1) return Memory()[0];
  uint8_t acc = 0;
  for (int64_t i = first; i <= last; ++i) {
    const uint8_t b = GetByte(i);
    acc = useSum ? uint8_t(acc + b) : Crc8Byte(acc, b);
  }
  return acc;
}

uint8_t TKvStream::CheckSumAll(bool useSum) { return CheckSum(useSum, 0, Size() - 2); }

int64_t StreamBlockCount(platform::TStream& stream, int64_t blockSize) {
  if (blockSize <= 0) throw platform::Exception("StreamBlockCount: Invalid Block Size");
  const int64_t size = stream.Size();
  return size / blockSize + (size % blockSize != 0 ? 1 : 0);
}

std::unique_ptr<TKvStream> CutStream(platform::TStream& stream, int64_t position, int64_t count) {
  if (position < 0 || count < 0 || stream.Size() < position + count)
    throw platform::Exception("TKvStream: Failed to cut past end of file");
  auto result = std::make_unique<TKvStream>();
  try {
    stream.SetPosition(position);
    if (count > 0) result->CopyFrom(stream, count);
    DeleteBlock(stream, position, count);
    result->SetPosition(0);
    stream.SetPosition(0);
  } catch (...) {
    throw platform::Exception("TKvStream: Error cutting stream");
  }
  return result;
}

void DeleteBlock(platform::TStream& stream, int64_t position, int64_t count) {
  const int64_t size = stream.Size();
  if (position < 0 || count < 0 || position + count > size)
    throw platform::Exception("TKvStream: Block bigger than stream");
  try {
    if (position + count == size) {
      stream.SetSize(position);
    } else {
      platform::TMemoryStream tail;
      stream.SetPosition(position + count);
      tail.CopyFrom(stream, size - position - count);
      stream.SetSize(position);
      stream.SetPosition(position);
      stream.CopyFrom(tail, 0);
    }
    stream.SetPosition(0);
  } catch (...) {
    throw platform::Exception("TKvStream: Error Deleting Block");
  }
}

TKvPacket::TKvPacket() : CreationTime(platform::Now()) {}

TKvPacket::TKvPacket(int32_t command, int32_t subCommand, uint8_t fillByte) : TKvPacket() {
  Command = command;
  SubCommand = subCommand;
  Fill(fillByte);
  SetPosition(0);
}

TKvPacketQueue::TKvPacketQueue() = default;

TKvPacketQueue::~TKvPacketQueue() { Clear(); }

int32_t TKvPacketQueue::Count() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  return int32_t(FItems.size());
}

bool TKvPacketQueue::IsEmpty() { return !FNotEmpty.IsSet(); }

TKvPacket* TKvPacketQueue::Push(std::unique_ptr<TKvPacket> packet) {
  if (!packet) return nullptr;
  std::lock_guard<platform::TCriticalSection> g(FLock);
  TKvPacket* p = packet.get();
  FItems.push_front(std::move(packet));
  FNotEmpty.Set();
  return p;
}

TKvPacket* TKvPacketQueue::PushFront(std::unique_ptr<TKvPacket> packet) {
  if (!packet) return nullptr;
  std::lock_guard<platform::TCriticalSection> g(FLock);
  TKvPacket* p = packet.get();
  FItems.push_back(std::move(packet));
  FNotEmpty.Set();
  return p;
}

std::unique_ptr<TKvPacket> TKvPacketQueue::Pop() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  if (FItems.empty()) {
    FNotEmpty.Reset();
    return nullptr;
  }
  std::unique_ptr<TKvPacket> p = std::move(FItems.back());
  FItems.pop_back();
  if (FItems.empty()) FNotEmpty.Reset();
  return p;
}

void TKvPacketQueue::Clear() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FItems.clear();
  FNotEmpty.Reset();
}

std::vector<std::unique_ptr<TKvPacket>> TKvPacketQueue::Detach() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  std::vector<std::unique_ptr<TKvPacket>> out;
  while (!FItems.empty()) {
    out.push_back(std::move(FItems.back()));
    FItems.pop_back();
  }
  FNotEmpty.Reset();
  return out;
}

}  // namespace quillon
