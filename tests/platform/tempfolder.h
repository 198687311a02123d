// A temporary folder under /tmp for one test, removed with its contents at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    char tmpl[] = "/tmp/kestrel-test-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = std::string(tmpl) + "/";
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, with a trailing '/'.
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + name; }

  // Writes bytes to a file in the folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(FPath + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    return FPath + name;
  }
  // The whole file as bytes ("" when missing).
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string FPath;
};
