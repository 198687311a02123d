// The update-file list against the real update library: a file of any size
// in the folder costs the listing no more than its first line (an update
// container) or its first record (an encrypted file).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestrel/core/libraryostrel.h"
#include "kestrel/core/updatefiles.h"
#include "ostrel/api/keypad_rig.h"
#include "ostrel/firmware/formats_fixtures.h"
#include "tests/kestrel/core/binding_helpers.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using kestrel_test::TempFolder;

// A 1 GB sparse file without a line end beside a good update file: the
// large one is no update file (its first line is longer than any title) and
// the good one is listed.
TEST(UpdateFilesReal, ALargeFileWithoutLineEndsBesideAGoodOneListsTheGoodOne) {
  TempFolder folder;
  fs::create_directories(folder.Path / "CUF");
  const std::string cuf = folder.Str() + "CUF/";
  ASSERT_TRUE(ostrel::test::WriteKeypadFile(cuf + "keypad.cuf"));
  {
    std::error_code ec;
    std::ofstream(cuf + "large.cuf", std::ios::binary).put('\0');
    fs::resize_file(cuf + "large.cuf", uintmax_t(1) << 30, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  std::shared_ptr<ILibraryOstrel> library = BindOstrel(OSTREL_LIBRARY_PATH);
  ASSERT_NE(library, nullptr);
  TListRequest request;
  request.UpdateFolder = cuf;
  request.AudioFolder = cuf;
  request.Product = {0xA1, 113, "00123456", 0, 0};
  request.Match = [library](TUpdateFileKind kind, const std::string& path, const TMatchProduct& p) {
    if (kind == ufCUF)
      return library->UpdateProductMatchCUF(nullptr, p.Family, p.ProductCode, path, p.Serial, p.Major, p.Minor);
    return library->UpdateProductMatchCEF(nullptr, p.Family, p.ProductCode, path);
  };
  TUpdateFileMatcher matcher;
  const std::vector<TListedFile> files = matcher.List(request);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "keypad.cuf");
  EXPECT_EQ(matcher.LibraryCalls(), 2u);
}

// 1 GB sparse encrypted files beside a good update file: the one whose first
// record is the keypad's header is listed (its first section decides), the
// one without a header and a file too short for a first record are not.
TEST(UpdateFilesReal, LargeEncryptedFilesAreListedByTheirFirstRecord) {
  TempFolder folder;
  fs::create_directories(folder.Path / "CUF");
  const std::string cuf = folder.Str() + "CUF/";
  ASSERT_TRUE(ostrel::test::WriteKeypadFile(cuf + "keypad.cuf"));
  ostrel::test::fixtures::CefHeaderFields keypad;
  keypad.family = 0xA1;
  keypad.product = 113;
  const std::string header = ostrel::test::fixtures::CefHeader(keypad);
  auto write = [&](const std::string& name, const std::string& bytes, uintmax_t size) {
    {
      std::ofstream out(cuf + name, std::ios::binary);
      out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::error_code ec;
    if (size) fs::resize_file(cuf + name, size, ec);
    ASSERT_FALSE(ec) << ec.message();
  };
  write("large.cef", header, uintmax_t(1) << 30);
  write("zeros.cef", std::string(1, '\0'), uintmax_t(1) << 30);
  write("short.cef", header.substr(0, 19), 0);
  std::shared_ptr<ILibraryOstrel> library = BindOstrel(OSTREL_LIBRARY_PATH);
  ASSERT_NE(library, nullptr);
  TListRequest request;
  request.UpdateFolder = cuf;
  request.AudioFolder = cuf;
  request.Product = {0xA1, 113, "00123456", 0, 0};
  request.Match = [library](TUpdateFileKind kind, const std::string& path, const TMatchProduct& p) {
    if (kind == ufCUF)
      return library->UpdateProductMatchCUF(nullptr, p.Family, p.ProductCode, path, p.Serial, p.Major, p.Minor);
    return library->UpdateProductMatchCEF(nullptr, p.Family, p.ProductCode, path);
  };
  TUpdateFileMatcher matcher;
  const std::vector<TListedFile> files = matcher.List(request);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, "keypad.cuf");
  EXPECT_EQ(files[1].Name, "large.cef");
  EXPECT_EQ(files[1].Kind, ufCEF);
  EXPECT_EQ(matcher.LibraryCalls(), 4u);
}

}  // namespace
}  // namespace kestrel
