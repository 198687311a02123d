// The authorized downgrade through the flow's start against a loopback web
// stub (which records every request as it arrives and answers each page as
// scripted) and the FTP test server holding the generated update file; the
// windows come up through the flow's modal seam, the boxes through the
// dialog seam.
#include "kestrel/windows/downgradeflow.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "kestrel/core/messages.h"
#include "kestrel/core/updatefile.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/core/webencryption.h"
#include "kestrel/windows/downgradeforms.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/stdctrls.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "sim/ftpserver.h"
#include "sim/peers.h"
#include "paintform.h"
#include "treeview/golden.h"

namespace {

using namespace kestrel;
using namespace platform::gui;

// A web server on 127.0.0.1 that keeps its connections open, records each
// request whole and answers by the request's page.
class TWebStub {
 public:
  TWebStub() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(FListen, 4);
    socklen_t n = sizeof a;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &n);
    FPort = ntohs(a.sin_port);
    pipe(FStop);
    FThread = std::thread([this] { Run(); });
  }
  ~TWebStub() {
    write(FStop[1], "x", 1);
    FThread.join();
    close(FListen);
    close(FStop[0]);
    close(FStop[1]);
  }
  uint16_t Port() const { return FPort; }
  // The whole answer to a page (its path before '?').
  void SetAnswer(const std::string& page, const std::string& answer) {
    std::lock_guard<std::mutex> lock(FLock);
    FAnswers[page] = answer;
  }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
  }

 private:
  bool Wait(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    return poll(p, 2, -1) > 0 && (p[1].revents & POLLIN) == 0;
  }
  void Run() {
    while (Wait(FListen)) {
      const int c = accept(FListen, nullptr, nullptr);
      if (c < 0) continue;
      std::string pending;
      char buf[4096];
      while (Wait(c)) {
        const ssize_t got = read(c, buf, sizeof buf);
        if (got <= 0) break;
        pending.append(buf, static_cast<size_t>(got));
        for (size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
          const std::string request = pending.substr(0, end + 4);
          pending.erase(0, end + 4);
          std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
          {
            std::lock_guard<std::mutex> lock(FLock);
            FRequests.push_back(request);
            const size_t from = request.find(' ') + 1;
            const std::string page = request.substr(from, request.find_first_of("? ", from) - from);
            if (FAnswers.count(page)) answer = FAnswers[page];
          }
          write(c, answer.data(), answer.size());
        }
      }
      close(c);
    }
  }

  int FListen = -1;
  int FStop[2] = {-1, -1};
  uint16_t FPort = 0;
  std::thread FThread;
  mutable std::mutex FLock;
  std::map<std::string, std::string> FAnswers;
  std::vector<std::string> FRequests;
};

std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const std::string kLoginPage = "/KestrelDowngrade/Validating_Login.asp";
const std::string kSerialPage = "/KestrelDowngrade/Verifying_SerialNumber.asp";
const std::string kFilePage = "/KestrelDowngrade/Generating_File.asp";

// The enciphered query of a request, deciphered, and what follows it.
std::string PlainQuery(const std::string& request, std::string& rest) {
  const size_t qs = request.find("?qs=") + 4;
  const size_t end = request.find_first_of("& ", qs);
  const size_t blank = request.find(' ', qs);
  rest = request.substr(end, blank - end);
  const std::u16string plain =
      WebCryptText(platform::Cp1252ToUtf16(request.substr(qs, end - qs)), kDefaultQueryKeyText, false);
  return platform::Utf16ToCp1252(plain);
}

class DowngradeFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Ftp.Running());
    platform::ForceDirectories(Base + "CUF");
    platform::ForceDirectories(Data);
    Window = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (Flow) Flow->Dispatch(m);
    });
    platform::TFtpAccount a = DefaultUpgradeAccount();
    a.Host = "127.0.0.1";
    a.Port = Ftp.Port();
    Web = std::make_unique<TWeb>(Window, a, Base);
    TDowngradeSettings s = DefaultDowngradeSettings();
    ASSERT_TRUE(SetWebAddress(s, "http://127.0.0.1:" + std::to_string(Stub.Port())));
    Host = CreateForm<TForm>(nullptr);
    List = new TComboBox(Host);
    List->SetParent(Host);
    Flow = std::make_unique<TDowngradeFlow>(Window, *Web, s, Data, List);
    Flow->ShowModal = [this](TForm& form) -> int32_t {
      if (auto* r = dynamic_cast<TDowngradeRequestForm*>(&form)) {
        Shown.push_back("request");
        Serial = r->SerialLabel()->Text();
        Model = r->ModelLabel()->Text();
        r->UserEdit()->SetText("jsmith");
        r->PasswordEdit()->SetText("s\xEE" "cret");
        r->OKButton()->OnClick(r->OKButton());
        return r->ModalResult();
      }
      if (auto* f = dynamic_cast<TDowngradeAuthorizedForm*>(&form)) {
        Shown.push_back("authorized " + f->SerialText() + " " + f->FileText());
        return mrOk;
      }
      if (auto* f = dynamic_cast<TDowngradeError1Form*>(&form)) {
        Shown.push_back("error1 " + f->MessageText());
        return mrCancel;
      }
      if (dynamic_cast<TDowngradeError3Form*>(&form)) Shown.push_back("error3");
      return mrCancel;
    };
  }
  void TearDown() override {
    Flow.reset();
    Web.reset();
    delete Host;
    platform::DeallocateHWnd(Window);
  }
  // Runs the flow until it has ended and its last window or box came.
  bool RunFlow() {
    Shown.clear();
    Boxes.Boxes.clear();
    Flow->Start("0012345", "KLX-64", "5.00.012");
    const uint32_t start = platform::GetTickCount();
    while (Flow->Running() || (Shown.size() < 2 && Boxes.Boxes.empty())) {
      if (platform::TicksSince(start) > 60000) return false;
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
      platform::ProcessMessages();
    }
    platform::ProcessMessages();
    return true;
  }
  std::string Outcome() const {
    if (!Boxes.Boxes.empty()) return Boxes.Boxes.back().Caption + ": " + Boxes.Boxes.back().Text;
    return Shown.size() > 1 ? Shown.back() : "";
  }

  TWebStub Stub;
  sim::TFtpServer Ftp;
  sim::TTempFolder Folder;
  std::string Base = Folder.Path() + "/app/";
  std::string Data = Folder.Path() + "/data/";
  platform::TTimeScaleGuard Scale{10};
  TScriptedDialogs Boxes;
  TDialogServiceScope Scope{&Boxes};
  platform::HWND Window = 0;
  std::unique_ptr<TWeb> Web;
  std::unique_ptr<TDowngradeFlow> Flow;
  TForm* Host = nullptr;
  TComboBox* List = nullptr;
  std::vector<std::string> Shown;
  std::string Serial, Model;
};

TEST_F(DowngradeFlow, TheGeneratedFileComesIntoTheUpdateFileListOnce) {
  Ftp.Put("KLX_0012345.cuf", kestrel_test::UpdateFile());
  Stub.SetAnswer(kLoginPage, Answer("1"));
  Stub.SetAnswer(kSerialPage, Answer("5"));
  Stub.SetAnswer(kFilePage, Answer("result=2&file=/Download/KLX_0012345.cuf&"));
  ASSERT_TRUE(RunFlow());
  EXPECT_TRUE(Boxes.Boxes.empty()) << Outcome();
  EXPECT_EQ(Serial, "0012345");
  EXPECT_EQ(Model, "KLX-64");
  ASSERT_EQ(Shown, (std::vector<std::string>{"request", "authorized 0012345 KLX_0012345.cuf"}));
  EXPECT_TRUE(platform::FileExists(Base + "CUF/KLX_0012345.cuf"));
  EXPECT_EQ(Flow->ProcessForm().RowState(5), kRowCurrent);
  EXPECT_EQ(Flow->ProcessForm().RowState(4), kRowDone);
  EXPECT_FALSE(Flow->ProcessForm().Visible());

  // The three requests, each as the site expects it.
  const std::vector<std::string> requests = Stub.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string host = "127.0.0.1:" + std::to_string(Stub.Port());
  const std::string tail =
      " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\nUser-Agent: Kestrel\r\n\r\n";
  const std::string pages[] = {kLoginPage, kSerialPage, kFilePage};
  const std::string plain[] = {"login=jsmith&password=s\xEE" "cret", "login=jsmith&password=s\xEE" "cret&sn=0012345",
                               "login=jsmith&password=s\xEE" "cret&sn=0012345&v=5.00.012"};
  const std::string rests[] = {"", "&sn=0012345", "&sn=0012345"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].rfind("GET " + pages[i] + "?qs=", 0), 0u) << requests[i];
    EXPECT_TRUE(requests[i].ends_with(rests[i] + tail)) << requests[i];
    std::string rest;
    EXPECT_EQ(PlainQuery(requests[i], rest), plain[i]);
    EXPECT_EQ(rest, rests[i]);
  }

  // Once more: the list keeps one entry, selected.
  ASSERT_TRUE(RunFlow());
  EXPECT_EQ(List->Items().Count(), 1);
  EXPECT_EQ(List->Items()[0], "KLX_0012345.cuf");
  EXPECT_EQ(List->ItemIndex(), 0);
}

TEST_F(DowngradeFlow, EachStageAnswerLeadsToItsWindowOrBox) {
  struct Case {
    std::string login, serial, file;
    std::string outcome;
  } cases[] = {
      {Answer("0"), "", "", "error3"},
      {Answer("7"), "", "", "Error: Internal invalid parameters.    "},
      {Answer("1"), Answer("0"), "", "error3"},
      {Answer("1"), Answer("3"), "", "error1 0012345   Already Authorized"},
      {Answer("1"), Answer("4"), "", "Error: Internal invalid parameters.    "},
      {Answer("1"), Answer("2"), Answer("r=0&f=x"), "error3"},
      {Answer("1"), Answer("2"), Answer("r=3&f=x&"), "error1 0012345   Already Authorized"},
      {Answer("1"), Answer("2"), Answer("r=6&f=x"), "Error: Error while generating downgrade CUF file.    "},
      {Answer("1"), Answer("2"), Answer("r=1&f=x"), "Error: Internal invalid parameters.    "},
      {Answer("1"), Answer("5"), Answer("r=2"), "Error: Invalid parameters received from site.    "},
      {Answer("1"), Answer("2"), Answer("r=2&f=/Download/missing.cuf"),
       "Error: Unable to download CUF file from www.corvane.com.    "},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "", "", "Error: Bad request number 404."},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n22", "",
       "Error: Error in received answer from web."},
  };
  for (const Case& c : cases) {
    Stub.SetAnswer(kLoginPage, c.login);
    Stub.SetAnswer(kSerialPage, c.serial);
    Stub.SetAnswer(kFilePage, c.file);
    ASSERT_TRUE(RunFlow()) << c.outcome;
    EXPECT_EQ(Outcome(), c.outcome);
    EXPECT_FALSE(Flow->ProcessForm().Visible()) << c.outcome;
  }
  EXPECT_EQ(List->Items().Count(), 0);
}

TEST_F(DowngradeFlow, TheServersPathCannotPlaceTheFileOutsideCuf) {
  Ftp.Put("KLX.cuf", kestrel_test::UpdateFile());
  for (const std::string path : {"/Download/../../KLX.cuf", "/Download/sub/..", "C:"}) {
    Stub.SetAnswer(kLoginPage, Answer("1"));
    Stub.SetAnswer(kSerialPage, Answer("2"));
    Stub.SetAnswer(kFilePage, Answer("r=2&f=" + path));
    ASSERT_TRUE(RunFlow());
    EXPECT_FALSE(Boxes.Boxes.empty()) << path;
    EXPECT_EQ(Shown.size(), 1u) << path;
  }
  EXPECT_FALSE(platform::FileExists(Folder.Path() + "/KLX.cuf"));
  EXPECT_FALSE(platform::FileExists(Base + "KLX.cuf"));
  EXPECT_EQ(List->Items().Count(), 0);
}

TEST_F(DowngradeFlow, TheTaskListsCancelEndsTheFlowWithoutAResult) {
  Stub.SetAnswer(kLoginPage, "");  // heard, never answered
  Shown.clear();
  Boxes.AnswerBox(IDYES);
  Flow->Start("0012345", "KLX-64", "5.00.012");
  const uint32_t start = platform::GetTickCount();
  bool clicked = false;
  while (Flow->Running() && platform::TicksSince(start) < 60000) {
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
    platform::ProcessMessages();
    if (!clicked && Flow->ProcessForm().Step() == 2) {
      Flow->ProcessForm().CancelButton()->OnClick(Flow->ProcessForm().CancelButton());
      clicked = true;
    }
  }
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(Flow->Running());
  ASSERT_EQ(Boxes.Boxes.size(), 1u);  // the question only
  EXPECT_EQ(Boxes.Boxes[0].Text, kCancelOperationText);
  EXPECT_EQ(Boxes.Boxes[0].Caption, "Confirm");
  EXPECT_EQ(Shown, std::vector<std::string>{"request"});
  EXPECT_FALSE(Flow->ProcessForm().Visible());
}

TEST_F(DowngradeFlow, AClosedSiteShowsTheTimeOut) {
  // Nobody listens on the closed port: the connect fails and shows the time-out.
  sim::TTempFolder other;
  TDowngradeSettings s = DefaultDowngradeSettings();
  ASSERT_TRUE(SetWebAddress(s, "http://127.0.0.1:" + std::to_string(sim::FreeLoopbackPort())));
  auto closed = std::make_unique<TDowngradeFlow>(Window, *Web, s, Data, List);
  closed->ShowModal = Flow->ShowModal;
  std::swap(Flow, closed);
  ASSERT_TRUE(RunFlow());
  EXPECT_EQ(Outcome(), "Result: Process timed out.    ");
  std::swap(Flow, closed);
}

TEST(DowngradeProcess, StepsMarkTheRows) {
  TDowngradeProcessForm form(nullptr, "www.corvane.com");
  EXPECT_EQ(form.RowText(5), "Downloading CUF file from www.corvane.com");
  const int32_t expected[6][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 1, 0, 0, 0},
                                  {2, 2, 1, 0, 0}, {2, 2, 2, 1, 0}, {2, 2, 2, 2, 1}};
  for (int32_t step = 1; step <= 5; ++step) {
    form.SetStep(step);
    for (int32_t row = 1; row <= 5; ++row) EXPECT_EQ(form.RowState(row), expected[step][row - 1]) << step;
  }
  form.SetStep(9);  // no row changes
  EXPECT_EQ(form.RowState(5), kRowCurrent);
  form.SetCaptionDetail("Attempt 1 of 2 for 15 seconds");
  EXPECT_EQ(form.Text(), "Request In Process - [Attempt 1 of 2 for 15 seconds]");
  form.SetCaptionDetail("");
  EXPECT_EQ(form.Text(), "Request In Process");
}

// While a request runs something moves: the wait gauge in the status bar and
// the animation, which the keep-alives also move on.
TEST(DowngradeProcess, WhileShownTheGaugeAndTheAnimationMoveAndHiddenTheyStand) {
  TDowngradeProcessForm form(nullptr, "www.corvane.com");
  EXPECT_FALSE(form.GaugeMoving());
  form.SetStep(1);
  form.FirstFrame();
  form.Show();
  Application()->ProcessMessages();
  // The gauge lies in the status bar, the status bar at the bottom.
  ASSERT_EQ(form.WaitGauge()->Parent(), form.StatusBar());
  EXPECT_TRUE(form.WaitGauge()->Visible());
  EXPECT_EQ(form.StatusBar()->Top() + form.StatusBar()->Height(), form.ClientHeight());
  EXPECT_LE(form.WaitGauge()->Left() + form.WaitGauge()->Width(), form.StatusBar()->ClientWidth());
  EXPECT_LE(form.WaitGauge()->Top() + form.WaitGauge()->Height(), form.StatusBar()->ClientHeight());
  EXPECT_TRUE(form.Animation()->Visible());
  EXPECT_LE(form.Animation()->Top() + form.Animation()->Height(), form.StatusBar()->Top());
  EXPECT_TRUE(form.GaugeMoving());
  EXPECT_TRUE(form.Animation()->Active());
  const int32_t start = form.WaitGauge()->Progress();
  std::set<int32_t> frames;
  ASSERT_TRUE(Application()->RunUntil(
      [&] {
        frames.insert(form.Frame());
        return form.WaitGauge()->Progress() != start && frames.size() > 2;
      },
      30000));
  // The keep-alive moves it one frame on, from the last back to the first.
  form.Animation()->SetActive(false);
  form.Animation()->Seek(TDowngradeProcessForm::FrameCount - 1);
  form.NextFrame();
  EXPECT_EQ(form.Frame(), 0);
  form.NextFrame();
  EXPECT_EQ(form.Frame(), 1);
  form.Hide();
  EXPECT_FALSE(form.GaugeMoving());
  EXPECT_FALSE(form.Animation()->Active());
  // A full gauge starts again.
  form.WaitGauge()->SetProgress(form.WaitGauge()->MaxValue());
  form.GaugeTick();
  EXPECT_EQ(form.WaitGauge()->Progress(), 0);
}

}  // namespace

namespace {

using namespace kestrel;
using namespace platform::gui;

bool WaitFor(const std::function<bool()>& done) {
  const uint32_t start = platform::GetTickCount();
  while (!done()) {
    if (platform::TicksSince(start) > 60000) return false;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
    platform::ProcessMessages();
  }
  return true;
}

TEST_F(DowngradeFlow, OverHttpsTheStagesGoToTheCheckedSite) {
  sim::THttpsServer site;
  ASSERT_TRUE(site.Running());
  Ftp.Put("KLX_0012345.cuf", kestrel_test::UpdateFile());
  site.SetAnswer(kLoginPage, "1");
  site.SetAnswer(kSerialPage, "2");
  site.SetAnswer(kFilePage, "r=2&f=/Download/KLX_0012345.cuf");
  TDowngradeSettings s = DefaultDowngradeSettings();
  ASSERT_TRUE(SetWebAddress(s, "https://localhost:" + std::to_string(site.Port())));
  for (const std::string& ca : {site.OtherCaFile(), site.CaFile()}) {
    s.CaFile = ca;
    auto flow = std::make_unique<TDowngradeFlow>(Window, *Web, s, Data, List);
    flow->ShowModal = Flow->ShowModal;
    std::swap(Flow, flow);
    ASSERT_TRUE(RunFlow());
    std::swap(Flow, flow);
    if (ca == site.OtherCaFile()) {
      // A site whose certificate does not check is never asked.
      EXPECT_EQ(Outcome(), "Result: Process timed out.    ");
      EXPECT_TRUE(site.Requests().empty());
    } else {
      EXPECT_EQ(Outcome(), "authorized 0012345 KLX_0012345.cuf");
    }
  }
  const std::vector<std::string> requests = site.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].rfind(kLoginPage + "?qs=", 0), 0u);
  EXPECT_TRUE(requests[2].ends_with("&sn=0012345")) << requests[2];
  EXPECT_EQ(List->Items().Count(), 1);
}

class DowngradeChart : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ForceDirectories(Data);
    TDowngradeSettings s = DefaultDowngradeSettings();
    ASSERT_TRUE(SetWebAddress(s, "http://127.0.0.1:" + std::to_string(Stub.Port())));
    Form = CreateForm<TDowngradeRequestForm>(nullptr, s, Data);
    Form->OpenChart = [this](const std::vector<std::string>& argv) {
      Opened.push_back(argv);
      return true;
    };
    Form->OnChartDone = [this](const std::string& path) {
      Done = true;
      Path = path;
    };
  }
  void TearDown() override { delete Form; }
  bool Fetch() {
    Done = false;
    Boxes.Boxes.clear();
    Form->FetchChart();
    return WaitFor([this] { return Done; });
  }

  TWebStub Stub;
  sim::TTempFolder Folder;
  std::string Data = Folder.Path() + "/data/";
  platform::TTimeScaleGuard Scale{10};
  TScriptedDialogs Boxes;
  TDialogServiceScope Scope{&Boxes};
  TDowngradeRequestForm* Form = nullptr;
  std::vector<std::vector<std::string>> Opened;
  bool Done = false;
  std::string Path;
};

TEST_F(DowngradeChart, TheChartLandsUnderItsNameInTheDataFolderAndOpensOnlyAsItsType) {
  const std::string chart = Data + "CompatibilityChart.pdf";
  // Not yet there and not a document: nothing lands, nothing opens.
  Stub.SetAnswer(std::string(kDefaultChartPath), Answer("<html>not a chart</html>"));
  ASSERT_TRUE(Fetch());
  EXPECT_FALSE(platform::FileExists(chart));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_EQ(Boxes.Boxes[0].Text, kChartMissingText);
  EXPECT_TRUE(Opened.empty());

  Stub.SetAnswer(std::string(kDefaultChartPath), Answer("%PDF-1.4 chart"));
  ASSERT_TRUE(Fetch());
  EXPECT_TRUE(Boxes.Boxes.empty());
  EXPECT_EQ(Path, chart);
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], (std::vector<std::string>{"xdg-open", chart}));
  const std::vector<std::string> requests = Stub.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back(), "GET /KestrelDowngrade/CompatibilityChart.pdf HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(Stub.Port()) +
                                 "\r\nContent-Length: 0\r\nConnection: Keep-Alive\r\nUser-Agent: Kestrel\r\n\r\n");

  // A later answer that is not a document keeps the landed chart.
  Stub.SetAnswer(std::string(kDefaultChartPath), Answer("MZ program"));
  ASSERT_TRUE(Fetch());
  EXPECT_EQ(Opened.size(), 2u);
  std::ifstream f(chart);
  std::string kept((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "%PDF-1.4 chart");
  EXPECT_FALSE(platform::FileExists(Folder.Path() + "/CompatibilityChart.pdf"));
}

TEST_F(DowngradeChart, TheEntryNeedsAUserNameAndAPassword) {
  struct Case {
    const char *user, *password, *box;
    int32_t result;
  } cases[] = {{"", "pw", kNoUserNameText, 0}, {"jsmith", "", kNoPasswordText, 0}, {"jsmith", "pw", "", 1}};
  for (const Case& c : cases) {
    Boxes.Boxes.clear();
    Form->SetModalResult(0);
    Form->UserEdit()->SetText(c.user);
    Form->PasswordEdit()->SetText(c.password);
    Form->OKButton()->OnClick(Form->OKButton());
    EXPECT_EQ(Form->ModalResult(), c.result) << c.box;
    EXPECT_EQ(Boxes.Boxes.empty() ? "" : Boxes.Boxes[0].Text, std::string(c.box));
  }
  EXPECT_EQ(Form->UserName(), "jsmith");
  EXPECT_EQ(Form->Password(), "pw");
}

}  // namespace

namespace {

TEST(DowngradeWindows, TheRequestAndTheTaskListLookAsTheyShould) {
  kestrel::TDowngradeRequestForm request(nullptr, kestrel::DefaultDowngradeSettings(), "/nonexistent/");
  request.SetSerialNumber("0012345");
  request.SetModel("KLX-64");
  request.Show();
  treetest::ExpectGolden(*kestrel_test::PaintForm(request), "downgrade_request");
  kestrel::TDowngradeProcessForm process(nullptr, "www.corvane.com");
  process.SetStep(3);
  process.Show();
  treetest::ExpectGolden(*kestrel_test::PaintForm(process), "downgrade_process");
}

}  // namespace
