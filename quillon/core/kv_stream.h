// Byte streams with indexed access and the frame checksum, the packets that
// carry panel frames, the locked and signalled packet queue, and block
// routines on any stream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/datetime.h"
#include "platform/streams.h"
#include "platform/sync.h"

namespace quillon {

class TKvStream : public platform::TMemoryStream {
 public:
  // Sets every byte of the current size to value.
  void Fill(uint8_t value);
  // platform::Exception "TKvStream.GetMemory: Index Out Of Range" for index < 0 or >= size.
  uint8_t* GetMemory(int64_t index);
  uint8_t GetByte(int64_t index);
  void SetByte(int64_t index, uint8_t value);
  // 8-bit sum (useSum) or CRC-8 over first..last; a 1-byte stream gives its byte.
  uint8_t CheckSum(bool useSum, int64_t first, int64_t last);
  // CheckSum over every byte but the last.
  uint8_t CheckSumAll(bool useSum);
};

// Blocks of blockSize needed for the stream, rounded up (platform::Exception
// "StreamBlockCount: Invalid Block Size" for blockSize <= 0).
int64_t StreamBlockCount(platform::TStream& stream, int64_t blockSize);
// Moves count bytes at position into a new stream; both end positioned at 0.
// Raises "TKvStream: Failed to cut past end of file" when size < position +
// count (or either is negative), "TKvStream: Error cutting stream" on a copy failure.
std::unique_ptr<TKvStream> CutStream(platform::TStream& stream, int64_t position, int64_t count);
// Removes count bytes at position; the stream ends positioned at 0. Raises
// "TKvStream: Block bigger than stream" when position + count > size (or either
// is negative), "TKvStream: Error Deleting Block" on a move failure.
void DeleteBlock(platform::TStream& stream, int64_t position, int64_t count);

class TKvPacket : public TKvStream {
 public:
  TKvPacket();
  TKvPacket(int32_t command, int32_t subCommand, uint8_t fillByte);

  platform::TDateTime CreationTime = 0;
  platform::TDateTime SentTime = 0;
  platform::TDateTime ReceivedTime = 0;
  int32_t TimeOut = 1000;
  bool Wrapped = false;
  bool Handled = false;
  int32_t Command = 0;
  int32_t SubCommand = 0;
  bool LiveEvent = false;
  int32_t DelayBefore = 0;
  int32_t DelayAfter = 0;
  // Bytes the communication log does not show (a password): first, count.
  int32_t HiddenFirst = 0;
  int32_t HiddenCount = 0;
};

// FIFO of packets under a lock, with an event set while it holds any. The
// queue owns the packets it holds; Pop hands ownership to the caller.
class TKvPacketQueue {
 public:
  TKvPacketQueue();
  ~TKvPacketQueue();
  TKvPacketQueue(const TKvPacketQueue&) = delete;
  TKvPacketQueue& operator=(const TKvPacketQueue&) = delete;

  int32_t Count();
  bool IsEmpty();
  // Queued behind the waiting packets; returns the packet (still owned by the queue).
  TKvPacket* Push(std::unique_ptr<TKvPacket> packet);
  // Popped before the waiting packets.
  TKvPacket* PushFront(std::unique_ptr<TKvPacket> packet);
  // The oldest packet (nullptr when the queue is empty).
  std::unique_ptr<TKvPacket> Pop();
  // Frees every packet.
  void Clear();
  // Takes every packet out without freeing it, in pop order.
  std::vector<std::unique_ptr<TKvPacket>> Detach();
  // Set while the queue holds a packet.
  platform::TEvent& NotEmpty() { return FNotEmpty; }

 private:
  platform::TCriticalSection FLock;
  platform::TEvent FNotEmpty{true, false};
  std::deque<std::unique_ptr<TKvPacket>> FItems;  // front = newest, back = popped next
};

}  // namespace quillon
