#include "ostrel/firmware/com.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ostrel/firmware/systemport.h"
#include "ostrel/firmware/test_util.h"
#include "platform/serial.h"
#include "sim/portmap.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

// COM numbers of this file's simulated ports.
constexpr int kFree = 201;
constexpr int kBusy = 202;
constexpr int kMappedMissing = 203;
constexpr int kUnmapped = 204;

TEST(BaudTable, RatesAndIndexes) {
  EXPECT_EQ(GetBaudCount(), 8);
  const int32_t rates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(GetBaudRate(i), rates[i]);
    EXPECT_EQ(GetBaudRateIndex(rates[i]), i);
  }
  EXPECT_EQ(GetBaudRate(8), -1);
  EXPECT_EQ(GetBaudRate(-1), -1);
  EXPECT_EQ(GetBaudRateIndex(57600), 3);
  EXPECT_EQ(GetBaudRateIndex(14400), -1);
}

struct BaudListCase {
  int32_t start;
  TBaudList list;
  int32_t after;
};

TEST(BaudTable, BuildBaudList) {
  const BaudListCase cases[] = {
      {0, {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}, 0},
      {6, {460800, 921600, 9600, 19200, 38400, 57600, 115200, 230400}, 6},
      {7, {921600, 9600, 19200, 38400, 57600, 115200, 230400, 460800}, 7},
      // No index yet: one entry without a rate, then the table from its start.
      {-1, {-1, 9600, 19200, 38400, 57600, 115200, 230400, 460800}, 7},
  };
  for (const auto& c : cases) {
    TBaudList list{1, 2, 3};
    int32_t index = c.start;
    BuildBaudList(list, index);
    EXPECT_EQ(list, c.list) << c.start;
    EXPECT_EQ(index, c.after) << c.start;
  }
}

class ComPorts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sFree = new sim::TPtyPort(kFree);
    sBusyDevice = new sim::TPtyPort(kBusy);
    sim::TPortMap::Instance().Add(kMappedMissing, "/dev/ostrel-no-such-port");
    sHolder = new platform::TBlockSerial();
    sHolder->Connect(sBusyDevice->ComName());
  }
  static void TearDownTestSuite() {
    delete sHolder;
    delete sBusyDevice;
    delete sFree;
    sim::TPortMap::Instance().Remove(kMappedMissing);
  }
  static sim::TPtyPort* sFree;
  static sim::TPtyPort* sBusyDevice;
  static platform::TBlockSerial* sHolder;
};
sim::TPtyPort* ComPorts::sFree = nullptr;
sim::TPtyPort* ComPorts::sBusyDevice = nullptr;
platform::TBlockSerial* ComPorts::sHolder = nullptr;

TEST_F(ComPorts, ProbeGivesAbsentBusyFree) {
  ASSERT_TRUE(sHolder->InstanceActive());
  EXPECT_EQ(ProbeComPort(kUnmapped), psAbsent);
  EXPECT_EQ(ProbeComPort(kMappedMissing), psAbsent);
  EXPECT_EQ(ProbeComPort(kBusy), psInUse);
  EXPECT_EQ(ProbeComPort(kFree), psFree);
  EXPECT_EQ(ProbeComPort(0), psAbsent);
  EXPECT_EQ(ProbeComPort(-3), psAbsent);
  EXPECT_EQ(ProbeComPort(257), psAbsent);
  // The probe closes again: the free port can be opened afterwards.
  platform::TBlockSerial port;
  port.Connect(sFree->ComName());
  EXPECT_TRUE(port.InstanceActive());
}

TEST_F(ComPorts, FindComPortsKeepsOnlyFreePortsAscending) {
  TPortList list{99};
  const int32_t count = FindComPorts(list);
  EXPECT_EQ(count, static_cast<int32_t>(list.size()));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_NE(std::find(list.begin(), list.end(), kFree), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), kBusy), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), kMappedMissing), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), 99), list.end());
}

TEST_F(ComPorts, LibraryPortList) {
  const int32_t count = FindPorts();
  EXPECT_EQ(GetPortCount(), count);
  ASSERT_GE(count, 1);
  const int32_t index = GetPortIndex(kFree);
  ASSERT_GE(index, 0);
  EXPECT_EQ(GetPortNumber(index), kFree);
  EXPECT_EQ(GetPortIndex(kBusy), -1);
  EXPECT_EQ(GetPortNumber(-1), -1);
  EXPECT_EQ(GetPortNumber(count), -1);
}

TEST_F(ComPorts, SystemPortTable) {
  TSystemPort ports(0, true);
  EXPECT_EQ(ports.GetPortInfo(0).Name.str(), "Automatic");
  EXPECT_EQ(ports.GetPortInfo(0).State, psAbsent);
  EXPECT_EQ(ports.GetPortInfo(kFree).State, psFree);
  EXPECT_EQ(ports.GetPortInfo(kBusy).State, psInUse);
  EXPECT_EQ(ports.GetPortInfo(kMappedMissing).State, psAbsent);
  EXPECT_EQ(ports.GetPortInfo(kUnmapped).State, psAbsent);
  // In use still counts as present; absent ports do not.
  EXPECT_GE(ports.IndexOfPort(kFree), 0);
  EXPECT_GE(ports.IndexOfPort(kBusy), 0);
  EXPECT_EQ(ports.IndexOfPort(kMappedMissing), -1);
  EXPECT_EQ(ports.PresentCount(), static_cast<int32_t>(ports.Present().size()));
  EXPECT_EQ(ports.GetPresentPort(ports.IndexOfPort(kBusy)), kBusy);
  // A friendly name of the system names the port; a port without one is "COMn".
  EXPECT_EQ(ComNumberOfFriendlyName(ports.GetPortInfo(kFree).Name), kFree);
  EXPECT_EQ(ports.GetPortInfo(kUnmapped).Name.str(), "COM204");
  EXPECT_EQ(ports.GetPortInfo(kUnmapped).Number, kUnmapped);
}

TEST_F(ComPorts, SystemPortWithoutRefreshAndAssign) {
  TSystemPort empty(7, false);
  EXPECT_EQ(empty.PresentCount(), 0);
  EXPECT_EQ(empty.GetPortInfo(kFree).State, psAbsent);
  EXPECT_EQ(empty.GetPortInfo(256).Number, 256);
  TSystemPort full(0, true);
  empty.Assign(full);
  EXPECT_EQ(empty.OwnerWindow(), 0);
  EXPECT_EQ(empty.PresentCount(), full.PresentCount());
  EXPECT_EQ(empty.Present(), full.Present());
  EXPECT_EQ(empty.GetPortInfo(kBusy).State, psInUse);
  EXPECT_EQ(empty.GetPortInfo(kFree).Name, full.GetPortInfo(kFree).Name);
}

TEST(SystemPort, IndexErrors) {
  TSystemPort ports(0, false);
  EXPECT_EQ(test::MessageOf([&] { ports.GetPortInfo(257); }), "TSystemPort index out of bounds");
  EXPECT_EQ(test::MessageOf([&] { ports.GetPortInfo(-1); }), "TSystemPort index out of bounds");
  EXPECT_EQ(test::MessageOf([&] { ports.GetPresentPort(0); }), "TSystemPort index out of bounds");
  EXPECT_EQ(ports.IndexOfPort(1), -1);
}

TEST(SystemPort, FriendlyNames) {
  const std::pair<std::string, int32_t> cases[] = {
      {"USB Serial Port (COM12)", 12},
      {"Communications Port (com3)", 3},
      {"Modem (COM7) (COM8)", 7},
      {"(COM)", -1},
      {"(COMx)", -1},
      {"(COM5", -1},
      {"COM5", -1},
      {"", -1},
  };
  for (const auto& [name, n] : cases) EXPECT_EQ(ComNumberOfFriendlyName(name), n) << name;
}

}  // namespace
}  // namespace ostrel
