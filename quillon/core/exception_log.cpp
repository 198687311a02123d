#include "quillon/core/exception_log.h"
#include "quillon/core/kv_library.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/streams.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

namespace {

constexpr int kMaxFrames = 27;

std::mutex& LogLock() {
  static TKvLibraryObject<std::mutex> m;
  return *m;
}
std::string& LogPath() {
  static TKvLibraryObject<std::string> p;
  return *p;
}
bool& FileEnabled() {
  static bool b = false;
  return b;
}

std::string Demangle(const char* name) {
  if (name == nullptr) return "";
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string s = (status == 0 && d != nullptr) ? d : name;
  std::free(d);
  return s;
}

// Class name without its namespaces.
std::string ShortTypeName(const std::type_info& t) {
  std::string s = Demangle(t.name());
  if (s.find('<') == std::string::npos) {
    const size_t p = s.rfind("::");
    if (p != std::string::npos) s = s.substr(p + 2);
  }
  return s;
}

std::string AddressText(void* address) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return "(no debug info)";
  const auto offset = uintptr_t(address) - uintptr_t(info.dli_fbase);
  const std::string line = "0x" + platform::IntToHex(uint64_t(offset), 8);
  const std::string routine = info.dli_sname != nullptr ? Demangle(info.dli_sname) : std::string("?");
  if (info.dli_fname == nullptr || *info.dli_fname == 0) return routine + " - " + line;
  return "Module " + platform::ExtractFileName(info.dli_fname) + " - " + line + " - " + routine;
}

}  // namespace

std::string ExceptionLogFileName(std::string_view libraryFileName) {
  std::string base = platform::ExtractFileName(libraryFileName);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  size_t start = base.size();
  while (start > 0 && std::isdigit(static_cast<unsigned char>(base[start - 1]))) --start;
  if (start == base.size() || start == 0) return "Exception.log";
  return "Exception" + base.substr(start) + ".log";
}

bool ExceptionLogSetup(const std::string& hostFolder, std::string_view libraryFileName) {
  std::lock_guard<std::mutex> g(LogLock());
  LogPath() = platform::JoinPath(hostFolder, ExceptionLogFileName(libraryFileName));
  // Emptied through the platform's file stream, which refuses a pipe or a
  // device of that name at once: then the log stays off.
  try {
    platform::TFileStream f(LogPath(), platform::fmCreate | platform::fmShareDenyNone);
    FileEnabled() = true;
  } catch (const std::exception&) {
    FileEnabled() = false;
  }
  return FileEnabled();
}

std::string ExceptionLogPath() {
  std::lock_guard<std::mutex> g(LogLock());
  return LogPath();
}

bool ExceptionLogFileEnabled() {
  std::lock_guard<std::mutex> g(LogLock());
  return FileEnabled();
}

std::string ExceptionMessage(std::exception_ptr e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string ExceptionEntryText(std::exception_ptr e, int skipFrames) {
  const std::string eol = "\r\n";
  std::string text = std::string(56, '-') + eol + "New exception:" + eol;
  bool isObject = false;
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    isObject = true;
    try {
      text += "C++ exception, type " + ShortTypeName(typeid(x)) + ", message: " + RedactLogText(x.what()) + eol;
    } catch (...) {
    }
  } catch (...) {
  }
  void* frames[kMaxFrames + 8] = {};
  const int skip = 1 + (skipFrames > 0 ? skipFrames : 0);
  const int n = backtrace(frames, kMaxFrames + skip);
  text += "Exception code: " + platform::IntToStr(CppExceptionCode) + eol;
  text += "Exception flags: " + platform::IntToStr(int32_t(ExceptionNonContinuable)) + eol;
  text += "Number of parameters: " + platform::IntToStr(int32_t(isObject ? 2 : 0)) + eol;
  text += AddressText(n > skip ? frames[skip] : nullptr) + eol;
  for (int i = skip, k = 0; i < n && k < kMaxFrames; ++i, ++k)
    text += "call stack - " + platform::IntToStr(int32_t(k)) + " : " + AddressText(frames[i]) + eol;
  return text;
}

void LogCaughtException(std::exception_ptr e) noexcept {
  try {
    const std::string text = ExceptionEntryText(e, 1);
    platform::OutputDebugString(text);
    std::lock_guard<std::mutex> g(LogLock());
    if (!FileEnabled()) return;
    platform::TFileStream f(LogPath(), platform::fmOpenWrite | platform::fmShareDenyNone);
    f.Seek(0, platform::TSeekOrigin::soEnd);
    const std::string entry = text + "\r\n";
    platform::WriteFully(f, entry.data(), static_cast<int64_t>(entry.size()));
  } catch (...) {
  }
}

void KvGuardReport(std::string_view where, int32_t quillonNo, std::exception_ptr e) noexcept {
  try {
    LogCaughtException(e);
    std::string text = ExceptionMessage(e);
    if (!where.empty()) text = std::string(where) + ": " + text;
    DebugException(text, quillonNo);
  } catch (...) {
  }
}

}  // namespace quillon
