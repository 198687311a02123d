#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/debug_messages.h"
#include "netmoor/core/log_delegates.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/guid.h"

using namespace netmoor;
namespace fs = std::filesystem;

namespace {

// A fresh folder under the system temp folder, removed afterwards.
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string g = platform::GUIDToString(platform::CreateGUID());
    Root = (fs::temp_directory_path() / ("cnlogs-test-" + g.substr(1, 8))).string() + "/";
    fs::create_directories(Root);
    Logs = Root + "CNLOGS/";
    OldHook = SetDebugHook(nullptr);
    OldSink = SetDebugSink(nullptr);
  }
  void TearDown() override {
    SetDebugSink(OldSink);
    SetDebugHook(std::move(OldHook));
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
  static void Touch(const std::string& path, double daysAgo, size_t size = 10) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    ASSERT_TRUE(platform::FileSetDate(path, platform::Now() - daysAgo));
  }
  static std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string Root, Logs;
  TDebugHook OldHook;
  std::shared_ptr<IKvDebugSink> OldSink;
};

TEST_F(LogFiles, ManagerMakesTheDefaultFileWithTheBannerFirst) {
  auto manager = std::make_shared<TKvDebugManager>(Root + "CNLOGS");
  auto file = manager->GetFileDebugDelegate();
  ASSERT_TRUE(file->IsOpen());
  EXPECT_TRUE(file->Enabled());
  EXPECT_EQ(file->Folder(), Logs);
  EXPECT_TRUE(std::regex_match(file->FileName(), std::regex(R"(CNP-\d{8}-\d{6}-\d{3}\.log)"))) << file->FileName();
  EXPECT_EQ(manager->GetFileDebugDelegate(), file);  // made once

  SetDebugSink(manager);
  DebugLog(0x01010001, "channel event");
  const auto lines = Lines(file->CurrentPath());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3}, \d{4,} \(FF:FF\) ={80})")))
      << lines[0];
  EXPECT_NE(lines[1].find("LOG BEGIN DATE : "), std::string::npos);
  EXPECT_NE(lines.back().find(" (01:01) channel event"), std::string::npos);
}

TEST_F(LogFiles, ApplyConfigOpensANewFileInTheLogFolderOnly) {
  TKvDebugDelegateFile file(Logs);
  TKvDebugFileMessage m;
  m.SetFileExtension("txt");
  m.SetDirectory(Root + "elsewhere");
  ASSERT_EQ(file.ApplyConfig(&m), platform::S_OK);
  EXPECT_TRUE(std::regex_match(file.FileName(), std::regex(R"(CNP-\d{8}-\d{6}-\d{3}\.txt)"))) << file.FileName();
  EXPECT_TRUE(platform::FileExists(Logs + file.FileName()));
  EXPECT_FALSE(fs::exists(Root + "elsewhere"));
  EXPECT_EQ(file.SizeLimit(), 2048ull * 1048576ull);  // megabytes of 1,048,576 bytes
  EXPECT_EQ(file.AgeLimitDays(), 30);

  m.SetFileName("session");
  ASSERT_EQ(file.ApplyConfig(&m), platform::S_OK);
  EXPECT_EQ(file.FileName(), "CNP-session.txt");
  m.SetFileName("CNP-keep");
  ASSERT_EQ(file.ApplyConfig(&m), platform::S_OK);
  EXPECT_EQ(file.FileName(), "CNP-keep.txt");
}

struct BadConfig {
  const char* fileName;
  const char* ext;
  int32_t days;
  int32_t minutes;
};

class RefusedConfig : public LogFiles, public ::testing::WithParamInterface<BadConfig> {};

TEST_P(RefusedConfig, LeavesTheDelegateAsItWas) {
  TKvDebugDelegateFile file(Logs);
  ASSERT_EQ(file.OpenInFolder(), platform::S_OK);
  const std::string before = file.FileName();
  TKvDebugFileMessage m;
  m.SetFileName(GetParam().fileName);
  m.SetFileExtension(GetParam().ext);
  m.SetFileLifeTimeInDays(GetParam().days);
  m.SetFileIntervalHourMinutes(GetParam().minutes);
  EXPECT_EQ(file.ApplyConfig(&m), platform::E_INVALIDARG);
  EXPECT_EQ(file.FileName(), before);
  EXPECT_EQ(file.Extension(), "log");
  EXPECT_EQ(fs::directory_iterator(Root + "CNLOGS") == fs::directory_iterator(), false);
  for (const auto& e : fs::directory_iterator(Root)) EXPECT_EQ(e.path().filename(), "CNLOGS");
}

INSTANTIATE_TEST_SUITE_P(Configs, RefusedConfig,
                         ::testing::Values(BadConfig{"../escape", "log", 30, 0}, BadConfig{"a/b", "log", 30, 0},
                                           BadConfig{"a\\b", "log", 30, 0}, BadConfig{"x", "", 30, 0},
                                           BadConfig{"x", "l/g", 30, 0}, BadConfig{"x", "*", 30, 0},
                                           BadConfig{"x", "log", -1, 0}, BadConfig{"x", "log", 30, 1440},
                                           BadConfig{"x", "log", 30, -5}));

TEST_F(LogFiles, ApplyConfigWithoutMessage) {
  TKvDebugDelegateFile file(Logs);
  EXPECT_EQ(file.ApplyConfig(nullptr), platform::E_INVALIDARG);
}

TEST_F(LogFiles, CleanUpByDaysKeepsThirtyDeletesThirtyOneAndNothingElse) {
  TKvDebugDelegateFile file(Logs);
  ASSERT_EQ(file.OpenInFolder(), platform::S_OK);
  struct F {
    std::string path;
    double daysAgo;
    bool kept;
  };
  const std::vector<F> files = {
      {Logs + "CNP-20240101-000000-000.log", 0, true},
      {Logs + "CNP-a.log", 29.5, true},
      {Logs + "CNP-b.log", 30, true},
      {Logs + "CNP-c.log", 31.1, false},
      {Logs + "CNP-d.log", 45, false},
      {Logs + "user-notes.log", 60, true},      // another name
      {Logs + "CNP-e.txt", 60, true},           // another extension
      {Logs + "sub/CNP-f.log", 60, true},       // below the folder
      {Root + "CNP-g.log", 60, true},           // outside the folder
      {Root + "documents/report.log", 60, true},
  };
  for (const auto& f : files) Touch(f.path, f.daysAgo);
  platform::FileSetDate(file.CurrentPath(), platform::Now() - 90);  // the open file is never deleted
  file.CleanUp();
  for (const auto& f : files) EXPECT_EQ(platform::FileExists(f.path), f.kept) << f.path;
  EXPECT_TRUE(platform::FileExists(file.CurrentPath()));
}

TEST_F(LogFiles, CleanUpBySizeCountsMegabytesOf1048576Bytes) {
  TKvDebugDelegateFile file(Logs);
  TKvDebugFileMessage m;
  m.SetMaxDiskSizeInMB(1);
  m.SetFileExtension("log");
  ASSERT_EQ(file.ApplyConfig(&m), platform::S_OK);
  EXPECT_EQ(file.SizeLimit(), 1048576u);
  Touch(Logs + "CNP-one.log", 1, 1000000);  // under one megabyte: kept
  EXPECT_FALSE(file.NeedsCleanUp() && file.IsCleanUpTime(platform::Now()));
  file.CleanUp();
  EXPECT_TRUE(platform::FileExists(Logs + "CNP-one.log"));

  Touch(Logs + "CNP-old.log", 3, 600000);
  Touch(Logs + "CNP-mid.log", 2, 600000);
  EXPECT_TRUE(file.NeedsCleanUp());
  file.CleanUp();
  EXPECT_FALSE(platform::FileExists(Logs + "CNP-old.log"));
  EXPECT_FALSE(platform::FileExists(Logs + "CNP-mid.log"));
  EXPECT_TRUE(platform::FileExists(Logs + "CNP-one.log"));
  EXPECT_TRUE(platform::FileExists(file.CurrentPath()));
}

struct DueCase {
  int32_t minutes;
  double lastHours;  // hours from today's midnight (negative: yesterday)
  double nowHours;
  bool due;
};

class CleanUpTime : public LogFiles, public ::testing::WithParamInterface<DueCase> {};

TEST_P(CleanUpTime, ComparesMinutesOfTheDay) {
  TKvDebugDelegateFile file(Logs);
  TKvDebugFileMessage m;
  const double today = platform::EncodeDate(2024, 3, 10);
  m.SetFileIntervalHourMinutes(GetParam().minutes);
  ASSERT_EQ(file.ApplyConfig(&m), platform::S_OK);
  EXPECT_EQ(file.CleanUpMinutes(), GetParam().minutes);
  file.SetLastCleanUp(today + GetParam().lastHours / 24);
  EXPECT_EQ(file.IsCleanUpTime(today + GetParam().nowHours / 24), GetParam().due);
}

INSTANTIATE_TEST_SUITE_P(Times, CleanUpTime,
                         ::testing::Values(DueCase{90, -1.0, 2.0 + 10.0 / 60, true},   // 02:10 after 01:30
                                           DueCase{90, -1.0, 1.0, false},              // before 01:30
                                           DueCase{90, 1.75, 2.0 + 10.0 / 60, false},  // done at 01:45
                                           DueCase{0, 0.1, 23.99, false},
                                           DueCase{0, -0.1, 0.1, true},
                                           DueCase{90, -30.0, 1.0, true}));  // missed yesterday's

TEST_F(LogFiles, FileMessageMakesTheDelegateEvenWhenDisabling) {
  TKvDebugManager manager(Root + "CNLOGS");
  TKvDebugFileMessage m;
  EXPECT_EQ(ApplyDebugMessage(&manager, &m), platform::S_OK);
  auto file = manager.GetFileDebugDelegate();
  EXPECT_FALSE(file->Enabled());
  EXPECT_TRUE(file->IsOpen());
  m.SetEnable(true);
  m.SetDirectory("/");
  EXPECT_EQ(ApplyDebugMessage(&manager, &m), platform::S_OK);
  EXPECT_TRUE(file->Enabled());
  EXPECT_EQ(file->Extension(), "cnlog");
  EXPECT_EQ(file->Folder(), Logs);
  m.SetFileName("../../etc/x");
  EXPECT_EQ(ApplyDebugMessage(&manager, &m), platform::E_INVALIDARG);
}

TEST_F(LogFiles, AFolderThatCannotBeMadeLeavesNoFile) {
  Touch(Root + "blocker", 0);
  TKvDebugDelegateFile file(Root + "blocker/CNLOGS");
  EXPECT_EQ(file.OpenInFolder(), platform::S_OK);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.WriteLog(0x00010001, "dropped"), platform::S_OK);
}

TEST_F(LogFiles, ManagerCleansUpWhenDue) {
  TKvDebugManager manager(Root + "CNLOGS");
  EXPECT_FALSE(manager.CleanUpLogsIfDue());  // no file delegate yet
  TKvDebugFileMessage m;
  m.SetEnable(true);
  m.SetMaxDiskSizeInMB(1);
  m.SetFileExtension("log");
  ASSERT_EQ(ApplyDebugMessage(&manager, &m), platform::S_OK);
  manager.GetFileDebugDelegate()->SetLastCleanUp(platform::Now());
  EXPECT_FALSE(manager.CleanUpLogsIfDue());
  Touch(Logs + "CNP-big.log", 2, 1100000);
  EXPECT_TRUE(manager.CleanUpLogsIfDue());
  EXPECT_FALSE(platform::FileExists(Logs + "CNP-big.log"));
  EXPECT_FALSE(manager.CleanUpLogsIfDue());
}

TEST_F(LogFiles, ReconfiguringWhileOtherThreadsWrite) {
  auto manager = std::make_shared<TKvDebugManager>(Root + "CNLOGS");
  manager->GetFileDebugDelegate();
  SetDebugSink(manager);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([&] {
      while (!stop) DebugLog(0x01010001, "line from a writer");
    });
  TKvDebugFileMessage m;
  m.SetEnable(true);
  for (int i = 0; i < 20; ++i) {
    m.SetFileName("run" + std::to_string(i));
    EXPECT_EQ(ApplyDebugMessage(manager.get(), &m), platform::S_OK);
  }
  stop = true;
  for (auto& w : writers) w.join();
  SetDebugSink(nullptr);
  const auto lines = Lines(Logs + "CNP-run19.cnlog");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[0].find("(FF:FF) " + std::string(80, '=')), std::string::npos);
}

TEST(LogFolder, DefaultIsBesideTheLibraryFile) {
  const std::string folder = DefaultLogFolder();
  EXPECT_EQ(platform::ExtractFileName(folder), "CNLOGS");
  EXPECT_EQ(platform::ExtractFilePath(folder),
            platform::ModuleFolderOf(reinterpret_cast<const void*>(&DefaultLogFolder)));
}

}  // namespace
