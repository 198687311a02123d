#include "ostrel/programming/audioprog.h"

#include <algorithm>
#include <limits>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/audiohex.h"
#include "ostrel/programming/boot22.h"
#include "platform/exception.h"
#include "platform/sysutils.h"

namespace ostrel {

namespace {

// The voice module's frame scrambler: a 19-byte key and seven permutations
// of the bit positions. Obfuscation only; the module uses the same tables.
constexpr uint8_t kKey[19] = {0x5C, 0xA3, 0x17, 0xE8, 0x3B, 0x91, 0x6D, 0xF4, 0x28, 0xC6,
                              0x0B, 0x7E, 0xB5, 0x42, 0xD9, 0x64, 0x1F, 0x8A, 0x33};
constexpr uint8_t kPermutations[7][8] = {
    {7, 6, 5, 4, 3, 2, 1, 0}, {1, 0, 3, 2, 5, 4, 7, 6}, {2, 5, 0, 7, 4, 1, 6, 3}, {3, 7, 1, 5, 0, 4, 2, 6},
    {4, 0, 5, 1, 6, 2, 7, 3}, {6, 3, 7, 0, 2, 5, 1, 4}, {5, 2, 6, 1, 7, 3, 0, 4},
};

std::string Hex(TComBuffer& buffer) {
  std::string s;
  for (int64_t i = 0; i < buffer.Size(); ++i) s += " " + ByteToHex(buffer.Memory()[i]);
  return s;
}

}  // namespace

TAudioProg::TAudioProg(TProgrammingProduct& product) : FProduct(&product) {
  ResetScrambler();
  FVersion->SetValue(1, 0, 0);
  FProduct->State().FPacketSize = std::numeric_limits<int32_t>::max();
  FProduct->State().FBaudIndex = 0;
}

uint8_t TAudioProg::Prepare() { throw platform::Exception("Abstract Error"); }

// ---- The scrambler -----------------------------------------------------------

void TAudioProg::ResetScrambler() {
  FKeyIndex = 0;
  FPermIndex = 0;
}

void TAudioProg::SeedScrambler(uint8_t key, uint8_t permutation) {
  FKeyIndex = static_cast<uint8_t>(static_cast<uint8_t>(key + 1) % sizeof kKey);
  FPermIndex = static_cast<uint8_t>(static_cast<uint8_t>(permutation + 1) % 7);
}

uint8_t TAudioProg::ScrambleByte(uint8_t value, bool unscramble) {
  const uint8_t* perm = kPermutations[FPermIndex];
  uint8_t result = 0;
  if (!unscramble) {
    const uint8_t x = value ^ kKey[FKeyIndex];
    for (int n = 0; n < 8; ++n)
      if (x & (1u << perm[n])) result |= static_cast<uint8_t>(1u << n);
    return result;
  }
  for (int n = 0; n < 8; ++n)
    if (value & (1u << n)) result |= static_cast<uint8_t>(1u << perm[n]);
  return result ^ kKey[FKeyIndex];
}

void TAudioProg::StepScrambler() {
  FKeyIndex = FKeyIndex >= sizeof kKey - 1 ? 0 : static_cast<uint8_t>(FKeyIndex + 1);
  FPermIndex = FPermIndex >= 6 ? 0 : static_cast<uint8_t>(FPermIndex + 1);
}

void TAudioProg::ScrambleRange(TComBuffer& buffer, int32_t from, int32_t to, bool unscramble) {
  ResetScrambler();
  SeedScrambler(255, 255);
  uint8_t* b = buffer.Memory();
  for (int32_t i = from; i <= to && i < buffer.Size(); ++i) {
    b[i] = ScrambleByte(b[i], unscramble);
    StepScrambler();
  }
}

uint16_t TAudioProg::Sum16(const uint8_t* data, int32_t count) {
  uint16_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + data[i]);
  return sum;
}

void TAudioProg::SetChecksum(TComBuffer& buffer) {
  const int32_t n = static_cast<int32_t>(buffer.Size());
  if (n < 2) return;
  const uint16_t sum = Sum16(buffer.Memory(), n - 2);
  buffer.Memory()[n - 2] = static_cast<uint8_t>(sum);
  buffer.Memory()[n - 1] = static_cast<uint8_t>(sum >> 8);
}

// ---- Helpers -----------------------------------------------------------------

bool TAudioProg::IsVoiceModule(const TCommand72& record) {
  return record.FamilyCode() == kFamily && record.ProductCode() == kProduct;
}

uint8_t TAudioProg::In(int32_t index) {
  TComBuffer& in = FProduct->BufferIn();
  return index >= 0 && index < in.Size() ? in.Memory()[index] : 0;
}

uint8_t TAudioProg::Kind() {
  const TAudioFileParser* parser = FProduct->AudioFile();
  return parser ? parser->FKind : uint8_t(afkOther);
}

bool TAudioProg::Accepted(std::initializer_list<std::pair<int32_t, uint8_t>> accept) {
  for (const auto& [index, value] : accept)
    if (index >= FProduct->BufferIn().Size() || In(index) != value) return false;
  return true;
}

uint8_t TAudioProg::ShortCommand(TConnection* c, std::initializer_list<uint8_t> head, int32_t scrambleTo,
                                 int32_t timeoutMs, int32_t retries, int32_t replySize, int32_t unscrambleTo,
                                 std::initializer_list<std::pair<int32_t, uint8_t>> accept, const char* success,
                                 const char* failure) {
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(static_cast<int64_t>(head.size()) + 2, 0);
  int32_t i = 0;
  for (uint8_t b : head) out.Memory()[i++] = b;
  ScrambleRange(out, 6, scrambleTo, false);
  SetChecksum(out);
  in.Reset(replySize, 0);
  const uint8_t result = c->TxRx(&out, &in, retries, timeoutMs, xtFixed, FCommandByte);
  if (result != resSuccess) return result;
  ScrambleRange(in, 6, unscrambleTo, true);
  const bool ok = Accepted(accept);
  DebugOutput(ok ? success : failure);
  return ok ? resSuccess : resFailure;
}

// ---- The steps ---------------------------------------------------------------

uint8_t TAudioProg::EnterProgramming(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  if (c->FParameters.BaudRate != kEntryBaud) {
    DebugOutput("Communication failed, baud rate was not changed!");
    return resStopped;
  }
  const TCommand72* id = FProduct->ReadIdentification();
  // A module that does not answer cannot be switched: a failure.
  if (!id || (id->FamilyCode() == 0 && id->ProductCode() == 0)) {
    DebugOutput("KELB5 did not answer!");
    return FProduct->StopRequested() ? uint8_t(resStopped) : uint8_t(resFailure);
  }
  if (!IsVoiceModule(*id)) {
    DebugOutput("The module is not a KELB5!");
    return resFailure;
  }
  SetBusSpeed(c.get());
  if (FProduct->WaitWithProgress(FSpeedTimeout, false) != resSuccess) return resStopped;
  const uint8_t result = SetBaudRate(c.get(), kProgBaud);
  if (result != resSuccess) return result;
  id = FProduct->ReadIdentification();
  if (id && IsVoiceModule(*id)) return resSuccess;
  DebugOutput("Could not set RBus speed to communicate with KELB5");
  return FProduct->StopRequested() ? uint8_t(resStopped) : uint8_t(resFailure);
}

uint8_t TAudioProg::SetBusSpeed(TConnection* c) {
  TComBuffer& out = FProduct->BufferOut();
  static const uint8_t frame[9] = {0xAB, 0xFF, 0xFF, 0x0B, 0x00, 0xFF, 0x24, 0x02, 0xFF};
  out.Reset(11, 0);
  std::copy(frame, frame + 9, out.Memory());
  ScrambleRange(out, 6, 7, false);
  SetChecksum(out);
  return c->TxRx(&out, &FProduct->BufferIn(), 1, FSpeedTimeout, xtSend, FCommandByte);
}

uint8_t TAudioProg::SetBaudRate(TConnection* c, int32_t rate) {
  c->FParameters.BaudRate = rate;
  return c->SetBaudRate();
}

uint8_t TAudioProg::Format(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  switch (Kind()) {
    case afkWAV: return EraseSiteId(c.get());
    case afkBIN: return EraseMessages(c.get());
    default: return resFailure;
  }
}

uint8_t TAudioProg::Programming(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  switch (Kind()) {
    case afkWAV: return WriteSiteId(c.get());
    case afkBIN: return CmdAB_WriteBinFileBlock(c.get());
    default: return resFailure;
  }
}

uint8_t TAudioProg::ValidateProgramming(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  switch (Kind()) {
    case afkWAV: return ValidateSiteId(c.get());
    case afkBIN: return CmdAB_ValidateAllBinFileBlock(c.get());
    default: return resFailure;
  }
}

uint8_t TAudioProg::ExitProgramming(int32_t, int32_t, int32_t, int32_t) {
  const TConnectionRef c = FProduct->Connection();
  if (!c) return resNoConnection;
  return ResetModule(c.get());
}

uint8_t TAudioProg::EraseSiteId(TConnection* c) {
  return ShortCommand(c, {0xAB, 0x01, 0x00, 0x0C, 0x00, 0xFF, 0x23, 0x80, 0x01, 0xFF}, 8, FEraseSiteIdTimeout, 2,
                      13, 9, {{0, 0xAB}, {6, 0x23}, {7, 0x80}, {8, 1}, {9, 1}}, "Erase SiteID SUCCESS!",
                      "Erase SiteID Failed!");
}

uint8_t TAudioProg::EraseMessages(TConnection* c) {
  return ShortCommand(c, {0xAB, 0x01, 0x00, 0x0B, 0x00, 0xFF, 0x23, 0x81, 0xFF}, 7, FEraseMessagesTimeout, 1, 12, 8,
                      {{0, 0xAB}, {6, 0x23}, {7, 0x81}, {8, 1}}, "Erasing BIN messages SUCCESS!",
                      "Erasing BIN messages  Failed!");
}

uint8_t TAudioProg::ResetModule(TConnection* c) {
  return ShortCommand(c, {0xAB, 0x01, 0x00, 0x0A, 0x00, 0xFF, 0x2F, 0xFF}, 6, FResetTimeout, 2, 10, 6,
                      {{0, 0xAB}, {3, 0x0A}, {6, 0x2F}}, "Module Reseted", "Reset module Failed!");
}

uint8_t TAudioProg::WriteSiteId(TConnection* c) {
  TAudioFileParser* parser = FProduct->AudioFile();
  if (!parser) return resFailure;
  const std::vector<uint8_t>& data = parser->FData;
  const int32_t n = static_cast<int32_t>(data.size());
  TProgrammingState& s = FProduct->State();
  FDataCheckSum = Sum16(data.data(), n);
  if (n == 0) {
    // Nothing to write is not a transfer.
    DebugOutput("WriteSiteId: the recording holds no data");
    return resFailure;
  }
  s.FTotal = n <= kFirstPacketData ? 1 : 1 + (n - kFirstPacketData + kPacketData - 1) / kPacketData;
  if (FProduct->OnInitialize) FProduct->OnInitialize(s.FTotal);
  s.FCurrent = 0;
  s.FPacketIndex = 0;
  int32_t packet = 0;
  int32_t i = 0;
  int64_t sent = 0;

  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(kSiteIdFrame, 0);
  uint8_t result = resSuccess;
  while (i < n && s.FCurrent < s.FTotal && result == resSuccess) {
    if (FProduct->StopRequested()) return resStopped;
    uint8_t* o = out.Memory();
    static const uint8_t head[9] = {0xAB, 0x01, 0x00, 0x8E, 0x00, 0xFF, 0x23, 0x80, 0x02};
    std::copy(head, head + 9, o);
    o[9] = static_cast<uint8_t>(packet);
    o[10] = static_cast<uint8_t>(packet >> 8);
    std::fill(o + 11, o + 139, 0);
    int32_t at = 11;
    int32_t room = kPacketData;
    if (packet == 0) {
      o[11] = static_cast<uint8_t>(n >> 24);
      o[12] = static_cast<uint8_t>(n >> 16);
      o[13] = static_cast<uint8_t>(n >> 8);
      o[14] = static_cast<uint8_t>(n);
      o[17] = 0x23;
      o[18] = 0xD5;
      at = 19;
      room = kFirstPacketData;
    }
    const int32_t count = std::min(room, n - i);
    std::copy(data.begin() + i, data.begin() + i + count, o + at);
    i += count;
    sent += count;
    o[139] = 0xFF;
    ScrambleRange(out, 6, 138, false);
    SetChecksum(out);
    in.Reset(13, 0);
    result = c->TxRx(&out, &in, 1, FWriteTimeout, xtFixed, FCommandByte);
    if (result == resSuccess) {
      ScrambleRange(in, 6, 11, true);
      const bool ok = Accepted({{0, 0xAB}, {6, 0x23}, {7, 0x80}, {8, 1}, {9, 2}});
      DebugOutput(ok ? "Writing SiteID SUCCESS!" : "Writing packet Failed!");
      result = ok ? resSuccess : resFailure;
    }
    if (s.FCurrent + 1 == s.FTotal) {
      if (sent == n)
        DebugOutput(platform::Format("Byte Count integrity test - Success; All bytes transfered (%d) bytes", n));
      else if (sent > n)
        DebugOutput(platform::Format("Byte Count integrity test - Failed; Too much bytes transfered... (%d) bytes",
                                     static_cast<int32_t>(sent - n)));
      else
        DebugOutput(platform::Format("Byte Count integrity test - Failed; Some bytes  are missing... (%d) bytes",
                                     static_cast<int32_t>(n - sent)));
    }
    ++s.FCurrent;
    ++packet;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

uint8_t TAudioProg::CmdAB_WriteBinFileBlock(TConnection* c) {
  TAudioFileParser* parser = FProduct->AudioFile();
  if (!parser || !parser->FStream) return resFailure;
  TProgrammingState& s = FProduct->State();
  const int64_t fileSize = parser->FStream->Size();
  DebugOutput(platform::Format("WriteBinFileBlock, DataLength FileStreamSize: %d", static_cast<int32_t>(fileSize)));
  const int64_t d = std::min<int64_t>(fileSize, TAudioFileParser::kMaxBINSize);
  DebugOutput(platform::Format("WriteBinFileBlock, DataLength After Max Valid: %d", static_cast<int32_t>(d)));
  DebugOutput("WriteBinFileBlock, OldChecksum: " + WordToHexStr(FDataCheckSum).str());
  FDataCheckSum = parser->FChecksum;
  DebugOutput("WriteBinFileBlock, NewChecksum: " + WordToHexStr(FDataCheckSum).str());
  s.FTotal = parser->FUsedPackets;
  DebugOutput(platform::Format("WriteBinFileBlock, FProduct.FTotal: %d", s.FTotal));
  DebugOutput(platform::Format("WriteBinFileBlock, FProduct.AudioFileParser.ValidPacketOf128Count: %d",
                               parser->FUsedPackets));
  if (FProduct->OnInitialize) FProduct->OnInitialize(s.FTotal);
  s.FCurrent = 0;
  s.FPacketIndex = 0;

  // The frame keeps one length for the whole transfer, and its length field
  // says that length; data past the file's end is erased memory (0xFF).
  const int32_t field = static_cast<int32_t>(std::min<int64_t>(d, kBinPacket));
  const int32_t length = 13 + field;
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  out.Reset(length, 0);
  int32_t packet = 0;
  int32_t sentPackets = 0;
  int64_t i = 0;
  uint8_t result = resSuccess;
  while (sentPackets < s.FTotal && i < d && result == resSuccess) {
    if (FProduct->StopRequested()) return resStopped;
    uint8_t* o = out.Memory();
    o[0] = 0xAB;
    o[1] = 0x01;
    o[2] = 0x00;
    o[3] = static_cast<uint8_t>(length);
    o[4] = static_cast<uint8_t>(length >> 8);
    o[5] = 0xFF;
    o[6] = 0x23;
    o[7] = 0x30;
    o[8] = static_cast<uint8_t>(packet);
    o[9] = static_cast<uint8_t>(packet >> 8);
    bool erased = true;
    for (int32_t k = 0; k < field; ++k) {
      const uint8_t b = i < d ? parser->ReadByteAt(i) : 0xFF;
      ++i;
      o[10 + k] = b;
      if (b != 0xFF) erased = false;
    }
    o[length - 3] = 0xFF;
    if (!erased) {
      DebugOutput("Out: Before Encryption: " + Hex(out) + "  CmdAB_WriteBinFileBlock");
      ScrambleRange(out, 6, length - 4, false);
      SetChecksum(out);
      DebugOutput("CheckSum bytes: 0x" + ByteToHex(o[length - 2]) + ByteToHex(o[length - 1]));
      in.Reset(13, 0);
      result = c->TxRx(&out, &in, 1, FWriteTimeout, xtFixed, FCommandByte);
      DebugOutput("In: " + Hex(in));
      if (result == resSuccess) {
        ScrambleRange(in, 6, 11, true);
        const bool ok = Accepted({{0, 0xAB}, {6, 0x23}, {7, 0x30}, {8, 1}});
        DebugOutput(ok ? "Writing Bin Packet SUCCESS!" : "Writing Bin Packet Failed!");
        result = ok ? resSuccess : resFailure;
      }
      ++sentPackets;
      ++s.FCurrent;
    }
    ++packet;
    if (FProduct->OnProgramming) FProduct->OnProgramming(s.FCurrent);
  }
  return result;
}

uint8_t TAudioProg::ValidateSiteId(TConnection* c) {
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  static const uint8_t frame[10] = {0xAB, 0x01, 0x00, 0x0C, 0x00, 0xFF, 0x23, 0x80, 0x03, 0xFF};
  out.Reset(12, 0);
  std::copy(frame, frame + 10, out.Memory());
  DebugOutput("SiteID: Out: not encrypted: " + Hex(out));
  ScrambleRange(out, 6, 8, false);
  SetChecksum(out);
  in.Reset(15, 0);
  const uint8_t result = c->TxRx(&out, &in, 1, FValidateSiteIdTimeout, xtFixed, FCommandByte);
  if (result != resSuccess) return result;
  const int32_t l = static_cast<int32_t>(in.Size());
  ScrambleRange(in, 6, l - 3, true);
  DebugOutput("SiteID In: Decrypted: " + Hex(in));
  if (!Accepted({{0, 0xAB}, {7, 0x80}, {8, 1}, {9, 3}})) {
    DebugOutput("ValidateSiteId: Failed - Wrong command...");
    return resFailure;
  }
  const uint16_t theirs = static_cast<uint16_t>(In(l - 5) | (In(l - 4) << 8));
  // A checksum that differs means the recording is damaged: the transfer failed.
  if (theirs != FDataCheckSum) {
    DebugOutput(".Wav data corrupted. Transfer failed...");
    return resFailure;
  }
  DebugOutput("MISSION ACCOMPLISHED!!! Data transfered and CHECKSUMS ARE MATCHING!!!");
  return resSuccess;
}

uint8_t TAudioProg::CmdAB_ValidateAllBinFileBlock(TConnection* c) {
  TComBuffer& out = FProduct->BufferOut();
  TComBuffer& in = FProduct->BufferIn();
  DebugOutput("CmdAB_ValidateAllBinFileBlock:  Calculated FDataCheckSum: " + WordToHexStr(FDataCheckSum).str());
  static const uint8_t frame[9] = {0xAB, 0x01, 0x00, 0x0B, 0x00, 0xFF, 0x23, 0x82, 0xFF};
  out.Reset(11, 0);
  std::copy(frame, frame + 9, out.Memory());
  DebugOutput("Out: not encrypted: " + Hex(out) + "  CmdAB_ValidateAllBinFileBlock");
  ScrambleRange(out, 6, 7, false);
  SetChecksum(out);
  in.Reset(14, 0);
  const uint8_t result = c->TxRx(&out, &in, 1, FValidateMessagesTimeout, xtFixed, FCommandByte);
  if (result != resSuccess) return result;
  ScrambleRange(in, 6, 10, true);
  DebugOutput("In: Decrypted: " + Hex(in) + "  CmdAB_ValidateAllBinFileBlock");
  DebugOutput("Calculated FDataCheckSum: " + WordToHexStr(FDataCheckSum).str());
  if (!Accepted({{0, 0xAB}, {6, 0x23}, {7, 0x82}, {8, 1}})) {
    DebugOutput(In(8) == 0 ? "CmdAB_ValidateAllBinFileBlock: Failed - Checksums are not matching..."
                           : "CmdAB_ValidateAllBinFileBlock: Failed - Wrong command...");
    return resFailure;
  }
  const uint16_t theirs = static_cast<uint16_t>(In(9) | (In(10) << 8));
  const std::string ours = WordToHexStr(FDataCheckSum).str();
  const std::string received = WordToHexStr(theirs).str();
  DebugOutput("Validation FileCheckSum: 0x" + ours + " vs received: 0x" + received);
  if (theirs != FDataCheckSum) {
    DebugOutput(".bin data corrupted. Transfer failed...bad checksum, FIleCheckSum: " + ours +
                " vs received: " + received);
    return resFailure;
  }
  DebugOutput("MISSION ACCOMPLISHED!!! Data transfered and CHECKSUMS ARE MATCHING!!!");
  return resSuccess;
}

}  // namespace ostrel
