// libFuzzer target: any bytes as the legacy panel's answers to each step of a
// session and to each fixed-block command (serial and modem forms, whole or in two pieces, as they came and
// with their checksum made right so the answer readers are reached), as the
// detection answers and greetings, as central-station frames (also with a
// right length and CRC) and as the payload of a modem-control frame, as the
// answers of a variable-length panel to each kind of request (whole, in two
// pieces, and with their own length and checksum made right) and as the
// memory key's answers give a result code, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/crc16.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_autodetect.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/pids/pid0004_rkt3.h"
#include "netmoor/pids/pid0004_variable.h"
#include "netmoor/pids/pid000f.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/autodetect.h"
#include "netmoor/stack/cms_stack.h"

using namespace netmoor;

namespace {

void Put(TKvMemoryStream& s, const uint8_t* data, size_t size) {
  s.Clear();
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
}

// The bytes with the checksum of their first n bytes put right (n = 5 or 37).
std::vector<uint8_t> Checked(const uint8_t* data, size_t size, size_t n, bool modem) {
  std::vector<uint8_t> v(data, data + size);
  if (v.size() >= n) v[n - 1] = modem ? PID0004Crc8(v.data(), static_cast<int64_t>(n - 1))
                                      : PID0004Sum8(v.data(), static_cast<int64_t>(n - 1));
  return v;
}

std::unique_ptr<TKvCustomMessage> Step(int i) {
  switch (i) {
    case 0: return std::make_unique<TKvPID0004_PanelIdentifyMessage>();
    case 1: return std::make_unique<TKvPID0004_InitiateConnectionMessage>();
    case 2: return std::make_unique<TKvPID0004_InstallerLoginMessage>();
    case 3: {
      auto m = std::make_unique<TKvPID0004_EndUserLoginMessage>();
      m->SetPCUserCode("123456");
      return m;
    }
    case 4: return std::make_unique<TKvPID0004_TerminateConnectionMessage>();
    // The fixed-block commands.
    case 5: return std::make_unique<TKvPID0004_SetPanelTimeMessage>();
    case 6: {
      auto m = std::make_unique<TKvPID0004_TQLWAreaControlMessage>();
      m->SetCommand(1);
      return m;
    }
    case 7: return std::make_unique<TKvPID0004_Control_OneZone_Message>();
    case 8: return std::make_unique<TKvPID0004_ReadCPProgrammingMessage>();
    case 9: return std::make_unique<TKvPID0004_MonitoringMessage>();
    case 10: return std::make_unique<TKvPID0004_BufferedEventsMessage>();
    case 11:
    case 12: {
      auto m = std::make_unique<TKvPID0004_WriteCPProgrammingMessage>();
      m->SetBlockStart(0x100);
      m->Data().WriteByte(1);
      m->Data().WriteByte(2);
      if (i == 12) {
        // The read step of a write that keeps the panel's second byte.
        m->SetFlowOptions(FlowOpt(moPreemptiveRead));
        const uint8_t mask[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        m->DataMask().WriteBuffer(mask, sizeof mask);
        m->SetDataMaskSize(sizeof mask);
      }
      return m;
    }
    case 13: return std::make_unique<TKvPID0004_SaveEventPointerMessage>();
    case 14: return std::make_unique<TKvPID0004_SpecialAction>();
    case 15:
    case 16: {
      auto m = std::make_unique<TKvPID0004_RecordTransferMessage>();
      m->SetAction(i == 15 ? 3 : 4);
      m->SetRecordType(5);
      m->SetRecordCount(1);
      if (i == 16) m->Data().WriteByte(1);
      return m;
    }
    case 17: return std::make_unique<TKvPID0004_NKRControlMessage>();
    default: return nullptr;
  }
}

void Session(const uint8_t* data, size_t size, bool modem) {
  for (int step = 0; step <= 18; ++step) {
    for (size_t n : {size_t{0}, size_t{5}, size_t{6}, size_t{7}, size_t{37}}) {
      TPIDXXXX_Protocol_Config config;
      TPID0004_Pravik37 h(&config);
      h.SetOverModem(modem);
      h.OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
      h.Initialize();
      TKvPID0004_ConfigureConnectionParams c;
      c.SetPanelId("1234");
      c.SetPCPassword("5678");
      if (size >= 37) c.Data().WriteBuffer(data, 37);
      TKvMemoryStream in;
      h.Prepare(&in, &c);
      if (size > 0) h.Session().SetLoginConfirmationLength(data[0] % 3 == 0 ? 5 : data[0] % 3 == 1 ? 6 : 37);
      std::unique_ptr<TKvCustomMessage> m = Step(step);
      if (m) h.Prepare(&in, m.get());
      const std::vector<uint8_t> bytes = n ? Checked(data, size, n, modem) : std::vector<uint8_t>(data, data + size);
      const size_t cut = bytes.empty() ? 0 : bytes[0] % (bytes.size() + 1);
      TKvMemoryStream s;
      Put(s, bytes.data(), cut);
      h.Process(&s, m.get());
      Put(s, bytes.data() + cut, bytes.size() - cut);
      h.Process(&s, m.get());
      bool valid = false;
      Put(s, bytes.data(), bytes.size());
      h.DoCalculateCheckSum(*h.ChannelFilter(), s, valid, cut % 2 == 0);
      // The next step of a write that read first.
      if (m && m->PreemptiveStep() == 0 && (m->FlowOptions() & FlowOpt(moPreemptiveRead))) {
        m->SetPreemptiveStep(1);
        h.Prepare(&in, m.get());
        Put(s, bytes.data(), bytes.size());
        h.Process(&s, m.get());
      }
    }
  }
}

std::unique_ptr<TKvCustomMessage> VariableStep(int i) {
  switch (i) {
    case 0: {
      auto m = std::make_unique<TKvPID0004_ReadCPProgrammingMessage>();
      m->SetBlockSize(64);
      return m;
    }
    case 1: {
      auto m = std::make_unique<TKvPID0004_RecordTransferMessage>();
      m->SetAction(7);
      m->SetRecordType(5);
      m->SetRecordCount(3);
      return m;
    }
    case 2: {
      auto m = std::make_unique<TKvPID0004_BufferedEventsMessage>();
      m->SetEventQualifier(1);
      m->SetCount(2);
      return m;
    }
    case 3: {
      auto m = std::make_unique<TKvPID0004_WriteCPProgrammingMessage>();
      m->SetBlockStart(0x100);
      m->Data().WriteByte(1);
      return m;
    }
    case 4: return std::make_unique<TKvPID0004_ReadModuleBufferedEventMessage>();
    case 5: return std::make_unique<TKvPID0004_RequestToStartFirmwareUpgradeMessage>();
    case 6: return std::make_unique<TKvPID0004_BusActionMessage>();
    case 7: return std::make_unique<TKvPID0004_NKRControlMessage>();
    case 8: return std::make_unique<TKvPID0004_PanelIdentifyMessage>();
    case 9: return std::make_unique<TKvPID0004_InstallerLoginMessage>();
    case 10: return std::make_unique<TKvPID0004_TerminateConnectionMessage>();
    default: return nullptr;
  }
}

// The bytes with their length field and last checksum put right.
std::vector<uint8_t> Framed(const uint8_t* data, size_t size, bool modem) {
  std::vector<uint8_t> v(data, data + size);
  if (v.size() < 4) return v;
  if ((v[0] & 0xF0) == 0xC0) {
    v[1] = static_cast<uint8_t>(v.size() >> 8);
    v[2] = static_cast<uint8_t>(v.size());
  } else if (v.size() <= 0xFF) {
    v[1] = static_cast<uint8_t>(v.size());
  }
  const int64_t n = static_cast<int64_t>(v.size() - 1);
  v.back() = modem ? PID0004Crc8(v.data(), n) : PID0004Sum8(v.data(), n);
  return v;
}

void VariableSession(const uint8_t* data, size_t size, bool modem) {
  for (int step = 0; step <= 11; ++step) {
    for (int form = 0; form < 2; ++form) {
      TPIDXXXX_Protocol_Config config;
      TPID0004_PravikVariable h(&config);
      h.SetOverModem(modem);
      h.OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
      h.OnDisconnect = [](TPIDXXXX_Protocol&, int32_t) {};
      h.Initialize();
      std::unique_ptr<TKvCustomMessage> m = VariableStep(step);
      TKvMemoryStream in;
      if (m) h.Prepare(&in, m.get());
      const std::vector<uint8_t> bytes = form ? Framed(data, size, modem) : std::vector<uint8_t>(data, data + size);
      const size_t cut = bytes.empty() ? 0 : bytes[bytes.size() - 1] % (bytes.size() + 1);
      TKvMemoryStream s;
      Put(s, bytes.data(), cut);
      h.Process(&s, m.get());
      Put(s, bytes.data() + cut, bytes.size() - cut);
      h.Process(&s, m.get());
      // A following request takes what was kept.
      std::unique_ptr<TKvCustomMessage> next = VariableStep((step + 1) % 12);
      if (next) h.Prepare(&in, next.get());
      Put(s, bytes.data(), bytes.size());
      h.Process(&s, next.get());
    }
  }
}

void MemoryKey(const uint8_t* data, size_t size) {
  for (int step = 0; step < 5; ++step) {
    TPIDXXXX_Protocol_Config config;
    TPIDXXX_Stack_RKT3 stack(&config);
    stack.OnEvent = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
    stack.Initialize();
    TKvMemoryStream in;
    std::unique_ptr<TKvCustomMessage> m;
    switch (step) {
      case 0: m = std::make_unique<TKvPID0004_InitiateConnectionMessage>(); break;
      case 1: {
        auto r = std::make_unique<TKvPID0004_ReadRKT3CPProgrammingMessage>();
        r->SetBlockSize(size > 0 ? data[0] : 0);
        m = std::move(r);
        break;
      }
      case 2: {
        auto w = std::make_unique<TKvPID0004_WriteCPProgrammingMessage>();
        w->Data().WriteByte(1);
        m = std::move(w);
        break;
      }
      case 3: m = std::make_unique<TKvPID0004_TerminateConnectionMessage>(); break;
      default: break;
    }
    if (m) stack.Prepare(&in, m.get());
    std::vector<uint8_t> bytes(data, data + size);
    if (!bytes.empty()) bytes.back() = PID0004Sum8(bytes.data(), static_cast<int64_t>(bytes.size() - 1));
    const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    TKvMemoryStream s;
    Put(s, data, cut);
    stack.Process(&s, m.get());
    Put(s, data + cut, size - cut);
    stack.Process(&s, m.get());
    Put(s, bytes.data(), bytes.size());
    stack.Process(&s, m.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x4000) return 0;
  RegisterMessageFamilies();
  Session(data, size, false);
  Session(data, size, true);
  VariableSession(data, size, false);
  VariableSession(data, size, true);
  MemoryKey(data, size);
  TKvMemoryStream s;
  {
    TPIDXXXX_Protocol_Config config;
    TPIDXXX_Stack_AutoDetect detect(&config);
    TKvDetectCorvaneDevice m;
    detect.Prepare(&s, &m);
    for (int i = 0; i < 2; ++i) {
      Put(s, data, size);
      detect.Process(&s, &m);
    }
  }
  {
    TPIDXXXX_Protocol_Config config;
    TPIDXXX_Stack_AutoDetectModem detect(&config);
    detect.OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
    TKvPID0004_InitiateAutoDetectModemConnectionMessage login;
    login.SetPanelId(size > 4 ? std::string(reinterpret_cast<const char*>(data), 4) : std::string());
    detect.Prepare(&s, &login);
    const uint8_t greeting[] = {0x06, 0x00, 0x00, 0xFF, 0xFE};
    Put(s, greeting, sizeof greeting);
    detect.Process(&s, nullptr);
    Put(s, data, size);
    detect.Process(&s, nullptr);
  }
  {
    TPIDXXXX_Protocol_Config config;
    TPIDXXX_Stack_CMSControl cms(&config);
    TKvCustomMessage m;
    Put(s, data, size);
    cms.Process(&s, &m);
    // With a right start byte, length and CRC the frame reaches the handler.
    std::vector<uint8_t> f(data, data + size);
    if (f.size() >= 9 && f.size() <= 0xFFFF) {
      f[0] = 0xDF;
      f[3] = static_cast<uint8_t>(f.size());
      f[4] = static_cast<uint8_t>(f.size() >> 8);
      const uint16_t crc = CalcCRC16(f.data(), 0, static_cast<int32_t>(f.size() - 2), 0xFFFF);
      f[f.size() - 2] = static_cast<uint8_t>(crc);
      f[f.size() - 1] = static_cast<uint8_t>(crc >> 8);
      Put(s, f.data(), f.size());
      cms.Process(&s, &m);
    }
  }
  {
    // The bytes as the payload of a frame of PID 000F, and as a frame themselves.
    TPIDXXXX_Protocol_Config config;
    TPID000F_ModemControl_Stack modem(&config);
    modem.OnMessageAcknowledge = [](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream*) {};
    modem.OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
    TKvPID000F_ModemDelayMessage delay;
    modem.Prepare(&s, &delay);
    TPIDXXXX_Frame frame(&config);
    frame.CurrentPID = kPID000F;
    TKvMemoryStream payload;
    Put(payload, data, size);
    if (size <= 0xFF00 && frame.Prepare(&payload, nullptr) == 0) {
      TKvMemoryStream f;
      f.AssignBytes(frame.WorkStream());
      modem.Process(&f, &delay);
    }
    Put(s, data, size);
    modem.Process(&s, nullptr);
  }
  return 0;
}
