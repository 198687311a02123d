/*
 * Exercises how a panel model turns queue calls into transfer requests on an attached command
 * list. A whole-area call adds its request outright, while a compare call sets two EEPROM images
 * side by side, item by item, and adds requests just where bytes differ, with the count of
 * differing items as its usual result. Single-item calls take an item number, skip the comparison
 * and answer with a bool. A list has to be attached before anything can be added, and both images
 * must be long enough for the area asked for.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/panelmodel.h"
#include "platform/exception.h"

namespace kestrel {
namespace {

struct TQueueFixture : ::testing::Test {
  THalvardPanel_Ts Model;
  quillon::TKvCommandList List;
  // Both images start as zeros and so compare equal. A test creates a difference by setting a byte
  // of Second at the address of the item it wants to see queued.
  std::vector<uint8_t> First = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Second = std::vector<uint8_t>(EepromImageSize, 0);

  void SetUp() override { Model.AttachCommandList(&List); }
  const THalvardTransferRequest& Request(int32_t i) {
    auto* request = dynamic_cast<THalvardTransferRequest*>(List.GetItem(i));
    EXPECT_NE(request, nullptr);
    return *request;
  }
};

TEST_F(TQueueFixture, ZoneSerialNosWithoutCompareRequestTheWholeArea) {
  EXPECT_EQ(Model.QueueAllZoneSerialNosKind1(7, First, Second, false), 0);
  ASSERT_EQ(List.Count(), 1);
  const auto& r = Request(0);
  EXPECT_EQ(r.Address, 16);
  EXPECT_EQ(r.Length, 480);
  EXPECT_EQ(r.Kind, 1);
  EXPECT_EQ(r.Code, 509);
  EXPECT_EQ(r.Parameter, 7);
  EXPECT_EQ(r.Flag, 0);
  EXPECT_EQ(r.Further1, 0);
  EXPECT_EQ(r.Further2, 0);
  // The request refers to the caller's own bytes, not to a copy. The vectors therefore have to
  // outlive the queued request and must not be resized while it is in the list.
  EXPECT_EQ(r.FirstBuffer.data(), First.data());
  EXPECT_EQ(r.SecondBuffer.data(), Second.data());
  EXPECT_GT(r.MadeAt, 0.0);
}

TEST_F(TQueueFixture, CompareQueuesOnlyTheChangedItem) {
  // The first byte of zone 5's label: zone 4 stays out.
  Second[1072 + 16 * 4] = 0x41;
  EXPECT_EQ(Model.QueueAllZoneLabelsKind1(0, First, Second, true), 1);
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(Request(0).Address, 1072 + 16 * 4);
  EXPECT_EQ(Request(0).Length, 16);
  EXPECT_EQ(Request(0).Code, 513);
  // The last byte of zone 5's label still belongs to zone 5 alone.
  Second[1072 + 16 * 4] = 0;
  // Zone 5's label runs from 1136 to 1151, so this is its last byte. An item bound that was one
  // off would miss the change or report zone 6 at 1152.
  Second[1072 + 16 * 5 - 1] = 1;
  EXPECT_EQ(Model.QueueAllZoneLabelsKind2(0, First, Second, true), 1);
  EXPECT_EQ(Request(1).Address, 1072 + 16 * 4);
  EXPECT_EQ(Request(1).Kind, 2);
  EXPECT_EQ(Request(1).Code, 514);
}

TEST_F(TQueueFixture, EqualBuffersAddNothingEvenWithoutList) {
  // With nothing to add, the absent list is not an error. The same call with a differing item
  // would raise, as TQueueNoList shows.
  THalvardPanel_Ts bare;
  EXPECT_EQ(bare.QueueAllUserLabelsKind1(0, First, Second, true), 0);
}

TEST_F(TQueueFixture, DuplicateAddsNothing) {
  Second[1072] = 9;
  EXPECT_EQ(Model.QueueAllZoneLabelsKind1(0, First, Second, true), 1);
  // The result counts the items that differ, not the requests added: it is 1 again although the
  // list stays at one entry.
  EXPECT_EQ(Model.QueueAllZoneLabelsKind1(0, First, Second, true), 1);
  EXPECT_EQ(List.Count(), 1);
  // Covered by the whole area of the same parameter and kind.
  EXPECT_EQ(Model.QueueAllZoneLabelsKind1(3, First, Second, false), 0);
  // True says that the item number was accepted. Nothing is added, because the whole-area request
  // of parameter 3 and kind 1 already includes zone 50.
  EXPECT_TRUE(Model.QueueZoneLabelKind1(3, 50, First, Second));
  EXPECT_EQ(List.Count(), 2);
  // Another kind or parameter is not covered.
  EXPECT_TRUE(Model.QueueZoneLabelKind2(3, 50, First, Second));
  EXPECT_TRUE(Model.QueueZoneLabelKind1(4, 50, First, Second));
  EXPECT_EQ(List.Count(), 4);
}

struct TSingleCase {
  const char* Name;
  bool (THalvardPanel_Ts::*Op)(uint8_t, int32_t, std::span<const uint8_t>, std::span<const uint8_t>);
  int32_t N;
  bool Added;
  // Compared only when Added is true. Addresses follow start plus item size times (number - 1):
  // door serial 3 is 13244 + 4 * 2 = 13252, and access level 15 is 14268 + 4 * 14.
  int32_t Address, Length, Kind, Code;
};

// Both images are equal here, yet valid numbers still produce a request, so single-item calls do
// not compare. Numbers start at 1, and one outside the range gives false with no exception and no
// request.
TEST_F(TQueueFixture, SingleItemRequests) {
  const TSingleCase cases[] = {
      {"door serial 3", &THalvardPanel_Ts::QueueDoorSerialNoKind1, 3, true, 13252, 4, 1, 0},
      {"zone label 97", &THalvardPanel_Ts::QueueZoneLabelKind2, 97, false, 0, 0, 0, 0},
      {"zone label 0", &THalvardPanel_Ts::QueueZoneLabelKind1, 0, false, 0, 0, 0, 0},
      {"zone label 96", &THalvardPanel_Ts::QueueZoneLabelKind1, 96, true, 1072 + 16 * 95, 16, 1, 536},
      {"zone parameters 1", &THalvardPanel_Ts::QueueZoneParametersKind2, 1, true, 497, 2, 2, 538},
      {"access level 0", &THalvardPanel_Ts::QueueAccessLevelKind1, 0, false, 0, 0, 0, 0},
      {"access level 16", &THalvardPanel_Ts::QueueAccessLevelKind1, 16, false, 0, 0, 0, 0},
      {"access level 15", &THalvardPanel_Ts::QueueAccessLevelKind1, 15, true, 14268 + 56, 4, 1, 533},
      {"holiday month 13", &THalvardPanel_Ts::QueueHolidayMonthKind1, 13, false, 0, 0, 0, 0},
      {"holiday month 12", &THalvardPanel_Ts::QueueHolidayMonthKind1, 12, true, 14328 + 44, 4, 1, 529},
      {"schedule 2", &THalvardPanel_Ts::QueueScheduleKind2, 2, true, 13926, 10, 2, 543},
      {"door mode 32", &THalvardPanel_Ts::QueueDoorModeKind1, 32, true, 13403, 1, 1, 516},
      {"partition label 8", &THalvardPanel_Ts::QueuePartitionLabelKind2, 8, true, 15166 + 448, 16, 2, 544},
      {"partition label 9", &THalvardPanel_Ts::QueuePartitionLabelKind2, 9, false, 0, 0, 0, 0},
      {"user record 999", &THalvardPanel_Ts::QueueUserRecordKind1, 999, true, 3056 + 9980, 10, 1, 502},
      {"user label 1000", &THalvardPanel_Ts::QueueUserLabelKind1, 1000, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    List.Clear();
    EXPECT_EQ((Model.*c.Op)(1, c.N, First, Second), c.Added);
    // This has to stop the test on a mismatch, since Request(0) below needs an entry to read.
    ASSERT_EQ(List.Count(), c.Added ? 1 : 0);
    if (!c.Added) continue;
    const auto& r = Request(0);
    EXPECT_EQ(r.Address, c.Address);
    EXPECT_EQ(r.Length, c.Length);
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(r.Code, c.Code);
  }
}

TEST_F(TQueueFixture, SchedulesTakeTheLinksWithThem) {
  EXPECT_EQ(Model.QueueAllSchedulesKind2(0, First, Second, false), 0);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(Request(0).Address, 13916);
  EXPECT_EQ(Request(0).Length, 320);
  EXPECT_EQ(Request(1).Address, 14236);
  EXPECT_EQ(Request(1).Length, 32);
  List.Clear();
  Second[13916 + 10 * 31 + 9] = 1;  // last byte of schedule 32
  Second[14236 + 2] = 1;            // link of door 3
  // The result adds both areas together: one schedule and one link. The two changes also test the
  // border, as schedule 32 ends at 14235 and the links start at 14236.
  EXPECT_EQ(Model.QueueAllSchedulesKind1(0, First, Second, true), 2);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(Request(0).Address, 13916 + 310);
  EXPECT_EQ(Request(0).Length, 10);
  EXPECT_EQ(Request(1).Address, 14238);
  EXPECT_EQ(Request(1).Length, 1);
  EXPECT_EQ(Request(1).Code, 531);
}

// The changed byte is at offset 40 of the 64-byte record, while the request covers offsets 16 and
// 17. A comparison narrowed to the requested field would miss this change.
TEST_F(TQueueFixture, PartitionRowsCompareTheRecordButRequestTheField) {
  Second[15166 + 64 * 2 + 40] = 1;  // inside partition 3's record, past its label
  EXPECT_EQ(Model.QueueAllAutoArmTimesKind2(0, First, Second, true), 1);
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(Request(0).Address, 15182 + 128);
  EXPECT_EQ(Request(0).Length, 2);
  EXPECT_EQ(Request(0).Code, 523);
}

TEST_F(TQueueFixture, FixedBlocksAndGroups) {
  EXPECT_EQ(Model.QueuePartitionsEnabledKind1(2, First, Second), 0);
  EXPECT_EQ(Model.QueueSystemOptionsKind2(2, First, Second), 0);
  // Kind 1's 32 bytes at 15058 are not covered by partitions-enabled (15056, 16).
  EXPECT_EQ(Model.QueueSystemOptionsKind1(2, First, Second), 0);
  ASSERT_EQ(List.Count(), 3);
  EXPECT_EQ(Request(0).Code, 547);
  EXPECT_EQ(Request(0).Address, 15056);
  EXPECT_EQ(Request(1).Length, 16);
  EXPECT_EQ(Request(1).Kind, 2);
  EXPECT_EQ(Request(2).Code, 500);
  EXPECT_EQ(Request(2).Length, 32);
  List.Clear();
  EXPECT_EQ(Model.QueueAllKind1(0, First, Second, false), 0);
  // System options, then 14 areas, the schedules counting two.
  EXPECT_EQ(List.Count(), 15);
  EXPECT_EQ(Request(0).Code, 500);
  EXPECT_EQ(Request(14).Code, 506);
  List.Clear();
  Second[1072] = 1;   // zone 1 label
  Second[15810] = 1;  // user 1 label
  EXPECT_EQ(Model.QueueLabelsKind2(0, First, Second, true), 1);  // the user labels' count
  EXPECT_EQ(List.Count(), 2);
  List.Clear();
  EXPECT_EQ(Model.QueueZoneDataKind1(0, First, Second, false), 0);
  EXPECT_EQ(List.Count(), 2);
}

TEST(TQueueNoList, RaisesAndAddsNothing) {
  THalvardPanel_Ts model;
  std::vector<uint8_t> a(EepromImageSize, 0), b(EepromImageSize, 0);
  // Makes zone 1's serial number differ, so that the compare pass also has something to add and
  // reaches the check for a list.
  b[16] = 1;
  for (bool compare : {false, true}) {
    try {
      model.QueueAllZoneSerialNosKind1(0, a, b, compare);
      ADD_FAILURE() << "no exception";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), "THalvardPanel_Ts.Quillon_CommandList=nil");
    }
  }
  EXPECT_THROW(model.QueueZoneLabelKind1(0, 1, a, b), platform::Exception);
  quillon::TKvCommandList list;
  model.AttachCommandList(&list);
  EXPECT_EQ(model.CommandList(), &list);
  // Attaching null detaches the list. The later count of 0 proves that the failed call did not
  // write to the list attached before.
  model.AttachCommandList(nullptr);
  EXPECT_THROW(model.QueueAllKind1(0, a, b, false), platform::Exception);
  EXPECT_EQ(list.Count(), 0);
}

// The 1000 bytes end before the zone labels at 1072 and the user labels at 15810. Either buffer
// being short is enough for a refusal, and whole-area and single-item calls check the length too,
// although they compare nothing.
TEST_F(TQueueFixture, BuffersTooShortAreRefused) {
  std::vector<uint8_t> shortBuffer(1000, 0);
  EXPECT_THROW(Model.QueueAllZoneLabelsKind1(0, First, shortBuffer, true), platform::Exception);
  EXPECT_THROW(Model.QueueAllUserLabelsKind1(0, shortBuffer, shortBuffer, false), platform::Exception);
  EXPECT_THROW(Model.QueueUserLabelKind1(0, 1, shortBuffer, Second), platform::Exception);
  EXPECT_EQ(List.Count(), 0);
}

}  // namespace
}  // namespace kestrel
