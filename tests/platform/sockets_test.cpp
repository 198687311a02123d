/*
 * Drives TCP, UDP and event-select sockets over loopback, with the sim servers or a second socket
 * as the peer. A failed call gives false, zero or -1 and leaves a Windows-numbered code in
 * LastError, so tests check the result and the code together. Where a blocking call must be
 * interrupted, it runs on a second thread; the test waits for a sign that it has started,
 * interrupts it, and joins before reading its results. The event-select tests repeat one cycle:
 * wait for the signal, take the records with EnumNetworkEvents, then wait briefly to show that
 * nothing is reported twice.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/sockets.h"
#include "platform/sync.h"
#include "sim/netserver.h"
#include "sim/scripted.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// Truncates to whole milliseconds, so 280.9 ms counts as 280. The steady clock keeps wall-clock
// changes out of the measured bounds.
int ElapsedMs(Clock::time_point since) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Waits (bounded) until pred holds.
template <class Pred>
bool Eventually(Pred pred, int timeoutMs = 5000) {
  const auto t0 = Clock::now();
  // The predicate is tried before the time is checked, so it runs at least once even with a
  // time-out of 0. The limit is tested between calls and can't interrupt a predicate that blocks.
  while (!pred()) {
    if (ElapsedMs(t0) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

TEST(SocketErrors, WindowsNumbersFromErrno) {
  EXPECT_EQ(WsaErrorFromErrno(0), 0);
  EXPECT_EQ(WsaErrorFromErrno(EAGAIN), 10035);
  EXPECT_EQ(WsaErrorFromErrno(EINPROGRESS), 10036);
  EXPECT_EQ(WsaErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(WsaErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(WsaErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(WsaErrorFromErrno(EADDRINUSE), 10048);
  EXPECT_EQ(WsaErrorFromErrno(EHOSTUNREACH), 10065);
  // Zero counts as would-block as well, so a true result does not prove that an error occurred.
  EXPECT_TRUE(IsWouldBlockError(0));
  EXPECT_TRUE(IsWouldBlockError(10035));
  EXPECT_TRUE(IsWouldBlockError(10036));
  EXPECT_FALSE(IsWouldBlockError(10060));
  EXPECT_EQ(WsaErrorText(10061), "Connection refused");
}

TEST(TcpSocket, ConnectRefused) {
  TTCPBlockSocket s;
  std::vector<THookSocketReason> reasons;
  s.OnStatus = [&](TBlockSocket&, THookSocketReason r, const std::string&) { reasons.push_back(r); };
  EXPECT_FALSE(s.Connect("127.0.0.1", std::to_string(sim::ClosedLoopbackPort())));
  EXPECT_EQ(s.LastError(), WSAECONNREFUSED);
  ASSERT_FALSE(reasons.empty());
  // Just the two ends of the sequence are fixed here: resolving comes first, and on failure the
  // error callback comes last.
  EXPECT_EQ(reasons.front(), THookSocketReason::HR_ResolvingBegin);
  EXPECT_EQ(reasons.back(), THookSocketReason::HR_Error);
  // With RaiseExcept set, the same refusal arrives as an ESocketError carrying the code instead of
  // a false result.
  s.RaiseExcept = true;
  try {
    s.Connect("127.0.0.1", std::to_string(sim::ClosedLoopbackPort()));
    FAIL() << "no exception";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), WSAECONNREFUSED);
  }
}

TEST(TcpSocket, BadAddressesAreErrors) {
  TTCPBlockSocket s;
  // 99999 is above 65535, the largest TCP port, and is reported as an invalid argument, as is the
  // unknown service name below.
  EXPECT_FALSE(s.Connect("127.0.0.1", "99999"));
  EXPECT_EQ(s.LastError(), WSAEINVAL);
  EXPECT_FALSE(s.Connect("", "80"));
  // For an empty host the test asks for some error without fixing which one.
  EXPECT_NE(s.LastError(), 0);
  EXPECT_FALSE(s.Connect("127.0.0.1", "no-such-service-name"));
  EXPECT_EQ(s.LastError(), WSAEINVAL);
  uint8_t b[2] = {};
  // A socket that was never opened answers with a count of 0, not -1, so LastError is what tells
  // this apart from an empty receive.
  TTCPBlockSocket closed;
  EXPECT_EQ(closed.SendBuffer(b, 2), 0);
  EXPECT_EQ(closed.LastError(), WSAENOTSOCK);
  EXPECT_EQ(closed.RecvBufferEx(b, 2, 10), 0);
  EXPECT_EQ(closed.LastError(), WSAENOTSOCK);
  EXPECT_FALSE(closed.CanRead(0));
}

TEST(TcpSocket, UnansweredConnectIsCancelledBetweenSlices) {
  sim::TUnansweredListener hole;
  TTCPBlockSocket s;
  // With a limit of 30 s, a return within one second of the cancel can't be the time-out.
  s.ConnectTimeout = 30000;
  // Starts as true so that false afterwards must have come from Connect.
  bool ok = true;
  Clock::time_point cancelled;
  std::thread t([&] { ok = s.Connect("127.0.0.1", hole.PortText()); });
  // Cancelling makes sense once the connect is under way, so the test holds back until
  // Connecting() says so.
  ASSERT_TRUE(Eventually([&] { return s.Connecting(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // at least one slice waited
  cancelled = Clock::now();
  s.CancelConnect();
  // The join orders the other thread's writes before the checks below; ok is a plain bool and must
  // not be read earlier.
  t.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(s.LastError(), WSAEINTR);
  EXPECT_LT(ElapsedMs(cancelled), 1000);  // one slice is 100 ms
}

TEST(TcpSocket, UnansweredConnectTimesOut) {
  sim::TUnansweredListener hole;
  TTCPBlockSocket s;
  s.ConnectTimeout = 300;
  const auto t0 = Clock::now();
  EXPECT_FALSE(s.Connect("127.0.0.1", hole.PortText()));
  EXPECT_EQ(s.LastError(), WSAETIMEDOUT);
  // The lower bound shows that the full time-out was waited, with 20 ms of tolerance below the 300
  // set; the upper one is wide because scheduling can add delay.
  EXPECT_GE(ElapsedMs(t0), 280);
  EXPECT_LT(ElapsedMs(t0), 10000);
}

TEST(TcpSocket, CloseFromAnotherThreadEndsConnect) {
  sim::TUnansweredListener hole;
  TTCPBlockSocket s;
  bool ok = true;
  std::thread t([&] { ok = s.Connect("127.0.0.1", hole.PortText()); });
  ASSERT_TRUE(Eventually([&] { return s.Connecting(); }));
  // Closing the socket ends a pending connect with the same WSAEINTR as CancelConnect, so the code
  // alone doesn't tell the two apart.
  s.CloseSocket();
  t.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(s.LastError(), WSAEINTR);
}

TEST(TcpSocket, EchoSendAndReceiveExactly) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TTCPBlockSocket s;
  ASSERT_TRUE(s.Connect("localhost", server.PortText())) << s.LastErrorDesc();
  // The peer was given by name, and the address reported is the resolved IPv4 one.
  EXPECT_EQ(s.GetRemoteSinIP(), "127.0.0.1");
  EXPECT_EQ(s.GetRemoteSinPort(), server.Port());
  EXPECT_TRUE(s.CanWrite(1000));
  s.SendString("0123456789");
  char buf[10] = {};
  // TCP may deliver the ten bytes in pieces; RecvBufferEx keeps collecting until the count is met
  // or the time runs out.
  ASSERT_EQ(s.RecvBufferEx(buf, 10, 3000), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  // Fewer bytes than asked: the time-out, with the bytes that came.
  s.SendString("abc");
  char more[8] = {};
  const auto t0 = Clock::now();
  // A short count comes together with an error: 3 of 8 bytes are in the buffer and LastError says
  // timed out. A caller must compare the count with what it asked for, not just test it for zero.
  EXPECT_EQ(s.RecvBufferEx(more, 8, 300), 3);
  EXPECT_EQ(s.LastError(), WSAETIMEDOUT);
  EXPECT_GE(ElapsedMs(t0), 250);
}

TEST(TcpSocket, WaitingDataAndPurge) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TTCPBlockSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.PortText()));
  s.SendString("xyz");
  ASSERT_TRUE(s.CanRead(3000));
  // CanRead is satisfied by the first byte. The purge must wait for all three, or a late one would
  // arrive after it and break the check for zero.
  ASSERT_TRUE(Eventually([&] { return s.WaitingData() == 3; }));
  s.Purge();
  EXPECT_EQ(s.WaitingData(), 0);
  EXPECT_FALSE(s.CanRead(0));
}

TEST(TcpSocket, AbortFromAnotherThreadBreaksBlockedReceive) {
  // The handler sends nothing, so the client's receive has no data to return and stays blocked
  // until the abort.
  sim::TTcpServer server([](sim::TSocketLink& link) { link.ReadUntilQuiet(5000, 5000); });
  TTCPBlockSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.PortText()));
  TEvent started(true, false);
  // Neither 0 nor a possible byte count, so the 0 checked later must have been returned by the
  // receive.
  int got = -1;
  std::thread t([&] {
    uint8_t b[4];
    started.Set();
    got = s.RecvBufferEx(b, 4, -1);
  });
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  // The event is set just before the receive is called, not from inside it; the pause gives the
  // thread time to block there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s.AbortSocket();
  t.join();
  EXPECT_EQ(got, 0);
  EXPECT_EQ(s.LastError(), WSAEINTR);
  // After the abort the object itself no longer counts as an open socket.
  EXPECT_FALSE(s.Active());
}

TEST(TcpSocket, CloseWakesBlockedAccept) {
  TTCPBlockSocket listener;
  // Port 0 lets the system pick a free port, so tests can't collide on a fixed number.
  ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.Listen());
  TEvent started(true, false);
  // Starts at 0, so the -1 checked at the end must be Accept's own failure result.
  int fd = 0;
  std::thread t([&] {
    started.Set();
    fd = listener.Accept();
  });
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  listener.CloseSocket();
  t.join();
  EXPECT_EQ(fd, -1);
}

TEST(TcpSocket, BindListenAcceptAndAdopt) {
  TTCPBlockSocket listener;
  // Address reuse has to be set before Bind, because the system consults it while binding.
  ASSERT_TRUE(listener.EnableReuse(true));
  ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.Listen());
  // Since port 0 was asked for, the real number can be learned only after Bind.
  const int port = listener.GetLocalSinPort();
  ASSERT_GT(port, 0);
  TTCPBlockSocket client;
  ASSERT_TRUE(client.SetKeepAlive(true, 5000, 1000));
  ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(port)));
  // No second thread is needed: the kernel completes the client's handshake from the listen queue,
  // so Connect returns before Accept is called.
  const int fd = listener.Accept();
  ASSERT_GE(fd, 0);
  TTCPBlockSocket served;
  // Accept yields a bare descriptor. Adopt puts it under this object's control, and closing the
  // object then ends the connection, as the client sees below.
  served.Adopt(fd);
  // Both ends describe the same connection, so the server's remote port is the client's local one.
  EXPECT_EQ(served.GetRemoteSinPort(), client.GetLocalSinPort());
  client.SendString("ping");
  char buf[4];
  ASSERT_EQ(served.RecvBufferEx(buf, 4, 3000), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  served.CloseSocket();
  // The peer's close reads as a reset connection.
  EXPECT_EQ(client.RecvBufferEx(buf, 4, 3000), 0);
  EXPECT_EQ(client.LastError(), WSAECONNRESET);
  // Zero keep-alive times are refused, even on a socket that accepted valid ones earlier.
  EXPECT_FALSE(client.SetKeepAlive(true, 0, 0));
}

TEST(TcpSocket, NonBlockingConnect) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TTCPBlockSocket s;
  s.SetNonBlockMode(true);
  const bool at_once = s.Connect("127.0.0.1", server.PortText());
  // On loopback the connect may finish at once or still be pending, so both outcomes are allowed;
  // false with would-block means in progress, not failed.
  if (!at_once) {
    EXPECT_EQ(s.LastError(), WSAEWOULDBLOCK);
  }
  // Becoming writable only says that the attempt has ended. ConnectError must then be asked
  // whether it succeeded.
  EXPECT_TRUE(s.CanWrite(3000));
  EXPECT_EQ(s.ConnectError(), 0);
  char b[4];
  EXPECT_EQ(s.RecvBuffer(b, 4), 0);  // nothing there yet
  EXPECT_EQ(s.LastError(), WSAEWOULDBLOCK);
}

TEST(TcpSocket, StatusHookReasons) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TTCPBlockSocket s;
  std::vector<THookSocketReason> reasons;
  s.OnStatus = [&](TBlockSocket&, THookSocketReason r, const std::string&) { reasons.push_back(r); };
  ASSERT_TRUE(s.Connect("127.0.0.1", server.PortText()));
  s.CloseSocket();
  // The whole sequence is compared, so an added, missing or reordered callback fails the test.
  // HR_Connect comes after the socket exists, and the close is reported too.
  const std::vector<THookSocketReason> want = {THookSocketReason::HR_ResolvingBegin, THookSocketReason::HR_ResolvingEnd,
                                               THookSocketReason::HR_SocketCreate, THookSocketReason::HR_Connect,
                                               THookSocketReason::HR_SocketClose};
  EXPECT_EQ(reasons, want);
}

TEST(UdpSocket, RoundTripOnLoopback) {
  sim::TUdpServer server;  // echo
  TUDPBlockSocket s;
  ASSERT_TRUE(s.EnableBroadcast(true));
  const std::string msg = "datagram";
  // The socket was neither bound nor connected; the system gives it a local port on this first
  // send, and the echo comes back there.
  EXPECT_EQ(s.SendTo(msg.data(), static_cast<int>(msg.size()), "127.0.0.1", server.PortText()), static_cast<int>(msg.size()));
  char buf[64];
  std::string ip;
  int port = 0;
  // Besides the count, the call fills ip and port with the datagram's sender, checked below
  // against the server.
  ASSERT_EQ(s.RecvFrom(buf, sizeof buf, 3000, ip, port), static_cast<int>(msg.size())) << s.LastErrorDesc();
  EXPECT_EQ(std::string(buf, msg.size()), msg);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(port, server.Port());
  // No second datagram is on its way, so this ends on its time-out: a count of 0, with the reason
  // in LastError.
  EXPECT_EQ(s.RecvFrom(buf, sizeof buf, 100, ip, port), 0);
  EXPECT_EQ(s.LastError(), WSAETIMEDOUT);
}

TEST(UdpSocket, ConnectedPeerAndBoundServer) {
  TUDPBlockSocket server;
  ASSERT_TRUE(server.EnableReuse(true));
  ASSERT_TRUE(server.Bind("127.0.0.1", "0"));
  TUDPBlockSocket client;
  // Connecting a UDP socket exchanges no packets. It fixes the default destination and limits
  // receives to that peer.
  ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(server.GetLocalSinPort())));
  client.SendString("hi");
  server.RecvTimeout = 3000;
  char buf[8];
  // This receive waits by the RecvTimeout property and records the sender as the remote end. It
  // must come before SendBufferTo, which takes its destination from there.
  ASSERT_EQ(server.RecvBufferFrom(buf, sizeof buf), 2);
  EXPECT_EQ(server.GetRemoteSinPort(), client.GetLocalSinPort());
  ASSERT_EQ(server.SendBufferTo("yo", 2), 2);  // back to the sender
  ASSERT_EQ(client.RecvBufferEx(buf, 2, 3000), 2);
  EXPECT_EQ(std::string(buf, 2), "yo");
}

TEST(EventSelect, ReportsConnectReadAndCloseInOrder) {
  sim::TScriptedDevice dev;
  dev.On({'?'}).Reply(sim::Bytes{'!', '!'});
  sim::TTcpServer server([&](sim::TSocketLink& link) { dev.Serve(link); });

  TTCPBlockSocket s;
  s.SetNonBlockMode(true);
  ASSERT_TRUE(s.CreateSocket());
  // Registered before Connect, on a socket created explicitly for it, so the outcome of the
  // connect can't be missed.
  ASSERT_TRUE(s.EventSelect(FD_READ | FD_CONNECT | FD_CLOSE));
  s.Connect("127.0.0.1", server.PortText());
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  TNetworkEvents ev = s.EnumNetworkEvents();
  EXPECT_EQ(ev.NetworkEvents, FD_CONNECT);
  EXPECT_EQ(ev.ConnectError, 0);
  EXPECT_EQ(WaitForSingleObject(s, 50), WAIT_TIMEOUT);  // reported and reset

  s.SendString("?");
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  // FD_READ may be raised by the first byte alone; both must be in before RecvBuffer is expected
  // to return 2.
  ASSERT_TRUE(Eventually([&] { return s.WaitingData() == 2; }));
  ev = s.EnumNetworkEvents();
  EXPECT_EQ(ev.NetworkEvents, FD_READ);
  char buf[8];
  EXPECT_EQ(s.RecvBuffer(buf, 8), 2);

  // The first exchange has to be complete before the fault is armed, so that the fault falls on
  // the second reply.
  ASSERT_TRUE(dev.WaitExchanges(1, 5000));
  dev.CloseDuringNextReply(99);
  s.SendString("?");  // the faulty exchange: "!!" then the device closes
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  ev = s.EnumNetworkEvents();
  ASSERT_EQ(ev.NetworkEvents & FD_READ, FD_READ);
  // The close is held back behind unread data: first FD_READ, then the receive that empties the
  // buffer, and after that FD_CLOSE.
  EXPECT_EQ(ev.NetworkEvents & FD_CLOSE, 0u);  // not while input is left
  ASSERT_TRUE(Eventually([&] { return s.WaitingData() == 2; }));
  EXPECT_EQ(s.RecvBuffer(buf, 8), 2);
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  ev = s.EnumNetworkEvents();
  EXPECT_EQ(ev.NetworkEvents, FD_CLOSE);
  EXPECT_EQ(WaitForSingleObject(s, 50), WAIT_TIMEOUT);  // once
}

TEST(EventSelect, ConnectFailureAndWrite) {
  TTCPBlockSocket s;
  s.SetNonBlockMode(true);
  ASSERT_TRUE(s.CreateSocket());
  ASSERT_TRUE(s.EventSelect(FD_CONNECT | FD_WRITE));
  s.Connect("127.0.0.1", std::to_string(sim::ClosedLoopbackPort()));
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  const TNetworkEvents ev = s.EnumNetworkEvents();
  // A failed connect is still FD_CONNECT, with the reason in ConnectError. FD_WRITE was asked for
  // but stays away, as there is no connection to write to.
  EXPECT_EQ(ev.NetworkEvents, FD_CONNECT);
  EXPECT_EQ(ev.ConnectError, WSAECONNREFUSED);
  EXPECT_EQ(WaitForSingleObject(s, 50), WAIT_TIMEOUT);

  sim::TTcpServer server(sim::TTcpServer::Echo);
  TTCPBlockSocket w;
  ASSERT_TRUE(w.Connect("127.0.0.1", server.PortText()));  // blocking connect first
  ASSERT_TRUE(w.EventSelect(FD_CONNECT | FD_WRITE));
  ASSERT_EQ(WaitForSingleObject(w, 5000), WAIT_OBJECT_0);
  // The connection was made before EventSelect, yet both conditions are reported, in one record.
  EXPECT_EQ(w.EnumNetworkEvents().NetworkEvents, FD_CONNECT | FD_WRITE);
  // The socket is still writable, but writability already reported doesn't signal again.
  EXPECT_EQ(WaitForSingleObject(w, 50), WAIT_TIMEOUT);
}

TEST(EventSelect, SharedEventReportsAcceptAndUdpRead) {
  // One event serves two sockets. A wake-up doesn't tell which of them caused it, so both have to
  // be enumerated.
  TNetworkEvent shared;
  TTCPBlockSocket listener;
  ASSERT_TRUE(listener.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.Listen());
  TUDPBlockSocket udp;
  ASSERT_TRUE(udp.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(listener.EventSelect(FD_ACCEPT | FD_READ | FD_CLOSE, &shared));
  ASSERT_TRUE(udp.EventSelect(FD_READ, &shared));
  EXPECT_EQ(WaitForSingleObject(shared, 0), WAIT_TIMEOUT);

  TUDPBlockSocket sender;
  sender.SendTo("d", 1, "127.0.0.1", std::to_string(udp.GetLocalSinPort()));
  ASSERT_EQ(WaitForSingleObject(shared, 5000), WAIT_OBJECT_0);
  // Enumerating the idle listener yields nothing and leaves the UDP socket's record in place for
  // the next call.
  EXPECT_EQ(listener.EnumNetworkEvents().NetworkEvents, 0u);
  EXPECT_EQ(udp.EnumNetworkEvents().NetworkEvents, FD_READ);
  char b[4];
  EXPECT_EQ(udp.RecvBufferEx(b, 4, 1000), 1);
  EXPECT_EQ(WaitForSingleObject(shared, 50), WAIT_TIMEOUT);

  TTCPBlockSocket client;
  ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(listener.GetLocalSinPort())));
  ASSERT_EQ(WaitForSingleObject(shared, 5000), WAIT_OBJECT_0);
  // FD_READ and FD_CLOSE were requested as well, but a waiting connection shows up on a listener
  // as FD_ACCEPT alone.
  EXPECT_EQ(listener.EnumNetworkEvents().NetworkEvents, FD_ACCEPT);
  EXPECT_EQ(WaitForSingleObject(shared, 50), WAIT_TIMEOUT);  // until accepted
  const int fd = listener.Accept();
  EXPECT_GE(fd, 0);
  TTCPBlockSocket served;
  served.Adopt(fd);
}

TEST(EventSelect, UnreadInputAfterPeerCloseDoesNotSpinTheWait) {
  sim::TTcpServer server([](sim::TSocketLink& link) {
    // Data and close follow each other directly, so the client soon has both pending.
    link.Write(sim::Bytes{1, 2, 3});
    link.Close();
  });
  TTCPBlockSocket s;
  ASSERT_TRUE(s.Connect("127.0.0.1", server.PortText()));
  ASSERT_TRUE(s.EventSelect(FD_READ | FD_CLOSE));
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  ASSERT_TRUE(Eventually([&] { return s.WaitingData() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the close arrives too
  EXPECT_EQ(s.EnumNetworkEvents().NetworkEvents, FD_READ);
  // Input left unread and the peer gone: nothing to report until a receive.
  const std::clock_t cpu0 = std::clock();
  EXPECT_EQ(WaitForSingleObject(s, 300), WAIT_TIMEOUT);
  // std::clock counts the processor time of the process. A wait that spun for its 300 ms would use
  // about 0.3 s, twice the limit; a sleeping one uses almost none.
  EXPECT_LT(static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC, 0.15);
  char b[8];
  // Emptying the buffer is what lets the withheld close be reported next.
  EXPECT_EQ(s.RecvBuffer(b, 8), 3);
  ASSERT_EQ(WaitForSingleObject(s, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(s.EnumNetworkEvents().NetworkEvents, FD_CLOSE);
}

// The simulators' loopback link: a read of no bytes only asks whether the
// connection is open. Bytes waiting are no end of it; the peer's close is.
TEST(LoopbackLink, AZeroByteReadTellsBytesWaitingFromThePeersClose) {
  // Keeps the handler from returning, and so the connection open, until the test has made its
  // checks on the open link.
  TEvent done(true, false);
  sim::TTcpServer server([&](sim::TSocketLink& link) {
    link.Write(sim::Bytes{7});
    WaitForSingleObject(done, 10000);
  });  // the connection closes when the handler returns
  std::unique_ptr<sim::TSocketLink> link = sim::ConnectLoopback(server.Port());
  ASSERT_TRUE(link);
  uint8_t b = 0;
  EXPECT_EQ(link->Read(&b, 0, 5000), 0);  // wakes for the byte, leaves it waiting
  EXPECT_EQ(link->Read(&b, 1, 5000), 1);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(link->Read(&b, 0, 0), 0);  // open, nothing waiting
  done.Set();
  // With the byte already consumed, the peer's close gives -1, where an open link gave 0.
  EXPECT_EQ(link->Read(&b, 0, 5000), -1);
}
