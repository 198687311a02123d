#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "platform/guid.h"

using namespace netmoor;

TEST(MessageModelTest, CounterSkipsAllOnes) {
  SetMessageCounter(0xFFFFFFFDu);
  EXPECT_EQ(NextMessageNumber(), 0xFFFFFFFEu);
  EXPECT_EQ(NextMessageNumber(), 0u);
  EXPECT_EQ(NextMessageNumber(), 1u);
  SetMessageCounter(0);
  TKvCancelAllMessage first;
  EXPECT_EQ(first.MsgNumber(), 1u);
  TKvCancelAllMessage second;
  EXPECT_EQ(second.MsgNumber(), 2u);
}

TEST(MessageModelTest, Defaults) {
  TKvCustomMessage m;
  EXPECT_EQ(m.Tag(), 0);
  EXPECT_EQ(m.Priority(), 2);
  EXPECT_GT(m.StartTime(), 40000.0);
  EXPECT_EQ(m.CompletedTime(), 0);
  EXPECT_EQ(m.RetryTimeout(), 1000u);
  EXPECT_TRUE(m.RetryIncremental());
  EXPECT_EQ(m.RetryCountMax(), 3u);
  EXPECT_EQ(m.FlowOptions(), FlowOpt(moExpectPush) | FlowOpt(moExpectAck));
  EXPECT_EQ(m.WaitPushTimeout(), 10000u);
  EXPECT_EQ(m.WaitPushAttempts(), 100u);
  EXPECT_EQ(m.IPPacketDestination(), 4);
  EXPECT_EQ(m.State(), 0);
  EXPECT_EQ(m.GUIDStr().size(), 38u);
  EXPECT_EQ(platform::GUIDToString(m.MsgGUID()), m.GUIDStr());
  EXPECT_EQ(TKvCancelAllMessage().Priority(), 0);
  TKvBatchMessage b;
  EXPECT_EQ(b.FlowOptions(), FlowOpt(moExpectPush) | FlowOpt(moExpectAck) | FlowOpt(moPostWMProgress));
  EXPECT_FALSE(b.AllowFailedItems());
}

TEST(MessageModelTest, RetryRules) {
  struct Case {
    bool custom;
    uint32_t count;
    uint32_t timeout;
  };
  const Case cases[] = {{true, 0, 1000}, {true, 1, 2000}, {true, 2, 7777}, {false, 0, 7777}, {false, 1, 7777}};
  for (const auto& c : cases) {
    TKvCustomMessage m;
    m.SetRetryTimeout(7777);
    m.SetRetryCustom(c.custom);
    m.SetRetryCount(c.count);
    m.SetRetryIncremental(!c.custom);
    EXPECT_EQ(m.GetRetryTimeout(), c.timeout) << c.custom << " " << c.count;
  }
  TKvCustomMessage m;
  EXPECT_TRUE(m.CanRetry());
  m.SetRetryCount(3);
  EXPECT_FALSE(m.CanRetry());
  m.SetRetryCountMax(0);
  m.SetRetryCount(0);
  EXPECT_FALSE(m.CanRetry());
}

TEST(MessageModelTest, GuidText) {
  TKvCustomMessage m;
  const std::string first = m.GUIDStr();
  m.SetGUIDStr(first);
  EXPECT_EQ(m.GUIDStr(), first);
  m.SetGUIDStr("  ");
  EXPECT_NE(m.GUIDStr(), first);
  const std::string text = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  m.SetGUIDStr(text);
  EXPECT_EQ(m.GUIDStr(), text);
  EXPECT_EQ(m.MsgGUID().Data1, 0x00112233u);
  EXPECT_THROW(m.SetGUIDStr("{nonsense}"), platform::EConvertError);
  EXPECT_EQ(m.GUIDStr(), text);
}

TEST(MessageModelTest, FlowOptionsAndDescription) {
  EXPECT_EQ(FlowOptionsToStr(0), "[]");
  EXPECT_EQ(FlowOptionsToStr(FlowOpt(moExpectPush) | FlowOpt(moExpectAck)), "[moExpectPush+moExpectAck]");
  EXPECT_EQ(FlowOptionsToStr(0x1FF), "[moExpectPush+moExpectAck+moNotifyOnACK+moNotifyOnPush+moPreemptiveRead]");
  TKvCancelAllMessage m;
  m.SetMsgNumber(12);
  EXPECT_EQ(m.GetDescription(), "Class: TKvCancelAllMessage, Msg: 12, Result: 00000000, FlowOpt: [moExpectPush+moExpectAck]");
  m.SetResultCode(static_cast<int32_t>(0x8100000Au));
  m.SetFlowOptions(0);
  EXPECT_EQ(m.GetDescription(), "Class: TKvCancelAllMessage, Msg: 12, Result: 8100000A, FlowOpt: []");
  TKvBatchMessage b;
  b.SetMsgNumber(3);
  b.InList().Add(std::make_unique<TKvCancelAllMessage>());
  EXPECT_EQ(b.GetDescription(),
            "Class: TKvBatchMessage, Msg: 3, Result: 00000000, FlowOpt: [moExpectPush+moExpectAck], IN: 1, PACK: 0, "
            "OUT: 0");
}

TEST(MessageModelTest, FlagsAndState) {
  TKvCustomMessage m;
  EXPECT_TRUE(m.ExpectsReply());
  m.SetFlowOptions(FlowOpt(moExpectAck));
  EXPECT_TRUE(m.IsExpectAck());
  EXPECT_FALSE(m.IsExpectPush());
  EXPECT_TRUE(m.ExpectsReplyFlags());
  m.SetFlowOptions(FlowOpt(moNotifyOnACK));
  EXPECT_FALSE(m.ExpectsReply());
  EXPECT_FALSE(m.ExpectsReplyFlags());
  m.SetSent();
  m.SetContinuing();
  m.SetCompleted();
  EXPECT_EQ(m.State(), TKvCustomMessage::msSent | TKvCustomMessage::msContinuing | TKvCustomMessage::msCompleted);
  EXPECT_TRUE(m.IsSent() && m.IsContinuing() && m.IsCompleted());
  EXPECT_FALSE(m.IsAssync());
}

TEST(MessageModelTest, AssignAndClone) {
  TKvStreamMessage src;
  src.SetTag(9);
  src.SetDelayBetweenReadAndWrite(5);
  src.SetIPPacketTimeout(2000);
  src.SetSent();
  src.RoutingDST().WriteBuffer("ab", 2);
  src.Data().WriteBuffer("data", 4);
  src.SetDataSize(4);
  auto clone = src.Clone();
  auto* c = dynamic_cast<TKvStreamMessage*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Tag(), 9);
  EXPECT_EQ(c->MsgNumber(), src.MsgNumber());
  EXPECT_EQ(c->GUIDStr(), src.GUIDStr());
  EXPECT_TRUE(c->MsgGUID() == src.MsgGUID());
  EXPECT_EQ(c->IPPacketTimeout(), 2000);
  EXPECT_EQ(c->DelayBetweenReadAndWrite(), 0);  // not copied
  EXPECT_EQ(c->State(), 0);                      // not copied
  EXPECT_EQ(c->RoutingDST().Size(), 2);
  EXPECT_EQ(c->Data().Size(), 4);
  EXPECT_EQ(c->DataSize(), 4u);
  // Routing blocks are appended, not replaced.
  c->Assign(src);
  EXPECT_EQ(c->RoutingDST().Size(), 4);

  TKvCustomMessageList list;
  EXPECT_THROW(src.Assign(list), platform::EConvertError);
  EXPECT_EQ(CloneMessage(nullptr), nullptr);
  EXPECT_EQ(CloneMessage(&list), nullptr);
}

namespace {
class TUnregisteredMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TUnregisteredMessage)
};
KV_IMPLEMENT_CLASS_NOPROPS(TUnregisteredMessage, TKvCustomMessage)
}  // namespace

TEST(MessageModelTest, UnregisteredClassesAreNotCloned) {
  TUnregisteredMessage u;
  EXPECT_EQ(u.Clone(), nullptr);
  TKvCustomMessageList a, b;
  a.Add(std::make_unique<TUnregisteredMessage>());
  a.Add(std::make_unique<TKvCancelAllMessage>());
  b.Assign(a);
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(b.Messages(0)->ClassName(), "TKvCancelAllMessage");
  EXPECT_NE(b.Messages(0), a.Messages(1));
}

TEST(MessageModelTest, BatchFlow) {
  TKvBatchMessage b;
  std::vector<std::string> events;
  b.OnItemPrepared = [&](TKvCustomBatchMessage&, TKvCustomMessage& m) { events.push_back("p" + std::to_string(m.Tag())); };
  b.OnItemProcessed = [&](TKvCustomBatchMessage&, TKvCustomMessage& m) { events.push_back("c" + std::to_string(m.Tag())); };
  for (int i = 1; i <= 3; ++i) {
    auto m = std::make_unique<TKvCancelAllMessage>();
    m->SetTag(i);
    m->SetFlowOptions(0);
    b.InList().Add(std::move(m));
  }
  TKvCustomMessage* i1 = b.InList().Messages(0);
  TKvCustomMessage* i2 = b.InList().Messages(1);
  TKvCustomMessage* i3 = b.InList().Messages(2);
  EXPECT_EQ(i2->ParentBatch(), &b);
  EXPECT_EQ(GetBatchRoot(i2), &b);
  EXPECT_EQ(GetBatchMessage(i2), &b);
  EXPECT_EQ(GetCurrentBatchItem(&b), i1);
  EXPECT_EQ(b.FindItemByClass(TKvCancelMessage::StaticClass()), i1);
  EXPECT_EQ(b.FindItemByClass(TKvStreamMessage::StaticClass()), nullptr);

  EXPECT_EQ(b.GetNextItem(), i1);
  b.ItemSent(i1);
  EXPECT_EQ(b.GetNextItem(), i2);
  b.ItemSent(i2);
  EXPECT_FALSE(b.IsAllSent());
  b.ItemSent(i3);
  EXPECT_EQ(b.GetNextItem(), nullptr);
  EXPECT_TRUE(b.IsLastItemSent());
  EXPECT_TRUE(b.IsAllSent());
  EXPECT_TRUE(b.State() & TKvCustomMessage::msAllSent);

  EXPECT_EQ(b.ItemCompleted(i2), 0);
  EXPECT_EQ(b.OutList().Messages(0), i2);
  EXPECT_FALSE(i2->IsSent());
  EXPECT_TRUE(i2->IsCompleted());
  EXPECT_EQ(i2->FlowOptions(), FlowOpt(moPostWMProgress));
  EXPECT_EQ(b.PackList().Count(), 2);
  EXPECT_EQ(b.ItemCompleted(nullptr), platform::E_INVALIDARG);
  EXPECT_FALSE(b.IsCompleted());

  i1->SetCompleted();
  b.FlushCompleted();
  EXPECT_EQ(b.InList().Count(), 1);
  EXPECT_EQ(b.OutList().Count(), 2);
  b.ItemCompleted(i3);
  EXPECT_TRUE(b.IsCompleted());
  EXPECT_EQ(events, (std::vector<std::string>{"p1", "p2", "p3", "c2", "c1", "c3"}));

  TKvBatchMessage copy;
  copy.Assign(b);
  EXPECT_EQ(copy.OutList().Count(), 3);
  EXPECT_NE(copy.OutList().Messages(0), b.OutList().Messages(0));
  b.Clear();
  EXPECT_EQ(b.OutList().Count(), 0);
  EXPECT_EQ(GetCurrentBatchItem(&b), nullptr);
  EXPECT_EQ(GetCurrentBatchItem(nullptr), nullptr);
}

TEST(MessageModelTest, BatchPackListIsRemappedOnAssign) {
  TKvBatchMessage b;
  b.InList().Add(std::make_unique<TKvCancelAllMessage>());
  b.InList().Add(std::make_unique<TKvCancelAllMessage>());
  b.ItemSent(b.InList().Messages(0));
  TKvBatchMessage copy;
  copy.Assign(b);
  ASSERT_EQ(copy.PackList().Count(), 1);
  EXPECT_EQ(copy.PackList().Items(0), copy.InList().Messages(0));
  EXPECT_EQ(copy.GetNextItem(), copy.InList().Messages(1));
}

TEST(MessageModelTest, ProcessProgressDescription) {
  TKvBatchProcessProgress p;
  p.SetMsgNumber(5);
  p.SetFlowOptions(0);
  p.UpdateMessageNumbers();
  EXPECT_EQ(p.MessageNumberStart(), 0u);
  auto a = std::make_unique<TKvCancelAllMessage>();
  a->SetMsgNumber(10);
  auto z = std::make_unique<TKvCancelAllMessage>();
  z->SetMsgNumber(20);
  p.ProcessItems().Add(std::move(a));
  p.ProcessItems().Add(std::move(z));
  p.SetItemNumber(1);
  p.SetItemCount(2);
  p.UpdateMessageNumbers();
  EXPECT_EQ(p.GetDescription(),
            "Class: TKvBatchProcessProgress, Msg: 5, Result: 00000000, FlowOpt: [], PROGRESS { Items.Count=2, "
            "ItemNumber=1, ItemCount=2, MsgNumber 10 to 20 }");
}

TEST(PersistentListTest, GrowthAndBounds) {
  TPersistentList l;
  std::vector<int32_t> capacities;
  TKvCustomMessage dummy;
  for (int i = 0; i < 100; ++i) {
    if (l.Count() == l.Capacity()) capacities.push_back(l.Capacity());
    l.Add(&dummy);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{0, 4, 8, 12, 28, 44, 60, 76, 95}));
  EXPECT_EQ(l.Items(-1), nullptr);
  EXPECT_EQ(l.Items(100), nullptr);
  struct Case {
    std::function<void()> f;
    const char* text;
  };
  const Case cases[] = {
      {[&] { l.Delete(100); }, "List index out of bounds (100)"},
      {[&] { l.Insert(-1, nullptr); }, "List index out of bounds (-1)"},
      {[&] { l.SetCapacity(99); }, "List capacity out of bounds (99)"},
      {[&] { l.SetCapacity(0x8000000); }, "List capacity out of bounds (134217728)"},
      {[&] { l.SetCount(-1); }, "List count out of bounds (-1)"},
  };
  for (const auto& c : cases) {
    try {
      c.f();
      ADD_FAILURE() << c.text;
    } catch (const platform::EListError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  l.Clear();
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_EQ(l.First(), nullptr);
  EXPECT_EQ(l.Last(), nullptr);
}

TEST(PersistentListTest, AssignOperators) {
  TKvCustomMessage m[6];
  auto make = [&](std::initializer_list<int> idx) {
    auto l = std::make_unique<TPersistentList>();
    for (int i : idx) l->Add(&m[i]);
    return l;
  };
  auto indices = [&](const TPersistentList& l) {
    std::vector<int> out;
    for (int32_t i = 0; i < l.Count(); ++i) out.push_back(static_cast<int>(static_cast<TKvCustomMessage*>(l.Items(i)) - m));
    return out;
  };
  struct Case {
    TListAssignOp op;
    std::vector<int> result;
  };
  // this = {0,1,2,3}, source = {2,3,4,5}
  const Case cases[] = {
      {TListAssignOp::laCopy, {2, 3, 4, 5}},     {TListAssignOp::laAnd, {2, 3}},
      {TListAssignOp::laOr, {0, 1, 2, 3, 4, 5}}, {TListAssignOp::laXor, {0, 1, 4, 5}},
      {TListAssignOp::laSrcUnique, {0, 1}},      {TListAssignOp::laDestUnique, {5, 4}},
  };
  for (const auto& c : cases) {
    auto dst = make({0, 1, 2, 3});
    auto src = make({2, 3, 4, 5});
    dst->Assign(*src, c.op);
    EXPECT_EQ(indices(*dst), c.result) << static_cast<int>(c.op);
  }
  auto dst = make({0});
  auto a = make({0, 1, 2});
  auto b = make({1, 5});
  dst->Assign(*a, TListAssignOp::laAnd, b.get());
  EXPECT_EQ(indices(*dst), (std::vector<int>{1}));
}

TEST(PersistentListTest, OwningListFreesDeletedButNotExtracted) {
  struct TCounted : TKvCustomMessage {
    int* deaths;
    explicit TCounted(int* d) : deaths(d) {}
    ~TCounted() override { ++*deaths; }
  };
  int deaths = 0;
  {
    TKvCustomMessageList l;
    l.Add(std::make_unique<TCounted>(&deaths));
    l.Add(std::make_unique<TCounted>(&deaths));
    l.Add(std::make_unique<TCounted>(&deaths));
    l.Delete(0);
    EXPECT_EQ(deaths, 1);
    auto kept = l.ExtractMessage(l.Messages(0));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(l.Count(), 1);
  }
  EXPECT_EQ(deaths, 3);
}

TEST(MessageUtilitiesTest, SmallHelpers) {
  EXPECT_TRUE(IsAnswerByteOk(0x7F));
  EXPECT_FALSE(IsAnswerByteOk(0x80));
  EXPECT_EQ(static_cast<uint32_t>(MakePIDResult(0x0A, 0x05)), 0x02000A05u);
  EXPECT_EQ(static_cast<uint32_t>(MakePIDResult(0x1000A, 0x85)), 0x82000A05u);
  EXPECT_EQ(ResultCodeToAnswerByte(0x02000A05, 0x02000A00), 0x05);
  EXPECT_EQ(ResultCodeToAnswerByte(static_cast<int32_t>(0x82000A05u), 0x02000A00), 0x85);
  EXPECT_EQ(HexTextToByte("A5"), 0xA5);
  EXPECT_EQ(HexTextToByte("f"), 15);
  EXPECT_EQ(HexTextToByte("123"), 6);
  EXPECT_EQ(HexTextToByte("zz"), 0);
  EXPECT_EQ(SetBit(0, 3), 8u);
  EXPECT_EQ(SetBit(0xFF, 0, false), 0xFEu);
  EXPECT_TRUE(IsBitSet(8, 3));
  EXPECT_EQ(LowNibble(0xAB), 0x0B);
  TKvBatchMessage b;
  EXPECT_TRUE(IsObjectOfClass(&b, TKvCustomMessage::StaticClass()));
  EXPECT_FALSE(IsObjectOfClass(&b, TKvStreamMessage::StaticClass()));
  EXPECT_FALSE(IsObjectOfClass(nullptr, TKvCustomMessage::StaticClass()));
}

TEST(KvMemoryStreamTest, ReadersWritersAndVarWord) {
  TKvMemoryStream s;
  s.WriteVarWord(0x7F);
  s.WriteVarWord(0x80);
  s.WriteVarWord(0x0345);
  s.WriteWordBE(0x1234);
  s.WriteDWord(0xA1B2C3D4);
  ASSERT_EQ(s.Size(), 11);
  const uint8_t expected[] = {0x7F, 0x80, 0x80, 0x83, 0x45, 0x12, 0x34, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + 11), std::vector<uint8_t>(expected, expected + 11));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadVarWord(), 0x7F);
  EXPECT_EQ(s.ReadVarWord(), 0x80);
  EXPECT_EQ(s.ReadVarWord(), 0x0345);
  EXPECT_EQ(s.ReadWord(), 0x3412);
  EXPECT_EQ(s.ReadDWord(), 0xA1B2C3D4u);
  EXPECT_EQ(s.ReadVarWord(), 0);
  EXPECT_THROW(s.ReadByte(), platform::EReadError);
  EXPECT_EQ(s.GetByteAt(10), 0xA1);
  try {
    s.GetByteAt(11);
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "11 is not within the valid range of 0..10");
  }
  s.Fill(0xEE);
  EXPECT_EQ(s.GetByteAt(0), 0xEE);
}
