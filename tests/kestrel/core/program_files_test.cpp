// The program binary's own files, as a user meets them: `kestrel --check`
// started by the platform's starter (an argument vector, the file-size
// signal at its default) from a program folder of the test's own, with the
// settings in a data folder of its own. A pipe in place of any file it opens
// there does not hold the start; a close whose writes do not fit (a
// file-size limit, a full disk) leaves the settings and the site list as they
// were and nothing beside them; a settings file the user left readable by
// others is owner-only once read.
#ifdef KESTREL_PROGRAM

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/file_limits.h"
#include "tests/kestrel/core/binding_helpers.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Program);
    fs::create_directories(Config());
    // The program and its libraries, as an installation has them.
    for (const char* file : {KESTREL_PROGRAM, OSTREL_LIBRARY_PATH, QUILLON_LIBRARY_PATH, NETMOOR_LIBRARY_PATH}) {
      const fs::path target = Program / fs::path(file).filename();
      std::error_code ec;
      fs::create_hard_link(file, target, ec);
      if (ec) fs::copy_file(file, target, fs::copy_options::overwrite_existing);
    }
    std::ofstream(Folder.Path / "ports.map") << "# none\n";
    Set("XDG_DATA_HOME", (Folder.Path / "data").string());
    Set("XDG_CONFIG_HOME", (Folder.Path / "config").string());
    Set("KESTREL_PORT_MAP", (Folder.Path / "ports.map").string());
    Set("QT_QPA_PLATFORM", "offscreen");
  }
  void TearDown() override {
    for (const auto& [name, value] : FSaved)
      if (value.first) {
        ::setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    FSaved.emplace_back(name, std::make_pair(old != nullptr, old ? std::string(old) : std::string()));
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  fs::path Config() const { return Folder.Path / "data/Corvane Roruvura Systems/Configuration"; }

  filetest::TRun Check(int64_t fileSizeLimit = -1) {
    platform::TStartOptions options;
    options.FileSizeLimit = fileSizeLimit;
    options.OutputFile = (Folder.Path / "check.out").string();
    return filetest::RunToEnd({(Program / "kestrel").string(), "--check"}, options);
  }

  kestrel_test::TempFolder Folder;
  fs::path Program = Folder.Path / "program";
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> FSaved;
};

// Each file the program and its libraries open in their folders, a pipe in
// its place: the check ends at once as it does without the file, and the
// pipe is left as it was.
TEST_F(ProgramFiles, APipeInPlaceOfAnyOfItsFilesEndsTheCheckAtOnceWithTheDefaults) {
  const fs::path config = Config() / "Kestrel.Config";
  const std::vector<fs::path> files = {
      config,
      Program / "Ini/COM.ini",
      Program / "Sites.ini",
      Program / "Exception.log",
      Program / "CUF/firmware.CUF",
      Program / "Utility/Tallowin",
      Program / "AUDIO/voice.wav",
  };
  for (const fs::path& pipe : files) {
    SCOPED_TRACE(pipe.string());
    for (const fs::path& other : files) fs::remove(other);
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    filetest::TRun run;
    EXPECT_TRUE(filetest::EndsWithoutWaiting([&] { run = Check(); }, {pipe.string()})) << "the start waited on it";
    EXPECT_EQ(run.Code, 0) << run.Output;
    EXPECT_NE(run.Output.find("shown: Kestrel Corvane Upgrade Software\n"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("closed\n"), std::string::npos) << run.Output;
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
    if (pipe != config) {
      // The settings were the defaults and are written at the close.
      EXPECT_NE(Contents(config).find("Connection_Type=0\r\n"), std::string::npos);
      fs::remove(config);
    }
  }
}

// The close writes the settings and the site list again. When they do not
// fit (a file-size limit with its signal at the default; a full disk of the
// settings' own) the program still closes normally and each file is as it
// was, byte for byte, with nothing beside it; when they fit, each is whole
// and new. The settings, with a password the user added by hand and left
// readable by others, are owner-only from the first read on.
TEST_F(ProgramFiles, ACloseWhoseWritesDoNotFitLeavesTheSettingsAndSitesAsTheyWere) {
  const fs::path config = Config() / "Kestrel.Config";
  const fs::path sites = Program / "Sites.ini";
  std::string settings = "[Corvane_Kestrel_Config]\r\nVersion=1\r\nRevision=0\r\nConnection_Type=0\r\n"
                         "\r\n[UpgradeServer]\r\nPassword=the user's own\r\n\r\n[Notes]\r\n";
  for (int i = 0; i < 400; ++i) settings += "Note" + std::to_string(i) + "=kept as the user wrote it\r\n";
  std::string siteList;
  for (int i = 0; i < 600; ++i) siteList += "SITE-" + std::to_string(100000 + i) + "\r\n";
  struct Case {
    const char* Name;
    int64_t Limit;
    size_t Disk;  // the settings folder on a disk of this size, or 0
    bool Written;
  } cases[] = {
      {"a file-size limit", 4096, 0, false},
      {"a full disk", -1, 24 * 1024, false},
      {"room enough", -1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Folder.Path / "data");
    fs::create_directories(Config());
    std::unique_ptr<filetest::TSmallDisk> disk;
    if (c.Disk > 0) {
      disk = std::make_unique<filetest::TSmallDisk>(Config().string(), c.Disk);
      if (!disk->Mounted()) {
        std::cout << "[ skipped  ] " << c.Name << ": this test may not mount a disk of its own\n";
        continue;
      }
    }
    std::ofstream(config, std::ios::binary) << settings;
    ASSERT_EQ(::chmod(config.c_str(), 0644), 0);
    std::ofstream(sites, std::ios::binary) << siteList;
    const std::set<std::string> configNames = Names(Config()), programNames = Names(Program);

    const filetest::TRun run = Check(c.Limit);
    EXPECT_EQ(run.Code, 0) << run.Output;
    EXPECT_NE(run.Output.find("closed\n"), std::string::npos) << run.Output;
    if (c.Written) {
      EXPECT_NE(Contents(config), settings);
      EXPECT_NE(Contents(config).find("Password=the user's own\r\n"), std::string::npos);
      EXPECT_NE(Contents(config).find("Note399=kept as the user wrote it\r\n"), std::string::npos) << "whole";
      EXPECT_NE(Contents(config).find("Window_Height="), std::string::npos);
    } else {
      EXPECT_EQ(Contents(config), settings) << "the old settings byte for byte";
    }
    // The same sites either way: the old file byte for byte, or the new one whole.
    EXPECT_EQ(Contents(sites), siteList);
    EXPECT_EQ(Names(Config()), configNames) << "nothing left beside the settings";
    std::set<std::string> after = Names(Program);
    for (const char* made : {"AUDIO", "CUF", "COM_LOG", "Ini", "Utility", "Exception.log"}) after.erase(made);
    std::set<std::string> before = programNames;
    for (const char* made : {"AUDIO", "CUF", "COM_LOG", "Ini", "Utility", "Exception.log"}) before.erase(made);
    EXPECT_EQ(after, before) << "nothing left beside the site list";
    struct stat st {};
    ASSERT_EQ(::stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "owner-only once read";
  }
}

}  // namespace

#endif  // KESTREL_PROGRAM
