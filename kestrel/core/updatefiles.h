// The update files offered for a product: the files of the update-file
// folder that the update library accepts for it (and every audio file of the
// audio folder for the voice module). The library opens and reads each file
// to answer, so the listing runs on a worker thread of its own and every
// answer is kept by (path, size, modification time, product): a refresh after
// another product selection asks the library only about files it has not
// seen in that state. Adding a chosen file copies it into the folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kestrel {

// The file kinds of the list: 0 CUF, 1 CEF (matched by the library), 2 WAV, 3 BIN (listed as they are).
enum TUpdateFileKind : uint8_t { ufCUF = 0, ufCEF = 1, ufWAV = 2, ufBIN = 3 };

// What the library is asked about a file: the product and its version-select bytes.
struct TMatchProduct {
  uint8_t Family = 0, ProductCode = 0;
  std::string Serial;
  uint8_t Major = 0, Minor = 0;
  bool operator<(const TMatchProduct& o) const {
    return std::tie(Family, ProductCode, Serial, Major, Minor) <
           std::tie(o.Family, o.ProductCode, o.Serial, o.Major, o.Minor);
  }
};

// Asks the library whether the file (absolute path) of that kind fits the
// product. Called on the matcher's thread: it must be safe there.
using TMatchFunction = std::function<bool(TUpdateFileKind kind, const std::string& path, const TMatchProduct& p)>;

struct TListedFile {
  std::string Name;  // the file's name, the list's text
  std::string Path;  // the absolute path
  TUpdateFileKind Kind = ufCUF;
};

struct TListRequest {
  std::string UpdateFolder;  // absolute, ending in '/'
  std::string AudioFolder;
  bool Audio = false;  // list the audio files too (the voice module)
  TMatchProduct Product;
  // Asks the library; it holds what it needs (the library stays loaded while it runs).
  TMatchFunction Match;
};

class TUpdateFileMatcher {
 public:
  TUpdateFileMatcher();
  // Abandons the running listing and ends the thread.
  ~TUpdateFileMatcher();
  TUpdateFileMatcher(const TUpdateFileMatcher&) = delete;
  TUpdateFileMatcher& operator=(const TUpdateFileMatcher&) = delete;

  // Starts a listing on the worker thread, abandoning any earlier one, and
  // returns its number. done(number) is called on the worker thread when it
  // has finished (never for an abandoned one); TakeResult then hands it out.
  uint64_t Start(const TListRequest& request, std::function<void(uint64_t)> done);
  // The files of the finished listing with that number, sorted by name
  // (without regard to case); false when that listing is not the latest
  // finished one or was taken already.
  bool TakeResult(uint64_t number, std::vector<TListedFile>& files);
  // Abandons the running listing (no done call follows for it).
  void Cancel();
  // Lists on the calling thread, with the same cache.
  std::vector<TListedFile> List(const TListRequest& request);
  // Drops what is kept about a path (a file written over).
  void Forget(const std::string& path);
  size_t CachedAnswers() const;
  // How many times the library has been asked.
  uint64_t LibraryCalls() const { return FCalls; }

 private:
  struct TKey {
    std::string Path;
    uint64_t Size;
    int64_t Time;  // modification time in nanoseconds
    uint8_t Kind;
    TMatchProduct Product;
    bool operator<(const TKey& o) const {
      return std::tie(Path, Size, Time, Kind, Product) < std::tie(o.Path, o.Size, o.Time, o.Kind, o.Product);
    }
  };
  // false when abandoned
  bool Run(const TListRequest& request, uint64_t number, std::vector<TListedFile>& out);
  bool Abandoned(uint64_t number) const;
  void Worker();

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::map<TKey, bool> FCache;
  std::atomic<uint64_t> FCalls{0};
  uint64_t FLatest = 0;    // the number of the latest request
  uint64_t FFinished = 0;  // the number whose result is held
  bool FPending = false, FStop = false;
  TListRequest FRequest;
  std::function<void(uint64_t)> FDone;
  std::vector<TListedFile> FResult;
  std::thread FThread;
};

// Copies a chosen file into a folder under its own name: the bytes go to a
// new file in the folder that then replaces the target in one step, so a
// failure leaves an older target as it was.
enum class TCopyResult { Copied, SameFile, Failed };
// True when both paths name the same file (by the file system, not by text).
bool SameFile(const std::string& a, const std::string& b);
TCopyResult CopyIntoFolder(const std::string& source, const std::string& target);

}  // namespace kestrel
