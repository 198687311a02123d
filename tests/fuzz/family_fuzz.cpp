// libFuzzer target: any bytes given as a reply to the family handlers (every
// message class, a records batch, a multi-command batch with plain and
// enciphered sections, the enciphered variants under a session adapter, the
// diagnostic answers and dumps, live-event packets plain and enciphered,
// reports with the peer named by the bytes) and read back as a streamed family
// message give a result code or a read error, never a crash or a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/channels.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/crypto_aes.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid000d.h"
#include "netmoor/pids/pid0012.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/pids/pid0011_stacks.h"
#include "netmoor/pids/pid0021.h"
#include "netmoor/pids/pid0025.h"
#include "netmoor/pids/pid002d.h"
#include "platform/exception.h"

using namespace netmoor;

namespace {

void Put(TKvMemoryStream& s, const uint8_t* data, size_t size) {
  s.Clear();
  if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
  s.SetPosition(0);
}

const char* const kClasses[] = {
    "TKvPID0005_CommandMessage",
    "TKvPID0007_ReadMessage",
    "TKvPID0007_WriteMessage",
    "TKvPID0007_CopyMessage",
    "TKvPID0007_DefaultMessage",
    "TKvPID0007_WriteWithBlockCounterMessage",
    "TKvPID0007_RegisteredModuleInfoMessage",
    "TKvPID0008_ZoneMessage",
    "TKvPID0008_RebootPanelMessage",
    "TKvPID0008_LCDMessage",
    "TKvPID0009_ReadMessage",
    "TKvPID0009_WriteMessage",
    "TKvPID0009_BroadcastMessage",
    "TKvPID000A_AcquireMessage",
    "TKvPID000A_ReleaseMessage",
    "TKvPID000C_RegisterMessage",
    "TKvPID000C_UnRegisterMessage",
    "TKvPID000C_DumpMessage",
    "TKvPID0072_IdentificationMessage",
    "TKvPID0010_RegisterMessage",
    "TKvPID0010_StatusMessage",
    "TKvPID0025_OutputStatusRefreshAllMessage",
    "TKvPID0025_MacroStatusRefreshAllMessage",
    "TKvPID0025_OutputControlMessage",
    "TKvPID0025_MacroControlMessage",
    "TKvPID0025_CreateUniqueMacroIDMessage",
    "TKvPID0025_OutputStatusRefreshAllResults",
    "TKvPID0028_HTTPMessage",
    "TKvPID0028_GetChannelListMessage",
    "TKvPID0028_ExploreRepository",
    "TKvPID0028_Snapshot",
    "TKvPID0011_ConfigureProtocol",
    "TKvPID0011_EventDrivenMessage",
    "TKvPID0003_BufferEvent_V1_Message",
    "TKvPID0003_BufferEvent_V2_Message",
    "TKvPID0003_FirstSyncMessage",
    "TKvPID0003_FirstSyncExMessage",
    "TKvPID0003_RegisterLiveMessage",
    "TKvPID0020_Message_RequestBuffered",
    "TKvPID0020_Message_FirstSyncZero",
    "TKvPID0020_Message_RegisterLiveEvents",
    "TKvPID000D_BeginMessage",
    "TKvPID000D_EndWithBlockCounterMessage",
    "TKvPID000D_ReadFunctionMessage",
    "TKvPID000D_ReadPhysicalMessage",
    "TKvPID000D_ReadVirtualMessage",
    "TKvPID000D_WriteXPhysicalMessage",
    "TKvPID000D_DeleteWithBlockCounterMessage",
    "TKvPID000D_CopyMessage",
    "TKvPID000D_GetListMessage",
    "TKvPID000D_ReadAllMessage",
    "TKvPID0012_ExecuteMessage",
    "TKvPID0012_ReadBatchMessage",
    "TKvPID002D_GetFileListMessage",
    "TKvPID002D_FileOpenMessage",
    "TKvPID002D_FileCloseMessage",
    "TKvPID002D_FileReadMessage",
    "TKvPID002D_FileWriteMessage",
    "TKvPID002D_FileDeleteMessage",
    "TKvPID002D_GetFileDetailsMessage",
    "TKvPID002D_CopyFileMessage",
    "TKvPID002D_FileReadStreamMessage",
    "TKvPID002D_FileWriteStreamMessage",
    "TKvPID002D_FileOpenReadCloseStreamMessage",
    "TKvPID002D_FileOpenReadCloseRangeMessage",
    "TKvPID002D_NotifyMessage",
    "TKvPID002D_FileOpenWriteCloseStreamMessage",
    "TKvPID002D_FileReadDataMessage",
    "TKvPID00A5_EnterProgrammingMessage",
    "TKvPID00A5_RequestBootUpdateMessage",
    "TKvPID00A5_WriteCmdMessage",
    "TKvPID00A5_FPGAEnterProgrammingMessage",
    "TKvPID00A5_StatisticMessage",
    "TKvPID0021_Message_LiveEvents",
    "TKvPID0011_ConfigureSendersMessage",
    "TKvPID0011_SMSMessage",
    "TKvPID002A_UserAuthenticationLogin",
    "TKvPID002A_UserAuthenticationLogout",
    "TKvPID002B_EventQueryMessage",
    "TKvPID002B_EventStatusMessage",
    "TKvPID002C_ReadMesssage",
    "TKvPID002C_WriteMesssage",
    "TKvPID002C_ReadRecordTypeBlockCounterMesssage",
    "TKvPID002C_GetMaximumRecordNumberMesssage",
    "TKvPID0032_ArmingMessage",
    "TKvPID0032_PGMControlMessage",
    "TKvPID0032_SetTimeMessage",
    "TKvPID0032_WalkTestMessage",
    "TKvPID002E_PIDForwardMessage",
    "TKvPID002E_RawDataForwardMessage",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  RegisterMessageFamilies();
  TKvCryptoAdapter_AES_128_ECB adapter;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  adapter.SetKey(key, 16);
  TPIDXXXX_Protocol_Config config;
  config.CryptoAdapter = &adapter;
  TKvMemoryStream s;
  TKvMemoryStream in;
  for (uint16_t pid : {0x0003, 0x0005, 0x0007, 0x0008, 0x0009, 0x000A, 0x000C, 0x000D, 0x0010, 0x0012, 0x0017,
                       0x0018, 0x0019, 0x001A, 0x001D, 0x0020, 0x0022, 0x0025, 0x0028, 0x002D, 0x00A5,
                       0x002B, 0x002C, 0x0032, 0x002E, 0x002A}) {
    // PID 002A: the event-driven stack's user authentication child.
    auto handler = pid == 0x002A ? CreateEventDrivenChild(pid, &config) : CreatePIDProtocol(pid, &config);
    if (!handler) std::abort();
    for (const char* name : kClasses) {
      std::unique_ptr<TKvPersistent> o = CreateRegisteredObject(name);
      auto* m = dynamic_cast<TKvCustomMessage*>(o.get());
      if (!m) std::abort();
      // A read asking for identifiers taken from the input, so the counters move.
      if (auto* read = dynamic_cast<TKvPID0007_ReadMessage*>(m))
        for (size_t i = 0; i + 1 < size && i < 8; i += 2) read->Data().WriteWord(static_cast<uint16_t>(data[i] | data[i + 1] << 8));
      // File requests whose echo fields the bytes may match.
      if (auto* fr = dynamic_cast<TKvPID002D_FileReadMessage*>(m); fr && size >= 11) {
        fr->SetFileReadStartAddress(static_cast<uint32_t>(data[5] | data[6] << 8 | data[7] << 16 | data[8] << 24));
        fr->SetFileReadLength(static_cast<uint16_t>(data[9] | data[10] << 8));
      }
      if (auto* fo = dynamic_cast<TKvPID002D_FileOpenMessage*>(m); fo && size > 6)
        fo->SetFileName(std::string(reinterpret_cast<const char*>(data) + 6, std::min<size_t>(data[5], size - 6)));
      handler->Prepare(&in, m);
      Put(s, data, size);
      const int64_t before = s.Size();
      handler->Process(&s, m);
      if (s.Size() > before + 16) std::abort();
    }
  }
  {
    // A records batch with items the bytes may name.
    auto records = CreatePIDProtocol(0x0007, &config);
    TKvBatchMessage batch;
    for (uint16_t rn = 0; rn < 3; ++rn) {
      auto m = std::make_unique<TKvPID0007_WriteMessage>();
      m->SetRecordType(size > 3 ? static_cast<uint16_t>(data[3] | (size > 4 ? data[4] << 8 : 0)) : 0);
      m->SetRecordNoStart(size > 5 ? static_cast<uint16_t>(data[5] + rn) : rn);
      batch.InList().Add(std::move(m));
    }
    records->Prepare(&in, &batch);
    Put(s, data, size);
    records->Process(&s, &batch);
    if (s.Size() != 0) std::abort();
  }
  {
    // A home-automation batch: reply groups answer its items in turn.
    auto home = CreatePIDProtocol(0x0025, &config);
    TKvPID0025_BatchMessage batch;
    batch.InList().Add(std::make_unique<TKvPID0025_OutputStatusRefreshAllMessage>());
    batch.InList().Add(std::make_unique<TKvPID0025_MacroControlMessage>());
    batch.InList().Add(std::make_unique<TKvPID0025_CreateUniqueMacroIDMessage>());
    home->Prepare(&in, &batch);
    Put(s, data, size);
    home->Process(&s, batch.InList().Messages(0));
  }
  for (bool enciphered : {false, true}) {
    // A multi-command batch of records and module items, plain or with
    // enciphered sections: the bytes as its reply blocks.
    TPIDXXXX_Protocol_Config multiConfig;
    multiConfig.CryptoAdapter = &adapter;
    if (enciphered)
      for (uint16_t pid : {0x0017, 0x001D}) multiConfig.PIDList().WriteWord(pid);
    auto multi = CreatePIDProtocol(0x0012, &multiConfig);
    TKvPID0012_ReadBatchMessage batch;
    auto write = std::make_unique<TKvPID0007_WriteMessage>();
    write->SetRecordType(size > 1 ? data[1] : 0);
    batch.InList().Add(std::move(write));
    auto all = std::make_unique<TKvPID000D_ReadAllMessage>();
    batch.InList().Add(std::move(all));
    auto read = std::make_unique<TKvPID000D_ReadPhysicalMessage>();
    read->SetAddress(size > 2 ? data[2] : 0);
    batch.InList().Add(std::move(read));
    batch.InList().Add(std::make_unique<TKvPID0007_ReadMessage>());
    if (multi->Prepare(&in, &batch) != S_CN_STACK_MORE_BATCH) std::abort();
    Put(s, data, size);
    multi->Process(&s, &batch);
    // The bytes as the data of one section of each PID in a well-formed block.
    for (uint16_t pid : {0x0007, 0x000D, 0x0017, 0x001D}) {
      if (size > 0xFF00) break;
      const uint16_t sectionLen = static_cast<uint16_t>(size);
      const uint16_t blockLen = static_cast<uint16_t>(8 + 5 + size);
      const uint8_t head[13] = {1, static_cast<uint8_t>(blockLen), static_cast<uint8_t>(blockLen >> 8), 0, 1, 0, 1, 0,
                                static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8),
                                static_cast<uint8_t>(sectionLen), static_cast<uint8_t>(sectionLen >> 8), 0};
      s.Clear();
      s.WriteBuffer(head, 13);
      if (size > 0) s.WriteBuffer(data, static_cast<int32_t>(size));
      s.SetPosition(0);
      multi->Process(&s, &batch);
    }
  }
  {
    // A file batch whose open item the bytes answer, then its next step.
    auto files = CreatePIDProtocol(0x002D, &config);
    TKvPID002D_FileOpenWriteCloseStreamMessage batch;
    batch.InList().Add(std::make_unique<TKvPID002D_FileOpenMessage>());
    batch.InList().Add(std::make_unique<TKvPID002D_FileWriteStreamMessage>());
    batch.InList().Add(std::make_unique<TKvPID002D_FileCloseMessage>());
    TKvCustomMessage* open = batch.InList().Messages(0);
    Put(s, data, size);
    open->SetResultCode(static_cast<int32_t>(files->Process(&s, open)));
    batch.ItemCompleted(open);
    batch.ApplyOpenResult();
    files->Prepare(&in, batch.InList().Messages(0));
  }
  {
    // Live-event packets: plain, and enciphered under a keyed handler (the
    // first byte may name type 4, read as 7). Items never outnumber records.
    TPID0021_LiveEvents plain(&config);
    TPID0023_LiveEvents_Crypted crypted(&config);
    crypted.SetEncryptionType(7);
    crypted.GetCryptoAdapter()->SetKey(key, 16);
    for (TPID0021_LiveEvents* h : {static_cast<TPID0021_LiveEvents*>(&plain), static_cast<TPID0021_LiveEvents*>(&crypted)}) {
      size_t items = 0;
      h->OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& object) {
        if (auto* m = dynamic_cast<TKvPID0021_Message_LiveEvents*>(object.get()))
          items += static_cast<size_t>(m->Events().Count());
      };
      Put(s, data, size);
      h->ProcessLiveEvents(h->GetPID(), &s, nullptr);
      if (items > size / kPID0021RecordHeader) std::abort();
    }
  }
  {
    // Reports: the bytes as the packet and as the peer's address text.
    TPID0011_IPVANE_Frame_Stack ipvane(&config);
    TPID0011_SMS_Frame_Stack sms(&config);
    TPID0011_AutSoft_Frame_Stack autsoft(&config);
    TKvChannelServerStream origin("", 7, std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64)));
    ipvane.SetAllowedSenders(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64)));
    ipvane.SetPacketOrigin(origin);
    for (TPIDXXXX_Protocol* stack : {static_cast<TPIDXXXX_Protocol*>(&ipvane), static_cast<TPIDXXXX_Protocol*>(&sms),
                                     static_cast<TPIDXXXX_Protocol*>(&autsoft)}) {
      stack->OnQueueResult = [](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) {};
      Put(s, data, size);
      stack->Process(&s, nullptr);
    }
    TKvPID0011_SMSMessage text;
    text.SetRemotePhoneNumber(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 32)));
    if (size > 0) text.Data().WriteBuffer(data, static_cast<int32_t>(size));
    if (sms.Prepare(&in, &text) == 0) {
      // Whatever the bytes, only dial characters reach the command.
      TKvMemoryStream& command = sms.WorkStream();
      const std::string number(reinterpret_cast<const char*>(command.Memory()) + 9,
                               static_cast<size_t>(command.Size()) - 11);
      if (!IsDialNumber(number)) std::abort();
    }
  }
  {
    // The bytes as a streamed message of each family class.
    for (const char* name : kClasses) {
      platform::TMemoryStream stream;
      stream.WriteBuffer("TPF0", 4);
      const std::string cls(name);
      const uint8_t len = static_cast<uint8_t>(cls.size());
      stream.WriteBuffer(&len, 1);
      stream.WriteBuffer(cls.data(), static_cast<int32_t>(cls.size()));
      if (size > 0) stream.WriteBuffer(data, static_cast<int32_t>(size));
      stream.SetPosition(0);
      std::unique_ptr<TKvCustomMessage> m;
      try {
        MessageFromStream(m, &stream);
      } catch (const platform::Exception&) {
      }
    }
  }
  return 0;
}
