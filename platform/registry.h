// A stand-in for the current user's registry hive, holding string values.
// Each key is one small file under UserConfigFolder()/kestrel/registry/,
// named after the key path (letter case ignored, like registry key names);
// value names are case-insensitive too. Every write goes straight to the file.
#pragma once

#include <string>
#include <string_view>

#include "platform/exception.h"

namespace platform {

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

class TRegistry {
 public:
  TRegistry() = default;
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key by path ("\Tolvane 2.0\"; '\' or '/' separate levels, a
  // leading separator starts at the root, otherwise the path is below the
  // open key). With canCreate a missing key is created; false when the key
  // does not exist (or cannot be created) or the path names the root.
  bool OpenKey(std::string_view key, bool canCreate);
  // Opens an existing key only.
  bool OpenKeyReadOnly(std::string_view key) { return OpenKey(key, false); }
  void CloseKey();
  bool KeyExists(std::string_view key) const;
  // Path of the open key without leading separator, levels joined by '\' ("" when none).
  const std::string& CurrentPath() const { return FCurrentPath; }

  // "" when the value does not exist or no key is open.
  std::string ReadString(std::string_view name) const;
  // Raises ERegistryException "Failed to set data for '<name>'" when no key
  // is open or the key file cannot be written.
  void WriteString(std::string_view name, std::string_view value);
  bool ValueExists(std::string_view name) const;
  bool DeleteValue(std::string_view name);

  // File that holds a key's values (for tests and diagnostics; "" for the root).
  static std::string KeyFileName(std::string_view normalizedPath);

 private:
  std::string Resolve(std::string_view key) const;
  std::string FCurrentPath;
  std::string FKeyFile;
};

}  // namespace platform
