// A fresh folder under the system temp folder, removed with its files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillon_test {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-XXXXXX").string();
    char* p = mkdtemp(pattern.data());
    FPath = p != nullptr ? std::string(p) + "/" : std::string();
  }
  ~TTempFolder() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  // With a trailing '/'.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

}  // namespace quillon_test
