// A 37-byte legacy handler driven directly against the legacy panel
// simulator: prepare a message, let the panel answer what went out, process
// the answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/handler_rig.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "platform/hresult.h"
#include "sim/legacy_panel.h"

namespace legacytest {

using familytest::Bytes;
using familytest::Get;
using familytest::Put;

// The panel's answer without the FF FF a modem puts in front.
inline Bytes Unframed(Bytes a, bool modem) {
  if (modem && a.size() >= 2) a.erase(a.begin(), a.begin() + 2);
  return a;
}

struct TLegacy {
  netmoor::TPIDXXXX_Protocol_Config config;
  netmoor::TPID0004_Pravik37 h{&config};
  sim::TLegacyPanel panel;
  std::vector<std::unique_ptr<netmoor::TKvPersistent>> queued;
  std::vector<std::unique_ptr<netmoor::TKvPersistent>> events;

  explicit TLegacy(bool modem = false) {
    netmoor::RegisterMessageFamilies();
    h.SetOverModem(modem);
    panel.OverModem = modem;
    h.OnQueueResult = [this](netmoor::TPIDXXXX_Protocol&, std::unique_ptr<netmoor::TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
    h.OnEvent = [this](netmoor::TPIDXXXX_Protocol&, std::unique_ptr<netmoor::TKvPersistent>& o) {
      events.push_back(std::move(o));
    };
    h.Initialize();
  }
  uint32_t Prepare(netmoor::TKvCustomMessage& m) { return handlertest::PrepareOn(h, m); }
  Bytes Sent() { return Get(h.WorkStream()); }
  uint32_t Feed(const Bytes& bytes, netmoor::TKvCustomMessage* m) { return handlertest::ProcessOn(h, bytes, m); }
  // The panel's answer to what went out, as the handler takes it.
  Bytes Answer() { return Unframed(panel.Feed(Sent()), panel.OverModem); }
  // Prepares m, lets the panel answer what went out and processes its answer.
  uint32_t Exchange(netmoor::TKvCustomMessage& m, uint32_t* prepared = nullptr) {
    const uint32_t p = Prepare(m);
    if (prepared) *prepared = p;
    return Feed(Answer(), &m);
  }
  void Configure(const std::string& panelId, const std::string& password,
                 netmoor::TKvLoginMode mode = netmoor::lmInstaller, const Bytes& stored = {}) {
    netmoor::TKvPID0004_ConfigureConnectionParams c;
    c.SetPanelId(panelId);
    c.SetPCPassword(password);
    c.SetLoginMode(mode);
    Put(c.Data(), stored);
    EXPECT_EQ(Prepare(c), platform::S_OK);
  }
};

}  // namespace legacytest
