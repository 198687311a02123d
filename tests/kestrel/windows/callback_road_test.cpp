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

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "formhelpers.h"
#include "kestrel/core/callback.h"
#include "kestrel/windows/callbackforms.h"
#include "kestrel/windows/mainform.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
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
  std::atomic<bool> calledBack{false};
  sim::TTcpServer network([&](sim::TSocketLink& link) {
    uint8_t buffer[512];
    for (;;) {
      const int n = link.Read(buffer, sizeof buffer, 20000);
      if (n < 0) break;
      std::lock_guard g(lock);
      request.insert(request.end(), buffer, buffer + n);
    }
    calledBack = module.CallBack(callBackPort, "127.0.0.1");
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

}  // namespace
