// The firmware selection dialog on its form and the catalogue flow of the
// main window against the FTP server holding a sample catalogue, with the
// message boxes through the dialog seam.
#include "kestrel/windows/ftpselect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <zlib.h>

#include "kestrel/core/messages.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/windows/catalogueflow.h"
#include "ostrel/firmware/cuf.h"
#include "paintform.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/messages.h"
#include "platform/gui/winapi.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "sim/ftpserver.h"
#include "sim/peers.h"
#include "kestrel/core/updatefile.h"
#include "treeview/golden.h"

namespace {

using namespace kestrel;
using namespace platform::gui;

void ClickOn(TControl& c) {
  c.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  c.Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

TFTPProduct Program(const char* name, uint8_t major, uint8_t minor) {
  TFTPProduct p;
  p.ProgramEntry = true;
  p.Name = name;
  p.Description = std::string("The ") + name;
  p.Version = ostrel::TVersion(major, minor, 7);
  p.Path = "prog";
  p.File1 = name;
  return p;
}

TFTPProduct Product(const char* name, uint8_t id, uint8_t major, uint8_t minor, const char* language) {
  TFTPProduct p;
  p.FamilyCode = 0x1F;
  p.ProductCode = id;
  p.Name = name;
  p.Description = std::string("Firmware of ") + name;
  p.Version = ostrel::TVersion(major, minor, 0);
  p.Language = language;
  p.Path = "fw";
  p.File1 = platform::Format("%s%d%d%s.cuf", name, major, minor, language);
  return p;
}

class SelectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    Catalog.Add(Program(kProgramFileName, 2, 1));
    Catalog.Add(Program(kEngineFileName, 2, 1));
    Catalog.Add(Program(kUtilityFileName, 1, 0));
    Catalog.Add(Product("zeta", 3, 1, 0, "en"));
    Catalog.Add(Product("Alpha", 2, 1, 0, "en"));
    Catalog.Add(Product("Alpha", 2, 1, 0, "fr"));
    Catalog.Add(Product("Alpha", 2, 1, 10, "en"));
  }
  void TearDown() override { Dialog->Free(); }
  int32_t Fill(bool whole = false) {
    return Dialog->FillCatalog(Catalog, 2, 0x1F, whole, ostrel::TVersion(2, 0, 0), ostrel::TVersion(2, 1, 7),
                               ostrel::TVersion(1, 0, 7));
  }
  TListItem* Row(const std::string& name) {
    for (int32_t i = 0; i < Dialog->Tree()->Items().Count(); ++i)
      if (Dialog->Tree()->Items()[i]->Caption() == name) return Dialog->Tree()->Items()[i];
    return nullptr;
  }
  std::vector<std::string> Captions() {
    std::vector<std::string> c;
    for (int32_t i = 0; i < Dialog->Tree()->Items().Count(); ++i) c.push_back(Dialog->Tree()->Items()[i]->Caption());
    return c;
  }

  TFTPProductList Catalog;
  TScriptedDialogs Boxes;
  TDialogServiceScope Scope{&Boxes};
  TFTPSelect* Dialog = CreateForm<TFTPSelect>(nullptr);
};

TEST_F(SelectDialog, OnlyNewerProgramsAndEveryProductAreOffered) {
  // The program is newer than the installed one; the library and the self-update program are not.
  EXPECT_EQ(Fill(), 3);
  EXPECT_EQ(Catalog.Count(), 3);
  Dialog->Show();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Kestrel.exe", "Alpha", "zeta"}));
  EXPECT_TRUE(Row("Kestrel.exe")->Checked());
  EXPECT_EQ(Row("Kestrel.exe")->SubItems()[1], "2.01.007");
  // The focused product is preselected and checked; its newest version first.
  EXPECT_TRUE(Row("Alpha")->Checked());
  EXPECT_TRUE(Row("Alpha")->Selected());
  EXPECT_FALSE(Row("zeta")->Checked());
  EXPECT_EQ(Row("Alpha")->SubItems(), (std::vector<std::string>{"Firmware of Alpha", "1.10", "en"}));
  std::vector<std::string> files;
  ASSERT_TRUE(Dialog->GetSelectedFiles(files));
  EXPECT_EQ(files, (std::vector<std::string>{"prog\\Kestrel.exe", "fw\\Alpha110en.cuf"}));
}

TEST_F(SelectDialog, TheWholeLibraryPreselectsNothing) {
  EXPECT_EQ(Fill(true), 3);
  Dialog->Show();
  EXPECT_FALSE(Row("Alpha")->Checked());
  EXPECT_FALSE(Row("Alpha")->Selected());
}

TEST_F(SelectDialog, VersionAndLanguageChoices) {
  Fill();
  Dialog->Show();
  Dialog->Tree()->SetSelected(Row("Alpha"));
  ASSERT_EQ(Dialog->VersionBox()->Items().Count(), 2);
  EXPECT_EQ(Dialog->VersionBox()->Items().Strings(1), "1.00");
  Dialog->VersionBox()->SetDroppedDown(true);
  Dialog->VersionBox()->SetItemIndex(1);
  Dialog->VersionBox()->OnChange(Dialog->VersionBox());
  EXPECT_EQ(Row("Alpha")->SubItems()[1], "1.00");
  ASSERT_EQ(Dialog->LanguageBox()->Items().Count(), 2);
  Dialog->LanguageBox()->SetItemIndex(1);
  Dialog->LanguageBox()->OnChange(Dialog->LanguageBox());
  EXPECT_EQ(Row("Alpha")->SubItems()[2], "fr");
  std::vector<std::string> files;
  ASSERT_TRUE(Dialog->GetSelectedFiles(files));
  EXPECT_EQ(files.back(), "fw\\Alpha10fr.cuf");
  // Choosing the version again starts at its first language.
  Dialog->VersionBox()->SetItemIndex(0);
  Dialog->VersionBox()->OnChange(Dialog->VersionBox());
  EXPECT_EQ(Row("Alpha")->SubItems()[2], "en");
  // A program row cannot be edited.
  Dialog->Tree()->SetSelected(Row("Kestrel.exe"));
  EXPECT_FALSE(Dialog->VersionBox()->Enabled());
}

TEST_F(SelectDialog, ProgramRowsStayCheckedAndSelectAllLeavesThemOut) {
  Fill(true);
  Dialog->Show();
  Row("Kestrel.exe")->SetChecked(false);
  EXPECT_TRUE(Row("Kestrel.exe")->Checked());
  Dialog->SelectAllBox()->SetChecked(true);
  EXPECT_TRUE(Row("Alpha")->Checked());
  EXPECT_TRUE(Row("zeta")->Checked());
  Dialog->SelectAllBox()->SetChecked(false);
  EXPECT_FALSE(Row("zeta")->Checked());
  EXPECT_TRUE(Row("Kestrel.exe")->Checked());
}

TEST_F(SelectDialog, DownloadNeedsACheckedRow) {
  Catalog.Delete(0);  // no program row
  Fill(true);
  Dialog->Show();
  ClickOn(*Dialog->DownloadButton());
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_EQ(Boxes.Boxes[0].Text, kMustSelectText);
  EXPECT_EQ(Dialog->ModalResult(), 0);
  Row("zeta")->SetChecked(true);
  ClickOn(*Dialog->DownloadButton());
  EXPECT_EQ(Dialog->ModalResult(), mrOk);
}

TEST_F(SelectDialog, TheFormLooksAsItShould) {
  Fill();
  Dialog->Show();
  treetest::ExpectGolden(*kestrel_test::PaintForm(*Dialog), "ftpselect");
}

// ---- the flow of the main window ----

using kestrel_test::UpdateFile;

const char* kPrograms =
    "[Program]\nName=Kestrel.exe\nDescription=Upgrade program\nVersion=2.1.0\nPath=prog\nFile1=Kestrel.exe\n"
    "[Engine]\nName=Ostrel.dll\nDescription=Update library\nVersion=2.1.0\nPath=prog\nFile1=Ostrel.dll\n"
    "[Utility]\nName=Tallowin.exe\nDescription=Self-update\nVersion=1.0.0\nPath=prog\nFile1=Tallowin.exe\n";

class CatalogueFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running());
    Server.Put("prog/Kestrel.exe", "new program");
    Server.Put("fw/p10en.cuf", UpdateFile());
    platform::ForceDirectories(Base + "CUF");
    Window = platform::AllocateHWnd([this](platform::TMessage& m) {
      if (m.Msg == WM_KESTREL_REPOST) {
        Reposted.push_back(m.LParam);
        platform::PostMessage(Window, static_cast<platform::UINT>(m.WParam), 0, m.LParam);
        return;
      }
      if (Flow) Flow->Dispatch(m);
    });
    platform::TFtpAccount a = DefaultUpgradeAccount();
    a.Host = "127.0.0.1";
    a.Port = Server.Port();
    Thread = std::make_unique<TUpgradeFTP>(Window, a, Base);
    Flow = std::make_unique<TCatalogueFlow>(Window, *Thread, Base);
    Flow->Versions = [] {
      return TInstalledVersions{ostrel::TVersion(2, 1, 0), ostrel::TVersion(2, 1, 0), ostrel::TVersion(1, 0, 0)};
    };
    Flow->Launch = [this](const std::vector<std::string>& argv) {
      Launched.push_back(argv);
      return true;
    };
    Flow->RefillUpdateFiles = [this](const std::string& f) { Refilled = f; };
    Flow->ShowSelect = [this](TFTPSelect& d) {
      ++Shown;
      for (const std::string& name : Check)
        for (int32_t i = 0; i < d.Tree()->Items().Count(); ++i)
          if (d.Tree()->Items()[i]->Caption() == name) d.Tree()->Items()[i]->SetChecked(true);
      ClickOn(*d.DownloadButton());
      return static_cast<int32_t>(d.ModalResult());
    };
  }
  void TearDown() override {
    Flow.reset();
    Thread.reset();
    platform::DeallocateHWnd(Window);
  }
  // Serves the queue until the box count reaches n or the thread has been quiet too long.
  bool WaitForBoxes(size_t n) {
    const uint32_t start = platform::GetTickCount();
    while (Boxes.Boxes.size() < n) {
      if (platform::TicksSince(start) > 30000) return false;
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
      platform::ProcessMessages();
    }
    return true;
  }

  sim::TFtpServer Server;
  sim::TTempFolder Folder;
  std::string Base = Folder.Path() + "/app/";
  platform::TTimeScaleGuard Scale{10};
  TScriptedDialogs Boxes;
  TDialogServiceScope Scope{&Boxes};
  platform::HWND Window = 0;
  std::unique_ptr<TUpgradeFTP> Thread;
  std::unique_ptr<TCatalogueFlow> Flow;
  std::vector<platform::LPARAM> Reposted;
  std::vector<std::vector<std::string>> Launched;
  std::vector<std::string> Check;
  std::string Refilled;
  int Shown = 0;
};

TEST_F(CatalogueFlow, AllFilesPresentMeansTheLibraryIsUpToDate) {
  Server.Put(kCatalogueFileName, std::string(kPrograms) +
                                     "[P]\nFamily=0x1F\nID=0x02\nName=Panel\nVersion=1.0.0\nLanguage=en\nPath=fw\n"
                                     "File1=p10en.cuf\n");
  std::ofstream(Base + "CUF/p10en.cuf") << "here";
  Flow->GetLatestFiles();
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(Boxes.Boxes[0].Text, kUpToDateText);
  EXPECT_EQ(Boxes.Boxes[0].Caption, "Message");
  EXPECT_EQ(Shown, 0);
}

TEST_F(CatalogueFlow, AFailureShowsItsText) {
  Flow->GetLatestFiles();  // no catalogue on the server
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(Boxes.Boxes[0].Text, "Unable to retrieve source from www.corvane.com.    ");
  EXPECT_EQ(Boxes.Boxes[0].Caption, "Error");
  EXPECT_EQ(Flow->LastFailure(), kCatalogSourceFailed);
}

TEST_F(CatalogueFlow, TheProgramsOwnUpdateLandsInUtilityAndAsksFirst) {
  Server.Put(kCatalogueFileName, "[Program]\nName=Kestrel.exe\nVersion=2.2.0\nPath=prog\nFile1=Kestrel.exe\n"
                                 "[Engine]\nName=Ostrel.dll\nVersion=2.1.0\nPath=prog\nFile1=Ostrel.dll\n"
                                 "[Utility]\nName=Tallowin.exe\nVersion=1.0.0\nPath=prog\nFile1=Tallowin.exe\n");
  // Yes, but the self-update program is missing: its error.
  Boxes.AnswerBox(IDOK);
  Boxes.AnswerBox(IDYES);
  Flow->GetLatestFiles();
  ASSERT_TRUE(WaitForBoxes(3));
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(Flow->Downloads(), std::vector<std::string>{"prog\\Kestrel.exe"});
  EXPECT_TRUE(platform::FileExists(Base + "Utility/kestrel"));
  EXPECT_EQ(Boxes.Boxes[0].Text, kDownloadedText);
  EXPECT_EQ(Boxes.Boxes[1].Text, kNewVersionText);
  EXPECT_EQ(Boxes.Boxes[1].Caption, "New Version");
  EXPECT_EQ(Boxes.Boxes[2].Text, kNoUtilityText);
  EXPECT_TRUE(Launched.empty());
  EXPECT_EQ(Reposted, (std::vector<platform::LPARAM>{0, 1}));
  // With the self-update program there, Yes hands over to it; No starts nothing.
  std::ofstream(Base + "Utility/Tallowin") << "self-update";
  for (int answer : {IDYES, IDNO}) {
    Boxes.Boxes.clear();
    Boxes.AnswerBox(IDOK);
    Boxes.AnswerBox(answer);
    Flow->GetLatestFiles();
    ASSERT_TRUE(WaitForBoxes(2));
    platform::ProcessMessages();
  }
  ASSERT_EQ(Launched.size(), 1u);
  EXPECT_EQ(Launched[0], (std::vector<std::string>{Base + "Utility/Tallowin", std::to_string(Window), "True",
                                                   "Kestrel.exe"}));
  EXPECT_FALSE(Flow->RestartFlag());
}

TEST_F(CatalogueFlow, AFocusedProductsDownloadRefillsItsChoice) {
  Server.Put(kCatalogueFileName, std::string(kPrograms) +
                                     "[P]\nFamily=0x1F\nID=0x02\nName=Panel\nVersion=1.0.0\nLanguage=en\nPath=fw\n"
                                     "File1=p10en.cuf\n");
  Flow->FocusProduct(2, 0x1F);
  Flow->GetLatestFiles();
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(Boxes.Boxes[0].Text, kDownloadedText);
  EXPECT_EQ(Refilled, "p10en.cuf");
  EXPECT_TRUE(platform::FileExists(Base + "CUF/p10en.cuf"));
}

}  // namespace
