/*
 * Builds the server account from settings and decides whether, and where, downloaded bytes may be
 * written to disk. SaveDownload ties the file helpers together: it makes the folder, has
 * PathInsideFolder turn the name into a target path, passes update files through
 * CheckUpdateFileBytes and only then replaces the target. The functions share no state; failures
 * come back as false, with a reason in error where there is such a parameter.
 */
#include "kestrel/core/upgradeserver.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "ostrel/firmware/cuf.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/regularfile.h"
#include "platform/filestream.h"
#include "platform/streams.h"
#include "platform/https_client.h"

namespace kestrel {

platform::TFtpAccount DefaultUpgradeAccount() {
  platform::TFtpAccount a;
  a.Host = std::string(kDefaultUpgradeHost);
  a.User = std::string(kDefaultUpgradeUser);
  a.Password = std::string(kDefaultUpgradePassword);
  return a;
}

platform::TFtpAccount ReadUpgradeAccount(platform::TCustomIniFile& settings) {
  platform::TFtpAccount a = DefaultUpgradeAccount();
  a.Host = settings.ReadString(kUpgradeServerSection, kUpgradeHostKey, a.Host);
  a.Port = settings.ReadInteger(kUpgradeServerSection, kUpgradePortKey, a.Port);
  // A port outside 1 to 65535 falls back to 21 whatever its source, so 0 and 70000 both become 21.
  if (a.Port <= 0 || a.Port > 65535) a.Port = 21;
  a.User = settings.ReadString(kUpgradeServerSection, kUpgradeUserKey, a.User);
  a.Password = settings.ReadString(kUpgradeServerSection, kUpgradePasswordKey, a.Password);
  a.UseTls = settings.ReadBool(kUpgradeServerSection, kUpgradeUseTlsKey, false);
  a.CaFile = settings.ReadString(kUpgradeServerSection, kUpgradeCaFileKey, "");
  return a;
}

std::string CufFolder(const std::string& baseFolder) {
  return platform::IncludeTrailingPathDelimiter(baseFolder) + "CUF/";
}

std::string UtilityFolder(const std::string& baseFolder) {
  return platform::IncludeTrailingPathDelimiter(baseFolder) + "Utility/";
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || platform::HasControlCharacters(name)) return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

std::string ServerFileName(std::string_view serverPath) {
  // The last separator of either kind counts: "a/b\c.cuf" gives "c.cuf". A path ending in a
  // separator gives an empty name, which IsPlainFileName then refuses.
  const size_t at = serverPath.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? serverPath : serverPath.substr(at + 1));
}

namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return {};
  return buffer;
}

}  // namespace

bool PathInsideFolder(const std::string& folder, std::string_view name, std::string& path) {
  path.clear();
  if (!IsPlainFileName(name)) return false;
  // realpath resolves links and needs an existing folder, so a missing one gives false. The parent
  // of the finished path is then compared with this resolved folder, not with the spelling passed
  // in.
  const std::string real = RealPath(platform::ExcludeTrailingPathDelimiter(folder));
  if (real.empty()) return false;
  const std::string candidate = platform::IncludeTrailingPathDelimiter(real) + std::string(name);
  if (platform::ExtractFileDir(candidate) != real) return false;
  path = candidate;
  return true;
}

bool CheckUpdateFileBytes(std::span<const uint8_t> bytes, std::string& error) {
  ostrel::TFileCUF cuf;
  if (!cuf.LoadFromStream(
          [&] {
            auto mem = std::make_unique<platform::TMemoryStream>();
            mem->SetSize(static_cast<int64_t>(bytes.size()));
            if (!bytes.empty()) std::memcpy(mem->Memory(), bytes.data(), bytes.size());
            return mem;
          }(),
          "download.CUF")) {
    error = "the update file's container does not read";
    return false;
  }
  // Loading leaves the stream at the first byte after the container, where the product block
  // starts; the position is taken before Close.
  const int64_t start = cuf.GetPosition();
  const uint32_t format = cuf.FormatVersion();
  cuf.Close();
  if (format < 5) return true;  // older text lines enter the CRC by another rule
  // Fewer than four bytes cannot hold the CRC, and end would fall before start in the length
  // below.
  if (start < 0 || static_cast<int64_t>(bytes.size()) - start < 4) {
    error = "the update file has no product block";
    return false;
  }
  // With 1000 bytes and start at 200, the CRC covers the 796 bytes from 200 to 995, and bytes 996
  // to 999 hold the stored value, lowest byte first: 78 56 34 12 reads as 0x12345678.
  const size_t end = bytes.size() - 4;
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0L, bytes.data() + start, static_cast<uInt>(end - static_cast<size_t>(start))));
  const uint32_t stored = uint32_t(bytes[end]) | uint32_t(bytes[end + 1]) << 8 | uint32_t(bytes[end + 2]) << 16 |
                          uint32_t(bytes[end + 3]) << 24;
  if (crc != stored) {
    error = "the update file's CRC does not match";
    return false;
  }
  return true;
}

bool SaveDownload(const std::string& folder, std::string_view name, const std::string& data,
                  std::string& path, std::string& error) {
  error.clear();
  // Has to come before PathInsideFolder, which can resolve only a folder that exists.
  platform::ForceDirectories(platform::ExcludeTrailingPathDelimiter(folder));
  if (!PathInsideFolder(folder, name, path)) {
    error = "file name refused: " + std::string(name);
    return false;
  }
  std::string ext = platform::ExtractFileExt(path);
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".cuf" &&
      !CheckUpdateFileBytes({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, error))
    return false;
  // A fresh file beside the target, renamed over it once whole: a full disk
  // or a file-size limit leaves an older file as it was and nothing else.
  if (const int failure = platform::ReplaceFileContents(path, data); failure != 0) {
    error = "cannot write " + path + ": " + platform::FileErrorText(failure);
    return false;
  }
  return true;
}

}  // namespace kestrel
