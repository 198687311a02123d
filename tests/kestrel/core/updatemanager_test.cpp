// The update manager's window procedure and operations over the fake update
// library, whose notifications come from its worker thread with the
// library's send time-out.
#include "kestrel/core/updatemanager.h"

#include <gtest/gtest.h>

#include "managerfixture.h"
#include "platform/hresult.h"

namespace kestrel::test {
namespace {

using ostrel::TProductInfoList;

// The six notifications must produce six answers, 2 + 2 + 1 + 1, with no handler assigned. Count
// is given a name up to its opening bracket, so it finds an answer whatever its arguments; the
// Logged checks then look at the arguments themselves.
TEST_F(ManagerTest, EveryQuestionIsAnsweredOnceAlsoWithoutHandlers) {
  M.Scan(true, nullptr);  // a new connection: 6624 asks for the network log-in
  // Clearing the log here leaves just the calls that the notifications cause; whatever the scan
  // called is not counted.
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Notify({{6032, 0, 0, 0}, {6048, 0, 0, 0}, {6145, 0, 0, 0}, {6624, 0, 0, 1}, {6825, 0, 0, 1}, {7044, 0, 0, 1}});
  EXPECT_EQ(Count("UpdateProgOnVersionResult("), 2);  // 6032 and 6825
  EXPECT_EQ(Count("UpdateProgOnLoginResult("), 2);    // 6048 and 6624
  EXPECT_EQ(Count("UpdateProgOnLanguageSetResult("), 1);
  EXPECT_EQ(Count("UpdateOnAudioVersionResult("), 1);
  // Nobody could decide the language set or the module list's continuation: both cancel.
  EXPECT_TRUE(Logged("UpdateProgOnLanguageSetResult(obj,obj,1)")) << Log();
  EXPECT_TRUE(Logged("UpdateProgOnVersionResult(1)")) << Log();  // 6825
  EXPECT_TRUE(Logged("UpdateProgOnVersionResult(0)")) << Log();  // 6032: the default goes on
}

// Five handlers yield six calls because OnLogin serves both the panel log-in (6048) and the
// network log-in (6624). The cancel flag reaches a handler as false: 6825 and 6145 are answered
// with 1 when nobody listens, but with 0 here, where the handlers leave the flag alone.
TEST_F(ManagerTest, EveryQuestionIsAnsweredOnceWithTheHandlersChoice) {
  int asked = 0;
  M.OnProgVersion = [&](TProductInfoList&, const TVersion&, const platform::TStringList&, bool&) { ++asked; };
  M.OnLogin = [&](std::string&, std::string&, TLoginType, bool&, bool&) { ++asked; };
  M.OnProgLanguageSet = [&](ostrel::TLanguageSet&, ostrel::TLanguageSet&, bool&) { ++asked; };
  M.OnModuleListRetreivalContinue = [&](bool&) { ++asked; };
  // This handler does set the flag, so the 1 in UpdateOnAudioVersionResult(obj,1) shows that a
  // handler's own choice is passed on.
  M.OnAudioVersion = [&](ostrel::TAudioLayoutList&, bool& cancelled) {
    ++asked;
    cancelled = true;
  };
  M.Scan(true, nullptr);
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Notify({{6032, 0, 0, 0}, {6048, 0, 0, 0}, {6145, 0, 0, 0}, {6624, 0, 0, 1}, {6825, 0, 0, 1}, {7044, 0, 0, 1}});
  EXPECT_EQ(asked, 6);
  // The version question and the module list's continuation are answered through the same library
  // function, hence two calls with 0.
  EXPECT_EQ(Count("UpdateProgOnVersionResult(0)"), 2);
  EXPECT_EQ(Count("UpdateProgOnLoginResult("), 2);
  EXPECT_EQ(Count("UpdateProgOnLanguageSetResult(obj,obj,0)"), 1);
  EXPECT_EQ(Count("UpdateOnAudioVersionResult(obj,1)"), 1);
}

// An answer of "go on" takes two library calls: UpdateProgOnVersionReturn hands the list back,
// then UpdateProgOnVersionResult(0) ends the question. A cancelled question skips the first and
// sends UpdateProgOnVersionResult(1) alone.
TEST_F(ManagerTest, TheVersionQuestionHandsTheListBackUnlessCancelled) {
  struct Case {
    bool Handler;
    bool Cancel;
    int Returns;
  };
  // There is no case for a cancel without a handler, since the flag can be set to true here by a
  // handler alone.
  for (const Case c : {Case{false, false, 1}, Case{true, false, 1}, Case{true, true, 0}}) {
    // The handler captures this pass's c by reference, so it must not be carried over into a pass
    // that has its own c.
    M.OnProgVersion = nullptr;
    if (c.Handler)
      M.OnProgVersion = [&](TProductInfoList&, const TVersion&, const platform::TStringList&, bool& cancelled) {
        cancelled = c.Cancel;
      };
    Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
    Notify({{6032, 0, 0, 0}});
    EXPECT_EQ(Count("UpdateProgOnVersionResult(" + std::to_string(int(c.Cancel)) + ")"), 1);
    // The count by bare name rules out a second answer with the opposite argument, which the line
    // before would miss.
    EXPECT_EQ(Count("UpdateProgOnVersionResult("), 1);
    EXPECT_EQ(Count("UpdateProgOnVersionReturn("), c.Returns);
    const std::string log = Log();
    // The order can be compared just when both names are in the log: find gives npos, the largest
    // value, for a missing one, and EXPECT_LT would then fail in the cancelled case.
    if (c.Returns) {
      EXPECT_LT(log.find("UpdateProgOnVersionReturn"), log.find("UpdateProgOnVersionResult")) << log;
    }
  }
}

// The code from the settings is offered as both id and password, and blanks in what the handler
// returns become zeros in place: "12 4" goes out as 1204 and four blanks as 0000.
TEST_F(ManagerTest, ThePanelLogInOffersTheSettingsCodeAndAnswersBlanksAsZero) {
  TProductInfoList results;
  auto p = Product(0xA5, 36, {3, 0, 0});
  // This 2 on the product is what the handler is expected to receive as logHLV, so the list has to
  // be handed over by 6047 before 6048 asks.
  LoginType(*p) = 2;
  results.Add(std::move(p));
  Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(&results, nullptr);
  Notify({{6047, 0, 0, 0}});  // the transfer's list becomes the manager's
  std::string offeredId, offeredPs;
  // Starting from logNone makes the later check fail if the handler is not called at all.
  TLoginType type = TLoginType::logNone;
  M.OnLogin = [&](std::string& id, std::string& ps, TLoginType login, bool&, bool&) {
    offeredId = id;
    offeredPs = ps;
    type = login;
    id = "12 4";
    ps = "    ";
  };
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  Notify({{6048, 0, 0, 0}});
  EXPECT_EQ(offeredId, "4719");
  EXPECT_EQ(offeredPs, "4719");
  EXPECT_EQ(type, TLoginType::logHLV);
  EXPECT_TRUE(Logged("UpdateProgOnLoginResult(1204,0000,0)")) << Log();

  // The settings are read when the question arrives, so a changed code is offered at the next 6048
  // without a new scan. The "12 4" typed before is not offered again.
  M.Settings.PanelDefaultCode = "1111";
  Notify({{6048, 0, 0, 0}});
  EXPECT_EQ(offeredId, "1111");
}

// Storing depends on Cancel alone: Remember differs between the first two cases and between the
// last two, with the same outcome. A stored password must reach both the manager's settings and
// the owner, through GprsPasswordStored.
TEST_F(ManagerTest, TheNetworkPasswordAnsweredIsStoredUnlessCancelled) {
  struct Case {
    bool Remember;
    bool Cancel;
    const char* Stored;
  };
  for (const Case c : {Case{false, false, "typed"}, Case{true, false, "typed"}, Case{true, true, "old"},
                       Case{false, true, "old"}}) {
    // Both copies go back to "old" on each pass, because the first two cases leave "typed" behind
    // and the cancelled ones must be seen to keep "old".
    M.Settings.GprsPassword = "old";
    std::string offered, owner = "old";
    M.Host.GprsPasswordStored = [&](const std::string& password) { owner = password; };
    M.OnLogin = [&](std::string& id, std::string& ps, TLoginType login, bool& remember, bool& cancelled) {
      EXPECT_EQ(login, TLoginType::logCN);
      EXPECT_EQ(id, "admin");
      offered = ps;
      ps = "typed";
      remember = c.Remember;
      cancelled = c.Cancel;
    };
    // Each pass scans anew, as the network log-in is asked for on a new connection.
    M.Scan(true, nullptr);
    Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
    Notify({{6624, 0, 0, 1}});
    EXPECT_EQ(offered, "old");
    EXPECT_EQ(M.Settings.GprsPassword, c.Stored) << c.Remember << c.Cancel;
    EXPECT_EQ(owner, c.Stored) << "the owner's setting";
    // The typed text goes to the library even on a cancel, for example (admin,typed,1); the last
    // argument is what tells the library to give up.
    EXPECT_TRUE(Logged(std::string("UpdateProgOnLoginResult(admin,typed,") + (c.Cancel ? "1" : "0") + ")")) << Log();
  }
}

// 6628 carries the log-in's result in its first parameter: a failure code is turned into the
// program's own number, here 0x82000106 into 147, and zero means success.
TEST_F(ManagerTest, AFailedNetworkLogInReportsItsCodeAndClosesThePassThroughChannel) {
  Notify({{6628, platform::WPARAM(uint32_t(0x82000106u)), 0, 1}});
  ASSERT_EQ(Failures, std::vector<uint8_t>{147});
  // The channel is closed after the owner heard of the failure.
  ASSERT_EQ(Panel.Calls, (std::vector<std::string>{"<OnFailure>", "ClosePassThrough"}));
  EXPECT_TRUE(Logged("UpdateEnableKeepAlive(0)"));

  // Success raises its own event and no failure: the size of 1 below is still the 147 from the
  // first notification.
  int succeeded = 0;
  M.OnLoginSuccessfull = [&] { ++succeeded; };
  Notify({{6628, 0, 0, 1}});
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(Failures.size(), 1u);
}

TEST(HResultToFailureCode, MapsTheNetworkLogInResults) {
  // The codes run in step with the low part of the result: 142 for 0x101, then one more for each,
  // up to 152 for 0x10B. Two rows lack the top bit (0x02000105 and 0x0200010B) and still map, so
  // testing for a negative HRESULT would not be enough. 0x8200010C, one past the end, and the
  // general 0x80004005 give 0.
  const std::vector<std::pair<uint32_t, uint8_t>> table = {
      {0x82000101u, 142}, {0x82000102u, 143}, {0x82000103u, 144}, {0x82000104u, 145}, {0x82000105u, 146},
      {0x02000105u, 146}, {0x82000106u, 147}, {0x82000107u, 148}, {0x82000108u, 149}, {0x82000109u, 150},
      {0x8200010Au, 151}, {0x8200010Bu, 152}, {0x0200010Bu, 152}, {0x8200010Cu, 0},   {0x80004005u, 0}};
  for (const auto& [hr, code] : table) EXPECT_EQ(HResultToFailureCode(HRESULT(hr)), code) << std::hex << hr;
}

TEST(VersionText, NoneForEmptyVersions) {
  // Both all zeros and all 255 count as "no version". In the last line the minor number is written
  // in hexadecimal, so 16 reads as 10, and the build is padded to three digits.
  EXPECT_EQ(VersionText(TVersion(0, 0, 0)), "none");
  EXPECT_EQ(VersionText(TVersion(255, 255, 255)), "none");
  EXPECT_EQ(VersionText(TVersion(2, 16, 6)), "2.10.006");
}

// An empty list and a null one are both turned away with 29 before the library is called: the log
// has no UpdateProg and the task stays TaskNone. With a product in the list, the byte the library
// gives back is returned unchanged.
TEST_F(ManagerTest, ProgReturnsTheLibrarysResultByte) {
  TProductInfoList empty;
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  EXPECT_EQ(M.Prog("/cuf/a.cuf", &empty), 29);
  EXPECT_EQ(M.Prog("/cuf/a.cuf", nullptr), 29);
  EXPECT_EQ(Failures, (std::vector<uint8_t>{29, 29}));
  EXPECT_EQ(Count("UpdateProg("), 0);
  EXPECT_EQ(M.Task(), TaskNone);

  TProductInfoList list;
  list.Add(Product(0xA1, 113, {1, 0, 0}));
  for (const int32_t byte : {2, 25, 30}) {
    Control<TFakeOstrelSetResult>("FakeOstrelSetResult")("UpdateProg", byte);
    EXPECT_EQ(M.Prog("/cuf/a.cuf", &list), byte);
  }
  // Checked after the last of the three results, 30: the task is recorded as programming whichever
  // of these bytes comes back.
  EXPECT_EQ(M.Task(), TaskProg);
}

// Each row gives the full list of panel calls and library calls for one connection medium, in
// order, so an additional, missing or swapped call fails. Medium 4 is the longest: it logs off,
// disconnects and closes the pass-through channel, and turns keep-alive off twice. Medium 8 calls
// nothing.
TEST_F(ManagerTest, DisconnectActsByConnectionType) {
  struct Case {
    uint8_t Medium;
    std::vector<std::string> Panel;
    std::vector<std::string> Library;
  };
  const std::vector<Case> cases = {
      {0, {"Disconnect"}, {"UpdateCloseConnectionCN(1)"}},
      {1, {"EXPanelLogoff", "EXInetLogoff"}, {"UpdateCloseConnectionCN(1)"}},
      {2, {"EXPanelLogoff", "EXInetLogoff"}, {"UpdateCloseConnectionCN(1)"}},
      {3, {"EXPanelLogoff", "EXInetLogoff"}, {"UpdateCloseConnectionCN(1)"}},
      {5, {"EXPanelLogoff", "EXInetLogoff"}, {"UpdateCloseConnectionCN(1)"}},
      {4,
       {"EXPanelLogoff", "Disconnect", "ClosePassThrough"},
       {"UpdateCloseConnectionCN(1)", "UpdateEnableKeepAlive(0)", "UpdateEnableKeepAlive(0)"}},
      {6, {"Disconnect"}, {"UpdateEnableKeepAlive(0)"}},
      {7, {}, {"UpdateCloseConnectionCN(1)"}},
      {8, {}, {}},
  };
  for (const Case& c : cases) {
    M.ComParameters().Medium = c.Medium;
    Panel.Calls.clear();
    Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
    M.Disconnect(false, false, true);
    // The log holds one call per line, each ended by a newline; a row with no library calls
    // therefore expects an empty log.
    std::string expected;
    for (const std::string& line : c.Library) expected += line + "\n";
    EXPECT_EQ(Panel.Calls, c.Panel) << int(c.Medium);
    EXPECT_EQ(Log(), expected) << int(c.Medium);
    EXPECT_EQ(M.Task(), TaskNone);
  }
}

// With medium 4 and a scan running, the panel is logged off in both passes, while ClosePassThrough
// follows just when the second argument is true. "Disconnect" does not appear, unlike in the row
// for medium 4 above, where no scan was running.
TEST_F(ManagerTest, DisconnectDuringAGprsCallBackScanClosesTheSocketOnlyWhenAsked) {
  M.ComParameters().Medium = 4;
  for (const bool close : {false, true}) {
    M.Scan(true, nullptr);
    // The running scan is the precondition of this test; without it Disconnect would be tried in
    // another state.
    ASSERT_EQ(M.Task(), TaskScan);
    Panel.Calls.clear();
    M.Disconnect(false, close, false);
    std::vector<std::string> expected = {"EXPanelLogoff"};
    if (close) expected.push_back("ClosePassThrough");
    EXPECT_EQ(Panel.Calls, expected);
  }
}

// The handler must survive Disconnect. The total of 1 at the end says two things: the disconnect
// did not raise the event, and the later 6630 reached the test's own handler.
TEST_F(ManagerTest, TheSocketClosedHandlerIsBackAfterACallBackDisconnect) {
  int closed = 0;
  M.OnSocketClosed = [&] { ++closed; };
  M.ComParameters().Medium = 4;
  M.Disconnect(true, false, true);
  ASSERT_TRUE(M.OnSocketClosed);
  Notify({{6630, 0, 0, 1}});
  EXPECT_EQ(closed, 1);
}

// Progress notices that are already waiting are folded into one: of the steps 1 to 20 the handler
// sees 20 alone.
TEST_F(ManagerTest, PerBlockProgressIsRepaintedOncePerPassOfTheQueue) {
  std::vector<int32_t> steps;
  // A single list for both events, as steps alone could not show whether the last repaint came
  // before the exit.
  std::vector<std::string> order;
  M.OnProgProgramming = [&](int32_t step) {
    steps.push_back(step);
    order.push_back("step " + std::to_string(step));
  };
  M.OnProgExitProgramming = [&] { order.push_back("exit"); };
  // PostMessage queues and returns, so all twenty are waiting when ProcessMessages starts.
  // SendMessage would deliver them one at a time and leave nothing to fold.
  for (int32_t i = 1; i <= 20; ++i) platform::PostMessage(M.WindowHandle(), 6042, platform::WPARAM(i), 0);
  platform::ProcessMessages();
  EXPECT_EQ(steps, std::vector<int32_t>{20});

  // What follows the blocks comes after their last repaint.
  platform::PostMessage(M.WindowHandle(), 6042, 21, 0);
  // Step 21 gives way to 22, but 22 must still be shown before 6044 raises the exit. Folding may
  // not hold back a step beyond the next different message.
  platform::PostMessage(M.WindowHandle(), 6042, 22, 0);
  platform::PostMessage(M.WindowHandle(), 6044, 0, 0);
  platform::ProcessMessages();
  EXPECT_EQ(order, (std::vector<std::string>{"step 20", "step 22", "exit"}));
}

// While the manager handles its notifications, two messages for another window wait in the same
// queue. They must arrive there, in order; taking messages from the queue without regard to their
// window would lose them.
TEST_F(ManagerTest, TheWindowProcedureLeavesOtherWindowsMessagesAlone) {
  std::vector<platform::UINT> seen;
  const platform::HWND other = platform::AllocateHWnd([&](platform::TMessage& m) {
    // Messages below WM_USER are ignored, so anything the platform itself sends to the window does
    // not disturb the comparison.
    if (m.Msg >= platform::WM_USER) seen.push_back(m.Msg);
  });
  platform::PostMessage(other, platform::WM_USER + 7, 0, 0);
  platform::PostMessage(other, platform::WM_USER + 8, 0, 0);
  Notify({{6030, 0, 0, 0}, {6031, 0, 0, 0}, {6027, 0, 0, 0}});
  platform::ProcessMessages();
  EXPECT_EQ(seen, (std::vector<platform::UINT>{platform::WM_USER + 7, platform::WM_USER + 8}));
  // The window's procedure holds a reference to seen, so the window is released while seen still
  // exists.
  platform::DeallocateHWnd(other);
}

TEST_F(ManagerTest, HandlersGetCopiesOfTheNotificationsData) {
  TProductInfoList list;
  list.Add(Product(0xA1, 113, {4, 5, 6}, "00AABBCC"));
  // The pointer is kept for its address alone. The serial number is read inside the handler,
  // because the copy need not outlive the call.
  const TProductInfoList* seen = nullptr;
  std::string serial;
  int32_t index = -1;
  M.OnProgFormat = [&](TProductInfoList* l, int32_t product) {
    seen = l;
    serial = l ? l->GetProductInfo(0)->SerialNumber.str() : "";
    index = product;
  };
  // SendMessage runs the window procedure before it returns, so the results can be checked at
  // once. The first parameter is the list's address, the second the product's index.
  platform::SendMessage(M.WindowHandle(), 6035, platform::WPARAM(&list), 3);
  EXPECT_NE(seen, nullptr);
  EXPECT_NE(seen, &list);
  EXPECT_EQ(serial, "00AABBCC");
  EXPECT_EQ(index, 3);

  ostrel::TLanguageSet mine, file;
  mine.Code = 7;
  file.Code = 9;
  const ostrel::TLanguageSet* got = nullptr;
  int32_t code = 0;
  M.OnProgLanguageSet = [&](ostrel::TLanguageSet& a, ostrel::TLanguageSet& b, bool&) {
    got = &a;
    // Both codes go into one number, 7 * 10 + 9 = 79; sets handed over in the wrong order would
    // give 97.
    code = a.Code * 10 + b.Code;
  };
  platform::SendMessage(M.WindowHandle(), 6145, platform::WPARAM(&mine), platform::LPARAM(&file));
  EXPECT_NE(got, &mine);
  EXPECT_EQ(code, 79);

  // 6039 carries two numbers, never a list.
  bool validated = false;
  M.OnProgValidateFormat = [&](TProductInfoList* l, int32_t) { validated = l == nullptr; };
  platform::SendMessage(M.WindowHandle(), 6039, 1, 0);
  EXPECT_TRUE(validated);
}

// A library that is scanning has to be stopped and then terminated before it is released; the
// exact log text fixes that order and allows no further call.
TEST_F(ManagerTest, UnloadDuringAScanStopsAndEndsTheLibraryFirst) {
  ASSERT_EQ(M.Scan(true, nullptr), 2);
  ASSERT_EQ(M.Task(), TaskScan);
  // A second reference keeps the file, and so its call log, after the manager lets go.
  std::shared_ptr<ILibraryOstrel> keep = BindOstrel(FakePath());
  Control<TFakeOstrelClearLog>("FakeOstrelClearLog")();
  ASSERT_TRUE(M.Unload());
  EXPECT_EQ(M.Handle(), nullptr);
  EXPECT_EQ(M.Task(), TaskNone);
  // A second Unload finds nothing loaded and says so with false.
  EXPECT_FALSE(M.Unload());
  // The log is read through the second reference, as the manager has no handle any more. The first
  // call, with no buffer, returns the length; the second fills the string.
  auto log = platform::GetProc<TFakeOstrelCallLog>(keep->GetHandle(), "FakeOstrelCallLog");
  std::string text(size_t(log(nullptr, 0)), '\0');
  log(text.data(), int32_t(text.size()));
  EXPECT_EQ(text, "UpdateStop()\nUpdateTerminateUpdate()\n");
}

TEST(UpdateManager, NotificationsWithoutALibraryGoToTheDefaultProcedure) {
  // No library is loaded. Elsewhere in these tests 6030 and 6032 do raise OnProgLoad and
  // OnProgVersion, so zero events here come from the missing library.
  TUpdateManager m;
  int events = 0;
  m.OnScanSuccess = [&](const ostrel::TScanResult&) { ++events; };
  m.OnProgLoad = [&] { ++events; };
  m.OnProgVersion = [&](TProductInfoList&, const TVersion&, const platform::TStringList&, bool&) { ++events; };
  for (const platform::UINT msg : {6026u, 6030u, 6032u, 6145u, 7124u})
    EXPECT_EQ(platform::SendMessage(m.WindowHandle(), msg, 0, 0), 0);
  EXPECT_EQ(events, 0);
}

// Four operations report 12 through OnFailure, but their return values differ: Scan and Prog
// return the 12 itself, GetBaudCount gives -1 and Stop gives false. CloseConnection is called
// after the codes are compared, so this test fixes just its return value, 3.
TEST(UpdateManager, OperationsWithoutALibraryReportTwelve) {
  TUpdateManager m;
  std::vector<uint8_t> codes;
  m.OnFailure = [&](const ostrel::TResultParameters& r, TProductInfoList*) { codes.push_back(r.Result); };
  TProductInfoList list;
  EXPECT_EQ(m.Scan(true, nullptr), 12);
  EXPECT_EQ(m.Prog("a.cuf", &list), 12);
  EXPECT_EQ(m.GetBaudCount(), -1);
  EXPECT_FALSE(m.Stop());
  EXPECT_EQ(codes, (std::vector<uint8_t>{12, 12, 12, 12}));
  EXPECT_EQ(m.CloseConnection(true), 3);
}

// Load returns true even if the binding fails, so its result does not tell whether there is a
// library: Handle does, along with the reported 14. False means that one is already loaded. A
// failed load does not stand in the way of a later good one.
TEST(UpdateManager, AFileThatCannotBeBoundReportsFourteen) {
  TUpdateManager m;
  std::vector<uint8_t> codes;
  m.OnFailure = [&](const ostrel::TResultParameters& r, TProductInfoList*) { codes.push_back(r.Result); };
  EXPECT_TRUE(m.Load("/nonexistent/libOstrel.so"));
  EXPECT_TRUE(m.Load(FakePath("FakeOstrelNoLocate")));
  EXPECT_EQ(codes, (std::vector<uint8_t>{14, 14}));
  EXPECT_EQ(m.Handle(), nullptr);
  EXPECT_TRUE(m.Load(FakePath()));
  EXPECT_FALSE(m.Load(FakePath()));
  EXPECT_NE(m.Handle(), nullptr);
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

TEST_F(ManagerTest, NotificationsRaiseTheirEventsWithTheirParameters) {
  std::vector<std::string> seen;
  auto note = [&](const std::string& s) { seen.push_back(s); };
  M.OnScanStopped = [&] { note("OnScanStopped"); };
  M.OnScanProgress = [&] { note("OnScanProgress"); };
  M.OnProgLoad = [&] { note("OnProgLoad"); };
  M.OnShowProgress = [&](bool show) { note("OnShowProgress " + std::to_string(show)); };
  M.OnTimeStart = [&](int32_t t) { note("OnTimeStart " + std::to_string(t)); };
  M.OnTime = [&](int32_t t) { note("OnTime " + std::to_string(t)); };
  M.OnTimeStop = [&] { note("OnTimeStop"); };
  M.OnProgInitialize = [&](int32_t v) { note("OnProgInitialize " + std::to_string(v)); };
  M.OnOpenSerialPort = [&](const ostrel::TOpenComPort& p) {
    note("OnOpenSerialPort " + std::to_string(p.Value1) + "," + std::to_string(p.Value2));
  };
  M.OnPublicIPAddressRetrieved = [&](const std::string& a) { note("OnPublicIPAddressRetrieved " + a); };
  // The whole sequence is compared, so an event raised for 6034 would show up. Time values travel
  // in the second parameter. 7024 packs two numbers into it: (3 << 16) | 2 arrives as Value1 = 3
  // from the high half and Value2 = 2 from the low half.
  Notify({{6027, 0, 0, 0},
          {6028, 0, 0, 0},
          {6030, 0, 0, 0},
          {6034, 5, 0, 0},  // raises nothing
          {6049, 1, 0, 0},
          {6524, 0, 90, 0},
          {6525, 0, 60, 0},
          {6526, 0, 0, 0},
          {6040, 12, 0, 0},
          {7024, 0, (3 << 16) | 2, 1},
          {7124, platform::WPARAM(uint32_t(platform::E_FAIL)), 0, 0}});
  EXPECT_EQ(seen, (std::vector<std::string>{"OnScanStopped", "OnScanProgress", "OnProgLoad", "OnShowProgress 1",
                                            "OnTimeStart 90", "OnTime 60", "OnTimeStop", "OnProgInitialize 12",
                                            "OnOpenSerialPort 3,2"}));
  // The failed result in 7124 comes out as failure 81, and OnPublicIPAddressRetrieved is missing
  // from the list above.
  EXPECT_EQ(Failures, std::vector<uint8_t>{81});
}

// 6025 itself carries no code: the number comes from the library's UpdateGetFailure, here set to
// 37, and the list is the one the transfer holds.
TEST_F(ManagerTest, TheLibrarysFailuresComeWithTheTransfersList) {
  TProductInfoList results;
  results.Add(Product(0xA1, 113, {1, 0, 0}, "00000001"));
  Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(&results, nullptr);
  Control<TFakeOstrelSetResult>("FakeOstrelSetResult")("UpdateGetFailure", 37);
  // -1 stands for "no call" or "no list", which a count of 0 could not be told from.
  int32_t listed = -1;
  M.OnFailure = [&](const ostrel::TResultParameters& r, TProductInfoList* list) {
    Failures.push_back(r.Result);
    listed = list ? list->Count() : -1;
  };
  Notify({{6025, 0, 0, 0}});
  EXPECT_EQ(Failures, std::vector<uint8_t>{37});
  EXPECT_EQ(listed, 1);
}

TEST_F(ManagerTest, ACallBackRequestDropsThePanelLinkAndClosesTheSocket) {
  M.ComParameters().Medium = 4;
  M.Scan(true, nullptr);
  // The scan's own panel calls are dropped, so what is compared below comes from 6729 alone.
  Panel.Calls.clear();
  bool cancelEnabled = false;
  M.Host.EnableProgressCancel = [&](bool on) { cancelEnabled = on; };
  Notify({{6729, 0, 0, 0}});
  EXPECT_EQ(Panel.Calls, (std::vector<std::string>{"EXPanelLogoff", "ClosePassThrough"}));
  EXPECT_TRUE(cancelEnabled);
  EXPECT_EQ(M.Task(), TaskNone);
}

}  // namespace
}  // namespace kestrel::test
