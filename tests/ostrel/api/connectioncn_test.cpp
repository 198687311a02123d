// The network-library connection against a scripted stand-in of the network
// library's seven manager functions: the requests it pushes, the result byte
// of every completion, the bounded waits, stops, the module-list job with
// its question, and the log-in passwords kept out of memory.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cn_standin.h"
#include "keypad_rig.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0001.h"
#include "ostrel/api/cnmodulelist.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "ostrel/firmware/hostwindow.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace ostrel {
namespace {

using namespace netmoor;
using namespace ostrel::test;

using NetworkConnection = TScriptedNetworkRig;

TEST_F(NetworkConnection, ConnectOverASocketSelectsTheStackOpensItThenLogsOnToTheModule) {
  TConnectionCN& cn = Make(mdIP1);
  std::string secret;
  // The rule sees the request while it is being pushed, so the password is copied out there.
  // Returning true, as the rules that let a request through all do, has it complete normally.
  Rule("TKvNK730_ConnectMessage", [&](TKvCustomMessage& m) {
    secret = static_cast<TKvNK730_ConnectMessage&>(m).Password();
    return true;
  });
  cn.FParameters.Password = "m0dule";
  EXPECT_EQ(cn.Connect(), 2);
  EXPECT_EQ(Pushed(), (std::vector<std::string>{"TKvConfigPanelMessage", "TKvConfigSelectStack_V2_Message",
                                                "TKvChannel_ConnectSocketMessage", "TKvNK730_ConnectMessage"}));
  EXPECT_EQ(secret, "m0dule");
  EXPECT_TRUE(cn.FConnected.load());
  // A reconnect completes on the socket alone.
  EXPECT_EQ(cn.Disconnect(), 2);
  // Without this the disconnect just made would stand in front of the reconnect's requests, and
  // the exact comparison below would fail.
  ClearPushed();
  EXPECT_EQ(cn.Reconnect(), 2);
  EXPECT_EQ(Pushed(), (std::vector<std::string>{"TKvConfigSelectStack_V2_Message", "TKvChannel_ConnectSocketMessage"}));
  // Media the connection has no channel for push nothing.
  ClearPushed();
  // The medium is changed on a connection that has already worked. Connect must therefore look at
  // the parameter on each call, and it answers 3 before a single request goes out.
  cn.FParameters.Medium = mdGPRSHost;
  EXPECT_EQ(cn.Connect(), 3);
  EXPECT_TRUE(Pushed().empty());
}

// Each failure code of a completion reaches the caller as its failure byte;
// none is taken for success.
TEST_F(NetworkConnection, EveryCompletionFailureGivesItsFailureByte) {
  // One row is one failing completion. Run is the call that makes the connection push a request of
  // Class, that request completes with Code, and Expected is the byte the call must return.
  struct TCase {
    const char* Class;
    uint32_t Code;
    uint8_t Expected;
    std::function<uint8_t(TConnectionCN&)> Run;
  };
  auto connect = [](TConnectionCN& cn) { return cn.Connect(); };
  auto login = [](TConnectionCN& cn) { return cn.Login("installer", "5678", 1); };
  auto raw = [](TConnectionCN& cn) {
    TComBuffer send(3), receive;
    return cn.TxRx(&send, &receive, 5, 100, 0, 0);
  };
  // FModuleFrame decides the road of the same TxRx call. With 1 the command goes out as
  // TKvPID0005_CommandMessage, otherwise as TKvChannel_RawCommandMessage. Both report a failed
  // completion as 98.
  auto boot = [](TConnectionCN& cn) {
    TComBuffer send(3), receive;
    cn.FModuleFrame = 1;
    return cn.TxRx(&send, &receive, 5, 100, 0, 0);
  };
  auto nk730Raw = [](TConnectionCN& cn) {
    TComBuffer send(3), receive;
    return cn.TxRxRaw(&send, &receive);
  };
  // Address mode 2 makes Connect push a TKvQueryDNSMessage, the only road in this table that
  // reaches a look-up. Its failure gives 80, as a failed stack selection does.
  auto dns = [](TConnectionCN& cn) {
    cn.FParameters.AddressMode = 2;
    return cn.Connect();
  };
  auto logout = [](TConnectionCN& cn) { return cn.Logout(); };
  // The connect has to come first and succeed. Disconnect on a connection that is not connected
  // answers 2 and pushes nothing, so the failing completion would never be reached.
  auto disconnect = [](TConnectionCN& cn) {
    cn.Connect();
    return cn.Disconnect();
  };
  // The byte depends on the request as well as on the code: E_CN_MSG_TOO_MANY_RETRIES gives 86 for
  // the module log-on, 98 for a command and 88 for an NK730 raw command. Within the log-on only a
  // bad password (99) and an unsupported request (140) have bytes of their own, and the other
  // codes tried fall back to 86.
  const std::vector<TCase> cases = {
      {"TKvNK730_ConnectMessage", E_CN_MSG_TOO_MANY_RETRIES, 86, connect},
      {"TKvNK730_ConnectMessage", E_NK730_BAD_PASSWORD, 99, connect},
      {"TKvNK730_ConnectMessage", E_CN_NK730_UNSUPPORTED_REQUEST, 140, connect},
      {"TKvNK730_ConnectMessage", E_CN_INVALID_MESSAGE, 86, connect},
      {"TKvNK730_ConnectMessage", 0x81000099u, 86, connect},
      {"TKvChannel_ConnectSocketMessage", 0x85000010u, 85, connect},
      {"TKvConfigSelectStack_V2_Message", static_cast<uint32_t>(platform::E_NOTIMPL), 80, connect},
      {"TKvPID0001_LoginMessage", 0x82000105u, 87, login},
      {"TKvChannel_RawCommandMessage", E_CN_MSG_TOO_MANY_RETRIES, 98, raw},
      {"TKvPID0005_CommandMessage", E_PID0005_INVALID_LENGTH, 98, boot},
      {"TKvPID0005_CommandMessage", E_CN_MSG_TOO_MANY_RETRIES, 98, boot},
      {"TKvNK730_RawCommandMessage", E_CN_MSG_TOO_MANY_RETRIES, 88, nk730Raw},
      {"TKvQueryDNSMessage", 0x84FF0101u, 80, dns},
      {"TKvPID0001_LogoutMessage", 0x82000102u, 89, logout},
      {"TKvChannel_DisconnectMessage", E_CN_CHNL_RAW_TIMEOUT, 91, disconnect},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + std::to_string(c.Code));
    {
      // Rules stay in force until they are cleared, so a failure set by an earlier row could end
      // this row's call before it reached its own request. The script's lock is held because the
      // rules are shared with the manager functions.
      std::lock_guard g(FScript.Lock);
      FScript.Rules.clear();
    }
    TConnectionCN& cn = Make();
    Rule(c.Class, Code(c.Code));
    EXPECT_EQ(c.Run(cn), c.Expected);
    // An unsupported request does more than return 140. It also turns on the version-two log-in,
    // so a later Login on this connection starts with an identification.
    if (c.Code == E_CN_NK730_UNSUPPORTED_REQUEST) {
      EXPECT_EQ(cn.FUseLoginV2, 1);
    }
    // The socket was already open when the log-on failed, yet the connection must not count as
    // connected: FConnected needs both stages of a first connect.
    if (std::string(c.Class) == "TKvNK730_ConnectMessage") {
      EXPECT_FALSE(cn.FConnected.load());
    }
    // The connection is stopped before its reference is dropped, and the next row makes a new one.
    // This keeps state such as FUseLoginV2 from leaking between rows. The reference cn must not be
    // used after the reset.
    cn.Stop();
    FConnection.reset();
  }
}

TEST_F(NetworkConnection, AClosedSocketDisconnectIsTakenAsClosed) {
  TConnectionCN& cn = Make();
  ASSERT_EQ(cn.Connect(), 2);
  // The rule is set only after the connect. A completion that says the channel is not connected
  // means the goal is already reached, so it gives 2 where the raw time-out in the table above
  // gives 91.
  Rule("TKvChannel_DisconnectMessage", Code(E_CN_CHNL_NOT_CONNECTED));
  EXPECT_EQ(cn.Disconnect(), 2);
  EXPECT_FALSE(cn.FConnected.load());
  // Not connected: nothing is pushed.
  ClearPushed();
  EXPECT_EQ(cn.Disconnect(), 2);
  EXPECT_TRUE(Pushed().empty());
}

TEST_F(NetworkConnection, AFailedPushFailsTheRequestAtOnce) {
  TConnectionCN& cn = Make();
  {
    std::lock_guard g(FScript.Lock);
    // Here the push function itself reports the error, so no completion will ever come for this
    // request. Connect has to take the return value as the answer, and it gives the same 85 as a
    // socket that completes with a failure.
    FScript.PushFailures["TKvChannel_ConnectSocketMessage"] = platform::E_FAIL;
  }
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(cn.Connect(), 85);
  // The bound shows that Connect did not sit out a wait for the completion that cannot come. It is
  // measured on the platform clock, the one the waits themselves use.
  EXPECT_LT(platform::TicksSince(start), 5000u);
}

TEST_F(NetworkConnection, AnUnansweredRequestEndsWithATimeOutOnTheTestClock) {
  TConnectionCN& cn = Make();
  // A silent rule lets the push succeed but never completes the request, so only the connection's
  // own time limit can end the wait.
  Rule("TKvChannel_RawCommandMessage", kSilent);
  cn.FCommandTimeout = 2000;
  TComBuffer send(3), receive;
  // Two attempts, each bounded by its own time-outs.
  EXPECT_EQ(cn.TxRx(&send, &receive, 5, 100, 0, 0), 4);
  int raws = 0;
  // Each comparison adds 0 or 1, so raws ends as the number of times the command was pushed. The 2
  // proves that the first time-out led to one more attempt and the second one to the result 4.
  for (const std::string& p : Pushed()) raws += p == "TKvChannel_RawCommandMessage";
  EXPECT_EQ(raws, 2);
}

TEST_F(NetworkConnection, AStopEndsTheWaitingRequestAsStopped) {
  TConnectionCN& cn = Make();
  Rule("TKvNK730_ConnectMessage", kSilent);
  // Connect blocks this thread, so the stop has to come from another one. The sleep gives Connect
  // time to get as far as the unanswered log-on, and the join below keeps cn alive for as long as
  // the thread uses it.
  std::thread stopper([&] {
    platform::Sleep(3000);
    cn.Abort();
  });
  EXPECT_EQ(cn.Connect(), 6);
  stopper.join();
}

// A malformed answer that makes the handler throw ends the request with a
// failure instead of leaving its caller waiting.
TEST_F(NetworkConnection, AnExceptionInAHandlerFailsTheRequest) {
  TConnectionCN& cn = Make();
  // The version-two log-in is chosen because it reads the serial number out of an identify answer.
  // ZZ and XX are not hex digits, which is what makes the conversion in the completion handler
  // throw.
  cn.FUseLoginV2 = 1;
  Rule("TKvPID0000_IdentifyMessage", [](TKvCustomMessage& m) {
    static_cast<TKvPID0000_IdentifyMessage&>(m).Descriptor().SetSerialNo("00000000ZZ12XX34");
    return true;
  });
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(cn.Login("installer", "5678", 1), 3);
  EXPECT_LT(platform::TicksSince(start), 5000u);
  // Nothing follows the identify request: after the exception the log-in neither goes on to the
  // PID list nor sends the user's name and password.
  EXPECT_EQ(Pushed().back(), "TKvPID0000_IdentifyMessage");
}

TEST_F(NetworkConnection, LogInVersionTwoIdentifiesFirstAndTakesTheDevicesCompatibility) {
  TConnectionCN& cn = Make();
  cn.FUseLoginV2 = 1;
  // The descriptor is filled with a different value in each field, so a field that lands in the
  // wrong byte of FCommand, or the wrong one of the two compatibility numbers, shows in the checks
  // below.
  Rule("TKvPID0000_IdentifyMessage", [](TKvCustomMessage& m) {
    auto& d = static_cast<TKvPID0000_IdentifyMessage&>(m).Descriptor();
    d.SetSerialNo("000000000A1B2C3D");
    d.SetFamilyID(0x3B);
    d.SetCompatibilityID(9);
    d.SetRadicalCompatibilityID(4);
    d.SetBootVersion(2);
    d.SetProductionName("SOVRA-X");
    return true;
  });
  uint16_t compat = 0;
  std::string password;
  Rule("TKvPID0001_LoginV2Message", [&](TKvCustomMessage& m) {
    auto& l = static_cast<TKvPID0001_LoginV2Message&>(m);
    compat = l.PC_Compatibility_ID();
    password = l.Password();
    return true;
  });
  EXPECT_EQ(cn.Login("installer", "s3cr3t-pw", 1), 2);
  // The log-in carries the device's compatibility number 9, not the radical one, 4.
  EXPECT_EQ(compat, 9);
  EXPECT_EQ(password, "s3cr3t-pw");
  // The answer is laid out in FCommand: family at 6, serial number at 12 to 15, boot version at 18
  // and the production name from 28. The last eight digits of the serial, 0A1B2C3D, are stored
  // high byte first, so 12 holds 0x0A and 15 holds 0x3D.
  EXPECT_EQ(cn.FCommand[6], 0x3B);
  EXPECT_EQ(cn.FCommand[12], 0x0A);
  EXPECT_EQ(cn.FCommand[15], 0x3D);
  EXPECT_EQ(cn.FCommand[18], 2);
  EXPECT_EQ(cn.FCommand[28], 'S');
  // The stack is selected twice, once to be able to identify the device and again after its PID
  // list has been read. The log-in goes out only on the second selection.
  EXPECT_EQ(Pushed(), (std::vector<std::string>{"TKvConfigPanelMessage", "TKvConfigSelectStack_V2_Message",
                                                "TKvPID0000_IdentifyMessage", "TKvPID0000_PIDListMessage",
                                                "TKvConfigSelectStack_V2_Message", "TKvPID0001_LoginV2Message"}));
}

// The module password the host gave for the log-on goes out once, in the
// pushed request; the library front keeps no copy afterwards and no debug
// line shows it.
TEST_F(NetworkConnection, TheHostsPasswordIsHandedOverOnceAndNeverWrittenOut) {
  TConnectionCN& cn = Make();
  std::vector<std::string> lines;
  std::mutex linesLock;
  // The sink writes to locals of this test, and lines may come from more than one thread, hence
  // the mutex. It has to be replaced before the locals go out of scope, which the empty sink
  // further down does.
  platform::SetDebugSink([&](std::string_view line) {
    std::lock_guard g(linesLock);
    lines.emplace_back(line);
  });
  const std::string secret = "Pw-7x9q-secret";
  GUpdate->SetLoginAnswer("installer", secret, false);
  std::string seen;
  Rule("TKvNK730_ConnectMessage", [&](TKvCustomMessage& m) {
    seen = static_cast<TKvNK730_ConnectMessage&>(m).Password();
    return true;
  });
  EXPECT_EQ(cn.Connect(), 2);
  EXPECT_EQ(seen, secret);
  std::string u, p;
  // The connect has already taken the answer out, so a second take finds nothing and returns
  // false.
  EXPECT_FALSE(GUpdate->TakeLogin(u, p));
  platform::SetDebugSink([](std::string_view) {});
  std::lock_guard g(linesLock);
  // Without this check the loop below would also pass if no debug line had been written at all.
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// ---- the log-in question ------------------------------------------------------------

// A first connect with the question set asks the host (6624) once the socket
// is open; the host's answer decides what follows: the module log-on or the
// panel log-in with the answered texts, or a stop when the host cancels.
TEST_F(NetworkConnection, TheLogInQuestionAsksTheHostAndGoesOnWithItsAnswer) {
  // UseNK730 and UseLoginV2 are copied into the connection and choose the road after the question;
  // Cancel is the host's answer. In the cancelled row the last request is the opening of the
  // socket, which shows that the question comes before any log-on request.
  struct TCase {
    const char* Name;
    uint8_t UseNK730;
    uint8_t UseLoginV2;
    bool Cancel;
    uint8_t Expected;
    const char* Last;  // the last request pushed
  };
  const TCase cases[] = {
      {"module log-on", 1, 0, false, 2, "TKvNK730_ConnectMessage"},
      {"panel log-in", 0, 0, false, 2, "TKvPID0001_LoginMessage"},
      {"panel log-in, version 2", 0, 1, false, 2, "TKvPID0001_LoginV2Message"},
      {"cancelled", 1, 0, true, 6, "TKvChannel_ConnectSocketMessage"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnectionCN& cn = Make();
    cn.FConnectOption = c.UseNK730;
    cn.FUseLoginV2 = c.UseLoginV2;
    cn.FAskLogin = true;
    std::string user, password;
    // The version-two log-in has no branch of its own. It is caught by the cast to
    // TKvPID0001_LoginMessage, and the third row depends on that to get its user and password.
    auto take = [&](TKvCustomMessage& m) {
      if (auto* n = dynamic_cast<TKvNK730_ConnectMessage*>(&m)) {
        user = n->UserName();
        password = n->Password();
      } else if (auto* l = dynamic_cast<TKvPID0001_LoginMessage*>(&m)) {
        user = l->LoginName();
        password = l->Password();
      }
      return true;
    };
    for (const char* cls : {"TKvNK730_ConnectMessage", "TKvPID0001_LoginMessage", "TKvPID0001_LoginV2Message"})
      Rule(cls, take);
    int asked = 0;
    // This plays the host: it answers as soon as the question arrives and ignores other messages.
    // It captures the row's locals by reference, so it is taken out again before the row ends.
    OnMessage = [&](platform::TMessage& m) {
      if (m.Msg != WM_LOGIN) return;
      ++asked;
      const OstrelShortString u("installer"), p("Ask-6624-pw");
      UpdateProgOnLoginResult(&u, &p, c.Cancel);
    };
    ClearPushed();
    // Connect waits inside for the host's answer, and the answer is only given when WM_LOGIN is
    // pumped. Calling Connect directly here would leave the question without anyone to handle it.
    EXPECT_EQ(RunWhilePumping([&] { return cn.Connect(); }), c.Expected);
    OnMessage = nullptr;
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(Pushed().empty());
    EXPECT_EQ(Pushed().back(), c.Last);
    if (!c.Cancel) {
      EXPECT_EQ(user, "installer");
      EXPECT_EQ(password, "Ask-6624-pw");
    }
    // Asked once: the reconnect does not ask again.
    EXPECT_FALSE(cn.FAskLogin);
    cn.Stop();
    FConnection.reset();
  }
}

// A stop while the host has not answered ends the connect as stopped and
// frees the pump: the next request is still answered.
TEST_F(NetworkConnection, AStopWhileTheLogInQuestionIsOpenEndsTheConnectAsStopped) {
  TConnectionCN& cn = Make();
  cn.FAskLogin = true;
  // The event ties the stop to the question: Abort is called only after WM_LOGIN has arrived, so
  // it meets a connect that is really waiting for the host. The handler never answers the
  // question.
  platform::TEvent asked{true, false};
  OnMessage = [&](platform::TMessage& m) {
    if (m.Msg == WM_LOGIN) asked.Set();
  };
  std::thread stopper([&] {
    EXPECT_EQ(asked.WaitFor(60000), platform::WAIT_OBJECT_0);
    cn.Abort();
  });
  EXPECT_EQ(RunWhilePumping([&] { return cn.Connect(); }), 6);
  stopper.join();
  OnMessage = nullptr;
  // The stop stays set on the connection until it is cleared. The log-out afterwards proves that
  // the connection still serves requests.
  cn.ClearAbort();
  EXPECT_EQ(cn.Logout(), 2);
}

// ---- the module list ----------------------------------------------------------------

// A module record: identity item (serial, module data), flag item.
std::vector<uint8_t> Record(uint32_t serial, uint8_t dataByte, uint32_t flags) {
  // An item is a three-byte header, with the item number first and the length third, followed by
  // its data. The identity item has 15 bytes, 4 of serial number and 11 of module data; the flag
  // item has 7. Numbers go low byte first, so 0x11223344 is written as 44 33 22 11.
  std::vector<uint8_t> r = {0, 0, 15, uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)};
  for (int i = 0; i < 11; ++i) r.push_back(dataByte);
  r.insert(r.end(), {3, 0, 7, uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24), 0xFF,
                     0x80, 0x03});
  return r;
}

TEST_F(NetworkConnection, TheModuleListJobAsksOnceThenReadsTheRecords) {
  TConnectionCN& cn = Make();
  int stateReads = 0;
  Rule("TKvPID0007_ReadMessage", [&](TKvCustomMessage& m) {
    auto& r = static_cast<TKvPID0007_ReadMessage&>(m);
    EXPECT_EQ(r.RecordType(), 14);
    ++stateReads;
    for (uint8_t b : {15, 0, 1, 10}) r.ResultSuccess().WriteByte(b);  // item 15: not ready
    return true;
  });
  int records = 0;
  Rule("TKvBatchMessage", [&](TKvCustomMessage& m) {
    auto& batch = static_cast<TKvBatchMessage&>(m);
    records = batch.InList().Count();
    // ItemCompleted takes the item out of InList, so the loop works on index 0 until the list is
    // empty. An item not completed here would keep the loop running for ever.
    while (batch.InList().Count() > 0) {
      auto* item = static_cast<TKvPID0007_ReadMessage*>(batch.InList().Messages(0));
      const uint16_t n = item->RecordNoStart();
      // Records 2 and 5 get the same data except that 5 has serial number 0, and 7 has a serial
      // and small flags. The rest complete with empty results, so only 2 and 7 may reach the list.
      if (n == 2 || n == 5) {
        const auto rec = Record(n == 2 ? 0x11223344u : 0, 0xA0, 0xFFFFFFFFu);
        for (uint8_t b : rec) item->ResultSuccess().WriteByte(b);
      }
      if (n == 7)
        for (uint8_t b : Record(0x01020304u, 0xB0, 0x5)) item->ResultSuccess().WriteByte(b);
      batch.ItemCompleted(item);
    }
    return true;
  });
  int questions = 0;
  OnMessage = [&](platform::TMessage& m) {
    // False tells the job to go on and true cancels it. The job waits for this answer before it
    // reads the records.
    if (m.Msg == WM_MODULE_LIST_RETREIVAL_CONTINUE) {
      ++questions;
      UpdateProgOnVersionResult(false);
    }
  };
  // Both ends of the range are read: 0 to 511 makes the 512 items counted in the batch.
  UpdateInitiateModuleListRetreival(0, 511, nullptr, nullptr, 0);
  // The wait also ends on the failure notice, so a failing job is reported at once by the next
  // check instead of by a pump that runs out.
  ASSERT_TRUE(PumpUntil([&] { return Noted(WM_MODULE_LIST_RETREIVAL_SUCCESS) || Noted(WM_MODULE_LIST_RETREIVAL_FAILURE); }));
  EXPECT_TRUE(Noted(WM_MODULE_LIST_RETREIVAL_SUCCESS));
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(stateReads, 1);
  EXPECT_EQ(records, 512);
  TCNModuleList list;
  UpdateGetModuleList(&list);
  ASSERT_EQ(list.GetCount(), 2);
  TCNModuleInfo a, b;
  ASSERT_TRUE(list.GetItem(0, a));
  ASSERT_TRUE(list.GetItem(1, b));
  EXPECT_EQ(a.RecordNumber, 2);
  EXPECT_EQ(a.Serial(), 0x11223344u);
  EXPECT_EQ(a.ModuleData[10], 0xA0);
  // The flag fields are cut to their widths. 0xFFFFFFFF comes back as 0x3FFFF, its low 18 bits,
  // while record 7's value of 5 passes unchanged. Flags2 is nine ones, eight from the byte 0xFF
  // and one from the top bit of 0x80, and Flags3 is the last byte, 3.
  EXPECT_EQ(a.Flags, 0x3FFFFu);
  EXPECT_EQ(a.Flags2, 0x1FFu);
  EXPECT_EQ(a.Flags3, 3);
  EXPECT_EQ(b.RecordNumber, 7);
  EXPECT_EQ(b.Flags, 5u);
  EXPECT_EQ(b.Flags2, 0x1FFu);
  (void)cn;
}

TEST_F(NetworkConnection, ACancelledModuleListQuestionStopsTheJob) {
  Make();
  Rule("TKvPID0007_ReadMessage", [](TKvCustomMessage& m) {
    for (uint8_t b : {15, 0, 1, 10}) static_cast<TKvPID0007_ReadMessage&>(m).ResultSuccess().WriteByte(b);
    return true;
  });
  OnMessage = [](platform::TMessage& m) {
    if (m.Msg == WM_MODULE_LIST_RETREIVAL_CONTINUE) UpdateProgOnVersionResult(true);
  };
  UpdateInitiateModuleListRetreival(0, 511, nullptr, nullptr, 0);
  ASSERT_TRUE(PumpUntil([&] { return Noted(WM_MODULE_LIST_RETREIVAL_STOPPED); }));
  EXPECT_FALSE(Noted(WM_MODULE_LIST_RETREIVAL_SUCCESS));
}

TEST_F(NetworkConnection, WithoutAnyStateAnswerTheJobFailsAfterItsLimit) {
  Make();
  // Each state read completes with a failure, so the job never learns whether the list is ready.
  // It keeps the host informed with ticks until it gives up, and the list stays empty.
  Rule("TKvPID0007_ReadMessage", Code(0x82000701u));
  UpdateInitiateModuleListRetreival(0, 511, nullptr, nullptr, 0);
  ASSERT_TRUE(PumpUntil([&] { return Noted(WM_MODULE_LIST_RETREIVAL_FAILURE); }));
  EXPECT_TRUE(Noted(WM_MODULE_LIST_RETREIVAL_TICK));
  TCNModuleList list;
  UpdateGetModuleList(&list);
  EXPECT_EQ(list.GetCount(), 0);
}

// ---- the module list's parse -------------------------------------------------------

std::unique_ptr<TKvCustomMessage> Answered(TCNModuleList& list, const std::vector<std::vector<uint8_t>>& records) {
  // The last record number is inclusive, hence the minus one: four records ask for 0 to 3, and the
  // items are filled in that order. The list passed here must be the one later used for the parse,
  // because it accepts only the answer to its latest request.
  auto batch = CreateModuleListReadMessage(list, 0, static_cast<int32_t>(records.size()) - 1, false);
  auto& b = static_cast<TKvCustomBatchMessage&>(*batch);
  size_t i = 0;
  while (b.InList().Count() > 0) {
    auto* item = static_cast<TKvPID0007_ReadMessage*>(b.InList().Messages(0));
    for (uint8_t x : records[i++]) item->ResultSuccess().WriteByte(x);
    b.ItemCompleted(item);
  }
  return batch;
}

TEST(CNModuleList, RecordsWithoutASerialAddNothingAndUnknownItemsAreSkippedByTheirLength) {
  TCNModuleList list;
  std::vector<uint8_t> unknownFirst = {9, 0, 2, 0xEE, 0xEE};
  const auto good = Record(0x0A0B0C0Du, 1, 0);
  unknownFirst.insert(unknownFirst.end(), good.begin(), good.end());
  const std::vector<uint8_t> flagsOnly = {3, 0, 7, 1, 0, 0, 0, 0, 0, 0};
  // Record 0 has flags but no identity item, record 1 has serial number 0, record 2 starts with an
  // unknown item of length 2, and record 3 is empty. None of these is a parse error, so the result
  // is true, and the one entry keeps its own record number, 2.
  auto answer = Answered(list, {flagsOnly, Record(0, 1, 1), unknownFirst, {}});
  EXPECT_TRUE(ReadModuleListFromMessage(list, answer.get()));
  ASSERT_EQ(list.GetCount(), 1);
  TCNModuleInfo info;
  list.GetItem(0, info);
  EXPECT_EQ(info.RecordNumber, 2);
  EXPECT_EQ(info.Serial(), 0x0A0B0C0Du);
}

TEST(CNModuleList, ACutHeaderEndsTheParseButKeepsWhatCameBefore) {
  TCNModuleList list;
  auto cut = Record(0x55u, 2, 0);
  cut.push_back(3);  // a header cut after one byte
  auto answer = Answered(list, {Record(0x44u, 1, 0), cut});
  EXPECT_FALSE(ReadModuleListFromMessage(list, answer.get()));
  // Only record 0 is kept. Record 1 had a complete serial number and flags before the cut header,
  // but an entry is added only when its whole record has been parsed.
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(CNModuleList, AnAnswerToAnOlderRequestIsRefusedAndAFailedOneEmptiesTheList) {
  TCNModuleList list;
  auto first = Answered(list, {Record(0x44u, 1, 0), Record(0x45u, 1, 0)});
  EXPECT_TRUE(ReadModuleListFromMessage(list, first.get()));
  // Making a new request turns the earlier one stale, even though its answer is complete. The last
  // argument chooses the kind of request: true gives a single TKvPID0012_ExecuteMessage in place
  // of a batch of reads.
  auto second = CreateModuleListReadMessage(list, 0, 1, true);
  EXPECT_EQ(second->GetClassName(), "TKvPID0012_ExecuteMessage");
  try {
    ReadModuleListFromMessage(list, first.get());
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "wrong message for module list");
  }
  // Refusing a stale answer leaves the two entries as they were. A failure of the current request,
  // set below, clears them.
  EXPECT_EQ(list.GetCount(), 2);
  second->SetResultCode(static_cast<int32_t>(E_CN_MSG_TOO_MANY_RETRIES));
  EXPECT_FALSE(ReadModuleListFromMessage(list, second.get()));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(CreateModuleListReadMessage(list, 5, 5, false), nullptr);
}

}  // namespace
}  // namespace ostrel
