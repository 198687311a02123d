// The maker's upgrade server: its account (named settings with the built-in
// defaults), the web-site name of the texts, and the safe landing of files it
// hands out (plain base names, a temporary file renamed when complete, an
// update file checked by its own CRC first).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/https_client.h"

namespace platform {
class TCustomIniFile;
}

namespace kestrel {

// Section and keys of the upgrade-server settings.
inline constexpr std::string_view kUpgradeServerSection = "UpgradeServer";
inline constexpr std::string_view kUpgradeHostKey = "Host";
inline constexpr std::string_view kUpgradePortKey = "Port";
inline constexpr std::string_view kUpgradeUserKey = "User";
inline constexpr std::string_view kUpgradePasswordKey = "Password";
inline constexpr std::string_view kUpgradeUseTlsKey = "UseTLS";
// With UseTLS: the PEM file of the roots the server's certificate is checked
// against (a private CA); empty or missing, the system's store. Named as the
// web server's trusted roots.
inline constexpr std::string_view kUpgradeCaFileKey = "CaFile";

// The built-in values of those settings.
inline constexpr std::string_view kDefaultUpgradeHost = "ftp.corvane.com";
inline constexpr std::string_view kDefaultUpgradeUser = "upgrade";
inline constexpr std::string_view kDefaultUpgradePassword = "tek71mo";
// The maker's web-site name in the texts of the catalogue failures.
inline constexpr std::string_view kMakerWebSiteName = "www.corvane.com";

// The account with the built-in values.
platform::TFtpAccount DefaultUpgradeAccount();
// The account from the settings, each missing key taking its built-in value.
platform::TFtpAccount ReadUpgradeAccount(platform::TCustomIniFile& settings);

// Folders under the program's folder (with a trailing '/').
std::string CufFolder(const std::string& baseFolder);
std::string UtilityFolder(const std::string& baseFolder);

// A name a server may give for a local file: not empty, no separator, no
// drive colon, no control character, not "." or "..".
bool IsPlainFileName(std::string_view name);
// The file-name part of a server path ('/' or '\' between folders).
std::string ServerFileName(std::string_view serverPath);
// folder + name when the name is plain and the result lies in the folder
// itself (the folder's real path); false otherwise.
bool PathInsideFolder(const std::string& folder, std::string_view name, std::string& path);

// The update file's container reads, and the product block that follows it
// ends in the CRC-32 of its bytes (containers written in format 5 and later,
// whose text lines enter the CRC as stored). error gets the reason.
bool CheckUpdateFileBytes(std::span<const uint8_t> bytes, std::string& error);

// Lands data as folder/name: refused names, a failed check of an update file
// (name ending ".cuf", any case) and write failures give false with the
// reason; the file appears whole or not at all (written to a temporary file
// in the folder, renamed over the target). path gets the target.
bool SaveDownload(const std::string& folder, std::string_view name, const std::string& data,
                  std::string& path, std::string& error);

}  // namespace kestrel
