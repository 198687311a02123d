#include "ostrel/firmware/version.h"

#include <gtest/gtest.h>

#include <memory>

#include "ostrel/firmware/filebase.h"
#include "platform/streams.h"
#include "test_util.h"

namespace ostrel {
namespace {

using test::MessageOf;

TEST(Version, NewAndClearedVersionIsZeroWithBothTexts) {
  TVersion v;
  EXPECT_TRUE(v.IsEqualValue(0, 0, 0));
  EXPECT_EQ(v.HexText().str(), "0.00.000");
  EXPECT_EQ(v.DecimalText().str(), "0.00.000");
  v.SetValue(1, 2, 3);
  v.Clear();
  EXPECT_TRUE(v.IsEqualValue(0, 0, 0));
  EXPECT_EQ(v.HexText().str(), "0.00.000");
  EXPECT_EQ(v.DecimalText().str(), "0.00.000");
}

TEST(Version, TextsFollowEveryChange) {
  struct Case {
    uint8_t major, minor, build;
    const char* hex;
    const char* dec;
  } cases[] = {
      {2, 10, 5, "2.0A.005", "2.10.005"},
      {10, 171, 15, "A.AB.015", "10.171.015"},
      {255, 255, 255, "FF.FF.255", "255.255.255"},
      {9, 0x99, 255, "9.99.255", "9.153.255"},
  };
  for (const Case& c : cases) {
    TVersion v(c.major, c.minor, c.build);
    EXPECT_EQ(v.HexText().str(), c.hex);
    EXPECT_EQ(v.DecimalText().str(), c.dec);
    TVersion w;
    w.Assign(v);
    EXPECT_EQ(w.HexText().str(), c.hex);
    EXPECT_EQ(w.DecimalText().str(), c.dec);
  }
}

TEST(Version, CompareAndPredicates) {
  struct Case {
    TVersion a, b;
    int32_t expected;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{1, 3, 0}, {1, 2, 255}, 1},
      {{0, 255, 255}, {1, 0, 0}, -1},
      {{1, 2, 4}, {1, 2, 3}, 1},
      {{1, 2, 3}, {1, 2, 4}, -1},
  };
  for (const Case& c : cases) {
    const uint8_t M = c.b.Major(), m = c.b.Minor(), b = c.b.Build();
    EXPECT_EQ(c.a.Compare(c.b), c.expected);
    EXPECT_EQ(c.a.CompareValue(M, m, b), c.expected);
    EXPECT_EQ(c.a.IsEqual(c.b), c.expected == 0);
    EXPECT_EQ(c.a.IsDifferent(c.b), c.expected != 0);
    EXPECT_EQ(c.a.IsLess(c.b), c.expected < 0);
    EXPECT_EQ(c.a.IsLessOrEqual(c.b), c.expected <= 0);
    EXPECT_EQ(c.a.IsGreater(c.b), c.expected > 0);
    EXPECT_EQ(c.a.IsGreaterOrEqual(c.b), c.expected >= 0);
    EXPECT_EQ(c.a.IsEqualValue(M, m, b), c.expected == 0);
    EXPECT_EQ(c.a.IsDifferentValue(M, m, b), c.expected != 0);
    EXPECT_EQ(c.a.IsLessValue(M, m, b), c.expected < 0);
    EXPECT_EQ(c.a.IsLessOrEqualValue(M, m, b), c.expected <= 0);
    EXPECT_EQ(c.a.IsGreaterValue(M, m, b), c.expected > 0);
    EXPECT_EQ(c.a.IsGreaterOrEqualValue(M, m, b), c.expected >= 0);
  }
}

TEST(Version, RangeIsInclusiveAtBothEnds) {
  const TVersion lo(2, 5, 0), hi(2, 5, 255);
  struct Case {
    TVersion v;
    bool in;
  } cases[] = {
      {{2, 5, 0}, true}, {{2, 5, 255}, true}, {{2, 5, 7}, true}, {{2, 6, 0}, false}, {{2, 4, 255}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.IsInRange(lo, hi), c.in) << c.v.DecimalText().str();
    EXPECT_EQ(c.v.IsInRangeValue(2, 5, 0, 2, 5, 255), c.in) << c.v.DecimalText().str();
  }
}

TEST(Version, StoredAsThreeBytesThroughTheFileCRC) {
  TFileBase f;
  ASSERT_TRUE(f.OpenStream(std::make_unique<platform::TMemoryStream>()));
  ASSERT_TRUE(TVersion(5, 0x0A, 200).Save(&f));
  auto* mem = static_cast<platform::TMemoryStream*>(f.Stream());
  EXPECT_EQ(test::BytesOf(*mem), (std::vector<uint8_t>{5, 0x0A, 200}));
  const uint32_t written = f.GetCRC();

  mem->SetPosition(0);
  f.ResetCRC();
  TVersion v;
  ASSERT_TRUE(v.Load(&f));
  EXPECT_TRUE(v.IsEqualValue(5, 10, 200));
  EXPECT_EQ(v.DecimalText().str(), "5.10.200");
  EXPECT_EQ(f.GetCRC(), written);
}

TEST(Version, FailedLoadClearsTheVersion) {
  TFileBase f;
  auto mem = std::make_unique<platform::TMemoryStream>();
  const uint8_t two[] = {1, 2};
  mem->Write(two, 2);
  ASSERT_TRUE(f.OpenStream(std::move(mem)));
  TVersion v(7, 7, 7);
  EXPECT_FALSE(v.Load(&f));
  EXPECT_TRUE(v.IsEqualValue(0, 0, 0));
  EXPECT_EQ(v.HexText().str(), "0.00.000");
  EXPECT_EQ(v.DecimalText().str(), "0.00.000");

  TVersion w(1, 1, 1);
  EXPECT_FALSE(w.Load(nullptr));
  EXPECT_TRUE(w.IsEqualValue(0, 0, 0));
  EXPECT_FALSE(w.Save(nullptr));
}

TEST(VersionList, AddGetClearAndErrors) {
  TVersionList list;
  EXPECT_EQ(list.Add(std::make_unique<TVersion>(1, 0, 0)), 0);
  EXPECT_EQ(list.Add(std::make_unique<TVersion>(2, 0, 0)), 1);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.GetVersion(1)->IsEqualValue(2, 0, 0));
  EXPECT_EQ(MessageOf([&] { list.GetVersion(2); }), "TVersionList.GetVersion error");
  EXPECT_EQ(MessageOf([&] { list.GetVersion(-1); }), "TVersionList.GetVersion error");
  EXPECT_EQ(MessageOf([&] { list.Add(nullptr); }), "TVersionList.Add error");
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
}  // namespace ostrel
