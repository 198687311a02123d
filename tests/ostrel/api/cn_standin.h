// A scripted stand-in of the network library's seven manager functions for
// the network-library connection, and a fixture that loads the update library
// with it: each pushed request is answered at once by the rule of its class
// (none: success) or never (the rule says false), and popped back by number.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cn_connection.h"
#include "netmoor/core/messages.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace ostrel::test {

// What the device side does with a pushed request: fills its answer and
// result code; false = never answered.
using TRule = std::function<bool(netmoor::TKvCustomMessage&)>;

struct TScript {
  std::mutex Lock;
  uint32_t Owner = 0;
  std::vector<std::string> Pushed;
  // Each pushed request as it came, before its rule ran.
  std::vector<std::unique_ptr<netmoor::TKvCustomMessage>> Seen;
  std::map<std::string, TRule> Rules;
  std::map<std::string, uint32_t> PushFailures;  // class -> push result
  std::map<uint32_t, std::unique_ptr<netmoor::TKvCustomMessage>> Done;
  // Every pushed stream as it came (to look for secrets in it).
  std::vector<std::vector<uint8_t>> Streams;
  bool Deleted = false;
  // Managers made and deleted: a connection deletes its manager on its own
  // thread as it frees itself, which may come after the test's end.
  int Created = 0, DeletedCount = 0;
  std::condition_variable Changed;
};
inline TScript* GScript = nullptr;

inline uint32_t ScriptCreate(uint32_t owner, uint32_t* id) {
  std::lock_guard g(GScript->Lock);
  GScript->Owner = owner;
  ++GScript->Created;
  *id = 7;
  return 0;
}
inline uint32_t ScriptDelete(uint32_t) {
  std::lock_guard g(GScript->Lock);
  GScript->Deleted = true;
  ++GScript->DeletedCount;
  GScript->Changed.notify_all();
  return 0;
}
inline uint32_t ScriptPush(uint32_t id, platform::TStream* stream) {
  auto* s = static_cast<platform::TMemoryStream*>(stream);
  std::unique_ptr<netmoor::TKvCustomMessage> m, copy;
  s->SetPosition(0);
  if (netmoor::MessageFromStream(m, s) != 0 || !m) return platform::E_FAIL;
  s->SetPosition(0);
  netmoor::MessageFromStream(copy, s);
  std::unique_lock g(GScript->Lock);
  GScript->Streams.emplace_back(s->Memory(), s->Memory() + s->Size());
  const std::string name = m->GetClassName();
  GScript->Pushed.push_back(name);
  GScript->Seen.push_back(std::move(copy));
  if (auto f = GScript->PushFailures.find(name); f != GScript->PushFailures.end()) return f->second;
  TRule rule;
  if (auto r = GScript->Rules.find(name); r != GScript->Rules.end()) rule = r->second;
  g.unlock();
  const bool answered = rule ? rule(*m) : true;
  if (!answered) return 0;
  const uint32_t number = m->MsgNumber();
  g.lock();
  GScript->Done[number] = std::move(m);
  platform::PostThreadMessage(GScript->Owner, WM_CN_MANAGER_MSG_COMPLETED, id, number);
  return 0;
}
// Streams the message of that number out of from (under the caller's lock).
inline uint32_t TakeMessage(std::map<uint32_t, std::unique_ptr<netmoor::TKvCustomMessage>>& from, uint32_t number,
                            platform::TStream* stream) {
  auto it = from.find(number);
  if (it == from.end()) return platform::E_FAIL;
  auto* s = static_cast<platform::TMemoryStream*>(stream);
  s->Clear();
  const uint32_t r = netmoor::MessageToStream(it->second.get(), s);
  s->SetPosition(0);
  from.erase(it);
  return r;
}
inline uint32_t ScriptPop(uint32_t, uint32_t number, platform::TStream* stream) {
  std::lock_guard g(GScript->Lock);
  return TakeMessage(GScript->Done, number, stream);
}
inline uint32_t ScriptEvent(uint32_t, uint32_t, platform::TStream*) { return platform::E_FAIL; }
inline uint32_t ScriptDebug(uint32_t, uint32_t, const char*, uint32_t) { return 0; }
inline uint32_t ScriptLevel(uint32_t) { return 0; }

inline const TCNFunctions kScriptTable{ScriptCreate, ScriptDelete, ScriptPush, ScriptPop,
                                       ScriptEvent,  ScriptDebug,  ScriptLevel};

inline TRule Code(uint32_t code) {
  return [code](netmoor::TKvCustomMessage& m) {
    m.SetResultCode(static_cast<int32_t>(code));
    return true;
  };
}
inline const TRule kSilent = [](netmoor::TKvCustomMessage&) { return false; };

// The update library loaded with the stand-in, its host window recording
// every notice.
class TScriptedNetworkRig : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    GScript = &FScript;
    TConnectionCN::SetFunctionsForTesting(&kScriptTable);
    OstrelLibraryLoad();
    FHost = platform::AllocateHWnd([this](platform::TMessage& m) {
      m.Result = 0;
      std::lock_guard g(FNotesLock);
      FNotes.push_back(m.Msg);
      if (OnMessage) OnMessage(m);
    });
    UpdateInitialize(FHost);
  }
  void TearDown() override {
    if (FConnection) {
      FConnection->Stop();
      FConnection.reset();
    }
    GCon->SetConnection(nullptr);
    OnMessage = nullptr;
    OstrelLibraryUnload();
    platform::DeallocateHWnd(FHost);
    {
      // Every manager the connections made is deleted before the script
      // goes (the last connection's thread may still be on its way there).
      std::unique_lock g(FScript.Lock);
      EXPECT_TRUE(FScript.Changed.wait_for(g, std::chrono::seconds(30),
                                           [&] { return FScript.DeletedCount >= FScript.Created; }))
          << FScript.Created << " managers made, " << FScript.DeletedCount << " deleted";
    }
    TConnectionCN::SetFunctionsForTesting(nullptr);
    GScript = nullptr;
    platform::SetDebugSink(FOldSink);
  }

  // A started connection, current in the manager.
  TConnectionCN& Make(uint8_t medium = mdIP1) {
    TConnectionCN* cn = NewModuleConnection(medium, 10001);
    FConnection = TConnectionRef(cn);
    return *cn;
  }
  std::vector<std::string> Pushed() {
    std::lock_guard g(FScript.Lock);
    return FScript.Pushed;
  }
  void ClearPushed() {
    std::lock_guard g(FScript.Lock);
    FScript.Pushed.clear();
    FScript.Seen.clear();
  }
  void Rule(const std::string& cls, TRule rule) {
    std::lock_guard g(FScript.Lock);
    FScript.Rules[cls] = std::move(rule);
  }
  // The first pushed request of a class, as it came.
  template <class M>
  M* First() {
    std::lock_guard g(FScript.Lock);
    for (auto& m : FScript.Seen)
      if (auto* t = dynamic_cast<M*>(m.get())) return t;
    return nullptr;
  }
  bool Noted(platform::UINT msg) {
    std::lock_guard g(FNotesLock);
    return std::find(FNotes.begin(), FNotes.end(), msg) != FNotes.end();
  }

  platform::TTimeScaleGuard FScale{100};
  TScript FScript;
  TConnectionRef FConnection;
  platform::HWND FHost = 0;
  std::mutex FNotesLock;
  std::vector<platform::UINT> FNotes;
  std::function<void(platform::TMessage&)> OnMessage;
  platform::TDebugSink FOldSink;
};

}  // namespace ostrel::test
