/*
 * Checks path text handling, file and folder operations, well-known folders and file streams
 * against a real file system. Tests that touch files work in a TempFolder of their own and compare
 * results by reading the files back, so they do not depend on each other. Environment variables
 * are changed through a scoped object that restores them. Most plain functions report failure by
 * return value, while opening a stream raises an exception. Several tests also check what a failed
 * call leaves behind: the old contents intact and no extra file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/filestream.h"
#include "tempfolder.h"

using namespace platform;

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. A null value removes the variable for the life of the object.
  ScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = getenv(name)) FOld = old, FHad = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (FHad)
      setenv(FName.c_str(), FOld.c_str(), 1);
    else
      unsetenv(FName.c_str());
  }

 private:
  std::string FName, FOld;
  // Tells a variable that was unset from one that was set to empty text, so the destructor can
  // restore either state.
  bool FHad = false;
};

std::vector<std::string> Names(const std::vector<TSearchRec>& recs) {
  std::vector<std::string> v;
  for (const auto& r : recs) v.push_back(r.Name);
  return v;
}

}  // namespace

TEST(PathText, ExtractAndChange) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
    const char* dir;
    const char* ext;
  };
  // The folder keeps its trailing separator and the dir loses it, except for the root, which would
  // otherwise become empty. Both slashes count as separators. The extension starts at the last dot
  // of the name, so "/a.b/noext" has none.
  const Case cases[] = {
      {"/opt/kestrel/Kestrel.Config", "Kestrel.Config", "/opt/kestrel/", "/opt/kestrel", ".Config"},
      {"file.tar.gz", "file.tar.gz", "", "", ".gz"},
      {"/a.b/noext", "noext", "/a.b/", "/a.b", ""},
      {"/root.txt", "root.txt", "/", "/", ".txt"},
      {"CUF\\BinFiles\\x.bin", "x.bin", "CUF\\BinFiles\\", "CUF\\BinFiles", ".bin"},
      {"folder/", "", "folder/", "folder", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("/x/a.hex", ".cuf"), "/x/a.cuf");
  EXPECT_EQ(ChangeFileExt("/x.y/a", ".cuf"), "/x.y/a.cuf");
  // An empty extension strips the last one only.
  EXPECT_EQ(ChangeFileExt("a.b.c", ""), "a.b");
}

TEST(PathText, DelimitersAndJoin) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // Empty text must stay empty: adding a delimiter would turn "no folder" into the root.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(JoinPath("/opt/k", "CUF\\BinFiles\\"), "/opt/k/CUF/BinFiles/");
  // A leading separator in the second part does not make it absolute; it is merged, and
  // backslashes become slashes.
  EXPECT_EQ(JoinPath("/opt/k/", "\\Ini\\COM.ini"), "/opt/k/Ini/COM.ini");
  EXPECT_EQ(JoinPath("", "Ini\\COM.ini"), "Ini/COM.ini");
}

TEST(Masks, WindowsRules) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // Case is ignored and the whole name must match. "*.*" also takes names without a dot, "*."
  // takes only names without an extension, and "?" stands for exactly one character here, so
  // "a.txt" fails "a?.txt". An empty mask matches nothing.
  const Case cases[] = {
      {"update.CUF", "*.cuf", true},     {"UPDATE.cuf", "*.CUF", true},   {"update.cuf.bak", "*.cuf", false},
      {"noext", "*.*", true},            {"a.b.c", "*.*", true},          {".hidden", "*", true},
      {"ab.txt", "a?.txt", true},        {"a.txt", "a?.txt", false},      {"abc.txt", "a?.txt", false},
      {"Ostrel1.dll", "ostrel*.dll", true}, {"readme", "readme.*", true}, {"readme.md", "readme.*", true},
      {"readme", "*.", true},            {"readme.md", "*.", false},      {"x", "", false},
      {"Sites.ini", "S*s.I?I", true},    {"aXbXc", "a*b*c", true},        {"aXbX", "a*b*c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(Files, FindFilesSortsAndSkipsFolders) {
  TempFolder dir;
  dir.Write("b.CUF", "12345");
  dir.Write("A.cuf", "1");
  dir.Write("c.cef", "");
  ASSERT_TRUE(CreateDir(dir / "sub.cuf"));
  // The files were written in the opposite order, so this order comes from FindFiles. The folder
  // whose name also matches is left out unless the third argument asks for it.
  EXPECT_EQ(Names(FindFiles(dir.Path(), "*.cuf")), (std::vector<std::string>{"A.cuf", "b.CUF"}));
  EXPECT_EQ(Names(FindFiles(dir.Path(), "*.cuf", true)), (std::vector<std::string>{"A.cuf", "b.CUF", "sub.cuf"}));
  // The folder is given without its trailing delimiter, so FindFiles has to supply one itself. In
  // the sorted result, index 1 is b.CUF with its 5 bytes.
  const auto all = FindFiles(ExcludeTrailingPathDelimiter(dir.Path()), "*.*");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Size, 5);
  EXPECT_FALSE(all[1].Directory);
  EXPECT_TRUE(FindFiles(dir / "missing", "*.*").empty());
}

TEST(Files, FolderOperations) {
  TempFolder dir;
  const std::string deep = dir / "one/two/three";
  EXPECT_FALSE(CreateDir(deep));  // parents missing
  // ForceDirectories makes the missing parents and accepts a trailing slash. It also succeeds on a
  // folder that is already there, where CreateDir fails.
  EXPECT_TRUE(ForceDirectories(deep + "/"));
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(ForceDirectories(deep));  // already there
  EXPECT_FALSE(CreateDir(deep));
  EXPECT_FALSE(ForceDirectories(""));
  EXPECT_FALSE(FileExists(deep));
  dir.Write("one/file", "x");
  EXPECT_FALSE(ForceDirectories(dir / "one/file/sub"));  // a file is in the way
  EXPECT_FALSE(RemoveDir(dir / "one"));                  // not empty
  EXPECT_TRUE(RemoveDir(deep));
  EXPECT_FALSE(DirectoryExists(deep));
  // This folder is empty by now, since "three" was removed above, so the refusal is due to its
  // being a folder and not to its contents.
  EXPECT_FALSE(DeleteFile(dir / "one/two"));  // never a folder
}

TEST(Files, DeleteCopyRename) {
  TempFolder dir;
  const std::string a = dir.Write("a.bin", "contents");
  const std::string b = dir / "b.bin";
  EXPECT_TRUE(FileExists(a));
  EXPECT_EQ(FileSize(a), 8);
  // -1 marks a missing file, so that 0 can mean an empty one.
  EXPECT_EQ(FileSize(b), -1);
  // The third argument makes the copy fail if the target exists; with false the target is
  // replaced.
  ASSERT_TRUE(CopyFile(a, b, true));
  EXPECT_EQ(TempFolder::Read(b), "contents");
  dir.Write("a.bin", "new");
  EXPECT_FALSE(CopyFile(a, b, true));  // exists: left alone
  EXPECT_EQ(TempFolder::Read(b), "contents");
  EXPECT_TRUE(CopyFile(a, b, false));
  EXPECT_EQ(TempFolder::Read(b), "new");
  // Copying a file onto itself must be refused even when overwriting is allowed, because emptying
  // the target first would destroy the source.
  EXPECT_FALSE(CopyFile(a, a, false));
  EXPECT_EQ(TempFolder::Read(a), "new");
  EXPECT_FALSE(CopyFile(dir / "missing", b, false));

  EXPECT_FALSE(RenameFile(a, b));  // target exists
  EXPECT_TRUE(DeleteFile(b));
  EXPECT_FALSE(DeleteFile(b));
  EXPECT_TRUE(RenameFile(a, b));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(TempFolder::Read(b), "new");
}

TEST(Files, TimesRoundTripAndCopyKeepsThem) {
  TempFolder dir;
  const std::string f = dir.Write("t.txt", "x");
  double now = 0;
  ASSERT_TRUE(FileAge(f, now));
  EXPECT_GT(now, 45000.0);  // after 2023 on the day scale
  const double when = 44197.5;  // 2021-01-01 12:00 local time
  ASSERT_TRUE(FileSetDate(f, when));
  double got = 0;
  ASSERT_TRUE(FileAge(f, got));
  // Times are compared in days, so 1e-6 allows about 0.09 seconds of rounding in the conversion to
  // file time and back.
  EXPECT_NEAR(got, when, 1e-6);
  ASSERT_TRUE(CopyFile(f, dir / "copy.txt", true));
  ASSERT_TRUE(FileAge(dir / "copy.txt", got));
  EXPECT_NEAR(got, when, 1e-6);
  EXPECT_FALSE(FileAge(dir / "missing", got));
  EXPECT_FALSE(FileSetDate(dir / "missing", when));
  // NaN has no matching file time and must be refused.
  EXPECT_FALSE(FileSetDate(f, NAN));
}

// Exists only so that its address, inside the test program itself, can be looked up below.
void ProgramFolderProbe() {}

TEST(Folders, ProgramAndModule) {
  const std::string exe = ProgramPath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  // The expected name is fixed, so renaming the test binary means changing this line too.
  EXPECT_EQ(ExtractFileName(exe), "platform_tests");
  EXPECT_EQ(ProgramFolder(), ExtractFilePath(exe));
  // A function of the program itself lives in the program's folder; the
  // platform's own functions live in its shared object.
  EXPECT_EQ(ModuleFolderOf(reinterpret_cast<const void*>(&ProgramFolderProbe)), ProgramFolder());
  EXPECT_NE(ExtractFileName(ModulePathOf(reinterpret_cast<const void*>(&ProgramPath))).find("kestrel_platform"),
            std::string::npos);
  // getpid lives in the C library.
  EXPECT_NE(ExtractFileName(ModulePathOf(reinterpret_cast<const void*>(&getpid))).find("libc"), std::string::npos);
}

TEST(Folders, UserFoldersFollowXdgVariables) {
  // HOME is declared outside both blocks, so it stays in force while the XDG variables change and
  // is restored last.
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", "/tmp/data");
    ScopedEnv config("XDG_CONFIG_HOME", "/tmp/config/");
    EXPECT_EQ(UserDataFolder(), "/tmp/data/");
    EXPECT_EQ(UserConfigFolder(), "/tmp/config/");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // A relative value is ignored as if it were unset, so the folder falls back to the one under
    // HOME. In every case the result ends in one slash.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(UserDataFolder(), "/home/tester/.local/share/");
    EXPECT_EQ(UserConfigFolder(), "/home/tester/.config/");
  }
}

TEST(FileStream, ModesAndErrors) {
  TempFolder dir;
  const std::string f = dir / "s.bin";
  {
    TFileStream w(f, fmCreate);
    w.WriteBuffer("hello world", 11);
    EXPECT_EQ(w.Size(), 11);
    w.SetSize(5);
    // Shrinking the file pulls the position back from 11 to the new end.
    EXPECT_EQ(w.Position(), 5);
  }
  {
    TFileStream r(f, fmOpenRead);
    char buf[8] = {};
    // Read returns what is there, 5 of the 8 bytes asked for, and does not raise at the end of the
    // file.
    EXPECT_EQ(r.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Write reports a refused write as 0 bytes rather than by an exception.
    EXPECT_EQ(r.Write("x", 1), 0);  // read-only handle
    EXPECT_EQ(r.Seek(-2, TSeekOrigin::soEnd), 3);
  }
  {
    TFileStream rw(f, fmOpenReadWrite);
    rw.Seek(0, TSeekOrigin::soEnd);
    rw.WriteBuffer("!", 1);
  }
  EXPECT_EQ(TempFolder::Read(f), "hello!");
  {
    TFileStream c(f, fmCreate);  // empties an existing file
  }
  EXPECT_EQ(FileSize(f), 0);

  try {
    TFileStream m(dir / "missing.bin", fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    // The / operator binds tighter than +, so the full path is built first and then joined to the
    // message.
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir / "missing.bin" + "\". No such file or directory");
  }
  try {
    TFileStream m(dir / "no/such.bin", fmCreate);
    ADD_FAILURE() << "created in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + dir / "no/such.bin" + "\". No such file or directory");
  }
  // Linux lets a folder be opened for reading, so the stream has to check for one itself.
  EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);  // a folder
}

TEST(FileStream, DenyWriteSharing) {
  TempFolder dir;
  const std::string f = dir.Write("shared.bin", "data");
  {
    // While this holder lives, other readers are admitted but opening for writing or creating is
    // refused.
    TFileStream holder(f, fmOpenRead | fmShareDenyWrite);
    TFileStream secondReader(f, fmOpenRead | fmShareDenyWrite);  // readers coexist
    TFileStream plainReader(f, fmOpenRead);
    EXPECT_THROW(TFileStream(f, fmOpenWrite), EFOpenError);
    EXPECT_THROW(TFileStream(f, fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
    try {
      TFileStream(f, fmCreate);
      ADD_FAILURE() << "created over a deny-write holder";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find("being used by another process"), std::string::npos);
    }
    // The sharing check must come before the file is emptied; opening with truncation first would
    // lose the data even though the create fails.
    EXPECT_EQ(TempFolder::Read(f), "data");  // the failed create did not empty it
  }
  {
    TFileStream writer(f, fmOpenWrite);
    // The rule works in the other direction too: deny-write cannot be granted while a writer is
    // open.
    EXPECT_THROW(TFileStream(f, fmOpenRead | fmShareDenyWrite), EFOpenError);
  }
  TFileStream writer(f, fmOpenWrite);  // all holders gone
}

namespace {

TEST(PrivateFile, ReplacesAnOpenFileWithOneOnlyItsOwnerMayRead) {
  TempFolder dir;
  const std::string path = dir.Write("settings", "old");
  // The file starts out readable by everyone, so the 0600 found below must come from the write and
  // not from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(WritePrivateFile(path, "new text"));
  EXPECT_EQ(TempFolder::Read(path), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FindFiles(dir.Path(), "*").size(), 1u) << "no temporary file is left behind";
}

TEST(PrivateFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempFolder dir;
  const std::string path = dir.Write("settings", "old");
  EXPECT_FALSE(WritePrivateFile(dir / "missing/settings", "x"));
  // Without write permission on the folder no new file can be made in it, though the old file
  // itself could still be written in place. A failure here shows that the text goes to a new file
  // first.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);  // the folder refuses new files
  // The result is kept and the folder's mode restored before any check, so that the file can be
  // listed and the folder cleaned up afterwards.
  const bool written = WritePrivateFile(path, "new");
  ::chmod(dir.Path().c_str(), 0700);
  // Root is not bound by folder permissions, so its write may succeed; the file count below holds
  // either way.
  if (::geteuid() != 0) {
    EXPECT_FALSE(written);
    EXPECT_EQ(TempFolder::Read(path), "old");
  }
  EXPECT_EQ(FindFiles(dir.Path(), "*").size(), 1u);
}

}  // namespace

namespace {

// A fresh file beside another: its own name each time, never a file that is
// there already (a user's "<name>.tmp" stays as it was), the bytes written.
TEST(FreshFile, WritesUnderANewNameBesideTheFileAndNeverOverAnother) {
  TempFolder dir;
  const std::string target = dir / "out.CUF";
  const std::string users = dir.Write("out.CUF.tmp", "the user's own");
  std::string first, second;
  // The return value is 0 or an errno code, and the chosen name comes back through the last
  // argument.
  ASSERT_EQ(WriteFreshFileBeside(target, "abc", 3, first), 0);
  ASSERT_EQ(WriteFreshFileBeside(target, "defg", 4, second), 0);
  EXPECT_NE(first, second);
  EXPECT_NE(first, users);
  EXPECT_NE(second, users);
  EXPECT_EQ(ExtractFilePath(first), ExtractFilePath(target)) << "beside the file";
  EXPECT_EQ(TempFolder::Read(first), "abc");
  EXPECT_EQ(TempFolder::Read(second), "defg");
  EXPECT_EQ(TempFolder::Read(users), "the user's own");
  EXPECT_FALSE(FileExists(target)) << "the file itself is not made";
  // The three are the user's file and the two fresh ones.
  EXPECT_EQ(FindFiles(dir.Path(), "*").size(), 3u);
}

TEST(FreshFile, AFailureGivesTheSystemsReasonAndLeavesNothing) {
  TempFolder dir;
  // Starts non-empty so that the check below proves a failure clears the name.
  std::string written = "x";
  EXPECT_EQ(WriteFreshFileBeside(dir / "missing/out.CUF", "abc", 3, written), ENOENT);
  EXPECT_TRUE(written.empty());
  const std::string plain = dir.Write("plain", "a file");
  // Here a plain file stands where a folder is needed, which the system reports differently from a
  // missing one.
  EXPECT_EQ(WriteFreshFileBeside(plain + "/out.CUF", "abc", 3, written), ENOTDIR);
  EXPECT_EQ(FindFiles(dir.Path(), "*").size(), 1u);
}

}  // namespace
