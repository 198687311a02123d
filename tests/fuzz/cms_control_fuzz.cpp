// libFuzzer target: any bytes as a central-station control packet (PID 002A)
// with no session, in an enciphered session (also enciphered under its key,
// so they reach the request parsers) and in a clear one, and as socket reads
// of the central-station frame stack, give a result code, never a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/class_registry.h"
#include "netmoor/core/crypto_aes.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid002a.h"
#include "netmoor/stack/cms_stack.h"

using namespace netmoor;

namespace {

void Put(TKvMemoryStream& s, const uint8_t* data, size_t size) {
  s.Clear();
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
}

// A handler with a session of operator 3: every delivered request is answered
// with the reply of its class, its data sent back.
void Session(const uint8_t* data, size_t size, bool encrypted) {
  TPIDXXXX_Protocol_Config config;
  TPID002A_CMSControl h(&config);
  std::vector<std::unique_ptr<TKvPersistent>> delivered;
  h.OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { delivered.push_back(std::move(o)); };
  TKvMemoryStream s;
  const uint8_t login[] = {0, static_cast<uint8_t>(encrypted), 5, 5, 0, 1, 0, 0, 0, 'a', 1};
  Put(s, login, sizeof login);
  h.Process(&s, nullptr);
  TKvPID002A_LoginRequestReplyMessage reply;
  reply.SetOperatorPassword("pw");
  reply.SetOperatorID(3);
  h.Prepare(&s, &reply);

  Put(s, data, size);
  h.Process(&s, nullptr);
  if (encrypted && size > 0) {
    // The bytes under the session key, as a request of the session.
    static const uint8_t kSubs[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 255};
    std::vector<uint8_t> body(data, data + size);
    body[0] = kSubs[body[0] % sizeof kSubs];
    if (body.size() >= 17) std::copy(h.SessionID().begin(), h.SessionID().end(), body.begin() + 1);
    Put(s, body.data(), body.size());
    TKvCryptoAdapter_AES_128_ECB aes;
    aes.SetKey(h.SessionKey().data(), 16);
    aes.EncryptStream(&s);
    h.Process(&s, nullptr);
  }
  for (auto& object : delivered) {
    auto* request = dynamic_cast<TKvPID002A_Message*>(object.get());
    if (!request) continue;
    std::string name(request->ClassName());
    name.replace(name.find("Message"), 7, "ReplyMessage");
    std::unique_ptr<TKvPersistent> answer = CreateRegisteredObject(name);
    if (auto* m = dynamic_cast<TKvPID002A_Message*>(answer.get())) {
      m->Assign(*request);
      h.Prepare(&s, m);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterMessageFamilies();
    return true;
  }();
  (void)registered;
  {
    TPIDXXXX_Protocol_Config config;
    TPID002A_CMSControl h(&config);
    h.OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
    TKvMemoryStream s;
    Put(s, data, size);
    h.Process(&s, nullptr);
  }
  Session(data, size, true);
  Session(data, size, false);
  {
    // Socket reads of the frame stack, in two pieces.
    TPIDXXXX_Protocol_Config config;
    TPIDXXX_Stack_CMSControl stack(&config);
    stack.OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
    std::vector<std::unique_ptr<platform::TMemoryStream>> packets;
    const size_t half = size / 2;
    platform::TMemoryStream a, b;
    if (half > 0) a.WriteBuffer(data, static_cast<int32_t>(half));
    if (size > half) b.WriteBuffer(data + half, static_cast<int32_t>(size - half));
    stack.CutRead(a, packets);
    stack.CutRead(b, packets);
    for (auto& p : packets) {
      TKvMemoryStream one;
      if (p->Size() > 0) one.WriteBuffer(p->Memory(), static_cast<int32_t>(p->Size()));
      one.SetPosition(0);
      stack.Process(&one, nullptr);
    }
  }
  return 0;
}
