// What follows a scan: the products listed, the log-on asked for, the panel
// log-on through the panel binding and the bus modules it reports.
#include <gtest/gtest.h>

#include <cstring>

#include "kestrel/core/modulerecords.h"
#include "managerfixture.h"

namespace kestrel::test {
namespace {

using ostrel::TProductInfo;
using ostrel::TProductInfoList;

// One 68-byte container entry.
void AddContainerEntry(std::vector<uint8_t>& bytes, const std::string& serial, const std::string& text = "",
                       uint8_t byte1 = 0) {
  std::vector<uint8_t> e(kContainerEntrySize, 0);
  e[0] = byte1;
  e[1] = uint8_t(serial.size());
  std::memcpy(&e[2], serial.data(), std::min<size_t>(serial.size(), 8));
  e[10] = uint8_t(text.size());
  std::memcpy(&e[11], text.data(), std::min<size_t>(text.size(), 21));
  e[32] = 0x34;
  e[33] = 0x12;
  e[44] = 4;
  e[46] = 2;
  e[47] = 3;
  e[48] = 5;
  std::memcpy(&e[50], "LABEL", 5);
  bytes.insert(bytes.end(), e.begin(), e.end());
}

void AddModuleRecord(std::vector<uint8_t>& bytes, uint32_t serial, uint8_t first, std::array<uint8_t, 6> v) {
  std::vector<uint8_t> r(kModuleRecordSize, 0);
  r[0] = first;
  r[2] = uint8_t(serial >> 24);
  r[3] = uint8_t(serial >> 16);
  r[4] = uint8_t(serial >> 8);
  r[5] = uint8_t(serial);
  r[9] = 7;
  r[10] = 8;
  for (size_t i = 0; i < 6; ++i) r[11 + i] = v[i];
  bytes.insert(bytes.end(), r.begin(), r.end());
}

std::vector<std::string> Serials(TProductInfoList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetProductInfo(i)->SerialNumber.str());
  return out;
}

class ScanCompletion : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    M.OnLogin = [this](std::string& id, std::string& ps, TLoginType login, bool&, bool& cancelled) {
      Events.push_back("OnLogin(" + id + "," + ps + "," + std::to_string(int(login)) + ")");
      cancelled = CancelLogin;
    };
  }
  // A panel that needs a log-on of type 2.
  std::unique_ptr<TProductInfo> Panel2(uint8_t family, uint8_t id, std::array<uint8_t, 3> v) {
    auto p = Product(family, id, v, "00112233");
    NeedsPanelLogOn(*p) = 1;
    LoginType(*p) = 2;
    return p;
  }
  // Over a network through an interface module: the products behind it carry the interface flag.
  void ScanFindsASiteThroughItsInterface() {
    auto tcp = Product(0xA9, 28, {1, 0, 0}, "0000A928");
    HasInterface(*tcp) = 1;
    auto behind = Product(0xA1, 113, {3, 1, 4}, "00123456");
    ScanFinds(1, *tcp, behind.get());
    Events.clear();
  }
  bool CancelLogin = false;
};

TEST_F(ScanCompletion, AnOldPanelFirmwareIsListedWithoutAPanelLogOn) {
  ScanFinds(0, *Panel2(0xA1, 35, {1, 48, 10}));
  EXPECT_EQ(Events, (std::vector<std::string>{"OnLogin(4719,4719,2)", "OnScanSuccess"}));
  EXPECT_FALSE(Panel.CalledPrefix("Dial"));
  EXPECT_EQ(Serials(M.ProductList()), std::vector<std::string>{"00112233"});
  EXPECT_EQ(M.ComParameters().LoginName.str(), "4719");
}

TEST_F(ScanCompletion, APanelIsLoggedOnThroughThePanelBindingWithTheScansPort) {
  ScanFinds(0, *Panel2(0xA1, 35, {1, 50, 0}));
  EXPECT_EQ(Events, std::vector<std::string>{"OnLogin(4719,4719,2)"});
  ASSERT_TRUE(Panel.Called("Dial(4719,4719)"));
  EXPECT_TRUE(Panel.Called("SetExpectedPanelSerial(00112233)"));
  EXPECT_TRUE(Panel.Settings.SerialConnect);
  EXPECT_EQ(Panel.Settings.SerialPort, 5);
  EXPECT_EQ(Panel.Settings.BaudRate, 57600);
  EXPECT_EQ(Panel.Settings.PanelFailedCmdDelay, 8000);
  EXPECT_EQ(Panel.Settings.ModulesFailedCmdDelay, 2000);
  EXPECT_EQ(Panel.Settings.KeepAliveDelay, -1);

  // Over an IP module the log-on goes through a socket to the module's address.
  Panel.Calls.clear();
  M.ComParameters().Password = "secret";
  ScanFinds(2, *Panel2(0xA1, 35, {1, 50, 0}));
  EXPECT_TRUE(Panel.Called("Dial(4719,4719)"));
  EXPECT_FALSE(Panel.Settings.SerialConnect);
  EXPECT_EQ(Panel.Settings.IPAddress, "10.0.0.7");
  EXPECT_EQ(Panel.Settings.IPPort, 5);
  EXPECT_EQ(Panel.Settings.IPPassword, "secret");
  EXPECT_TRUE(Panel.Settings.IPEncrypted);
  EXPECT_EQ(Panel.Settings.PanelFailedCmdDelay, 10000);

  // A call-back through the host logs on over the pass-through channel.
  Panel.Calls.clear();
  ScanFinds(4, *Panel2(0xA1, 35, {1, 50, 0}));
  EXPECT_TRUE(Panel.Called("EXPanelLogon(4719,4719,0,0)"));
  EXPECT_FALSE(Panel.CalledPrefix("Dial"));
}

TEST_F(ScanCompletion, ARefreshScanUsesTheStoredCodesWithoutAsking) {
  M.LoginID = "1234";
  M.LoginPS = "5 78";
  ScanFinds(0, *Panel2(0xA1, 35, {1, 50, 0}), nullptr, false);
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(Panel.Called("Dial(1234,5 78)"));
  EXPECT_EQ(M.ComParameters().LoginPassword.str(), "5078");
}

TEST_F(ScanCompletion, ACancelledLogInStopsTheScan) {
  CancelLogin = true;
  ScanFinds(0, *Panel2(0xA1, 35, {1, 50, 0}));
  EXPECT_EQ(Events, (std::vector<std::string>{"OnLogin(4719,4719,2)", "OnScanStopped"}));
  EXPECT_FALSE(Panel.CalledPrefix("Dial"));
}

TEST_F(ScanCompletion, ModulesThatAreOnlyTheWayInAreNotListedOverANetwork) {
  auto tcp = Product(0xA9, 28, {1, 0, 0}, "0000A928");
  HasInterface(*tcp) = 1;
  auto behind = Product(0xA1, 113, {3, 1, 4}, "00123456");
  ScanFinds(1, *tcp, behind.get());
  EXPECT_EQ(Serials(M.ProductList()), std::vector<std::string>{"00123456"});
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanSuccess"});

  // Without a product behind it nothing is listed.
  HasInterface(*tcp) = 0;
  Events.clear();
  ScanFinds(1, *tcp);
  EXPECT_TRUE(Serials(M.ProductList()).empty());
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanSuccess"});

  // Over a serial port the module itself is listed, and its interface is not asked for.
  HasInterface(*tcp) = 1;
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  ScanFinds(0, *tcp, behind.get());
  EXPECT_EQ(Serials(M.ProductList()), std::vector<std::string>{"0000A928"});
  EXPECT_EQ(Count("UpdateScanGetInterface("), 0);
}

TEST_F(ScanCompletion, ANewerSiteControllerLosesItsInterfaceFlagAndIsListed) {
  struct Case {
    std::array<uint8_t, 3> Version;
    std::vector<std::string> Listed;
  };
  auto face = Product(0xA1, 113, {3, 1, 4}, "00FACE00");
  const std::vector<Case> cases = {
      {{1, 31, 255}, {"00FACE00"}}, {{1, 32, 0}, {"000000AD"}}, {{153, 152, 255}, {"000000AD"}},
      {{153, 153, 0}, {"00FACE00"}}};
  for (const Case& c : cases) {
    auto site = Product(0xAD, 59, c.Version, "000000AD");
    HasInterface(*site) = 1;
    ScanFinds(1, *site, face.get());
    EXPECT_EQ(Serials(M.ProductList()), c.Listed) << int(c.Version[0]) << "." << int(c.Version[1]);
  }
}

TEST_F(ScanCompletion, ASiteControllerOverASerialPortFailsWithOneHundredFive) {
  auto site = Product(0xAD, 59, {1, 0, 0}, "000000AD");
  NeedsPanelLogOn(*site) = 1;
  ScanFinds(0, *site);
  EXPECT_EQ(Failures, std::vector<uint8_t>{105});

  // Over the network the site's module list is asked for.
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  M.LoginID = "u";
  M.LoginPS = "p";
  ScanFinds(1, *site);
  EXPECT_TRUE(Logged("UpdateLogin(u,p)")) << Log();
  EXPECT_TRUE(Logged("UpdateInitiateModuleListRetreival(0,511,u,p,1)")) << Log();
}

TEST_F(ScanCompletion, ANetworkLogInAsksForTheSettingsPasswordAndLogsInThroughTheLibrary) {
  auto gprs = Product(0xA1, 113, {1, 0, 0}, "0000A300");
  NeedsPanelLogOn(*gprs) = 1;
  NeedsNetworkLogIn(*gprs) = 1;
  M.Settings.NetworkDefaultPassword = "fjord";
  ScanFinds(3, *gprs);
  EXPECT_EQ(Events, std::vector<std::string>{"OnLogin(admin,fjord,3)"});
  EXPECT_TRUE(Logged("UpdateLoginV2(admin,fjord)")) << Log();

  LoginType(*gprs) = 4;
  Events.clear();
  ScanFinds(3, *gprs);
  EXPECT_EQ(Events, std::vector<std::string>{"OnLogin(    ,    ,4)"});
  EXPECT_TRUE(Logged("UpdateLoginUnified(    ,    ,1)")) << Log();
}

TEST_F(ScanCompletion, APanelsBusModulesComeFromItsContainerAndModuleRecords) {
  Control<TFakeOstrelSetProductCode>("FakeOstrelSetProductCode")("0A0B0C0D", 0xA1, 44);
  ScanFinds(0, *Panel2(0xA1, 109, {2, 0, 0}));
  ASSERT_TRUE(Panel.Called("Dial(4719,4719)"));
  ASSERT_NE(Panel.Listener, nullptr);

  for (const char* s : {"0A0B0C0D", "0A0B0C0E", "00000000", "FFFFFFFF", "", "00112233", "11223344", "11223344"})
    AddContainerEntry(Panel.Container, s, "Keypad", 9);
  // A version record for one of them.
  Panel.Records = {0x11, 0x22, 0x33, 0x44, 0xE1, 0xE2, 0x05, 0x06, 3, 1, 4, 2, 2, 0};
  Panel.Calls.clear();
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Panel.Listener->OnValidUserCode();
  EXPECT_EQ(Serials(M.ProductList()), (std::vector<std::string>{"00112233", "0A0B0C0D", "11223344"}));
  EXPECT_TRUE(Panel.Called("TransferRecords(1000,3,8,0,8,99988)"));
  EXPECT_TRUE(Logged("UpdateEnableKeepAlive(1)"));
  TProductInfo& module = *M.ProductList().GetProductInfo(2);
  EXPECT_EQ(Kind(module), 1);
  EXPECT_EQ(ModuleByte(module, 1), 9);
  EXPECT_EQ(ModuleByte(module, 2), 2);
  EXPECT_EQ(ModuleByte(module, 3), 3);
  EXPECT_EQ(ModuleByte(module, 4), 4);
  EXPECT_EQ(ModuleByte(module, 5), 5);
  EXPECT_EQ(module.ModuleWord, 0x1234);
  EXPECT_EQ(module.ModuleText.str(), "Keypad");
  EXPECT_EQ(module.ModuleLabel.str(), "LABEL");
  EXPECT_EQ(IdentByte1(module), 5);
  EXPECT_EQ(IdentByte2(module), 6);
  EXPECT_EQ(ExtraByte1(module), 0xE1);
  EXPECT_EQ(FirstProcessor(module).VersionMajor, 3);
  EXPECT_EQ(FirstProcessor(module).Version2Minor, 2);
  EXPECT_TRUE(Events.size() == 1) << "no success before the module records";

  Panel.Records.clear();
  AddModuleRecord(Panel.Records, 0x55667788, 0x21, {1, 2, 3, 4, 5, 6});
  AddModuleRecord(Panel.Records, 0, 0x22, {});
  AddModuleRecord(Panel.Records, 0xFFFFFFFF, 0x23, {});
  Panel.Records.push_back(0x99);  // a piece shorter than a record
  Panel.Calls.clear();
  Panel.Listener->OnTransferRecordsCompleted(1000, false);
  EXPECT_EQ(Serials(M.ProductList()), (std::vector<std::string>{"00112233", "0A0B0C0D", "11223344", "55667788"}));
  TProductInfo& record = *M.ProductList().GetProductInfo(3);
  EXPECT_EQ(Kind(record), 2);
  EXPECT_EQ(BusRecordByte(record), 0x21);
  EXPECT_EQ(IdentByte1(record), 7);
  EXPECT_EQ(ModuleByte(record, 2), 1);
  EXPECT_EQ(FirstProcessor(record).VersionBuild, 3);
  EXPECT_EQ(FirstProcessor(record).Version2Build, 6);
  EXPECT_EQ(Events.back(), "OnScanSuccess");
  EXPECT_TRUE(Panel.Called("Disconnect"));
}

TEST_F(ScanCompletion, AFailedRecordsTransferEndsTheScanAsFailed) {
  ScanFinds(0, *Panel2(0xAE, 83, {1, 0, 0}));
  Panel.Listener->OnValidUserCode();
  ASSERT_TRUE(Panel.Called("TransferRecords(1000,3,8,0,8,99988)"));
  Panel.Listener->OnTransferRecordsCompleted(999, true);  // not ours
  Panel.Listener->OnTransferRecordsCompleted(1000, true);
  EXPECT_EQ(Events, (std::vector<std::string>{"OnLogin(4719,4719,2)", "OnScanFailure"}));
}

TEST_F(ScanCompletion, APanelLogOnIsFinishedByFirmwareVersion) {
  struct Case {
    uint8_t Family, Id;
    std::array<uint8_t, 3> Version;
    bool Records;
  };
  const std::vector<Case> cases = {
      {0xA1, 34, {1, 47, 255}, false}, {0xA1, 34, {1, 48, 0}, true}, {0xA1, 0, {9, 0, 0}, false},
      {0xA5, 36, {2, 255, 255}, false}, {0xA4, 119, {3, 0, 0}, true}, {0xAB, 49, {1, 0, 0}, false},
      {0xAB, 49, {2, 0, 0}, true},      {0xAB, 50, {1, 0, 0}, true},  {0xB1, 85, {9, 0, 0}, false},
  };
  for (const Case& c : cases) {
    ScanFinds(0, *Panel2(c.Family, c.Id, c.Version));
    Events.clear();
    Panel.Calls.clear();
    Panel.Listener->OnValidUserCode();
    EXPECT_EQ(Panel.CalledPrefix("TransferRecords"), c.Records) << std::hex << int(c.Family) << " " << int(c.Id);
    EXPECT_EQ(Events.size(), c.Records ? 0u : 1u);
  }
}

TEST_F(ScanCompletion, ARefusedPanelLogOnMapsTheRefusalCode) {
  const std::vector<std::pair<int32_t, uint8_t>> table = {{1, 44}, {2, 45}, {4, 45}, {5, 154}, {7, 7}};
  bool cancelEnabled = false;
  M.Host.EnableProgressCancel = [&](bool on) { cancelEnabled = on; };
  for (const auto& [code, failure] : table) {
    Failures.clear();
    Panel.Calls.clear();
    cancelEnabled = false;
    Panel.Listener->OnInvalidUserCode(code);
    EXPECT_EQ(Failures, std::vector<uint8_t>{failure}) << code;
    EXPECT_EQ(Panel.Calls.back(), "Disconnect");
    EXPECT_TRUE(cancelEnabled);
  }
}

TEST_F(ScanCompletion, TheModuleListsEndListsTheScanAsANetworkResult) {
  const ostrel::TScanResult* seen = nullptr;
  uint8_t medium = 0;
  M.OnScanSuccess = [&](const ostrel::TScanResult& r) {
    seen = &r;
    medium = r.Spare;
  };
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Notify({{6626, 0, 0, 1}});
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(medium, 5);
  EXPECT_TRUE(Logged("UpdateLogout()"));
  EXPECT_TRUE(Logged("UpdateCloseConnectionCN(0)"));
  EXPECT_TRUE(Logged("UpdateStop()"));
}

// A module list entry as the library reports it.
ostrel::TCNModuleInfo NetworkModule(std::array<uint8_t, 4> serial, uint16_t flags2, uint8_t firstVersion = 1) {
  ostrel::TCNModuleInfo m;
  for (size_t i = 0; i < 4; ++i) m.Identity[4 + i] = serial[i];
  m.RecordNumber = 3;
  m.ModuleData = {7, 8, firstVersion, 2, 3, 4, 5, 6, 9, 10, 11};
  m.Flags = 0x3FFFF;
  m.Flags2 = flags2;
  m.Flags3 = 3;
  return m;
}

TEST_F(ScanCompletion, TheSitesPresentModulesAreListedFromTheModuleList) {
  ScanFindsASiteThroughItsInterface();

  const std::vector<ostrel::TCNModuleInfo> entries = {
      NetworkModule({0xDE, 0xAD, 0xBE, 0xEF}, 0x103),  // present, a second kind, on the access bus
      NetworkModule({0x01, 0x02, 0x03, 0x04}, 0x001),  // present
      NetworkModule({0x05, 0x06, 0x07, 0x08}, 0x102),  // not present
      NetworkModule({0x00, 0x12, 0x34, 0x56}, 0x001),  // already listed
  };
  auto setList = Control<TFakeOstrelSetModuleList>("FakeOstrelSetModuleList");
  setList(entries.data(), int32_t(entries.size()));
  Control<TFakeOstrelSetKeepSecondProcessor>("FakeOstrelSetKeepSecondProcessor")("DEADBEEF");
  uint8_t medium = 0;
  M.OnScanSuccess = [&](const ostrel::TScanResult& r) {
    Events.push_back("OnScanSuccess");
    medium = r.Spare;
  };
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Notify({{6625, 0, 0, 1}});
  setList(nullptr, 0);

  EXPECT_EQ(Serials(M.ProductList()), (std::vector<std::string>{"00123456", "DEADBEEF", "01020304"}));
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanSuccess"});
  EXPECT_EQ(medium, 5);
  EXPECT_EQ(Count("UpdateGetModuleList("), 1);
  EXPECT_EQ(Count("UpdateGetProductInfo("), 3);  // the duplicate is asked for too, then left out
  const std::string log = Log();
  EXPECT_LT(log.find("UpdateCloseConnectionCN(0)"), log.find("UpdateGetModuleList("));
  EXPECT_LT(log.find("UpdateGetModuleList("), log.find("UpdateStop()"));

  TProductInfo& access = *M.ProductList().GetProductInfo(1);
  EXPECT_EQ(Kind(access), 1);
  EXPECT_EQ(ModuleByte(access, 2), 1);
  EXPECT_EQ(IdentByte1(access), 7);
  EXPECT_EQ(IdentByte2(access), 8);
  const ostrel::TProcessorInfo& first = FirstProcessor(access);
  EXPECT_EQ(std::vector<uint8_t>({first.VersionMajor, first.VersionMinor, first.VersionBuild, first.Version2Major,
                                  first.Version2Minor, first.Version2Build}),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(access.Processors.Count(), 2);  // the library said to keep it
  const ostrel::TProcessorInfo& second = *access.Processors.GetProcessorInfo(1);
  EXPECT_EQ(std::vector<uint8_t>({second.VersionMajor, second.VersionMinor, second.VersionBuild}),
            (std::vector<uint8_t>{9, 10, 11}));
  EXPECT_EQ(OnAccessBus(access), 1);
  EXPECT_EQ(access.BusKind, kBusAccess);
  EXPECT_EQ(access.BusName.str(), "Bus Access");
  EXPECT_EQ(ExtraByte1(access), 2);
  EXPECT_EQ(ExtraByte2(access), 0);
  EXPECT_EQ(HasInterface(access), 1);

  TProductInfo& halvard = *M.ProductList().GetProductInfo(2);
  EXPECT_EQ(halvard.Processors.Count(), 1);  // the second processor entry is dropped
  EXPECT_EQ(OnAccessBus(halvard), 0);
  EXPECT_EQ(halvard.BusKind, kBusHalvard);
  EXPECT_EQ(halvard.BusName.str(), "Bus Halvard");
  EXPECT_EQ(ExtraByte1(halvard), 0);
}

TEST_F(ScanCompletion, AnEmptyModuleListAddsNothingAndAFailedOneIsNotAskedFor) {
  ScanFindsASiteThroughItsInterface();
  Notify({{6625, 0, 0, 1}});
  EXPECT_EQ(Serials(M.ProductList()), std::vector<std::string>{"00123456"});
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanSuccess"});

  const ostrel::TCNModuleInfo entry = NetworkModule({0x01, 0x02, 0x03, 0x05}, 0x001);
  auto setList = Control<TFakeOstrelSetModuleList>("FakeOstrelSetModuleList");
  setList(&entry, 1);
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Notify({{6626, 0, 0, 1}});
  setList(nullptr, 0);
  EXPECT_EQ(Count("UpdateGetModuleList("), 0);
  EXPECT_EQ(Serials(M.ProductList()), std::vector<std::string>{"00123456"});
}

TEST(ModuleRecords, ModuleListEntriesAreLaidOutAsTheDecoderReadsThem) {
  ostrel::TCNModuleList list;
  auto info = std::make_unique<ostrel::TCNModuleInfo>(NetworkModule({0xDE, 0xAD, 0xBE, 0xEF}, 0x102, 0x42));
  list.Add(std::move(info));
  list.Add(std::make_unique<ostrel::TCNModuleInfo>(NetworkModule({0x0A, 0x0B, 0x0C, 0x0D}, 0x001)));
  const std::vector<uint8_t> bytes = NetworkModuleEntries(list);
  ASSERT_EQ(bytes.size(), 2 * kNetworkModuleEntrySize);
  const std::vector<TNetworkModule> modules = DecodeNetworkModules(bytes, kNetworkModuleEntrySize);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].Serial, "DEADBEEF");
  EXPECT_EQ(modules[0].Ident1, 7);
  EXPECT_EQ(modules[0].Ident2, 8);
  EXPECT_EQ(modules[0].Versions, (std::array<uint8_t, 6>{0x42, 2, 3, 4, 5, 6}));
  EXPECT_EQ(modules[0].SecondVersion, (std::array<uint8_t, 3>{9, 10, 11}));
  EXPECT_FALSE(modules[0].Present);
  EXPECT_TRUE(modules[0].SecondKind);
  EXPECT_TRUE(modules[0].OnAccessBus);
  EXPECT_EQ(modules[1].Serial, "0A0B0C0D");
  EXPECT_TRUE(modules[1].Present);
  EXPECT_FALSE(modules[1].SecondKind);
  EXPECT_FALSE(modules[1].OnAccessBus);
}

TEST(ModuleRecords, DecodersReadWholeRecordsOnly) {
  std::vector<uint8_t> bytes(kContainerEntrySize * 2 - 1, 0);
  bytes[1] = 200;  // a length beyond the field is cut at the field
  EXPECT_EQ(DecodeSerialContainer(bytes, 255).size(), 1u);
  EXPECT_EQ(DecodeSerialContainer(bytes, 255)[0].Serial.size(), 8u);
  EXPECT_EQ(DecodeSerialContainer(bytes, 0).size(), 0u);
  EXPECT_EQ(DecodeVersionRecords(std::vector<uint8_t>(27)).size(), 1u);
  EXPECT_EQ(DecodeModuleRecords(std::vector<uint8_t>(16)).size(), 0u);
  EXPECT_EQ(DecodeNetworkModules(std::vector<uint8_t>(66), 32).size(), 0u);

  std::vector<uint8_t> entry(kNetworkModuleMinSize, 0);
  entry[8] = 0xDE;
  entry[9] = 0xAD;
  entry[10] = 0xBE;
  entry[11] = 0xEF;
  entry[24] = 9;
  entry[31] = 3;
  entry[32] = 1;
  const std::vector<TNetworkModule> modules = DecodeNetworkModules(entry, entry.size());
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].Serial, "DEADBEEF");
  EXPECT_TRUE(modules[0].Present);
  EXPECT_TRUE(modules[0].SecondKind);
  EXPECT_TRUE(modules[0].OnAccessBus);
  EXPECT_EQ(modules[0].SecondVersion[0], 9);
}

}  // namespace
}  // namespace kestrel::test
