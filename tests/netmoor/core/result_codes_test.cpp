#include "netmoor/core/result_codes.h"

#include <gtest/gtest.h>

using namespace netmoor;

TEST(ResultCodesTest, Names) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x00000000, "S_OK"},
      {0x00000001, "S_FALSE"},
      {0x04FF0406, "S_CN_STACK_FORCE_WAIT_RETRY"},
      {0x04FF0412, "S_CN_STACK_RESET_RETRY_TIMEOUT"},
      {0x04FF040C, "E_PID_UNKNOWN_ERROR"},
      {0x80004004, "E_ABORT"},
      {0x80004005, "E_FAIL"},
      {0x80070057, "E_INVALIDARG"},
      {0x81000003, "E_CN_UNPACK_FAIL"},
      {0x81000010, "E_CN_STACK_UNEXPECTED_COMMAND"},
      {0x81000011, "E_PID_UNKNOWN_ERROR"},
      {0x81000045, "E_CN_NK730_BOOT_IP_ERR"},
      {0x8300000E, "E_NK730_ACQUIRE_REFUSED"},
      {0x8300000F, "E_PID_UNKNOWN_ERROR"},
      {0x83000014, "E_NK730_IPDUMP_CANNOT_SOCK"},
      {0x84FF0106, "E_CN_DNS_INVALID_PANELSN"},
      {0x84FF0202, "E_CN_THREAD_TIMEOUT"},
      {0x85000000, "E_CN_CHNL_NOT_CONNECTED"},
      {0x85000006, "E_CN_CHNL_RAW_TIMEOUT"},
      {0x8200A005, "E_PID_UNKNOWN_ERROR"},  // a device code without a family name
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ResultCodeToStr(code), name);
  }
  EXPECT_EQ(E_CN_UNPACK_FAIL, 0x81000003u);
}

TEST(ResultCodesTest, PIDOfResultCode) {
  EXPECT_EQ(PIDOfResultCode(0x02000A05), 0x000A);
  EXPECT_EQ(PIDOfResultCode(0x8200A005), 0x00A0);
  EXPECT_EQ(PIDOfResultCode(0x04FF0406), 0xFFFF);
  EXPECT_EQ(PIDOfResultCode(0x81000003), 0xFFFF);
}

namespace {
std::string Pid7Names(uint32_t code) { return code == 0x02000701 ? "S_PID0007_TEST" : ""; }
std::string Pid12Names(uint32_t) { return "NEVER"; }
}  // namespace

TEST(ResultCodesTest, FamiliesNameTheirCodes) {
  RegisterPIDResultCodeNamer(0x0007, &Pid7Names);
  RegisterPIDResultCodeNamer(0x0012, &Pid12Names);  // PID without family names: not asked
  EXPECT_EQ(ResultCodeToStr(0x02000701), "S_PID0007_TEST");
  EXPECT_EQ(PIDResultCodeToStr(0x02000702), "");
  EXPECT_EQ(ResultCodeToStr(0x02000702), "E_PID_UNKNOWN_ERROR");
  EXPECT_EQ(ResultCodeToStr(0x02001201), "E_PID_UNKNOWN_ERROR");
  RegisterPIDResultCodeNamer(0x0007, nullptr);
  EXPECT_EQ(ResultCodeToStr(0x02000701), "E_PID_UNKNOWN_ERROR");
}

TEST(ResultCodesTest, ThreadMessages) {
  EXPECT_EQ(ThreadMessageToStr(0x8100), "WM_CN_MANAGER_CREATE");
  EXPECT_EQ(ThreadMessageToStr(0x8115), "WM_CN_MANAGER_MSG_COMPLETED");
  EXPECT_EQ(ThreadMessageToStr(0x8142), "WM_CN_MANAGER_WRITE_RESULT");
  EXPECT_EQ(ThreadMessageToStr(0x8117), "UNKNOWN_MESSAGE");
  EXPECT_EQ(WM_CN_MANAGER_LIVE_EVENT, 0x8122u);
}

TEST(ResultCodesTest, EncodeDurationWord) {
  struct Case {
    uint8_t d, h, m, s;
    uint16_t word;
  };
  const Case cases[] = {
      {0, 1, 2, 3, 3723},
      {1, 0, 0, 0, 0x85A0},
      {0, 0, 0, 0, 0},
      {0, 9, 6, 7, 0x7FFF},     // 32767 s exactly
      {0, 23, 0, 0, 0x7FFF},    // saturates instead of wrapping to 17264
      {0, 255, 255, 255, 0x7FFF},
      {22, 18, 7, 59, 0xFFFF},  // 32767 minutes exactly
      {255, 23, 59, 0, 0xFFFF}, // saturates
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.d) << "/" << int(c.h) << "/" << int(c.m) << "/" << int(c.s));
    EXPECT_EQ(EncodeDurationWord(c.d, c.h, c.m, c.s), c.word);
  }
}
