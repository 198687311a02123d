#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_library.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/debug.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace quillon {

namespace {

using Guard = std::lock_guard<platform::TCriticalSection>;

constexpr uint32_t kWakeIntervalMs = 5 * 60 * 1000;
// Every object below lives until the process ends: a host may exit with the
// library loaded, and the library's unload then runs after the static
// destructors.
const std::string& Rule() {
  static TKvLibraryObject<std::string> r([] { return new std::string(80, '-'); });
  return *r;
}

std::atomic<TKvDebugManager*> gManager{nullptr};

// The log thread: wakes every five minutes until the stop event is set.
class TKvLogThread : public platform::TThread {
 public:
  explicit TKvLogThread(platform::TEvent& stop) : FStop(stop) {}
  ~TKvLogThread() override {
    if (Started() && !Finished()) {
      Terminate();
      FStop.Set();
      WaitFor();
    }
  }

 protected:
  void Execute() override {
    platform::OutputDebugString("LogDebugManager Thread Begin");
    while (true) {
      if (FStop.IsSet()) {
        platform::OutputDebugString("LogDebugManager Thread End");
        return;
      }
      if (FStop.WaitFor(kWakeIntervalMs) == platform::WAIT_OBJECT_0) {
        platform::OutputDebugString("LogDebugManager: Shutting down...");
        return;
      }
    }
  }

 private:
  platform::TEvent& FStop;
};

std::unique_ptr<TKvLogThread>& LogThread() {
  static TKvLibraryObject<std::unique_ptr<TKvLogThread>> t;
  return *t;
}

std::mutex& SecretLock() {
  static TKvLibraryObject<std::mutex> m;
  return *m;
}
std::vector<std::string>& Secrets() {
  static TKvLibraryObject<std::vector<std::string>> s;
  return *s;
}

std::string FormatLogDateTime(platform::TDateTime time, bool& valid) {
  uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  platform::DecodeDate(time, y, mo, d);
  platform::DecodeTime(time, h, mi, s, ms);
  valid = y != 0;
  if (!valid) return "";
  return platform::Format("(%0.4d/%0.2d/%0.2d %0.2d:%0.2d:%0.2d:%0.3d)", int(y), int(mo), int(d), int(h), int(mi),
                          int(s), int(ms));
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Byte positions of registered secrets in a buffer.
void MarkSecrets(const uint8_t* buffer, int32_t length, std::vector<bool>& mask) {
  std::lock_guard<std::mutex> g(SecretLock());
  for (const std::string& s : Secrets()) {
    const auto n = int32_t(s.size());
    for (int32_t i = 0; i + n <= length; ++i) {
      if (std::equal(s.begin(), s.end(), buffer + i,
                     [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
        for (int32_t k = 0; k < n; ++k) mask[size_t(i + k)] = true;
    }
  }
}

std::string NumberedText(std::string_view kind, std::string_view text, int32_t no) {
  if (no == 0) return platform::Format("%s: %s", kind, text);
  return platform::Format("%s (QuillonNo = %d): %s", kind, no, text);
}

}  // namespace

// ---- manager ----

TKvDebugManager::TKvDebugManager(std::string folder)
    : FFolder(platform::ExcludeTrailingPathDelimiter(folder)), FMainThreadId(platform::GetCurrentThreadId()) {
  if (!FFolder.empty() && !platform::DirectoryExists(FFolder)) platform::CreateDir(FFolder);
}

TKvDebugManager::~TKvDebugManager() {
  Guard g(FLock);
  FStopEvent.Set();
  FFile.reset();
}

void TKvDebugManager::Enable(bool on) {
  Guard g(FLock);
  FEnabled = on;
}

bool TKvDebugManager::Enabled() {
  Guard g(FLock);
  return FEnabled;
}

void TKvDebugManager::Write(std::string_view text) {
  Guard g(FLock);
  if (!FEnabled) return;
  try {
    WriteLogLine(text, true);
    if (FFile && FLinesInFile > FLineLimit) {
      FFile.reset();
      FLineNumber = 1;
      FLinesInFile = 0;
      OpenNewLogFile();
    }
  } catch (...) {
    platform::OutputDebugString("TKvDebugManager.Write Failed");
  }
}

void TKvDebugManager::WriteLogLine(std::string_view text, bool decorate) {
  Guard g(FLock);
  if (!FEnabled) return;
  std::string line = RedactLogText(text);
  if (decorate) {
    bool valid = true;
    const std::string when = FormatLogDateTime(platform::Now(), valid);
    const char* marker = platform::GetCurrentThreadId() == FMainThreadId ? " " : "*";
    line = platform::Format("%0.5d: %s [%s] %s", FLineNumber, when, marker, line);
  }
  line += "\r\n";
  if (FFile) FFile->WriteBuffer(line.data(), int32_t(line.size()));
  ++FLineNumber;
  ++FLinesInFile;
}

std::string TKvDebugManager::LogFileName(platform::TDateTime time) {
  uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  platform::DecodeDate(time, y, mo, d);
  platform::DecodeTime(time, h, mi, s, ms);
  if (y == 0) return "";
  return platform::Format("%s%s %0.4d-%0.2d-%0.2d %0.2d-%0.2d-%0.2d-%0.3d.%s",
                          platform::IncludeTrailingPathDelimiter(FFolder), FPrefix, int(y), int(mo), int(d), int(h),
                          int(mi), int(s), int(ms), FExtension);
}

bool TKvDebugManager::OpenNewLogFile() {
  Guard g(FLock);
  // Two files opened within one millisecond would share a name: take the next free one.
  // Names also never go back in time, so that they sort in opening order.
  const platform::TDateTime oneMs = 1.0 / platform::MSecsPerDay;
  platform::TDateTime t = std::max(platform::Now(), FLastFileTime + oneMs);
  std::string name = LogFileName(t);
  for (int i = 0; i < 1000 && !name.empty() && platform::FileExists(name); ++i) {
    t += oneMs;
    name = LogFileName(t);
  }
  FLastFileTime = t;
  const bool ok = OpenLogFile(name);
  if (ok) PruneOldFiles();
  return ok;
}

bool TKvDebugManager::OpenLogFile(const std::string& fileName) {
  Guard g(FLock);
  FFile.reset();
  FLinesInFile = 0;
  FFileName = fileName;
  if (fileName.empty()) return false;
  try {
    const std::string dir = platform::ExtractFileDir(fileName);
    if (!dir.empty() && !platform::DirectoryExists(dir)) platform::CreateDir(dir);
    { platform::TFileStream create(fileName, platform::fmCreate); }
    FFile = std::make_unique<platform::TFileStream>(fileName, platform::fmOpenWrite | platform::fmShareDenyWrite);
    return true;
  } catch (...) {
    FFile.reset();
    return false;
  }
}

bool TKvDebugManager::CloseLogFile() {
  Guard g(FLock);
  try {
    FFile.reset();
    return true;
  } catch (...) {
    return false;
  }
}

bool TKvDebugManager::CloseAndRenameLogFile(bool openNew, std::string_view suffix) {
  Guard g(FLock);
  bool ok = true;
  try {
    if (FFile) {
      WriteLogLine(LogDateTimeNow() + " Closing File", true);
      FFile.reset();
      std::string tail = platform::Trim(suffix);
      if (!tail.empty()) {
        std::replace(tail.begin(), tail.end(), '/', '_');
        ok = platform::RenameFile(FFileName, FFileName + " " + tail);
      }
    }
  } catch (...) {
    ok = false;
  }
  if (openNew) OpenNewLogFile();
  return ok;
}

void TKvDebugManager::PruneOldFiles() {
  if (FMaxFiles <= 0 || FFolder.empty()) return;
  const std::string head = FPrefix + " ";
  std::vector<std::string> logs;
  for (const platform::TSearchRec& r : platform::FindFiles(FFolder, head + "*")) {
    // "<prefix> yyyy-mm-dd hh-nn-ss-zzz.<ext>[ suffix]"
    const std::string& n = r.Name;
    if (n.size() < head.size() + 24 + FExtension.size()) continue;
    const std::string stamp = n.substr(head.size(), 23);
    bool shaped = true;
    for (size_t i = 0; i < stamp.size(); ++i) {
      const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
      const bool sep = i == 4 || i == 7 || i == 13 || i == 16 || i == 19 || i == 10;
      if (sep ? digit : !digit) shaped = false;
    }
    if (shaped && n.compare(head.size() + 23, FExtension.size() + 1, "." + FExtension) == 0) logs.push_back(n);
  }
  std::sort(logs.begin(), logs.end());
  const std::string current = platform::ExtractFileName(FFileName);
  size_t count = logs.size();
  for (const std::string& n : logs) {
    if (count <= size_t(FMaxFiles)) break;
    if (n == current) continue;
    if (platform::DeleteFile(platform::JoinPath(FFolder, n))) --count;
  }
}

void TKvDebugManager::SetLineLimit(int32_t limit) {
  Guard g(FLock);
  FLineLimit = std::max(limit, 1);
}
int32_t TKvDebugManager::LineLimit() {
  Guard g(FLock);
  return FLineLimit;
}
void TKvDebugManager::SetMaxFiles(int32_t count) {
  Guard g(FLock);
  FMaxFiles = count;
}
int32_t TKvDebugManager::MaxFiles() {
  Guard g(FLock);
  return FMaxFiles;
}
std::string TKvDebugManager::FileName() {
  Guard g(FLock);
  return FFileName;
}
std::string TKvDebugManager::Folder() {
  Guard g(FLock);
  return FFolder;
}
int32_t TKvDebugManager::LineNumber() {
  Guard g(FLock);
  return FLineNumber;
}
int32_t TKvDebugManager::LinesInFile() {
  Guard g(FLock);
  return FLinesInFile;
}
void TKvDebugManager::SetMainThreadId(uint32_t id) {
  Guard g(FLock);
  FMainThreadId = id;
}
uint32_t TKvDebugManager::MainThreadId() {
  Guard g(FLock);
  return FMainThreadId;
}

TKvDebugManager* KvDebugManager() { return gManager.load(); }

void KvDebugLoad(const std::string& logFolder) {
  KvDebugUnload();
  auto* m = new TKvDebugManager(logFolder);
  gManager.store(m);
  LogThread() = std::make_unique<TKvLogThread>(m->StopEvent());
  LogThread()->Start();
}

void KvDebugUnload() {
  TKvDebugManager* m = gManager.exchange(nullptr);
  if (m != nullptr) {
    m->CloseLogFile();
    m->StopEvent().Set();
  }
  LogThread().reset();
  delete m;
}

// ---- secrets ----

void RegisterLogSecret(std::string_view secret) {
  if (secret.empty()) return;
  std::lock_guard<std::mutex> g(SecretLock());
  auto& s = Secrets();
  if (std::find(s.begin(), s.end(), secret) != s.end()) return;
  s.emplace_back(secret);
  // Longer secrets first, so that a secret inside another is masked whole.
  std::sort(s.begin(), s.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void ClearLogSecrets() {
  std::lock_guard<std::mutex> g(SecretLock());
  Secrets().clear();
}

std::string RedactLogText(std::string_view text) {
  std::lock_guard<std::mutex> g(SecretLock());
  std::string out(text);
  for (const std::string& s : Secrets()) {
    size_t pos = 0;
    while ((pos = out.find(s, pos)) != std::string::npos) {
      out.replace(pos, s.size(), "****");
      pos += 4;
    }
  }
  return out;
}

bool IsSecretName(std::string_view name) {
  const std::string n = Lower(platform::Trim(name));
  if (n.find("password") != std::string::npos || n.find("passwd") != std::string::npos ||
      n.find("secret") != std::string::npos)
    return true;
  return n == "sim" || n == "pin" || EndsWith(n, "pin") || EndsWith(n, "key") || EndsWith(n, "pwd") ||
         EndsWith(n, "username");
}

// ---- writing ----

void DebugWrite(std::string_view text) {
  TKvDebugManager* m = KvDebugManager();
  if (m != nullptr && m->Enabled() && !m->StopEvent().IsSet()) m->Write(text);
}

void DebugWriteDump(std::string_view text) { DebugWrite(text); }

void DebugWriteDirect(std::string_view text) {
  TKvDebugManager* m = KvDebugManager();
  if (m != nullptr && m->Enabled()) m->Write(text);
}

void DebugWriteNo(std::string_view text, int32_t quillonNo) {
  DebugWrite(platform::Format("[QuillonNo: %d] %s", quillonNo, text));
}

void DebugException(std::string_view text, int32_t quillonNo) { DebugWrite(NumberedText("** EXCEPTION", text, quillonNo)); }
void DebugWarning(std::string_view text, int32_t quillonNo) { DebugWrite(NumberedText("WARNING", text, quillonNo)); }
void DebugError(std::string_view text, int32_t quillonNo) { DebugWrite(NumberedText("ERROR", text, quillonNo)); }

void LogStringList(const platform::TStringList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const std::string name = list.Names(i);
    const std::string value = IsSecretName(name) ? std::string("****") : list.ValueFromIndex(i);
    DebugWrite(platform::Format("%d: %s = %s", i, name, value));
  }
}

void DebugDumpBytes(std::string_view title, const uint8_t* buffer, int32_t length,
                    std::span<const std::pair<int32_t, int32_t>> secretRanges) {
  try {
    if (buffer == nullptr || length < 0) length = 0;
    std::vector<bool> mask(size_t(length), false);
    for (const auto& [offset, count] : secretRanges)
      for (int64_t i = std::max(0, offset); i < int64_t(offset) + count && i < length; ++i) mask[size_t(i)] = true;
    if (length > 0) MarkSecrets(buffer, length, mask);
    DebugWriteDump("");
    DebugWriteDump(Rule());
    DebugWriteDump(std::string(title) + "(" + platform::IntToStr(length) + " Bytes)");
    for (int32_t start = 0; start < length; start += 16) {
      std::string line;
      for (int32_t i = start; i < length && i < start + 16; ++i) {
        if (i > start) line += ' ';
        line += mask[size_t(i)] ? std::string("**") : platform::IntToHex(uint32_t(buffer[i]), 2);
      }
      DebugWriteDump(line);
    }
    DebugWriteDump(Rule());
    DebugWriteDump("");
  } catch (...) {
  }
}

void DebugDumpStream(std::string_view title, platform::TStream* stream) {
  if (stream == nullptr) return;
  try {
    const int64_t size = stream->Size();
    const int64_t saved = stream->Position();
    DebugWriteDump("");
    DebugWriteDump(Rule());
    DebugWriteDump(std::string(title) + " (" + platform::IntToStr(size) + " Bytes)");
    stream->SetPosition(0);
    uint8_t chunk[16];
    while (true) {
      const int32_t n = stream->Read(chunk, 16);
      if (n <= 0) break;
      std::vector<bool> mask(size_t(n), false);
      MarkSecrets(chunk, n, mask);
      std::string line;
      for (int32_t i = 0; i < n; ++i) {
        if (i > 0) line += ' ';
        line += mask[size_t(i)] ? std::string("**") : platform::IntToHex(uint32_t(chunk[i]), 2);
      }
      DebugWriteDump(line);
    }
    stream->SetPosition(saved);
    DebugWriteDump(Rule());
    DebugWriteDump("");
  } catch (...) {
    DebugException("LogStream", 0);
  }
}

bool CloseAndRenameLogFile(bool openNew, std::string_view suffix) {
  TKvDebugManager* m = KvDebugManager();
  return m != nullptr && m->CloseAndRenameLogFile(openNew, suffix);
}

void DebugEnable(bool on) {
  if (TKvDebugManager* m = KvDebugManager()) m->Enable(on);
}

bool EnableCommunicationLog(bool on, const platform::TStringList* list) {
  TKvDebugManager* m = KvDebugManager();
  if (m == nullptr) return true;
  m->Enable(on);
  if (on) {
    if (list != nullptr) {
      if (list->IndexOfName("LinesInFile") >= 0)
        m->SetLineLimit(platform::StrToIntDef(platform::Trim(list->Values("LinesInFile")), m->LineLimit()));
      if (list->IndexOfName("MaxFiles") >= 0)
        m->SetMaxFiles(platform::StrToIntDef(platform::Trim(list->Values("MaxFiles")), m->MaxFiles()));
    }
    m->OpenNewLogFile();
  } else {
    m->CloseLogFile();
  }
  return true;
}

std::string LogDateTime(platform::TDateTime time) {
  bool valid = true;
  std::string s = FormatLogDateTime(time, valid);
  if (!valid) DebugException("LogDateTime: Invalid TDateTime value", 0);
  return s;
}

std::string LogDateTimeNow() { return LogDateTime(platform::Now()); }

std::string BytesToHexText(const uint8_t* bytes, int32_t count) {
  std::string s;
  for (int32_t i = 0; bytes != nullptr && i < count; ++i) {
    if (i > 0) s += ' ';
    s += platform::IntToHex(uint32_t(bytes[i]), 2);
  }
  return s;
}

}  // namespace quillon
