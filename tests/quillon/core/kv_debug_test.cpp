/*
 * Runs the communication log against real files: each fixture test loads the log manager on a
 * temporary folder, writes through the free Debug functions and reads the resulting files back
 * from disk. Lines are checked either whole, against the decorated format, or by the text after
 * the decoration. The manager is shared state reached through KvDebugManager(), so the fixture
 * loads it before and unloads it after each test. Nothing reaches a file until On() has switched
 * logging on. The last test leaves the shared manager alone and calls the formatting helpers
 * directly.
 */
#include "quillon/core/kv_debug.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "quillon/core/kv_connect.h"
#include "temp_folder.h"

namespace quillon {
namespace {

// A line number, a time with milliseconds, and a marker that is blank or an asterisk. regex_match
// must cover the whole line, and the dot does not match CR or LF, so a stray line break inside a
// line fails too.
const std::regex kLine(R"(\d{5}: \(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3}\) \[[ *]\] .*)");
const std::regex kFileName(R"(M \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}-\d{3}\.log)");

// Splits on CR LF only, so a lone LF stays inside its line. After the loop start must stand at the
// end of the text, which proves that the last line was terminated. A file that cannot be opened
// reads as empty and gives no lines, without a failure here.
std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string text = s.str();
  std::vector<std::string> lines;
  size_t start = 0, pos;
  while ((pos = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, pos - start));
    start = pos + 2;
  }
  EXPECT_EQ(start, text.size()) << "unterminated line in " << path;
  return lines;
}

// The text after the decoration.
std::string Body(const std::string& line) {
  // The first "] " closes the marker, so a later one, as in "[QuillonNo: 4] hello", stays in the
  // body. A line without text ends in "] " and gives an empty string.
  const size_t p = line.find("] ");
  return p == std::string::npos ? line : line.substr(p + 2);
}

class CommLog : public ::testing::Test {
 protected:
  void SetUp() override { KvDebugLoad(Folder()); }
  // Unloading the manager is paired with clearing the secrets, so a value registered in one test
  // cannot mask text in the next.
  void TearDown() override {
    KvDebugUnload();
    ClearLogSecrets();
  }
  std::string Folder() { return FTmp.Path() + "COM_LOG"; }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& r : platform::FindFiles(Folder(), "*")) names.push_back(r.Name);
    return names;
  }
  // Reads only the file in use now; lines written before a change of file have to be read by their
  // own path.
  std::vector<std::string> CurrentLines() { return FileLines(KvDebugManager()->FileName()); }
  void On(std::initializer_list<const char*> settings = {}) {
    platform::TStringList l;
    for (const char* s : settings) l.Add(s);
    // A fatal failure here leaves only this helper, and the test that called it goes on.
    ASSERT_TRUE(EnableCommunicationLog(true, &l));
  }
  quillon_test::TTempFolder FTmp;
};

TEST_F(CommLog, NothingBeforeTheSwitch) {
  EXPECT_TRUE(platform::DirectoryExists(Folder()));
  DebugWrite("early");
  EXPECT_TRUE(Files().empty());
  On();
  DebugWrite("now");
  // Text written while the switch is off is dropped, not held back: "early" does not turn up in
  // the file once logging starts.
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_TRUE(std::regex_match(Files()[0], kFileName)) << Files()[0];
  EnableCommunicationLog(false, nullptr);
  DebugWrite("late");
  const auto lines = FileLines(platform::JoinPath(Folder(), Files()[0]));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "now");
}

TEST_F(CommLog, LineLimitStartsNewFiles) {
  On({"LinesInFile=3"});
  for (int i = 1; i <= 6; ++i) DebugWrite("line " + std::to_string(i));
  // The test takes files[0] as the older file. The names carry the time from year down to
  // millisecond, so name order is time order.
  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  const auto first = FileLines(platform::JoinPath(Folder(), files[0]));
  const auto second = FileLines(platform::JoinPath(Folder(), files[1]));
  ASSERT_EQ(first.size(), 4u);  // the limit plus one
  ASSERT_EQ(second.size(), 2u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_TRUE(std::regex_match(first[i], kLine)) << first[i];
    EXPECT_EQ(first[i].substr(0, 6), "0000" + std::to_string(i + 1) + ":");
    EXPECT_EQ(Body(first[i]), "line " + std::to_string(i + 1));
  }
  EXPECT_EQ(second[0].substr(0, 6), "00001:");
  EXPECT_EQ(Body(second[0]), "line 5");
  EXPECT_EQ(second[1].substr(0, 6), "00002:");
}

TEST_F(CommLog, MarkerShowsTheThread) {
  On();
  DebugWrite("main");
  // Joining at once fixes the order of the two lines and makes sure the second is written before
  // the file is read.
  std::thread([] { DebugWrite("worker"); }).join();
  const auto lines = CurrentLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[ ] main"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("[*] worker"), std::string::npos) << lines[1];
}

TEST_F(CommLog, LineKinds) {
  On();
  // Each kind is written with a number and with 0; a zero leaves out the whole parenthesis.
  DebugException("bad", 3);
  DebugException("bad", 0);
  DebugWarning("careful", 2);
  DebugWarning("careful", 0);
  DebugError("wrong", 1);
  DebugError("wrong", 0);
  DebugWriteNo("hello", 4);
  DebugWriteFmt("%d-%s", 5, "x");
  const std::vector<std::string> expected = {
      "** EXCEPTION (QuillonNo = 3): bad", "** EXCEPTION: bad", "WARNING (QuillonNo = 2): careful",
      "WARNING: careful", "ERROR (QuillonNo = 1): wrong", "ERROR: wrong", "[QuillonNo: 4] hello", "5-x"};
  const auto lines = CurrentLines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kLine)) << lines[i];
    EXPECT_EQ(Body(lines[i]), expected[i]);
  }
}

TEST_F(CommLog, ByteDumps) {
  On();
  std::vector<uint8_t> bytes;
  // Twenty bytes, A0 to B3, make one full row of 16 and a second row of 4. The null pointer below
  // goes with length 0 and gives a heading without rows.
  for (int i = 0; i < 20; ++i) bytes.push_back(uint8_t(0xA0 + i));
  DebugDumpBytes("Frame", bytes.data(), 20);
  DebugDumpBytes("None", nullptr, 0);
  const std::string rule(80, '-');
  // A dump is a blank line, a rule, the heading, the rows, a rule and a blank line: 7 lines for
  // the frame and 5 for the empty one.
  const std::vector<std::string> expected = {
      "", rule, "Frame(20 Bytes)", "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF", "B0 B1 B2 B3", rule, "",
      "", rule, "None(0 Bytes)", rule, ""};
  const auto lines = CurrentLines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Body(lines[i]), expected[i]) << i;
}

TEST_F(CommLog, StreamDumpRestoresPosition) {
  On();
  platform::TMemoryStream s;
  const uint8_t data[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  s.WriteBuffer(data, 18);
  // Starting in the middle shows two things: the dump still begins at the first byte, and the
  // position is back at 5 afterwards.
  s.SetPosition(5);
  DebugDumpStream("S", &s);
  EXPECT_EQ(s.Position(), 5);
  const auto lines = CurrentLines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(Body(lines[2]), "S (18 Bytes)");
  EXPECT_EQ(Body(lines[3]), "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
  EXPECT_EQ(Body(lines[4]), "11 12");
}

TEST_F(CommLog, SecretsAreMasked) {
  On();
  TKvConnectParams p;
  platform::TStringList l;
  l.Add("IPPassword=Hunter2x");
  l.Add("DNSPassword=dnspw99");
  l.Add("SIM=4321");
  l.Add("BaudRate=9600");
  // The settings go in before the free text and the frame. Those have no name beside the value, so
  // they can be masked only once the value itself is known.
  p.SetParamStrings(l);
  LogStringList(l);
  DebugWrite("logging on with Hunter2x now");
  const std::string frame = "\x01\x02Hunter2x\x03";
  DebugDumpBytes("Frame", reinterpret_cast<const uint8_t*>(frame.data()), int32_t(frame.size()));
  const uint8_t pin[] = {0x10, 0x12, 0x34, 0x20};
  // Covers offsets 1 and 2, the bytes 12 and 34, which are hidden by position and not by a
  // registered value.
  const std::pair<int32_t, int32_t> range[] = {{1, 2}};
  DebugDumpBytes("Pin", pin, 4, range);
  std::string all;
  for (const auto& line : CurrentLines()) all += line + "\n";
  EXPECT_EQ(all.find("Hunter2x"), std::string::npos) << all;
  EXPECT_EQ(all.find("dnspw99"), std::string::npos);
  EXPECT_EQ(all.find("4321"), std::string::npos);
  EXPECT_EQ(all.find("48 75 6E 74"), std::string::npos);  // "Hunt" in hex
  EXPECT_NE(all.find("0: IPPassword = ****"), std::string::npos);
  EXPECT_NE(all.find("3: BaudRate = 9600"), std::string::npos);
  EXPECT_NE(all.find("logging on with **** now"), std::string::npos);
  // A dump masks byte by byte, so the eight characters give eight pairs of stars, while in text
  // the same value becomes a single ****.
  EXPECT_NE(all.find("01 02 ** ** ** ** ** ** ** ** 03"), std::string::npos);
  EXPECT_NE(all.find("10 ** ** 20"), std::string::npos);
}

TEST_F(CommLog, CloseAndRenameKeepsTheCurrentFolder) {
  On();
  DebugWrite("before");
  const std::string first = KvDebugManager()->FileName();
  char cwdBefore[4096];
  ASSERT_NE(getcwd(cwdBefore, sizeof cwdBefore), nullptr);
  // True asks for a new file after the old one is closed. The suffix goes after the extension,
  // with a space before it, and the old file gets a closing line first, hence two lines below.
  EXPECT_TRUE(CloseAndRenameLogFile(true, "NOT RESPONDING"));
  char cwdAfter[4096];
  ASSERT_NE(getcwd(cwdAfter, sizeof cwdAfter), nullptr);
  EXPECT_STREQ(cwdBefore, cwdAfter);
  EXPECT_FALSE(platform::FileExists(first));
  const auto lines = FileLines(first + " NOT RESPONDING");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" Closing File"), std::string::npos);
  EXPECT_TRUE(std::regex_match(lines[1], kLine));
  const std::string second = KvDebugManager()->FileName();
  EXPECT_NE(second, first);
  EXPECT_TRUE(platform::FileExists(second));
  // A blank suffix closes without renaming.
  EXPECT_TRUE(CloseAndRenameLogFile(false, "  "));
  EXPECT_TRUE(platform::FileExists(second));
  // The renamed first file and the second one; the call with false opened no third.
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(CommLog, SecondSwitchOnStartsNewFile) {
  On();
  DebugWrite("a");
  const std::string first = KvDebugManager()->FileName();
  // Switching on while already on changes to a new file, and the first keeps its single line, with
  // no closing line added.
  On();
  DebugWrite("b");
  EXPECT_NE(KvDebugManager()->FileName(), first);
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_EQ(FileLines(first).size(), 1u);
}

TEST_F(CommLog, MaxFilesKeepsTheNewest) {
  On({"LinesInFile=1", "MaxFiles=2"});
  // Each file takes two lines, the limit plus one. Ten writes fill five files, x8 and x9 going
  // into the fifth, and filling that one opens an empty sixth. Of these only the last two remain.
  for (int i = 0; i < 10; ++i) DebugWrite("x" + std::to_string(i));
  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(platform::JoinPath(Folder(), files[1]), KvDebugManager()->FileName());
  const auto last = CurrentLines();
  ASSERT_EQ(last.size(), 0u);  // the tenth line closed a full file
  const auto previous = FileLines(platform::JoinPath(Folder(), files[0]));
  ASSERT_EQ(previous.size(), 2u);
  EXPECT_EQ(Body(previous[1]), "x9");
}

TEST_F(CommLog, StopEventSilencesAllButDirect) {
  On();
  // The event stops DebugWrite while the log is still switched on; DebugWriteDirect gets past it.
  KvDebugManager()->StopEvent().Set();
  DebugWrite("silent");
  DebugWriteDirect("direct");
  const auto lines = CurrentLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Body(lines[0]), "direct");
}

TEST_F(CommLog, UnwritableFolderCountsLines) {
  KvDebugUnload();
  // The parent folders do not exist. The write must neither throw nor stop the count: LineNumber()
  // is the number of the next line, so it is 2 after one lost line.
  KvDebugLoad(FTmp.Path() + "missing/deeper/COM_LOG");
  On();
  DebugWrite("lost");
  EXPECT_EQ(KvDebugManager()->LineNumber(), 2);
  EXPECT_TRUE(platform::FindFiles(FTmp.Path(), "*", true).size() <= 1u);
}

TEST(CommLogTexts, DateTimeAndNames) {
  // A date is whole days and a time is a fraction of a day, so the sum is one moment; the 123
  // milliseconds must survive that fraction.
  const platform::TDateTime t = platform::EncodeDate(2016, 4, 5) + platform::EncodeTime(13, 45, 10, 123);
  EXPECT_EQ(LogDateTime(t), "(2016/04/05 13:45:10:123)");
  TKvDebugManager m("/tmp/x/COM_LOG");
  // The name comes from the time passed in, not from the clock. It has dashes where the log line
  // has colons, which Windows file names cannot hold.
  EXPECT_EQ(m.LogFileName(t), "/tmp/x/COM_LOG/M 2016-04-05 13-45-10-123.log");
  const uint8_t b[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(BytesToHexText(b, 3), "00 AB 7F");
  EXPECT_EQ(BytesToHexText(b, 0), "");
  EXPECT_TRUE(IsSecretName("IPPassword"));
  EXPECT_TRUE(IsSecretName("SIM"));
  EXPECT_TRUE(IsSecretName("AesKey"));
  EXPECT_TRUE(IsSecretName("DNSUserName"));
  // Contains "User" and is still no secret, while DNSUserName above is, so the rule must stay
  // narrower than a search for that word.
  EXPECT_FALSE(IsSecretName("CurrentUserLabel"));
  EXPECT_FALSE(IsSecretName("KeepAliveDelay"));
  EXPECT_FALSE(IsSecretName("PanelStatusDelay"));
}

}  // namespace
}  // namespace quillon
