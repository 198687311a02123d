// The web thread's jobs against loopback peers: a scripted TCP peer, the
// Python HTTP server and the FTP server, on the test clock.
#include "kestrel/core/webthreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "kestrel/core/upgradeserver.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "sim/ftpserver.h"
#include "sim/netserver.h"
#include "sim/peers.h"
#include "windowmessages.h"

namespace {

using namespace kestrel;
using kestrel_test::TMessageWindow;

// Reads the request up to its blank line; false when the peer went away first.
bool ReadRequest(sim::TSocketLink& link) {
  // Bytes collect here because the blank line may be split over two reads; testing the last buffer
  // alone would miss it. What follows the blank line in the same read is dropped on return.
  std::string got;
  uint8_t buf[512];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const int n = link.Read(buf, sizeof buf, 5000);
    if (n <= 0) return false;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return true;
}

// Keeps the connection open until the other side closes it.
void HoldOpen(sim::TSocketLink& link) {
  uint8_t buf[64];
  while (link.Read(buf, sizeof buf, 100) >= 0) {
  }
}

// A peer that answers the request with the bytes, then holds the connection
// open or closes it.
std::unique_ptr<sim::TTcpServer> AnsweringPeer(const std::string& answer, bool holdOpen) {
  // The answer is captured by value, since the handler runs after this function has returned and
  // the caller's string may be gone.
  return std::make_unique<sim::TTcpServer>([answer, holdOpen](sim::TSocketLink& link) {
    if (!ReadRequest(link)) return;
    link.Write(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    if (holdOpen) HoldOpen(link);
  });
}

class WebJobs : public ::testing::Test {
 protected:
  void SetUp() override { Web = std::make_unique<TWeb>(Window.Handle(), DefaultUpgradeAccount(), Folder.Path()); }
  // Web goes before any member is destroyed. This matters for WebDownload, whose Server, a member
  // of the derived class, would otherwise be destroyed while Web in the base still existed.
  void TearDown() override { Web.reset(); }

  // Opens the socket and connects it to the port; the connect's status.
  uint8_t ConnectTo(uint16_t port, int attempts = 1, int seconds = 2) {
    // Without an open socket Connect posts no messages, and the waits below would run out.
    Web->OpenSocket();
    Web->Connect("127.0.0.1", std::to_string(port), attempts, seconds);
    EXPECT_TRUE(Window.WaitFor(WM_WEB_CONNECT_RESULT, 30000));
    EXPECT_TRUE(Window.WaitFor(WM_WEB_CONNECT_END, 1000));
    // Find returns the oldest match, so a test that connects twice must clear the recorded
    // messages in between.
    const auto* r = Window.Find(WM_WEB_CONNECT_RESULT);
    return r ? static_cast<uint8_t>(r->W) : 0;
  }
  uint8_t Result(UINT msg) {
    EXPECT_TRUE(Window.WaitFor(msg, 60000)) << msg;
    // The end message is taken to be numbered one above the result.
    EXPECT_TRUE(Window.WaitFor(msg + 1, 1000)) << "no end message after " << msg;
    const auto* r = Window.Find(msg);
    return r ? static_cast<uint8_t>(r->W) : 0;
  }
  TMemoryStreamWeb Request(const std::string& text = "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n") {
    TMemoryStreamWeb s;
    s.SetText(text);
    return s;
  }

  // Declared first, so the clock's scale is set before the window and Web exist and outlives both.
  platform::TTimeScaleGuard Scale{10};
  sim::TTempFolder Folder;
  TMessageWindow Window;
  std::unique_ptr<TWeb> Web;
};

TEST_F(WebJobs, ConnectWithoutASocketPostsNothing) {
  Web->Connect("127.0.0.1", "1", 1, 1);
  EXPECT_FALSE(Window.WaitFor(WM_WEB_CONNECT_START, 300));
}

TEST_F(WebJobs, ARefusedConnectEndsAtOnceWithFour) {
  const uint16_t port = sim::FreeLoopbackPort();
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(ConnectTo(port, 3, 5), kWebTimedOut);
  // The full countdown would be 3 attempts of 5 s, 15000 ms; staying under 5000 shows that not
  // even one attempt was waited out.
  EXPECT_LT(platform::TicksSince(start), 5000u) << "waited for the countdown";
  ASSERT_NE(Window.Find(WM_WEB_CONNECT_START), nullptr);
  EXPECT_EQ(Window.Find(WM_WEB_CONNECT_START)->W, 3u);
  EXPECT_EQ(Window.Find(WM_WEB_CONNECT_START)->L, 5);
  EXPECT_NE(Window.Find(WM_WEB_CONNECT_END), nullptr);
}

TEST_F(WebJobs, AConnectThatNeverCompletesEndsWithTheCountdown) {
  sim::TUnansweredListener hole;
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(ConnectTo(hole.Port(), 2, 1), kWebTimedOut);
  EXPECT_GE(platform::TicksSince(start), 2000u);
  EXPECT_EQ(Window.Count(WM_WEB_CONNECT_TICK), 2 * 2);
}

TEST_F(WebJobs, AnAnswerIsCompleteAtItsLengthItsCloseOrAfterTheIdlePolls) {
  struct Case {
    const char* what;
    std::string answer;
    bool holdOpen;
    bool atOnce;  // before the idle polls could have run out
  } cases[] = {
      {"a burst without a length", "HTTP/1.0 200 OK\r\n\r\nburst of bytes", true, false},
      {"5000 bytes without a length", "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'a'), true, false},
      {"a length", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\ncontent-length: 5\r\n\r\nhello", true, true},
      {"a close after the answer", "HTTP/1.0 200 OK\r\n\r\nall of it", false, true},
      // Its reader must see that the body is longer than the header says.
      {"a body past its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello!", true, true},
  };
  for (const Case& c : cases) {
    Web->CloseSocket();
    // The messages of the case before would satisfy the waits in ConnectTo and Result at once and
    // give its status for this case.
    Window.Messages().clear();
    auto peer = AnsweringPeer(c.answer, c.holdOpen);
    ASSERT_EQ(ConnectTo(peer->Port()), kWebSuccess) << c.what;
    TMemoryStreamWeb out;
    const uint32_t start = platform::GetTickCount();
    Web->SendRequest(Request(), &out, 1, 10);
    EXPECT_EQ(Result(WM_WEB_REQUEST_RESULT), kWebSuccess) << c.what;
    // The equality tests both ways: an answer with a clear end must come before IdleMs has passed,
    // an open-ended one must not.
    EXPECT_EQ(platform::TicksSince(start) < TWeb::IdleMs, c.atOnce) << c.what;
    EXPECT_EQ(out.GetText(), c.answer) << c.what;
    // Keep-alive messages are required only where the idle polls have to run out; for the other
    // cases any count exceeds -1.
    EXPECT_GT(Window.Count(WM_WEB_KEEPALIVE), c.atOnce ? -1 : 0) << c.what;
  }
}

TEST_F(WebJobs, AnAnswerPastTheBoundFails) {
  // The body alone has MaxAnswerBytes, so with its 19 header bytes the answer is 19 over the
  // bound.
  std::string answer = "HTTP/1.0 200 OK\r\n\r\n" + std::string(TWeb::MaxAnswerBytes, 'a');
  auto peer = AnsweringPeer(answer, true);
  ASSERT_EQ(ConnectTo(peer->Port()), kWebSuccess);
  TMemoryStreamWeb out;
  Web->SendRequest(Request(), &out, 3, 10);
  EXPECT_EQ(Result(WM_WEB_REQUEST_RESULT), kWebTimedOut);
  EXPECT_EQ(out.Size(), 0);
}

TEST_F(WebJobs, ASilentPeerTimesOutAfterAttemptsTimesSeconds) {
  // Atomic because the peer's handler counts while the test resets and reads.
  std::atomic<int> requests{0};
  sim::TTcpServer peer([&](sim::TSocketLink& link) {
    while (ReadRequest(link)) ++requests;
  });
  // Both jobs number their messages alike from the start message: +2 is the tick, +3 the result
  // and, through Result, +4 the end. The start number therefore picks the job and finds its
  // messages.
  for (const UINT job : {WM_WEB_REQUEST_START, WM_WEB_STREAM_START}) {
    Window.Messages().clear();
    Web->CloseSocket();
    requests = 0;
    ASSERT_EQ(ConnectTo(peer.Port()), kWebSuccess);
    TMemoryStreamWeb out;
    // Old content shows whether a failed job touches the output; it must still be there
    // afterwards.
    out.SetText("stale");
    const uint32_t start = platform::GetTickCount();
    if (job == WM_WEB_REQUEST_START)
      Web->SendRequest(Request(), &out, 2, 1);
    else
      Web->SendRequestStream(Request(), &out, 2, 1);
    // Silence is a failure for both jobs, also for the one whose answer grows.
    EXPECT_EQ(Result(job + 3), kWebTimedOut) << job;
    EXPECT_GE(platform::TicksSince(start), 2000u) << job;
    EXPECT_EQ(out.GetText(), "stale") << job;
    EXPECT_EQ(requests.load(), 2) << "the request goes again with each attempt";
    EXPECT_EQ(Window.Count(job + 2), 2 * 2) << "each attempt: its start and its one second";
  }
}

TEST_F(WebJobs, CancelGivesSix) {
  sim::TTcpServer peer([&](sim::TSocketLink& link) {
    while (ReadRequest(link)) {
    }
  });
  ASSERT_EQ(ConnectTo(peer.Port()), kWebSuccess);
  TMessageWindow* w = &Window;
  TMemoryStreamWeb out;
  Web->SendRequest(Request(), &out, 5, 30);
  // Waiting for a tick makes sure that the request is under way when Cancel comes. Its own
  // time-out would take 5 times 30 s, beyond the 60 s that Result waits, so the status expected
  // below has to come from the cancel.
  ASSERT_TRUE(w->WaitFor(WM_WEB_REQUEST_TICK, 10000));
  Web->Cancel();
  EXPECT_EQ(Result(WM_WEB_REQUEST_RESULT), kWebCancelled);
}

TEST_F(WebJobs, TheHttpServerAnswersARequest) {
  sim::THttpsServer http(true);
  ASSERT_TRUE(http.Running());
  http.SetAnswer("/KestrelDowngrade/chart.aspx", "chart answer");
  ASSERT_EQ(ConnectTo(http.Port()), kWebSuccess);
  TMemoryStreamWeb out;
  Web->SendRequest(Request("GET /KestrelDowngrade/chart.aspx?qs=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), &out, 1,
                   10);
  EXPECT_EQ(Result(WM_WEB_REQUEST_RESULT), kWebSuccess);
  const std::string text = out.GetText();
  EXPECT_EQ(text.rfind("HTTP/1.", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("chart answer")) << text;
}

class WebDownload : public WebJobs {
 protected:
  // Replaces the base SetUp without calling it, because the account needs the port of the running
  // Server. If the server is not running, the assertion ends SetUp and the test body is skipped.
  void SetUp() override {
    ASSERT_TRUE(Server.Running());
    platform::TFtpAccount a = DefaultUpgradeAccount();
    a.Host = "127.0.0.1";
    a.Port = Server.Port();
    a.TimeoutMs = 20000;
    Web = std::make_unique<TWeb>(Window.Handle(), a, Folder.Path());
    Server.Put("charts/chart.txt", "compatibility chart");
  }
  sim::TFtpServer Server;
};

TEST_F(WebDownload, AFailedFirstRetrieveLogsInAgain) {
  Server.FailNextRetrieve("chart.txt");
  Web->DownloadFile("charts\\chart.txt", 2, 20);
  EXPECT_EQ(Result(WM_WEB_FTP_RESULT), kWebSuccess);
  const auto commands = Server.Commands();
  // Two logins: the first retrieve fails, and the second attempt starts over from USER instead of
  // repeating the retrieve alone.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER upgrade"), 2);
  EXPECT_TRUE(Web->LocalPath().ends_with("/CUF/chart.txt")) << Web->LocalPath();
  std::ifstream in(Web->LocalPath());
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "compatibility chart");
  EXPECT_EQ(Window.Count(WM_WEB_FTP_TICK) >= 2, true);
}

TEST_F(WebDownload, AFailedStepOnTheLastAttemptGivesThree) {
  Server.FailNextRetrieve("chart.txt");
  Web->DownloadFile("charts\\chart.txt", 1, 20);
  EXPECT_EQ(Result(WM_WEB_FTP_RESULT), kWebStepFailed);
  EXPECT_FALSE(platform::FileExists(Folder.Path() + "/CUF/chart.txt"));
}

TEST_F(WebDownload, AServerPathLeavingItsFolderIsRefused) {
  // The first .. cancels charts and the second climbs above the root, so the path must be refused
  // though it ends in a valid file name.
  Web->DownloadFile("charts\\..\\..\\chart.txt", 1, 20);
  EXPECT_EQ(Result(WM_WEB_FTP_RESULT), kWebStepFailed);
}

TEST(MemoryStreamWeb, IndexOutsideRaises) {
  TMemoryStreamWeb s;
  s.SetText("ab");
  EXPECT_EQ(s.GetByte(1), 'b');
  s.SetByte(0, 'x');
  EXPECT_EQ(s.GetText(), "xb");
  for (int64_t i : {-1, 2}) {
    try {
      s.GetByte(i);
      // ADD_FAILURE lets the loop go on to the SetByte check, where FAIL would leave the test.
      ADD_FAILURE() << i;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "TMemoryStreamWeb index out of bounds");
    }
    EXPECT_THROW(s.SetByte(i, 0), std::exception);
  }
}

TEST(WebStatus, OutcomesMapToStatusBytes) {
  EXPECT_EQ(WebStatusOfMessage(WM_SOCKET_CONNECTED), 2);
  EXPECT_EQ(WebStatusOfMessage(WM_SOCKET_CONNECT_FAILED), 122);
  EXPECT_EQ(WebStatusOfMessage(WM_SOCKET_SEND_FAILED), 123);
  EXPECT_EQ(WebStatusOfMessage(WM_SOCKET_RECEIVED_SHORT), 124);
  EXPECT_EQ(WebStatusOfMessage(WM_SOCKET_RECEIVE_FAILED), 4);
  EXPECT_EQ(WebStatusOfMessage(WM_FTP_STEP_FAILED), 3);
  // A number without a mapping gives 0.
  EXPECT_EQ(WebStatusOfMessage(7000), 0);
}

}  // namespace
