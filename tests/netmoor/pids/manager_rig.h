// Requests through a panel manager: push one, wait for its own reply.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/stack/panel_manager.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace managertest {

// Waits for the reply numbered `number`, dropping the others; a test failure
// and nullptr when none comes within `waitMs` of the last one.
inline std::unique_ptr<netmoor::TKvCustomMessage> AwaitReply(netmoor::TKvPanelManager& pm, uint32_t number,
                                                              uint32_t waitMs) {
  for (;;) {
    if (platform::WaitForSingleObject(pm.QueueReplies().Handle(), waitMs) != platform::WAIT_OBJECT_0) {
      ADD_FAILURE() << "no answer to #" << number;
      return nullptr;
    }
    std::unique_ptr<netmoor::TKvCustomMessage> r(dynamic_cast<netmoor::TKvCustomMessage*>(pm.QueueReplies().Pop()));
    if (r && r->MsgNumber() == number) return r;
  }
}

// Pushes `m` (the manager's from now on) and waits for it to come back.
inline std::unique_ptr<netmoor::TKvCustomMessage> PushAndAwait(netmoor::TKvPanelManager& pm,
                                                                netmoor::TKvCustomMessage* m, uint32_t waitMs) {
  const uint32_t number = m->MsgNumber();
  EXPECT_EQ(pm.Push(m), 0u);
  return AwaitReply(pm, number, waitMs);
}

// A reply's result code; all ones for no reply.
inline uint32_t ReplyCode(const netmoor::TKvCustomMessage* m) {
  return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
}
inline uint32_t ReplyCode(const std::unique_ptr<netmoor::TKvCustomMessage>& m) { return ReplyCode(m.get()); }

// A socket connection to the simulator listening on 127.0.0.1:`port`.
inline netmoor::TKvChannel_ConnectSocketMessage* LoopbackConnect(uint16_t port) {
  auto* c = new netmoor::TKvChannel_ConnectSocketMessage();
  c->SetAddress("127.0.0.1");
  c->SetPort(port);
  return c;
}

// Pushes the listen request with port 0, so that the system chooses a free
// port as the channel binds (a port found free beforehand and let go may be
// taken by anybody before the channel gets to it), and waits until the
// channel listens or reports that it could not: the port, or 0 with a test
// failure. Events queued meanwhile (about an earlier channel) are dropped.
inline uint16_t ListenAtAFreePort(netmoor::TKvPanelManager& pm, netmoor::TKvChannel_ListenSocketMessage* listen,
                                  uint32_t waitMs) {
  listen->SetPort(0);
  const uint32_t code = ReplyCode(PushAndAwait(pm, listen, waitMs));
  auto* channel = dynamic_cast<netmoor::TKvChannelSocket*>(pm.Channel());
  if (code != 0 || !channel) {
    ADD_FAILURE() << "the listen request failed: " << std::hex << code;
    return 0;
  }
  // The channel binds on its own thread; a failure comes as the connect note.
  platform::TWaitable* ends[] = {&channel->ConnectedEvent(), &pm.QueueEvents().Handle()};
  while (platform::WaitForMultipleObjects(2, ends, false, waitMs) == platform::WAIT_OBJECT_0 + 1) {
    std::unique_ptr<netmoor::TKvPersistent> event(pm.QueueEvents().Pop());
    if (event && event->ClassName() == "TKvChannel_ConnectMessage") break;
  }
  if (!channel->IsConnected() || channel->GetPort() == 0) {
    ADD_FAILURE() << "the channel does not listen";
    return 0;
  }
  return channel->GetPort();
}

// Selects the unified stack straight over the socket (no NK730 in between).
inline netmoor::TKvConfigSelectStackMessage* SelectUnified(bool encryption) {
  auto* s = new netmoor::TKvConfigSelectStackMessage();
  s->SetStackType(netmoor::csConfigSelectStack_Unified_LW);
  s->SetStackOverNK730(false);
  s->SetChannelType(netmoor::ctChannelSocket);
  s->SetEncryptionEnabled(encryption);
  return s;
}

// Ends a session with a simulated device: the manager goes first, then the
// device's serving threads get up to `waitMs` to finish.
template <class Device>
void EndSession(std::unique_ptr<netmoor::TKvPanelManager>& pm, Device& device, uint32_t waitMs) {
  pm.reset();
  device.StopServing = true;
  const platform::TDeadline deadline(waitMs);
  while (device.Serving.load() > 0 && !deadline.Expired()) platform::Sleep(5);
}

}  // namespace managertest
