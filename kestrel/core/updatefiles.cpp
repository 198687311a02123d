#include "kestrel/core/updatefiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool LessWithoutCase(const std::string& a, const std::string& b) {
  const std::string ua = Upper(a), ub = Upper(b);
  return ua != ub ? ua < ub : a < b;
}

const char* const kExtensions[] = {".CUF", ".CEF", ".WAV", ".BIN"};

}  // namespace

TUpdateFileMatcher::TUpdateFileMatcher() {
  FThread = std::thread([this] { Worker(); });
}

TUpdateFileMatcher::~TUpdateFileMatcher() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStop = true;
    ++FLatest;  // abandons the running listing
  }
  FWake.notify_all();
  FThread.join();
}

uint64_t TUpdateFileMatcher::Start(const TListRequest& request, std::function<void(uint64_t)> done) {
  uint64_t number;
  {
    std::lock_guard<std::mutex> g(FLock);
    number = ++FLatest;
    FRequest = request;
    FDone = std::move(done);
    FPending = true;
    FResult.clear();
    FFinished = 0;
  }
  FWake.notify_all();
  return number;
}

bool TUpdateFileMatcher::TakeResult(uint64_t number, std::vector<TListedFile>& files) {
  std::lock_guard<std::mutex> g(FLock);
  if (number == 0 || number != FFinished) return false;
  files = std::move(FResult);
  FResult.clear();
  FFinished = 0;
  return true;
}

void TUpdateFileMatcher::Cancel() {
  std::lock_guard<std::mutex> g(FLock);
  ++FLatest;
  FPending = false;
  FFinished = 0;
  FResult.clear();
}

bool TUpdateFileMatcher::Abandoned(uint64_t number) const {
  std::lock_guard<std::mutex> g(FLock);
  return number != FLatest;
}

void TUpdateFileMatcher::Worker() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || FPending; });
    if (FStop) return;
    FPending = false;
    const uint64_t number = FLatest;
    const TListRequest request = FRequest;
    FRequest.Match = nullptr;  // the library's reference goes with the listing
    std::function<void(uint64_t)> done = FDone;
    lock.unlock();
    std::vector<TListedFile> files;
    bool finished = false;
    try {
      finished = Run(request, number, files);
    } catch (...) {
      // A failing listing lists nothing.
      files.clear();
      finished = true;
    }
    lock.lock();
    if (!finished || number != FLatest) continue;
    FResult = std::move(files);
    FFinished = number;
    lock.unlock();
    if (done) done(number);
    lock.lock();
  }
}

std::vector<TListedFile> TUpdateFileMatcher::List(const TListRequest& request) {
  std::vector<TListedFile> files;
  Run(request, 0, files);
  return files;
}

bool TUpdateFileMatcher::Run(const TListRequest& request, uint64_t number, std::vector<TListedFile>& out) {
  auto scan = [&](const std::string& folder, std::initializer_list<TUpdateFileKind> kinds) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (number != 0 && Abandoned(number)) return false;
      const fs::directory_entry& entry = *it;
      std::error_code e2;
      if (!entry.is_regular_file(e2)) continue;
      const std::string name = entry.path().filename().string();
      const std::string ext = Upper(platform::ExtractFileExt(name));
      for (TUpdateFileKind kind : kinds) {
        if (ext != kExtensions[kind]) continue;
        const std::string path = folder + name;
        bool listed = true;
        if (kind == ufCUF || kind == ufCEF) {
          const uint64_t size = entry.file_size(e2);
          const auto time = entry.last_write_time(e2);
          if (e2) {
            listed = false;
          } else {
            TKey key{path, size, int64_t(time.time_since_epoch().count()), uint8_t(kind), request.Product};
            bool known = false;
            {
              std::lock_guard<std::mutex> g(FLock);
              auto found = FCache.find(key);
              if (found != FCache.end()) {
                known = true;
                listed = found->second;
              }
            }
            if (!known) {
              ++FCalls;
              listed = request.Match && request.Match(kind, path, request.Product);
              std::lock_guard<std::mutex> g(FLock);
              FCache[key] = listed;
            }
          }
        }
        if (listed) out.push_back({name, path, kind});
      }
    }
    return true;
  };
  if (!scan(request.UpdateFolder, {ufCUF, ufCEF})) return false;
  if (request.Audio && !scan(request.AudioFolder, {ufWAV, ufBIN})) return false;
  std::stable_sort(out.begin(), out.end(),
                   [](const TListedFile& a, const TListedFile& b) { return LessWithoutCase(a.Name, b.Name); });
  return number == 0 || !Abandoned(number);
}

void TUpdateFileMatcher::Forget(const std::string& path) {
  std::lock_guard<std::mutex> g(FLock);
  for (auto it = FCache.begin(); it != FCache.end();) it = it->first.Path == path ? FCache.erase(it) : std::next(it);
}

size_t TUpdateFileMatcher::CachedAnswers() const {
  std::lock_guard<std::mutex> g(FLock);
  return FCache.size();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

TCopyResult CopyIntoFolder(const std::string& source, const std::string& target) {
  if (SameFile(source, target)) return TCopyResult::SameFile;
  const std::string partial = target + ".part";
  if (!platform::CopyFile(source, partial, false) || !platform::ReplaceFileWith(partial, target)) {
    platform::DeleteFile(partial);
    return TCopyResult::Failed;
  }
  return TCopyResult::Copied;
}

}  // namespace kestrel
