// Files the programs keep: a rewrite goes to a fresh file renamed into place
// (the old file whole or the new one, with the old file's mode), a write past
// the file-size limit or on a full disk fails without leaving anything, and
// a pipe in a file's place is refused at once by every way the platform
// opens a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/inifiles.h"
#include "platform/process.h"
#include "platform/regularfile.h"
#include "platform/streams.h"
#include "platform/stringlist.h"
#include "tempfolder.h"
#include "tests/file_limits.h"

using namespace platform;

namespace {

std::set<std::string> Names(const TempFolder& dir) {
  std::set<std::string> names;
  for (const TSearchRec& rec : FindFiles(dir.Path(), "*", true)) names.insert(rec.Name);
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// ---- one rewrite of a whole file ----------------------------------------------

TEST(ReplaceFileContents, TheFileKeepsItsModeANewOneGetsTheUsualOneOwnerOnlyGives0600) {
  TempFolder dir;
  const std::string kept = dir.Write("kept.ini", "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_EQ(ReplaceFileContents(kept, "new"), 0);
  EXPECT_EQ(TempFolder::Read(kept), "new");
  EXPECT_EQ(ModeOf(kept), 0640u) << "the file keeps its mode";

  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_EQ(ReplaceFileContents(dir / "new.ini", "text"), 0);
  EXPECT_EQ(ModeOf(dir / "new.ini"), 0666u & ~mask) << "a new file gets the mode any new file gets";

  const std::string secret = dir.Write("secret.ini", "old");
  ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
  ASSERT_EQ(ReplaceFileContents(secret, "password", true), 0);
  EXPECT_EQ(ModeOf(secret), 0600u);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"kept.ini", "new.ini", "secret.ini"})) << "no fresh file left";
}

// Past the file-size limit (as on a full disk) each writer fails with the
// reason, and the old file is there byte for byte, with nothing beside it.
TEST(ReplaceFileContents, AWritePastTheLimitLeavesTheOldFileWholeAndNothingElse) {
  const std::string old(3000, 'o');
  const std::string longer(9000, 'n');
  // A writer that raises reports a failure; its text names the system's reason.
  auto reported = [](const std::function<void()>& write) {
    try {
      write();
      return true;
    } catch (const Exception& e) {
      if (dynamic_cast<const EFCreateError*>(&e))
        EXPECT_NE(std::string(e.what()).find(std::strerror(EFBIG)), std::string::npos) << e.what();
      return false;
    }
  };
  struct Case {
    const char* Name;
    std::function<bool(const std::string& file)> Write;  // true when the writer reports success
  } cases[] = {
      {"ReplaceFileContents", [&](const std::string& f) { return ReplaceFileContents(f, longer) == 0; }},
      {"WritePrivateFile", [&](const std::string& f) { return WritePrivateFile(f, longer); }},
      {"TMemIniFile::UpdateFile",
       [&](const std::string& f) {
         TMemIniFile ini(f);
         ini.WriteString("Section", "Key", longer);
         return reported([&] { ini.UpdateFile(); });
       }},
      {"TIniFile::WriteString",
       [&](const std::string& f) { return reported([&] { TIniFile(f).WriteString("Section", "Key", longer); }); }},
      {"TStringList::SaveToFile",
       [&](const std::string& f) {
         TStringList lines;
         lines.Add(longer);
         return reported([&] { lines.SaveToFile(f); });
       }},
      {"TMemoryStream::SaveToFile",
       [&](const std::string& f) {
         TMemoryStream mem;
         mem.WriteBuffer(longer.data(), static_cast<int32_t>(longer.size()));
         return reported([&] { mem.SaveToFile(f); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder dir;
    const std::string file = dir.Write("settings.ini", "[Section]\r\nKey=" + old + "\r\n");
    const std::string before = TempFolder::Read(file);
    bool written;
    {
      filetest::TFileSizeLimit limit(4096);
      written = c.Write(file);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(TempFolder::Read(file), before) << "the old file whole";
    EXPECT_EQ(Names(dir), std::set<std::string>{"settings.ini"}) << "no fresh file left";
    // Without the limit the same write goes through.
    EXPECT_TRUE(c.Write(file));
    EXPECT_NE(TempFolder::Read(file).find(longer), std::string::npos);
    EXPECT_EQ(Names(dir), std::set<std::string>{"settings.ini"});
  }
}

// ---- a pipe in a file's place -------------------------------------------------

TEST(RegularFilesOnly, APipeInAFilesPlaceIsRefusedAtOnceByEveryOpen) {
  TempFolder dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string source = dir.Write("source", "bytes");
  struct Case {
    const char* Name;
    std::function<bool()> Succeeds;
  } cases[] = {
      {"TFileStream read", [&] { return TFileStream(pipe, fmOpenRead | fmShareDenyWrite).Handle() >= 0; }},
      {"TFileStream write", [&] { return TFileStream(pipe, fmOpenWrite).Handle() >= 0; }},
      {"TFileStream create", [&] { return TFileStream(pipe, fmCreate).Handle() >= 0; }},
      {"MakeOwnerOnlyFile", [&] { return MakeOwnerOnlyFile(pipe); }},
      {"MakeOwnerOnlyFile of an existing file", [&] { return MakeOwnerOnlyFile(pipe, false); }},
      {"CopyFile from it", [&] { return CopyFile(pipe, dir / "copy", false); }},
      {"CopyFile over it", [&] { return CopyFile(source, pipe, false); }},
      {"TStringList::LoadFromFile",
       [&] {
         TStringList lines;
         lines.LoadFromFile(pipe);
         return true;
       }},
      {"TMemoryStream::LoadFromFile",
       [&] {
         TMemoryStream mem;
         mem.LoadFromFile(pipe);
         return true;
       }},
      {"ReplaceFileContents", [&] { return ReplaceFileContents(pipe, "text") == 0; }},
      {"StartProgramWithEnd's output",
       [&] {
         TStartOptions options;
         options.OutputFile = pipe;
         return StartProgramWithEnd({"/bin/true"}, options, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    bool succeeded = true;
    std::string error;
    EXPECT_TRUE(filetest::EndsWithoutWaiting(
        [&] {
          try {
            succeeded = c.Succeeds();
          } catch (const EStreamError& e) {
            succeeded = false;
            error = e.what();
          }
        },
        {pipe}))
        << "the open waited on the pipe";
    EXPECT_FALSE(succeeded);
    if (!error.empty()) {
      EXPECT_NE(error.find("Not a regular file"), std::string::npos) << error;
    }
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
  }
  EXPECT_EQ(Names(dir), (std::set<std::string>{"pipe", "source"})) << "nothing made beside it";
}

TEST(RegularFilesOnly, TheCheckTellsAPipeAndAFolderFromAMissingFile) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  int fd = 0;
  EXPECT_EQ(OpenRegularFile(dir / "pipe", O_WRONLY, 0, fd), kNotARegularFile);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(OpenRegularFile(dir.Path(), O_RDONLY, 0, fd), EISDIR);
  EXPECT_EQ(OpenRegularFile(dir / "missing", O_RDONLY, 0, fd), ENOENT);
  EXPECT_EQ(FileErrorText(kNotARegularFile), "Not a regular file");
  ASSERT_EQ(OpenRegularFile(dir / "made", O_WRONLY | O_CREAT, 0600, fd), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "a regular file is handed over in blocking mode";
  ::close(fd);
  // An existing file is made owner-only; a missing one is left missing when asked.
  const std::string open = dir.Write("open.ini", "x");
  ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
  EXPECT_TRUE(MakeOwnerOnlyFile(open, false));
  EXPECT_EQ(ModeOf(open), 0600u);
  EXPECT_TRUE(MakeOwnerOnlyFile(dir / "absent.ini", false));
  EXPECT_FALSE(FileExists(dir / "absent.ini"));
}

// ---- the programs' starter -----------------------------------------------------

// The limit is the child's own, and its signal is at its default there even
// when the caller ignores it: a write past it ends the child by SIGXFSZ.
TEST(StartProgramWithEnd, AFileSizeLimitIsSetInTheChildWithItsSignalAtTheDefault) {
  IgnoreFileSizeSignal();  // as the programs do; the child gets the default back
  struct Case {
    int64_t Limit;
    int Code;
  } cases[] = {{4096, 128 + SIGXFSZ}, {1 << 20, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Limit);
    TempFolder dir;
    const std::string script = dir.Write("prog", "#!/bin/sh\necho started\nexec head -c 100000 /dev/zero > big\n");
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    TStartOptions options;
    options.Folder = dir.Path();
    options.FileSizeLimit = c.Limit;
    options.OutputFile = dir / "output";
    const filetest::TRun run = filetest::RunToEnd({script}, options);
    EXPECT_EQ(run.Code, c.Code);
    EXPECT_EQ(run.Output, "started\n");
    EXPECT_EQ(FileSize(dir / "big"), c.Code == 0 ? 100000 : 4096);
  }
}

}  // namespace
