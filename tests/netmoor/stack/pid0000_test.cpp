#include "netmoor/stack/pid0000.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"
#include "stack_helpers.h"

using namespace netmoor;
using namespace stacktest;

namespace {

// An identify reply after its command byte: the 44-byte descriptor with n bytes of extra data.
Bytes DescriptorReply(const Bytes& extra = {}) {
  Bytes d = {0x34, 0x12,                                        // FamilyID
             0x78, 0x56,                                        // ProductID
             0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0xF0,    // SerialNo
             1,    2,    3,    4,    5,    6,    7,    8,    9,  // boot, firmware, hardware
             10,   11,   12,   1,    13,   14,   15,   16,   20, // date, delay, timeout, app type, ...
             17,   18,                                          // ProcessorID, CheckSumID
             0x22, 0x11, 0x44, 0x33,                            // compatibility words
             0x41, 0x42, 0x00, 0x00, 0x43, 0x00,                // production name
             0x07, static_cast<uint8_t>(extra.size())};
  d.insert(d.end(), extra.begin(), extra.end());
  return d;
}

struct TReplyFixture : ::testing::Test {
  TPIDXXXX_Protocol_Config config;
  TKvPID0000_Control control{&config};
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  void SetUp() override {
    control.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
  }
  uint32_t Reply(const Bytes& bytes, TKvCustomMessage* message) {
    TKvMemoryStream s;
    Put(s, bytes);
    return control.Process(&s, message);
  }
};

TEST(PID0000Prepare, RequestBytes) {
  TPIDXXXX_Protocol_Config config;
  TKvPID0000_Control c(&config);
  EXPECT_EQ(c.GetPID(), 0x0000);
  TKvMemoryStream extra;
  TKvPID0000_IPCallBackRequestMessage cb;
  cb.SetIPAddress("192.168.1.20");
  cb.SetIPPort(10000);
  ASSERT_EQ(c.Prepare(&extra, &cb), platform::S_OK);
  EXPECT_EQ(Get(c.WorkStream()), Bytes({0x04, 0x14, 0x01, 0xA8, 0xC0, 0x10, 0x27}));
  cb.SetIPAddress("modem.example");
  EXPECT_EQ(c.Prepare(&extra, &cb), E_CN_PACK_FAIL);  // not an address

  TKvPID0000_ErrorMessage err;
  EXPECT_EQ(err.ErrorCode(), 128);
  Put(extra, {0xAA});
  ASSERT_EQ(c.Prepare(&extra, &err), platform::S_OK);
  EXPECT_EQ(Get(c.WorkStream()), Bytes({0x00, 0x80, 0xAA}));
  TKvPID0000_IdentifyMessage id;
  ASSERT_EQ(c.Prepare(&extra, &id), platform::S_OK);
  EXPECT_EQ(Get(c.WorkStream()), Bytes({0x01, 0xAA}));
  TKvPID0000_PIDListMessage list;
  ASSERT_EQ(c.Prepare(&extra, &list), platform::S_OK);
  EXPECT_EQ(Get(c.WorkStream()), Bytes({0x02}));
  TKvActionMessage other;
  EXPECT_EQ(c.Prepare(&extra, &other), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(c.Prepare(nullptr, &id), E_CN_PACK_FAIL);
  EXPECT_EQ(c.Prepare(&extra, nullptr), E_CN_PACK_FAIL);
}

TEST_F(TReplyFixture, IdentifyReplyFillsTheDescriptor) {
  TKvPID0000_IdentifyMessage id;
  EXPECT_EQ(Reply(Cat2(Cat2({0x01}, DescriptorReply({0xE1, 0xE2})), {0x99}), &id), platform::S_OK);
  const TKvPID0000_ModuleDescriptor& d = id.Descriptor();
  EXPECT_EQ(id.ResultCode(), 0x02000000);
  EXPECT_TRUE(id.IsCompleted());
  EXPECT_EQ(d.FamilyID(), 0x1234);
  EXPECT_EQ(d.ProductID(), 0x5678);
  EXPECT_EQ(d.SerialNo(), "001A2B3C4D5E6FF0");
  EXPECT_EQ(d.BootVersion(), 1);
  EXPECT_EQ(d.HardwareBuild(), 9);
  EXPECT_EQ(d.ApplicationType(), appModuleFirmware);
  EXPECT_EQ(d.CheckSumID(), 18);
  EXPECT_EQ(d.CompatibilityID(), 0x1122);
  EXPECT_EQ(d.RadicalCompatibilityID(), 0x3344);
  EXPECT_EQ(d.ProductionName(), "AB  C ");
  EXPECT_EQ(d.ExtraDataType(), 7);
  EXPECT_EQ(Get(id.Descriptor().ExtraData()), Bytes({0xE1, 0xE2}));
  EXPECT_EQ(Get(control.WorkStream()), Bytes({0x99}));  // what follows the descriptor
  EXPECT_TRUE(queued.empty());
}

TEST_F(TReplyFixture, ShortIdentifyReplyStopsQuietly) {
  TKvPID0000_IdentifyMessage id;
  id.Descriptor().SetSerialNo("KEEP");
  Bytes reply = Cat2({0x01}, DescriptorReply());
  reply.resize(1 + 10);
  EXPECT_EQ(Reply(reply, &id), platform::S_OK);
  EXPECT_EQ(id.Descriptor().FamilyID(), 0x1234);
  EXPECT_EQ(id.Descriptor().ProductID(), 0x5678);
  EXPECT_EQ(id.Descriptor().SerialNo(), "KEEP");
  EXPECT_EQ(id.Descriptor().BootVersion(), 0);
}

TEST_F(TReplyFixture, UnsolicitedIdentifyIsHandedUp) {
  EXPECT_EQ(Reply(Cat2({0x01}, DescriptorReply()), nullptr), S_CN_STACK_LIVE_EVENT);
  ASSERT_EQ(queued.size(), 1u);
  auto* id = dynamic_cast<TKvPID0000_IdentifyMessage*>(queued[0].get());
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(id->IsCompleted());
  EXPECT_EQ(id->Descriptor().FamilyID(), 0x1234);
}

struct TErrorCase {
  Bytes reply;
  uint32_t code;
  bool notified;
};

TEST_F(TReplyFixture, ErrorRepliesMapToTheirCodes) {
  const TErrorCase cases[] = {
      {{0x00, 0x05}, 0x02000005, false},
      {{0x00, 0x81, 0x11}, 0x82000001, true},
      {{0x00, 0x80}, 0x82000000, true},
  };
  for (const TErrorCase& c : cases) {
    queued.clear();
    TKvPID0000_IdentifyMessage id;
    EXPECT_EQ(Reply(c.reply, &id), c.code) << Hex(c.reply);
    EXPECT_EQ(static_cast<uint32_t>(id.ResultCode()), c.code);
    EXPECT_TRUE(id.IsCompleted());
    ASSERT_EQ(queued.size(), c.notified ? 1u : 0u) << Hex(c.reply);
    if (c.notified) {
      auto* n = dynamic_cast<TKvNotifyErrorMessage*>(queued[0].get());
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(static_cast<uint32_t>(n->ErrorCode()), 0x82000007u);
    }
  }
  EXPECT_EQ(PID0000ResultCodeToStr(0x82000001), "E_PID0000_INVALID_PID");
  TKvPID0000_Message m;
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(0x8200008Cu)), "E_PID0000_HOST_IS_BUSY");
  // An error reply also ends a request of another family.
  TKvActionMessage other;
  EXPECT_EQ(Reply({0x00, 0x84}, &other), 0x82000004u);
  TKvPID0000_IdentifyMessage id;
  EXPECT_EQ(Reply({0x00}, &id), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(static_cast<uint32_t>(id.ResultCode()), E_CN_STACK_INVALID_LENGTH);
}

TEST_F(TReplyFixture, VersionTwoReplies) {
  control.ProtocolVersionMajor = 2;
  TKvPID0000_IdentifyMessage id;
  EXPECT_EQ(Reply({0x01, 0x00, 0x84}, &id), 0x82000084u);
  EXPECT_FALSE(id.IsCompleted());
  EXPECT_EQ(TKvPID0000_Message().GetResultCodeText(static_cast<int32_t>(0x82000084u)), "E_PID0000_UNSUPPORTED_COMMAND");
  EXPECT_EQ(Reply({0x01, 0x00}, &id), E_CN_STACK_UNEXPECTED_COMMAND);
  EXPECT_EQ(Reply(Cat2({0x81}, DescriptorReply()), &id), platform::S_OK);
  EXPECT_TRUE(id.IsCompleted());
  EXPECT_EQ(id.Descriptor().ProductID(), 0x5678);
}

TEST_F(TReplyFixture, PIDListCallBackAndOtherReplies) {
  TKvPID0000_PIDListMessage list;
  EXPECT_EQ(Reply({0x02, 0x00, 0x00, 0x02, 0x00}, &list), platform::S_OK);
  EXPECT_EQ(Get(list.PIDList()), Bytes({0x00, 0x00, 0x02, 0x00}));
  EXPECT_EQ(list.ResultCode(), 0x02000000);
  EXPECT_EQ(Reply({0x02, 0x00}, nullptr), E_CN_UNPACK_FAIL);
  TKvPID0000_IPCallBackRequestMessage cb;
  EXPECT_EQ(Reply({0x04, 0x00, 1, 2, 3, 4, 5, 6}, &cb), 0x02000000u);
  EXPECT_TRUE(cb.IsCompleted());
  EXPECT_EQ(Reply({0x04, 0x00, 1}, &cb), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(Reply({0x09}, &cb), E_CN_STACK_INVALID_COMMAND);
  TKvActionMessage other;
  EXPECT_EQ(Reply({0x02}, &other), E_CN_STACK_UNEXPECTED_COMMAND);
  EXPECT_EQ(Reply({}, &cb), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(control.Process(nullptr, &cb), E_CN_UNPACK_FAIL);
}

TEST(PID0000Messages, RegisteredAndStreamedWithTheirBlocks) {
  RegisterPID0000Family();
  EXPECT_NE(GetClass("TKvPID0000_IdentifyBatchMessage"), nullptr);
  TKvPID0000_IdentifyBatchMessage batch;
  ASSERT_EQ(batch.InList().Count(), 2);
  EXPECT_NE(dynamic_cast<TKvPID0000_IdentifyMessage*>(batch.InList().Messages(0)), nullptr);
  EXPECT_NE(dynamic_cast<TKvPID0000_PIDListMessage*>(batch.InList().Messages(1)), nullptr);

  TKvPID0000_IdentifyMessage id;
  const Bytes reply = DescriptorReply({0x0A, 0x0B, 0x0C});
  id.Descriptor().ReadReply(reply.data(), static_cast<int32_t>(reply.size()));
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&id, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* copy = dynamic_cast<TKvPID0000_IdentifyMessage*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Descriptor().SerialNo(), "001A2B3C4D5E6FF0");
  EXPECT_EQ(copy->Descriptor().ProductionName(), "AB  C ");
  EXPECT_EQ(Get(copy->Descriptor().ExtraData()), Bytes({0x0A, 0x0B, 0x0C}));

  TKvPID0000_PIDListMessage list;
  Put(list.PIDList(), {0x01, 0x00, 0x24, 0x00});
  ASSERT_EQ(MessageToStream(&list, &s), platform::S_OK);
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* listCopy = dynamic_cast<TKvPID0000_PIDListMessage*>(back.get());
  ASSERT_NE(listCopy, nullptr);
  EXPECT_EQ(Get(listCopy->PIDList()), Bytes({0x01, 0x00, 0x24, 0x00}));
  TKvPID0000_PIDListMessage assigned;
  assigned.Assign(list);
  EXPECT_EQ(Get(assigned.PIDList()), Bytes({0x01, 0x00, 0x24, 0x00}));
}

}  // namespace
