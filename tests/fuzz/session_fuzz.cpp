// libFuzzer target: any bytes given to the PID 0002 and PID 0024 header
// readers and layers, the PID 0001 reply reader and the PID 0016 reader give
// a result code, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "netmoor/core/crypto_aes.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/messages.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/pid0016.h"

using namespace netmoor;

namespace {
void Put(TKvMemoryStream& s, const uint8_t* data, size_t size) {
  s.Clear();
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  TPIDXXXX_Protocol_Config config;
  TKvCryptoAdapter_AES_128_ECB adapter;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  adapter.SetKey(key, 16);
  config.CryptoAdapter = &adapter;
  TKvMemoryStream s;
  TKvMemoryStream in;
  {
    TPID0002_Validate_Stack plain(&config);
    TKvConfigMessage m;
    plain.Prepare(&in, &m);
    Put(s, data, size);
    plain.Process(&s, nullptr);
    // The same bytes as a packet of this session and of its task, so the
    // task paths see them too.
    if (size >= 4) {
      Put(s, data, size);
      uint8_t* b = s.Memory();
      b[0] = b[1] = 0xFF;
      b[2] = 1;
      b[3] = 0;
      plain.Process(&s, nullptr);
    }
    TPID0002_Header h;
    Put(s, data, size);
    if (plain.ReadHeader(&s, h) == 0 && s.Size() + kPID0002HeaderSize != static_cast<int64_t>(size)) std::abort();
  }
  for (uint16_t session : {uint16_t{0xFFFF}, uint16_t{0x1234}}) {
    TPID0024_Validate_Stack_Crypted crypted(&config);
    crypted.SessionID = session;
    TPID0002_Header h;
    Put(s, data, size);
    if (crypted.ReadHeader(&s, h) == 0 && s.Size() > static_cast<int64_t>(size)) std::abort();
    Put(s, data, size);
    crypted.Process(&s, nullptr);
  }
  {
    TPID0001_Authentify auth(&config);
    TKvPID0001_LoginMessage login;
    TKvPID0001_LoginV2Message login2;
    TKvPID0001_LogoutMessage logout;
    TKvPID0001_RefreshSessionMessage refresh;
    for (TKvCustomMessage* m : {static_cast<TKvCustomMessage*>(&login), static_cast<TKvCustomMessage*>(&login2),
                                static_cast<TKvCustomMessage*>(&logout), static_cast<TKvCustomMessage*>(&refresh)}) {
      Put(s, data, size);
      auth.Process(&s, m);
      auth.SessionID = 0x1234;
    }
  }
  {
    TKvPID0016_Encryption enc(&config);
    Put(enc.HostModuleIdentifier(), data, size < 8 ? size : 8);
    Put(s, data, size);
    enc.Process(&s, nullptr);
  }
  return 0;
}
