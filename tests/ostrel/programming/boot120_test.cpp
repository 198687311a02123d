#include "ostrel/programming/boot120.h"

#include <gtest/gtest.h>

#include "boot_harness.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/createboot.h"

namespace ostrel {
namespace {

using sim::Bytes;
using sim::TBootFault;

class Boot120 : public ::testing::Test {
 protected:
  void SetUp() override {
    FConnection = new test::TSimConnection(Device);
    FConnection->FParameters.BaudRate = 9600;
    Product.FConnection = FConnection;
    for (int i = 0; i < 37; ++i) Product.FDetect[static_cast<size_t>(i)] = static_cast<uint8_t>(0x40 + i);
    Product.FDetect[8] = 0;
    Product.State().FFileHeaderByte = 0x03;
  }
  void TearDown() override { delete FConnection; }
  static uint8_t Pattern(int32_t i) { return static_cast<uint8_t>(i * 31 + 5); }
  uint8_t Session(TProgramming& boot) {
    for (auto step : {&TProgramming::Format, &TProgramming::ValidateFormat, &TProgramming::Initialize,
                      &TProgramming::Programming, &TProgramming::ValidateProgramming,
                      &TProgramming::ExitProgramming}) {
      const uint8_t r = (boot.*step)(0, 0, 0, 1);
      if (r != resSuccess) return r;
    }
    return resSuccess;
  }
  bool OnWire(const Bytes& frame) {
    for (const Bytes& b : FConnection->Wire)
      if (b == frame) return true;
    return false;
  }

  sim::TBoot120Device Device;
  test::TTestProduct Product;
  test::TSimConnection* FConnection = nullptr;
};

TEST_F(Boot120, CompleteSession) {
  Product.AddPart(0x4000, 0x4000, Pattern, 0xA6, 0x21);
  TBoot_1_02_000 boot(Product);
  ASSERT_EQ(Session(boot), resSuccess);
  // The fixed frames.
  EXPECT_TRUE(OnWire({0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x08, 0xED}));
  EXPECT_TRUE(OnWire({0xA5, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x00, 0x16, 0x04, 0x83, 0x74}));
  EXPECT_TRUE(OnWire({0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x83, 0x48, 0xEC}));
  // 0x4000..0x7FFF: 1026 frames, two describing the image.
  EXPECT_EQ(Product.State().FTotal, 1026);
  EXPECT_EQ(Device.DataFrames, 1024);
  EXPECT_EQ(Device.Start, 0x4000u);
  EXPECT_EQ(Device.End, 0x7FFFu);
  const Bytes description = {0x03, 0xA6, 0xB9, 0x43, 0x44, 0x45, 0x00, 0x04, 0x02,
                             0x21, 0x49, 0x4A, 0x4B, 0xAB, 0x46, 0x47};
  EXPECT_EQ(Device.Description, description);
  for (uint32_t a = 0; a < 0x4000; ++a) ASSERT_EQ(Device.Flash.at(0x4000 + a), Pattern(static_cast<int32_t>(a))) << a;
  EXPECT_EQ(Device.BaudIndex, 4);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 115200);
  EXPECT_TRUE(Device.Checked);
  // Frame 1 payload and frame 2 data.
  const Bytes* frame1 = nullptr;
  const Bytes* frame2 = nullptr;
  for (const Bytes& b : Device.Requests) {
    if (b.size() == 30 && b[9] == 0x59) frame1 = &b;
    if (b.size() == 30 && b[9] == 0x87 && !frame2) frame2 = &b;
  }
  ASSERT_TRUE(frame1 && frame2);
  EXPECT_EQ(Bytes(frame1->begin() + 10, frame1->begin() + 26),
            (Bytes{0x00, 0x40, 0x00, 0x00, 0x7F, 0xFF, 0x1A, 0x6C, 0xB9, 0, 0, 0, 0, 0, 0, 0x2E}));
  EXPECT_EQ((*frame2)[10], Pattern(0));
  EXPECT_EQ((*frame2)[25], Pattern(15));
  EXPECT_EQ((*frame2)[3], 30);
  EXPECT_EQ((*frame2)[8], 0x3B);
  EXPECT_EQ((*frame2)[26], 0x0D);
  EXPECT_EQ((*frame2)[27], 0x0A);
}

TEST_F(Boot120, BaudNegotiation) {
  struct Row {
    uint32_t progBaud;
    uint8_t answer;
    uint8_t proposal;
    uint8_t result;
    int32_t index;
    int32_t lineRate;
  };
  const Row rows[] = {
      {0, 0, 3, resSuccess, 4, 115200},
      {0, 1, 3, resSuccess, 3, 57600},
      {0, 2, 3, resFailure, -1, 0},
      {38400, 9, 9, resSuccess, 2, 38400},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    Device.BaudAnswer = r.answer;
    Device.BaudProposal = r.proposal;
    Device.BaudIndex = -1;
    Device.Requests.clear();
    FConnection->FParameters.ProgBaudRate = r.progBaud;
    FConnection->FParameters.BaudRate = 19200;
    Product.FParts.Clear();
    Product.AddPart(0, 64, Pattern);
    TBoot_1_02_000 boot(Product);
    ASSERT_EQ(boot.Initialize(0, 0, 0, 1), r.result);
    EXPECT_EQ(Device.BaudIndex, r.index);
    if (r.result != resSuccess) continue;
    EXPECT_EQ(Device.Requests.size(), r.progBaud ? 1u : 2u);
    ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
    EXPECT_EQ(FConnection->FParameters.BaudRate, r.lineRate);
    FConnection->FParameters.BaudRate = 9600;
  }
}

TEST_F(Boot120, FormatPaths) {
  Product.AddPart(0, 64, Pattern);
  TBoot_1_02_000 boot(Product);
  // The bootloader answered at 19200: 3 without sending.
  FConnection->FParameters.BaudRate = 19200;
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resFailure);
  EXPECT_TRUE(Device.Requests.empty());
  // The application answered: the entry frame at any rate.
  Product.FDetect[8] = 1;
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Device.Requests.back(), (Bytes{0x73, 0x09, 0x00, 0x00, 0x00, 0x00, 0x55, 0xAA, 0x7B}));
  EXPECT_EQ(Product.State().FTotal, 6);
  Device.Fail(0x73, TBootFault::Silent, 2);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resTimeout);
}

TEST_F(Boot120, RepliesFailingTheCheck) {
  Product.AddPart(0, 64, Pattern);
  TBoot_1_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  Device.Fail(0x82, TBootFault::Corrupt, 1);
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  EXPECT_EQ(Product.State().FCurrent, 0);
  Device.Fail(0x82, TBootFault::Refuse, 1);
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  Device.Fail(0x83, TBootFault::Refuse, 1);
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resFailure);
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
}

TEST_F(Boot120, ImageTailHoldingDataFails) {
  Product.AddPart(0, 40, Pattern);  // 2 whole frames and 8 bytes of data
  TBoot_1_02_000 boot(Product);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resImageTail);
  Product.FParts.Clear();
  Product.AddPart(0, 40, [](int32_t i) { return i < 32 ? Pattern(i) : uint8_t{0xFF}; });
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Product.State().FTotal, 4);
}

TEST_F(Boot120, Version_1_03_000_SpeaksTheSameProtocol) {
  Product.AddPart(0x100, 256, Pattern);
  TBoot_1_03_000 boot(Product);
  EXPECT_TRUE(boot.FVersion->IsEqualValue(1, 3, 0));
  ASSERT_EQ(Session(boot), resSuccess);
  EXPECT_EQ(Device.DataFrames, 16);
}

}  // namespace
}  // namespace ostrel
