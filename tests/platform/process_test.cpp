// Starting programs with an argument vector: no shell reads the arguments,
// the working folder is the one given, and the end reports the exit code.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tempfolder.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TEnd {
  std::mutex Lock;
  std::condition_variable Done;
  int Code = -100;
  bool Ended = false;
  int Wait() {
    std::unique_lock g(Lock);
    Done.wait_for(g, std::chrono::seconds(20), [&] { return Ended; });
    return Ended ? Code : -100;
  }
  std::function<void(int)> Callback() {
    return [this](int code) {
      std::lock_guard g(Lock);
      Code = code;
      Ended = true;
      Done.notify_all();
    };
  }
};

TEST(StartProgramWithEnd, ArgumentsReachTheProgramAsTheyAreInItsFolderAndTheExitCodeComesBack) {
  TempFolder folder;
  const std::string script = folder.Write("prog", "#!/bin/sh\npwd > where\nprintf '%s\\n' \"$@\" > args\nexit 7\n");
  chmod(script.c_str(), 0700);
  TEnd end;
  ASSERT_TRUE(platform::StartProgramWithEnd({script, "a b", "$(touch x)", ";"}, folder.Path(), end.Callback()));
  EXPECT_EQ(end.Wait(), 7);
  std::string where = Read(folder / "where");
  EXPECT_EQ(where, folder.Path().substr(0, folder.Path().size() - 1) + "\n");
  EXPECT_EQ(Read(folder / "args"), "a b\n$(touch x)\n;\n");
  EXPECT_FALSE(std::ifstream(folder / "x").good()) << "no shell ran the argument";
}

TEST(StartProgramWithEnd, AMissingProgramOrFolderIsNotStartedAndNeverReportsAnEnd) {
  TempFolder folder;
  TEnd end;
  EXPECT_FALSE(platform::StartProgramWithEnd({folder / "missing"}, folder.Path(), end.Callback()));
  const std::string script = folder.Write("prog", "#!/bin/sh\nexit 0\n");
  chmod(script.c_str(), 0700);
  EXPECT_FALSE(platform::StartProgramWithEnd({script}, folder / "no-such-folder", end.Callback()));
  EXPECT_FALSE(platform::StartProgramWithEnd({}, folder.Path(), end.Callback()));
  EXPECT_FALSE(end.Ended);
}

TEST(StartProgramWithEnd, AProgramEndedByASignalReportsIt) {
  TempFolder folder;
  const std::string script = folder.Write("prog", "#!/bin/sh\nkill -TERM $$\n");
  chmod(script.c_str(), 0700);
  TEnd end;
  ASSERT_TRUE(platform::StartProgramWithEnd({script}, "", end.Callback()));
  EXPECT_EQ(end.Wait(), 128 + 15);
}

}  // namespace
