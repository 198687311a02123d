#include "platform/files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/random.h"
#include "platform/regularfile.h"
#include "platform/sysutils.h"

namespace platform {

namespace {

bool IsDelim(char c) { return c == '/' || c == '\\'; }

size_t LastDelim(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsDelim(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_dir)
    return result->pw_dir;
  return "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // Relative values are invalid by the XDG rules and ignored.
  if (v != nullptr && v[0] == '/') return IncludeTrailingPathDelimiter(v);
  return IncludeTrailingPathDelimiter(JoinPath(HomeFolder(), fallback));
}

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 on the TDateTime scale

// TDateTime values below 0 count whole days back from 1899-12-30 and keep a
// positive time of day: -1.25 is 1899-12-29 06:00. These convert that form
// to and from a plain linear day count.
double FromLinear(double linear) {
  if (linear >= 0) return linear;
  const double day = std::floor(linear);
  return day - (linear - day);
}

double ToLinear(TDateTime dt) {
  if (dt >= 0) return dt;
  const double day = std::trunc(dt);
  return day + std::fabs(dt - day);
}

TDateTime ToDateTime(const struct timespec& ts) {
  struct tm local {};
  const time_t t = ts.tv_sec;
  localtime_r(&t, &local);
  const double secs = static_cast<double>(ts.tv_sec) + static_cast<double>(local.tm_gmtoff) +
                      static_cast<double>(ts.tv_nsec) / 1e9;
  return FromLinear(secs / 86400.0 + kUnixEpochDays);
}

bool FromDateTime(TDateTime dt, struct timespec& ts) {
  if (!std::isfinite(dt) || dt < -693593.0 || dt > 2958466.0) return false;  // years 1..9999
  const double localSecs = (ToLinear(dt) - kUnixEpochDays) * 86400.0;
  double whole = std::floor(localSecs);
  long nsec = std::lround((localSecs - whole) * 1e9);
  if (nsec >= 1000000000L) {
    whole += 1;
    nsec -= 1000000000L;
  }
  // Interpret the local wall time through mktime so daylight saving applies.
  const time_t wall = static_cast<time_t>(whole);
  struct tm fields {};
  gmtime_r(&wall, &fields);
  fields.tm_isdst = -1;
  const time_t t = mktime(&fields);
  if (t == static_cast<time_t>(-1) && whole != -1) return false;
  ts.tv_sec = t;
  ts.tv_nsec = nsec;
  return true;
}

bool StatOf(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

// Case-insensitive glob with '*' and '?'.
bool Glob(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == '?' || up(mask[m]) == up(name[n]))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

// ---- Well-known folders ---------------------------------------------------

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() { return ExtractFilePath(ProgramPath()); }

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  struct link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return std::string();
  // The main program's link map has an empty name.
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') return ProgramPath();
  return RealPath(map->l_name);
}

std::string ModuleFolderOf(const void* address) { return ExtractFilePath(ModulePathOf(address)); }

std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

// ---- Folders ---------------------------------------------------------------

bool DirectoryExists(const std::string& dir) {
  struct stat st {};
  return StatOf(dir, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& dir) { return !dir.empty() && ::mkdir(dir.c_str(), 0777) == 0; }

bool RemoveDir(const std::string& dir) { return !dir.empty() && ::rmdir(dir.c_str()) == 0; }

bool ForceDirectories(const std::string& dir) {
  std::string path = ExcludeTrailingPathDelimiter(SlashPath(dir));
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  const std::string parent = ExtractFileDir(path);
  if (!parent.empty() && parent != path && !ForceDirectories(parent)) return false;
  return CreateDir(path) || DirectoryExists(path);  // another process may have made it meanwhile
}

// ---- Files -----------------------------------------------------------------

namespace {

// What a name that exists is not: 0 for a regular file (or none at all).
int KindError(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : kNotARegularFile;
}

}  // namespace

int OpenRegularFile(const std::string& fileName, int flags, unsigned mode, int& fd) {
  fd = -1;
  if (fileName.empty()) return ENOENT;
  // A pipe or device is refused by its name first, so that it is never
  // opened at all (opening some devices does something of its own).
  struct stat st {};
  if ((flags & O_NOFOLLOW ? ::lstat(fileName.c_str(), &st) : ::stat(fileName.c_str(), &st)) == 0 &&
      !S_ISLNK(st.st_mode))
    if (const int error = KindError(st); error != 0) return error;
  // The name may change between the look and the open: the open never
  // blocks, and what it opened is looked at again.
  int opened;
  do {
    opened = ::open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const int error = errno;
    // A pipe without a reader answers a write-only open with ENXIO.
    if (::stat(fileName.c_str(), &st) == 0 && KindError(st) != 0) return KindError(st);
    return error;
  }
  int error = ::fstat(opened, &st) != 0 ? errno : KindError(st);
  if (error == 0) {
    const int status = ::fcntl(opened, F_GETFL);
    if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(opened);
    return error;
  }
  fd = opened;
  return 0;
}

std::string FileErrorText(int error) {
  if (error == kNotARegularFile) return "Not a regular file";
  return std::strerror(error);
}

bool MakeOwnerOnlyFile(const std::string& fileName, bool createMissing) {
  int fd = -1;
  if (const int error = OpenRegularFile(fileName, O_WRONLY | O_NOFOLLOW | (createMissing ? O_CREAT : 0), 0600, fd);
      error != 0)
    return !createMissing && error == ENOENT;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

bool MakeOwnerOnlyFolder(const std::string& dir) {
  if (dir.empty() || !ForceDirectories(dir)) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // A trailing '/' makes lstat follow a link; look at the name itself.
    std::string name = dir;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (::lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  if (st.st_uid != ::geteuid()) return false;
  return ::chmod(dir.c_str(), 0700) == 0;
}

bool ReplaceWithSymbolicLink(const std::string& target, const std::string& link) {
  const std::string partial = link + ".link";
  ::unlink(partial.c_str());
  if (::symlink(target.c_str(), partial.c_str()) != 0) return false;
  if (::rename(partial.c_str(), link.c_str()) != 0) {
    ::unlink(partial.c_str());
    return false;
  }
  return true;
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  return StatOf(fileName, st) && !S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& fileName) {
  struct stat st {};
  return StatOf(fileName, st) && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& fileName) {
  struct stat st {};
  if (fileName.empty() || ::lstat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(fileName.c_str()) == 0;
}

bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists) {
  struct stat sst {};
  if (!StatOf(source, sst) || S_ISDIR(sst.st_mode) || dest.empty()) return false;
  struct stat dst {};
  if (StatOf(dest, dst) && (S_ISDIR(dst.st_mode) || (dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino)))
    return false;
  int in = -1, out = -1;
  if (OpenRegularFile(source, O_RDONLY, 0, in) != 0) return false;
  if (OpenRegularFile(dest, O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : O_TRUNC), sst.st_mode & 07777, out) != 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    (void)::fchmod(out, sst.st_mode & 07777);
    const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    (void)::futimens(out, times);
  }
  if (::close(out) != 0) ok = false;
  ::close(in);
  return ok;
}

bool WritePrivateFile(const std::string& fileName, std::string_view data) {
  return ReplaceFileContents(fileName, data, true) == 0;
}

int WriteFreshFileBeside(const std::string& fileName, const void* data, size_t size, std::string& written,
                         const TFreshFileOptions& options) {
  written.clear();
  if (fileName.empty()) return ENOENT;
  // The file it is to replace gives its mode; a folder, pipe or device of
  // that name is no file to replace.
  struct stat old {};
  const bool replacing = StatOf(fileName, old);
  if (replacing)
    if (const int error = KindError(old); error != 0) return error;
  const bool exactMode = options.OwnerOnly || replacing;
  const mode_t mode = options.OwnerOnly ? 0600 : old.st_mode & 07777;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int fd = -1;
  std::string name;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    uint8_t pick[6];
    try {
      RandomBytes(pick, sizeof pick);
    } catch (const std::exception&) {
      return EAGAIN;
    }
    name = fileName + ".";
    for (uint8_t b : pick) name += kLetters[b % (sizeof kLetters - 1)];
    // Owner-only until it is whole; a new file of no given mode gets the
    // mode any new file gets.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exactMode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = 0;
  const auto* at = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (error == 0 && done < size) {
    const ssize_t w = ::write(fd, at + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) error = errno;
    else if (w == 0) error = EIO;
    else done += static_cast<size_t>(w);
  }
  if (error == 0 && exactMode && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && options.Sync && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    return error;
  }
  written = name;
  return 0;
}

int ReplaceFileContents(const std::string& fileName, std::string_view data, bool ownerOnly) {
  std::string written;
  TFreshFileOptions options;
  options.OwnerOnly = ownerOnly;
  options.Sync = true;
  if (const int error = WriteFreshFileBeside(fileName, data.data(), data.size(), written, options); error != 0)
    return error;
  if (::rename(written.c_str(), fileName.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(written.c_str());
  return error;
}

bool ReplaceFileWith(const std::string& oldName, const std::string& newName) {
  if (oldName.empty() || newName.empty()) return false;
  return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
  if (oldName.empty() || newName.empty()) return false;
  if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: check, then rename.
  struct stat st {};
  if (::lstat(newName.c_str(), &st) == 0) return false;
  return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

int64_t FileSize(const std::string& fileName) {
  struct stat st {};
  if (!StatOf(fileName, st) || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileAge(const std::string& fileName, TDateTime& dateTime) {
  struct stat st {};
  if (!StatOf(fileName, st) || S_ISDIR(st.st_mode)) return false;
  dateTime = ToDateTime(st.st_mtim);
  return true;
}

bool FileSetDate(const std::string& fileName, TDateTime dateTime) {
  struct timespec ts {};
  if (fileName.empty() || !FromDateTime(dateTime, ts)) return false;
  const struct timespec times[2] = {ts, ts};
  return ::utimensat(AT_FDCWD, fileName.c_str(), times, 0) == 0;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return false;
  if (mask == "*" || mask == "*.*") return true;
  if (Glob(name, mask)) return true;
  const bool hasDot = name.find('.') != std::string_view::npos;
  // "name.*" also matches "name"; "name." matches "name" and nothing with a dot.
  if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && !hasDot)
    return Glob(name, mask.substr(0, mask.size() - 2));
  if (mask.back() == '.' && !hasDot) return Glob(name, mask.substr(0, mask.size() - 1));
  return false;
}

std::vector<TSearchRec> FindFiles(const std::string& folder, std::string_view mask, bool includeFolders) {
  std::vector<TSearchRec> result;
  const std::string dir = folder.empty() ? std::string("./") : IncludeTrailingPathDelimiter(SlashPath(folder));
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return result;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) != 0) continue;  // dangling link or gone meanwhile
    const bool isDir = S_ISDIR(st.st_mode);
    if (isDir && !includeFolders) continue;
    TSearchRec rec;
    rec.Name = name;
    rec.Size = isDir ? 0 : static_cast<int64_t>(st.st_size);
    rec.Time = ToDateTime(st.st_mtim);
    rec.Directory = isDir;
    result.push_back(std::move(rec));
  }
  ::closedir(d);
  std::sort(result.begin(), result.end(), [](const TSearchRec& a, const TSearchRec& b) {
    const int c = CompareText(a.Name, b.Name);
    return c != 0 ? c < 0 : a.Name < b.Name;
  });
  return result;
}

// ---- Path texts ------------------------------------------------------------

std::string ExtractFileName(std::string_view path) {
  const size_t i = LastDelim(path);
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const size_t i = LastDelim(path);
  return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t i = LastDelim(path);
  if (i == std::string_view::npos) return std::string();
  // Keep a root separator and runs of separators as they are.
  if (i > 0 && !IsDelim(path[i - 1])) return std::string(path.substr(0, i));
  return std::string(path.substr(0, i + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const size_t d = LastDelim(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (d != std::string_view::npos && dot < d)) return std::string();
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t d = LastDelim(path);
  const size_t dot = path.rfind('.');
  std::string out(path);
  if (dot != std::string_view::npos && (d == std::string_view::npos || dot > d)) out.resize(dot);
  out += ext;
  return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (!out.empty() && !IsDelim(out.back())) out += '/';
  return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.size() > 1 && IsDelim(out.back())) out.pop_back();
  return out;
}

std::string SlashPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string JoinPath(std::string_view base, std::string_view rel) {
  std::string r = SlashPath(rel);
  const size_t start = r.find_first_not_of('/');
  r.erase(0, start == std::string::npos ? r.size() : start);
  if (base.empty()) return r;
  return IncludeTrailingPathDelimiter(SlashPath(base)) + r;
}

}  // namespace platform
