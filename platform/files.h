// Files and folders: well-known folders, file operations that report success
// as a Boolean, Windows-style find-by-mask, and path-text helpers.
//
// Path texts: '/' is the separator. The Extract* helpers also treat '\' as a
// separator, since folder texts of the programs are written with backslashes;
// JoinPath turns such texts into '/' paths. Folder results end with '/'.
// Nothing here changes the process's current folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace platform {

// ---- Well-known folders ---------------------------------------------------

// Absolute path of the running program (/proc/self/exe).
std::string ProgramPath();
// Folder of the running program, with a trailing '/'.
std::string ProgramFolder();
// Absolute path of the program or shared object that contains address
// (empty when no loaded object contains it).
std::string ModulePathOf(const void* address);
// Folder of that object, with a trailing '/' (empty when none).
std::string ModuleFolderOf(const void* address);
// $XDG_DATA_HOME (when absolute), else ~/.local/share; trailing '/'.
std::string UserDataFolder();
// $XDG_CONFIG_HOME (when absolute), else ~/.config; trailing '/'.
std::string UserConfigFolder();

// ---- Folders ---------------------------------------------------------------

// Creates the folder and any missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& dir);
// Creates one folder (its parent must exist); false when it already exists.
bool CreateDir(const std::string& dir);
// Removes an empty folder.
bool RemoveDir(const std::string& dir);
bool DirectoryExists(const std::string& dir);

// ---- Files -----------------------------------------------------------------

// True for an existing file that is not a folder.
bool FileExists(const std::string& fileName);
// True for an existing regular file (not a folder, pipe, socket or device).
bool RegularFileExists(const std::string& fileName);
// Makes the file readable and writable by its owner only (mode 0600),
// creating it empty when missing (unless createMissing is false: then a
// missing file is left missing and counts as done), so that what is written
// next never lies open to others. False when the file cannot be made or
// changed, and at once for a name that is no regular file (a pipe is never
// opened, so it cannot hold the caller).
bool MakeOwnerOnlyFile(const std::string& fileName, bool createMissing = true);
// Creates the folder (and its missing parents) and makes it readable and
// writable by its owner only. False when it cannot be made or is no folder.
bool MakeOwnerOnlyFolder(const std::string& dir);
// Makes `link` a symbolic link to `target` in one step (an older file or link
// of that name is replaced). False when it cannot be made.
bool ReplaceWithSymbolicLink(const std::string& target, const std::string& link);
// Deletes a file (never a folder).
bool DeleteFile(const std::string& fileName);
// Copies contents, permissions and modification time; with failIfExists an
// existing destination is left alone and the copy fails.
bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists);
// Renames or moves a file or folder; fails when newName exists.
bool RenameFile(const std::string& oldName, const std::string& newName);
// Renames a file over newName, replacing one that is there in one step (as
// MoveFileEx with MOVEFILE_REPLACE_EXISTING): a reader sees the old or the new.
bool ReplaceFileWith(const std::string& oldName, const std::string& newName);
// Writes a whole file readable and writable by its owner only (mode 0600),
// whatever mode an older file had: ReplaceFileContents with ownerOnly. False
// on any failure, and then the old file stays as it was.
bool WritePrivateFile(const std::string& fileName, std::string_view data);

struct TFreshFileOptions {
  // Mode 0600 for the new file; otherwise it takes the mode of the file it
  // is to replace, or the mode any new file gets when there is none.
  bool OwnerOnly = false;
  // The bytes reach the disk before the file is closed (fsync), so that a
  // rename over an older file never leaves an empty one after a crash.
  bool Sync = false;
};
// Writes data to a new file beside fileName under a fresh name that no file
// has yet (fileName + "." + six random letters and digits), created
// exclusively and owner-only until it is whole; that name goes to written.
// 0 on success; else the system's error number (ENOSPC for a full disk,
// EFBIG past the file-size limit, EISDIR or kNotARegularFile of
// platform/regularfile.h when fileName is a folder, pipe or device), and
// then no such file is left. fileName itself is not touched
// (ReplaceFileWith puts the new file in its place).
int WriteFreshFileBeside(const std::string& fileName, const void* data, size_t size, std::string& written,
                         const TFreshFileOptions& options = {});
// The one rewrite of a whole file: data goes to a fresh file beside it
// (WriteFreshFileBeside, synced), which is renamed over the old one in one
// step, so that the file is always either the old one whole or the new one
// whole, never cut by a full disk or a file-size limit. The file keeps its
// mode (0600 with ownerOnly). 0 on success, else the error number as
// WriteFreshFileBeside gives it, and then the old file is as it was.
int ReplaceFileContents(const std::string& fileName, std::string_view data, bool ownerOnly = false);
// Size in bytes, -1 when the file does not exist.
int64_t FileSize(const std::string& fileName);
// Last modification time in local time; false when the file does not exist.
bool FileAge(const std::string& fileName, TDateTime& dateTime);
// Sets the modification (and access) time; false on failure.
bool FileSetDate(const std::string& fileName, TDateTime dateTime);

// One entry found by FindFiles.
struct TSearchRec {
  std::string Name;  // file name without folder
  int64_t Size = 0;
  TDateTime Time = 0;  // modification time, local
  bool Directory = false;
};

// True when name matches a Windows file mask: '*' any run, '?' one character,
// letters compared without case; "*" and "*.*" match every name, a mask
// ending in ".*" also matches the name without extension, and one ending in
// '.' matches names without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);
// Entries of folder whose names match mask, sorted by name without case; no
// "." and "..". Folders are included only when includeFolders. A missing or
// unreadable folder gives no entries.
std::vector<TSearchRec> FindFiles(const std::string& folder, std::string_view mask, bool includeFolders = false);

// ---- Path texts ------------------------------------------------------------

// Text after the last separator.
std::string ExtractFileName(std::string_view path);
// Text up to and including the last separator ("" when none).
std::string ExtractFilePath(std::string_view path);
// ExtractFilePath without the trailing separator, except for "/".
std::string ExtractFileDir(std::string_view path);
// From the last '.' of the name part, dot included ("" when none).
std::string ExtractFileExt(std::string_view path);
// Replaces (or appends) the extension; ext includes its dot or is empty.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Appends '/' unless path ends with a separator; "" stays "" (never the root).
std::string IncludeTrailingPathDelimiter(std::string_view path);
// Removes one trailing separator; "/" stays "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// '\' becomes '/'.
std::string SlashPath(std::string_view path);
// base + '/' + rel, with rel's backslashes turned into '/'; leading
// separators of rel are dropped and an empty base gives rel alone.
std::string JoinPath(std::string_view base, std::string_view rel);

}  // namespace platform
