// The protocol thread base of every device conversation (connections,
// products, scans), its byte buffers, the identify record and the checksums
// that the device protocols use.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/firmware/bytestream.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace ostrel {

class TProductInfoList;

// Result codes shared by every device operation.
enum : uint8_t {
  resSuccess = 2,
  resFailure = 3,
  resTimeout = 4,
  resStopped = 6,
};

// A growable byte buffer of the device exchanges.
class TComBuffer : public TByteStream {
 public:
  TComBuffer() = default;
  // `size` zero bytes (none for a size below 1).
  explicit TComBuffer(int64_t size) : TByteStream(size) {}

  // Grows by other's size and copies other's bytes behind the old end. Any
  // failure raises platform::Exception "Communication buffer concatenation error".
  void Append(const platform::TCustomMemoryStream& other);
  // Sets the size (a negative size counts as 0) and fills every byte; position 0.
  void Reset(int64_t size, uint8_t fill);
};

// The 8-bit sum of count bytes (0 for no data or a count below 1).
uint8_t Sum8(const uint8_t* data, int32_t count);
// True when the 8-bit sum of data[0..count-1] equals data[count]; false for
// no data or a negative count.
bool VerifySum8(const uint8_t* data, int32_t count);
// The CRC-8 of module blocks: per byte, eight rounds that each XOR the byte
// (mixed with 0x55) into the register, then shift right with 0x8C on a set
// bit 0. Starts at 0, no final XOR.
uint8_t Crc8(const uint8_t* data, int32_t count);
// CRC-16/MODBUS (reflected 0xA001, register 0xFFFF, no final XOR).
uint16_t Crc16(const uint8_t* data, int32_t count);
// One CRC-16 byte step on a running register.
uint16_t Crc16Step(uint16_t crc, uint8_t value);

class TComBufferCheckSum {
 public:
  // VerifySum8 of the buffer's bytes.
  static bool Check(const uint8_t* data, int32_t count) { return VerifySum8(data, count); }
};

// The 37-byte identify record (command 0x72). Byte 6 is the family code,
// byte 7 the product code, byte 36 the 8-bit sum of bytes 0-35.
class TCommand72 {
 public:
  static constexpr int32_t Size = 37;
  static constexpr uint8_t Command = 0x72;

  void Assign(const TCommand72& other) { FBytes = other.FBytes; }
  // Copies the first 37 bytes when the buffer holds at least that many;
  // otherwise (or for no buffer) the record is left unchanged.
  void LoadFromBuffer(const platform::TCustomMemoryStream* buffer);

  uint8_t& operator[](size_t index) { return FBytes.at(index); }
  uint8_t operator[](size_t index) const { return FBytes.at(index); }
  uint8_t* Data() { return FBytes.data(); }
  const uint8_t* Data() const { return FBytes.data(); }
  uint8_t FamilyCode() const { return FBytes[6]; }
  uint8_t ProductCode() const { return FBytes[7]; }

  // The identify request: 0x72, 35 zero bytes, 0x72.
  static void BuildRequest(TComBuffer& request);

 private:
  std::array<uint8_t, Size> FBytes{};
};

// Serial value (big-endian), family code, product code, processor byte, CRC-8.
struct TModuleBlock {
  std::array<uint8_t, 8> Bytes{};
};

// A suspended, self-freeing thread with a stop request, a lock, the identify
// record, one send and one receive buffer, the module blocks and a wait that
// reports its progress. Descendants implement Execute and start the thread
// (Start) once the object is complete.
class TProtocol : public platform::TThread {
 public:
  TProtocol();
  ~TProtocol() override;

  // "TProtocol", "TThread"; descendants name themselves for the debugger name
  // "%s : %s".
  virtual const char* ClassName() const { return "TProtocol"; }
  virtual const char* ParentClassName() const { return "TThread"; }

  // Sets the stop event and requests termination; does not wait.
  virtual void Stop();

  // Waits up to ms until no protocol object of this library is left (a
  // library waits so at unload for its self-freeing threads); true when none
  // is left.
  static bool WaitAllGone(uint32_t ms);

  // Blocks until ms have passed or FStopping is set (at once); with
  // report it calls OnTimeStart (whole seconds), OnTime after each whole
  // second (seconds left) and OnTimeStop. A wait of 1000 ms or more counts
  // down in whole seconds (2500 ms lasts three). Returns 6 when stopped, else 2.
  uint8_t WaitWithProgress(int32_t ms, bool report);

  static bool VerifySum8(const uint8_t* data, int32_t count) { return ostrel::VerifySum8(data, count); }
  static uint8_t Sum8(const uint8_t* data, int32_t count) { return ostrel::Sum8(data, count); }
  static uint8_t Crc8(const uint8_t* data, int32_t count) { return ostrel::Crc8(data, count); }
  static uint16_t Crc16(const uint8_t* data, int32_t count) { return ostrel::Crc16(data, count); }
  // Feeds one byte into FCrc16 (set it to 0xFFFF before a run).
  void UpdateCrc16(uint8_t value) { FCrc16 = Crc16Step(FCrc16, value); }

  // Copies the 8 bytes of a block to destination.
  static void CopyModuleBlock(uint8_t* destination, const TModuleBlock& block);
  // One block per product: serial value of product i, family code, product
  // code and processor byte of product 0, CRC-8 of product i's own family,
  // product code, processor byte and serial value. A serial text that is not
  // a number raises platform::EConvertError.
  void BuildModuleBlocks(const TProductInfoList& products);
  // The serial value of a product's serial-number text: hexadecimal for
  // format 1, else (first three digits) * 256 + (next three digits).
  static uint32_t SerialValue(const std::string& text, uint8_t format);

  // Reset on the receive buffer, then on the send buffer.
  void ResetBuffers(int64_t size, uint8_t fill);

  // Names a thread for a debugger (threadId 0 = the calling thread).
  static void SetThreadName(const std::string& name, uint32_t threadId);

  // Counts this object among the live ones until the very end of its
  // destruction (declared first, so destroyed last).
  struct TLiveMark {
    TLiveMark();
    ~TLiveMark();
    TLiveMark(const TLiveMark&) = delete;
    TLiveMark& operator=(const TLiveMark&) = delete;
  };
  TLiveMark FLiveMark;

  // Optional wait reports.
  std::function<void(int32_t)> OnTimeStart;
  std::function<void(int32_t)> OnTime;
  std::function<void()> OnTimeStop;

  platform::TCriticalSection FLock;
  platform::TEvent FStopEvent{true, false};  // set by Stop, for good
  TCommand72 FCommand;
  TComBuffer FBufferOut;
  TComBuffer FBufferIn;
  uint16_t FCrc16 = 0;
  platform::TStopFlag FStopping;  // waits block on its event
  uint8_t FResult = 0;
  std::vector<TModuleBlock> FModuleBlocks;

  TComBuffer& BufferOut() { return FBufferOut; }
  TComBuffer& BufferIn() { return FBufferIn; }
};

}  // namespace ostrel
