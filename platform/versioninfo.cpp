#include "platform/versioninfo.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>

#include "platform/exception.h"
#include "platform/filestream.h"

namespace platform {

namespace {

constexpr const char* kSectionName = ".kestrel_version";
constexpr size_t kFixedWords = 13;
constexpr size_t kHeaderSize = 8 + 4 * kFixedWords + 4;  // magic, size, fixed info, translation
constexpr size_t kMaxBlock = 1 << 20;

uint64_t Read(const uint8_t* p, size_t bytes, bool little) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint64_t(p[little ? i : bytes - 1 - i]) << (8 * i);
  return v;
}

uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(Read(p, 4, true)); }

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The block's size when it is well formed, else 0.
size_t CheckBlock(const std::vector<uint8_t>& block) {
  if (block.size() < kHeaderSize || std::memcmp(block.data(), "KVER", 4) != 0) return 0;
  const uint32_t size = Le32(block.data() + 4);
  if (size < kHeaderSize || size > block.size()) return 0;
  return size;
}

}  // namespace

namespace {

// Reads n bytes at an offset of the image; false when they are not all there.
using TReadAt = std::function<bool(uint64_t offset, size_t n, uint8_t* out)>;

std::optional<std::vector<uint8_t>> FindSection(const TReadAt& readAt, uint64_t size, std::string_view name) {
  uint8_t h[64] = {};
  if (size < 52 || !readAt(0, size < 64 ? 52 : 64, h) || std::memcmp(h, "\x7F" "ELF", 4) != 0) return std::nullopt;
  const bool is64 = h[4] == 2;
  if (!is64 && h[4] != 1) return std::nullopt;
  const bool little = h[5] == 1;
  if (!little && h[5] != 2) return std::nullopt;
  if (is64 && size < 64) return std::nullopt;
  const auto at = [&](const uint8_t* p, uint64_t offset, size_t bytes) { return Read(p + offset, bytes, little); };
  const uint64_t shoff = is64 ? at(h, 0x28, 8) : at(h, 0x20, 4);
  const uint64_t shentsize = is64 ? at(h, 0x3A, 2) : at(h, 0x2E, 2);
  const uint64_t shnum = is64 ? at(h, 0x3C, 2) : at(h, 0x30, 2);
  const uint64_t shstrndx = is64 ? at(h, 0x3E, 2) : at(h, 0x32, 2);
  const uint64_t minEntry = is64 ? 64 : 40;
  if (shnum == 0 || shentsize < minEntry || shstrndx >= shnum) return std::nullopt;
  if (shoff > size || shnum * shentsize > size - shoff) return std::nullopt;
  std::vector<uint8_t> table(static_cast<size_t>(shnum * shentsize));
  if (!readAt(shoff, table.size(), table.data())) return std::nullopt;
  struct Section {
    uint64_t Name, Type, Offset, Size;
  };
  const auto section = [&](uint64_t i) {
    const uint8_t* e = table.data() + i * shentsize;
    if (is64) return Section{at(e, 0, 4), at(e, 4, 4), at(e, 0x18, 8), at(e, 0x20, 8)};
    return Section{at(e, 0, 4), at(e, 4, 4), at(e, 0x10, 4), at(e, 0x14, 4)};
  };
  const auto inside = [&](const Section& s) { return s.Offset <= size && s.Size <= size - s.Offset; };
  const Section namesSection = section(shstrndx);
  if (!inside(namesSection) || namesSection.Size > kMaxBlock * 16) return std::nullopt;
  std::vector<uint8_t> names(static_cast<size_t>(namesSection.Size));
  if (!names.empty() && !readAt(namesSection.Offset, names.size(), names.data())) return std::nullopt;
  for (uint64_t i = 0; i < shnum; ++i) {
    const Section s = section(i);
    if (s.Name >= names.size() || s.Type == 8 /* SHT_NOBITS */) continue;
    const char* text = reinterpret_cast<const char*>(names.data() + s.Name);
    const size_t room = static_cast<size_t>(names.size() - s.Name);
    const size_t length = strnlen(text, room);
    if (length == room || std::string_view(text, length) != name) continue;
    if (!inside(s) || s.Size > kMaxBlock) return std::nullopt;
    std::vector<uint8_t> content(static_cast<size_t>(s.Size));
    if (!content.empty() && !readAt(s.Offset, content.size(), content.data())) return std::nullopt;
    return content;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> FindElfSection(const uint8_t* data, size_t size, std::string_view name) {
  return FindSection(
      [&](uint64_t offset, size_t n, uint8_t* out) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(out, data + offset, n);
        return true;
      },
      size, name);
}

bool GetFileVersionInfo(const std::string& fileName, std::vector<uint8_t>& block) {
  block.clear();
  // Only a regular file: a pipe in the program's place never holds the start.
  std::unique_ptr<TFileStream> in;
  try {
    in = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
  } catch (const EStreamError&) {
    return false;
  }
  const int64_t end = in->Size();
  if (end <= 0) return false;
  const uint64_t size = static_cast<uint64_t>(end);
  std::optional<std::vector<uint8_t>> section = FindSection(
      [&](uint64_t offset, size_t n, uint8_t* out) {
        if (offset > size || n > size - offset || n > 0x7FFFFFFF) return false;
        if (in->Seek(static_cast<int64_t>(offset), TSeekOrigin::soBeginning) != static_cast<int64_t>(offset))
          return false;
        return in->Read(out, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
      },
      size, kSectionName);
  if (!section) return false;
  const size_t blockSize = CheckBlock(*section);
  if (blockSize == 0) return false;
  section->resize(blockSize);
  block = std::move(*section);
  return true;
}

uint32_t GetFileVersionInfoSize(const std::string& fileName) {
  std::vector<uint8_t> block;
  return GetFileVersionInfo(fileName, block) ? static_cast<uint32_t>(block.size()) : 0;
}

bool VerQueryFixed(const std::vector<uint8_t>& block, TFixedFileInfo& info) {
  if (CheckBlock(block) == 0) return false;
  uint32_t words[kFixedWords];
  for (size_t i = 0; i < kFixedWords; ++i) words[i] = Le32(block.data() + 8 + 4 * i);
  info = TFixedFileInfo{words[0], words[1], words[2],  words[3],  words[4], words[5], words[6],
                        words[7], words[8], words[9], words[10], words[11], words[12]};
  return info.Signature == kVersionSignature;
}

bool VerQueryTranslation(const std::vector<uint8_t>& block, uint16_t& language, uint16_t& codePage) {
  if (CheckBlock(block) == 0) return false;
  const uint8_t* t = block.data() + 8 + 4 * kFixedWords;
  language = static_cast<uint16_t>(t[0] | t[1] << 8);
  codePage = static_cast<uint16_t>(t[2] | t[3] << 8);
  return true;
}

bool VerQueryString(const std::vector<uint8_t>& block, std::string_view path, std::string& value) {
  const size_t size = CheckBlock(block);
  if (size == 0) return false;
  constexpr std::string_view prefix = "\\StringFileInfo\\";
  if (path.substr(0, prefix.size()) != prefix || path.size() < prefix.size() + 9 || path[prefix.size() + 8] != '\\')
    return false;
  uint16_t language = 0, codePage = 0;
  VerQueryTranslation(block, language, codePage);
  char wanted[9];
  std::snprintf(wanted, sizeof wanted, "%.4X%.4X", language, codePage);
  if (path.substr(prefix.size(), 8) != std::string_view(wanted, 8)) return false;
  const std::string_view key = path.substr(prefix.size() + 9);
  size_t at = kHeaderSize;
  const auto text = [&](std::string_view& out) {
    const char* p = reinterpret_cast<const char*>(block.data() + at);
    const size_t n = strnlen(p, size - at);
    if (n == size - at) return false;
    out = std::string_view(p, n);
    at += n + 1;
    return true;
  };
  while (at < size) {
    std::string_view k, v;
    if (!text(k) || k.empty() || !text(v)) return false;
    if (k == key) {
      value.assign(v);
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> MakeVersionBlock(const TFixedFileInfo& info, uint16_t language, uint16_t codePage,
                                      const std::vector<std::pair<std::string, std::string>>& strings) {
  std::vector<uint8_t> out = {'K', 'V', 'E', 'R', 0, 0, 0, 0};
  for (uint32_t w : {info.Signature, info.StrucVersion, info.FileVersionMS, info.FileVersionLS,
                     info.ProductVersionMS, info.ProductVersionLS, info.FileFlagsMask, info.FileFlags, info.FileOS,
                     info.FileType, info.FileSubtype, info.FileDateMS, info.FileDateLS})
    Put32(out, w);
  out.push_back(static_cast<uint8_t>(language));
  out.push_back(static_cast<uint8_t>(language >> 8));
  out.push_back(static_cast<uint8_t>(codePage));
  out.push_back(static_cast<uint8_t>(codePage >> 8));
  for (const auto& [key, value] : strings) {
    if (key.empty()) continue;
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
  }
  out.push_back(0);
  const uint32_t size = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace platform
