#include "netmoor/core/debug_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/debug_messages.h"
#include "netmoor/core/log_delegates.h"
#include "netmoor/core/messages.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/streams.h"

using namespace netmoor;

namespace {

struct TRecord {
  std::string What;
  uint32_t Level;
  std::string Text;
};

// A sink that records what it is handed.
class TRecordingSink : public IKvDebugSink {
 public:
  std::vector<TRecord> Got;
  void WriteLine(uint32_t level, std::string_view text) override { Got.push_back({"line", level, std::string(text)}); }
  void WriteObject(uint32_t level, const TKvPersistent& o) override {
    Got.push_back({"object", level, std::string(o.ClassName())});
  }
  void WriteStream(uint32_t level, std::string_view caption, platform::TStream&, int perLine) override {
    Got.push_back({"stream", level, std::string(caption) + "/" + std::to_string(perLine)});
  }
};

class TLevelSink : public TRecordingSink, public IKvDebugLevel {
 public:
  uint32_t Level = 0;
  platform::HRESULT SetLevel(uint32_t level) override {
    Level = level;
    return platform::S_OK;
  }
};

// Installs a sink for one test and restores the previous one.
struct SinkGuard {
  std::shared_ptr<IKvDebugSink> old;
  TDebugHook oldHook;
  explicit SinkGuard(std::shared_ptr<IKvDebugSink> s) {
    oldHook = SetDebugHook(nullptr);
    old = SetDebugSink(std::move(s));
  }
  ~SinkGuard() {
    SetDebugSink(old);
    SetDebugHook(std::move(oldHook));
  }
};

TEST(DebugLog, WithoutSinkNothingIsWrittenAndLevelIsAccepted) {
  SinkGuard none(nullptr);
  EXPECT_FALSE(DebugLogActive());
  EXPECT_EQ(GetDebugSink(), nullptr);
  TKvCustomMessage m;
  platform::TMemoryStream s;
  DebugLog(1, "x");
  DebugLogFmt(1, "%d", 5);
  DebugLogObject(1, &m);
  DebugLogStream(1, &s, "c");
  DebugLogException(std::runtime_error("e"), "w");
  EXPECT_EQ(SetDebugLevel(0x12345678), platform::S_OK);
  auto sink = std::make_shared<TRecordingSink>();
  SetDebugSink(sink);
  EXPECT_TRUE(sink->Got.empty());  // nothing was kept for later
}

TEST(DebugLog, RoutinesReachTheSink) {
  auto sink = std::make_shared<TRecordingSink>();
  SinkGuard g(sink);
  TKvCustomMessage m;
  platform::TMemoryStream s;
  DebugLog(0x01010001, "hello");
  DebugLogFmt(0x00020003, "n=%d s=%s", 42, "abc");
  DebugLogObject(0x02020002, &m);
  DebugLogObject(0x02020002, static_cast<const TKvPersistent*>(nullptr));
  DebugLogStream(0x04020024, &s, "Packet", 16);
  DebugLogStream(0x04020024, nullptr, "none", 16);
  DebugLogObject(0x01020001, &s);
  DebugLogException(std::runtime_error("boom"), "TKvX.Op");
  DebugLogFmt(7, "%d %d", 1);  // bad format: the format itself
  ASSERT_EQ(sink->Got.size(), 7u);
  EXPECT_EQ(sink->Got[0].Text, "hello");
  EXPECT_EQ(sink->Got[0].Level, 0x01010001u);
  EXPECT_EQ(sink->Got[1].Text, "n=42 s=abc");
  EXPECT_EQ(sink->Got[2].What, "object");
  EXPECT_EQ(sink->Got[2].Text, "TKvCustomMessage");
  EXPECT_EQ(sink->Got[3].Text, "Packet/16");
  EXPECT_EQ(sink->Got[4].What, "stream");
  EXPECT_EQ(sink->Got[5].Text, "TKvX.Op trapped exception: boom");
  EXPECT_EQ(sink->Got[5].Level, 0x00010001u);
  EXPECT_EQ(sink->Got[6].Text, "%d %d");
}

TEST(DebugLog, SetDebugLevelNeedsTheLevelInterface) {
  {
    SinkGuard g(std::make_shared<TRecordingSink>());
    EXPECT_EQ(SetDebugLevel(3), E_NOINTERFACE);
  }
  auto sink = std::make_shared<TLevelSink>();
  SinkGuard g(sink);
  EXPECT_EQ(SetDebugLevel(0x00030000), platform::S_OK);
  EXPECT_EQ(sink->Level, 0x00030000u);
}

TEST(DebugLog, AFailingSinkDoesNotBreakTheWriter) {
  class TThrowing : public TRecordingSink {
    void WriteLine(uint32_t, std::string_view) override { throw std::runtime_error("sink down"); }
  };
  SinkGuard g(std::make_shared<TThrowing>());
  EXPECT_NO_THROW(DebugLog(1, "x"));
}

TEST(DebugFormat, LineLayout) {
  const platform::TDateTime t = platform::EncodeDate(2016, 5, 3) + platform::EncodeTime(14, 22, 5, 123);
  EXPECT_EQ(TKvDebugFormat::FormatDate(t), "2016/05/03");
  EXPECT_EQ(TKvDebugFormat::FormatTime(t), "14:22:05:123");
  EXPECT_EQ(TKvDebugFormat::FormatLine(0x01, 0x01, t, 2316, "text"), "2016/05/03 14:22:05:123, 2316 (01:01) text");
  EXPECT_EQ(TKvDebugFormat::FormatLine(0xFF, 0xAB, t, 7, ""), "2016/05/03 14:22:05:123, 0007 (FF:AB) ");
  EXPECT_EQ(TKvDebugFormat::FormatLine(0, 2, t, 123456, "x"), "2016/05/03 14:22:05:123, 123456 (00:02) x");
  EXPECT_EQ(TKvDebugFormat::SeparatorLine(), std::string(80, '='));
  EXPECT_LE(TKvDebugFormat::ComputerName().size(), 255u);
}

// Captures the debugger output.
struct OdsCapture {
  std::vector<std::string> lines;
  platform::TDebugSink old;
  OdsCapture() {
    old = platform::SetDebugSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~OdsCapture() { platform::SetDebugSink(old); }
};

TEST(DebugDelegates, DebuggerOutputShowsAreaAndKind) {
  OdsCapture cap;
  {
    TKvDebugDelegateODS ods;
    ASSERT_EQ(cap.lines.size(), 4u);  // begin banner
    EXPECT_NE(cap.lines[0].find(" (FF:FF) " + std::string(80, '=')), std::string::npos);
    EXPECT_NE(cap.lines[1].find("LOG BEGIN DATE : "), std::string::npos);
    EXPECT_NE(cap.lines[2].find("LOG COMPUTER   : "), std::string::npos);
    ods.WriteLog(0x04020024, "cipher dump");
    ASSERT_EQ(cap.lines.size(), 5u);
    EXPECT_NE(cap.lines[4].find(" (04:02) cipher dump"), std::string::npos);
    EXPECT_EQ(cap.lines[4].back(), 'p');  // no line end
    int16_t enabled = 5;
    EXPECT_EQ(ods.GetEnabled(enabled), platform::S_OK);
    EXPECT_EQ(enabled, 0);
    ods.SetEnabled(true);
    ods.GetEnabled(enabled);
    EXPECT_EQ(enabled, -1);
  }
  ASSERT_EQ(cap.lines.size(), 8u);  // end banner
  EXPECT_NE(cap.lines[6].find("LOG END DATE : "), std::string::npos);
}

struct FilterCase {
  uint32_t level;
  bool passes;
};

class ManagerFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ManagerFilter, ByTheMaskOfTheArea) {
  TKvDebugManager manager("/nonexistent-never-made");
  TKvDebugConfigMessage cfg;
  cfg.SetFlagsGlobal(1u << 1);                // events only
  cfg.SetFlagsChannel((1u << 1) | (1u << 3));  // events and traces
  cfg.SetFlagsPanel(0);
  cfg.SetFlagsStack(1u << 2);
  cfg.SetFlagsProtocol(1u << 2);  // dumps
  cfg.SetFlagsApp(0xFFFFFFFF);
  ASSERT_EQ(manager.ApplyDebugFlags(&cfg), platform::S_OK);
  EXPECT_EQ(manager.Passes(GetParam().level), GetParam().passes) << std::hex << GetParam().level;
}

INSTANTIATE_TEST_SUITE_P(Levels, ManagerFilter,
                         ::testing::Values(FilterCase{0x00010001, true}, FilterCase{0x00020003, false},
                                           FilterCase{0x01010001, true}, FilterCase{0x01030002, true},
                                           FilterCase{0x01020001, false}, FilterCase{0x02010001, false},
                                           FilterCase{0x03020001, true}, FilterCase{0x03010001, false},
                                           FilterCase{0x04020024, true}, FilterCase{0x04010024, false},
                                           FilterCase{0x07030000, true}, FilterCase{0xFFFFFFFF, true}));

TEST(DebugManager, StartsOpenAndSetLevelSetsEveryMask) {
  TKvDebugManager manager("/nonexistent-never-made");
  EXPECT_TRUE(manager.Passes(0x02030001));
  EXPECT_EQ(manager.ApplyDebugFlags(nullptr), platform::E_INVALIDARG);
  EXPECT_EQ(manager.SetLevel(0), platform::S_OK);
  EXPECT_FALSE(manager.Passes(0x00010001));
  EXPECT_FALSE(manager.Passes(0x05010001));
  EXPECT_TRUE(manager.Passes(0xFF000000));  // banners
}

TEST(DebugManager, SendsDumpsToEnabledDelegatesOnly) {
  class TCollect : public TKvDebugDelegate {
   public:
    std::vector<std::string> Lines;
    platform::HRESULT WriteLine(uint8_t a, uint8_t k, platform::TDateTime, uint32_t, std::string_view t) override {
      Lines.push_back(std::to_string(a) + ":" + std::to_string(k) + " " + std::string(t));
      return platform::S_OK;
    }
  };
  TKvDebugManager manager("/nonexistent-never-made");
  auto on = std::make_shared<TCollect>(), off = std::make_shared<TCollect>();
  on->SetEnabled(true);
  manager.AddDelegate(on);
  manager.AddDelegate(off);
  manager.WriteLine(0x01010001, "line");
  TKvDebugSocketMessage m;
  m.SetAddress("127.0.0.1");
  manager.WriteObject(0x02020002, m);
  TKvMemoryStream s;
  s.WriteDWord(0x64636261);
  manager.WriteStream(0x04020024, "Frame", s, 16);
  EXPECT_TRUE(off->Lines.empty());
  ASSERT_GE(on->Lines.size(), 4u);
  EXPECT_EQ(on->Lines[0], "1:1 line");
  EXPECT_EQ(on->Lines[1].rfind("2:2 Class: TKvDebugSocketMessage", 0), 0u);
  bool sawAddress = false, sawHex = false;
  for (const auto& l : on->Lines) {
    sawAddress |= l == "2:2   Address = \"127.0.0.1\"";
    sawHex |= l == "4:2 0000: 61 62 63 64                                      abcd";
  }
  EXPECT_TRUE(sawAddress);
  EXPECT_TRUE(sawHex);
}

TEST(DebugDump, StreamCaptionNamingAKeyHidesTheBytes) {
  TKvMemoryStream s;
  s.WriteDWord(0x11223344);
  s.SetPosition(2);
  const auto lines = DescribeStream("Session Key", s, 16);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Session Key (4 bytes): <redacted>");
  const auto open = DescribeStream("Packet", s, 2);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[1], "0000: 44 33  D3");
  EXPECT_EQ(s.Position(), 2);  // kept
}

TEST(DebugMessages, ApplyWithoutManagerFails) {
  TKvDebugODSMessage m;
  EXPECT_EQ(ApplyDebugMessage(nullptr, &m), platform::E_FAIL);
  TKvDebugManager manager("/nonexistent-never-made");
  EXPECT_EQ(ApplyDebugMessage(&manager, nullptr), platform::E_INVALIDARG);
  TKvCustomMessage other;
  EXPECT_EQ(ApplyDebugMessage(&manager, &other), platform::E_INVALIDARG);
  OdsCapture cap;
  m.SetEnable(true);
  EXPECT_EQ(ApplyDebugMessage(&manager, &m), platform::S_OK);
  EXPECT_TRUE(manager.GetODSDebugDelegate()->Enabled());
  TKvDebugConfigMessage cfg;
  cfg.SetFlagsApp(0);
  EXPECT_EQ(ApplyDebugMessage(&manager, &cfg), platform::S_OK);
  EXPECT_EQ(manager.FlagsApp(), 0u);
}

}  // namespace
