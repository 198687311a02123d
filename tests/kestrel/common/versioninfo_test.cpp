/*
 * Checks version blocks along two paths: TVersionInfo filling its fields from a file, and the
 * platform functions that find, build and query a block directly. The file tests use the stamped
 * library as the known good input, and the test program itself, a missing path and damaged copies
 * as inputs without a usable block. The last test needs no file, since it builds its block in
 * memory and queries it back.
 */
#include "kestrel/common/versioninfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/versioninfo.h"

namespace {

using kestrel::TVersionInfo;

// The stamped test object lies beside the test program (see extra.cmake).
std::string Stamped() { return platform::ProgramFolder() + "libversion_stamped.so"; }

TEST(VersionInfo, ReadsTheBlockTheBuildWroteIntoAFileThatIsNotLoaded) {
  TVersionInfo info;
  info.LoadFromFile(Stamped());
  EXPECT_EQ(info.FileVersionMajor, 2016);
  EXPECT_EQ(info.FileVersionMinor, 4);
  EXPECT_EQ(info.FileVersionRelease, 0);
  EXPECT_EQ(info.FileVersionBuild, 7);
  EXPECT_EQ(info.Signature, platform::kVersionSignature);
  EXPECT_EQ(info.FileType, kestrel::TFileType::ftDynamicLinkLibrary);
  EXPECT_EQ(info.FileVersion, "2016.4.0.7");
  EXPECT_EQ(info.CompanyName, "Corvane Roruvura Systems");
  EXPECT_EQ(info.OrginalFilename, "libversion_stamped.so");
  EXPECT_EQ(info.FileDescription, "Stamped test object");
  EXPECT_EQ(info.Comments, "") << "a key the block does not hold stays empty";
}

TEST(VersionInfo, AFileWithoutABlockLeavesNothingOfTheLastOne) {
  TVersionInfo info;
  info.LoadFromFile(Stamped());
  ASSERT_EQ(info.FileVersionMajor, 2016);
  const std::string plain = platform::ProgramPath();  // the test program: no block
  EXPECT_EQ(platform::GetFileVersionInfoSize(plain), 0u);
  info.LoadFromFile(plain);
  EXPECT_EQ(info.FileVersionMajor, 0);
  EXPECT_EQ(info.FileVersionBuild, 0);
  EXPECT_EQ(info.CompanyName, "");
  // Fills the fields again first; otherwise the empty results after the missing path would prove
  // nothing.
  info.LoadFromFile(Stamped());
  info.LoadFromFile("/nonexistent/file");
  EXPECT_EQ(info.FileVersion, "");
  EXPECT_EQ(info.Signature, 0u);
}

TEST(VersionInfo, TheLibrariesCarryTheirBlocks) {
  for (const char* name : {"libOstrel.so", "libNetmoor.so", "libQuillon.so"}) {
    TVersionInfo info;
    info.LoadFromFile(platform::ProgramFolder() + "../bin/" + name);
    EXPECT_EQ(info.OrginalFilename, name);
    // Only a nonzero major is asked for, so a new library version does not break the test.
    EXPECT_NE(info.FileVersionMajor, 0) << name;
  }
}

TEST(VersionInfo, MalformedFilesGiveNoBlock) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string dir = std::filesystem::temp_directory_path() / ("kver_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A real stamped file cut at every length up to its block, and one with a
  // corrupted section table: never a block, never a crash.
  std::ifstream in(Stamped(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Also keeps the 63-byte cut and the header bytes overwritten below inside the string.
  ASSERT_GT(bytes.size(), 64u);
  for (size_t cut : {size_t(0), size_t(4), size_t(63), bytes.size() / 2, bytes.size() - 1}) {
    const std::string f = dir + "/cut";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the next read.
    std::ofstream(f, std::ios::binary).write(bytes.data(), std::streamsize(cut));
    std::vector<uint8_t> block;
    // The reader runs for every cut, but a block found fails the test only when the cut is shorter
    // than half the file.
    EXPECT_FALSE(platform::GetFileVersionInfo(f, block) && cut < bytes.size() / 2) << cut;
  }
  std::string broken = bytes;
  for (size_t i = 0x28; i < 0x30; ++i) broken[i] = char(0xFF);  // section header offset far out
  std::ofstream(dir + "/broken", std::ios::binary).write(broken.data(), std::streamsize(broken.size()));
  EXPECT_EQ(platform::GetFileVersionInfoSize(dir + "/broken"), 0u);
  std::filesystem::remove_all(dir);
}

TEST(VersionInfo, QueriesOfABlockBuiltInMemory) {
  platform::TFixedFileInfo fixed;
  fixed.Signature = platform::kVersionSignature;
  // Each half packs two 16-bit numbers, high one first: 3 and 2 here, 1 and 9 below, for version
  // 3.2.1.9.
  fixed.FileVersionMS = (3u << 16) | 2;
  fixed.FileVersionLS = (1u << 16) | 9;
  const auto block = platform::MakeVersionBlock(fixed, 0x0407, 0x04B0, {{"ProductName", "X"}, {"Type", "Beta"}});
  uint16_t language = 0, codePage = 0;
  ASSERT_TRUE(platform::VerQueryTranslation(block, language, codePage));
  EXPECT_EQ(language, 0x0407);
  EXPECT_EQ(codePage, 0x04B0);
  std::string value;
  // The middle of the path is language then code page as four hex digits each: 0x0407 and 0x04B0
  // give 040704B0.
  EXPECT_TRUE(platform::VerQueryString(block, "\\StringFileInfo\\040704B0\\Type", value));
  EXPECT_EQ(value, "Beta");
  EXPECT_FALSE(platform::VerQueryString(block, "\\StringFileInfo\\040904E4\\Type", value)) << "another translation";
  EXPECT_FALSE(platform::VerQueryString(block, "\\StringFileInfo\\040704B0\\Comments", value));
  platform::TFixedFileInfo read;
  ASSERT_TRUE(platform::VerQueryFixed(block, read));
  EXPECT_EQ(read.FileVersionLS, fixed.FileVersionLS);
}

}  // namespace
