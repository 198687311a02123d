// Audio files into the voice module's flash (area kind 4): a WAV site-ID
// recording in numbered packets, or a BIN message bank in 128-byte packets
// that skip erased memory, each followed by the module's checksum. Frames
// start with 0xAB, carry their length in bytes 3-4 and a 16-bit sum last;
// their command part goes through the voice module's frame scrambler.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "ostrel/firmware/programming.h"
#include "ostrel/programming/bootproduct.h"

namespace ostrel {

class TAudioProg : public TProgramming {
 public:
  // The voice module's family and product code.
  static constexpr uint8_t kFamily = 0xA3;
  static constexpr uint8_t kProduct = 22;
  // The rates before and after the bus-speed switch.
  static constexpr int32_t kEntryBaud = 9600;
  static constexpr int32_t kProgBaud = 38400;
  // Data bytes of the first site-ID packet and of every later one.
  static constexpr int32_t kFirstPacketData = 120;
  static constexpr int32_t kPacketData = 128;
  static constexpr int32_t kSiteIdFrame = 142;
  static constexpr int32_t kBinPacket = 128;

  explicit TAudioProg(TProgrammingProduct& product);
  const char* ClassName() const override { return "TAudioProg"; }

  // Not provided: raises the abstract-method error.
  uint8_t Prepare() override;
  // 6 when the line is not at 9600; identifies the voice module, switches
  // it and the line to 38400 and identifies it again.
  uint8_t EnterProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  // Erases the site-ID recording (WAV) or the messages (BIN).
  uint8_t Format(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Initialize(int32_t, int32_t, int32_t, int32_t) override { return resSuccess; }
  uint8_t Programming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  // The module's checksum of what it received: 2 when it matches ours.
  uint8_t ValidateProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t ExitProgramming(int32_t info, int32_t part, int32_t area, int32_t pass) override;
  uint8_t Finish() override { return resSuccess; }

  static bool IsVoiceModule(const TCommand72& record);
  static uint16_t Sum16(const uint8_t* data, int32_t count);

  uint8_t SetBusSpeed(TConnection* connection);
  uint8_t SetBaudRate(TConnection* connection, int32_t rate);
  uint8_t EraseSiteId(TConnection* connection);
  uint8_t EraseMessages(TConnection* connection);
  uint8_t ResetModule(TConnection* connection);
  uint8_t WriteSiteId(TConnection* connection);
  uint8_t CmdAB_WriteBinFileBlock(TConnection* connection);
  uint8_t ValidateSiteId(TConnection* connection);
  uint8_t CmdAB_ValidateAllBinFileBlock(TConnection* connection);

  // The frame scrambler. Its state lives for one frame or reply.
  void ResetScrambler();
  void SeedScrambler(uint8_t key, uint8_t permutation);
  uint8_t ScrambleByte(uint8_t value, bool unscramble);
  void StepScrambler();
  // Scrambles (or unscrambles) bytes from..to (inclusive) of a buffer from a
  // fresh scrambler state.
  void ScrambleRange(TComBuffer& buffer, int32_t from, int32_t to, bool unscramble);
  // The 16-bit sum of bytes 0..L-3 into bytes L-2 (low) and L-1.
  static void SetChecksum(TComBuffer& buffer);

  uint8_t FKeyIndex = 0;
  uint8_t FPermIndex = 0;
  int32_t FSpeedTimeout = 1000;
  int32_t FEraseSiteIdTimeout = 30000;
  int32_t FEraseMessagesTimeout = 35000;
  int32_t FWriteTimeout = 30000;
  int32_t FValidateSiteIdTimeout = 30000;
  int32_t FResetTimeout = 1000;
  int32_t FValidateMessagesTimeout = 45000;
  TProgrammingProduct* FProduct;
  uint16_t FDataCheckSum = 0;

 private:
  // One short command: head bytes (the sum follows), bytes 6..scrambleTo
  // scrambled, the fixed reply unscrambled at 6..unscrambleTo and accepted
  // when every (index, value) pair holds.
  uint8_t ShortCommand(TConnection* connection, std::initializer_list<uint8_t> head, int32_t scrambleTo,
                       int32_t timeoutMs, int32_t retries, int32_t replySize, int32_t unscrambleTo,
                       std::initializer_list<std::pair<int32_t, uint8_t>> accept, const char* success,
                       const char* failure);
  bool Accepted(std::initializer_list<std::pair<int32_t, uint8_t>> accept);
  uint8_t In(int32_t index);
  uint8_t Kind();
};

}  // namespace ostrel
