// Product slots on numbered library copies, the multi-serial scans, the
// slots' log-in steps, the transfer start and the summary.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kestrel/core/messages.h"
#include "kestrel/core/transferresults.h"
#include "multiserial_fixture.h"
#include "ostrel/api/notifications.h"

namespace kestrel::test {
namespace {

// What a slot's log-in dialog posts on OK or Cancel.
bool PostLoginStep(platform::HWND window, int32_t slot, int32_t step) {
  return platform::PostMessage(window, WM_KESTREL_STEP, platform::WPARAM(slot), platform::LPARAM(step));
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the slots and their copies ----

TEST_F(MultiSerialTest, EverySlotHasFreshCopiesOfItsOwnInAnOwnerOnlyFolder) {
  const std::string source = FileText(LibraryPathIn(Libraries.File(""), kOstrelLibraryName));
  for (int32_t i = 0; i < kMultiSlots; ++i) {
    EXPECT_EQ(Slot(i).OstrelCopy, LibraryPathIn(Copies.File("Libraries"), NumberedLibraryName("Ostrel.dll", i + 1)));
    EXPECT_EQ(platform::ExtractFileName(Slot(i).OstrelCopy), "libOstrel" + std::to_string(i + 1) + ".so");
    EXPECT_EQ(platform::ExtractFileName(Slot(i).QuillonCopy), "libQuillon" + std::to_string(i + 1) + ".so");
    EXPECT_EQ(FileText(Slot(i).OstrelCopy), source);
    EXPECT_TRUE(Slot(i).Gen->Loaded()) << i;
    // Each copy is an instance of its own: the counter of each starts at 1.
    EXPECT_EQ(SlotControl<TFakeOstrelCounter>(i, "FakeOstrelCounter")(), 1) << i;
    EXPECT_EQ(Slots->IndexOfHandle(Slot(i).Handle()), i);
  }
  EXPECT_EQ(SlotControl<TFakeOstrelCounter>(2, "FakeOstrelCounter")(), 2);
  EXPECT_EQ(SlotControl<TFakeOstrelCounter>(3, "FakeOstrelCounter")(), 2);
  struct stat st {};
  ASSERT_EQ(::stat(Copies.File("Libraries").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MultiSerialTest, MakingTheSlotsAgainReplacesOldCopiesAndFewerSlotsDeleteTheirs) {
  Flow.reset();
  Slots.reset();
  const std::string stale = LibraryPathIn(Copies.File("Libraries"), "Ostrel2.dll");
  { std::ofstream(stale, std::ios::binary | std::ios::trunc) << "left from an earlier run"; }
  Slots = std::make_unique<TMultiUpdateMng>(Libraries.File(""), Copies.File("Libraries"));
  Slots->SetCount(4);
  EXPECT_EQ(FileText(stale), FileText(LibraryPathIn(Libraries.File(""), kOstrelLibraryName)));
  EXPECT_NE(Slot(1).Handle(), nullptr);
  Slots->SetCount(2);
  EXPECT_EQ(Slots->Count(), 2);
  EXPECT_TRUE(platform::FileExists(stale));
  EXPECT_FALSE(platform::FileExists(LibraryPathIn(Copies.File("Libraries"), "Ostrel3.dll")));
  EXPECT_FALSE(platform::FileExists(LibraryPathIn(Copies.File("Libraries"), "Quillon4.dll")));
  EXPECT_THROW(Slots->GetProduct(2), platform::Exception);
  EXPECT_THROW(Slots->GetProduct(-1), platform::Exception);
  EXPECT_THROW(Slot(0).GetItem(0), platform::Exception);
}

TEST_F(MultiSerialTest, TheCopiesShareTheProgramsNetworkLibrary) {
  Flow.reset();
  Slots.reset();
  const std::string network = LibraryPathIn(Libraries.File(""), "Netmoor.dll");
  ASSERT_TRUE(platform::CopyFile(FakePath("FakeQuillon"), network, false));
  Slots = std::make_unique<TMultiUpdateMng>(Libraries.File(""), Copies.File("Libraries"));
  Slots->SetCount(1);
  const std::string beside = LibraryPathIn(Copies.File("Libraries"), "Netmoor.dll");
  EXPECT_EQ(platform::ExtractFileName(beside), "libNetmoor.so");
  EXPECT_EQ(std::filesystem::canonical(beside), std::filesystem::canonical(network));
}

TEST_F(MultiSerialTest, WithoutAFolderForTheCopiesNoSlotLoadsAndNothingLandsInTheCurrentFolder) {
  Flow.reset();
  Slots.reset();
  TMultiUpdateMng none(Libraries.File(""), "");
  none.SetCount(2);
  EXPECT_EQ(none.GetProduct(0)->Handle(), nullptr);
  EXPECT_EQ(none.IndexOfHandle(nullptr), 0);
  EXPECT_FALSE(platform::FileExists("libOstrel1.so"));
}

// ---- scans ----

TEST_F(MultiSerialTest, AutomaticModeTriesEveryPresentPortAndEndsInManualModeWithTheFoundPorts) {
  std::vector<std::pair<int32_t, std::unique_ptr<TProductInfo>>> attached;
  attached.emplace_back(5, Found(0xA1, 31, "00000005"));
  attached.emplace_back(9, Found(0xA1, 81, "00000009"));
  attached.emplace_back(13, Found(0xA1, 31, "00000013"));
  Attach(MainControl<TFakeOstrelSetMultiScan>("FakeOstrelSetMultiScan"), {}, attached);
  MainControl<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Flow->StartAutomatic({3, 5, 7, 9, 11, 13});
  ASSERT_TRUE(PumpUntil([&] { return !View.ManualPorts.empty() || !View.Errors.empty(); }));
  EXPECT_TRUE(View.Errors.empty()) << View.Errors.front();
  const std::string log = CallLogOf(Main.Handle());
  EXPECT_EQ(Occurrences(log, "UpdateScanMulti("), 6);
  ASSERT_EQ(View.Rows.size(), 3u);
  EXPECT_EQ(View.Cell(0, mcPort), "5");
  EXPECT_EQ(View.Cell(1, mcPort), "9");
  EXPECT_EQ(View.Cell(2, mcPort), "13");
  EXPECT_EQ(View.Cell(0, mcBaud), "57600");
  EXPECT_EQ(View.Cell(0, mcProduct), "Keypad   (LCD)");
  EXPECT_EQ(View.Cell(0, mcFirmware), "3.01.004");
  EXPECT_EQ(View.Cell(0, mcBootloader), "none");
  EXPECT_EQ(View.Cell(1, mcSerial), "00000009");
  EXPECT_EQ(View.Status(2), "OK");
  EXPECT_EQ(View.ManualPorts, (std::vector<int32_t>{5, 9, 13}));
  EXPECT_FALSE(Flow->State.Automatic);
  EXPECT_EQ(View.Finished, 1);
  // The products went to slots 1 to 3 in the order found.
  EXPECT_EQ(Slot(0).ScanResult.Port, 5u);
  EXPECT_EQ(Slot(2).ScanResult.Port, 13u);

  // Manual mode on the found ports: every slot with a port scans it; the fourth has none and is left alone.
  View.Finished = 0;
  ManualScanFinds({5, 9, 13}, {31, 81, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  EXPECT_TRUE(View.Errors.empty());
  ASSERT_EQ(View.Rows.size(), 3u);
  EXPECT_EQ(View.Cell(0, mcPort), "5");
  EXPECT_EQ(View.Cell(2, mcPort), "13");
  EXPECT_EQ(View.FinishedFirstCode, 31);
  EXPECT_EQ(Occurrences(CallLogOf(Slot(3).Handle()), "UpdateScanMulti("), 0);
  EXPECT_EQ(Occurrences(CallLogOf(Slot(1).Handle()), "UpdateScanMulti("), 1);
}

TEST_F(MultiSerialTest, AutomaticModeStopsTryingAtFourRows) {
  std::vector<std::pair<int32_t, std::unique_ptr<TProductInfo>>> attached;
  for (int32_t port = 1; port <= 5; ++port) attached.emplace_back(port, Found(0xA1, 31, ("0000000" + std::to_string(port)).c_str()));
  Attach(MainControl<TFakeOstrelSetMultiScan>("FakeOstrelSetMultiScan"), {}, attached);
  MainControl<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Flow->StartAutomatic({1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(PumpUntil([&] { return !View.ManualPorts.empty(); }));
  EXPECT_EQ(Occurrences(CallLogOf(Main.Handle()), "UpdateScanMulti("), 4);
  EXPECT_EQ(View.ManualPorts, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(SameKind, AProductAndItsVariantAreOneKindOthersAreNot) {
  struct Case {
    uint8_t familyA, codeA, familyB, codeB;
    bool same;
  } cases[] = {{0xA1, 31, 0xA1, 81, true},  {0xA1, 81, 0xA1, 31, true}, {0xA1, 31, 0xA1, 32, false},
               {0xA1, 32, 0xA1, 31, false}, {0xA1, 31, 0xA2, 31, false}, {0xA1, 68, 0xA1, 83, true},
               {0xA1, 84, 0xA1, 69, true},  {0xA1, 30, 0xA1, 80, true},  {0xA1, 82, 0xA1, 32, true},
               {0xA1, 80, 0xA1, 81, false}, {0xA1, 7, 0xA1, 7, true}};
  for (const Case& c : cases)
    EXPECT_EQ(SameKind(c.familyA, c.codeA, c.familyB, c.codeB), c.same)
        << int(c.codeA) << "/" << int(c.codeB);
}

class MultiSerialKind : public MultiSerialTest, public ::testing::WithParamInterface<std::pair<uint8_t, uint8_t>> {};

TEST_P(MultiSerialKind, ProductsOfDifferentKindsEmptyTheListWhicheverComesFirst) {
  const auto [first, second] = GetParam();
  ManualScanFinds({21, 22}, {first, second});
  ASSERT_TRUE(PumpUntilScanEnds());
  if (SameKind(0xA1, first, 0xA1, second)) {
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(View.Rows.size(), 2u);
    EXPECT_EQ(View.Finished, 1);
  } else {
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_EQ(View.Errors[0], kNotSameKindText);
    EXPECT_TRUE(View.Rows.empty());
    EXPECT_EQ(View.Finished, 0);
    EXPECT_EQ(View.Connected, std::vector<bool>{false});
  }
}
INSTANTIATE_TEST_SUITE_P(Pairs, MultiSerialKind,
                         ::testing::Values(std::make_pair(uint8_t(31), uint8_t(81)),
                                           std::make_pair(uint8_t(81), uint8_t(31)),
                                           std::make_pair(uint8_t(31), uint8_t(32)),
                                           std::make_pair(uint8_t(32), uint8_t(31))));

TEST_F(MultiSerialTest, AManualSlotThatFindsNothingGetsNoRowAndTheScanEndsWithTheLastSlot) {
  ManualScanFinds({21, 22, 23}, {31, 0, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  EXPECT_TRUE(View.Errors.empty());
  ASSERT_EQ(View.Rows.size(), 2u);
  EXPECT_EQ(View.Cell(0, mcPort), "21");
  EXPECT_EQ(View.Cell(1, mcPort), "23");
  EXPECT_EQ(View.Finished, 1);
}

// ---- log-in ----

TEST_F(MultiSerialTest, TheSlotLogInDialogAnswersThroughSteps6To8) {
  Slot(0).Manager->Settings.PanelDefaultCode = "2580";
  ManualScanFinds({21, 22}, {31, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  // A slot starts with the named default code, not a built-in one.
  EXPECT_EQ(Slot(0).PanelID, "2580");
  EXPECT_EQ(Slot(0).Manager->ComParameters().LoginName.str(), "2580");
  EXPECT_EQ(Slot(1).PanelID, TUpdateManagerSettings().PanelDefaultCode);

  // The update library asks slot 2 during its transfer: the dialog opens, the library waits.
  TFakeNotification ask{ostrel::WM_PROG_LOGIN, 0, 0, 0};
  SlotControl<TFakeOstrelScript>(1, "FakeOstrelScript")("UpdateProg", &ask, 1);
  ASSERT_TRUE(Flow->StartTransfer("/cuf/keypad.cuf", 57600));
  ASSERT_TRUE(PumpUntil([&] { return !View.Logins.empty(); }));
  EXPECT_EQ(View.LoginSlots[0], 1);
  EXPECT_EQ(View.Logins[0].Step, 8);
  EXPECT_EQ(View.Logins[0].Serial, "00000001");
  EXPECT_EQ(Occurrences(CallLogOf(Slot(1).Handle()), "UpdateProgOnLoginResult("), 0);

  // OK with blanks in the ID: the library gets them as "0".
  View.AnswerID = " 12 ";
  View.AnswerPassword = "3 4";
  ASSERT_TRUE(PostLoginStep(Flow->NotifyWindow(), 1, 8));
  ASSERT_TRUE(PumpUntil([&] { return Occurrences(CallLogOf(Slot(1).Handle()), "UpdateProgOnLoginResult(") > 0; }));
  EXPECT_NE(CallLogOf(Slot(1).Handle()).find("UpdateProgOnLoginResult(0120,304,0)"), std::string::npos)
      << CallLogOf(Slot(1).Handle());
  EXPECT_EQ(Slot(1).PanelID, " 12 ");

  // Cancel: an empty ID and password (the record leaves empty texts out), cancelled; the other slot is untouched.
  ASSERT_TRUE(PostLoginStep(Flow->NotifyWindow(), 1, 7));
  ASSERT_TRUE(PumpUntil([&] { return CallLogOf(Slot(1).Handle()).find("UpdateProgOnLoginResult(1)") != std::string::npos; }, 3000)) << CallLogOf(Slot(1).Handle());
  EXPECT_EQ(Occurrences(CallLogOf(Slot(0).Handle()), "UpdateProgOnLoginResult("), 0);

  // Step 6: the slot keeps the codes and scans its port again on a new connection.
  View.AnswerID = "5555";
  const int before = Occurrences(CallLogOf(Slot(0).Handle()), "UpdateScanMulti(");
  ASSERT_TRUE(PostLoginStep(Flow->NotifyWindow(), 0, 6));
  const int found = Occurrences(CallLogOf(Slot(0).Handle()), "UpdateScanMultiGetResult(");
  ASSERT_TRUE(PumpUntil([&] { return Occurrences(CallLogOf(Slot(0).Handle()), "UpdateScanMulti(") > before; }));
  // The product is found again and the entered code stays.
  ASSERT_TRUE(PumpUntil([&] { return Occurrences(CallLogOf(Slot(0).Handle()), "UpdateScanMultiGetResult(") > found; }));
  platform::ProcessMessages();
  EXPECT_EQ(Slot(0).PanelID, "5555");
  EXPECT_EQ(Slot(0).Manager->LoginID, "5555");
}

// ---- the transfer ----

TEST_F(MultiSerialTest, OnlyTheCheckedRowsStartAndAStartThatFailsEndsTheRun) {
  ManualScanFinds({21, 22, 23, 24}, {31, 31, 31, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  ASSERT_EQ(View.Rows.size(), 4u);
  View.Rows[1].Checked = View.Rows[3].Checked = false;
  SlotControl<TFakeOstrelSetResult>(2, "FakeOstrelSetResult")("UpdateProg", 5);
  for (int32_t i = 0; i < 4; ++i) SlotControl<TFakeOstrelClearLog>(i, "FakeOstrelClearLog")();
  ASSERT_TRUE(Flow->StartTransfer("/cuf/keypad.cuf", 115200));
  int progs = 0;
  for (int32_t i = 0; i < 4; ++i) progs += Occurrences(CallLogOf(Slot(i).Handle()), "UpdateProg(");
  EXPECT_EQ(progs, 2);
  EXPECT_EQ(View.Status(0), kSlotConnectingText);
  EXPECT_EQ(View.Status(1), kSlotNotProcessedText);
  EXPECT_EQ(View.Status(2), "Unable to update (code: 5)");
  EXPECT_EQ(View.Status(3), kSlotNotProcessedText);
  EXPECT_EQ(Slot(0).Manager->ComParameters().ProgBaudRate, 115200u);
  EXPECT_EQ(Slot(0).Manager->ComParameters().Port, 21);
  EXPECT_TRUE(View.Infos.empty());  // slot 1 still runs

  // The other one fails too: the run ends with the summary.
  TFakeNotification fail{ostrel::WM_SCAN_FAILURE, 0, 0, 0};
  SlotControl<TFakeOstrelSetResult>(0, "FakeOstrelSetResult")("UpdateGetFailure", 31);
  SlotControl<TFakeOstrelScript>(0, "FakeOstrelScript")("UpdateGetScanProgress", &fail, 1);
  TScanProgress progress;
  Slot(0).Manager->GetScanProgress(&progress);
  ASSERT_TRUE(PumpUntil([&] { return !View.Infos.empty(); }));
  EXPECT_EQ(View.Status(0), "Unable to update (code: 31)");
  EXPECT_EQ(Flow->LastSummary().Checked, 2);
  EXPECT_EQ(Flow->LastSummary().FailedPorts, (std::vector<int32_t>{21, 23}));
}

TEST_F(MultiSerialTest, AFailedTransferShowsTheResultTheUnitEndedWithAsTheSingleProductListDoes) {
  ManualScanFinds({21, 22}, {31, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  // The library ends a failed transfer with result 3 in the unit and reports
  // the failure's own code (34) apart.
  ostrel::TProductInfoList failed;
  failed.Add(Found(0xA1, 31, "00000000"));
  failed.GetProductInfo(0)->Result = 3;
  TFakeNotification result{ostrel::WM_PROG_RESULT, 0, 0, 0};
  for (int32_t i = 0; i < 2; ++i) {
    SlotControl<TFakeOstrelSetLists>(i, "FakeOstrelSetLists")(&failed, nullptr);
    SlotControl<TFakeOstrelSetResult>(i, "FakeOstrelSetResult")("UpdateGetFailure", 34);
    SlotControl<TFakeOstrelScript>(i, "FakeOstrelScript")("UpdateProg", &result, 1);
  }
  ASSERT_TRUE(Flow->StartTransfer("/cuf/keypad.cuf", 0));
  ASSERT_TRUE(PumpUntil([&] { return !View.Infos.empty(); }));
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(View.Status(row), ResultText(3)) << row;
    EXPECT_EQ(View.Status(row), "Unable to update (code: 3)") << row;
  }
  EXPECT_EQ(Slot(0).Products.GetProductInfo(0)->Result, 3);
  EXPECT_EQ(Flow->LastSummary().FailedPorts, (std::vector<int32_t>{21, 22}));
}

TEST_F(MultiSerialTest, EachSlotShowsItsOwnBlockTotal) {
  ManualScanFinds({21, 22}, {31, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  TFakeNotification first[] = {{ostrel::WM_PROG_INITIALIZE, 10, 0, 0}, {ostrel::WM_PROG_PROGRAMMING, 3, 0, 0}};
  TFakeNotification second[] = {{ostrel::WM_PROG_PROGRAMMING, 2, 0, 0}};
  SlotControl<TFakeOstrelScript>(0, "FakeOstrelScript")("UpdateProg", first, 2);
  SlotControl<TFakeOstrelScript>(1, "FakeOstrelScript")("UpdateProg", second, 1);
  ASSERT_TRUE(Flow->StartTransfer("/cuf/keypad.cuf", 0));
  ASSERT_TRUE(PumpUntil([&] {
    return View.Status(0) == "Processing block 3 of 10" && View.Status(1).rfind("Processing block 2", 0) == 0;
  }));
  EXPECT_EQ(View.Status(1), "Processing block 2");
}

TEST_F(MultiSerialTest, TheSummaryComesWhenTheLastSlotFailsAndItsPortsAreSignalled) {
  ManualScanFinds({21, 22, 23, 24}, {31, 31, 31, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  ostrel::TProductInfoList done;
  done.Add(Found(0xA1, 31, "00000000"));
  done.GetProductInfo(0)->Result = 2;
  ostrel::TProductInfoList notProcessed;
  notProcessed.Add(Found(0xA1, 31, "00000002"));  // result 0: the library never got to it
  TFakeNotification success{ostrel::WM_PROG_SUCCESS, 0, 0, 0};
  for (int32_t i = 0; i < 3; ++i) {
    SlotControl<TFakeOstrelSetLists>(i, "FakeOstrelSetLists")(i == 2 ? &notProcessed : &done, nullptr);
    SlotControl<TFakeOstrelScript>(i, "FakeOstrelScript")("UpdateProg", &success, 1);
  }
  ASSERT_TRUE(Flow->StartTransfer("/cuf/keypad.cuf", 0));
  // Slots 1 and 2 succeed (and are scanned again), slot 3 "succeeds" with result 0.
  // Each slot's end comes on its own; the wait is for all three.
  ASSERT_TRUE(PumpUntil([&] {
    return View.Status(0) == kSlotCompletedText && View.Status(1) == kSlotCompletedText &&
           View.Status(2) != kSlotConnectingText;
  }));
  EXPECT_EQ(View.Status(2), ProductResultText(0));
  EXPECT_TRUE(View.Infos.empty());
  // The last slot fails: the summary and the signalling still come.
  TFakeNotification fail{ostrel::WM_SCAN_FAILURE, 0, 0, 0};
  SlotControl<TFakeOstrelSetResult>(3, "FakeOstrelSetResult")("UpdateGetFailure", 44);
  SlotControl<TFakeOstrelScript>(3, "FakeOstrelScript")("UpdateGetScanProgress", &fail, 1);
  TScanProgress progress;
  Slot(3).Manager->GetScanProgress(&progress);
  ASSERT_TRUE(PumpUntil([&] { return !View.Infos.empty(); }));
  ASSERT_EQ(View.Infos.size(), 1u);
  EXPECT_EQ(View.Infos[0],
            "Transfer completed.\r\n\r\n2 of 4 completed successfully.\r\n2 of 4 failed the transfer process "
            "(programmer's RX/TX LEDs are flashing).    ");
  EXPECT_EQ(Flow->LastSummary().FailedPorts, (std::vector<int32_t>{23, 24}));
  EXPECT_FALSE(Flow->State.Transfer);
  EXPECT_EQ(View.Status(3), "Unable to update (code: 44)");
}

TEST_F(MultiSerialTest, AllSucceededGivesTheSuccessMessageAndSignalsNothing) {
  ManualScanFinds({21, 22}, {31, 31});
  ASSERT_TRUE(PumpUntilScanEnds());
  ostrel::TProductInfoList done;
  done.Add(Found(0xA1, 31, "00000000"));
  done.GetProductInfo(0)->Result = 2;
  TFakeNotification success{ostrel::WM_PROG_SUCCESS, 0, 0, 0};
  for (int32_t i = 0; i < 2; ++i) {
    SlotControl<TFakeOstrelSetLists>(i, "FakeOstrelSetLists")(&done, nullptr);
    SlotControl<TFakeOstrelScript>(i, "FakeOstrelScript")("UpdateProg", &success, 1);
  }
  ASSERT_TRUE(Flow->StartTransfer("/cuf/keypad.cuf", 0));
  ASSERT_TRUE(PumpUntil([&] { return !View.Infos.empty(); }));
  EXPECT_EQ(View.Infos[0], "Transfer completed successfully.    ");
  EXPECT_TRUE(Flow->LastSummary().FailedPorts.empty());
  // Each slot was found again on its own port after its transfer.
  EXPECT_EQ(Occurrences(CallLogOf(Slot(0).Handle()), "UpdateScanMulti("), 2);
  EXPECT_EQ(Occurrences(CallLogOf(Slot(1).Handle()), "UpdateScanMulti("), 2);
}

TEST_F(MultiSerialTest, NoCheckedRowStartsNothing) {
  ManualScanFinds({21}, {31});
  ASSERT_TRUE(PumpUntilScanEnds());
  View.Rows[0].Checked = false;
  EXPECT_FALSE(Flow->StartTransfer("/cuf/keypad.cuf", 0));
  EXPECT_EQ(View.Infos, std::vector<std::string>{kSelectUnitText});
  EXPECT_EQ(Occurrences(CallLogOf(Slot(0).Handle()), "UpdateProg("), 0);
}

}  // namespace
}  // namespace kestrel::test
