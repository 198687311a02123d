// PID 0028 live stream and file control, PID 0010 receiver registration, the
// PID 0011 reporting messages, and the families as children of the stack.
#include <gtest/gtest.h>

#include "family_helpers.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid0010.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/pids/pid0025.h"
#include "netmoor/pids/pid0028.h"
#include "netmoor/stack/pid0002.h"

using namespace netmoor;
using namespace familytest;

namespace {

template <class T>
std::unique_ptr<T> RoundTrip(TKvCustomMessage& m) {
  RegisterMessageFamilies();
  platform::TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), platform::S_OK);
  return std::unique_ptr<T>(dynamic_cast<T*>(back.release()));
}

// ---- PID 0028 ------------------------------------------------------------------------------------

struct TRequest {
  const char* name;
  std::function<std::unique_ptr<TKvCustomMessage>()> make;
  Bytes expected;
};
void PrintTo(const TRequest& r, std::ostream* os) { *os << r.name; }
class StreamRequest : public ::testing::TestWithParam<TRequest> {};

template <class T>
std::function<std::unique_ptr<TKvCustomMessage>()> Control(uint8_t channel) {
  return [channel] {
    auto m = std::make_unique<T>();
    m->SetChannelId(channel);
    return m;
  };
}

TEST_P(StreamRequest, Bytes) {
  THandlerFixture h(0x0028);
  auto m = GetParam().make();
  Bytes out;
  ASSERT_EQ(h.Prepare(*m, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StreamRequest,
    ::testing::Values(
        TRequest{"ChannelList", [] { return std::make_unique<TKvPID0028_GetChannelListMessage>(); }, {0x01, 0x03, 0x00}},
        TRequest{"File",
                 [] {
                   auto m = std::make_unique<TKvPID0028_HTTPMessage>();
                   m->SetFileName("/a/b/c.mp4");
                   return m;
                 },
                 Cat({{0x00, 0x0D, 0x00}, {'/', 'a', '/', 'b', '/', 'c', '.', 'm', 'p', '4'}})},
        TRequest{"StartTransmission",
                 [] {
                   auto m = std::make_unique<TKvPID0028_StartChannelTransmission>();
                   m->SetChannelId(2);
                   m->SetMaxFrameSize(0x0400);
                   return m;
                 },
                 {0x02, 0x07, 0x00, 0x02, 0x00, 0x00, 0x04}},
        TRequest{"StopTransmission", Control<TKvPID0028_StopChannelTransmission>(1), {0x02, 0x05, 0x00, 0x01, 0x01}},
        TRequest{"StartRecording", Control<TKvPID0028_StartRecording>(1), {0x02, 0x05, 0x00, 0x01, 0x02}},
        TRequest{"StopRecording", Control<TKvPID0028_StopRecording>(1), {0x02, 0x05, 0x00, 0x01, 0x03}},
        TRequest{"Snapshot", Control<TKvPID0028_Snapshot>(4), {0x02, 0x05, 0x00, 0x04, 0x04}},
        TRequest{"Explore", Control<TKvPID0028_ExploreRepository>(3), {0x02, 0x05, 0x00, 0x03, 0x05}},
        TRequest{"StartUpload",
                 [] {
                   auto m = std::make_unique<TKvPID0028_StartUploadRepositoryItem>();
                   m->SetChannelId(3);
                   m->SetRepositoryItemId(0x0A0B);
                   return m;
                 },
                 {0x02, 0x07, 0x00, 0x03, 0x06, 0x0B, 0x0A}},
        TRequest{"Delete",
                 [] {
                   auto m = std::make_unique<TKvPID0028_DeleteRepositoryItem>();
                   m->SetChannelId(3);
                   m->SetRepositoryItemId(0x0102);
                   return m;
                 },
                 {0x02, 0x07, 0x00, 0x03, 0x08, 0x02, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveStream, OtherClassesAreNotServed) {
  THandlerFixture h(0x0028);
  Bytes out;
  TKvPID0028_SegmentUpload segment;
  EXPECT_EQ(h.Prepare(segment, out), E_CN_PACK_FAIL);
  TKvPID0028_ChannelControlMessage base;
  EXPECT_EQ(h.Prepare(base, out), E_CN_PACK_FAIL);
  EXPECT_EQ(h.Process({0x02, 0x04, 0x00, 0x00}, &segment), E_CN_UNPACK_FAIL);
}

TEST(LiveStream, AnswersAndRefusals) {
  THandlerFixture h(0x0028);
  TKvPID0028_StopChannelTransmission stop;
  stop.SetChannelId(9);
  EXPECT_EQ(h.Process({0x02, 0x04, 0x00, 0x83}, &stop), platform::S_OK);
  EXPECT_TRUE(stop.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(stop.ResultCode()), E_PID0028_INVALID_CHANNEL_ID);
  EXPECT_EQ(stop.GetResultCodeText(stop.ResultCode()), "E_PID0028_INVALID_CHANNEL_ID");
  TKvPID0028_StopChannelTransmission ok;
  EXPECT_EQ(h.Process({0x02, 0x04, 0x00, 0x00}, &ok), platform::S_OK);
  EXPECT_EQ(ok.GetResultCodeText(ok.ResultCode()), "S_PID0028_RESULT_SUCCESS");

  TKvPID0028_Snapshot snap;
  EXPECT_EQ(h.Process({0x02, 0x06, 0x00, 0x00, 0x34, 0x12}, &snap), platform::S_OK);
  EXPECT_EQ(Hex(Get(snap.Data())), Hex({0x34, 0x12}));
  TKvPID0028_StartRecording rec;
  EXPECT_EQ(h.Process({0x02, 0x06, 0x00, 0x00, 0x34}, &rec), E_CN_STACK_INVALID_LENGTH);
  EXPECT_TRUE(rec.IsCompleted());
  TKvPID0028_StopRecording shortest;
  EXPECT_EQ(h.Process({0x02, 0x04, 0x00}, &shortest), E_CN_UNPACK_FAIL);
  EXPECT_TRUE(shortest.IsCompleted());

  TKvPID0028_HTTPMessage file;
  EXPECT_EQ(h.Process({0x00, 0x07, 0x00, 0x00, 'a', 'b', 'c'}, &file), platform::S_OK);
  EXPECT_EQ(Hex(Get(file.Data())), Hex({'a', 'b', 'c'}));
  TKvPID0028_HTTPMessage cut;
  EXPECT_EQ(h.Process({0x00, 0x09, 0x00, 0x00, 'a', 'b', 'c'}, &cut), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(cut.Data().Size(), 0);
}

TEST(LiveStream, ChannelListAndRepositoryRecords) {
  THandlerFixture h(0x0028);
  TKvPID0028_GetChannelListMessage list;
  const Bytes records = {0x01, 0x01, 0x02, 0x00, 0xAA, 0xBB, 0x02, 0x03, 0x00, 0x00};
  EXPECT_EQ(h.Process(Cat({{0x01, 14, 0x00, 0x00}, records}), &list), platform::S_OK);
  EXPECT_EQ(Hex(Get(list.Data())), Hex(records));
  TKvPID0028_GetChannelListMessage empty;
  EXPECT_EQ(h.Process({0x01, 0x04, 0x00, 0x00, 0x01, 0x02}, &empty), platform::S_OK);
  EXPECT_EQ(empty.Data().Size(), 0);
  TKvPID0028_GetChannelListMessage cut;
  EXPECT_EQ(h.Process({0x01, 0x0A, 0x00, 0x00, 0x01, 0x01, 0x09, 0x00, 0xAA, 0xBB}, &cut), E_CN_STACK_INVALID_LENGTH);

  TKvPID0028_ExploreRepository explore;
  const Bytes items = {0x07, 0x02, 0x00, 0x01, 0x00, 0x55};
  EXPECT_EQ(h.Process(Cat({{0x02, 10, 0x00, 0x00}, items}), &explore), platform::S_OK);
  EXPECT_EQ(Hex(Get(explore.Data())), Hex(items));
}

TEST(LiveStream, RecordsAndMessagesCopyAndStream) {
  TKvPID0028_Channel a, b;
  a.SetChannelID(3);
  a.SetChannelType(kvCht0028Repository);
  a.ChannelDescriptor().WriteByte(0x11);
  b.ChannelDescriptor().WriteByte(0x22);
  b.Assign(a);
  EXPECT_EQ(b.ChannelType(), kvCht0028Repository);
  EXPECT_EQ(Hex(Get(b.ChannelDescriptor())), Hex({0x22, 0x11}));
  TKvPID0028_DeleteRepositoryItem del;
  del.SetChannelId(3);
  del.SetRepositoryItemId(0x0102);
  auto back = RoundTrip<TKvPID0028_DeleteRepositoryItem>(del);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ChannelId(), 3);
  EXPECT_EQ(back->RepositoryItemId(), 0x0102);
}

// ---- PID 0010 ------------------------------------------------------------------------------------

TEST(ReceiverRegistration, RequestWithTwoRecordsAndTooManyRefused) {
  THandlerFixture h(0x0010);
  TKvPID0010_RegisterMessage m;
  m.RecordTable().AddItem(0x0102, 0x0304);
  m.RecordTable().AddItem(5, 6);
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x02, 0x02, 0x01, 0x04, 0x03, 0x05, 0x00, 0x06, 0x00}));
  TKvPID0010_UnRegisterMessage un;
  ASSERT_EQ(h.Prepare(un, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x02, 0x00}));
  TKvPID0010_StatusMessage status;
  for (uint16_t i = 0; i < 32; ++i) status.RecordTable().AddItem(1, i);
  ASSERT_EQ(h.Prepare(status, out), platform::S_OK);
  EXPECT_EQ(out.size(), 2u + 32u * 4u);
  status.RecordTable().AddItem(1, 33);
  EXPECT_EQ(h.Prepare(status, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  TKvPID0010_StatusUpdateMessage update;
  EXPECT_EQ(h.Prepare(update, out), E_CN_STACK_INVALID_COMMAND);
}

TEST(ReceiverRegistration, Replies) {
  THandlerFixture h(0x0010);
  int received = 0;
  h.handler->OnMessageReceived = [&](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++received; };
  TKvPID0010_RegisterMessage m;
  m.RecordTable().AddItem(9, 9);
  EXPECT_EQ(h.Process({0x00, 0x01, 0x81, 1, 0, 2, 0, 3, 4}, &m), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), 0x82001001u);
  EXPECT_EQ(m.GetResultCodeText(m.ResultCode()), "E_PID0010_INVALID_COUNT");
  EXPECT_EQ(m.RecordTable().Count(), 1);
  EXPECT_EQ(m.RecordTable().Item(0)->RecordType(), 9);
  EXPECT_EQ(received, 1);

  EXPECT_EQ(h.Process({0x00, 0x02, 0x00, 1, 0, 2, 0, 3, 4, 5, 0, 6, 0, 7, 8}, &m), platform::S_OK);
  ASSERT_EQ(m.RecordTable().Count(), 2);
  EXPECT_EQ(m.RecordTable().Item(1)->RecordNumber(), 6);
  EXPECT_EQ(m.RecordTable().Item(1)->RecordResult(), 8);

  Bytes three = {0x01, 0x03, 0x00};
  three.resize(3 + 14, 0x01);
  EXPECT_EQ(h.Process(three, &m), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(m.RecordTable().Count(), 2);
  EXPECT_EQ(h.Process({0x01, 33, 0x00}, &m), E_CN_UNPACK_FAIL);
  EXPECT_EQ(h.Process({0x04, 0x00, 0x00}, &m), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process({0x00}, &m), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.Process({0x00, 0x00}, &m), E_CN_STACK_INVALID_LENGTH);
}

TEST(ReceiverRegistration, StatusUpdatesGoToTheEventQueue) {
  THandlerFixture h(0x0010);
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  h.handler->OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { queued.push_back(std::move(o)); };
  TKvPID0010_StatusMessage pending;
  pending.SetResultCode(4);
  EXPECT_EQ(h.Process({0x03, 0x01, 0x00, 0x07, 0x00, 0x08, 0x00, 0x01, 0x00}, &pending), platform::S_OK);
  EXPECT_EQ(pending.ResultCode(), 4);
  ASSERT_EQ(queued.size(), 1u);
  auto* update = dynamic_cast<TKvPID0010_StatusUpdateMessage*>(queued[0].get());
  ASSERT_TRUE(update);
  ASSERT_EQ(update->RecordTable().Count(), 1);
  EXPECT_EQ(update->RecordTable().Item(0)->RecordNumber(), 8);
}

TEST(ReceiverRegistration, TheRecordTableStreams) {
  TKvPID0010_StatusMessage m;
  m.RecordTable().AddItem(1, 2, 3, 4);
  m.RecordTable().AddItem(5, 6, 7, 8);
  auto back = RoundTrip<TKvPID0010_StatusMessage>(m);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->RecordTable().Count(), 2);
  EXPECT_EQ(back->RecordTable().Item(1)->RecordStatus(), 7);
  EXPECT_EQ(back->RecordTable().Item(1)->RecordResult(), 8);
}

// ---- PID 0011 ------------------------------------------------------------------------------------

TEST(Reporting, MacAndIPTailsStreamAfterTheDataForm) {
  TKvPID0011_Message m;
  EXPECT_EQ(m.SenderVersion(), 1);
  EXPECT_EQ(m.FlowOptions(), 0);
  EXPECT_EQ(m.RetryCountMax(), 0u);
  for (uint8_t b : {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}) m.SenderMAC().WriteByte(b);
  for (uint8_t b : {192, 168, 1, 20}) m.SenderIPAddress().WriteByte(b);
  m.SetSenderPort(5000);
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&m, &s), platform::S_OK);
  // The tail: integer 6 (vaInt8 = 2) and six bytes, then integer 4 and four bytes.
  const uint8_t* b = static_cast<platform::TMemoryStream&>(s).Memory();
  const Bytes tail(b + s.Size() - 14, b + s.Size());
  EXPECT_EQ(Hex(tail), Hex({0x02, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0x04, 192, 168, 1, 20}));
  auto back = RoundTrip<TKvPID0011_Message>(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(Hex(Get(back->SenderMAC())), Hex({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(Hex(Get(back->SenderIPAddress())), Hex({192, 168, 1, 20}));
  EXPECT_EQ(back->SenderPort(), 5000);
}

TEST(Reporting, ConfigurationCopiesKeepTheTargetsPort) {
  TKvPID0011_ConfigureProtocol a, b;
  a.IPAddress().WriteByte(10);
  a.SetIPPort(9000);
  b.SetIPPort(7000);
  b.Assign(a);
  EXPECT_EQ(b.IPPort(), 7000);
  EXPECT_EQ(Hex(Get(b.IPAddress())), Hex({10}));
  auto back = RoundTrip<TKvPID0011_ConfigureProtocol>(a);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->IPPort(), 9000);
  EXPECT_EQ(Hex(Get(back->IPAddress())), Hex({10}));

  TKvPID0011_ConfigureSMSProtocol sms;
  sms.SetPhoneNumber("+15550100");
  sms.SetRemotePhoneNumber("+15550101");
  auto s = RoundTrip<TKvPID0011_ConfigureSMSProtocol>(sms);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->PhoneNumber(), "+15550100");
  EXPECT_EQ(s->RemotePhoneNumber(), "+15550101");
}

TEST(Reporting, EventDrivenFramesHaveTheirHeaderDefaults) {
  TKvPID0011_EventDrivenCancelTaskMessage cancel;
  EXPECT_EQ(cancel.SOF(), 0xDD);
  EXPECT_EQ(cancel.ProtocolID(), 0x0011);
  EXPECT_EQ(cancel.FlagMask(), 2);
  TKvPID0011_EventDrivenMessage data;
  EXPECT_EQ(data.FlagMask(), 0);
  data.SetEncapsulatedProtocolID(0x002D);
  data.SetTaskNumber(4);
  auto back = RoundTrip<TKvPID0011_EventDrivenMessage>(data);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->EncapsulatedProtocolID(), 0x002D);
  EXPECT_EQ(back->TaskNumber(), 4);
  EXPECT_EQ(back->GetResultCodeText(static_cast<int32_t>(0x82011101u)), "E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM");
}

}  // namespace


namespace {

// The acknowledge layer makes its children from the registered families,
// the enciphered ones when the device lists their PIDs.
TEST(FamilyRegistration, TheAcknowledgeStackGetsEveryChild) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config plain;
  TPID0002_Validate_Stack stack(&plain);
  EXPECT_NE(dynamic_cast<TPID0005_BootLoader*>(stack.Child(0x0005)), nullptr);
  EXPECT_EQ(stack.Child(0x0007)->GetPID(), 0x0007);
  EXPECT_EQ(stack.Child(0x0008)->GetPID(), 0x0008);
  EXPECT_EQ(stack.Child(0x0009)->GetPID(), 0x0009);
  EXPECT_EQ(stack.Child(0x000A)->GetPID(), 0x000A);
  EXPECT_NE(dynamic_cast<TPID0010_NKR394Registration*>(stack.Child(0x0010)), nullptr);
  EXPECT_NE(dynamic_cast<TPID0025_HomeAutomation*>(stack.Child(0x0025)), nullptr);
  EXPECT_NE(dynamic_cast<TPID0028_LiveStreamFileControl*>(stack.Child(0x0028)), nullptr);

  TPIDXXXX_Protocol_Config crypted;
  crypted.PIDList().Seek(0, platform::TSeekOrigin::soEnd);
  for (uint16_t pid : {0x0017, 0x0018, 0x0019, 0x001A}) crypted.PIDList().WriteWord(pid);
  TPID0002_Validate_Stack enciphered(&crypted);
  EXPECT_NE(dynamic_cast<TPID0017_Records_Crypted*>(enciphered.Child(0x0007)), nullptr);
  EXPECT_NE(dynamic_cast<TPID0018_SystemControl_Crypted*>(enciphered.Child(0x0008)), nullptr);
  EXPECT_NE(dynamic_cast<TPID0019_RawData_Crypted*>(enciphered.Child(0x0009)), nullptr);
  EXPECT_NE(dynamic_cast<TPID001A_Token_Crypt*>(enciphered.Child(0x000A)), nullptr);

  TKvPID0009_ReadMessage raw;
  TKvPID0025_MacroControlMessage macro;
  EXPECT_TRUE(IsMessageOfPIDFamily(&raw, 0x0009));
  EXPECT_TRUE(IsMessageOfPIDFamily(&macro, 0x0025));
  EXPECT_FALSE(IsMessageOfPIDFamily(&macro, 0x0009));
}

}  // namespace
