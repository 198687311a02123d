// The catalogue thread against the FTP server holding a sample catalogue:
// the catalogue job, the download job, its failures and refused names; the
// same jobs over explicit FTPS against vsftpd.
#include "kestrel/core/upgradeftp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <zlib.h>

#include "kestrel/core/upgradeserver.h"
#include "ostrel/firmware/cuf.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/streams.h"
#include "sim/ftpserver.h"
#include "sim/vsftpd.h"
#include "sim/peers.h"
#include "kestrel/core/updatefile.h"
#include "windowmessages.h"

namespace {

using namespace kestrel;
using kestrel_test::TMessageWindow;

using kestrel_test::UpdateFile;

// P1 and P2 share family and ID and differ in language, so they become one product with two
// entries. P4's file name climbs out of its folder and is refused. That leaves five rows: three
// programs, the panel and the keypad; the keypad drops out when its file is already in the CUF
// folder.
const char* kCatalogue =
    "[Program]\nName=Kestrel.exe\nDescription=Upgrade program\nVersion=2.1.0\nPath=prog\nFile1=Kestrel.exe\n"
    "[Engine]\nName=Ostrel.dll\nDescription=Update library\nVersion=2.1.0\nPath=prog\nFile1=Ostrel.dll\n"
    "[Utility]\nName=Tallowin.exe\nDescription=Self-update\nVersion=1.0.0\nPath=prog\nFile1=Tallowin.exe\n"
    "[P1]\nFamily=0x1F\nID=0x02\nName=Panel\nDescription=A panel\nVersion=1.0.0\nLanguage=en\nPath=fw\nFile1=p10en.cuf\n"
    "[P2]\nFamily=0x1F\nID=0x02\nName=Panel\nDescription=A panel\nVersion=1.0.0\nLanguage=fr\nPath=fw\nFile1=p10fr.cuf\n"
    "[P3]\nFamily=0x01\nID=0x05\nName=Keypad\nDescription=A keypad\nVersion=3.0.0\nLanguage=en\nPath=fw\nFile1=k30.cuf\n"
    "[P4]\nFamily=0x01\nID=0x06\nName=Bad\nVersion=1.0.0\nPath=fw\nFile1=../x.cuf\n";

// Runs real jobs against a server on this machine, with the thread reporting to a message window.
// The order of the members matters: they are destroyed from the last to the first, so the thread
// goes before the window it posts to, and the window before the list it fills.
class UpgradeThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running());
    Server.Put(kCatalogueFileName, kCatalogue);
    Server.Put("fw/p10en.cuf", UpdateFile());
    Server.Put("fw/k30.cuf", UpdateFile());
    Server.Put("fw/broken.cuf", "not an update file");
    Server.Put("prog/Tallowin.exe", "self-update program");
    // The file that P4's climbing name points at does exist on the server, so its absence later is
    // due to the refusal and not to a failed fetch.
    Server.Put("x.cuf", "outside");
    platform::ForceDirectories(Base + "CUF");
    Make();
  }
  void Make(const std::string& password = "tek71mo") {
    // The old thread ends before its successor is built, so two threads do not report to the same
    // window.
    Thread.reset();
    platform::TFtpAccount a = DefaultUpgradeAccount();
    a.Host = "127.0.0.1";
    a.Port = Server.Port();
    a.Password = password;
    a.TimeoutMs = 20000;
    Thread = std::make_unique<TUpgradeFTP>(Window.Handle(), a, Base);
  }
  // Returns the code from the failure message, or -1 if none came; the tests also print it when a
  // wait for success times out.
  int32_t Failure() {
    const auto* r = Window.Find(WM_CATALOG_FAILED);
    return r ? static_cast<int32_t>(r->L) : -1;
  }

  sim::TFtpServer Server;
  sim::TTempFolder Folder;
  std::string Base = Folder.Path() + "/app/";
  TFTPProductList Copy;
  TMessageWindow Window{[this](const kestrel_test::TRecorded& r) {
    // The thread waits while the window copies its catalogue.
    if (r.Msg == WM_CATALOG_RECEIVED) Copy.Assign(*reinterpret_cast<TFTPProductList*>(r.L));
  }};
  std::unique_ptr<TUpgradeFTP> Thread;
};

TEST_F(UpgradeThread, TheCatalogueJobSendsTheCatalogueRead) {
  // The content is no valid update file: its presence under that name is enough to drop the
  // keypad's row. The temporary stream closes at the end of the statement, so the file is complete
  // before the job starts.
  std::ofstream(Base + "CUF/k30.cuf") << "already here";
  Thread->StartCatalog();
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_RECEIVED, 30000)) << Failure();
  EXPECT_EQ(Window.Messages().front().Msg, WM_CATALOG_START);
  // Three program rows and the panel with both languages; the keypad is here already.
  ASSERT_EQ(Copy.Count(), 4);
  // Rows 0 to 2 are the programs, so the panel is at index 3, its two languages under one version.
  EXPECT_EQ(Copy.Items(3).First().Name, "Panel");
  EXPECT_EQ(Copy.Items(3).Items(0).Count(), 2);
  EXPECT_TRUE(platform::FileExists(Base + kCatalogueFileName));
  EXPECT_EQ(Thread->RefusedNames(), std::vector<std::string>{"../x.cuf"});
  // The file is picked by the product it is for, ID first and then family, and comes back without
  // its folder. ID 5 of family 1 is the keypad, which this file is not for, hence the empty name.
  EXPECT_EQ(Thread->FindProductFile({"fw\\p10en.cuf"}, 2, 0x1F), "p10en.cuf");
  EXPECT_EQ(Thread->FindProductFile({"fw\\p10en.cuf"}, 5, 1), "");
}

TEST_F(UpgradeThread, FailuresEndWithTheirCodes) {
  Make("wrong");
  Thread->StartCatalog();
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_FAILED, 30000));
  EXPECT_EQ(Failure(), kCatalogLoginFailed);
  EXPECT_EQ(CatalogFailureText(Failure()), "Unable to login at www.corvane.com.    ");
  // The first job's failure has to go, or the next wait would be satisfied by it at once.
  Window.Messages().clear();
  Make();
  // With the right password restored, the log-in works and the missing catalogue is what fails,
  // which gives a different code.
  std::filesystem::remove(Server.Root() + "/" + kCatalogueFileName);
  Thread->StartCatalog();
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_FAILED, 30000));
  EXPECT_EQ(Failure(), kCatalogSourceFailed);
  EXPECT_EQ(CatalogFailureText(77), "Unknown error.    ");
}

// Names come with the catalogue's backslashes and are fetched from the server's folders. The
// file's kind decides where it lands: firmware goes to CUF, the program to Utility.
TEST_F(UpgradeThread, DownloadsLandInTheirFolders) {
  ASSERT_TRUE(Thread->StartDownload({"fw\\p10en.cuf", "prog\\Tallowin.exe"}));
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_DOWNLOAD_DONE, 30000)) << Failure();
  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> progress;
  for (const auto& m : Window.Messages())
    if (m.Msg == WM_CATALOG_DOWNLOAD_PROGRESS) progress.emplace_back(m.W, m.L);
  // Progress carries the zero-based index of the file and the total, so two files give 0 of 2 and
  // 1 of 2.
  EXPECT_EQ(progress, (std::vector<std::pair<platform::WPARAM, platform::LPARAM>>{{0, 2}, {1, 2}}));
  EXPECT_EQ(Window.Count(WM_CATALOG_DOWNLOAD_START), 1);
  EXPECT_EQ(platform::FileSize(Base + "CUF/p10en.cuf"), static_cast<int64_t>(UpdateFile().size()));
  EXPECT_TRUE(platform::FileExists(Base + "Utility/Tallowin")) << "the program under its name here";
  EXPECT_FALSE(platform::FileExists(Base + "CUF/Tallowin.exe"));
  // An empty list starts no job and is reported by the return value, not by a message.
  EXPECT_FALSE(Thread->StartDownload({}));
}

// Four ways to fail: a name that climbs, a bare "..", a file whose content is no update file and a
// path without a file name. StartDownload still returns true; the failure arrives as a message. An
// empty refused field means that the list of refused names is not looked at for that case.
TEST_F(UpgradeThread, RefusedNamesAndBrokenFilesWriteNothing) {
  struct Case {
    std::string path;
    std::string refused;
  } cases[] = {{"fw\\..\\x.cuf", ""}, {"..", ".."}, {"fw\\broken.cuf", ""}, {"fw\\", ""}};
  for (const Case& c : cases) {
    Window.Messages().clear();
    ASSERT_TRUE(Thread->StartDownload({c.path}));
    ASSERT_TRUE(Window.WaitFor(WM_CATALOG_FAILED, 30000)) << c.path;
    EXPECT_EQ(Failure(), kCatalogFirmwareFailed) << c.path;
    if (!c.refused.empty()) EXPECT_EQ(Thread->RefusedNames(), std::vector<std::string>{c.refused});
  }
  // The two places where a climbing name would land, then the CUF folder itself, in which the
  // broken file must not stay behind either.
  EXPECT_FALSE(platform::FileExists(Base + "x.cuf"));
  EXPECT_FALSE(platform::FileExists(Folder.Path() + "/x.cuf"));
  EXPECT_TRUE(platform::FindFiles(Base + "CUF", "*").empty());
}

// The catalogue and a firmware file over explicit FTPS (TLS on the log-in and
// on every data connection) from vsftpd, byte for byte; a server whose
// certificate the account does not trust ends the job at the log-in (4)
// with nothing fetched. The account comes from the settings file.
class UpgradeThreadFtps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running()) << "vsftpd did not start";
    Server.Put(kCatalogueFileName, kCatalogue);
    Server.Put("fw/p10en.cuf", UpdateFile());
    platform::ForceDirectories(Base + "CUF");
  }
  // The account as a user sets it: the server's section of the settings
  // file, with FTPS and the private CA's file named there.
  void Make(const std::string& caFile) {
    // The old thread is stopped first, as in the other fixture.
    Thread.reset();
    const std::string file = Folder.Path() + "/Kestrel.Config";
    std::ofstream(file) << "[UpgradeServer]\nHost=127.0.0.1\nPort=" << Server.Port() << "\nUser=" << sim::TVsftpd::kUser
                        << "\nUseTLS=1\nCaFile=" << caFile << "\n";
    platform::TMemIniFile ini(file);
    platform::TFtpAccount a = ReadUpgradeAccount(ini);
    // Without this check a setting that is not picked up would let the job run over plain FTP
    // unnoticed.
    ASSERT_TRUE(a.UseTls);
    a.TimeoutMs = 20000;
    Thread = std::make_unique<TUpgradeFTP>(Window.Handle(), a, Base);
  }
  // Binary mode and the stream buffer's iterators keep line ends and blanks as they are. A file
  // that cannot be opened reads as an empty string, so the comparison fails with a plain message.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  int32_t Failure() {
    const auto* r = Window.Find(WM_CATALOG_FAILED);
    return r ? static_cast<int32_t>(r->L) : -1;
  }

  sim::TVsftpd Server;
  sim::TTempFolder Folder;
  std::string Base = Folder.Path() + "/app/";
  TFTPProductList Copy;
  TMessageWindow Window{[this](const kestrel_test::TRecorded& r) {
    if (r.Msg == WM_CATALOG_RECEIVED) Copy.Assign(*reinterpret_cast<TFTPProductList*>(r.L));
  }};
  std::unique_ptr<TUpgradeFTP> Thread;
};

TEST_F(UpgradeThreadFtps, TheCatalogueAndAFirmwareFileComeWhole) {
  Make(Server.CaFile());
  Thread->StartCatalog();
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_RECEIVED, 30000)) << Failure() << Server.Log();
  EXPECT_EQ(Read(Base + kCatalogueFileName), kCatalogue);
  // Five rows and not four, because no keypad file was placed in the CUF folder here.
  EXPECT_EQ(Copy.Count(), 5);
  Window.Messages().clear();
  ASSERT_TRUE(Thread->StartDownload({"fw\\p10en.cuf"}));
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_DOWNLOAD_DONE, 30000)) << Failure() << Server.Log();
  EXPECT_EQ(Read(Base + "CUF/p10en.cuf"), UpdateFile());
  // The exact list shows that the two jobs fetched these two files, in this order, and nothing
  // else.
  EXPECT_EQ(Server.Sent(), (std::vector<std::string>{"/" + std::string(kCatalogueFileName), "/fw/p10en.cuf"}));
  // PROT P is the FTP command that puts the data connections under TLS; encrypting the log-in
  // alone would not send it.
  EXPECT_NE(Server.Log().find("\"PROT P\""), std::string::npos);
}

TEST_F(UpgradeThreadFtps, AnUntrustedCertificateEndsBothJobsAtTheLogIn) {
  // The server is the same, but the CA file named is one that did not sign its certificate.
  Make(Server.OtherCaFile());
  Thread->StartCatalog();
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_FAILED, 30000));
  EXPECT_EQ(Failure(), kCatalogLoginFailed);
  // Cleared so that the second job's own failure is what the next wait finds.
  Window.Messages().clear();
  ASSERT_TRUE(Thread->StartDownload({"fw\\p10en.cuf"}));
  ASSERT_TRUE(Window.WaitFor(WM_CATALOG_FAILED, 30000));
  EXPECT_EQ(Failure(), kCatalogLoginFailed);
  EXPECT_FALSE(platform::FileExists(Base + kCatalogueFileName));
  EXPECT_FALSE(platform::FileExists(Base + "CUF/p10en.cuf"));
  EXPECT_TRUE(Server.Sent().empty());
}

}  // namespace
