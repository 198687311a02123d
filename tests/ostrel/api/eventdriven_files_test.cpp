// The pieces of the event-driven file road that work on bytes alone: the
// header size of a file, the split of a file into its write batch, the
// device's file list and the module table of "prog_ro.bin".
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid002d.h"
#include "ostrel/api/connectioncn.h"
#include "platform/streams.h"

namespace ostrel {
namespace {

using namespace netmoor;
using Bytes = std::vector<uint8_t>;

std::unique_ptr<platform::TMemoryStream> StreamOf(const Bytes& b) {
  auto s = std::make_unique<platform::TMemoryStream>();
  if (!b.empty()) s->WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s->SetPosition(0);
  return s;
}

Bytes Header(size_t size, uint16_t version, uint8_t entries) {
  Bytes b(size, 0x5A);
  if (size >= 7) {
    b[4] = static_cast<uint8_t>(version);
    b[5] = static_cast<uint8_t>(version >> 8);
    b[6] = entries;
  }
  return b;
}

TEST(FileHeaderSize, ByVersionAndEntryCount) {
  struct {
    const char* name;
    Bytes data;
    uint32_t size;
  } cases[] = {
      {"version 1, 3 entries", Header(7, 1, 3), 49},
      {"version 2, 3 entries", Header(19, 2, 3), 54},
      {"version 2 in 18 bytes", Header(18, 2, 3), 0},
      {"no entries", Header(40, 2, 0), 0},
      {"version 3", Header(40, 3, 3), 0},
      {"six bytes", Header(6, 1, 3), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.data);
    EXPECT_EQ(ReadFileHeaderSize(*s), c.size);
  }
}

std::unique_ptr<TKvPID002D_FileOpenWriteCloseMessage> Batch(uint16_t packet, uint32_t maxSize,
                                                            const char* name = "firmware.bin") {
  auto b = std::make_unique<TKvPID002D_FileOpenWriteCloseMessage>();
  b->SetPacketMaxWritableLength(packet);
  b->SetFileMaxSize(maxSize);
  b->SetFileName(name);
  b->SetRetryTimeout(15000);
  return b;
}

TEST(SplitStream, OpenFourWritesAndClose) {
  const Bytes file = Header(1000, 2, 1);
  auto s = StreamOf(file);
  auto bp = Batch(256, 1000);
    auto& b = *bp;
  ASSERT_EQ(b.SplitStream(s.get(), 0, 5000), S_PID002D_OK);
  ASSERT_EQ(b.InList().Count(), 6);
  EXPECT_NE(dynamic_cast<TKvPID002D_FileOpenMessage*>(b.InList().Messages(0)), nullptr);
  const uint16_t lengths[] = {256, 256, 256, 232};
  for (int i = 0; i < 4; ++i) {
    auto* w = dynamic_cast<TKvPID002D_FileWriteMessage*>(b.InList().Messages(1 + i));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileWriteStartAddress(), uint32_t(256 * i));
    EXPECT_EQ(w->FileWriteLength(), lengths[i]);
    EXPECT_EQ(w->FileTotalSize(), 1000u);
    EXPECT_EQ(w->FileHeaderSize(), 26u);
    ASSERT_EQ(w->Data().Size(), lengths[i]);
    EXPECT_EQ(Bytes(w->Data().Memory(), w->Data().Memory() + lengths[i]),
              Bytes(file.begin() + 256 * i, file.begin() + 256 * i + lengths[i]));
  }
  auto* close = dynamic_cast<TKvPID002D_FileCloseMessage*>(b.InList().Messages(5));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->RetryTimeout(), 5000u);
  // A close time of 1000 or less leaves the batch's time-out.
  auto again = StreamOf(file);
  ASSERT_EQ(b.SplitStream(again.get(), 0, 1000), S_PID002D_OK);
  EXPECT_EQ(b.InList().Messages(5)->RetryTimeout(), 15000u);
}

TEST(SplitStream, RefusedFilesLeaveNoItems) {
  const Bytes good = Header(300, 2, 1);
  struct {
    const char* name;
    Bytes data;
    uint16_t packet;
    uint32_t maxSize;
    const char* file;
    uint8_t mode;
  } cases[] = {
      {"empty", {}, 256, 1000, "f", 3},       {"too long", good, 256, 299, "f", 3},
      {"no packet size", good, 0, 1000, "f", 3}, {"no largest size", good, 256, 0, "f", 3},
      {"no header", Header(300, 3, 1), 256, 1000, "f", 3}, {"no name", good, 256, 1000, "", 3},
      {"read-only mode", good, 256, 1000, "f", 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.data);
    auto bp = Batch(c.packet, c.maxSize, c.file);
    auto& b = *bp;
    b.SetFileModeMask(c.mode);
    EXPECT_EQ(b.SplitStream(s.get(), 0, 5000), E_CN_PACK_FAIL);
    EXPECT_EQ(b.InList().Count(), 0);
  }
  auto bp = Batch(256, 1000);
    auto& b = *bp;
  EXPECT_EQ(b.SplitStream(nullptr, 0, 5000), E_CN_PACK_FAIL);
}

Bytes Entry(uint32_t size, const std::string& name, Bytes counters = {}) {
  Bytes e;
  for (uint32_t v : {size, 26u, 0x10000u, 0x5E0F0001u})
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(v >> (8 * i)));
  e.push_back(0x01);
  e.push_back(0x00);
  e.push_back(0x01);
  e.push_back(static_cast<uint8_t>(counters.size()));
  e.push_back(static_cast<uint8_t>(name.size()));
  e.insert(e.end(), name.begin(), name.end());
  e.insert(e.end(), counters.begin(), counters.end());
  return e;
}

TEST(DeviceFileList, EntriesUntilANameIsCutShort) {
  Bytes data = Entry(5000, "firmware.bin", {7, 8});
  const Bytes second = Entry(12, "panel.cfg");
  data.insert(data.end(), second.begin(), second.end());
  Bytes cut = Entry(1, "cut-short.bin");
  cut.resize(cut.size() - 3);
  data.insert(data.end(), cut.begin(), cut.end());
  TFileTransferInfoList files;
  // Short of its announced three entries: not whole.
  EXPECT_FALSE(ParseFileList(data.data(), data.size(), 3, files));
  ASSERT_EQ(files.Count(), 2);
  EXPECT_EQ(files.Items(0).FileName, "firmware.bin");
  EXPECT_EQ(files.Items(0).FileSize, 5000u);
  EXPECT_EQ(files.Items(0).FileHeaderSize, 26u);
  EXPECT_EQ(files.Items(0).FileMaxSize, 0x10000u);
  EXPECT_EQ(files.Items(0).SubBlockCounters, (Bytes{7, 8}));
  EXPECT_EQ(files.Items(1).FileName, "panel.cfg");
  EXPECT_EQ(files.FindByName(" PANEL.CFG "), &files.Items(1));
  EXPECT_EQ(files.FindByName("other"), nullptr);
  // The count in the answer bounds the entries read.
  TFileTransferInfoList one;
  EXPECT_TRUE(ParseFileList(data.data(), data.size(), 1, one));
  EXPECT_EQ(one.Count(), 1);
}

// Six identifier bytes per record: all six kept, none spilling into the
// entry's other fields.
TEST(DeviceModuleTable, EveryRecordWithAnIdentifierGivesAModule) {
  Bytes content(21 + 369 + 256, 0);
  auto record = [&](int i) { return content.data() + 21 + 369 + 16 * i; };
  const uint8_t id[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  std::copy(id, id + 6, record(2) + 6);
  record(2)[12] = 0xC1;
  record(2)[13] = 0xC2;
  record(2)[14] = 0xC3;
  record(5)[11] = 0x44;  // only the last identifier byte: not read as a module
  TCNModuleList list;
  ReadModuleTable(content.data(), content.size(), list);
  ASSERT_EQ(list.GetCount(), 1);
  TCNModuleInfo info;
  ASSERT_TRUE(list.GetItem(0, info));
  EXPECT_EQ(Bytes(info.ModuleIdentifier.begin(), info.ModuleIdentifier.end()), Bytes(id, id + 6));
  EXPECT_EQ(info.Serial(), 0x78563412u);
  EXPECT_EQ(info.RecordNumber, -1);
  EXPECT_EQ(info.ModuleData[2], 0xC1);
  EXPECT_EQ(info.ModuleData[4], 0xC3);
  EXPECT_EQ(info.Flags2, 1);
  // Content too short for the table: nothing.
  TCNModuleList none;
  ReadModuleTable(content.data(), content.size() - 1, none);
  EXPECT_EQ(none.GetCount(), 0);
}

}  // namespace
}  // namespace ostrel
