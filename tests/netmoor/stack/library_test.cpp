// libNetmoor.so loaded by its path as a host loads it: exactly the seven
// exports, manager IDs, thread messages to the owner, pop codes, refused
// requests coming back, debug and local encryption requests.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/client_exports.h"
#include "netmoor/stack/pid0016.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/thread.h"

using namespace netmoor;

// One list drives the pointer fields, their binding and the expected export names, so a new export
// is added here once.
#define NETMOOR_EXPORTED_FUNCTIONS(X) \
  X(cn_manager_create)                \
  X(cn_manager_delete)                \
  X(cn_manager_push)                  \
  X(cn_manager_pop)                   \
  X(cn_manager_event)                 \
  X(cn_manager_debug)                 \
  X(cn_manager_set_debug_level)

namespace {

// The library's functions as pointers looked up at run time. decltype takes each type from the
// header without calling or linking the function, so a changed signature reaches the pointers by
// itself.
struct TNetmoor {
#define NETMOOR_FIELD(name) decltype(&::name) name = nullptr;
  NETMOOR_EXPORTED_FUNCTIONS(NETMOOR_FIELD)
#undef NETMOOR_FIELD
  platform::HMODULE Module = 0;
  bool Load() {
    Module = platform::LoadLibrary(NETMOOR_LIBRARY_PATH);
    if (!Module) return false;
    bool all = true;
// The lookup goes on after a missing name, and all remembers the failure. The macro expands to two
// statements, so it cannot be the body of an unbraced if.
#define NETMOOR_BIND(name)                                                             \
  name = reinterpret_cast<decltype(&::name)>(platform::GetProcAddress(Module, #name)); \
  all = all && name;
    NETMOOR_EXPORTED_FUNCTIONS(NETMOOR_BIND)
#undef NETMOOR_BIND
    return all;
  }
  // TearDown runs before the fixture's members are destroyed, so the manager is deleted while the
  // library's code is still loaded.
  ~TNetmoor() {
    if (Module) platform::FreeLibrary(Module);
  }
};

struct TNote {
  platform::UINT msg;
  uint32_t wParam;
  int32_t lParam;
};

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MSG m;
    // Peeking without removing comes before cn_manager_create, so the queue is in place when the
    // manager learns this thread's ID and may start posting to it.
    platform::PeekMessage(&m, 0, 0, 0, platform::PM_NOREMOVE);  // this thread's queue
    ASSERT_TRUE(lib.Load());
    ASSERT_EQ(lib.cn_manager_create(platform::GetCurrentThreadId(), &id), 0u);
  }
  void TearDown() override { EXPECT_EQ(lib.cn_manager_delete(id), 0u); }

  // Thread messages until pred holds (or 10 s).
  bool PumpUntil(const std::function<bool()>& pred) {
    const platform::TDeadline deadline(10000);
    // Everything queued is moved into notes before pred is asked again, so a message arriving just
    // before the deadline still counts. The wait ends on new input or after 50 ms, which keeps the
    // deadline checked on a silent queue.
    while (!pred()) {
      platform::MSG m;
      while (platform::PeekMessage(&m, 0, 0, 0, platform::PM_REMOVE))
        notes.push_back({m.message, static_cast<uint32_t>(m.wParam), static_cast<int32_t>(m.lParam)});
      if (pred()) return true;
      if (deadline.Expired()) return false;
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
    }
    return true;
  }
  // A match needs the message, its number in lParam and this manager's ID in wParam. Notes are
  // never cleared during a test, so an announcement picked up by an earlier pump is still found.
  bool Has(platform::UINT msg, int32_t lParam) {
    for (const TNote& n : notes)
      if (n.msg == msg && n.lParam == lParam && n.wParam == id) return true;
    return false;
  }
  uint32_t PushMessage(TKvCustomMessage& m) {
    platform::TMemoryStream s;
    EXPECT_EQ(MessageToStream(&m, &s), 0);
    return lib.cn_manager_push(id, &s);
  }
  // The reply with the number, read back by class name.
  std::unique_ptr<TKvCustomMessage> PopReply(uint32_t number, uint32_t* result = nullptr) {
    platform::TMemoryStream s;
    const uint32_t r = lib.cn_manager_pop(id, number, &s);
    if (result) *result = r;
    if (r != 0) return nullptr;
    std::unique_ptr<TKvCustomMessage> m;
    EXPECT_EQ(MessageFromStream(m, &s), 0);
    return m;
  }

  TNetmoor lib;
  uint32_t id = 0;
  std::vector<TNote> notes;
};

TEST_F(Library, ExportsExactlyItsSevenFunctions) {
  std::set<std::string> expected;
#define NETMOOR_NAME(name) expected.insert(#name);
  NETMOOR_EXPORTED_FUNCTIONS(NETMOOR_NAME)
#undef NETMOOR_NAME
  FILE* nm = popen("nm -D --defined-only " NETMOOR_LIBRARY_PATH, "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    std::string text(line);
    // The name follows the last space of an nm line, as in "0000000000001139 T cn_manager_create".
    // Without a space, npos + 1 wraps to 0 and the whole line is taken.
    std::string name = text.substr(text.find_last_of(' ') + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) exported.insert(name);
  }
  // A failed nm run is caught here, before its output is compared.
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(exported, expected);
}

TEST_F(Library, EachManagerHasItsOwnID) {
  uint32_t second = 0, third = 0;
  ASSERT_EQ(lib.cn_manager_create(platform::GetCurrentThreadId(), &second), 0u);
  ASSERT_EQ(lib.cn_manager_create(platform::GetCurrentThreadId(), &third), 0u);
  EXPECT_NE(second, id);
  EXPECT_NE(third, id);
  EXPECT_NE(second, third);
  EXPECT_NE(second, platform::GetCurrentThreadId());
  EXPECT_EQ(lib.cn_manager_delete(second), 0u);
  EXPECT_EQ(lib.cn_manager_delete(third), 0u);
  EXPECT_EQ(lib.cn_manager_delete(0x7FFFFFF0u), 0u);  // unknown: nothing happens
}

TEST_F(Library, RequestsAreAnnouncedAndComeBackByNumber) {
  // No connection yet: the request comes back refused, never lost.
  TKvCustomMessage request;
  request.SetFlowOptions(FlowOpt(moExpectAck));
  const int32_t number = static_cast<int32_t>(request.MsgNumber());
  ASSERT_EQ(PushMessage(request), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); }));
  // There is no second wait: the queued note must already be there when completion has been seen.
  EXPECT_TRUE(Has(WM_CN_MANAGER_MSG_QUEUED, number));
  uint32_t r = 0;
  // While another reply waits, asking for a wrong number gives E_UNEXPECTED and must leave that
  // reply in place for the next pop.
  EXPECT_FALSE(PopReply(number + 1000, &r));
  EXPECT_EQ(r, static_cast<uint32_t>(platform::E_UNEXPECTED));  // others wait, not this one
  auto reply = PopReply(static_cast<uint32_t>(number), &r);
  ASSERT_TRUE(reply) << std::hex << r;
  EXPECT_EQ(reply->MsgNumber(), static_cast<uint32_t>(number));
  EXPECT_EQ(reply->GetClassName(), "TKvCustomMessage");
  EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), E_CN_INVALID_MESSAGE);
  // A successful pop removes the reply, so the same number now meets an empty list and a different
  // code.
  EXPECT_FALSE(PopReply(static_cast<uint32_t>(number), &r));
  EXPECT_EQ(r, static_cast<uint32_t>(platform::E_FAIL));  // none wait
}

TEST_F(Library, EveryStackTypeBuildsWithTheSelectionsDefaultFlagAndWithoutIt) {
  // The flag's default (behind an NK730 module) means nothing to the stack
  // types that have no such form: they build all the same.
  for (const bool byDefault : {true, false}) {
    // The loop steps through the enumeration by number, so it relies on the values from Detect to
    // Unified_LW having no gaps.
    for (uint32_t type = csConfigSelectStack_Detect; type <= csConfigSelectStack_Unified_LW; ++type) {
      TKvConfigSelectStackMessage select;
      select.SetStackType(static_cast<TKvConfigSelectStackTypes>(type));
      if (!byDefault) select.SetStackOverNK730(false);
      // Also pins the default: an untouched message must report true.
      ASSERT_EQ(select.StackOverNK730(), byDefault);
      const int32_t number = static_cast<int32_t>(select.MsgNumber());
      ASSERT_EQ(PushMessage(select), 0u);
      ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); })) << type;
      auto back = PopReply(static_cast<uint32_t>(number));
      ASSERT_TRUE(back) << type;
      EXPECT_EQ(static_cast<uint32_t>(back->ResultCode()), 0u) << "stack type " << type << " default flag " << byDefault;
    }
  }
}

TEST_F(Library, EncryptionNegotiationMessagesAreTakenBeforeAnyStackCarriesThem) {
  // The first stack is the frame stack: nothing has made an event-driven stack.
  TKvPID0016_Message negotiation;
  negotiation.SetEncryptionType(2);
  const int32_t number = static_cast<int32_t>(negotiation.MsgNumber());
  ASSERT_EQ(PushMessage(negotiation), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); }));
  // Registered after the push was accepted, so the library had to recognise the class without help
  // from this side.
  RegisterPID0016Family();  // this side reads the reply back
  auto back = PopReply(static_cast<uint32_t>(number));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetClassName(), "TKvPID0016_Message");
}

TEST_F(Library, PriorityAboveThreeComesBackWithInvalidArgument) {
  TKvCustomMessage request;
  // The range check is the library's: the setter takes 7 and the push succeeds, and the error
  // arrives in the returned message.
  request.SetPriority(7);
  const int32_t number = static_cast<int32_t>(request.MsgNumber());
  ASSERT_EQ(PushMessage(request), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); }));
  auto reply = PopReply(static_cast<uint32_t>(number));
  ASSERT_TRUE(reply);
  EXPECT_EQ(static_cast<uint32_t>(reply->ResultCode()), static_cast<uint32_t>(platform::E_INVALIDARG));
}

TEST_F(Library, BadCallsGiveTheirCodes) {
  platform::TMemoryStream empty;
  EXPECT_EQ(lib.cn_manager_push(id, nullptr), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_EQ(lib.cn_manager_push(id, &empty), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_EQ(lib.cn_manager_push(0x7FFFFFF0u, &empty), static_cast<uint32_t>(platform::E_FAIL));
  platform::TMemoryStream junk;
  junk.WriteBuffer("TPF0\x05Bogus", 10);
  EXPECT_NE(lib.cn_manager_push(id, &junk), 0u);
  EXPECT_EQ(lib.cn_manager_pop(id, 1, nullptr), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_EQ(lib.cn_manager_event(id, 1, &empty), static_cast<uint32_t>(platform::E_FAIL));
  // The length 13 counts the characters of "from the host" without the terminating zero.
  EXPECT_EQ(lib.cn_manager_debug(id, 0x00010001, "from the host", 13), 0u);
  EXPECT_EQ(lib.cn_manager_set_debug_level(0), 0u);
}

TEST_F(Library, DebugChannelAndEncryptRequestsAreAnsweredByTheManager) {
  TKvDebugChannelMessage debug;
  debug.SetPostTransmit(true);
  TKvEncryptRegisterPanelMessage none, aes;
  none.SetEncryptionType(99);  // no adapter: the address stays as it was
  none.SetURL("unchanged");
  aes.SetEncryptionType(238);
  aes.SetServerAddress("reg.example");
  aes.SetServerPort(8080);
  aes.SetServerPage("r.asp");
  aes.SetSerialNo("123");
  const int32_t a = static_cast<int32_t>(debug.MsgNumber()), b = static_cast<int32_t>(none.MsgNumber()),
                c = static_cast<int32_t>(aes.MsgNumber());
  // The messages have different types, so the loop goes over base pointers; a list of values would
  // slice them.
  for (TKvCustomMessage* m : std::initializer_list<TKvCustomMessage*>{&debug, &none, &aes}) ASSERT_EQ(PushMessage(*m), 0u);
  ASSERT_TRUE(PumpUntil([&] {
    return Has(WM_CN_MANAGER_MSG_COMPLETED, a) && Has(WM_CN_MANAGER_MSG_COMPLETED, b) &&
           Has(WM_CN_MANAGER_MSG_COMPLETED, c);
  }));
  auto d = PopReply(static_cast<uint32_t>(a));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ResultCode(), 0);
  auto n = PopReply(static_cast<uint32_t>(b));
  ASSERT_TRUE(n);
  EXPECT_EQ(dynamic_cast<TKvEncryptRegisterPanelMessage&>(*n).URL(), "unchanged");
  auto e = PopReply(static_cast<uint32_t>(c));
  ASSERT_TRUE(e);
  const std::string url = dynamic_cast<TKvEncryptRegisterPanelMessage&>(*e).URL();
  // rfind with position 0 is a starts-with test. What follows "sne=" is checked by length alone,
  // 32 characters.
  EXPECT_EQ(url.rfind("http://reg.example:8080/r.asp?sn=123&en=238&sne=", 0), 0u) << url;
  EXPECT_EQ(url.size(), std::string("http://reg.example:8080/r.asp?sn=123&en=238&sne=").size() + 32) << url;
}

// A caller's stream that cannot take the message.
class TFullStream : public platform::TMemoryStream {
 public:
  int32_t Write(const void*, int32_t) override { throw platform::EWriteError("Stream write error"); }
};

// The message must be written out before it is dropped from the waiting list. The first pop fails
// in Write with E_UNEXPECTED, and the second must still find the same number.
TEST_F(Library, PopThatCannotWriteKeepsTheMessage) {
  TKvCustomMessage request;
  request.SetPriority(9);  // comes back at once
  const int32_t number = static_cast<int32_t>(request.MsgNumber());
  ASSERT_EQ(PushMessage(request), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); }));
  TFullStream full;
  EXPECT_EQ(lib.cn_manager_pop(id, static_cast<uint32_t>(number), &full), static_cast<uint32_t>(platform::E_UNEXPECTED));
  auto reply = PopReply(static_cast<uint32_t>(number));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->MsgNumber(), static_cast<uint32_t>(number));
}

}  // namespace
