#include "platform/registry.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/filestream.h"
#include "platform/stringlist.h"
#include "platform/sysutils.h"

namespace platform {

namespace {

constexpr size_t kMaxFileName = 200;

std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}

std::string RegistryFolder() { return UserConfigFolder() + "kestrel/registry/"; }

// Percent-encodes '%', '=', ';', control characters and, with fileSafe, everything
// but lower-case letters, digits, blank, '_', '-' and non-leading '.'.
std::string Encode(std::string_view s, bool fileSafe) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    bool keep;
    if (fileSafe)
      keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-' ||
             (c == '.' && i > 0);
    else
      keep = c >= 0x20 && c != 0x7F && c != '%' && c != '=' && c != ';';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string Decode(std::string_view s) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && nibble(s[i + 1]) >= 0 && nibble(s[i + 2]) >= 0) {
      out += static_cast<char>(nibble(s[i + 1]) * 16 + nibble(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

using TValues = std::vector<std::pair<std::string, std::string>>;

// The values of a key file; a missing or unreadable file has none.
TValues LoadValues(const std::string& file) {
  TValues values;
  if (file.empty() || !FileExists(file)) return values;
  TStringList lines;
  try {
    lines.LoadFromFile(file);
  } catch (const Exception&) {
    return values;
  }
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    const size_t eq = l.find('=');
    if (l.empty() || l[0] == ';' || eq == std::string::npos) continue;
    values.emplace_back(Decode(std::string_view(l).substr(0, eq)), Decode(std::string_view(l).substr(eq + 1)));
  }
  return values;
}

// Writes the key file whole (TStringList::SaveToFile: a fresh file renamed
// over the old one), so a reader never sees half a file.
bool SaveValues(const std::string& file, const std::string& path, const TValues& values) {
  TStringList lines;
  lines.Add("; " + Encode(path, false));
  for (const auto& [name, value] : values) lines.Add(Encode(name, false) + "=" + Encode(value, false));
  try {
    if (!ForceDirectories(ExtractFileDir(file))) return false;
    lines.SaveToFile(file);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

TValues::iterator FindValue(TValues& values, std::string_view name) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (SameText(it->first, name)) return it;
  return values.end();
}

}  // namespace

std::string TRegistry::KeyFileName(std::string_view normalizedPath) {
  if (normalizedPath.empty()) return std::string();
  const std::string name = Encode(LowerCase(normalizedPath), true) + ".key";
  if (name.size() > kMaxFileName) return std::string();
  return RegistryFolder() + name;
}

// Levels joined by '\', without empty levels; relative paths continue the open key.
std::string TRegistry::Resolve(std::string_view key) const {
  const bool absolute = !key.empty() && (key[0] == '\\' || key[0] == '/');
  std::string out = absolute ? std::string() : FCurrentPath;
  size_t p = 0;
  while (p <= key.size()) {
    size_t e = p;
    while (e < key.size() && key[e] != '\\' && key[e] != '/') ++e;
    if (e > p) {
      if (!out.empty()) out += '\\';
      out.append(key.substr(p, e - p));
    }
    p = e + 1;
  }
  return out;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const std::string path = Resolve(key);
  const std::string file = KeyFileName(path);
  if (file.empty()) return false;
  std::lock_guard<std::mutex> g(RegistryLock());
  if (!FileExists(file)) {
    if (!canCreate) return false;
    // Create the parent keys as well, outermost first.
    for (size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && path[i] != '\\') continue;
      const std::string prefix = path.substr(0, i);
      if (prefix.empty()) continue;
      const std::string f = KeyFileName(prefix);
      if (!FileExists(f) && !SaveValues(f, prefix, {})) return false;
    }
  }
  FCurrentPath = path;
  FKeyFile = file;
  return true;
}

void TRegistry::CloseKey() {
  FCurrentPath.clear();
  FKeyFile.clear();
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string file = KeyFileName(Resolve(key));
  return !file.empty() && FileExists(file);
}

std::string TRegistry::ReadString(std::string_view name) const {
  std::lock_guard<std::mutex> g(RegistryLock());
  TValues values = LoadValues(FKeyFile);
  const auto it = FindValue(values, name);
  return it == values.end() ? std::string() : it->second;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  std::lock_guard<std::mutex> g(RegistryLock());
  bool ok = !FKeyFile.empty();
  if (ok) {
    TValues values = LoadValues(FKeyFile);
    const auto it = FindValue(values, name);
    if (it == values.end())
      values.emplace_back(std::string(name), std::string(value));
    else
      it->second.assign(value);
    ok = SaveValues(FKeyFile, FCurrentPath, values);
  }
  if (!ok) throw ERegistryException(Format("Failed to set data for '%s'", name));
}

bool TRegistry::ValueExists(std::string_view name) const {
  std::lock_guard<std::mutex> g(RegistryLock());
  TValues values = LoadValues(FKeyFile);
  return FindValue(values, name) != values.end();
}

bool TRegistry::DeleteValue(std::string_view name) {
  std::lock_guard<std::mutex> g(RegistryLock());
  if (FKeyFile.empty()) return false;
  TValues values = LoadValues(FKeyFile);
  const auto it = FindValue(values, name);
  if (it == values.end()) return false;
  values.erase(it);
  return SaveValues(FKeyFile, FCurrentPath, values);
}

}  // namespace platform
