/*
 * Checks how the channel filters cut packets out of the byte chunks a channel reads: frames split
 * or joined across reads, garbage, false starts, modem answers and text messages. Most tests go
 * through Feed, which plays the channel: it offers a read to FilterChannel until the filter
 * reports Done and copies ValidPacket whenever a packet is announced. A filter keeps what it has
 * collected between calls, so a second Feed on the same object continues the earlier input, and a
 * test that needs a clean start makes a new filter. The table compares input with packets; the
 * single tests look at flags, result codes, limits and callbacks.
 */
#include "netmoor/core/channel_filters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "platform/hresult.h"

using namespace netmoor;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A CorvaneNetwork frame without routing: SOF, PID, LEN, SRL 0, DSL 0,
// payload, two CRC bytes (the filter does not check them).
Bytes CNFrame(uint16_t pid, const Bytes& payload, uint16_t lenOverride = 0) {
  // LEN counts the whole frame, 7 header bytes and 2 CRC bytes included: the three-byte payload of
  // kF1 gives 12, sent low byte first as 0x0C 0x00. An override of 0 means "work it out", so
  // frames with LEN 0 are spelled out byte by byte in the cases.
  const uint16_t len = lenOverride ? lenOverride : static_cast<uint16_t>(9 + payload.size());
  Bytes f = {0xDE, static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8), static_cast<uint8_t>(len),
             static_cast<uint8_t>(len >> 8), 0, 0};
  f.insert(f.end(), payload.begin(), payload.end());
  f.push_back(0xAA);
  f.push_back(0x55);
  return f;
}

// An event-driven frame: 0xDD, PID 0x11, total length, payload.
Bytes EDFrame(const Bytes& payload) {
  // The length includes the four header bytes: a payload of {0x10, 0x20} gives 6. No checksum
  // follows the payload.
  const uint16_t len = static_cast<uint16_t>(4 + payload.size());
  Bytes f = {0xDD, 0x11, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// Takes a copy, so a packet recorded by Feed stays as it was whatever the filter does with its
// stream on the next call.
Bytes Content(TKvMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

struct TRun {
  std::vector<Bytes> packets;
  std::vector<uint32_t> results;  // the last result of each read
  // Overwritten by each FilterChannel call, so it tells what the very last call of the run asked
  // for.
  bool lastContinue = false;
};

// Plays the channel's part: each read is filtered until Done; every complete
// packet is taken from ValidPacket.
TRun Feed(TKvChannelFilter& f, TKvChannelType type, const std::vector<Bytes>& reads) {
  TRun run;
  f.ChannelType = type;  // as the channel's SetFilter does
  for (const Bytes& read : reads) {
    platform::TMemoryStream s;
    // An empty read still reaches the filter, as a stream of size zero.
    if (!read.empty()) s.WriteBuffer(read.data(), static_cast<int32_t>(read.size()));
    bool done = false;
    uint32_t r = 0;
    // One read can hold several packets, so the same stream is offered until done is set: kF1 and
    // kF2 in one read take two calls. The guard turns a filter that never finishes into a test
    // failure instead of a hang.
    for (int guard = 0; !done; ++guard) {
      if (guard > 1000) {
        ADD_FAILURE() << "the filter never reports Done";
        break;
      }
      bool cont = false;
      r = f.FilterChannel(&s, done, type, cont);
      run.lastContinue = cont;
      if (r == S_CN_RESULT_CHANNEL_FILTER) run.packets.push_back(Content(f.ValidPacket()));
    }
    // One entry per read, from its last call. A packet cut by an earlier call on the same read
    // shows up in packets, but its result code is not kept here.
    run.results.push_back(r);
  }
  return run;
}

std::unique_ptr<TKvChannelFilter> MakeCN() {
  auto f = std::make_unique<TKvCNChannelFilter>();
  // The limit separates real frames from false starts: kF1 (12 bytes) and kF2 (14) pass, while a
  // LEN of 2000 is refused.
  f->FrameMaxSize = 1248;
  return f;
}

// The legacy filter over a modem: the stack answers with start FF 7? and 4 bytes.
std::unique_ptr<TKvChannelFilter> MakePID0004() {
  auto f = std::make_unique<TKvPID0004ChannelFilter>();
  // Stands in for the protocol stack, which tells the filter what to look for. Both sequences are
  // cleared before they are written, so being asked again does not append a second copy.
  f->OnChannelFilterGetStartSequence = [](TKvChannelFilter& sender) {
    auto& p = static_cast<TKvPID0004ChannelFilter&>(sender);
    p.ValidStartSequence().Clear();
    const uint8_t s[2] = {0xFF, 0x70};
    p.ValidStartSequence().WriteBuffer(s, 2);
    p.ErrorSequence().Clear();
    const uint8_t e[2] = {0xEE, 0xEE};
    p.ErrorSequence().WriteBuffer(e, 2);
    // Both counts begin with the last byte of the matched sequence. FF 73 A1 A2 A3 yields 73 A1 A2
    // A3, and EE EE 42 yields EE 42.
    p.ExpectedCount = 4;
    p.ErrorExpectedCount = 2;
  };
  return f;
}

// One row of the table: the reads go in order into a single filter, and packets is the complete
// expected list, empty when nothing may be accepted. The row holds a factory instead of a filter
// because filters carry state that cases must not share.
struct TFilterCase {
  const char* name;
  std::function<std::unique_ptr<TKvChannelFilter>()> make;
  TKvChannelType type;
  std::vector<Bytes> reads;
  std::vector<Bytes> packets;
};

// As bytes, kF1 is DE 02 00 0C 00 00 00 01 02 03 AA 55 and kE1 is DD 11 06 00 10 20. Tests that
// cut these frames at fixed offsets depend on this layout.
const Bytes kF1 = CNFrame(0x0002, {1, 2, 3});
const Bytes kF2 = CNFrame(0x0007, {9, 8, 7, 6, 5});
const Bytes kE1 = EDFrame({0x10, 0x20});
const Bytes kE2 = EDFrame({0x30, 0x40, 0x50});
const auto kSerial = TKvChannelType::ctChannelSerial;
const auto kModem = TKvChannelType::ctChannelModem;

class FilterTable : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(FilterTable, CutsThePackets) {
  const TFilterCase& c = GetParam();
  auto f = c.make();
  // The whole list is compared, so a surplus packet or a wrong order fails as well as a missing
  // one.
  const TRun run = Feed(*f, c.type, c.reads);
  EXPECT_EQ(run.packets, c.packets);
}

// CN_FrameOverThreeReads cuts before LEN and again after the first payload byte. In
// PID0004_ModemErrorSequence the two bytes from the second EE on form the packet and 43 is left
// out. ED_ResyncAfterGarbage has a DD followed by 05, not 11, which must not hide the real start.
// AutoDetect_37From0x72 takes 1 + 20 + 16 = 37 bytes, so the last four 0x22 stay out.
// PID002A_LengthAtOffset3 reads 09 00 as the total and is complete at 5 + 4 bytes. The names
// become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTable,
    ::testing::Values(
        TFilterCase{"CN_TwoFramesInOneRead", MakeCN, kSerial, {Cat({kF1, kF2})}, {kF1, kF2}},
        TFilterCase{"CN_FrameOverThreeReads", MakeCN, kSerial,
                    {Bytes(kF1.begin(), kF1.begin() + 2), Bytes(kF1.begin() + 2, kF1.begin() + 8),
                     Bytes(kF1.begin() + 8, kF1.end())},
                    {kF1}},
        TFilterCase{"CN_GarbageBeforeFrame", MakeCN, kSerial, {Cat({{0x01, 0x02, 0x03}, kF1})}, {kF1}},
        // LEN 2000 > FrameMaxSize: the scan resumes after the false frame's fourth byte.
        TFilterCase{"CN_FalseStartTooLong", MakeCN, kSerial,
                    {Cat({{0xDE, 0x02, 0x00, 0xD0, 0x07, 0x00, 0x00}, kF1})}, {kF1}},
        // LEN below the smallest frame is a false start as well.
        TFilterCase{"CN_FalseStartTooShort", MakeCN, kSerial,
                    {Cat({{0xDE, 0x02, 0x00, 0x03, 0x00, 0x00, 0x00}, kF1})}, {kF1}},
        TFilterCase{"CN_LengthZeroThenFrame", MakeCN, kSerial,
                    {{0xDE, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}, kF1}, {kF1}},
        // Over a modem a 0xDE from offset 3 on counts only after FF FF.
        TFilterCase{"CN_ModemNeedsEscape", MakeCN, kModem, {Cat({{0x10, 0x11, 0x12, 0x13, 0x14}, kF1})}, {}},
        TFilterCase{"CN_ModemEscaped", MakeCN, kModem, {Cat({{0x10, 0x11, 0x12, 0xFF, 0xFF}, kF1})}, {kF1}},
        TFilterCase{"CN_ModemEarlySOF", MakeCN, kModem, {Cat({{0x10}, kF1})}, {kF1}},
        TFilterCase{"PID0004_SerialPassesReads", [] { return std::unique_ptr<TKvChannelFilter>(
                                                          std::make_unique<TKvPID0004ChannelFilter>()); },
                    kSerial, {{1, 2}, {3}}, {{1, 2}, {3}}},
        // Start FF 70..77: the packet is the 4 bytes from the start's last byte on.
        TFilterCase{"PID0004_ModemStartAndCount", MakePID0004, kModem,
                    {{0x00, 0xFF}, {0x73, 0xA1, 0xA2}, {0xA3, 0x99}}, {{0x73, 0xA1, 0xA2, 0xA3}}},
        TFilterCase{"PID0004_ModemStartOutOfRange", MakePID0004, kModem, {{0xFF, 0x78, 1, 2, 3, 4}}, {}},
        TFilterCase{"PID0004_ModemErrorSequence", MakePID0004, kModem, {{0x01, 0xEE, 0xEE, 0x42, 0x43}},
                    {{0xEE, 0x42}}},
        // An incoming SMS is held until the line after "H6." ends.
        TFilterCase{"SMS_HeldUntilLineEnd", [] { return std::unique_ptr<TKvChannelFilter>(
                                                     std::make_unique<TKvSMSChannelFilter>()); },
                    kModem, {Text("\r\n+CMT: \"+4412\",,\"26/12/27\"\r\nH6.12"), Text("34"), Text("\r\n")},
                    {Text("H6.1234")}},
        TFilterCase{"ED_ResyncAfterGarbage", [] { return std::unique_ptr<TKvChannelFilter>(
                                                      std::make_unique<TKvPID0011EventDrivenChannelFilter>()); },
                    kSerial, {Cat({{0x00, 0xDD, 0x05, 0x42}, kE1})}, {kE1}},
        TFilterCase{"ED_TwoFramesInOneRead", [] { return std::unique_ptr<TKvChannelFilter>(
                                                      std::make_unique<TKvPID0011EventDrivenChannelFilter>()); },
                    kSerial, {Cat({kE1, kE2})}, {kE1, kE2}},
        TFilterCase{"AutoDetect_37From0x72", [] { return std::unique_ptr<TKvChannelFilter>(
                                                      std::make_unique<TKvAutoDetectChannelFilter>()); },
                    kSerial, {Cat({{0x01, 0x02, 0x72}, Bytes(20, 0x11)}), Bytes(20, 0x22)},
                    {Cat({{0x72}, Bytes(20, 0x11), Bytes(16, 0x22)})}},
        TFilterCase{"PID002A_LengthAtOffset3", [] { return std::unique_ptr<TKvChannelFilter>(
                                                        std::make_unique<TKvPID002AChannelFilter>()); },
                    kSerial, {{0xC0, 0x2A, 0x00, 0x09, 0x00}, {0x00, 0x00, 0x01, 0x02}},
                    {{0xC0, 0x2A, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01, 0x02}}}),
    [](const ::testing::TestParamInfo<TFilterCase>& info) { return std::string(info.param.name); });

TEST(CNChannelFilter, TwoFramesInOneReadLeaveDoneFalseForTheSecond) {
  TKvCNChannelFilter f;
  f.FrameMaxSize = 1248;
  platform::TMemoryStream s;
  const Bytes both = Cat({kF1, kF2});
  s.WriteBuffer(both.data(), static_cast<int32_t>(both.size()));
  // Both flags start with the value opposite to the one expected, which proves that the filter
  // writes them itself.
  bool done = true, cont = true;
  EXPECT_EQ(f.FilterChannel(&s, done, kSerial, cont), S_CN_RESULT_CHANNEL_FILTER);
  EXPECT_FALSE(done);
  EXPECT_FALSE(cont);
  EXPECT_EQ(Content(f.ValidPacket()), kF1);
  EXPECT_EQ(Bytes(s.Memory(), s.Memory() + s.Size()), kF2);  // the stream now holds the rest
  // The same stream goes in again without being refilled; done turns true only now that nothing is
  // left in it.
  EXPECT_EQ(f.FilterChannel(&s, done, kSerial, cont), S_CN_RESULT_CHANNEL_FILTER);
  EXPECT_TRUE(done);
  EXPECT_EQ(Content(f.ValidPacket()), kF2);
}

TEST(CNChannelFilter, NoStreamAndGarbageGiveNoPacket) {
  TKvCNChannelFilter f;
  f.FrameMaxSize = 1248;
  bool done = false, cont = false;
  // Without a stream the call must still set done, or a caller looping as Feed does would not
  // stop.
  EXPECT_EQ(f.FilterChannel(nullptr, done, kSerial, cont), E_CN_RESULT_CHANNEL_FILTER);
  EXPECT_TRUE(done);
  // None of the 5000 zero bytes can start a frame, so they must be dropped and not collected.
  const TRun run = Feed(f, kSerial, {Bytes(5000, 0x00)});
  EXPECT_TRUE(run.packets.empty());
  EXPECT_EQ(f.FilterPacket().Size(), 0);
}

TEST(ChannelFilters, CollectionsStayBounded) {
  // A frame start whose length never arrives, followed by endless input.
  TKvCNChannelFilter cn;
  // The limit is raised to the largest 16-bit value so that the header below, with LEN 0xFFFF, is
  // taken as a frame start and the filter begins to collect. Under a lower limit it would be a
  // false start and the bound would not be put to the test.
  cn.FrameMaxSize = 0xFFFF;
  Feed(cn, kSerial, {{0xDE, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00}});
  TKvPID0011EventDrivenChannelFilter ed;
  TKvAutoDetectModemChannelFilter am;
  TKvPID002AChannelFilter cms;
  Feed(cms, kSerial, {{0xC0, 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}});
  auto legacy = MakePID0004();
  TKvSMSChannelFilter sms;
  // Forty chunks of 4096 bytes give every filter 163,840 bytes. The value 0x41 is not a start byte
  // of the frames used here and holds no line end that could complete a text message.
  const Bytes chunk(4096, 0x41);
  for (int i = 0; i < 40; ++i) {
    Feed(cn, kSerial, {chunk});
    Feed(ed, kSerial, {chunk});
    Feed(am, kModem, {chunk});
    Feed(cms, kSerial, {chunk});
    Feed(*legacy, kModem, {chunk});
    Feed(sms, kModem, {chunk});
  }
  // The filters live through the whole loop, so these sizes are what has built up over all chunks,
  // not over the last one.
  EXPECT_LE(cn.FilterPacket().Size(), kFilterMaxCollected);
  EXPECT_LE(ed.Collected().Size(), kFilterMaxCollected);
  EXPECT_LE(am.FilterPacket().Size(), kFilterMaxCollected);
  EXPECT_LE(cms.Collected().Size(), kFilterMaxCollected);
  EXPECT_LE(legacy->FilterPacket().Size(), kFilterMaxCollected);
  EXPECT_LE(sms.SmsStream().Size(), kFilterMaxCollected);
}

TEST(PID0004ChannelFilter, InvalidChecksumIsAFalseStart) {
  auto f = MakePID0004();
  // The input holds a valid start and all four expected bytes, 70 01 02 03, so the checksum
  // verdict is the only reason to refuse it. The refused bytes must also leave the collection.
  f->OnCalculateCheckSum = [](TKvChannelFilter&, TKvMemoryStream&, bool& valid, bool) { valid = false; };
  const TRun run = Feed(*f, kModem, {{0xFF, 0x70, 1, 2, 3}});
  EXPECT_TRUE(run.packets.empty());
  EXPECT_EQ(run.results.back(), S_CN_RESULT_CHANNEL_MORE_DATA);
  EXPECT_EQ(f->FilterPacket().Size(), 0);
}

TEST(SMSChannelFilter, HoldsAnIncomingMessageUntilItsLineEnd) {
  TKvSMSChannelFilter f;
  // The text after "H6." has no line end yet, so the message counts as unfinished although its
  // header line is complete.
  const TRun first = Feed(f, kModem, {Text("\r\n+CMT: \"+4412345\",,\"26/12/27,03:00:00\"\r\nH6.12")});
  EXPECT_TRUE(first.packets.empty());
  EXPECT_EQ(first.results.back(), S_CN_RESULT_CHANNEL_MORE_DATA);
  EXPECT_GT(f.SmsStream().Size(), 0);
  const TRun second = Feed(f, kModem, {Text("34;ab\r\n")});
  ASSERT_EQ(second.packets.size(), 1u);
  // The two halves are joined and the closing CR LF is removed. The sender comes from the first
  // quoted field of the +CMT line, which arrived with the earlier read.
  EXPECT_EQ(second.packets[0], Text("H6.1234;ab"));
  EXPECT_EQ(f.From, "+4412345");
  EXPECT_EQ(f.SmsStream().Size(), 0);
}

TEST(SMSChannelFilter, TheSenderIsReadAfterOutputKeptInFrontOfTheMessage) {
  TKvSMSChannelFilter f;
  // An answer that matched nothing stays collected ahead of the message.
  const TRun first = Feed(f, kModem, {Text("\r\nERROR\r\n")});
  EXPECT_TRUE(first.packets.empty());
  const TRun second = Feed(f, kModem, {Text("\r\n+CMT: \"+4412345\",,\"26/12/27,03:00:00\"\r\nH6.9\r\n")});
  ASSERT_EQ(second.packets.size(), 1u);
  EXPECT_EQ(second.packets[0], Text("H6.9"));
  EXPECT_EQ(f.From, "+4412345");
}

TEST(SMSChannelFilter, ModemAnswersAreClassifiedAndEmptyTheCollection) {
  struct TAnswer {
    const char* text;
    uint32_t code;
  };
  // "+CMGS: 12" is followed by OK but must be reported as a sent message, so the more specific
  // answer wins. The lower-case "+cms error" shows that case does not matter there.
  const TAnswer answers[] = {
      {"\r\nOK\r\n", S_CN_MODEM_OK},          {"> ", S_CN_MODEM_READY_FOR_TEXT},
      {"+CMGS: 12\r\nOK", S_CN_MODEM_SMS_SENT}, {"+cms error: 310", 0x85000307},
      {"+CME ERROR: 11", S_CN_MODEM_SIM_PIN}, {"+CSQ: 20,0", S_CN_MODEM_CSQ},
      {"^RSSI:5", 0x85000316},                {"RING", S_CN_MODEM_OTHER},
  };
  for (const TAnswer& a : answers) {
    TKvSMSChannelFilter f;
    const TRun run = Feed(f, kModem, {Text(a.text)});
    EXPECT_EQ(run.results.back(), a.code) << a.text;
    // An answer left in the collection would be matched again on the next read.
    EXPECT_EQ(f.SmsStream().Size(), 0) << a.text;
  }
  TKvSMSChannelFilter f;
  bool done = false, cont = false;
  // A missing stream gives E_FAIL here, whereas the CN filter answers with its own error code.
  EXPECT_EQ(f.FilterChannel(nullptr, done, kModem, cont), platform::E_FAIL);
}

TEST(EventDrivenChannelFilter, PartialSecondFrameAsksToContinue) {
  TKvPID0011EventDrivenChannelFilter f;
  // Three of the seven bytes of kE2: DD 11 07. The high byte of the length is still missing, so
  // the filter cannot know the frame's size yet.
  const Bytes part(kE2.begin(), kE2.begin() + 3);
  TRun run = Feed(f, kSerial, {Cat({{0x07, 0x08}, kE1, part})});
  ASSERT_EQ(run.packets.size(), 1u);
  EXPECT_EQ(run.packets[0], kE1);
  // The packet is delivered, yet the flag asks the channel to go on reading because the start of
  // another frame is held.
  EXPECT_TRUE(run.lastContinue);
  run = Feed(f, kSerial, {Bytes(kE2.begin() + 3, kE2.end())});
  ASSERT_EQ(run.packets.size(), 1u);
  EXPECT_EQ(run.packets[0], kE2);
}

TEST(EventDrivenChannelFilter, RefusedLengthsAndNoCarrier) {
  TKvPID0011EventDrivenChannelFilter f;
  int invalid = 0;
  f.OnChannelInvalidData = [&](TKvChannelFilter&) { ++invalid; };
  // Lowers the allowed length to 5, so kE2 with its length of 7 is refused and must be reported
  // through OnChannelInvalidData exactly once.
  f.OnValidPacketLength = [](TKvChannelFilter&, int32_t, int32_t& max) { max = 5; };
  // A frame longer than the stack allows loses its header; then NO CARRIER.
  TRun run = Feed(f, kModem, {Cat({kE2, Text("\r\nNO CARRIER")})});
  EXPECT_TRUE(run.packets.empty());
  EXPECT_EQ(invalid, 1);
  bool done = false, cont = false;
  platform::TMemoryStream s;
  EXPECT_EQ(f.FilterChannel(&s, done, TKvChannelType::ctChannelSocket, cont), platform::E_FAIL);
  // A length shorter than the header is never a frame (it would never be consumed).
  TKvPID0011EventDrivenChannelFilter g;
  // The length field is 0. Once this header is skipped, the good frame right behind it must still
  // be found.
  run = Feed(g, kSerial, {Cat({{0xDD, 0x11, 0x00, 0x00}, kE1})});
  ASSERT_EQ(run.packets.size(), 1u);
  EXPECT_EQ(run.packets[0], kE1);
}

TEST(AutoDetectModemChannelFilter, ModemControlFrameYieldsItsInnerPacket) {
  // A PID 000F frame: 10 bytes of frame and layer header, then the inner packet, then the CRC.
  Bytes frame = {0xDE, 0x0F, 0x00, 0, 0, 0, 0, 0xA0, 0xA1, 0xA2, 0x31, 0x32, 0x33};
  // The frame has 13 bytes so far and the length counts the 2 CRC bytes too, which makes 15. It
  // must be set before the CRC loop, because the CRC covers it.
  frame[3] = static_cast<uint8_t>(frame.size() + 2);
  // The CRC-16 with start value 0xFFFF and the reflected polynomial 0xA001, as in Modbus, appended
  // low byte first.
  uint16_t crc = 0xFFFF;
  for (uint8_t b : frame) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  frame.push_back(static_cast<uint8_t>(crc));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  TKvAutoDetectModemChannelFilter f;
  // Two stray bytes come first and the frame is split after its sixth byte. Of its 15 bytes, 10
  // header and 2 CRC bytes are removed, leaving 31 32 33.
  const TRun run = Feed(f, kModem, {Cat({{0x41, 0x54}, Bytes(frame.begin(), frame.begin() + 6)}),
                                    Bytes(frame.begin() + 6, frame.end())});
  ASSERT_EQ(run.packets.size(), 1u);
  EXPECT_EQ(run.packets[0], Bytes({0x31, 0x32, 0x33}));
  // A bad CRC is no candidate.
  frame.back() ^= 0xFF;
  TKvAutoDetectModemChannelFilter g;
  EXPECT_TRUE(Feed(g, kModem, {frame}).packets.empty());
}

TEST(AutoDetectModemChannelFilter, LegacyPanelStartFromFFFF0x) {
  TKvAutoDetectModemChannelFilter f;
  // The packet is 37 bytes long: the 0x05 that follows FF FF and 36 more. The FF FF and the 0x33
  // before it are not part of it.
  const Bytes body = Cat({{0x05}, Bytes(36, 0x44)});
  const TRun run = Feed(f, kModem, {Cat({{0x33, 0xFF, 0xFF}, body})});
  ASSERT_EQ(run.packets.size(), 1u);
  EXPECT_EQ(run.packets[0], body);
  EXPECT_EQ(f.ResetFilter(), platform::E_FAIL);
}

TEST(ChannelFilters, DumpsShowTheirSettings) {
  TKvSMSChannelFilter f;
  f.From = "+4412";
  f.ChannelType = kModem;
  f.ExpectedCount = 7;
  const std::vector<std::string> lines = DescribeObject(f);
  // The lines are joined so that the checks depend only on the texts being present, not on their
  // order or on the line they stand in.
  const std::string all = [&] {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }();
  EXPECT_NE(all.find("ExpectedCount = 7"), std::string::npos) << all;
  EXPECT_NE(all.find("ctChannelModem"), std::string::npos) << all;
  EXPECT_NE(all.find("+4412"), std::string::npos) << all;
}

TEST(ChannelFilters, DeleteBytes) {
  platform::TMemoryStream s;
  const uint8_t b[5] = {1, 2, 3, 4, 5};
  s.WriteBuffer(b, 5);
  // The arguments are the offset and the count: removing 2 bytes from offset 1 of 1 2 3 4 5 leaves
  // 1 4 5.
  DeleteBytes(s, 1, 2);
  ASSERT_EQ(s.Size(), 3);
  EXPECT_EQ(Bytes(s.Memory(), s.Memory() + 3), Bytes({1, 4, 5}));
  DeleteBytes(s, 0, 0);
  EXPECT_EQ(s.Size(), 3);
  // A count beyond the end is cut to what is there: 10 bytes asked of 3 empties the stream.
  DeleteBytes(s, 0, 10);
  EXPECT_EQ(s.Size(), 0);
}

}  // namespace
