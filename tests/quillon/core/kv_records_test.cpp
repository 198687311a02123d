#include "quillon/core/kv_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quillon/core/kv_panel_status.h"
#include "quillon/core/kv_utils.h"

namespace quillon {
namespace {

template <class T>
std::vector<uint8_t> BytesOf(const T& v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(EUCommandRecord, FortyBytesAtTheirOffsets) {
  EXPECT_EQ(sizeof(TEUCommandRecord), 40u);
  struct Field {
    size_t offset, expected;
  };
  const Field fields[] = {
      {offsetof(TEUCommandRecord, Operation), 0},     {offsetof(TEUCommandRecord, Kind), 1},
      {offsetof(TEUCommandRecord, BusAddress), 2},    {offsetof(TEUCommandRecord, Block), 3},
      {offsetof(TEUCommandRecord, StartAddress), 4},  {offsetof(TEUCommandRecord, NbBytes), 8},
      {offsetof(TEUCommandRecord, DataIn), 12},       {offsetof(TEUCommandRecord, DataOut), 16},
      {offsetof(TEUCommandRecord, Task), 20},         {offsetof(TEUCommandRecord, FamilyValue1), 24},
      {offsetof(TEUCommandRecord, FamilyValue2), 28}, {offsetof(TEUCommandRecord, FlashSector), 32},
      {offsetof(TEUCommandRecord, MemoryType), 36},
  };
  for (const auto& f : fields) EXPECT_EQ(f.offset, f.expected);

  TEUCommandRecord r{};
  r.Operation = 3;
  r.Kind = EUKindLocateModule;
  r.BusAddress = 0x21;
  r.Block = 16;
  r.StartAddress = 256;
  r.NbBytes = 16;
  r.Task = EUTaskLocateModule;
  r.FlashSector = 7;
  r.MemoryType = 1;
  const auto b = BytesOf(r);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 6);
  EXPECT_EQ(b[2], 0x21);
  EXPECT_EQ(b[3], 16);
  EXPECT_EQ(U32At(b, 4), 256u);
  EXPECT_EQ(U32At(b, 8), 16u);
  EXPECT_EQ(U32At(b, 20), 0x1E240u);
  EXPECT_EQ(U32At(b, 32), 7u);
  EXPECT_EQ(U32At(b, 36), 1u);
}

TEST(EUCommandRecord, InitKeepsTheFamilyValues) {
  TEUCommandRecord r;
  std::memset(&r, 0xAB, sizeof r);
  InitEUCommandRecord(r);
  const auto b = BytesOf(r);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(b[i], (i >= 24 && i < 32) ? 0xAB : 0) << i;

  // The byte form clears the same bytes.
  std::vector<uint8_t> raw(40, 0xCD);
  InitEUCommandRecord(raw.data());
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(raw[i], (i >= 24 && i < 32) ? 0xCD : 0) << i;
}

TEST(EUCommandRecord, SectorAndMemoryTypeOutOfRangeAreZero) {
  struct Case {
    int32_t in, sector, type;
  };
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{15, 15, 0}, Case{16, 0, 0}, Case{-1, 0, 0}}) {
    TEUCommandRecord r{};
    r.FlashSector = c.in;
    r.MemoryType = c.in;
    EXPECT_EQ(EUFlashSector(r), c.sector) << c.in;
    EXPECT_EQ(EUMemoryType(r), c.type) << c.in;
  }
}

TEST(CallerBuffers, ReferencesNameBufferAndSize) {
  uint8_t a[8] = {}, b[3] = {};
  const uint32_t ra = RegisterCallerBuffer(a);
  const uint32_t rb = RegisterCallerBuffer(b);
  EXPECT_NE(ra, 0u);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(CallerBuffer(ra).data(), a);
  EXPECT_EQ(CallerBuffer(ra).size(), 8u);
  EXPECT_EQ(CallerBuffer(rb).size(), 3u);
  UnregisterCallerBuffer(ra);
  EXPECT_TRUE(CallerBuffer(ra).empty());
  EXPECT_TRUE(CallerBuffer(0).empty());
  EXPECT_EQ(CallerBuffer(rb).data(), b);
  UnregisterCallerBuffer(rb);
}

TEST(OperationStatus, TwentyFourAndThirtyTwoBytes) {
  EXPECT_EQ(sizeof(TEUOperationStatus), 24u);
  EXPECT_EQ(sizeof(TEUOperationStatusEx), 32u);
  TEUOperationStatusEx s{};
  s.Operation = 2;
  s.ClientCmdSpecifier = 0x11223344;
  s.ClientListNbSteps = 9;
  s.ClientListStepNo = 4;
  s.ClientDateTime = 42.5;
  s.ClientNbBytes = 64;
  s.ClientNbBytesTotal = 144;
  const auto b = BytesOf(s);
  EXPECT_EQ(U32At(b, 0), 2u);
  EXPECT_EQ(U32At(b, 4), 0x11223344u);
  EXPECT_EQ(U32At(b, 8), 9u);
  EXPECT_EQ(U32At(b, 12), 4u);
  double dt;
  std::memcpy(&dt, &b[16], 8);
  EXPECT_EQ(dt, 42.5);
  EXPECT_EQ(U32At(b, 24), 64u);
  EXPECT_EQ(U32At(b, 28), 144u);
  // The short record is the first 24 bytes of the long one.
  TEUOperationStatus shortForm{2, 0x11223344, 9, 4, 42.5};
  const auto sb = BytesOf(shortForm);
  EXPECT_TRUE(std::equal(sb.begin(), sb.end(), b.begin()));
}

TEST(TransferRecordInfo, DefaultsAndSizes) {
  TKvTransferRecordInfo info;
  EXPECT_EQ(info.Operation, TKvTransferRecordOperations::rcdDoNothing);
  EXPECT_EQ(info.RecordType, TKvTransferRecordTypes::recNothing);
  EXPECT_EQ(info.TaskID, 0);
  EXPECT_EQ(info.FirstRecord, 0);
  EXPECT_EQ(info.RecordCount, 0);
  EXPECT_EQ(info.ClientCmdSpecifier, 0);
  EXPECT_EQ(int(TKvTransferRecordOperations::rcdRecordUpload), 3);
  EXPECT_EQ(int(TKvTransferRecordOperations::rcdRecordDownload), 4);

  TKvDownloadRecordInfo download;
  ASSERT_NE(download.Data, nullptr);
  EXPECT_EQ(download.Data->Size(), 0);

  const int32_t sizes[] = {0, 8, 14, 2, 11, 30, 26, 21, 16};
  for (int t = 0; t < TransferRecordTypeCount; ++t)
    EXPECT_EQ(TransferRecordSize(TKvTransferRecordTypes(t)), sizes[t]) << t;
  EXPECT_EQ(TransferRecordSize(TKvTransferRecordTypes(9)), 0);
}

TEST(EUCommands, CreatedEmpty) {
  TEUDynamicDataDownloadCommand d;
  EXPECT_EQ(d.TaskID, 0);
  EXPECT_EQ(d.ModuleNo, 0);
  ASSERT_NE(d.Data, nullptr);
  ASSERT_NE(d.Data2, nullptr);
  TEUQueryCommandStatus q;
  ASSERT_NE(q.Status, nullptr);
  for (uint8_t v : q.Status->Block1) EXPECT_EQ(v, 0);
  for (uint8_t v : q.Status->Block2) EXPECT_EQ(v, 0);
  // The command queue tells the kinds apart by type.
  std::unique_ptr<TEUObject> o = std::make_unique<TEUQueryCommandStatus>();
  EXPECT_EQ(dynamic_cast<TEUCustomCommand*>(o.get()), nullptr);
}

TEST(BlockList, ClearLeavesReservedBytes) {
  auto list = std::make_unique<TKvBlockList>();
  uint8_t data[4];
  for (auto& e : *list) {
    e.PanelData = data;
    e.FileData = data + 1;
    e.PanelAddress = 5;
    e.NbBytes = 6;
    e.Flag1 = 1;
    e.Flag2 = 1;
    e.Reserved[0] = 0x55;
    e.Reserved[1] = 0xAA;
  }
  ClearBlockList(*list);
  for (const auto& e : *list) {
    EXPECT_EQ(e.PanelData, nullptr);
    EXPECT_EQ(e.FileData, nullptr);
    EXPECT_EQ(e.PanelAddress, 0);
    EXPECT_EQ(e.NbBytes, 0);
    EXPECT_EQ(e.Flag1, 0);
    EXPECT_EQ(e.Flag2, 0);
    EXPECT_EQ(e.Reserved[0], 0x55);
    EXPECT_EQ(e.Reserved[1], 0xAA);
  }
  EXPECT_EQ(list->size(), 1200u);
}

// ---- panel status ----
TEST(StatusStream, ShapeSeekAndRecords) {
  TKvStatusStream s;
  EXPECT_EQ(s.Size(), 1152);
  for (int64_t i = 0; i < s.Size(); ++i) ASSERT_EQ(s.GetByte(i), 0);
  s.Seek(3, 5);
  EXPECT_EQ(s.Position(), 197);
  EXPECT_EQ(s.GetRecord(2), s.Memory() + 128);
  EXPECT_EQ(s.GetRecord(17), s.Memory() + 1088);
  EXPECT_THROW(s.GetRecord(18), platform::Exception);
  s.SetByte(2 * 64 + 7, 0x99);
  EXPECT_EQ(StatusStreamByte(s, 2, 7), 0x99);
}

TEST(StatusStream, DateTimeFromTheFirstBlock) {
  TKvStatusStream s;
  const uint8_t bytes[] = {20, 16, 5, 31, 23, 59, 58};
  for (int i = 0; i < 7; ++i) s.SetByte(18 + i, bytes[i]);
  TKvDateTimeRecord r;
  s.GetDateTime(&r);
  EXPECT_EQ(r.Year, 2016);
  EXPECT_EQ(r.Month, 5);
  EXPECT_EQ(r.Day, 31);
  EXPECT_EQ(r.Hour, 23);
  EXPECT_EQ(r.Minute, 59);
  EXPECT_EQ(r.Second, 58);
  s.GetDateTime(nullptr);  // nothing to fill
}

TEST(PanelStatus, PositionsOutsideTheBusAreIgnored) {
  TKvPanelStatus p;
  for (int32_t pos : {-1, 256, 1000}) {
    p.SetMissing(pos, true);
    p.SetRegistered(pos, true);
    p.SetNotResponding(pos, true);
    EXPECT_FALSE(p.GetMissing(pos));
    EXPECT_FALSE(p.GetRegistered(pos));
    EXPECT_FALSE(p.IsMissingOrNotResponding(pos));
  }
  for (bool v : p.Missing) EXPECT_FALSE(v);
  p.SetMissing(255, true);
  p.SetNotResponding(4, true);
  p.SetRegistered(9, true);
  EXPECT_TRUE(p.GetMissing(255));
  EXPECT_TRUE(p.IsMissingOrNotResponding(255));
  EXPECT_TRUE(p.IsMissingOrNotResponding(4));
  EXPECT_FALSE(p.IsMissingOrNotResponding(9));
  EXPECT_TRUE(p.GetRegistered(9));
  p.ResetStatus();
  EXPECT_FALSE(p.GetMissing(255));
  EXPECT_FALSE(p.GetNotResponding(4));
  EXPECT_FALSE(p.GetRegistered(9));
}

TEST(PanelStatus, InitializeAndCompleted) {
  TKvPanelStatus p;
  p.StatusStream->SetByte(5, 1);
  p.SecondStatusStream->SetByte(6, 1);
  p.SetMissing(3, true);
  p.ZoneCount = 4;
  p.CurrentBlock = 7;
  p.Initialize(0, 1, 32);
  EXPECT_EQ(p.BlockCount, 1);
  EXPECT_EQ(p.BlockSize, 32);
  EXPECT_EQ(p.ZoneCount, 0);
  EXPECT_EQ(p.StatusStream->GetByte(5), 0);
  EXPECT_EQ(p.SecondStatusStream->GetByte(6), 0);
  EXPECT_FALSE(p.GetMissing(3));
  EXPECT_FALSE(p.Completed());
  p.CurrentBlock = 1;
  EXPECT_TRUE(p.Completed());
}

TEST(PanelStatus, ZonesAndUploadList) {
  TKvPanelStatus p;
  p.Initialize(0, 12, 64);
  for (int g = 0; g < 48; ++g) {
    p.SetZonesOffset(g, 64 + g);
    p.StatusStream->SetByte(64 + g, uint8_t(g + 1));
  }
  p.ZoneCount = 47;
  EXPECT_EQ(p.GetZonesStatus(10), 11);
  EXPECT_EQ(p.GetZonesStatus(300), 0);
  p.SetZonesOffset(49, 5000);  // beyond the stream
  EXPECT_EQ(p.GetZonesStatus(49), 0);
  p.ClearZones();
  EXPECT_EQ(p.GetZonesStatus(0), 0);
  EXPECT_EQ(p.GetZonesStatus(46), 0);
  EXPECT_EQ(p.GetZonesStatus(47), 48);  // beyond ZoneCount

  p.SetZonesRecord(3, 2, 0x1A00);
  const auto& e = p.UploadList[3];
  EXPECT_EQ(e.PanelData, p.StatusStream->Memory() + 128);
  EXPECT_EQ(e.FileData, p.SecondStatusStream->Memory() + 128);
  EXPECT_EQ(e.PanelAddress, 0x1A00);
  EXPECT_EQ(e.NbBytes, 64);
  p.SetZonesRecord(1200, 2, 1);  // outside the list: nothing
  p.SetZonesRecord(-1, 2, 1);
}

}  // namespace
}  // namespace quillon
