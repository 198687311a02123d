#include "quillon/core/exception_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/exception.h"
#include "platform/files.h"
#include "quillon/core/kv_debug.h"
#include "temp_folder.h"
#include "tests/file_limits.h"

namespace quillon {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(ExceptionLog, FileNamePerCopy) {
  struct Row {
    const char* library;
    const char* log;
  } rows[] = {{"libQuillon.so", "Exception.log"},      {"/opt/k/libQuillon2.so", "Exception2.log"},
              {"Quillon3.dll", "Exception3.log"},       {"/x/quillon_tests", "Exception.log"},
              {"", "Exception.log"},                    {"12.so", "Exception.log"}};
  for (const Row& r : rows) EXPECT_EQ(ExceptionLogFileName(r.library), r.log) << r.library;
}

class ExceptionLogFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ExceptionLogSetup(FTmp.Path(), "libQuillon.so")); }
  std::string Log() { return ReadFile(FTmp.Path() + "Exception.log"); }
  quillon_test::TTempFolder FTmp;
};

TEST_F(ExceptionLogFile, EmptiedAtLoad) {
  EXPECT_EQ(ExceptionLogPath(), FTmp.Path() + "Exception.log");
  EXPECT_TRUE(platform::FileExists(ExceptionLogPath()));
  EXPECT_EQ(Log(), "");
  std::ofstream(ExceptionLogPath()) << "old run";
  ASSERT_TRUE(ExceptionLogSetup(FTmp.Path(), "libQuillon.so"));
  EXPECT_EQ(Log(), "");
}

TEST_F(ExceptionLogFile, OneEntryPerCaughtException) {
  const int32_t r = KvGuard("Op", 1, int32_t(-1), []() -> int32_t { throw platform::EConvertError("bad value"); });
  EXPECT_EQ(r, -1);
  KvGuard("Op2", 1, [] { throw 42; });
  EXPECT_EQ(KvGuard("Fine", 1, 0, [] { return 7; }), 7);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "New exception:"), 2);
  EXPECT_EQ(Count(log, std::string(56, '-') + "\r\nNew exception:\r\n"), 2);
  EXPECT_NE(log.find("New exception:\r\nC++ exception, type EConvertError, message: bad value\r\n"), std::string::npos);
  EXPECT_EQ(Count(log, "C++ exception, type"), 1);  // not for the non-standard object
  EXPECT_NE(log.find("Exception code: 3765269347\r\n"), std::string::npos);
  EXPECT_NE(log.find("Exception flags: 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("call stack - 0 : "), std::string::npos);
}

TEST_F(ExceptionLogFile, CaughtTwiceGivesTwoEntries) {
  KvGuard("Outer", 0, [] {
    try {
      throw std::runtime_error("inner");
    } catch (...) {
      LogCaughtException();
      throw;
    }
  });
  EXPECT_EQ(Count(Log(), "message: inner"), 2);
}

TEST_F(ExceptionLogFile, AlsoInTheCommunicationLog) {
  KvDebugLoad(FTmp.Path() + "COM_LOG");
  ASSERT_TRUE(EnableCommunicationLog(true, nullptr));
  KvGuard("Quillon_Connect", 2, [] { throw platform::Exception("no port"); });
  const std::string text = ReadFile(KvDebugManager()->FileName());
  KvDebugUnload();
  EXPECT_NE(text.find("** EXCEPTION (QuillonNo = 2): Quillon_Connect: no port"), std::string::npos) << text;
}

TEST_F(ExceptionLogFile, NumberedCopiesKeepTheirOwnFiles) {
  ASSERT_TRUE(ExceptionLogSetup(FTmp.Path(), "libQuillon1.so"));
  KvGuard("A", 1, [] { throw std::runtime_error("copy one"); });
  ASSERT_TRUE(ExceptionLogSetup(FTmp.Path(), "libQuillon2.so"));
  KvGuard("B", 1, [] { throw std::runtime_error("copy two"); });
  EXPECT_NE(ReadFile(FTmp.Path() + "Exception1.log").find("copy one"), std::string::npos);
  EXPECT_EQ(ReadFile(FTmp.Path() + "Exception1.log").find("copy two"), std::string::npos);
  EXPECT_NE(ReadFile(FTmp.Path() + "Exception2.log").find("copy two"), std::string::npos);
}

TEST(ExceptionLogNoFolder, EntriesGoNowhereOnDisk) {
  quillon_test::TTempFolder tmp;
  EXPECT_FALSE(ExceptionLogSetup(tmp.Path() + "missing/", "libQuillon.so"));
  EXPECT_FALSE(ExceptionLogFileEnabled());
  EXPECT_EQ(KvGuard("X", 0, 5, []() -> int { throw std::runtime_error("e"); }), 5);
  EXPECT_FALSE(platform::FileExists(tmp.Path() + "missing/Exception.log"));
}

// A pipe named Exception.log is no log: the load ends at once with file
// logging off, a caught exception goes to the debug output only, and the
// pipe is left as it was (it never gets a writer that would wait for a reader).
TEST(ExceptionLogPipe, TheLoadEndsAtOnceWithFileLoggingOff) {
  quillon_test::TTempFolder tmp;
  const std::string pipe = tmp.Path() + "Exception.log";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  bool enabled = true;
  EXPECT_TRUE(filetest::EndsWithoutWaiting([&] { enabled = ExceptionLogSetup(tmp.Path(), "libQuillon.so"); }, {pipe}));
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(ExceptionLogFileEnabled());
  EXPECT_TRUE(filetest::EndsWithoutWaiting(
      [] { EXPECT_EQ(KvGuard("X", 0, 5, []() -> int { throw std::runtime_error("e"); }), 5); }, {pipe}));
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace quillon
