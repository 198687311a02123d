// The GPRS call-back's road through the real update, network and panel
// libraries, driven by the main window as the user drives it: the public
// address from a local HTTPS echo page, confirmed; "Direct", so the update
// library tells the module (at the address of the GPRS list) to call back;
// the module simulator calls back to the panel library's listener, logs in
// with the module password and passes the channel's bytes to the panel
// behind it; the answers reach the update library through the window. And
// the update library's own call-back over the network library: its public
// address from the lookup service opens the waiting dialog, then the module
// simulator calls back and is scanned.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formhelpers.h"
#include "kestrel/core/callback.h"
#include "kestrel/windows/callbackforms.h"
#include "kestrel/windows/logindialogs.h"
#include "kestrel/windows/mainform.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "sim/callback_module.h"
#include "sim/ip_module.h"
#include "sim/netserver.h"
#include "sim/panel.h"
#include "sim/peers.h"
#include "tests/kestrel/core/binding_helpers.h"

namespace {

using namespace platform::gui;
using namespace kestrel;
using kestrel_test::TempFolder;

using kestreltest::PumpUntil;

// The program folder with the real libraries and the window started on it.
struct TRealWindow {
  TempFolder ProgramFolder, DataFolder;
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
  TRealWindow() {
    for (const char* path : {REAL_OSTREL_PATH, REAL_QUILLON_PATH, REAL_NETMOOR_PATH})
      EXPECT_TRUE(platform::CopyFile(path, ProgramFolder.Str() + platform::ExtractFileName(path), false)) << path;
    std::ofstream(DataFolder.Str() + "ports.map") << "# none\n";
    setenv("KESTREL_PORT_MAP", (DataFolder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {ProgramFolder.Str(), DataFolder.Str(), DataFolder.Str() + "Kestrel.Config",
                                     false};
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
  }
  ~TRealWindow() {
    platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
    Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
  }
};

TEST(CallBackRoad, DirectCallBackThroughTheRealLibrariesReachesThePanelBehindTheModule) {
  const auto oldSink = platform::SetDebugSink([](std::string_view) {});

  // The module: the IP-module side answers frames and passes them to its
  // panel; its network side hears the update library's call-back request
  // and then calls back.
  sim::TIPModuleSim module;
  module.Password = "modpw77";
  std::atomic<int> panelRequests{0};
  // The panel behind it answers the library's identification and the
  // channel's bytes.
  module.Panel = [&](const sim::Bytes& request, int) -> sim::Bytes {
    if (request.size() == 37 && request[0] == 0x72) return sim::TPanelSim::KlxIdentifyAnswer();
    if (request.size() == 37 && request[0] == 0x5F) return sim::TPanelSim::InitString(5, 0x1234, false);
    ++panelRequests;
    return {0x42, 0x43, 0x44};
  };
  module.Start();
  const uint16_t callBackPort = sim::FreeLoopbackPort();
  std::mutex lock;
  std::vector<uint8_t> request;
  std::string namedAddress;
  uint16_t namedPort = 0;
  std::atomic<bool> calledBack{false};
  // The module calls back where the call-back request names, once the PC
  // has closed the request's connection.
  sim::TTcpServer network([&](sim::TSocketLink& link) {
    uint8_t buffer[512];
    for (;;) {
      const int n = link.Read(buffer, sizeof buffer, 20000);
      if (n < 0) break;
      std::lock_guard g(lock);
      request.insert(request.end(), buffer, buffer + n);
    }
    std::string address;
    uint16_t port = 0;
    {
      std::lock_guard g(lock);
      if (!sim::FindCallBackRequest(request, address, port)) return;
      namedAddress = address;
      namedPort = port;
    }
    calledBack = module.CallBack(address, port, "127.0.0.1");
  });

  sim::THttpsServer echo;
  ASSERT_TRUE(echo.Running());
  echo.SetAnswer("/echoip.aspx", "CallerAddress: 127.0.0.1\r\nCallerPort: 80\r\n");

  auto window = std::make_unique<TRealWindow>();
  TScriptedDialogs& dialogs = window->Dialogs;
  TKestrelForm* form = window->Form;
  ASSERT_TRUE(dialogs.Boxes.empty()) << (dialogs.Boxes.empty() ? "" : dialogs.Boxes[0].Text);
  ASSERT_TRUE(form->Quillon()->Loaded());
  ASSERT_NE(form->UpdateManager()->Handle(), nullptr);
  int accepted = 0;
  form->Quillon()->OnLookupIPCallBackCompleted = [&](TQuillonReference*, platform::TMessage& m) {
    if (m.WParam == 1) ++accepted;
  };

  form->PublicAddressSettings.Address = "https://localhost:" + std::to_string(echo.Port()) + "/echoip.aspx";
  form->PublicAddressSettings.CaFile = echo.CaFile();
  form->ConnectionPages->SetActivePage(form->TabGPRS);
  form->rbGPRSCallBack->SetChecked(true);
  form->rgInitiateCallBackWith->SetItemIndex(1);
  form->IPControl->AddAddress("127.0.0.1:" + network.PortText());
  form->IPControl->SetItemIndex(0);
  form->edGPRSCallBack->SetText(std::to_string(callBackPort));
  form->edGPRSSoftPwd->SetText("modpw77");
  form->GetConnectionKind();  // "Direct" read from the page
  ASSERT_TRUE(form->CallBackDirect);
  dialogs.AnswerBox(IDYES);
  EXPECT_FALSE(form->PrepareGPRSCallBack()) << "no scan: the call-back is awaited";

  ASSERT_TRUE(PumpUntil([&] { return accepted == 1; })) << "the module called back and logged in; request bytes "
                                                   << request.size() << ", called back " << calledBack
                                                   << ", frames " << module.CallBackFrames() << ", boxes "
                                                   << dialogs.Boxes.size();
  EXPECT_TRUE(calledBack);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Caption, "Confirm");
  EXPECT_EQ(form->UpdateManager()->ComParameters().Medium, 4);
  {
    std::lock_guard g(lock);
    ASSERT_GE(request.size(), 3u);
    EXPECT_EQ(request[0], 0xDE) << "a network frame";
    // The request names the public address the echo page gave and the
    // call-back port of the page.
    EXPECT_EQ(namedAddress, "127.0.0.1");
    EXPECT_EQ(namedPort, callBackPort);
  }
  EXPECT_GT(module.CallBackFrames(), 0);
  EXPECT_EQ(form->LocalIPForm()->MessageLabel()->Caption(), kWaitingForCallBackText);

  // The channel: bytes to the panel behind the module, its answer back to
  // the update library.
  platform::TMemoryStream out;
  const uint8_t bytes[3] = {0x33, 0x34, 0x35};
  out.WriteBuffer(bytes, 3);
  form->Quillon()->EXChannelSend(&out, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return form->PassThroughPackets == 1; }));
  EXPECT_EQ(panelRequests.load(), 1);
  EXPECT_EQ(module.Frames().back().Payload, sim::Bytes(bytes, bytes + 3));

  form->LocalIPForm()->Close();
  window.reset();
  module.Stop();
  platform::SetDebugSink(oldSink);
}

TEST(CallBackRoad, TheUpdateLibrarysOwnCallBackShowsItsPublicAddressAndTheModuleCallsBackAndIsScanned) {
  const auto oldSink = platform::SetDebugSink([](std::string_view) {});
  sim::TLookupResponder lookup("203.0.113.1", 4321);
  sim::TCallBackModule module;
  // A console behind the module: its product comes from the call-back's frame.
  module.Family = 0xB1;
  module.Product = 85;
  setenv("KESTREL_LOOKUP_SERVER", ("127.0.0.1:" + std::to_string(lookup.Port())).c_str(), 1);
  setenv("KESTREL_CALLBACK_BIND_ADDRESS", "127.0.0.1", 1);
  {
    TRealWindow w;
    TKestrelForm* form = w.Form;
    ASSERT_NE(form->UpdateManager()->Handle(), nullptr);
    const uint16_t port = sim::ClosedLoopbackPort();
    form->ConnectionPages->SetActivePage(form->TabGPRS);
    form->rbGPRSCallBack->SetChecked(true);
    form->chkUDP_TQ8436->SetChecked(true);
    form->edGPRSCallBack->SetText(std::to_string(port));
    form->edGPRSSoftPwd->SetText(module.Panel.Password);
    ASSERT_TRUE(form->PrepareGPRSCallBack());
    TComParameters& p = form->UpdateManager()->ComParameters();
    EXPECT_EQ(p.Medium, 7);
    // What the connect step adds: the module's address and serial number,
    // and the port the library listens on.
    p.ModuleAddress.SetText("127.0.0.1");
    p.PanelSerial = "0A0B0C0D";
    p.CallbackPort = port;
    form->UpdateManager()->OnLogin = [&](std::string& id, std::string& ps, TLoginType, bool&, bool&) {
      id = module.Panel.User;
      ps = module.Panel.Password;
    };
    int scanned = 0;
    form->UpdateManager()->OnScanSuccess = [&](const ostrel::TScanResult&) { ++scanned; };
    std::string events;
    form->UpdateManager()->OnScanStopped = [&] { events += "stopped;"; };
    form->UpdateManager()->OnScanFailure = [&] { events += "failure;"; };
    form->UpdateManager()->OnLoginSuccessfull = [&] { events += "login;"; };
    form->UpdateManager()->OnFailure = [&](const ostrel::TResultParameters& r, ostrel::TProductInfoList*) {
      events += "fail" + std::to_string(r.Result) + ";";
    };
    form->UpdateManager()->Host.CallBackScanDone = [&](const std::string& a, int32_t pt) {
      events += "callbackscandone " + a + ":" + std::to_string(pt) + ";";
    };
    ASSERT_EQ(form->UpdateManager()->Scan(true, nullptr), 2);

    TLocalIPForm* dialog = form->LocalIPForm();
    ASSERT_TRUE(PumpUntil([&] { return dialog->Visible(); })) << "the public address opens the wait";
    EXPECT_EQ(dialog->Address(), "203.0.113.1");
    EXPECT_EQ(dialog->SMSText(), "P" + module.Panel.Password + ".A203.0.113.1.P" + std::to_string(port));
    EXPECT_EQ(dialog->SMSField()->Text(), dialog->SMSText()) << "the user sends what the field shows";
    EXPECT_EQ(dialog->MessageLabel()->Caption(), kWaitingForCallBackText);
    EXPECT_EQ(p.CallbackAddress.Text.str(), "203.0.113.1");
    EXPECT_EQ(lookup.Requests().size(), 1u);

    ASSERT_TRUE(module.CallBack("127.0.0.1", port, "", 10000));
    ASSERT_TRUE(PumpUntil([&] { return scanned == 1; })) << "the module that called back is scanned: " << events;
    EXPECT_GE(module.Identifications(), 1);
    dialog->Close();
    form->UpdateManager()->Disconnect(false, false, true);
    module.HangUp();
  }
  unsetenv("KESTREL_LOOKUP_SERVER");
  unsetenv("KESTREL_CALLBACK_BIND_ADDRESS");
  platform::SetDebugSink(oldSink);
}

// What a user does on the GPRS page: a click on the control, or a click
// into an edit, its text taken away and the new one typed.
void ClickOn(TWinControl* control) {
  QTest::mouseClick(control->WindowData()->widget, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  Application()->ProcessMessages();
}
void TypeInto(TWinControl* edit, const std::string& text) {
  ClickOn(edit);
  QWidget* w = edit->WindowData()->widget;
  QTest::keyClick(w, Qt::Key_End);
  for (int i = 0; i < 40; ++i) QTest::keyClick(w, Qt::Key_Backspace);
  QTest::keyClicks(w, QString::fromStdString(text));
  Application()->ProcessMessages();
}

// Until something holds the TCP port (the library's listener is up).
bool Listening(uint16_t port) {
  return PumpUntil([&] { return sim::PortTaken(port); });
}

// The call-back over UDP as the GPRS page sets it up: "Wait for GPRS call
// back", "UDP (TQ8436)", the call-back port and the module's password typed
// in, Connect. The library listens on the page's port; the module that
// calls is named in the log-in question (its address and serial) before it
// hears any credential; taken, it logs in and is scanned, refused, it hears
// nothing but the identify command.
class CallBackOverUdp : public ::testing::TestWithParam<bool> {};

TEST_P(CallBackOverUdp, FromTheGprsPageTheModuleCallingThePortIsAskedAboutAndScanned) {
  const bool take = GetParam();
  const auto oldSink = platform::SetDebugSink([](std::string_view) {});
  sim::TLookupResponder lookup("203.0.113.1", 4321);
  sim::TCallBackModule module;
  module.Family = 0xB1;  // a console: its product comes from the call-back's frame
  module.Product = 85;
  setenv("KESTREL_LOOKUP_SERVER", ("127.0.0.1:" + std::to_string(lookup.Port())).c_str(), 1);
  setenv("KESTREL_CALLBACK_BIND_ADDRESS", "127.0.0.1", 1);
  {
    TRealWindow w;
    TKestrelForm* form = w.Form;
    ASSERT_NE(form->UpdateManager()->Handle(), nullptr);
    form->Show();
    Application()->ProcessMessages();
    const uint16_t port = sim::ClosedLoopbackPort();
    form->ConnectionPages->SetActivePage(form->TabGPRS);
    Application()->ProcessMessages();
    ClickOn(form->rbGPRSCallBack);
    ASSERT_TRUE(form->rbGPRSCallBack->Checked());
    ClickOn(form->chkUDP_TQ8436);
    ASSERT_TRUE(form->chkUDP_TQ8436->Checked());
    TypeInto(form->edGPRSCallBack, std::to_string(port));
    TypeInto(form->edGPRSSoftPwd, module.Panel.Password);
    std::vector<std::string> callers;
    form->UpdateManager()->OnLogin = [&](std::string& id, std::string& ps, TLoginType, bool&, bool& cancelled) {
      callers.push_back(form->UpdateManager()->LoginCaller);
      id = module.Panel.User;
      ps = module.Panel.Password;
      cancelled = !take;
    };
    int scanned = 0;
    form->UpdateManager()->OnScanSuccess = [&](const ostrel::TScanResult&) { ++scanned; };
    ClickOn(form->btnConnectRefresh);
    EXPECT_EQ(form->UpdateManager()->ComParameters().Medium, 7);

    ASSERT_TRUE(Listening(port)) << "the library listens on the page's call-back port";
    EXPECT_TRUE(callers.empty()) << "nothing asked before a module calls";
    ASSERT_TRUE(module.CallBack("127.0.0.1", port, "", 10000));
    ASSERT_TRUE(PumpUntil([&] { return !callers.empty(); })) << "the caller is asked about";
    EXPECT_EQ(callers[0], "caller 127.0.0.1, serial 0A0B0C0D");
    sim::Bytes identify(37, 0);
    identify[0] = identify[36] = 0x72;
    if (take) {
      ASSERT_TRUE(PumpUntil([&] { return scanned == 1; })) << "the module that called back is scanned";
      ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard g(module.Panel.Lock);
        return !module.Panel.Logins.empty();
      })) << "and logs in";
      std::lock_guard g(module.Panel.Lock);
      ASSERT_EQ(module.Panel.Logins.size(), 1u);
      EXPECT_EQ(module.Panel.Logins[0].Version, 2);
      EXPECT_EQ(module.Panel.Logins[0].Name, module.Panel.User);
    } else {
      ASSERT_TRUE(PumpUntil([&] { return module.Closed(); })) << "the refused caller is dropped";
      EXPECT_EQ(module.Heard(), identify) << "no frame, no log-in, no password";
      EXPECT_EQ(scanned, 0);
    }
    EXPECT_EQ(callers.size(), 1u);
    if (form->LocalIPForm()->Visible()) form->LocalIPForm()->Close();
    form->UpdateManager()->Disconnect(false, false, true);
    module.HangUp();
  }
  unsetenv("KESTREL_LOOKUP_SERVER");
  unsetenv("KESTREL_CALLBACK_BIND_ADDRESS");
  platform::SetDebugSink(oldSink);
}

INSTANTIATE_TEST_SUITE_P(Answer, CallBackOverUdp, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Taken" : "Refused"; });

// The network log-in question as the user answers it in the window's own
// dialog: the user name typed over the offered one, the password typed when
// given (else the offered one kept), Enter. Every question is answered; the
// passwords offered are recorded.
class TNetworkLogInAnswers {
 public:
  TNetworkLogInAnswers(TKestrelForm* form, std::string user) : FForm(form), FUser(std::move(user)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start(10);
  }
  std::string Password;  // typed over the offered one (empty: the offered one kept)
  std::vector<std::string> Offered;

 private:
  // The field focused (the click of a user), its text taken away, the new one typed.
  static void TypeOver(TForm* dialog, TWinControl* edit, const std::string& text) {
    QWidget* w = edit->WindowData()->widget;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    dialog->FocusControl(edit);
    Application()->ProcessMessages();
    QTest::keyClick(w, Qt::Key_End);
    for (int i = 0; i < 40; ++i) QTest::keyClick(w, Qt::Key_Backspace);
    QTest::keyClicks(w, QString::fromStdString(text));
  }
  void Poll() {
    for (int32_t i = 0; i < FForm->ComponentCount(); ++i) {
      auto* dialog = dynamic_cast<TLogin*>(FForm->Components(i));
      if (!dialog || !dialog->Visible() || dialog->ModalResult() != mrNone) continue;
      Offered.push_back(dialog->GetPassword());
      TypeOver(dialog, dialog->IDEdit(), FUser);
      if (!Password.empty()) TypeOver(dialog, dialog->PasswordEdit(), Password);
      QTest::keyClick(dialog->PasswordEdit()->WindowData()->widget, Qt::Key_Return);
      return;
    }
  }
  TKestrelForm* FForm;
  std::string FUser;
  QTimer FTimer;
};

// A caller that refuses the log-in (a wrong module password on the GPRS
// page): the failure is shown, and the window ends the connection as its
// Disconnect does: nothing listed, Connect offered again, the caller's
// socket closed. Connecting again with the right password logs in.
TEST(CallBackOverUdpLogIn, ARefusedLogInEndsTheConnectionAndConnectingAgainWorks) {
  const auto oldSink = platform::SetDebugSink([](std::string_view) {});
  sim::TLookupResponder lookup("203.0.113.1", 4321);
  sim::TCallBackModule module;
  module.Family = 0xB1;
  module.Product = 85;
  setenv("KESTREL_LOOKUP_SERVER", ("127.0.0.1:" + std::to_string(lookup.Port())).c_str(), 1);
  setenv("KESTREL_CALLBACK_BIND_ADDRESS", "127.0.0.1", 1);
  {
    TRealWindow w;
    TKestrelForm* form = w.Form;
    ASSERT_NE(form->UpdateManager()->Handle(), nullptr);
    form->Show();
    Application()->ProcessMessages();
    const uint16_t port = sim::ClosedLoopbackPort();
    form->ConnectionPages->SetActivePage(form->TabGPRS);
    Application()->ProcessMessages();
    ClickOn(form->rbGPRSCallBack);
    ClickOn(form->chkUDP_TQ8436);
    ASSERT_TRUE(form->chkUDP_TQ8436->Checked());
    TypeInto(form->edGPRSCallBack, std::to_string(port));
    TypeInto(form->edGPRSSoftPwd, "wrongpw");
    TNetworkLogInAnswers answers(form, module.Panel.User);
    answers.Password = "wrongpw";

    ClickOn(form->btnConnectRefresh);
    ASSERT_TRUE(Listening(port));
    ASSERT_TRUE(module.CallBack("127.0.0.1", port, "", 10000));
    ASSERT_TRUE(PumpUntil([&] { return !w.Dialogs.Boxes.empty(); })) << "the refusal is shown";
    EXPECT_NE(w.Dialogs.Boxes[0].Text.find("Invalid password"), std::string::npos) << w.Dialogs.Boxes[0].Text;
    EXPECT_NE(w.Dialogs.Boxes[0].Text.find("145"), std::string::npos) << w.Dialogs.Boxes[0].Text;
    ASSERT_EQ(answers.Offered.size(), 1u);
    EXPECT_EQ(answers.Offered[0], "wrongpw") << "the page's password is offered";
    {
      std::lock_guard g(module.Panel.Lock);
      ASSERT_EQ(module.Panel.Logins.size(), 1u);
      EXPECT_EQ(module.Panel.Logins[0].Name, module.Panel.User);
      EXPECT_NE(module.Panel.Logins[0].Answer, 0) << "the caller refused it";
    }
    ASSERT_TRUE(PumpUntil([&] { return module.Closed(); })) << "the caller's socket is closed";
    Application()->ProcessMessages();
    EXPECT_FALSE(form->Connected());
    EXPECT_FALSE(form->btnDisconnect->Enabled());
    EXPECT_EQ(form->btnConnectRefresh->Caption(), "Connect");
    EXPECT_TRUE(form->ProductTree().Items().empty()) << "nothing stays listed";
    EXPECT_FALSE(form->FButtonBrowse->Enabled());
    module.HangUp();

    // Again, with the right password typed in the question.
    answers.Password = module.Panel.Password;
    int scanned = 0;
    form->UpdateManager()->OnScanSuccess = [&](const ostrel::TScanResult&) { ++scanned; };
    ClickOn(form->btnConnectRefresh);
    ASSERT_TRUE(Listening(port)) << "Connect listens again";
    ASSERT_TRUE(module.CallBack("127.0.0.1", port, "", 10000));
    ASSERT_TRUE(PumpUntil([&] {
      std::lock_guard g(module.Panel.Lock);
      return module.Panel.Logins.size() == 2;
    })) << "the second caller is asked and logs in";
    {
      std::lock_guard g(module.Panel.Lock);
      EXPECT_EQ(module.Panel.Logins[1].Answer, 0);
    }
    EXPECT_EQ(answers.Offered.size(), 2u);
    EXPECT_EQ(w.Dialogs.Boxes.size(), 1u) << (w.Dialogs.Boxes.size() > 1 ? w.Dialogs.Boxes[1].Text : "");
    if (form->LocalIPForm()->Visible()) form->LocalIPForm()->Close();
    form->UpdateManager()->Disconnect(false, false, true);
    module.HangUp();
  }
  unsetenv("KESTREL_LOOKUP_SERVER");
  unsetenv("KESTREL_CALLBACK_BIND_ADDRESS");
  platform::SetDebugSink(oldSink);
}

}  // namespace
