// Default-value programming over the serial connection to the panel-memory
// simulator (KLX upload protocol) on a pseudo-terminal.
#include "ostrel/programming/defaultprog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "boot_harness.h"
#include "ostrel/firmware/area.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/debug.h"
#include "sim/panel_memory.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

constexpr int kCom = 66;
constexpr uint32_t kVersionLocation = 0x0100;

struct Record {
  uint32_t address;
  uint8_t value;
  uint8_t mask;
};

class DefaultValues : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    params.LoginPassword = "1234";
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    FConn = FManager.Current();
    ASSERT_TRUE(FConn);
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    Product.FConnection = FConn.get();
    Product.FConnectKind = 0;
    // The installed version 3.1.0 at the version location.
    FPanel.Memory[kVersionLocation] = 3;
    FPanel.Memory[kVersionLocation + 1] = 1;
    FPanel.Memory[kVersionLocation + 2] = 0;
    FDevice.OnMatch([this](const sim::Bytes& in) {
      return FTQLW ? sim::TPanelMemoryDevice::MatchTQLW(in) : sim::TPanelMemoryDevice::Match(in);
    }).Reply([this](const sim::Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      return FTQLW ? FPanel.HandleTQLW(request) : FPanel.Handle(request);
    });
    FDevice.Start(FPty);
  }
  void TearDown() override {
    FDevice.Stop();
    Product.FConnection = nullptr;
    FConn.reset();
    FManager.CloseConnection(true, 10000);
    platform::SetDebugSink(FOldSink);
  }

  // A default-value part whose one table (for 3.0.0 to 3.255.255) holds the
  // fragments, and a table for other versions that must never be written.
  void AddTable(const std::vector<std::vector<Record>>& fragments) {
    auto part = std::make_unique<TProcessor>();
    part->Clear();
    auto area = std::make_unique<TAreaDefault>();
    area->Defaults.VersionLocation = kVersionLocation;
    auto other = std::make_unique<TDefaultVersion>();
    other->MinVersion.SetValue(1, 0, 0);
    other->MaxVersion.SetValue(2, 255, 255);
    auto wrong = std::make_unique<TDefaultFragment>();
    for (uint32_t i = 0; i < 4; ++i) wrong->Add(Item({0x2000 + i, 0xEE, 0xFF}));
    other->Add(std::move(wrong));
    area->Defaults.Add(std::move(other));
    auto entry = std::make_unique<TDefaultVersion>();
    entry->MinVersion.SetValue(3, 0, 0);
    entry->MaxVersion.SetValue(3, 255, 255);
    for (const auto& records : fragments) {
      auto fragment = std::make_unique<TDefaultFragment>();
      for (const Record& r : records) fragment->Add(Item(r));
      entry->Add(std::move(fragment));
    }
    area->Defaults.Add(std::move(entry));
    FArea = area.get();
    part->Add(std::move(area));
    Product.FParts.Add(std::move(part));
  }
  static std::unique_ptr<TDefaultItem> Item(const Record& r) {
    auto item = std::make_unique<TDefaultItem>();
    item->Address = static_cast<int32_t>(r.address);
    item->Value = r.value;
    item->Mask = r.mask;
    return item;
  }
  static std::vector<Record> Run(uint32_t start, int count, uint8_t mask = 0xFF) {
    std::vector<Record> records;
    for (int i = 0; i < count; ++i) records.push_back({start + uint32_t(i), uint8_t(0x40 + i), mask});
    return records;
  }
  // The steps up to the writes, as the product calls them for one pass.
  void Prepare(TDefaultProg& prog) {
    ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
    ASSERT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
    ASSERT_EQ(prog.ValidateFormat(0, 0, 0, 0), resSuccess);
  }
  std::vector<std::pair<uint32_t, sim::Bytes>> Writes() {
    std::lock_guard<std::mutex> g(FLock);
    return FPanel.Writes;
  }

  std::atomic<bool> FTQLW{false};
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TPanelMemoryDevice FPanel;
  TConnectionManager FManager;
  TConnectionRef FConn;
  test::TTestProduct Product;
  TAreaDefault* FArea = nullptr;
  platform::TDebugSink FOldSink;
};

TEST_F(DefaultValues, AFragmentOf130RecordsGoesAsBlocksOf64And64And2) {
  AddTable({Run(0x0400, 130)});
  TDefaultProg prog(Product);
  Prepare(prog);
  EXPECT_EQ(Product.Detections, 1);
  EXPECT_EQ(prog.FPravik->FVersionBytes, (std::array<uint8_t, 3>{3, 1, 0}));
  EXPECT_EQ(Product.State().FTotal, 3);
  ASSERT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].first, 0x0400u);
  EXPECT_EQ(writes[0].second.size(), 64u);
  EXPECT_EQ(writes[1].first, 0x0440u);
  EXPECT_EQ(writes[1].second.size(), 64u);
  EXPECT_EQ(writes[2].first, 0x0480u);
  EXPECT_EQ(writes[2].second.size(), 2u);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FPanel.Reads, 1);  // the version only: no mask asked for a read
  for (int i = 0; i < 130; ++i) ASSERT_EQ(FPanel.Memory[0x0400 + uint32_t(i)], uint8_t(0x40 + i)) << i;
  EXPECT_EQ(FPanel.Memory[0x2000], uint8_t(0x2000 * 7 + 3));  // the other version's table is not written
  EXPECT_EQ(FPanel.BadFrames, 0);
}

TEST_F(DefaultValues, AMaskChangesOnlyTheMaskedBits) {
  std::vector<Record> records = Run(0x0800, 8);
  records[3] = {0x0803, 0x05, 0x0F};
  AddTable({records});
  uint8_t before = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    FPanel.Memory[0x0803] = 0xA7;
    before = FPanel.Memory[0x0803];
  }
  TDefaultProg prog(Product);
  Prepare(prog);
  ASSERT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FPanel.Reads, 2);  // the version, then the block of the masked record
  EXPECT_EQ(FPanel.Memory[0x0803], uint8_t((before & 0xF0) | 0x05));
  EXPECT_EQ(FPanel.Memory[0x0802], 0x42);
}

TEST_F(DefaultValues, AWritePastTheMemoryLimitGivesThree) {
  struct Row {
    const char* what;
    uint32_t start;
  };
  const Row rows[] = {
      {"past the uploader's address range", 0x3FFF0},
      {"past the panel's memory", 0xFFF8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Product.FParts.Clear();
    AddTable({Run(row.start, 32)});
    TDefaultProg prog(Product);
    Prepare(prog);
    const size_t writesBefore = Writes().size();
    EXPECT_EQ(prog.Programming(0, 0, 0, 0), resFailure);
    EXPECT_EQ(Writes().size(), writesBefore);
    prog.Finish();
  }
}

TEST_F(DefaultValues, ASecondPassAfterAFailedFirstWritesTheSameBytes) {
  AddTable({Run(0x0400, 130), Run(0x1000, 10)});
  {
    std::lock_guard<std::mutex> g(FLock);
    FPanel.RefuseWrite = 2;  // the third block
  }
  TDefaultProg prog(Product);
  Prepare(prog);
  EXPECT_EQ(prog.Programming(0, 0, 0, 0), resFailure);
  const auto first = Writes();
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
  auto all = Writes();
  const std::vector<std::pair<uint32_t, sim::Bytes>> second(all.begin() + 2, all.end());
  ASSERT_EQ(second.size(), 4u);  // 64, 64, 2 and the 10 of the second fragment
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(second[2].second.size(), 2u);
  EXPECT_EQ(second[3].first, 0x1000u);
  // The area's own table is as the update file gave it.
  EXPECT_EQ(FArea->Defaults.GetVersion(1)->GetFragment(0)->Count(), 130);
  EXPECT_EQ(FArea->Defaults.GetVersion(1)->Count(), 2);
}

// The KLX uploader's address limit: the last byte of a transfer may be 0x3FFFF.
TEST_F(DefaultValues, TheKLXLimitRefusesBeforeSending) {
  TPravikKLX klx(Product);
  klx.FPcPassword = 0x1234;
  ASSERT_EQ(klx.Connect(), resSuccess);
  ASSERT_EQ(klx.Login(), resSuccess);
  std::vector<uint8_t> data(64);
  EXPECT_EQ(klx.ReadMemory(data.data(), 0x3FFC1, 64), resFailure);
  EXPECT_EQ(klx.ReadMemory(data.data(), 0x0000, 65), resFailure);  // above the block size
  EXPECT_EQ(FDevice.Exchanges(), 2);                                // connect, log-in, nothing more
  EXPECT_EQ(klx.ReadMemory(data.data(), 0x3FFC0, 64), resFailure);  // sent; past this panel's 64 KB
  EXPECT_EQ(FDevice.Exchanges(), 3);
  ASSERT_EQ(klx.ReadMemory(data.data(), 0x0010, 64), resSuccess);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(data[i], uint8_t((0x10 + i) * 7 + 3)) << i;
}

// The TQ/LW uploader writes whole 32-byte blocks: a shorter write reads the
// block first and sends it back with only its own bytes changed.
TEST_F(DefaultValues, TheTQLWUploaderWritesWholeBlocks) {
  FTQLW = true;
  TPravikTQLW tqlw(Product);
  tqlw.FPcPassword = 0x1234;
  ASSERT_EQ(tqlw.Connect(), resSuccess);
  EXPECT_EQ(tqlw.FVersionBytes, (std::array<uint8_t, 3>{3, 1, 0}));
  ASSERT_EQ(tqlw.Login(), resSuccess);
  std::vector<uint8_t> before(32);
  {
    std::lock_guard<std::mutex> g(FLock);
    std::copy(FPanel.Memory.begin() + 0x0100, FPanel.Memory.begin() + 0x0120, before.begin());
  }
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(tqlw.WriteMemory(five, 0x0100, 5), resSuccess);
  EXPECT_EQ(tqlw.WriteMemory(five, 0x8000, 5), resFailure);  // past 0x7FFF: refused
  EXPECT_EQ(tqlw.ReadMemory(before.data(), 0x0000, 33), resFailure);
  ASSERT_EQ(tqlw.Disconnect(), resSuccess);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FPanel.Reads, 1);
  ASSERT_EQ(FPanel.Writes.size(), 1u);
  const sim::Bytes& sent = FPanel.Writes[0].second;
  ASSERT_EQ(sent.size(), 32u);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(sent[i], i < 5 ? five[i] : before[i]) << i;
  EXPECT_EQ(FPanel.BadFrames, 0);
}

TEST_F(DefaultValues, NoTableForTheInstalledVersionWritesNothing) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FPanel.Memory[kVersionLocation] = 9;
  }
  AddTable({Run(0x0400, 4)});
  TDefaultProg prog(Product);
  ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  ASSERT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(prog.FTableIndex, -1);
  EXPECT_EQ(Product.State().FSkipSteps, 1);
  EXPECT_EQ(prog.ValidateFormat(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
  EXPECT_TRUE(Writes().empty());
}

// The log-in rule: the default code is tried first when the parameters ask
// for it, and neither it nor anything else built in lands in the user's
// parameters; a wrong code asks the host until it gives the right one.
TEST_F(DefaultValues, TheLoginLoopAsksTheHostAndKeepsTheUsersCodes) {
  AddTable({Run(0x0400, 4)});
  TComParameters& p = FConn->FParameters;
  p.AskHostForCodes = 1;
  p.UseDefaultCodes = 1;
  p.LoginName = "7";
  p.LoginPassword = "1111";
  int answers = 0;
  Product.HostAnswer = [&]() -> uint8_t {
    ++answers;
    p.LoginPassword = answers == 1 ? "2222" : "1234";
    return resSuccess;
  };
  TDefaultProg prog(Product);
  ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
  EXPECT_EQ(Product.HostLoginQuestions, 2);
  {
    std::lock_guard<std::mutex> g(FLock);
    const std::vector<uint16_t> expected = {0x5283, 0x2222, 0x1234};
    EXPECT_EQ(FPanel.Passwords, expected);
  }
  EXPECT_EQ(p.LoginPassword.str(), "1234");  // the host's, never a built-in one
  EXPECT_EQ(p.LoginName.str(), "7");
  EXPECT_EQ(p.UseDefaultCodes, 0);
  // Later log-ins use the codes that worked.
  ASSERT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
  ASSERT_EQ(prog.ValidateFormat(0, 0, 0, 0), resSuccess);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FPanel.Passwords.back(), 0x1234);
}

TEST_F(DefaultValues, CancelledOrStoppedHostQuestionEndsWithSix) {
  AddTable({Run(0x0400, 4)});
  FConn->FParameters.LoginPassword = "";
  FConn->FParameters.LoginName = "";
  Product.HostAnswer = [] { return resStopped; };
  TDefaultProg prog(Product);
  EXPECT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resStopped);
  EXPECT_EQ(Product.HostLoginQuestions, 1);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_TRUE(FPanel.Passwords.empty());
}

}  // namespace
}  // namespace ostrel

#include "sim/module_memory.h"

namespace ostrel {
namespace {

constexpr int kModuleCom = 68;

// The bus-module procedure over the serial connection to a module's memory.
class ModuleDefaultValues : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kModuleCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    params.LoginPassword = "4321";
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    FConn = FManager.Current();
    ASSERT_TRUE(FConn);
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    Product.FConnection = FConn.get();
    FDevice.OnMatch(&sim::TModuleMemoryDevice::Match).Reply([this](const sim::Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      return FModule.Handle(request);
    });
    FDevice.Start(FPty);
    // One default-value area (0x0000-0x0FFF) whose table, for any version,
    // holds 130 records from 0x0100 and a masked one at 0x0800.
    auto part = std::make_unique<TProcessor>();
    part->Clear();
    part->FPartType = 0x21;
    auto area = std::make_unique<TAreaDefault>();
    area->StartAddress = 0;
    area->EndAddress = 0x0FFF;
    auto entry = std::make_unique<TDefaultVersion>();
    entry->MinVersion.SetValue(0, 0, 0);
    entry->MaxVersion.SetValue(255, 255, 255);
    auto run = std::make_unique<TDefaultFragment>();
    for (int i = 0; i < 130; ++i) {
      auto item = std::make_unique<TDefaultItem>();
      item->Address = 0x0100 + i;
      item->Value = uint8_t(0x30 + i);
      item->Mask = 0xFF;
      run->Add(std::move(item));
    }
    entry->Add(std::move(run));
    auto masked = std::make_unique<TDefaultFragment>();
    auto item = std::make_unique<TDefaultItem>();
    item->Address = 0x0800;
    item->Value = 0x60;
    item->Mask = 0xF0;
    masked->Add(std::move(item));
    entry->Add(std::move(masked));
    area->Defaults.Add(std::move(entry));
    part->Add(std::move(area));
    Product.FParts.Add(std::move(part));
  }
  void TearDown() override {
    FDevice.Stop();
    Product.FConnection = nullptr;
    FConn.reset();
    FManager.CloseConnection(true, 10000);
    platform::SetDebugSink(FOldSink);
  }

  std::mutex FLock;
  sim::TPtyPort FPty{kModuleCom};
  sim::TScriptedDevice FDevice;
  sim::TModuleMemoryDevice FModule;
  TConnectionManager FManager;
  TConnectionRef FConn;
  test::TTestProduct Product;
  platform::TDebugSink FOldSink;
};

// The transfers are as large as the module's packet size from its enter
// reply, whatever its baud index says (0 included).
TEST_F(ModuleDefaultValues, TransfersFollowThePacketSizeOfTheEnterReply) {
  struct Row {
    uint8_t baudIndex, packetCode;
    std::vector<size_t> runBlocks;
  };
  const Row rows[] = {
      {0, 3, {64, 64, 2}},
      {4, 0, {16, 16, 16, 16, 16, 16, 16, 16, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.packetCode));
    {
      std::lock_guard<std::mutex> g(FLock);
      FModule.BaudIndex = row.baudIndex;
      FModule.PacketCode = row.packetCode;
      FModule.Writes.clear();
      FModule.Enters = 0;
      FModule.Memory[0x0800] = 0x0C;
    }
    Product.State().FBaudIndex = 0;
    TModuleDefaultProg prog(Product);
    ASSERT_EQ(prog.EnterProgramming(0, 0, 0, 0), resSuccess);
    EXPECT_EQ(Product.FInfos.Items(0)->ReplyValid, 1);
    EXPECT_EQ(Product.FInfos.Items(0)->ReplyByte, 0x5A);
    ASSERT_EQ(prog.ValidateEnterProgramming(0, 0, 0, 0), resSuccess);
    ASSERT_EQ(prog.Format(0, 0, 0, 0), resSuccess);
    ASSERT_EQ(prog.ValidateFormat(0, 0, 0, 0), resSuccess);
    EXPECT_EQ(prog.FPravik->FBlockSize, (row.packetCode + 1) * 16);
    EXPECT_EQ(Product.State().FTotal, int32_t(row.runBlocks.size()) + 1);
    ASSERT_EQ(prog.Programming(0, 0, 0, 0), resSuccess);
    ASSERT_EQ(prog.ValidateProgramming(0, 0, 0, 0), resSuccess);
    ASSERT_EQ(prog.ExitProgramming(0, 0, 0, 0), resSuccess);
    std::lock_guard<std::mutex> g(FLock);
    ASSERT_EQ(FModule.Writes.size(), row.runBlocks.size() + 1);
    for (size_t i = 0; i < row.runBlocks.size(); ++i) EXPECT_EQ(FModule.Writes[i].second.size(), row.runBlocks[i]) << i;
    for (int i = 0; i < 130; ++i) ASSERT_EQ(FModule.Memory[0x0100 + uint32_t(i)], uint8_t(0x30 + i)) << i;
    EXPECT_EQ(FModule.Memory[0x0800], 0x6C);  // only the high four bits changed
    EXPECT_EQ(FModule.Enters, 2);             // enter, and again at format
  }
  EXPECT_EQ(FConn->FParameters.LoginPassword.str(), "4321");  // the user's code stays
}

TEST_F(ModuleDefaultValues, ARefusedEnterGives34AndTheModuleCodeStaysLocal) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FModule.EnterStatus = 3;
  }
  TModuleDefaultProg prog(Product);
  EXPECT_EQ(prog.EnterProgramming(0, 0, 0, 0), 34);
  // The module uploader's fixed code never reaches the connection's parameters.
  EXPECT_EQ(prog.FPravik->Connect(), resSuccess);
  EXPECT_EQ(prog.FPravik->FPcPassword, 0x5283);
  EXPECT_EQ(FConn->FParameters.LoginPassword.str(), "4321");
}

}  // namespace
}  // namespace ostrel
