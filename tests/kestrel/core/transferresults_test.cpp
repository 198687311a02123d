// What the window shows of a transfer: result and row texts, the block
// progress, and how a reported success ends: the box and the follow-up step
// the window asks of itself (message 6225), also when the update library's
// success notification brings the results.
#include "kestrel/core/transferresults.h"

#include <gtest/gtest.h>

#include "kestrel/core/messages.h"
#include "managerfixture.h"

namespace kestrel {
namespace {

using ostrel::TProcessorInfo;
using ostrel::TProductInfo;

TEST(ResultTexts, ByCode) {
  EXPECT_EQ(ResultText(0), "");
  EXPECT_EQ(ResultText(2), "Success");
  EXPECT_EQ(ResultText(6), "Stopped");
  EXPECT_EQ(ResultText(41), "Unable to update (code: 41)");
  EXPECT_EQ(ResultText(255), "Unable to update (code: 255)");
}

void AddEntry(TProductInfo& p, const char* name, std::array<uint8_t, 3> first, std::array<uint8_t, 3> second = {}) {
  auto cpu = std::make_unique<TProcessorInfo>();
  cpu->Name = name;
  cpu->VersionMajor = first[0];
  cpu->VersionMinor = first[1];
  cpu->VersionBuild = first[2];
  cpu->Version2Major = second[0];
  cpu->Version2Minor = second[1];
  cpu->Version2Build = second[2];
  p.Processors.Add(std::move(cpu));
}

TEST(RowTexts, VersionsOfAnUpgradableProduct) {
  TProductInfo p;
  p.Upgradable = 1;
  p.Processors.Clear();
  AddEntry(p, "Main", {2, 0x10, 6}, {1, 2, 3});
  EXPECT_EQ(FirmwareText(p), "2.10.006");
  EXPECT_EQ(BootloaderText(p), "1.02.003");
  AddEntry(p, "RF", {0, 0, 0});
  AddEntry(p, "App", {255, 255, 255});
  EXPECT_EQ(FirmwareText(p), "Main: 2.10.006 / RF: none / App: none");
  p.FamilyCode = 0xA4;  // entries in pairs: the odd one of the last pair
  EXPECT_EQ(FirmwareText(p), "none");
  p.Processors.Clear();
  AddEntry(p, "Boot", {2, 6, 0});
  AddEntry(p, "App", {4, 1, 0});
  EXPECT_EQ(FirmwareText(p), "4.01.000");
}

TEST(RowTexts, NoneAndNotUpgradable) {
  TProductInfo p;  // one entry, 0.00.000 in both triples
  p.Upgradable = 1;
  EXPECT_EQ(FirmwareText(p), "none");
  EXPECT_EQ(BootloaderText(p), "none");
  FirstProcessor(p).Version2Major = 255;
  FirstProcessor(p).Version2Minor = 255;
  FirstProcessor(p).Version2Build = 255;
  EXPECT_EQ(BootloaderText(p), "none");
  p.Upgradable = 0;
  EXPECT_EQ(FirmwareText(p), "Not upgradable");
  EXPECT_EQ(BootloaderText(p), "Not upgradable");
}

TEST(RowTexts, ModuleStates) {
  TProductInfo p;
  EXPECT_EQ(ModuleStateText(p), "OK");
  p.NotRegistered = 1;
  EXPECT_EQ(ModuleStateText(p), "Not registered");
  p.ModuleByte2 = 1;  // listed by the panel: its status decides
  const char* states[] = {"OK",     "Missing",    "New",      "Comm failure", "Removed",
                          "Locked", "LL2 locked", "Tampered", "AC loss",      "Low BATT"};
  for (uint8_t s = 0; s < 10; ++s) {
    p.ModuleStatus = s;
    EXPECT_EQ(ModuleStateText(p), states[s]);
  }
  p.ModuleStatus = 10;
  EXPECT_EQ(ModuleStateText(p), "Unknown");
  p.ModuleStatus = 0;
  p.StatusBits = 2;
  EXPECT_EQ(ModuleStateText(p), "Missing");
}

TEST(BlockProgress, PercentAndTextWithAndWithoutATotal) {
  TBlockProgress progress;
  EXPECT_EQ(progress.Percent(5), 0);  // no total reported: no division
  EXPECT_EQ(progress.Text(5), "Processing block 5");
  progress.SetTotal(8);
  EXPECT_EQ(progress.Percent(3), 37);
  EXPECT_EQ(progress.Percent(8), 100);
  EXPECT_EQ(progress.Percent(9), 100);
  EXPECT_EQ(progress.Percent(-1), 0);
  EXPECT_EQ(progress.Text(3), "Processing block 3 of 8");
  progress.SetTotal(2000000000);
  EXPECT_EQ(progress.Percent(1999999999), 99);  // no overflow on the way
  progress.SetTotal(0);
  EXPECT_EQ(progress.Percent(1), 0);
}

TEST(ModuleAccess, TheCaptionsNumbers) {
  ostrel::TModuleAccess access;
  access.Active = 1;
  access.Total = 4;
  access.Current = 2;
  access.Counter = 1;
  access.State = 3;
  EXPECT_EQ(ModuleAttemptCaption(ModuleAttemptOf(access)), "Upgrade Progress - [module 2 of 4,  attempt 1 of 3]");
  access.Active = 0;
  EXPECT_EQ(ModuleAttemptCaption(ModuleAttemptOf(access)), "Upgrade Progress");
}

struct TEndingCase {
  const char* Name;
  std::vector<TSuccessContext::TRow> Rows;
  uint8_t Family, Product;
  bool GPRSPage, NoLogin, PanelAD;
  TEndingKind Kind;
  const char* Text;
  TAfterSuccess After;
};

const TEndingCase kEndings[] = {
    {"OneUnitSucceeded", {{true, 2}}, 0xA1, 113, false, false, false, TEndingKind::Success, kTransferSucceededText,
     TAfterSuccess::Rescan},
    {"NoLogInRescansAsNew", {{true, 2}}, 0xA1, 113, false, true, false, TEndingKind::Success, kTransferSucceededText,
     TAfterSuccess::RescanNew},
    {"PanelFamilyADReconnects", {{true, 2}}, 0xA1, 113, false, false, true, TEndingKind::Success,
     kTransferSucceededText, TAfterSuccess::Reconnect},
    {"Cellular123Resets", {{true, 2}}, 0xA3, 123, false, true, true, TEndingKind::Success, kTransferSucceededText,
     TAfterSuccess::Reset},
    {"CellularOnTheGPRSPageAsksForAnSMS", {{true, 2}}, 0xA3, 72, true, false, false, TEndingKind::Success,
     kTransferSucceededSMSText, TAfterSuccess::Reset},
    {"NotCellularOnTheGPRSPage", {{true, 2}}, 0xA4, 72, true, false, false, TEndingKind::Success,
     kTransferSucceededText, TAfterSuccess::Rescan},
    {"TwoCheckedOneFailedIsPartial", {{true, 2}, {true, 41}}, 0xA1, 113, false, false, false, TEndingKind::Partial,
     kTransferPartialText, TAfterSuccess::None},
    {"AnUncheckedSuccessIsNotAPartialSuccess", {{false, 2}, {true, 41}, {true, 41}}, 0xA1, 113, false, false, false,
     TEndingKind::Failed, kTransferFailedText, TAfterSuccess::None},
    {"PartialAmongTheChecked", {{false, 41}, {true, 2}, {true, 41}}, 0xA1, 113, false, false, false,
     TEndingKind::Partial, kTransferPartialText, TAfterSuccess::None},
    {"NothingSucceededFails", {{true, 41}}, 0xA1, 113, false, false, false, TEndingKind::Failed, kTransferFailedText,
     TAfterSuccess::None},
    {"OneCheckedThatFailedWithAnUncheckedSuccess", {{true, 41}, {false, 2}}, 0xA1, 113, false, false, false,
     TEndingKind::Failed, kTransferFailedText, TAfterSuccess::None},
    // The cellular modules' units are judged by their own results: a failed
    // one is not reported as a success.
    {"Cellular130WithAFailedUnitFails", {{true, 41}}, 0xA3, 130, false, false, false, TEndingKind::Failed,
     kTransferFailedText, TAfterSuccess::None},
    {"Cellular123WithNoResultFails", {{true, 0}}, 0xA3, 123, true, false, false, TEndingKind::Failed,
     kTransferFailedText, TAfterSuccess::None},
    {"NoRowsFails", {}, 0xA1, 113, false, false, false, TEndingKind::Failed, kTransferFailedText, TAfterSuccess::None},
};

class SuccessEnding : public ::testing::TestWithParam<TEndingCase> {};

TEST_P(SuccessEnding, BoxAndFollowUp) {
  const TEndingCase& c = GetParam();
  TSuccessContext context{c.Rows, c.Family, c.Product, c.GPRSPage, c.NoLogin, c.PanelAD};
  const TSuccessEnding e = DecideSuccessEnding(context);
  EXPECT_EQ(e.Kind, c.Kind);
  EXPECT_EQ(e.Text, c.Text);
  EXPECT_EQ(e.After, c.After);
}

INSTANTIATE_TEST_SUITE_P(Table, SuccessEnding, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<TEndingCase>& info) { return info.param.Name; });

TEST(SuccessEndingTexts, AreTheProgramsOwn) {
  EXPECT_STREQ(kTransferFailedText, "Transfer failed.    ");
  EXPECT_STREQ(kTransferPartialText,
               "Transfer complete !\n\rSome of the selected modules were not successfully updated.    \n\r"
               "See the \"Result\" column for the error code.");
  EXPECT_EQ(AfterSuccessStep(TAfterSuccess::Rescan), 0);
  EXPECT_EQ(AfterSuccessStep(TAfterSuccess::RescanNew), 1);
  EXPECT_EQ(AfterSuccessStep(TAfterSuccess::Reset), 3);
  EXPECT_EQ(AfterSuccessStep(TAfterSuccess::Reconnect), 9);
  EXPECT_EQ(AfterSuccessStep(TAfterSuccess::None), -1);
}

// The library's success notification brings the results; the step the
// window sends itself follows from them.
class SuccessFromTheLibrary : public test::ManagerTest {
 protected:
  void SetUp() override {
    test::ManagerTest::SetUp();
    FWindow = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (m.Msg == WM_KESTREL_STEP) {
        Steps.push_back(int32_t(m.LParam));
        m.Result = 1;
      }
    });
  }
  void TearDown() override { platform::DeallocateHWnd(FWindow); }

  platform::HWND FWindow = 0;
  std::vector<int32_t> Steps;
};

TEST_F(SuccessFromTheLibrary, TheResultsChooseTheStep) {
  struct Case {
    std::vector<uint8_t> Results;
    uint8_t Product;
    bool NoLogin;
    std::vector<int32_t> Steps;
  };
  for (const Case& c : {Case{{2}, 113, false, {0}}, Case{{2}, 113, true, {1}}, Case{{2, 2}, 123, false, {3}},
                        Case{{2, 41}, 113, false, {}}, Case{{41}, 130, false, {}}}) {
    ostrel::TProductInfoList results;
    for (size_t i = 0; i < c.Results.size(); ++i) {
      auto p = test::Product(0xA3, c.Product, {1, 0, 0}, std::to_string(i + 1).c_str());
      p->Result = c.Results[i];
      p->Selected = 1;
      results.Add(std::move(p));
    }
    Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(&results, nullptr);
    Steps.clear();
    M.OnProgSuccess = [&](ostrel::TProductInfoList& list) {
      TSuccessContext context;
      for (int32_t i = 0; i < list.Count(); ++i)
        context.Rows.push_back({list.Items(i)->Selected != 0, list.Items(i)->Result});
      context.NodeFamily = 0xA3;
      context.NodeProduct = c.Product;
      context.NoLogin = c.NoLogin;
      RequestAfterSuccess(FWindow, DecideSuccessEnding(context).After);
    };
    Notify({{6046, 0, 0, 0}});
    platform::ProcessMessages();  // the step is posted: it follows the answer
    EXPECT_EQ(Steps, c.Steps) << int(c.Product);
  }
}

}  // namespace
}  // namespace kestrel
