// The debug sink of the library: line layout, the debug delegates (debugger
// output, a loopback socket, log files in the CNLOGS folder beside the
// library file, cleaned by age and by size) and the debug manager that owns
// them and passes each line to the enabled ones.
//
// Filtering: each line passes by the mask of its area (0x00 FlagsGlobal,
// 0x01 FlagsChannel, 0x02 FlagsPanel, 0x03 FlagsStack, 0x04 FlagsProtocol,
// any other area FlagsApp): a line of kind k passes when bit k of the mask is
// set (kind 0 when the mask is not 0). Banners (area 0xFF) always pass. The
// masks start with every bit set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/debug_messages.h"
#include "platform/datetime.h"
#include "platform/hresult.h"

namespace platform {
class TFileStream;
class TBlockSocket;
}  // namespace platform

namespace netmoor {

inline constexpr platform::HRESULT E_HANDLE = static_cast<platform::HRESULT>(0x80070006u);
inline constexpr uint32_t kLogCleanUpLevel = 0x00020003;
inline constexpr uint64_t kBytesPerMegabyte = 1048576;

// Line layout (class methods only).
class TKvDebugFormat {
 public:
  TKvDebugFormat() = delete;
  static std::string FormatDate(platform::TDateTime t);      // "yyyy/mm/dd"
  static std::string FormatTime(platform::TDateTime t);      // "hh:nn:ss:zzz"
  static std::string FormatDateTime(platform::TDateTime t);  // the two joined by a blank
  static std::string SeparatorLine();                        // 80 '='
  static std::string ComputerName();                         // up to 255 characters
  // "%s, %0.4d (%0.2x:%0.2x) %s": date-time, thread ID, area, kind, text.
  static std::string FormatLine(uint8_t area, uint8_t kind, platform::TDateTime time, uint32_t threadId,
                                std::string_view text);
};

// A debug delegate; shared by reference. Takes no lock: the manager
// serialises the lines it passes.
class TKvDebugDelegate {
 public:
  TKvDebugDelegate() = default;
  virtual ~TKvDebugDelegate() = default;
  TKvDebugDelegate(const TKvDebugDelegate&) = delete;
  TKvDebugDelegate& operator=(const TKvDebugDelegate&) = delete;

  // Begin banner: separator, "LOG BEGIN DATE : %s (%d)", "LOG COMPUTER   : %s", separator.
  virtual platform::HRESULT BeginLog();
  // End banner: separator, "LOG END DATE : %s (%d)", separator.
  virtual platform::HRESULT EndLog();
  // -1 (all bits) for True, 0 for False.
  platform::HRESULT GetEnabled(int16_t& enabled) const;
  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool on) { FEnabled.store(on); }
  // Writes one formatted line; nothing in the base.
  virtual platform::HRESULT WriteLine(uint8_t area, uint8_t kind, platform::TDateTime time, uint32_t threadId,
                                      std::string_view text);
  // WriteLine with the level's area and kind, now and the calling thread.
  platform::HRESULT WriteLog(uint32_t level, std::string_view text);

 private:
  std::atomic<bool> FEnabled{false};
};

// To the debugger output (platform::OutputDebugString), without a line end.
// Writes its begin banner when made and its end banner when destroyed.
class TKvDebugDelegateODS : public TKvDebugDelegate {
 public:
  TKvDebugDelegateODS();
  ~TKvDebugDelegateODS() override;
  platform::HRESULT WriteLine(uint8_t area, uint8_t kind, platform::TDateTime time, uint32_t threadId,
                              std::string_view text) override;
};

// To a UDP or TCP socket on this machine; each line ends with 0x0A.
class TKvDebugDelegateSocket : public TKvDebugDelegate {
 public:
  TKvDebugDelegateSocket();
  ~TKvDebugDelegateSocket() override;
  // Address must be a dotted IPv4 loopback address (127.x.x.x): another text
  // gives E_INVALIDARG, another address E_ACCESSDENIED. E_HANDLE when no
  // socket can be made; a failed connect gives the socket error number with
  // the top bit set. Then writes the begin banner and gives S_OK. A socket
  // already open is closed first.
  platform::HRESULT Open(bool udp, const std::string& address, uint16_t port);
  // End banner, then shuts down and closes the socket.
  platform::HRESULT EndLog() override;
  bool IsOpen() const;
  platform::HRESULT WriteLine(uint8_t area, uint8_t kind, platform::TDateTime time, uint32_t threadId,
                              std::string_view text) override;

 private:
  std::unique_ptr<platform::TBlockSocket> FSocket;
};

// One log file found by a scan.
struct TKvDebugFileItem {
  platform::TDateTime FileTime = 0;  // last write, local
  int64_t Size = 0;
  std::string Name;
  std::string Folder;
  std::string FullName() const;
};

// An owning list of log files of one folder.
class TKvDebugFileCollection {
 public:
  // Empties the list and adds the regular files of `folder` (not of its
  // sub-folders) whose names match `mask`; sorted oldest first when asked.
  // A file whose full name is `skip` is left out.
  void ScanLogFolder(const std::string& folder, std::string_view mask, bool sort, const std::string& skip = {});
  // Oldest first, by each file's last-write time read again (a file that is
  // gone counts as now).
  void SortByAge();
  uint64_t TotalSize() const;
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TKvDebugFileItem& Item(int32_t i) const { return *FItems.at(static_cast<size_t>(i)); }
  // Deletes the files older than `days` whole days before now.
  void CleanUpByDays(int32_t days, platform::TDateTime now);
  // Deletes files, oldest first, until their total is at most `limit` bytes.
  void CleanUpBySize(uint64_t limit);

 private:
  std::vector<std::unique_ptr<TKvDebugFileItem>> FItems;
};

// Log files "CNP-....<ext>" in one fixed folder. The folder is given when the
// delegate is made; the configuration message cannot move it, and the
// clean-up touches only files named "CNP-*.<ext>" directly in it (never the
// file being written).
class TKvDebugDelegateFile : public TKvDebugDelegate {
 public:
  static constexpr const char* kLogPrefix = "CNP";

  explicit TKvDebugDelegateFile(std::string folder);
  ~TKvDebugDelegateFile() override;

  // "%s-%s" of the base and the time as "yyyymmdd-hhnnss-zzz".
  static std::string MakeLogName(std::string_view base, platform::TDateTime time);

  // Opens a new file CNP-<time stamp>.<ext> in the folder.
  platform::HRESULT OpenInFolder();
  // Takes the file name, extension and limits of the message and opens a new
  // file. E_INVALIDARG without a message, for a file name with a path or
  // control characters, an extension that is not 1 to 16 letters or digits,
  // a negative age or a clean-up time outside 0..1439 minutes (nothing then
  // changes). Directory is ignored. A file name that does not begin with
  // "CNP-" gets that prefix; an empty one becomes MakeLogName("CNP").
  platform::HRESULT ApplyConfig(const TKvDebugFileMessage* message);
  platform::HRESULT EndLog() override;
  platform::HRESULT WriteLine(uint8_t area, uint8_t kind, platform::TDateTime time, uint32_t threadId,
                              std::string_view text) override;

  // Clean-up by age, then by size; records now as the last clean-up.
  void CleanUp();
  void CleanUp(platform::TDateTime now);
  // True when the clean-up is due or the files exceed the size limit.
  bool NeedsCleanUp();
  // True when the last clean-up lies before the latest passing of the daily
  // clean-up time (minutes of the day) at or before now.
  bool IsCleanUpTime(platform::TDateTime now) const;
  // "CNP-*.<ext>".
  std::string CleanUpMask() const;

  const std::string& Folder() const { return FFolder; }
  const std::string& FileName() const { return FFileName; }
  const std::string& Extension() const { return FExtension; }
  std::string CurrentPath() const { return FFile ? FFolder + FFileName : std::string(); }
  bool IsOpen() const { return FFile != nullptr; }
  uint64_t SizeLimit() const { return FSizeLimit; }
  int32_t AgeLimitDays() const { return FAgeLimit; }
  int32_t CleanUpMinutes() const { return FCleanUpTime; }
  platform::TDateTime LastCleanUp() const { return FLastCleanUp; }
  void SetLastCleanUp(platform::TDateTime t) { FLastCleanUp = t; }

 private:
  // Creates the folder (one level), closes any open file, creates the file
  // anew and writes the begin banner. Failures leave the delegate without a
  // file; always S_OK.
  platform::HRESULT OpenFile(const std::string& fileName);

  std::string FFolder;  // with a trailing '/'
  std::string FFileName;
  std::string FExtension = "log";
  uint64_t FSizeLimit = 2048 * kBytesPerMegabyte;
  int32_t FAgeLimit = 30;
  int32_t FCleanUpTime = 0;
  platform::TDateTime FLastCleanUp;
  std::unique_ptr<platform::TFileStream> FFile;
};

// The folder "CNLOGS" beside the library file.
std::string DefaultLogFolder();

// Owns the delegates and passes each line to the enabled ones under one lock.
class TKvDebugManager : public IKvDebugSink, public IKvDebugLevel {
 public:
  explicit TKvDebugManager(std::string logFolder = DefaultLogFolder());
  ~TKvDebugManager() override;

  // Made on first use: the file delegate creates the log folder, opens its
  // default file and is enabled.
  std::shared_ptr<TKvDebugDelegateFile> GetFileDebugDelegate();
  std::shared_ptr<TKvDebugDelegateODS> GetODSDebugDelegate();
  std::shared_ptr<TKvDebugDelegateSocket> GetSocketDebugDelegate();
  // Adds a delegate of the application.
  void AddDelegate(std::shared_ptr<TKvDebugDelegate> delegate);
  // Copies the six masks; E_INVALIDARG without a message.
  platform::HRESULT ApplyDebugFlags(const TKvDebugConfigMessage* message);
  bool Passes(uint32_t level) const;
  const std::string& LogFolder() const { return FLogFolder; }
  uint32_t FlagsGlobal() const { return FFlags[0]; }
  uint32_t FlagsApp() const { return FFlags[5]; }

  void WriteLine(uint32_t level, std::string_view text) override;
  void WriteObject(uint32_t level, const TKvPersistent& object) override;
  void WriteStream(uint32_t level, std::string_view caption, platform::TStream& stream, int bytesPerLine) override;
  // Sets all six masks to the level word.
  platform::HRESULT SetLevel(uint32_t level) override;

  // The lock under which lines reach the delegates; hold it to reconfigure
  // a delegate while other threads write.
  std::unique_lock<std::recursive_mutex> LockDelegates() const { return std::unique_lock(FLock); }
  // Under the lock: the file delegate's clean-up when it is due (false when
  // there is no file delegate or nothing is due).
  bool CleanUpLogsIfDue();

 private:
  void WriteLines(uint32_t level, const std::vector<std::string>& lines);
  std::string FLogFolder;
  mutable std::recursive_mutex FLock;
  std::atomic<uint32_t> FFlags[6];  // Global, Stack, Channel, Panel, Protocol, App
  std::shared_ptr<TKvDebugDelegateFile> FFile;
  std::shared_ptr<TKvDebugDelegateODS> FODS;
  std::shared_ptr<TKvDebugDelegateSocket> FSocket;
  std::vector<std::shared_ptr<TKvDebugDelegate>> FDelegates;  // every delegate made, in order
};

// The library's manager: made on first use and installed as the global sink.
std::shared_ptr<TKvDebugManager> DebugManager();
// Replaces the library's manager (nullptr: none) and the global sink with it;
// returns the previous manager.
std::shared_ptr<TKvDebugManager> SetDebugManager(std::shared_ptr<TKvDebugManager> manager);

// The client manager's handling of a debug message: the configuration
// message sets the masks, the debugger-output message switches that
// delegate, the file message applies its configuration when Enable (the file
// delegate is made either way), the socket message opens the socket when
// Enable; all under the manager's lock. E_FAIL without a manager,
// E_INVALIDARG for nil or another class.
platform::HRESULT ApplyDebugMessage(TKvDebugManager* manager, const TKvCustomMessage* message);

}  // namespace netmoor
