/*
 * Checks where debug output goes: to a sink installed by the program, to nowhere when the sink is
 * empty, or to a file named in the environment. The sink is process-wide state, so the tests that
 * replace it keep the previous one and put it back before their locals die. The file case runs
 * this same program again as a child and then reads what the child wrote.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/debug.h"

using namespace platform;

TEST(Debug, CapturingSinkReceivesLines) {
  std::vector<std::string> lines;
  // The lambda refers to the local vector, so it must be uninstalled before the test returns. It
  // stores its own copy of the text, not the view.
  TDebugSink previous = SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  OutputDebugString("first");
  OutputDebugString(std::string("second"));
  // SetDebugSink returns the sink it replaces, so restoring the old one hands back the lambda.
  TDebugSink mine = SetDebugSink(previous);
  OutputDebugString("not captured");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "second");
  EXPECT_TRUE(static_cast<bool>(mine));
}

TEST(Debug, EmptySinkWritesNothing) {
  TDebugSink previous = SetDebugSink({});
  OutputDebugString("dropped");  // must not crash
  SetDebugSink(previous);
}

TEST(Debug, ThreadSafe) {
  int count = 0;  // the sink is called under the lock
  TDebugSink previous = SetDebugSink([&](std::string_view) { ++count; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int k = 0; k < 1000; ++k) OutputDebugString("x");
    });
  // The threads must finish before the sink is restored, or late lines would go elsewhere and the
  // count would fall short of 8 * 1000.
  for (auto& t : threads) t.join();
  SetDebugSink(previous);
  EXPECT_EQ(count, 8000);
}

// The environment is read at first use, so the file sink is checked in a
// child process of this test program.
TEST(Debug, EnvironmentSelectsFileSink) {
  // This branch is the child. It leaves through _Exit, without destructors or exit handlers, so
  // the lines cannot rely on a normal shutdown to reach the file.
  if (const char* child = std::getenv("KESTREL_DEBUG_TEST_CHILD")) {
    (void)child;
    OutputDebugString("line one");
    OutputDebugString("line two");
    std::_Exit(0);
  }
  char path[] = "/tmp/kestrel_debug_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "existing\n", 9), 9);  // the sink appends
  close(fd);
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  char exe[4096];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  const std::string cmd = std::string("KESTREL_DEBUG_TEST_CHILD=1 KESTREL_DEBUG_OUTPUT=") + path + " '" + exe +
                          "' --gtest_filter=Debug.EnvironmentSelectsFileSink >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // The file is removed before the comparison, so a mismatch leaves nothing in /tmp.
  std::remove(path);
  EXPECT_EQ(ss.str(), "existing\nline one\nline two\n");
}
