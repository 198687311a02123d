// libFuzzer target: a newer device's file list, its module table and a file's
// header size over any bytes, and the split of any file into a write batch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "netmoor/pids/pid002d.h"
#include "ostrel/api/cnmodulelist.h"
#include "ostrel/api/connectioncn.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t total = size > 0 ? data[0] : 0;
  ostrel::TFileTransferInfoList files;
  ostrel::ParseFileList(data, size, total, files);
  if (files.Count() > static_cast<int32_t>(total)) std::abort();
  for (int32_t i = 0; i < files.Count(); ++i)
    if (files.Items(i).SubBlockCounters.size() > files.Items(i).NumberOfSubBlockCounter) std::abort();
  ostrel::TCNModuleList modules;
  ostrel::ReadModuleTable(data, size, modules);
  if (modules.GetCount() > 16) std::abort();
  platform::TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  const uint32_t header = netmoor::ReadFileHeaderSize(stream);
  if (header != 0 && header < 7) std::abort();
  netmoor::TKvPID002D_FileOpenWriteCloseMessage batch;
  batch.SetPacketMaxWritableLength(size > 1 ? static_cast<uint16_t>(data[1] | 1) : 64);
  batch.SetFileMaxSize(static_cast<uint32_t>(size));
  batch.SetFileName("f.bin");
  if (batch.SplitStream(&stream, 0, 5000) == netmoor::S_PID002D_OK) {
    // Open, the writes in order, close; together the whole file.
    int64_t at = 0;
    for (int32_t i = 1; i + 1 < batch.InList().Count(); ++i) {
      auto* w = dynamic_cast<netmoor::TKvPID002D_FileWriteMessage*>(batch.InList().Messages(i));
      if (!w || w->FileWriteStartAddress() != at || w->Data().Size() != w->FileWriteLength()) std::abort();
      at += w->FileWriteLength();
    }
    if (at != static_cast<int64_t>(size)) std::abort();
  } else if (batch.InList().Count() != 0) {
    std::abort();
  }
  return 0;
}
