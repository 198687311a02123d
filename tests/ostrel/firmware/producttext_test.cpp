#include "ostrel/firmware/producttext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/firmware/programming.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace ostrel {
namespace {

TEST(ProductText, NamesByProductCode) {
  struct Row {
    uint8_t code;
    bool alternative;
    const char* name;
  };
  const Row rows[] = {
      {22, false, "KELB5"},          {34, false, "KLX72"},         {35, false, "KLX538"},
      {36, false, "TQ7310"},         {44, false, "VEB41"},         {44, true, "VEB63D"},
      {51, false, "KLX72 Low cost"}, {53, false, "JOVYLD9"},       {56, true, "VEB63"},
      {72, false, "VRG461"},         {73, false, "OW374"},         {89, false, "KLX72 M16C65"},
      {90, true, "KLX538 M16C65"},   {0, true, ""},                {21, false, ""},
      {37, false, ""},               {74, false, "This product has no name."},
      {80, true, "This product has no name."},                     {88, false, "This product has no name."},
      {91, false, "This product has no name."},                    {255, false, "This product has no name."},
  };
  for (const Row& r : rows) EXPECT_EQ(GetProductName(r.code, r.alternative), r.name) << int(r.code);
}

TEST(ProductText, StageDescriptions) {
  struct Row {
    uint8_t code;
    int32_t part;
    uint8_t stage;
    bool boot;
    const char* text;
  };
  const Row rows[] = {
      {72, 0, 0, false, "VRG461 Firmware"},
      {44, 0, 0, false, "VEB41 Firmware"},
      {0, 0, 0, false, " Firmware"},
      {73, 5, 9, true, "OW374 Firmware"},
      {130, 0, 0, false, "This product has no description."},
      {89, 0, 0, false, "This product has no description."},
      {74, 0, 0, false, "This product has no description."},
      {22, 0, 0, false, ""},
      {22, 0, 1, false, " Loading audio file"},
      {22, 0, 2, false, " Connecting to KELB5"},
      {22, 0, 3, false, " Erasing flash memory"},
      {22, 0, 4, false, "KELB5"},
      {22, 0, 5, false, "KELB5"},
      {22, 0, 6, false, " Writing audio file to flash memory"},
      {22, 0, 7, false, " Validating file integrity"},
      {22, 0, 8, false, "KELB5"},
      {36, 0, 0, true, "TQ7310 Boot Firmware"},
      {36, 1, 0, true, "TQ7310 RF Application"},
      {36, 2, 0, true, "TQ7310 Firmware"},
      {36, 3, 0, true, "TQ7310"},
      {36, 0, 0, false, "TQ7310 RF Application"},
      {36, 1, 0, false, "TQ7310 Firmware"},
      {36, 2, 0, false, "TQ7310"},
      {36, -1, 0, false, "TQ7310"},
  };
  for (const Row& r : rows) {
    std::string text = "old";
    GetProcessDescription(r.code, r.part, r.stage, text, r.boot);
    EXPECT_EQ(text, r.text) << int(r.code) << " " << r.part << " " << int(r.stage);
  }
}

TEST(ProductText, FileKinds) {
  EXPECT_TRUE(IsCUFFile("a/b/file.cuf"));
  EXPECT_TRUE(IsCUFFile("FILE.CuF"));
  EXPECT_FALSE(IsCUFFile("file.cuf.bak"));
  EXPECT_FALSE(IsCUFFile("file"));
  EXPECT_FALSE(IsCUFFile("dir.cuf/file"));
  EXPECT_TRUE(IsCEFFile("x.cef"));
  EXPECT_FALSE(IsCEFFile("x.cuf"));
  EXPECT_TRUE(IsWAVFile("x.Wav"));
  EXPECT_TRUE(IsBINFile("x.bin"));
  EXPECT_TRUE(IsAudioFile("x.wav"));
  EXPECT_TRUE(IsAudioFile("x.BIN"));
  EXPECT_FALSE(IsAudioFile("x.cef"));
}

TEST(ProductText, ByteToHex) {
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(0x0A), "0A");
  EXPECT_EQ(ByteToHex(0xAE), "AE");
  EXPECT_EQ(ByteToHex(0xFF), "FF");
}

TEST(ProductText, DebugOutputTimeLine) {
  const platform::TDateTime t = platform::EncodeTime(9, 5, 3, 42);
  EXPECT_EQ(DebugTimeLine(t, "text"), "[09:05:03:042]   - text");
  std::vector<std::string> lines;
  auto old = platform::SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  DebugOutputTime("hello");
  DebugOutput("plain");
  platform::SetDebugSink(old);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), std::string("[00:00:00:000]   - hello").size());
  EXPECT_EQ(lines[0].substr(14), "   - hello");
  EXPECT_EQ(lines[0][0], '[');
  EXPECT_EQ(lines[1], "plain");
}

TEST(ProductText, SendProcessDescriptionReachesProgressWindow) {
  const platform::UINT msg = platform::RegisterWindowMessage("ProcessDescription");
  std::string seen;
  int calls = 0;
  SendProcessDescription("nobody listens");  // no window: nothing happens
  platform::HWND wnd = platform::CreateWindow("TProgressForm", "Progress",
                                              [&](platform::HWND, platform::UINT m, platform::WPARAM wp,
                                                  platform::LPARAM lp) -> platform::LRESULT {
                                                if (m == msg) {
                                                  ++calls;
                                                  seen = reinterpret_cast<const char*>(wp);
                                                  EXPECT_EQ(lp, 0);
                                                }
                                                return 0;
                                              });
  SendProcessDescription("VRG461 Firmware");
  platform::DestroyWindow(wnd);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "VRG461 Firmware");
}

class TBareProgramming : public TProgramming {
 public:
  uint8_t Prepare() override { return 2; }
  uint8_t EnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ValidateEnterProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Format(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ValidateFormat(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Initialize(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Programming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ValidateProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t ExitProgramming(int32_t, int32_t, int32_t, int32_t) override { return 2; }
  uint8_t Finish() override { return 2; }
};

TEST(Programming, FreshObjectConstants) {
  TBareProgramming p;
  EXPECT_EQ(p.FStartByte, 0xA5);
  EXPECT_EQ(p.FCommandByte, 0xAB);
  EXPECT_EQ(p.FIdentifyCommand, 0x72);
  EXPECT_EQ(p.FCheckByte, 0xFF);
  EXPECT_EQ(p.FKind, 0);
  EXPECT_EQ(p.FBaudRate, 0);
  ASSERT_NE(p.FVersion, nullptr);
  EXPECT_TRUE(p.FVersion->IsEqualValue(0, 0, 0));
  EXPECT_EQ(prkAudioConsole, 4);
}

}  // namespace
}  // namespace ostrel
