// The command line as the user meets it: the program binary started by the
// platform's starter with an argument vector (no shell between, every signal
// at its default), its exit code, its stderr and the files it leaves. A table
// of cases: the output named like a folder, a write cut short by a file-size
// limit or a full disk, a user's file of the temporary name, and the failure
// lines, which all name the file, the reason and the exit code alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/firmware/test_util.h"
#include "tests/file_limits.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TRun {
  int Code = -1;
  std::string Err;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    FHome = home ? home : "";
    ::setenv("HOME", dir.File("home").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::create_directories(dir.File("home"));
    std::filesystem::create_directories(dir.File("w"));
  }
  void TearDown() override { ::setenv("HOME", FHome.c_str(), 1); }

  std::string W(const std::string& name) const { return dir.File("w/" + name); }

  // Runs the program with argv through the platform's starter, as a user's
  // shell would (the file-size signal at its default); with a limit, the
  // child's files may not grow past it.
  TRun RunProgram(const std::vector<std::string>& args, int64_t fileSizeLimit = -1) {
    std::vector<std::string> argv = {TOLVANE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::TStartOptions options;
    options.FileSizeLimit = fileSizeLimit;
    options.OutputFile = dir.File("program.out");
    const filetest::TRun run = filetest::RunToEnd(argv, options);
    return {run.Code, run.Output};
  }

  // The names in the work folder, folders with a '/'.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("w")))
      names.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    return names;
  }

  // An image of [start, end] with its structure at structure, naming
  // [appStart, appEnd] as the application; written as Intel HEX by srec_cat.
  std::string MakeHex(const std::string& name, uint32_t start, uint32_t end, uint32_t structure, uint32_t appStart,
                      uint32_t appEnd, uint8_t deviceId) {
    Bytes image(end - start + 1);
    std::mt19937 rng(3);
    for (auto& b : image) b = uint8_t(rng());
    uint8_t* s = image.data() + (structure - start);
    const uint8_t head[6] = {deviceId, 0x5C, 0xA3, 1, 2, 7};
    std::copy(std::begin(head), std::end(head), s);
    for (int i = 0; i < 4; ++i) s[6 + i] = uint8_t(appStart >> (8 * i)), s[10 + i] = uint8_t(appEnd >> (8 * i));
    const std::string bin = dir.File(name + ".bin"), hex = W(name + ".hex");
    ostrel::test::WriteFileBytes(bin, image);
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%X", start);
    EXPECT_EQ(std::system(("srec_cat " + bin + " -binary -offset " + offset + " -o " + hex + " -intel").c_str()), 0);
    return hex;
  }
  // NF53: area 0x8002400-0x800FBFF, structure at 0x800FBE0, device id 0xA7.
  std::string Nf53Hex(const std::string& name, uint32_t appEnd = 0x800FBDF) {
    return MakeHex(name, 0x8002400, 0x800FBFF, 0x800FBE0, 0x8002400, appEnd, 0xA7);
  }

  ostrel::test::TempDir dir;
  std::string FHome;
};

// A folder named as the output without a separator: the output takes its
// extension and is a file beside the folder.
TEST_F(Program, AFolderNamedAsTheOutputGetsTheFileBesideIt) {
  const std::string hex = Nf53Hex("fw");
  std::filesystem::create_directories(W("outdir"));
  const TRun run = RunProgram({"NF53", hex, "ORIGINAL", W("outdir")});
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_TRUE(std::filesystem::is_regular_file(W("outdir.CUF")));
  EXPECT_TRUE(std::filesystem::is_empty(W("outdir"))) << "nothing went into the folder";
  EXPECT_EQ(Listing(), (std::set<std::string>{"fw.hex", "outdir/", "outdir.CUF"}));
}

// A write cut short (here by a file-size limit, with its signal at the
// default as any shell leaves it): exit 16, the line names the update file
// and the system's reason, and nothing of the conversion stays: neither the
// update file, nor NF34's ".HXP" written before it, nor a temporary file. A
// user's own "<output>.tmp" is never touched, in a failed run or a good one.
TEST_F(Program, AFailedWriteLeavesNothingAndAUsersTmpFileStays) {
  // NF34: area 0x8000000-0x800FFFF, structure at 0x8002000; the whole area
  // is the application, so the ".HXP" holds 64 KB and the update file more.
  const std::string hex = MakeHex("nf34", 0x8000000, 0x800FFFF, 0x8002000, 0x8000000, 0x800FFFF, 0xA5);
  std::ofstream(W("out.CUF.tmp")) << "the user's own file";
  const std::set<std::string> before = Listing();
  TRun run = RunProgram({"NF34", hex, "ORIGINAL", W("out")}, 0x10000 + 64);
  EXPECT_EQ(run.Code, 16) << run.Err;
  const std::vector<std::string> lines = Lines(run.Err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "tolvane: " + W("out.CUF") + ": " + std::strerror(EFBIG) + " (exit code 16)") << run.Err;
  EXPECT_EQ(Listing(), before) << "no .CUF, no .HXP, no temporary file";
  EXPECT_EQ(ostrel::test::ReadFileBytes(W("out.CUF.tmp")).size(), std::string("the user's own file").size());

  // Without the limit the same run writes both; the user's file stays as it was.
  run = RunProgram({"NF34", hex, "ORIGINAL", W("out")});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(std::filesystem::file_size(W("out.HXP")), 0x10000u);
  EXPECT_GT(std::filesystem::file_size(W("out.CUF")), 0x10000u);
  std::ifstream in(W("out.CUF.tmp"));
  const std::string users((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(users, "the user's own file");
  std::set<std::string> after = before;
  after.insert({"out.CUF", "out.HXP"});
  EXPECT_EQ(Listing(), after) << "no temporary file left";
}

// A full disk and a file-size limit end alike: exit 16, the line naming the
// file that did not fit and the system's reason, nothing left in the output
// folder, and an older update file of that name as it was.
TEST_F(Program, AFullDiskOrAFileSizeLimitEndsWith16AndLeavesTheOldOutputWhole) {
  const std::string hex = MakeHex("nf34", 0x8000000, 0x800FFFF, 0x8002000, 0x8000000, 0x800FFFF, 0xA5);
  struct Case {
    const char* Name;
    int64_t Limit;        // the child's file-size limit, or -1
    size_t Disk;          // the size of a disk of its own for the output, or 0
    const char* Fails;    // the file named
    int Error;
  } cases[] = {
      {"a limit below the side output", 0x8000, 0, "out.HXP", EFBIG},
      {"a full disk", -1, 96 * 1024, "out.CUF", ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = dir.File(std::string("out-") + std::to_string(c.Error));
    std::filesystem::create_directories(folder);
    std::unique_ptr<filetest::TSmallDisk> disk;
    if (c.Disk > 0) {
      disk = std::make_unique<filetest::TSmallDisk>(folder, c.Disk);
      if (!disk->Mounted()) {
        std::cout << "[ skipped  ] " << c.Name << ": this test may not mount a disk of its own\n";
        continue;
      }
    }
    std::ofstream(folder + "/out.CUF") << "the update file made before";
    const TRun run = RunProgram({"NF34", hex, "ORIGINAL", folder + "/out"}, c.Limit);
    EXPECT_EQ(run.Code, 16) << run.Err;
    const std::vector<std::string> lines = Lines(run.Err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "tolvane: " + folder + "/" + c.Fails + ": " + std::strerror(c.Error) + " (exit code 16)");
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"out.CUF"}) << "no .HXP, no temporary file";
    std::ifstream in(folder + "/out.CUF");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "the update file made before");
  }
}

// Every failure: one line "tolvane: <file>: <reason> (exit code N)", the
// file being the one the failure is about, and nothing written.
TEST_F(Program, EachFailureLineNamesItsFileItsReasonAndItsCode) {
  const std::string hex = Nf53Hex("fw");
  const std::string past = Nf53Hex("past", 0x800FC00);
  const std::string reversed = MakeHex("reversed", 0x8002400, 0x800FBFF, 0x800FBE0, 0x8003000, 0x8002FFF, 0xA7);
  std::ofstream(W("bad.hex")) << ":020000040800F2\n:10000000ZZ\n";
  std::ofstream(W("sum.hex")) << ":020000040800F3\n";
  std::ofstream(W("noend.hex")) << ":020000040800F2\n";
  std::ofstream(W("low.hex")) << ":020000040800F2\n:0100000055AA\n:00000001FF\n";
  std::filesystem::create_directories(W("outdir"));
  std::filesystem::create_directories(W("taken.CUF"));
  std::ofstream(W("plain")) << "a file, not a folder";
  struct Case {
    std::vector<std::string> Args;
    int Code;
    std::string Subject;
    std::string Reason;  // a part of the reason
  } cases[] = {
      {{"NF53", W("missing.hex"), "NONE", W("o")}, 1, W("missing.HEX"), "does not exist"},
      {{"ZEX29M", hex, "NONE", W("o")}, 5, "ZEX29M", "not one of the product list"},
      {{"NF53", past, "ORIGINAL", W("o")}, 6, past, "0x0800FC00 lies past the end"},
      {{"NF53", W("bad.hex"), "ORIGINAL", W("o")}, 7, W("bad.hex"),
       "line 2: character 10 ('Z') is no hexadecimal digit"},
      {{"NF53", W("sum.hex"), "ORIGINAL", W("o")}, 7, W("sum.hex"),
       "line 1: the checksum is 0xF3 where the record's bytes need 0xF2"},
      {{"NF53", W("noend.hex"), "ORIGINAL", W("o")}, 7, W("noend.hex"), "without an end-of-file record"},
      {{"NF53", hex, "ORIGINAL"}, 7, "<output.cuf>", "missing: the last argument names the update file"},
      {{"NF53", hex, "ORIGINAL", W("outdir/")}, 8, W("outdir/.CUF"), "no file name before its extension"},
      {{"NF53", hex, "ORIGINAL", W(".")}, 8, W(".CUF"), "no file name before its extension"},
      {{"NF53", hex, "ORIGINAL", W("..")}, 8, W("..CUF"), "no file name before its extension"},
      {{"NF53", hex, "ORIGINAL", W("taken")}, 8, W("taken.CUF"), "is a folder"},
      {{"NF53", hex, "FOO", W("o")}, 9, hex, "\"FOO\" is none of NONE, ORIGINAL, EXTENDED"},
      {{"NF53", reversed, "ORIGINAL", W("o")}, 15, reversed, "start 0x08003000 and end 0x08002FFF"},
      {{"NF53", hex, "ORIGINAL", W("plain/o")}, 16, W("plain/o.CUF"), std::strerror(ENOTDIR)},
      {{"NF53", hex, "NONE", hex, "NONE", hex, "NONE", hex, "NONE", hex, "NONE", W("o")}, 17, hex, "at most four"},
      {{"NF53", W("low.hex"), "ORIGINAL", W("o")}, 19, W("low.hex"), "no byte inside"},
  };
  const std::set<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[1] + " -> " + std::to_string(c.Code));
    const TRun run = RunProgram(c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    std::vector<std::string> failures;
    for (const std::string& line : Lines(run.Err))
      if (line.find("(exit code") != std::string::npos) failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u) << run.Err;
    const std::string& line = failures[0];
    const std::string head = "tolvane: " + c.Subject + ": ", tail = " (exit code " + std::to_string(c.Code) + ")";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    ASSERT_GE(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    EXPECT_NE(line.find(c.Reason), std::string::npos) << line;
    EXPECT_EQ(Listing(), before) << "nothing written";
  }
}

}  // namespace
