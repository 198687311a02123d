#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/comports.h"
#include "platform/serial.h"
#include "platform/sync.h"
#include "sim/pty.h"
#include "sim/scripted.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

int ElapsedMs(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

sim::Bytes Identify37() {
  sim::Bytes a(37, 0);
  a[0] = 0x72;
  a[6] = 0x11;
  uint8_t sum = 0;
  for (int i = 0; i < 36; ++i) sum = static_cast<uint8_t>(sum + a[i]);
  a[36] = sum;
  return a;
}

}  // namespace

TEST(PortMap, ParsesLinesCommentsAndBadEntries) {
  const auto map = ParsePortMap(
      "# test map\n"
      "COM3=/dev/ttyUSB0\n"
      " com12 = /dev/ttyACM1 ; trailing comment\n"
      "COM0=/dev/null\n"
      "COM257=/dev/null\n"
      "garbage line\n"
      "COMx=/dev/ttyS0\n"
      "COM3=/dev/ttyUSB9\n");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].first, 3);
  EXPECT_EQ(map[0].second, "/dev/ttyUSB9");  // a later line wins
  EXPECT_EQ(map[1].first, 12);
  EXPECT_EQ(map[1].second, "/dev/ttyACM1");
}

TEST(PortMap, ComNames) {
  EXPECT_EQ(ParseComName("COM7"), 7);
  EXPECT_EQ(ParseComName("\\\\.\\COM12"), 12);
  EXPECT_EQ(ParseComName("com3"), 3);
  EXPECT_EQ(ParseComName("COM"), -1);
  EXPECT_EQ(ParseComName("/dev/ttyS0"), -1);
  EXPECT_EQ(ParseComName("COM1x"), -1);
}

TEST(PortMap, SimulatedPortIsMappedThroughTheEnvironment) {
  sim::TPtyPort com7(7);
  ASSERT_NE(std::getenv(kPortMapEnv), nullptr);
  EXPECT_EQ(PortMapFileName(), std::getenv(kPortMapEnv));
  EXPECT_EQ(ComPortDevice(7), com7.SlavePath());
  EXPECT_EQ(ResolveSerialDevice("COM7"), com7.SlavePath());
  EXPECT_EQ(ComPortDevice(8), "");
  EXPECT_THROW(sim::TPtyPort again(7), std::runtime_error);
}

TEST(ComPorts, EnumerationNamesTheSimulatedPort) {
  sim::TPtyPort com9(9);
  bool found = false;
  for (const auto& p : EnumerateComPorts()) {
    if (p.Number != 9) continue;
    found = true;
    EXPECT_EQ(p.Device, com9.SlavePath());
    EXPECT_TRUE(p.Pty);
    EXPECT_FALSE(p.Usb);
    EXPECT_EQ(p.FriendlyName, "Pseudo terminal (COM9)");
  }
  EXPECT_TRUE(found);
}

TEST(Serial, OpenAndConfigureAreSeenBySimulator) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  std::vector<THookSerialReason> reasons;
  port.OnStatus = [&](TBlockSerial&, THookSerialReason r, const std::string&) { reasons.push_back(r); };
  port.Connect("COM7");
  ASSERT_EQ(port.LastError(), 0) << port.LastErrorDesc();
  ASSERT_FALSE(reasons.empty());
  EXPECT_EQ(reasons.front(), THookSerialReason::HR_Connect);

  port.Config(57600, 8, 'O', 2, false, false);
  ASSERT_EQ(port.LastError(), 0) << port.LastErrorDesc();
  sim::TLineSettings s = com7.Line();
  EXPECT_EQ(s.Baud, 57600);
  EXPECT_EQ(s.Parity, 'O');
  EXPECT_EQ(s.StopBits, 2);
  EXPECT_EQ(s.DataBits, 8);
  port.Config(57600, 8, 'E', 0, false, false);  // a pty shows even parity as none
  ASSERT_EQ(port.LastError(), 0) << port.LastErrorDesc();
  EXPECT_EQ(port.Parity(), 'E');
  EXPECT_EQ(com7.Line().StopBits, 1);

  port.Config(19200, 7, 'M', 0, false, true);
  ASSERT_EQ(port.LastError(), 0) << port.LastErrorDesc();
  s = com7.Line();
  EXPECT_EQ(s.Parity, 'M');
  EXPECT_EQ(port.DataBits(), 7);  // a pty always shows 8
  EXPECT_EQ(s.StopBits, 1);
  EXPECT_TRUE(s.RtsCts);
  port.Config(19200, 8, 'S', 0, true, false);
  EXPECT_EQ(com7.Line().Parity, 'S');
  EXPECT_TRUE(com7.Line().XonXoff);
  port.Config(19200, 8, 'O', 0, false, false);
  EXPECT_EQ(com7.Line().Parity, 'O');

  port.CloseSocket();
  EXPECT_EQ(reasons.back(), THookSerialReason::HR_SerialClose);
}

TEST(Serial, EveryTableRateAndCustomRates) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  ASSERT_EQ(port.LastError(), 0);
  for (int rate : {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 250000, 31250, 14400}) {
    port.Config(rate, 8, 'N', 0, false, false);
    EXPECT_EQ(port.LastError(), 0) << rate << ": " << port.LastErrorDesc();
    EXPECT_EQ(com7.Line().Baud, rate);
    EXPECT_EQ(port.Baud(), rate);
  }
}

TEST(Serial, BaudChangeOnOpenPortSeenBySimulator) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  port.Config(9600, 8, 'O', 0, false, false);
  port.SetBaud(115200);
  ASSERT_EQ(port.LastError(), 0);
  EXPECT_EQ(com7.Line().Baud, 115200);
  EXPECT_EQ(com7.Line().Parity, 'O');  // the frame stays
}

TEST(Serial, UnsupportedSettingsAreRefusedAndLeaveTheLine) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  port.Config(38400, 8, 'N', 0, false, false);
  for (int rate : {0, -9600, 5000000, 10}) {
    port.SetBaud(rate);
    EXPECT_EQ(port.LastError(), ErrInvalidParameter) << rate;
    EXPECT_EQ(com7.Line().Baud, 38400);
    EXPECT_EQ(port.Baud(), 38400);
  }
  port.Config(38400, 9, 'N', 0, false, false);
  EXPECT_EQ(port.LastError(), ErrInvalidParameter);
  port.Config(38400, 8, 'X', 0, false, false);
  EXPECT_EQ(port.LastError(), ErrInvalidParameter);
  port.Config(38400, 8, 'N', 3, false, false);
  EXPECT_EQ(port.LastError(), ErrInvalidParameter);
  port.RaiseExcept = true;
  EXPECT_THROW(port.SetBaud(0), ESerialError);
}

TEST(Serial, ExclusiveOpenAndProbe) {
  sim::TPtyPort com7(7);
  EXPECT_EQ(ProbeComPort(7), 2);
  TBlockSerial first;
  first.Connect("COM7");
  ASSERT_EQ(first.LastError(), 0) << first.LastErrorDesc();
  EXPECT_EQ(ProbeComPort(7), 1);

  TBlockSerial second;
  second.Connect("COM7");
  EXPECT_EQ(second.LastError(), ErrAccessDenied);
  EXPECT_FALSE(second.InstanceActive());

  first.CloseSocket();
  EXPECT_EQ(ProbeComPort(7), 2);
  second.Connect("COM7");
  EXPECT_EQ(second.LastError(), 0);
}

TEST(Serial, AbsentPortsAndClosedPortCalls) {
  EXPECT_EQ(ProbeComPort(0), 0);
  EXPECT_EQ(ProbeComPort(300), 0);
  EXPECT_EQ(ProbeComPort(201), 0);  // not in the map
  EXPECT_EQ(ProbeSerialDevice("/dev/null"), 0);  // not a serial device
  TBlockSerial port;
  port.Connect("COM201");
  EXPECT_EQ(port.LastError(), ErrFileNotFound);
  port.Connect("/nonexistent/tty");
  EXPECT_EQ(port.LastError(), ErrFileNotFound);
  port.Connect("");
  EXPECT_EQ(port.LastError(), ErrFileNotFound);
  uint8_t b[4] = {};
  EXPECT_EQ(port.SendBuffer(b, 4), 0);
  EXPECT_EQ(port.LastError(), ErrInvalidHandle);
  EXPECT_EQ(port.RecvBufferEx(b, 4, 10), 0);
  EXPECT_EQ(port.LastError(), ErrInvalidHandle);
  EXPECT_EQ(port.WaitingData(), 0);
  port.RaiseExcept = true;
  EXPECT_THROW(port.Connect("COM201"), ESerialError);
}

TEST(Serial, EchoRoundTripThroughSimulator) {
  sim::TPtyPort com7(7);
  sim::TScriptedDevice dev;
  dev.Echo(true);
  dev.Start(com7);
  TBlockSerial port;
  port.Connect("COM7");
  port.Config(115200, 8, 'N', 0, false, false);
  const std::string text = "hello, device";
  EXPECT_EQ(port.SendBuffer(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
  std::string back(text.size(), '\0');
  EXPECT_EQ(port.RecvBufferEx(back.data(), static_cast<int>(back.size()), 3000), static_cast<int>(text.size()));
  EXPECT_EQ(back, text);
  EXPECT_EQ(port.LastError(), 0);
}

TEST(Serial, ReceiveTimeoutGivesWhatCame) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  com7.Write(sim::Bytes{1, 2, 3});
  uint8_t buf[8] = {};
  const auto t0 = Clock::now();
  EXPECT_EQ(port.RecvBufferEx(buf, 8, 200), 3);
  EXPECT_GE(ElapsedMs(t0), 150);
  EXPECT_EQ(port.LastError(), ErrSerialTimeout);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(port.RecvByte(50), -1);
}

TEST(Serial, WaitingCountAndPurge) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  com7.Write(sim::Bytes(10, 0x55));
  ASSERT_TRUE(port.CanRead(2000));
  for (int i = 0; i < 200 && port.WaitingData() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(port.WaitingData(), 10);
  EXPECT_EQ(port.SendingData(), 0);
  port.Purge();
  EXPECT_EQ(port.WaitingData(), 0);
  EXPECT_FALSE(port.CanRead(0));
}

TEST(Serial, PurgeKeepsTheInputWhileTheTestHookIsOn) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  com7.Write(sim::Bytes(10, 0x55));
  ASSERT_TRUE(port.CanRead(2000));
  for (int i = 0; i < 200 && port.WaitingData() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(port.WaitingData(), 10);
  {
    TPurgeKeepsInputGuard keep;
    port.Purge();
    port.Purge();
    EXPECT_EQ(port.WaitingData(), 10);
  }
  port.Purge();
  EXPECT_EQ(port.WaitingData(), 0);
}

TEST(Serial, AbortBreaksBlockedReceive) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  TEvent started(true, false);
  int got = -1;
  std::thread t([&] {
    uint8_t b[4];
    started.Set();
    got = port.RecvBufferEx(b, 4, -1);
  });
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  port.Abort();
  t.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(port.LastError(), ErrOperationAborted);
}

TEST(Serial, CommEventsAreWaitable) {
  sim::TPtyPort com7(7);
  TBlockSerial port;
  port.Connect("COM7");
  port.Config(115200, 8, 'N', 0, false, false);
  EXPECT_EQ(WaitForSingleObject(port.RxCharEvent(), 0), WAIT_TIMEOUT);
  com7.Write(sim::Bytes{0x42});
  EXPECT_EQ(WaitForSingleObject(port.RxCharEvent(), 5000), WAIT_OBJECT_0);
  EXPECT_EQ(port.RecvByte(100), 0x42);
  EXPECT_EQ(WaitForSingleObject(port.RxCharEvent(), 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(port.TxEmptyEvent(), 0), WAIT_TIMEOUT);
  port.SendString("abc");
  EXPECT_EQ(WaitForSingleObject(port.TxEmptyEvent(), 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(port.TxEmptyEvent(), 0), WAIT_TIMEOUT);  // consumed
  EXPECT_EQ(com7.ReadExactly(3, 2000), (sim::Bytes{'a', 'b', 'c'}));
}

// The pattern later tests use: a device that answers the identify request
// 0x72 only when the line is at 57600 baud, on COM7.
TEST(SerialSim, AnswersOnlyAtItsRate) {
  sim::TPtyPort com7(7);
  sim::TScriptedDevice dev;
  dev.RequireBaud(57600);
  dev.On({0x72}).Reply(Identify37());
  dev.Start(com7);

  TBlockSerial port;
  port.Connect("COM7");
  port.Config(9600, 8, 'N', 0, false, false);
  uint8_t answer[37] = {};
  port.SendByte(0x72);
  EXPECT_EQ(port.RecvBufferEx(answer, 37, 300), 0);  // wrong rate: silence
  // The device must have heard the byte at 9600 before the line changes rate.
  ASSERT_TRUE(dev.WaitIgnored(1, 10000));
  EXPECT_EQ(dev.Exchanges(), 0);
  EXPECT_GE(dev.IgnoredBytes(), 1);

  port.SetBaud(57600);
  port.SendByte(0x72);
  ASSERT_EQ(port.RecvBufferEx(answer, 37, 3000), 37);
  EXPECT_EQ(answer[0], 0x72);
  EXPECT_EQ(answer[6], 0x11);
  EXPECT_EQ(dev.Exchanges(), 1);
}

TEST(SerialSim, InjectedFaults) {
  sim::TPtyPort com5(5);
  sim::TScriptedDevice dev;
  dev.On({0x10, 0x20}).Reply(sim::Bytes{0xA1, 0xA2, 0xA3});
  dev.DropNextReply();
  dev.CorruptNextReply(1, 0x0F);
  dev.Start(com5);
  TBlockSerial port;
  port.Connect("COM5");
  port.Config(115200, 8, 'N', 0, false, false);
  const uint8_t req[2] = {0x10, 0x20};
  uint8_t in[3] = {};

  port.SendBuffer(req, 2);
  EXPECT_EQ(port.RecvBufferEx(in, 3, 300), 0);  // dropped
  ASSERT_TRUE(dev.WaitExchanges(1, 3000));

  port.SendBuffer(req, 2);
  ASSERT_EQ(port.RecvBufferEx(in, 3, 3000), 3);
  EXPECT_EQ(in[1], 0xA2 ^ 0x0F);  // corrupted

  port.SendBuffer(req, 2);
  ASSERT_EQ(port.RecvBufferEx(in, 3, 3000), 3);
  EXPECT_EQ(in[1], 0xA2);  // faults used up
}

TEST(SerialSim, StallDelaysAndCloseMidReply) {
  sim::TPtyPort com6(6);
  sim::TScriptedDevice dev;
  dev.On({0x01}).Reply(sim::Bytes{1, 2, 3, 4});
  dev.StallNextReply(300);
  dev.CloseDuringNextReply(2);
  dev.Start(com6);
  TBlockSerial port;
  port.Connect("COM6");
  port.Config(115200, 8, 'N', 0, false, false);
  uint8_t in[4] = {};

  port.SendByte(0x01);
  const auto t0 = Clock::now();
  EXPECT_EQ(port.RecvBufferEx(in, 4, 100), 0);  // stalled past the time-out
  EXPECT_EQ(port.RecvBufferEx(in, 4, 3000), 4);  // then the reply comes
  EXPECT_GE(ElapsedMs(t0), 250);

  port.SendByte(0x01);
  EXPECT_LE(port.RecvBufferEx(in, 4, 3000), 2);  // at most two bytes, then the device vanished
  EXPECT_EQ(port.LastError(), ErrGenFailure) << port.LastErrorDesc();
}

TEST(SerialSim, PacesRepliesAtTheLineRate) {
  sim::TPtyPort com4(4);
  sim::TScriptedDevice dev;
  dev.Pace(true);
  dev.On({0x55}).Reply(sim::Bytes(96, 0xAA));  // 96 bytes at 9600 baud: 100 ms
  dev.Start(com4);
  TBlockSerial port;
  port.Connect("COM4");
  port.Config(9600, 8, 'N', 0, false, false);
  // Timed from the request: a reader that wakes late cannot make the reply look fast.
  const auto t0 = Clock::now();
  port.SendByte(0x55);
  uint8_t first = 0;
  ASSERT_EQ(port.RecvBufferEx(&first, 1, 3000), 1);
  uint8_t rest[95];
  ASSERT_EQ(port.RecvBufferEx(rest, 95, 5000), 95);
  EXPECT_GE(ElapsedMs(t0), 95);  // 95 byte times after the first byte left
}
