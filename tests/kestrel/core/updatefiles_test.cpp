// The update-file list: which files are asked about and listed, the answers
// kept by path, size, time and product, the listing on the matcher's own
// thread (a later request abandons an earlier one), and the copy of a chosen
// file into the folder.
#include "kestrel/core/updatefiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/kestrel/core/binding_helpers.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using kestrel_test::TempFolder;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A library stand-in: a file matches when it begins with "<family> <product>".
struct TLibrary {
  std::atomic<int> Calls{0};
  TMatchFunction Function() {
    return [this](TUpdateFileKind, const std::string& path, const TMatchProduct& p) {
      ++Calls;
      const std::string head = std::to_string(p.Family) + " " + std::to_string(p.ProductCode);
      return Read(path).rfind(head, 0) == 0;
    };
  }
};

class UpdateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Folder.Path / "CUF");
    fs::create_directories(Folder.Path / "AUDIO");
    Request.UpdateFolder = Folder.Str() + "CUF/";
    Request.AudioFolder = Folder.Str() + "AUDIO/";
    Request.Product = {1, 2, "00C0FFEE", 0, 0};
    Request.Match = Library.Function();
  }
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = Folder.Str() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::vector<std::string> Names(const std::vector<TListedFile>& files) {
    std::vector<std::string> out;
    for (const TListedFile& f : files) out.push_back(f.Name);
    return out;
  }

  TempFolder Folder;
  TLibrary Library;
  TListRequest Request;
};

TEST_F(UpdateFiles, ListsMatchingUpdateFilesAndEveryAudioFileByName) {
  File("CUF/b.cuf", "1 2 yes");
  File("CUF/A.CUF", "1 2 yes");
  File("CUF/c.cef", "1 2 yes");
  File("CUF/d.cuf", "1 3 no");
  File("CUF/e.txt", "1 2 not an update file");
  File("AUDIO/voice.wav", "anything");
  File("AUDIO/VOICE2.BIN", "anything");
  fs::create_directories(Folder.Path / "CUF" / "folder.cuf");
  TUpdateFileMatcher matcher;
  EXPECT_EQ(Names(matcher.List(Request)), (std::vector<std::string>{"A.CUF", "b.cuf", "c.cef"}));
  EXPECT_EQ(Library.Calls, 4) << "audio files and other names are never asked about";
  Request.Audio = true;
  const std::vector<TListedFile> files = matcher.List(Request);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"A.CUF", "b.cuf", "c.cef", "voice.wav", "VOICE2.BIN"}));
  EXPECT_EQ(files[0].Path, Folder.Str() + "CUF/A.CUF");
  EXPECT_EQ(files[2].Kind, ufCEF);
  EXPECT_EQ(files[4].Kind, ufBIN);
  EXPECT_EQ(Library.Calls, 4) << "the second listing asked nothing again";
}

TEST_F(UpdateFiles, AnAnswerIsKeptForItsFileStateAndProduct) {
  const std::string path = File("CUF/x.cuf", "1 2 first");
  TUpdateFileMatcher matcher;
  EXPECT_EQ(matcher.List(Request).size(), 1u);
  EXPECT_EQ(Library.Calls, 1);
  EXPECT_EQ(matcher.List(Request).size(), 1u);
  EXPECT_EQ(Library.Calls, 1);
  // Another product asks again.
  Request.Product.ProductCode = 3;
  EXPECT_EQ(matcher.List(Request).size(), 0u);
  EXPECT_EQ(Library.Calls, 2);
  Request.Product.ProductCode = 2;
  Request.Product.Serial = "other";
  matcher.List(Request);
  EXPECT_EQ(Library.Calls, 3);
  // Another size asks again.
  File("CUF/x.cuf", "1 3 a longer text");
  EXPECT_EQ(matcher.List(Request).size(), 0u);
  EXPECT_EQ(Library.Calls, 4);
  // The same size with another time asks again.
  File("CUF/x.cuf", "1 2 a longer text");
  const auto time = fs::last_write_time(path);
  fs::last_write_time(path, time + std::chrono::seconds(5));
  EXPECT_EQ(matcher.List(Request).size(), 1u);
  EXPECT_EQ(Library.Calls, 5);
  // Forgotten paths are asked again.
  matcher.Forget(path);
  matcher.List(Request);
  EXPECT_EQ(Library.Calls, 6);
  EXPECT_EQ(matcher.LibraryCalls(), 6u);
}

TEST_F(UpdateFiles, TheWorkerReportsOnlyItsLatestListing) {
  for (int i = 0; i < 20; ++i) File("CUF/f" + std::to_string(100 + i) + ".cuf", "1 2");
  // The first listing waits inside the library until released.
  std::mutex lock;
  std::condition_variable wake;
  bool release = false, entered = false;
  std::atomic<int> calls{0};
  TListRequest slow = Request;
  slow.Match = [&](TUpdateFileKind, const std::string&, const TMatchProduct&) {
    std::unique_lock<std::mutex> g(lock);
    entered = true;
    wake.notify_all();
    wake.wait(g, [&] { return release; });
    ++calls;
    return true;
  };
  TUpdateFileMatcher matcher;
  std::mutex doneLock;
  std::condition_variable doneWake;
  std::vector<uint64_t> done;
  auto report = [&](uint64_t n) {
    std::lock_guard<std::mutex> g(doneLock);
    done.push_back(n);
    doneWake.notify_all();
  };
  const uint64_t first = matcher.Start(slow, report);
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(wake.wait_for(g, std::chrono::seconds(10), [&] { return entered; }));
  }
  Request.Product.ProductCode = 3;  // nothing matches this product
  const uint64_t second = matcher.Start(Request, report);
  EXPECT_NE(first, second);
  {
    std::lock_guard<std::mutex> g(lock);
    release = true;
  }
  wake.notify_all();
  {
    std::unique_lock<std::mutex> g(doneLock);
    ASSERT_TRUE(doneWake.wait_for(g, std::chrono::seconds(10), [&] { return !done.empty(); }));
  }
  EXPECT_EQ(done, std::vector<uint64_t>{second}) << "the abandoned listing reports nothing";
  EXPECT_LE(calls.load(), 1) << "the abandoned listing stopped at its next file";
  std::vector<TListedFile> files{{"stale", "stale", ufCUF}};
  EXPECT_FALSE(matcher.TakeResult(first, files));
  ASSERT_TRUE(matcher.TakeResult(second, files));
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(matcher.TakeResult(second, files)) << "taken once";
}

TEST_F(UpdateFiles, CopyIntoFolderNeverCopiesAFileOverItself) {
  const std::string target = File("CUF/keypad.cuf", "original");
  fs::create_directories(Folder.Path / "chosen");
  fs::create_symlink(target, Folder.Path / "chosen" / "keypad.cuf");
  fs::create_hard_link(target, Folder.Path / "chosen" / "hard.cuf");
  const std::string relative = fs::relative(Folder.Path / "CUF" / ".." / "CUF" / "keypad.cuf").string();
  for (const std::string& same : {target, relative, Folder.Str() + "chosen/keypad.cuf", Folder.Str() + "chosen/hard.cuf",
                                  Folder.Str() + "CUF/./keypad.cuf"}) {
    EXPECT_EQ(CopyIntoFolder(same, target), TCopyResult::SameFile) << same;
    EXPECT_EQ(Read(target), "original");
  }
  EXPECT_FALSE(SameFile(target, Folder.Str() + "missing.cuf"));

  const std::string other = File("chosen/other.cuf", "replacement");
  EXPECT_EQ(CopyIntoFolder(other, target), TCopyResult::Copied);
  EXPECT_EQ(Read(target), "replacement");
  EXPECT_EQ(Read(other), "replacement");
  EXPECT_FALSE(fs::exists(target + ".part"));
  EXPECT_EQ(Read(Folder.Str() + "chosen/hard.cuf"), "original") << "the old file was replaced, not written into";

  // A source that cannot be read leaves the target as it was.
  EXPECT_EQ(CopyIntoFolder(Folder.Str() + "chosen/none.cuf", target), TCopyResult::Failed);
  EXPECT_EQ(Read(target), "replacement");
  EXPECT_FALSE(fs::exists(target + ".part"));
}

}  // namespace
}  // namespace kestrel
