#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "platform/streams.h"

using namespace netmoor;
using platform::TMemoryStream;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte builder for expected streams.
struct B {
  Bytes b;
  B& raw(std::initializer_list<int> v) {
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  B& text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  B& str(const std::string& s) {  // short text
    b.push_back(static_cast<uint8_t>(s.size()));
    return text(s);
  }
  B& sval(const std::string& s) { return raw({0x06}).str(s); }
  B& prop(const std::string& name, std::initializer_list<int> v) { return str(name).raw(v); }
};

Bytes Contents(TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

void Load(TMemoryStream& s, const Bytes& b) {
  s.Clear();
  if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s.SetPosition(0);
}

Bytes ToBytes(TKvCustomMessage& m) {
  TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  EXPECT_EQ(s.Position(), 0);
  return Contents(s);
}

std::unique_ptr<TKvCustomMessage> FromBytes(const Bytes& b) {
  TMemoryStream s;
  Load(s, b);
  std::unique_ptr<TKvCustomMessage> m;
  EXPECT_EQ(MessageFromStream(m, &s), platform::S_OK);
  return m;
}

// A message family with every property kind, for the streaming rules.
constexpr std::string_view kModeNames[] = {"tmOff", "tmOn", "tmAuto"};

class TTestSub : public TKvPersistent {
  KV_DECLARE_CLASS(TTestSub)
 public:
  int32_t FLevel = 0;
  std::string FLabel;
};
KV_IMPLEMENT_CLASS(TTestSub, TKvPersistent)
std::span<const TKvPropInfo> TTestSub::OwnProperties() {
  static constexpr TKvPropInfo props[] = {
      KvProp<&TTestSub::FLevel>("Level", 0),
      KvStrProp<&TTestSub::FLabel>("Label", ""),
  };
  return props;
}

class TTestItem : public TKvCollectionStreamItem {
  KV_DECLARE_CLASS(TTestItem)
 public:
  TTestItem() { ApplyDefaults(*this, OwnProperties()); }
  uint16_t FCode = 0;
  void Assign(const TKvPersistent& source) override {
    TKvCollectionStreamItem::Assign(source);
    if (auto* s = dynamic_cast<const TTestItem*>(&source)) FCode = s->FCode;
  }
};
KV_IMPLEMENT_CLASS(TTestItem, TKvCollectionStreamItem)
std::span<const TKvPropInfo> TTestItem::OwnProperties() {
  static constexpr TKvPropInfo props[] = {KvProp<&TTestItem::FCode>("Code", 7)};
  return props;
}

class TTestFamilyMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TTestFamilyMessage)
 public:
  TTestFamilyMessage()
      : FItems(std::make_unique<TKvCollection>(TTestItem::StaticClass())), FSub(std::make_unique<TTestSub>()) {
    ApplyDefaults(*this, OwnProperties());
  }
  std::string FServerName;
  int32_t FServerPort = 0;
  int64_t FBig = 0;
  uint32_t FMask = 0;
  uint8_t FMode = 0;
  double FWhen = 0;
  std::unique_ptr<TKvCollection> FItems;
  std::unique_ptr<TTestSub> FSub;
  std::unique_ptr<TTestSub> FNothing;
};
KV_IMPLEMENT_CLASS(TTestFamilyMessage, TKvCustomMessage)
std::span<const TKvPropInfo> TTestFamilyMessage::OwnProperties() {
  using M = TTestFamilyMessage;
  static constexpr TKvPropInfo props[] = {
      KvStrProp<&M::FServerName>("ServerName", "home.example"),
      KvProp<&M::FServerPort>("ServerPort", 80),
      KvProp<&M::FBig>("Big", 0),
      KvProp<&M::FMask>("Mask", 0),
      KvEnumProp<&M::FMode>("Mode", kModeNames, 2),
      KvDateProp<&M::FWhen>("When", 0),
      KvObjProp<&M::FItems>("Items"),
      KvObjProp<&M::FSub>("Sub"),
      KvObjProp<&M::FNothing>("Nothing"),
  };
  return props;
}

struct RegisterTestClasses {
  RegisterTestClasses() { RegisterClass(TTestFamilyMessage::StaticClass()); }
} gRegisterTestClasses;

// The fixed example: a TKvCancelAllMessage numbered 7.
constexpr const char* kGuid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";

std::unique_ptr<TKvCancelAllMessage> ExampleMessage() {
  auto m = std::make_unique<TKvCancelAllMessage>();
  m->SetMsgNumber(7);
  m->SetGUIDStr(kGuid);
  m->SetStartTime(45000.5);
  return m;
}

Bytes ExampleBytes() {
  B b;
  b.text("TPF0").sval("TKvCancelAllMessage").sval("TKvCancelAllMessage").raw({0x01});
  b.prop("Tag", {2, 0}).prop("MsgNumber", {2, 7}).str("GUIDStr").sval(kGuid);
  b.prop("Priority", {2, 0}).prop("ResultCode", {2, 0});
  b.prop("StartTime", {5, 0, 0, 0, 0, 0, 0x80, 0xC8, 0xAF, 0x0E, 0x40});
  b.prop("RetryTimeout", {3, 0xE8, 0x03}).prop("RetryIncremental", {9}).prop("RetryCountMax", {2, 3});
  b.prop("RetryCount", {2, 0}).str("FlowOptions").raw({0x0B}).str("moExpectPush").str("moExpectAck").raw({0});
  b.prop("WaitPushTimeout", {3, 0x10, 0x27}).prop("WaitPushAttempts", {2, 100}).prop("ProcessOptions", {2, 0});
  b.prop("DelayBetweenReadAndWrite", {2, 0}).prop("AddModuleDelayBeforeWrite", {2, 0});
  b.prop("SequenceNumber", {2, 0}).prop("TaskNumber", {2, 0});
  b.prop("WaitTimeOnBusyBeforeSendingNextPacket", {2, 0}).prop("IPPacketDestination", {2, 4});
  b.prop("RetryCustom", {8}).prop("UseForwardPID", {8}).prop("ForwardCommand", {2, 0});
  b.prop("ForwardTimeout", {2, 0}).prop("MIT_DST", {2, 0}).prop("MLEN_DST", {2, 0});
  b.prop("MIT_SRC", {2, 0}).prop("MLEN_SRC", {2, 0}).prop("ForwardSubPID", {2, 0});
  b.raw({0x00}).sval("MID_DST").sval("MID_SRC");
  return b.b;
}

// Offset just after the property list's closing 0 byte.
size_t EndOfPropertyList(const Bytes& b) { return b.size() - 18; }

}  // namespace

TEST(MessageStreamingTest, WorkedExampleBytes) {
  auto m = ExampleMessage();
  const Bytes expected = ExampleBytes();
  EXPECT_EQ(ToBytes(*m), expected);
  EXPECT_EQ(expected[4 + 21 + 21], 0x01);  // "TPF0" + 2 class names, then the list
}

TEST(MessageStreamingTest, WorkedExampleReadsBack) {
  auto m = FromBytes(ExampleBytes());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ClassName(), "TKvCancelAllMessage");
  EXPECT_EQ(m->MsgNumber(), 7u);
  EXPECT_EQ(m->GUIDStr(), kGuid);
  EXPECT_EQ(platform::GUIDToString(m->MsgGUID()), kGuid);
  EXPECT_EQ(m->StartTime(), 45000.5);
  EXPECT_EQ(m->CompletedTime(), 0);
  EXPECT_EQ(m->Priority(), 0);
  EXPECT_EQ(m->FlowOptions(), FlowOpt(moExpectPush) | FlowOpt(moExpectAck));
}

TEST(MessageStreamingTest, EveryPublishedPropertyRoundTrips) {
  TKvCancelAllMessage m;
  m.SetTag(-5);
  m.SetPriority(3);
  m.SetResultCode(static_cast<int32_t>(0x81000003u));
  m.SetCompletedTime(45001.25);
  m.SetRetryTimeout(0xFFFFFFFFu);
  m.SetRetryIncremental(false);
  m.SetRetryCountMax(70000);
  m.SetRetryCount(1);
  m.SetFlowOptions(FlowOpt(moPostWMProgress) | FlowOpt(moEncryptedPID));
  m.SetWaitPushTimeout(1);
  m.SetWaitPushAttempts(2);
  m.SetProcessOptions(-70000);
  m.SetDelayBetweenReadAndWrite(3);
  m.SetAddModuleDelayBeforeWrite(4);
  m.SetSequenceNumber(5);
  m.SetTaskNumber(6);
  m.SetWaitTimeOnBusyBeforeSendingNextPacket(7);
  m.SetIPPacketDestination(255);
  m.SetRetryCustom(true);
  m.SetUseForwardPID(true);
  m.SetForwardCommand(9);
  m.SetForwardTimeout(10);
  m.SetMIT_DST(11);
  m.SetMIT_SRC(12);
  m.SetForwardSubPID(0xFFFF);
  m.RoutingDST().WriteBuffer("\x01\x02\x03", 3);
  m.RoutingSRC().WriteBuffer("\x04", 1);

  auto r = FromBytes(ToBytes(m));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Tag(), -5);
  EXPECT_EQ(r->MsgNumber(), m.MsgNumber());
  EXPECT_EQ(r->GUIDStr(), m.GUIDStr());
  EXPECT_EQ(r->Priority(), 3);
  EXPECT_EQ(static_cast<uint32_t>(r->ResultCode()), 0x81000003u);
  EXPECT_EQ(r->StartTime(), m.StartTime());
  EXPECT_EQ(r->CompletedTime(), 45001.25);
  EXPECT_EQ(r->RetryTimeout(), 0xFFFFFFFFu);
  EXPECT_FALSE(r->RetryIncremental());
  EXPECT_EQ(r->RetryCountMax(), 70000u);
  EXPECT_EQ(r->RetryCount(), 1u);
  EXPECT_EQ(r->FlowOptions(), FlowOpt(moPostWMProgress) | FlowOpt(moEncryptedPID));
  EXPECT_EQ(r->WaitPushTimeout(), 1u);
  EXPECT_EQ(r->WaitPushAttempts(), 2u);
  EXPECT_EQ(r->ProcessOptions(), -70000);
  EXPECT_EQ(r->DelayBetweenReadAndWrite(), 3);
  EXPECT_EQ(r->AddModuleDelayBeforeWrite(), 4);
  EXPECT_EQ(r->SequenceNumber(), 5u);
  EXPECT_EQ(r->TaskNumber(), 6u);
  EXPECT_EQ(r->WaitTimeOnBusyBeforeSendingNextPacket(), 7u);
  EXPECT_EQ(r->IPPacketDestination(), 255);
  EXPECT_TRUE(r->RetryCustom());
  EXPECT_TRUE(r->UseForwardPID());
  EXPECT_EQ(r->ForwardCommand(), 9);
  EXPECT_EQ(r->ForwardTimeout(), 10);
  EXPECT_EQ(r->MIT_DST(), 11);
  EXPECT_EQ(r->MLEN_DST(), 3);
  EXPECT_EQ(r->MIT_SRC(), 12);
  EXPECT_EQ(r->MLEN_SRC(), 1);
  EXPECT_EQ(r->ForwardSubPID(), 0xFFFF);
  ASSERT_EQ(r->RoutingDST().Size(), 3);
  EXPECT_EQ(r->RoutingDST().Memory()[2], 3);
  ASSERT_EQ(r->RoutingSRC().Size(), 1);
  EXPECT_EQ(r->RoutingSRC().Memory()[0], 4);
}

TEST(MessageStreamingTest, CardinalAllOnesIsOneByteMinusOne) {
  TKvCancelAllMessage m;
  m.SetRetryTimeout(0xFFFFFFFFu);
  const Bytes b = ToBytes(m);
  const Bytes needle = B().str("RetryTimeout").raw({0x02, 0xFF}).b;
  EXPECT_NE(std::search(b.begin(), b.end(), needle.begin(), needle.end()), b.end());
  EXPECT_EQ(FromBytes(b)->RetryTimeout(), 0xFFFFFFFFu);
}

TEST(MessageStreamingTest, RoutingBlockOver255BytesIsRefused) {
  TKvCancelAllMessage m;
  std::string block(256, 'r');
  m.RoutingDST().WriteBuffer(block.data(), 256);
  TMemoryStream s;
  EXPECT_THROW(MessageToStream(&m, &s), platform::EWriteError);
  EXPECT_EQ(s.Position(), 0);
  m.RoutingDST().SetSize(255);
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  EXPECT_EQ(FromBytes(Contents(s))->RoutingDST().Size(), 255);
}

TEST(MessageStreamingTest, FamilyPropertiesEmptyStringsAndObjects) {
  TTestFamilyMessage m;
  m.FServerPort = 8080;
  m.FServerName.clear();
  m.FBig = int64_t{1} << 33;
  m.FMask = 0xFFFFFFFFu;
  m.FMode = 1;
  m.FSub->FLevel = 42;
  m.FSub->FLabel = "sub";
  auto* item = static_cast<TTestItem*>(m.FItems->Add());
  item->FCode = 513;
  item->ItemData().WriteBuffer("abc", 3);
  static_cast<TTestItem*>(m.FItems->Add())->FCode = 1;

  const Bytes b = ToBytes(m);
  // Dotted names for the nested object, 0x0D for the nil one, 0x0E for the collection.
  for (const Bytes& needle : {B().str("Sub.Level").raw({2, 42}).b, B().str("Nothing").raw({0x0D}).b,
                              B().str("Items").raw({0x0E, 0x01}).str("Code").raw({3, 1, 2}).str("#01").b}) {
    EXPECT_NE(std::search(b.begin(), b.end(), needle.begin(), needle.end()), b.end());
  }
  const Bytes absent = B().str("ServerName").b;
  EXPECT_EQ(std::search(b.begin(), b.end(), absent.begin(), absent.end()), b.end());

  auto r = FromBytes(b);
  auto* t = dynamic_cast<TTestFamilyMessage*>(r.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->FServerName, "home.example");  // empty text is not carried
  EXPECT_EQ(t->FServerPort, 8080);
  EXPECT_EQ(t->FBig, int64_t{1} << 33);
  EXPECT_EQ(t->FMask, 0xFFFFFFFFu);
  EXPECT_EQ(t->FMode, 1);
  EXPECT_EQ(t->FWhen, 0);
  EXPECT_EQ(t->FSub->FLevel, 42);
  EXPECT_EQ(t->FSub->FLabel, "sub");
  ASSERT_EQ(t->FItems->Count(), 2);
  auto* i0 = static_cast<TTestItem*>(t->FItems->Items(0));
  EXPECT_EQ(i0->FCode, 513);
  ASSERT_EQ(i0->ItemData().Size(), 3);
  EXPECT_EQ(i0->ItemData().Memory()[1], 'b');
  EXPECT_EQ(static_cast<TTestItem*>(t->FItems->Items(1))->FCode, 1);
  EXPECT_EQ(static_cast<TTestItem*>(t->FItems->Items(1))->ItemData().Size(), 0);
}

TEST(MessageStreamingTest, BatchRoundTripsWithParentLinks) {
  TKvBatchMessage batch;
  auto a = std::make_unique<TKvCancelAllMessage>();
  a->SetTag(1);
  auto c = std::make_unique<TKvStreamMessage>();
  c->Data().WriteBuffer("xyz", 3);
  auto o = std::make_unique<TKvCustomProgress>();
  o->SetItemCount(9);
  const uint32_t na = a->MsgNumber(), nc = c->MsgNumber(), no = o->MsgNumber();
  batch.InList().Add(std::move(a));
  batch.InList().Add(std::move(c));
  batch.OutList().Add(std::move(o));
  batch.ItemSent(batch.InList().Messages(0));

  auto r = FromBytes(ToBytes(batch));
  auto* rb = dynamic_cast<TKvBatchMessage*>(r.get());
  ASSERT_NE(rb, nullptr);
  ASSERT_EQ(rb->InList().Count(), 2);
  ASSERT_EQ(rb->OutList().Count(), 1);
  EXPECT_EQ(rb->PackList().Count(), 0);
  EXPECT_EQ(rb->InList().Messages(0)->ClassName(), "TKvCancelAllMessage");
  EXPECT_EQ(rb->InList().Messages(0)->MsgNumber(), na);
  EXPECT_EQ(rb->InList().Messages(0)->Tag(), 1);
  EXPECT_EQ(rb->InList().Messages(1)->MsgNumber(), nc);
  auto* rs = dynamic_cast<TKvStreamMessage*>(rb->InList().Messages(1));
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->DataSize(), 3u);
  EXPECT_EQ(rs->Data().Memory()[2], 'z');
  EXPECT_EQ(rb->OutList().Messages(0)->MsgNumber(), no);
  EXPECT_EQ(static_cast<TKvCustomProgress*>(rb->OutList().Messages(0))->ItemCount(), 9u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(rb->InList().Messages(i)->ParentBatch(), rb);
  EXPECT_EQ(rb->OutList().Messages(0)->ParentBatch(), nullptr);
}

TEST(MessageStreamingTest, ProcessProgressCarriesItsItems) {
  TKvBatchProcessProgress p;
  p.ProcessItems().Add(std::make_unique<TKvCancelAllMessage>());
  p.ProcessItems().Add(std::make_unique<TKvActionMessage>());
  p.UpdateMessageNumbers();
  auto r = FromBytes(ToBytes(p));
  auto* rp = dynamic_cast<TKvBatchProcessProgress*>(r.get());
  ASSERT_NE(rp, nullptr);
  ASSERT_EQ(rp->ProcessItems().Count(), 2);
  EXPECT_EQ(rp->MessageNumberStart(), p.ProcessItems().Messages(0)->MsgNumber());
  EXPECT_EQ(rp->MessageNumberEnd(), p.ProcessItems().Messages(1)->MsgNumber());
  EXPECT_EQ(rp->ProcessItems().Messages(1)->ClassName(), "TKvActionMessage");
}

TEST(MessageStreamingTest, FileFormHasNoEnvelope) {
  auto m = ExampleMessage();
  TMemoryStream s;
  s.WriteBuffer("..", 2);
  m->SaveToStream(s);
  Bytes expected = ExampleBytes();
  expected.erase(expected.begin() + 4, expected.begin() + 4 + 21);
  expected.insert(expected.begin(), {'.', '.'});
  EXPECT_EQ(Contents(s), expected);
  s.SetPosition(2);
  TKvCancelAllMessage back;
  back.LoadFromStream(s);
  EXPECT_EQ(back.MsgNumber(), 7u);
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(MessageStreamingTest, ResultsOfTheApiFunctions) {
  TMemoryStream s;
  std::unique_ptr<TKvCustomMessage> m = std::make_unique<TKvCancelAllMessage>();
  EXPECT_EQ(MessageToStream(nullptr, &s), platform::E_FAIL);
  EXPECT_EQ(MessageToStream(m.get(), nullptr), platform::E_FAIL);
  EXPECT_EQ(MessageFromStream(m, &s), platform::E_FAIL);  // empty stream
  EXPECT_EQ(m, nullptr);                                  // and the old object freed
  EXPECT_EQ(MessageFromStream(m, nullptr), platform::E_FAIL);

  Bytes unknown = B().text("TPF0").sval("TKvNoSuchMessage").sval("TKvNoSuchMessage").raw({1, 0}).b;
  Load(s, unknown);
  EXPECT_EQ(MessageFromStream(m, &s), platform::E_FAIL);
  EXPECT_EQ(m, nullptr);
  Load(s, B().text("TPF0").sval("TKvCustomMessageList").b);  // registered, but no message
  EXPECT_EQ(MessageFromStream(m, &s), platform::E_FAIL);
}

TEST(MessageStreamingTest, MalformedStreamsRaiseTheReadError) {
  const Bytes good = ExampleBytes();
  auto replace = [&](const std::string& from, const std::string& to) {
    Bytes b = good;
    const auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
    EXPECT_NE(it, b.end());
    std::copy(to.begin(), to.end(), it);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* text;
  };
  Bytes truncated(good.begin(), good.begin() + 60);
  Bytes listItem = B().text("TPF0").sval("TKvBatchMessage").b;
  const Case cases[] = {
      {"bad signature", replace("TPF0", "TPF1"), "Invalid stream format"},
      {"unknown property", replace("RetryCount\x02", "RetryCoune\x02"), "Property RetryCoune does not exist"},
      {"wrong tag", replace("RetryIncremental\x09", "RetryIncremental\x06"), "Invalid property value"},
      {"unknown set member", replace("moExpectAck", "moExpectXck"), "Invalid property value"},
      {"inner class name differs", replace("\x06\x13TKvCancelAllMessage\x01", "\x06\x13TKvCancelAllMessagf\x01"),
       "Invalid stream format"},
      {"malformed GUID", replace("{0123", "(0123"), "Invalid property value"},
      {"truncated value", truncated, "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream s;
    Load(s, c.bytes);
    std::unique_ptr<TKvCustomMessage> m;
    try {
      MessageFromStream(m, &s);
      ADD_FAILURE() << "no exception";
    } catch (const platform::EReadError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(MessageStreamingTest, UnknownClassInsideAListRaisesTheReadError) {
  TKvBatchMessage batch;
  batch.InList().Add(std::make_unique<TKvCancelAllMessage>());
  Bytes b = ToBytes(batch);
  const std::string from = "\x06\x13TKvCancelAllMessage\x06\x13TKvCancelAllMessage";
  auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
  ASSERT_NE(it, b.end());
  it[2 + 18] = 'X';
  TMemoryStream s;
  Load(s, b);
  std::unique_ptr<TKvCustomMessage> m;
  EXPECT_THROW(MessageFromStream(m, &s), platform::EReadError);
}

TEST(MessageStreamingTest, EveryPrefixIsRefusedButTheOptionalTails) {
  // A stream may end after the property list or after the MID_DST block.
  const Bytes good = ExampleBytes();
  const std::set<size_t> accepted = {EndOfPropertyList(good), EndOfPropertyList(good) + 9, good.size()};
  for (size_t n = 0; n <= good.size(); ++n) {
    SCOPED_TRACE(n);
    TMemoryStream s;
    Load(s, Bytes(good.begin(), good.begin() + n));
    std::unique_ptr<TKvCustomMessage> m;
    platform::HRESULT hr = platform::E_FAIL;
    bool threw = false;
    try {
      hr = MessageFromStream(m, &s);
    } catch (const platform::EReadError&) {
      threw = true;
    }
    const bool ok = !threw && hr == platform::S_OK;
    EXPECT_EQ(ok, accepted.count(n) == 1);
  }
}

TEST(MessageStreamingTest, EveryPrefixOfABatchIsRefused) {
  TKvBatchMessage batch;
  auto sm = std::make_unique<TKvStreamMessage>();
  sm->Data().WriteBuffer("12345", 5);
  sm->RoutingDST().WriteBuffer("\x01", 1);
  batch.InList().Add(std::move(sm));
  batch.OutList().Add(std::make_unique<TKvCancelAllMessage>());
  const Bytes good = ToBytes(batch);
  std::vector<size_t> accepted;
  for (size_t n = 0; n < good.size(); ++n) {
    TMemoryStream s;
    Load(s, Bytes(good.begin(), good.begin() + n));
    std::unique_ptr<TKvCustomMessage> m;
    try {
      if (MessageFromStream(m, &s) == platform::S_OK) accepted.push_back(n);
    } catch (const platform::EReadError&) {
    }
  }
  // The batch's own property list may end the stream, and so may the optional
  // routing tail of the last OUT item.
  ASSERT_EQ(accepted.size(), 3u);
  const Bytes marker = B().sval("TKvBatchMessage").b;
  EXPECT_TRUE(std::equal(marker.begin(), marker.end(), good.begin() + static_cast<long>(accepted[0])));
  EXPECT_EQ(accepted[1], good.size() - 18);
  EXPECT_EQ(accepted[2], good.size() - 9);
}

TEST(MessageStreamingTest, DeepNestingIsRefused) {
  std::unique_ptr<TKvBatchMessage> outer = std::make_unique<TKvBatchMessage>();
  TKvBatchMessage* cur = outer.get();
  for (int i = 0; i < 40; ++i) {
    auto inner = std::make_unique<TKvBatchMessage>();
    TKvBatchMessage* next = inner.get();
    cur->InList().Add(std::move(inner));
    cur = next;
  }
  TMemoryStream s;
  MessageToStream(outer.get(), &s);
  std::unique_ptr<TKvCustomMessage> m;
  EXPECT_THROW(MessageFromStream(m, &s), platform::EReadError);
}

TEST(MessageStreamingTest, StreamMessageWithoutItsBytesIsRefused) {
  TKvStreamMessage sm;
  sm.Data().WriteBuffer("abcd", 4);
  Bytes b = ToBytes(sm);
  // Drop the trailing class name and the data.
  b.resize(b.size() - 4 - 2 - 16);
  TMemoryStream s;
  Load(s, b);
  std::unique_ptr<TKvCustomMessage> m;
  EXPECT_THROW(MessageFromStream(m, &s), platform::EReadError);
}

TEST(ClassRegistryTest, LookupRegistrationAndClashes) {
  EXPECT_EQ(GetClass("tkvcancelallmessage"), &TKvCancelAllMessage::StaticClass());
  EXPECT_EQ(GetClass("TKvNoSuchMessage"), nullptr);
  // Ancestors are registered with their descendants; the root is not.
  EXPECT_EQ(GetClass("TKvCancelMessage"), &TKvCancelMessage::StaticClass());
  EXPECT_EQ(GetClass("TPersistentObjectList"), &TPersistentObjectList::StaticClass());
  EXPECT_EQ(GetClass("TPersistent"), nullptr);
  EXPECT_NO_THROW(RegisterClass(TKvCancelAllMessage::StaticClass()));

  static const TKvClassInfo impostor{"TKVCANCELALLMESSAGE", &TKvCancelMessage::StaticClass(), nullptr,
                                     []() -> std::span<const TKvPropInfo> { return {}; }};
  try {
    RegisterClass(impostor);
    ADD_FAILURE() << "no exception";
  } catch (const platform::EFilerError& e) {
    EXPECT_STREQ(e.what(), "A class named TKVCANCELALLMESSAGE already exists");
  }
  auto obj = CreateRegisteredObject("TKvBatchMessage");
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ClassName(), "TKvBatchMessage");
}

TEST(ClassRegistryTest, TheLibraryClassesAreRegistered) {
  for (const char* name :
       {"TKvCustomMessage", "TKvCustomMessageList", "TKvCustomAssyncResult", "TKvCustomProgress",
        "TKvCustomBatchProgress", "TKvBatchTransferProgress", "TKvBatchProcessProgress", "TKvMonitoringMessage",
        "TKvActionMessage", "TKvConfigMessage", "TKvBatchMessage", "TKvCustomBatchMessage", "TKvCancelMessage",
        "TKvCancelAllMessage", "TKvAssyncTaskMessage", "TKvNotifyMessage", "TKvStreamMessage"}) {
    SCOPED_TRACE(name);
    const TKvClassInfo* c = GetClass(name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name, name);
  }
}
