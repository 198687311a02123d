// The communication log: numbered, time-stamped lines, warnings, errors,
// exceptions and dumps written to files in the folder "COM_LOG" beside the
// host program, once the host switches logging on. Secrets (passwords, PINs,
// keys) are masked before anything reaches a file.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "platform/filestream.h"
#include "platform/streams.h"
#include "platform/stringlist.h"
#include "platform/sync.h"
#include "platform/sysutils.h"

namespace quillon {

// The log state of one loaded library (shared by all instances).
class TKvDebugManager {
 public:
  // folder: where log files go (created, one level, when missing).
  explicit TKvDebugManager(std::string folder);
  ~TKvDebugManager();
  TKvDebugManager(const TKvDebugManager&) = delete;
  TKvDebugManager& operator=(const TKvDebugManager&) = delete;

  void Enable(bool on);
  bool Enabled();
  // A decorated line when enabled; starts a new file past the line limit.
  void Write(std::string_view text);
  // Writes a line (decorated: "%0.5d: %s [%s] %s") when a file is open and
  // counts it in every case.
  void WriteLogLine(std::string_view text, bool decorate);
  // A new file named from the current date and time ("M yyyy-mm-dd hh-nn-ss-zzz.log").
  bool OpenNewLogFile();
  bool OpenLogFile(const std::string& fileName);
  bool CloseLogFile();
  // Writes " Closing File", closes, renames to "<name> <suffix>" when the suffix
  // is not blank (absolute paths), then opens a new file when asked.
  bool CloseAndRenameLogFile(bool openNew, std::string_view suffix);

  void SetLineLimit(int32_t limit);
  int32_t LineLimit();
  // At most this many log files are kept in the folder (<= 0: no limit); the
  // oldest go when a new file is opened.
  void SetMaxFiles(int32_t count);
  int32_t MaxFiles();
  std::string FileName();
  std::string Folder();
  int32_t LineNumber();
  int32_t LinesInFile();
  // Lines from this thread carry a blank marker, others "*".
  void SetMainThreadId(uint32_t id);
  uint32_t MainThreadId();
  platform::TEvent& StopEvent() { return FStopEvent; }

  // The file name for a time ("%s%s %0.4d-%0.2d-%0.2d %0.2d-%0.2d-%0.2d-%0.3d.%s").
  std::string LogFileName(platform::TDateTime time);

 private:
  void PruneOldFiles();

  platform::TCriticalSection FLock;
  platform::TEvent FStopEvent{true, false};
  bool FEnabled = false;
  std::unique_ptr<platform::TFileStream> FFile;
  std::string FFileName;
  std::string FFolder;
  std::string FPrefix = "M";
  std::string FExtension = "log";
  int32_t FLineNumber = 1;
  int32_t FLinesInFile = 0;
  int32_t FLineLimit = 20000;
  int32_t FMaxFiles = 50;
  uint32_t FMainThreadId = 0;
  platform::TDateTime FLastFileTime = 0;
};

// The library's log (nullptr before load and after unload).
TKvDebugManager* KvDebugManager();
// Load: creates the log for that folder and starts the log thread. Unload:
// closes the file, stops the thread and frees the log.
void KvDebugLoad(const std::string& logFolder);
void KvDebugUnload();

// ---- secrets ----
// Texts masked as "****" in every line and dump (a copy is kept; empty texts
// are ignored).
void RegisterLogSecret(std::string_view secret);
void ClearLogSecrets();
// The text with every registered secret masked.
std::string RedactLogText(std::string_view text);
// True for a name=value name that holds a password, PIN, key or user name.
bool IsSecretName(std::string_view name);

// ---- writing ----
void DebugWrite(std::string_view text);
void DebugWriteDump(std::string_view text);
void DebugWriteDirect(std::string_view text);
template <class... Args>
std::string KvDebugFormat(std::string_view format, const Args&... args) {
  return platform::Format(format, args...);
}
template <class... Args>
void DebugWriteFmt(std::string_view format, const Args&... args) {
  std::string text;
  try {
    text = KvDebugFormat(format, args...);
  } catch (const std::exception& e) {
    text = std::string(format) + " [" + e.what() + "]";
  }
  DebugWrite(text);
}
void DebugWriteNo(std::string_view text, int32_t quillonNo);
void DebugException(std::string_view text, int32_t quillonNo);
void DebugWarning(std::string_view text, int32_t quillonNo);
void DebugError(std::string_view text, int32_t quillonNo);
// "%d: %s = %s" per line; values of secret names are masked.
void LogStringList(const platform::TStringList& list);
// Byte dump, 16 a line; bytes inside secretRanges (offset, count) are masked as "**".
void DebugDumpBytes(std::string_view title, const uint8_t* buffer, int32_t length,
                    std::span<const std::pair<int32_t, int32_t>> secretRanges = {});
void DebugDumpStream(std::string_view title, platform::TStream* stream);
bool CloseAndRenameLogFile(bool openNew, std::string_view suffix);
void DebugEnable(bool on);
// The switch: on = enable, take "LinesInFile" / "MaxFiles" from the list (may
// be null) and open a new file; off = disable and close.
bool EnableCommunicationLog(bool on, const platform::TStringList* list);

// "(%0.4d/%0.2d/%0.2d %0.2d:%0.2d:%0.2d:%0.3d)"; empty for an invalid time.
std::string LogDateTime(platform::TDateTime time);
std::string LogDateTimeNow();
// Two upper-case hex digits a byte, separated by blanks.
std::string BytesToHexText(const uint8_t* bytes, int32_t count);

// ---- traces that write nothing ----
inline void DebugTrace(std::string_view) {}
template <class... Args>
inline void DebugTraceFmt(std::string_view, const Args&...) {}
inline void DebugEnter(std::string_view, int32_t = 0) {}
inline void DebugLeave(std::string_view, int32_t = 0) {}
inline void DebugEnterVerbose(std::string_view, int32_t = 0) {}
inline void DebugLeaveVerbose(std::string_view, int32_t = 0) {}
inline void DebugHint(std::string_view, int32_t = 0) {}

}  // namespace quillon
